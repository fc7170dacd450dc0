/*
 * Base viewer for one row of the systemsak table, found by saksnr. It owns the row's dataset, a
 * TKavDatabaseActions toolbar tied to that dataset, and a scrolling page with three areas: field
 * rows, a memo column and comment groups below. Subclasses call the Add helpers in their
 * constructors; each helper creates a control and its label, binds the control to the dataset and
 * records both under the lowercase field name. SetCaption, Caption and the typed getters then find
 * controls by that name. OpenDataSak and LoadObject reopen the dataset for the current ObjectID
 * and then lock the key.
 */
#include "Viewers/SystemSak/KavSystemSakViewerBase.h"

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Platform/SqlStatement.h"
#include "Viewers/Common/KavDatabaseActions.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolBar>
#include <QVBoxLayout>

namespace kav {

namespace {

// The key column is matched case-insensitively in AddEdit, and it is the name of the statement's
// bind variable.
const QString kKeyField = QStringLiteral("saksnr");

QString controlName(const QString &Prefix, const QString &Field)
{
    // Only the field part is lowered: prefix "edt_" and field "SaksNr" give "edt_saksnr".
    return Prefix + Field.toLower();
}

} // namespace

QString TKavSystemSakViewerBase::SakSql()
{
    // The table is named without a schema here, unlike the subclass statements built through
    // SqlNameInTableSchema.
    return QStringLiteral("SELECT systemsak.* FROM systemsak WHERE saksnr = :saksnr");
}

TKavSystemSakViewerBase::TKavSystemSakViewerBase(QWidget *Owner, const QMetaObject &Class)
    : TKavCommonBasicObjectViewer(Owner, Class)
{
    // The dataset and layouts are created here, before any subclass constructor body runs, because
    // every Add helper binds to m_dsetSak and adds to m_fields, m_memos or m_groups.
    m_dsetSak = CreateDataSet(SakSql());
    m_dsetSak->setObjectName(QStringLiteral("dsetSak"));
    // A plain select of the case's row: its open may commit its own read
    // unasked.
    m_dsetSak->setSqlOnlyReads(true);

    m_actions = new TKavDatabaseActions(this);
    // The toolbar's actions work on the case row's dataset.
    m_actions->SetMainDataSet(m_dsetSak);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_actions->ToolBar());

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    auto *pageLayout = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    m_fields = new QFormLayout;
    m_fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_memos = new QVBoxLayout;
    // Stretch factors: the memo column gets twice the width of the field rows, and the top area
    // gets three parts of the height to the groups' two.
    top->addLayout(m_fields, 1);
    top->addLayout(m_memos, 2);
    m_groups = new QHBoxLayout;
    pageLayout->addLayout(top, 3);
    pageLayout->addLayout(m_groups, 2);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
}

void TKavSystemSakViewerBase::BrowserAssigned()
{
    TKavCommonBasicObjectViewer::BrowserAssigned();
    // Action texts and states are applied after the base step.
    m_actions->ApplyTexts();
    m_actions->UpdateActions();
}

void TKavSystemSakViewerBase::OpenDataSak()
{
    const IKavDBServicesPtr services = GetDBServices();
    // Without services no dataset is opened and the toolbar state is left unchanged.
    if (!services)
        return;
    services->AssignConnectionToAll(this);
    m_dsetSak->close();
    // An empty ObjectID binds null, and "saksnr = NULL" matches no row in SQL, so the dataset
    // opens with no rows instead of staying closed.
    m_dsetSak->setVariable(kKeyField, ObjectID().isEmpty() ? QVariant() : QVariant(ObjectID()));
    m_dsetSak->open();
    protectKey();
    m_actions->UpdateActions();
}

void TKavSystemSakViewerBase::LoadObject()
{
    m_dsetSak->close();
    // Unlike OpenDataSak, an empty ObjectID leaves the dataset closed here.
    if (!ObjectID().isEmpty()) {
        m_dsetSak->setVariable(kKeyField, ObjectID());
        m_dsetSak->open();
        protectKey();
    }
    m_actions->UpdateActions();
}

