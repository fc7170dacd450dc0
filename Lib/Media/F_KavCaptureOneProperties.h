#pragma once

// The settings dialog of the tethered capture ("Innstillinger"): the develop
// program and the three folders. Closing with OK writes the values back and
// saves them (to the user's config folder).

#include <QDialog>

class QLineEdit;

namespace kav {

class TKavCaptureOne;

class TfrmCaptureOneProperties : public QDialog
{
    Q_OBJECT
public:
    TfrmCaptureOneProperties(TKavCaptureOne &Settings, QWidget *Owner = nullptr);

    // Shows the dialog modally; on OK the settings are set and saved (a
    // failed save is said, and the values stay set for this run).
    static bool Execute(TKavCaptureOne &Settings, QWidget *Owner = nullptr);

    QLineEdit *txtCaptureOneFilename = nullptr;
    QLineEdit *txtRawPath = nullptr;
    QLineEdit *txtDevelopPath = nullptr;
    QLineEdit *txtTransferredPath = nullptr;

    // Writes the edits back through the setters and saves.
    void Apply();

private:
    TKavCaptureOne &m_settings;
};

// Makes TKavCaptureOne::ShowSettings open this dialog.
void KavInstallCaptureOneSettingsDialog();

} // namespace kav
