/*
 * Builds and runs the modal settings dialog for the tethered capture. It has a program path and
 * three folder paths, each an edit with a "..." button that opens a picker. The constructor keeps
 * a reference to the TKavCaptureOne it is given and fills the edits from its getters. Execute runs
 * the dialog, and only on OK calls Apply, which writes the trimmed texts back through the setters
 * and then saves. A save that raises EKavError is shown as an error dialog instead of being passed
 * on. KavInstallCaptureOneSettingsDialog makes Execute the dialog that TKavCaptureOne opens for
 * its settings.
 */
#include "Lib/Media/F_KavCaptureOneProperties.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/Media/KAV_CaptureOne.h"
#include "Platform/KavExceptions.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kav {

namespace {

// Builds one form row: an edit that takes the spare width and a "..." button whose click hands
// that edit to browse, so the picker can read the current text and write its choice into it. The
// button is named after the edit with "Knapp" added, e.g. "txtRawPathKnapp". The edit returned is
// owned by the row widget.
QLineEdit *editWithButton(QWidget *parent, QFormLayout *form, const QString &label,
                          const char *name, std::function<void(QLineEdit *)> browse)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *edit = new QLineEdit(row);
    edit->setObjectName(QLatin1String(name));
    edit->setMinimumWidth(320);
    auto *button = new QToolButton(row);
    button->setObjectName(QLatin1String(name) + QStringLiteral("Knapp"));
    button->setText(QStringLiteral("..."));
    // The row is the connection's context, so the lambda, with its own copy of browse, goes away
    // when the row is deleted.
    QObject::connect(button, &QToolButton::clicked, row, [edit, browse] { browse(edit); });
    h->addWidget(edit, 1);
    h->addWidget(button);
    form->addRow(label, row);
    return edit;
}

} // namespace

TfrmCaptureOneProperties::TfrmCaptureOneProperties(TKavCaptureOne &Settings, QWidget *Owner)
    : QDialog(Owner), m_settings(Settings)
{
    setObjectName(QStringLiteral("frmCaptureOneProperties"));
    setWindowTitle(QStringLiteral("Innstillinger"));
    auto *top = new QVBoxLayout(this);
    auto *programForm = new QFormLayout;
    // The picker opens in the folder of the path already typed; a cancelled or empty choice leaves
    // the edit as it was.
    const auto selectProgram = [](QLineEdit *edit) {
        const std::optional<QString> file =
            KavSelectOpenFile(QStringLiteral("Capture one"), QFileInfo(edit->text()).absolutePath(),
                              {QStringLiteral("Programmer (*)")});
        if (file && !file->isEmpty())
            edit->setText(*file);
    };
    txtCaptureOneFilename = editWithButton(this, programForm, QStringLiteral("Capture one"),
                                           "txtCaptureOneFilename", selectProgram);
    top->addLayout(programForm);

    auto *folders = new QGroupBox(QStringLiteral("Mapper"), this);
    auto *form = new QFormLayout(folders);
    auto selectFolder = [](QLineEdit *edit) { L1SelectDirectoryForEdit(edit); };
    txtRawPath =
        editWithButton(folders, form, QStringLiteral("RAW filer"), "txtRawPath", selectFolder);
    txtDevelopPath = editWithButton(folders, form, QStringLiteral("Fremkalte filer"),
                                    "txtDevelopPath", selectFolder);
    txtTransferredPath = editWithButton(folders, form, QStringLiteral("Overførte filer"),
                                        "txtTransferredPath", selectFolder);
    top->addWidget(folders);

    // Names the ini file in the first of Settings.Folders(), or the bare ini name when that list
    // is empty, with the platform's path separators.
    auto *note = new QLabel(
        QStringLiteral("Innstillingene lagres i %1.")
            .arg(QDir::toNativeSeparators(Settings.Folders().isEmpty()
                                              ? kKavCaptureOneIniName
                                              : Settings.Folders().first() + QLatin1Char('/') +
                                                    kKavCaptureOneIniName)),
        this);
    note->setObjectName(QStringLiteral("lblLagresI"));
    note->setWordWrap(true);
    top->addWidget(note);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Avbryt"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);

    // The edits are filled after the whole layout is built; Apply reads them back in the same four
    // fields.
    txtCaptureOneFilename->setText(Settings.GetCaptureOneFilename());
    txtRawPath->setText(Settings.GetRawPath());
    txtDevelopPath->setText(Settings.GetDevelopPath());
    txtTransferredPath->setText(Settings.GetTransferredPath());
}

// Each setter gets its value before SaveSettings runs, so a save that throws still leaves the new
// values set in the settings object.
void TfrmCaptureOneProperties::Apply()
{
    m_settings.SetCaptureOneFilename(txtCaptureOneFilename->text().trimmed());
    m_settings.SetRawPath(txtRawPath->text().trimmed());
    m_settings.SetDevelopPath(txtDevelopPath->text().trimmed());
    m_settings.SetTransferredPath(txtTransferredPath->text().trimmed());
    m_settings.SaveSettings();
}

// Returns false only when the dialog is cancelled. It returns true on OK even when the save
// failed, because that error is shown here and not rethrown. The dialog lives on the stack and is
// deleted when this returns.
bool TfrmCaptureOneProperties::Execute(TKavCaptureOne &Settings, QWidget *Owner)
{
    TfrmCaptureOneProperties form(Settings, Owner);
    if (form.exec() != QDialog::Accepted)
        return false;
    try {
        form.Apply();
    } catch (const EKavError &e) {
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
    }
    return true;
}

void KavInstallCaptureOneSettingsDialog()
{
    // The hook drops Execute's result and opens the dialog without an owner.
    TKavCaptureOne::SetSettingsDialogHook(
        [](TKavCaptureOne &settings) { TfrmCaptureOneProperties::Execute(settings); });
}

} // namespace kav