void TKavSystemSakViewerBase::protectKey()
{
    // The key is what the row is found by; it is never edited here.
    if (DataSetField *key = m_dsetSak->isActive() ? m_dsetSak->findField(kKeyField) : nullptr)
        key->setReadOnly(true);
    // The key edit's binding is refreshed after the field's state changes, if a key edit was
    // added.
    if (m_keyBinding)
        m_keyBinding->refresh();
}

// ---------------------------------------------------------------- controls

void TKavSystemSakViewerBase::bind(FieldBinding *Binding)
{
    // Every binding's errors go to the same error dialog; the lambda captures nothing, so it does
    // not depend on the viewer's members.
    connect(Binding, &FieldBinding::errorOccurred, this, [](const QString &Message) {
        ensureDialogPresenter();
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, Message));
    });
}

QLineEdit *TKavSystemSakViewerBase::AddEdit(const QString &Field, const QString &Caption)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(controlName(QStringLiteral("edt_"), Field));
    auto *label = new QLabel(Caption, this);
    label->setBuddy(edit);
    m_fields->addRow(label, edit);
    // Keys are lowered so lookups ignore case; adding a second control for the same field replaces
    // the first in both maps.
    m_controls.insert(Field.toLower(), edit);
    m_labels.insert(Field.toLower(), label);
    auto *binding = new LineEditBinding(m_dsetSak, Field, edit);
    // The comparison ignores case, so a field passed as "SaksNr" still becomes the key binding.
    if (Field.compare(kKeyField, Qt::CaseInsensitive) == 0)
        m_keyBinding = binding;
    bind(binding);
    return edit;
}

QComboBox *TKavSystemSakViewerBase::AddCombo(const QString &Field, const QString &Caption)
{
    auto *box = new QComboBox(this);
    box->setObjectName(controlName(QStringLiteral("cmb_"), Field));
    // A pick list offers values; the user may type another.
    box->setEditable(true);
    // Text the user types is stored through the binding but never added to the list of choices.
    box->setInsertPolicy(QComboBox::NoInsert);
    auto *label = new QLabel(Caption, this);
    label->setBuddy(box);
    m_fields->addRow(label, box);
    m_controls.insert(Field.toLower(), box);
    m_labels.insert(Field.toLower(), label);
    bind(new ComboBoxBinding(m_dsetSak, Field, box));
    return box;
}

QDateEdit *TKavSystemSakViewerBase::AddDate(const QString &Field, const QString &Caption,
                                            const QString &Hint)
{
    auto *edit = new QDateEdit(this);
    edit->setObjectName(controlName(QStringLiteral("dte_"), Field));
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setCalendarPopup(true);
    // An empty hint leaves the date edit without a tooltip.
    if (!Hint.isEmpty())
        edit->setToolTip(Hint);
    auto *label = new QLabel(Caption, this);
    label->setBuddy(edit);
    m_fields->addRow(label, edit);
    m_controls.insert(Field.toLower(), edit);
    m_labels.insert(Field.toLower(), label);
    bind(new DateEditBinding(m_dsetSak, Field, edit));
    return edit;
}

QPlainTextEdit *TKavSystemSakViewerBase::AddMemo(const QString &Field, const QString &Caption)
{
    auto *memo = new QPlainTextEdit(this);
    memo->setObjectName(controlName(QStringLiteral("mem_"), Field));
    memo->setTabChangesFocus(true);
    auto *label = new QLabel(Caption, this);
    label->setBuddy(memo);
    m_memos->addWidget(label);
    // The memo takes the stretch and its label does not, so extra height goes to the text.
    m_memos->addWidget(memo, 1);
    m_controls.insert(Field.toLower(), memo);
    m_labels.insert(Field.toLower(), label);
    bind(new MemoBinding(m_dsetSak, Field, memo));
    return memo;
}

