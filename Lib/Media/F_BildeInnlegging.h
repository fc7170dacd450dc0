#pragma once

// The batch photo import window ("Bildeinnlegging"): the files of a batch in
// a memo, how they were made in two groups (group 1 the digital original or
// copy, group 2 an analog original it was taken from), and the upload onto
// new cards or the window's card. The work is TBildeInnleggingLogikk's; the
// window moves values between its controls and the two settings objects and
// shows the loop's progress with "Stopp".

#include "Lib/Media/U_BildeInnleggingLogikk.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kav {

class TKavMetaData_Table;
class TKavSearchDialog;

class TfrmBildeInnlegging : public QDialog
{
    Q_OBJECT
public:
    // Services, table and handler are required (asserted).
    TfrmBildeInnlegging(QWidget *Owner, const QString &PhotoRecordId,
                        IKavPhotoUploadingHandlerPtr UploadingHandler, TKavMetaData_Table *Table,
                        IKavDBServicesPtr DBServices);
    ~TfrmBildeInnlegging() override;

    // Shows the window modally; true when it closed with OK.
    static bool Execute(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table,
                        const QString &PhotoRecordId, IKavPhotoUploadingHandlerPtr UploadingHandler,
                        QWidget *Owner = nullptr);

    TBildeInnleggingLogikk &Logic() { return *m_logic; }

    // The settings of the controls as XML (the controls are read first).
    QString GetFormDataXML();
    void SaveFormDataToFile(const QString &FileName);
    void LoadFormDataFromFile(const QString &FileName);
    void LoadFormDataFromXML(const QString &Text);

    // The actions (buttons call these).
    void VelgBilder();
    void VelgIngen();
    void HentImportOppsett();
    void LagreImportOppsett();
    void LeggInnBilder();
    void LeggInnBilderUtenBildefiler();
    // The person search of group 1 (Analog false) or group 2.
    void ChoosePerson(bool Analog);

    // Parts, for tests.
    QPlainTextEdit *memFilenames = nullptr;
    QLineEdit *txtAntall = nullptr;
    QLabel *lblFeil = nullptr;
    QPushButton *btnOpprettBilderUtenFiler = nullptr;
    QPushButton *btnLeggInnBilder = nullptr;
    QComboBox *cboDigitalOpptaksEnhet = nullptr;
    QLineEdit *txtOpptaksdato = nullptr;
    QLineEdit *txtSamling = nullptr;
    QLineEdit *cboPerson = nullptr;
    QComboBox *cboRolle = nullptr;
    QLineEdit *txtEnhetsinnstillinger = nullptr;
    QLineEdit *txtProgramvare = nullptr;
    QComboBox *cboDigitaltFormat = nullptr;
    QCheckBox *chkErKopi = nullptr;
    QComboBox *cboAnalogOpptaksEnhet = nullptr;
    QLineEdit *txtAnalogOpptaksDato = nullptr;
    QLineEdit *txtAnalogEnhetsinnstillinger = nullptr;
    QLineEdit *txtAnalogProgramvare = nullptr;
    QComboBox *cboAnalogFormat = nullptr;
    QLineEdit *txtAnalogSamling = nullptr;
    QLineEdit *cboAnalogPerson = nullptr;
    QComboBox *cboAnalogRolle = nullptr;
    QComboBox *cboAnalogFargeBilde = nullptr;
    QComboBox *cboAnalogPositiv = nullptr;
    QCheckBox *chkAnalogRefleksKopi = nullptr;
    QComboBox *cboAnalogBasemateriale = nullptr;
    QCheckBox *chkFortsettVedFeil = nullptr;
    TKavSearchDialog *PersonSearchDialog = nullptr;

private:
    void buildForm();
    void fillLists();
    void reloadFilmFormats();
    void updateCountVisibility();
    void readFromControls();
    void writeToControls();

    std::unique_ptr<TBildeInnleggingLogikk> m_logic;
};

} // namespace kav
