/*
 * Builds the test dialog's form in the constructor and connects its button to btnExecuteClick.
 * That slot looks up a metadata table from the two text fields, sets up an object selector from
 * the two check boxes, runs it and writes the outcome into the result field. All widgets are
 * children of the dialog, so they are released with it. The static Execute owns one parentless
 * window for the length of its modal run.
 */
#include "Viewers/SelectorTest/F_ObjectSelectorTest.h"

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Skjemasystem/RefTable/KAV_ObjectSelector.h"
#include "Platform/KavExceptions.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace kav {

TfrmObjectSelectorTest::TfrmObjectSelectorTest(IKAVMetaDataPtr MetaData, QWidget *Parent)
    : QDialog(Parent), m_metaData(std::move(MetaData))
{
    KAV_ASSERT(m_metaData, "TfrmObjectSelectorTest: no metadata model");
    setObjectName(QStringLiteral("frmObjectSelectorTest"));
    setWindowTitle(QStringLiteral("frmObjectSelectorTest"));

    // The table and schema fields start filled in, so a first run needs no typing.
    m_txtTableName = new QLineEdit(QStringLiteral("Sted"), this);
    m_txtTableName->setObjectName(QStringLiteral("txtTableName"));
    m_txtSchemaName = new QLineEdit(QStringLiteral("kav_hvelfotoadm"), this);
    m_txtSchemaName->setObjectName(QStringLiteral("txtSchemaName"));
    m_chkMultiselect = new QCheckBox(QStringLiteral("Multiselect"), this);
    m_chkMultiselect->setObjectName(QStringLiteral("chkMultiselect"));
    m_chkReadOnly = new QCheckBox(QStringLiteral("ReadOnly"), this);
    m_chkReadOnly->setObjectName(QStringLiteral("chkReadOnly"));
    m_btnExecute = new QPushButton(QStringLiteral("Snurr film!"), this);
    m_btnExecute->setObjectName(QStringLiteral("btnExecute"));
    // With auto-default off, pressing Enter in one of the line edits does not set off a selector
    // run.
    m_btnExecute->setAutoDefault(false);
    m_txtAntallValgt = new QLineEdit(this);
    m_txtAntallValgt->setObjectName(QStringLiteral("txtAntallValgt"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Tablename"), m_txtTableName);
    form->addRow(QStringLiteral("Schemaname"), m_txtSchemaName);
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(m_chkMultiselect);
    boxes->addWidget(m_chkReadOnly);
    boxes->addStretch();
    boxes->addWidget(m_btnExecute);
    auto *result = new QFormLayout;
    result->addRow(QStringLiteral("Antall valgt"), m_txtAntallValgt);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(boxes);
    layout->addLayout(result);

    // The dialog is the connection's context, so the connection ends when the dialog is destroyed.
    connect(m_btnExecute, &QPushButton::clicked, this, [this] { btnExecuteClick(); });
}

void TfrmObjectSelectorTest::Execute(const IKAVMetaDataPtr &MetaData)
{
    KAV_ASSERT(MetaData, "TfrmObjectSelectorTest.Execute: no metadata model");
    // The window has no parent; the unique_ptr deletes it once exec returns, whatever the user
    // did.
    auto window = std::make_unique<TfrmObjectSelectorTest>(MetaData);
    window->exec();
}

void TfrmObjectSelectorTest::btnExecuteClick()
{
    try {
        KAV_ASSERT(m_metaData, "TfrmObjectSelectorTest: no metadata model");
        TKavMetaData_Table *table =
            m_metaData->TableByName(m_txtTableName->text(), m_txtSchemaName->text());
        // TableByName can return null for an unknown name; the assertion then throws inside the
        // try block, so the error is shown and the dialog stays open.
        KAV_ASSERT(table, "TfrmObjectSelectorTest: no table");
        IKAVObjectSelectorPtr selector = CreateKavObjectSelector(table, nullptr);
        selector->SetMultiSelect(m_chkMultiselect->isChecked());
        selector->SetReadOnly(m_chkReadOnly->isChecked());
        // A confirmed run shows how many ids were chosen, for example "3" for three rows. A
        // cancelled run shows "Avbrutt" and replaces any earlier count.
        if (selector->Execute())
            m_txtAntallValgt->setText(QString::number(selector->GetSelectedIDs().size()));
        else
            m_txtAntallValgt->setText(QStringLiteral("Avbrutt"));
    } catch (const EKavAbort &) {
        // The silent abort: the user stopped it, nothing to say.
    } catch (const std::exception &e) {
        // A slot must not let an exception out: the window stays open with
        // what the user typed, and the error is shown.
        ensureDialogPresenter();
        // ensureDialogPresenter runs before KavShowError so the error has a presenter to show it.
        KavShowError(e);
    }
}

} // namespace kav