QGroupBox *TKavSystemSakViewerBase::AddCommentGroup(const QString &Title, const QString &MemoField,
                                                    const QString &DateField)
{
    auto *group = new QGroupBox(Title, this);
    group->setObjectName(controlName(QStringLiteral("grp_"), MemoField));
    auto *layout = new QVBoxLayout(group);
    auto *memo = new QPlainTextEdit(group);
    memo->setObjectName(controlName(QStringLiteral("mem_"), MemoField));
    memo->setTabChangesFocus(true);
    layout->addWidget(memo, 1);
    auto *dateRow = new QHBoxLayout;
    auto *dateLabel = new QLabel(QStringLiteral("Dato"), group);
    auto *date = new QDateEdit(group);
    date->setObjectName(controlName(QStringLiteral("dte_"), DateField));
    date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    date->setCalendarPopup(true);
    dateLabel->setBuddy(date);
    dateRow->addWidget(dateLabel);
    dateRow->addWidget(date, 1);
    layout->addLayout(dateRow);
    m_groups->addWidget(group, 1);
    // A group's memo has no label entry: its caption is the group title, stored under the memo
    // field. Only the date label is stored, under the date field.
    m_controls.insert(MemoField.toLower(), memo);
    m_controls.insert(DateField.toLower(), date);
    m_labels.insert(DateField.toLower(), dateLabel);
    m_groupBoxes.insert(MemoField.toLower(), group);
    bind(new MemoBinding(m_dsetSak, MemoField, memo));
    bind(new DateEditBinding(m_dsetSak, DateField, date));
    return group;
}

void TKavSystemSakViewerBase::SetCaption(const QString &Field, const QString &Caption)
{
    // Group boxes are checked first, so the caption of a comment memo field changes the group
    // title; a field with neither is ignored.
    if (QGroupBox *group = m_groupBoxes.value(Field.toLower()))
        group->setTitle(Caption);
    else if (QLabel *label = m_labels.value(Field.toLower()))
        label->setText(Caption);
}

QString TKavSystemSakViewerBase::Caption(const QString &Field) const
{
    if (QGroupBox *group = m_groupBoxes.value(Field.toLower()))
        return group->title();
    if (QLabel *label = m_labels.value(Field.toLower()))
        return label->text();
    // A field with neither a group box nor a label has no caption and gives an empty string.
    return QString();
}

QLineEdit *TKavSystemSakViewerBase::Edit(const QString &Field) const
{
    // The typed getters return null both for unknown fields and for a control of another type; for
    // example, Edit("status") is null because status is a combo box.
    return qobject_cast<QLineEdit *>(Control(Field));
}
QPlainTextEdit *TKavSystemSakViewerBase::Memo(const QString &Field) const
{
    return qobject_cast<QPlainTextEdit *>(Control(Field));
}
QDateEdit *TKavSystemSakViewerBase::DateEdit(const QString &Field) const
{
    return qobject_cast<QDateEdit *>(Control(Field));
}
QComboBox *TKavSystemSakViewerBase::Combo(const QString &Field) const
{
    return qobject_cast<QComboBox *>(Control(Field));
}

void TKavSystemSakViewerBase::ShowInitProblem(const std::exception &Error)
{
    // The text keeps the marks "#13#10#13#10" between its two parts.
    ensureDialogPresenter();
    presentDialog(
        kavDialogRequest(TMsgDlgType::mtCustom,
                         QStringLiteral("Problem under init: #13#10#13#10") + KavErrorText(Error)));
}

QString TKavSystemSakViewerBase::SqlNameInTableSchema(const QString &Name) const
{
    TKavMetaData_Table *table = Table();
    KAV_ASSERT(table, "TKavSystemSakViewerBase: no meta table");
    const auto quoted = [](const QString &Part) {
        return quoteIdentifier(normaliseIdentifier(Part.trimmed()));
    };
    // A blank schema gives only the quoted name; otherwise the result is quoted schema, dot,
    // quoted name, with both parts trimmed and normalised first.
    return table->Schema().trimmed().isEmpty()
               ? quoted(Name)
               : quoted(table->Schema()) + QLatin1Char('.') + quoted(Name);
}

} // namespace kav
