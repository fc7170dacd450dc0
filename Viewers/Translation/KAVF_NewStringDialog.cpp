/*
 * Asks for a new translatable string and creates it on the server when OK is pressed. The
 * constructor builds the form, then fills the language and category combos from two selects run on
 * the given services. accept binds the four typed values into one call of
 * kav_translation_admin.add_string and closes the dialog only when that call went through. Execute
 * covers the whole round: it builds the dialog on the stack, runs it modally and returns the typed
 * id, or an empty string when the dialog did not end with OK.
 */
#include "Viewers/Translation/KAVF_NewStringDialog.h"

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Platform/KavExceptions.h"
#include "Platform/SqlStatement.h"
#include "Viewers/Common/Fra_CommonBasicObjectViewer.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace kav {

TfrmNewStringDialog::TfrmNewStringDialog(IKavDBServicesPtr Services, QWidget *Parent)
    : QDialog(Parent), m_services(std::move(Services))
{
    // The services are needed before the dialog is shown, since the constructor itself runs the
    // two list queries.
    KAV_ASSERT(m_services, "TfrmNewStringDialog: no database services");
    setObjectName(QStringLiteral("frmNewStringDialog"));
    setWindowTitle(QStringLiteral("Ny string"));
    setModal(true);

    m_stringID = new QLineEdit(this);
    m_stringID->setObjectName(QStringLiteral("StringID"));
    m_stringID->setMaxLength(50);
    m_kategori = new QComboBox(this);
    m_kategori->setObjectName(QStringLiteral("cboKategori"));
    // A new category may be typed.
    m_kategori->setEditable(true);
    // With NoInsert a typed category is sent as the current text but is never added to the combo's
    // list.
    m_kategori->setInsertPolicy(QComboBox::NoInsert);
    m_sprak = new QComboBox(this);
    m_sprak->setObjectName(QStringLiteral("cboSprak"));
    m_memoText = new QPlainTextEdit(this);
    m_memoText->setObjectName(QStringLiteral("memoText"));
    m_memoText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves the focus on instead of typing a tab character, so the keyboard can still reach
    // the buttons.
    m_memoText->setTabChangesFocus(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("ID"), m_stringID);
    form->addRow(QStringLiteral("Kategori"), m_kategori);
    form->addRow(QStringLiteral("Språk"), m_sprak);
    form->addRow(QStringLiteral("Tekst"), m_memoText);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("Buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmNewStringDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmNewStringDialog::reject);
    auto *layout = new QVBoxLayout(this);
    // Stretch factor 1 gives the form, and with it the text memo, any extra height when the dialog
    // is enlarged.
    layout->addLayout(form, 1);
    layout->addWidget(buttons);

    QStringList languages;
    m_services->SelectIntoStrings(
        SqlStatement(LanguagesSql(), QStringLiteral("TfrmNewStringDialog.Languages")), &languages);
    m_sprak->addItems(languages);
    // The combo is not editable, so this selects "NOR" only when an entry with exactly that text
    // was loaded; otherwise the first language in the list stays selected.
    m_sprak->setCurrentText(QStringLiteral("NOR"));
    QStringList categories;
    m_services->SelectIntoStrings(
        SqlStatement(CategoriesSql(), QStringLiteral("TfrmNewStringDialog.Categories")),
        &categories);
    m_kategori->addItems(categories);
    // Index -1 leaves the category blank, so the user picks or types one instead of silently
    // getting the first in alphabetical order.
    m_kategori->setCurrentIndex(-1);

    resize(420, 300);
    // Centres the 420 by 300 dialog in the primary screen's available area; with no primary screen
    // the dialog keeps its default position.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
}

QString TfrmNewStringDialog::LanguagesSql()
{
    return QStringLiteral("select lang_code from v_kav_trans_languages order by 1");
}

QString TfrmNewStringDialog::CategoriesSql()
{
    return QStringLiteral("select category from v_kav_trans_string_categories order by 1");
}

void TfrmNewStringDialog::accept()
{
    // The values go bound, exactly as typed.
    SqlStatement call(
        QStringLiteral(
            "begin kav_translation_admin.add_string(:id, :category, :lang_code, :string); end;"),
        QStringLiteral("TfrmNewStringDialog.AddString"));
    call.bind(QStringLiteral("id"), m_stringID->text())
        .bind(QStringLiteral("category"), m_kategori->currentText())
        .bind(QStringLiteral("lang_code"), m_sprak->currentText())
        .bind(QStringLiteral("string"), m_memoText->toPlainText());
    // KavGuarded runs the call and passes any exception to the handler. On failure accept returns
    // early, so the dialog stays open with everything still typed.
    if (!KavGuarded([&] { m_services->ExecSQL(call, true); },
                    [](const std::exception &e) {
                        ensureDialogPresenter();
                        KavShowError(e);
                    }))
        return;
    // Reached only after the call succeeded; this ends exec() with Accepted.
    QDialog::accept();
}

QString TfrmNewStringDialog::Execute(IKavDBServicesPtr Services, QWidget *Parent)
{
    KAV_ASSERT(Services, "TfrmNewStringDialog.Execute: no database services");
    TfrmNewStringDialog dialog(std::move(Services), Parent);
    // Cancel, Esc or closing the window all give Rejected and an empty result.
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // The id is read after exec() returns, while the stack dialog still exists. It is the text as
    // typed, the same value that was bound as :id.
    return dialog.StringID()->text();
}

} // namespace kav
