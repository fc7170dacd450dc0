/*
 * Builds the picture-upload dialog: a file list, one group of fields for the digital original and
 * one for an optional analog original, and buttons that load or save a setup and run an import.
 * The form holds only widgets. TBildeInnleggingLogikk holds the setup data, the database access
 * and the upload. readFromControls copies the widgets into the logic's Digital and Analog objects
 * before each save or import, and writeToControls copies them back after a load or an import.
 * Every button click goes through one wrapper that ignores EKavAbort and shows EKavError as an
 * error dialog.
 */
#include "Lib/Media/F_BildeInnlegging.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Services/KAV_ProgressDialog.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Platform/KavExceptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kav {

namespace {

// Filter for the setup file dialogs. LagreImportOppsett appends kSettingsSuffix when the chosen
// name has no suffix.
const QString kSettingsFilter = QStringLiteral("Bildeopplastingsdata (*.KAV_Settings)");
const QString kSettingsSuffix = QStringLiteral(".KAV_Settings");

// Turns each extension into "*.ext" and joins them all with spaces inside one filter. For example,
// "png" and "psp" start it as "Bildefiler (*.png *.psp ...)".
QString imageFilter()
{
    static const char *const extensions[] = {
        "png", "psp",  "cut", "pcd",  "pic",  "cel", "pbm", "pgm", "ppm", "pdd",
        "psd", "bw",   "rgb", "rgba", "sgi",  "rla", "rpf", "scr", "pcc", "pcx",
        "eps", "fax",  "tif", "tiff", "icb",  "tga", "vda", "vst", "win", "dib",
        "rle", "jpeg", "jpe", "jpg",  "jfif", "emf", "wmf", "ico", "bmp", "dcx"};
    QStringList patterns;
    for (const char *e : extensions)
        patterns.append(QStringLiteral("*.") + QLatin1String(e));
    return QStringLiteral("Bildefiler (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// The progress window of the upload loop: file n of N and the bytes of the
// current file; its cancel button reads "Stopp".
class WindowProgress : public IKavImportProgress
{
public:
    // The cancel callback only sets m_stop. The import sees it the next time it calls
    // StopRequested.
    explicit WindowProgress(QObject *owner) : m_dialog(owner)
    {
        m_dialog.SetCaption(QStringLiteral("Bildeinnlegging"));
        m_dialog.SetCancelCaption(QStringLiteral("Stopp"));
        m_dialog.SetOnCancel([this](TKavProgressDialog *) { m_stop = true; });
    }
    // Index is zero-based, so the message shows Index + 1. The bar counts KiB with a floor of 1: a
    // 500-byte file gives a maximum of 1 rather than 0, and a 3 MiB file gives 3072.
    void FileStarted(int Index, int Count, const QString &FileName, qint64 Size) override
    {
        m_size = Size;
        m_dialog.SetMessage(QStringLiteral("Fil %1 av %2: %3")
                                .arg(Index + 1)
                                .arg(Count)
                                .arg(QFileInfo(FileName).fileName()));
        m_dialog.SetMin(0);
        m_dialog.SetMax(int(qMax<qint64>(1, Size / 1024)));
        m_dialog.SetPosition(0);
        // The window appears with the first file, so nothing is shown for an import that never
        // starts one.
        if (!m_dialog.Visible())
            m_dialog.SetVisible(true);
    }
    void BytesSent(qint64 Done, qint64 /*Size*/) override
    {
        // Uses the same KiB scale as the maximum set in FileStarted.
        m_dialog.SetPosition(int(Done / 1024));
    }
    bool StopRequested() override
    {
        // Reading a property lets the window take a pending click.
        m_dialog.Position();
        return m_stop;
    }
    TKavProgressDialog &dialog() { return m_dialog; }

private:
    TKavProgressDialog m_dialog;
    qint64 m_size = 0;
    bool m_stop = false;
};

QLineEdit *edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QComboBox *combo(QWidget *parent, const char *name, bool editable)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setEditable(editable);
    return c;
}

// An editable combo takes any text. A fixed combo selects the matching item, or item 0 when
// findText returns -1.
void setComboText(QComboBox *c, const QString &text)
{
    if (c->isEditable()) {
        c->setEditText(text);
        return;
    }
    c->setCurrentIndex(qMax(0, c->findText(text)));
}

// Selects by item data rather than by text. An unknown role id selects item 0, which fillLists
// makes an empty entry with id 0.
void setRole(QComboBox *c, int roleId)
{
    const int i = c->findData(roleId);
    c->setCurrentIndex(i < 0 ? 0 : i);
}

} // namespace

TfrmBildeInnlegging::TfrmBildeInnlegging(QWidget *Owner, const QString &PhotoRecordId,
                                         IKavPhotoUploadingHandlerPtr UploadingHandler,
                                         TKavMetaData_Table *Table, IKavDBServicesPtr DBServices)
    : QDialog(Owner)
{
    // The logic must exist first: buildForm reads its PhotoRecordId and DBServices, fillLists
    // reads its lists, and writeToControls reads its data.
    m_logic = std::make_unique<TBildeInnleggingLogikk>(std::move(DBServices), Table, PhotoRecordId,
                                                       std::move(UploadingHandler));
    setObjectName(QStringLiteral("frmBildeInnlegging"));
    setWindowTitle(QStringLiteral("Bildeinnlegging"));
    buildForm();
    fillLists();
    writeToControls();
    // Sets the count field's visibility from the memo, which is still empty at this point.
    updateCountVisibility();
}

TfrmBildeInnlegging::~TfrmBildeInnlegging() = default;

// Runs the dialog modally on the stack. Returns true only when it closed through accept, which a
// successful import or a creation without files does.
bool TfrmBildeInnlegging::Execute(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table,
                                  const QString &PhotoRecordId,
                                  IKavPhotoUploadingHandlerPtr UploadingHandler, QWidget *Owner)
{
    // A table must be given; the assertion fires before any widget is built.
    KAV_ASSERT(Table, QStringLiteral("TfrmBildeInnlegging.Execute: mangler tabell"));
    TfrmBildeInnlegging form(Owner, PhotoRecordId, std::move(UploadingHandler), Table,
                             std::move(DBServices));
    return form.exec() == QDialog::Accepted;
}

void TfrmBildeInnlegging::buildForm()
{
    auto *top = new QVBoxLayout(this);

    auto *fileRow = new QHBoxLayout;
    auto *filesColumn = new QVBoxLayout;
    filesColumn->addWidget(new QLabel(QStringLiteral("Bildefiler som skal lastes opp:"), this));
    memFilenames = new QPlainTextEdit(this);
    memFilenames->setObjectName(QStringLiteral("memFilenames"));
    memFilenames->setLineWrapMode(QPlainTextEdit::NoWrap);
    filesColumn->addWidget(memFilenames, 1);
    lblFeil = new QLabel(this);
    lblFeil->setObjectName(QStringLiteral("lblFeil"));
    lblFeil->setWordWrap(true);
    lblFeil->setStyleSheet(QStringLiteral("color: #a00000"));
    lblFeil->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblFeil->hide();
    filesColumn->addWidget(lblFeil);
    fileRow->addLayout(filesColumn, 1);

    auto *fileButtons = new QVBoxLayout;
    // Each button runs its slot through this wrapper: EKavAbort is dropped silently, EKavError is
    // shown as an error dialog, and other exceptions pass on. Auto-default is off so a focused
    // button does not take over from the default button.
    auto addButton = [&](QBoxLayout *layout, const QString &caption, const char *name,
                         void (TfrmBildeInnlegging::*slot)()) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, slot] {
            try {
                (this->*slot)();
            } catch (const EKavAbort &) {
            } catch (const EKavError &e) {
                presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
            }
        });
        layout->addWidget(b);
        return b;
    };
    addButton(fileButtons, QStringLiteral("Legg til bilder..."), "btnVelgBilder",
              &TfrmBildeInnlegging::VelgBilder);
    addButton(fileButtons, QStringLiteral("Velg ingen"), "btnVelgIngen",
              &TfrmBildeInnlegging::VelgIngen);
    addButton(fileButtons, QStringLiteral("Hent oppsett fra fil"), "btnHentOppsett",
              &TfrmBildeInnlegging::HentImportOppsett);
    addButton(fileButtons, QStringLiteral("Lagre oppsett til fil"), "btnLagreOppsett",
              &TfrmBildeInnlegging::LagreImportOppsett);
    // The count is used only when the memo lists no files; updateCountVisibility hides it
    // otherwise.
    txtAntall = edit(this, "txtAntall");
    txtAntall->setText(QStringLiteral("1"));
    txtAntall->setToolTip(QStringLiteral("Antall \"bildefil-løse\" bilder å legge inn"));
    fileButtons->addWidget(txtAntall);
    fileButtons->addStretch();
    fileRow->addLayout(fileButtons);
    top->addLayout(fileRow, 1);

    // The name field is read-only. It changes only through the "..." button, which runs the person
    // search for the digital or the analog data.
    auto personEdit = [&](const char *name, bool analog) {
        auto *w = new QWidget(this);
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        auto *e = edit(w, name);
        e->setReadOnly(true);
        auto *b = new QToolButton(w);
        b->setObjectName(QLatin1String(name) + QStringLiteral("Knapp"));
        b->setText(QStringLiteral("..."));
        connect(b, &QToolButton::clicked, this, [this, analog] {
            try {
                ChoosePerson(analog);
            } catch (const EKavAbort &) {
            } catch (const EKavError &e) {
                presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
            }
        });
        h->addWidget(e, 1);
        h->addWidget(b);
        return std::pair{w, e};
    };

    auto *groups = new QHBoxLayout;
    auto *group1 = new QGroupBox(QStringLiteral("Digital \"original\""), this);
    group1->setObjectName(QStringLiteral("grpDigital"));
    auto *f1 = new QFormLayout(group1);
    cboDigitalOpptaksEnhet = combo(group1, "cboDigitalOpptaksEnhet", true);
    f1->addRow(QStringLiteral("Kamera/scanner"), cboDigitalOpptaksEnhet);
    txtOpptaksdato = edit(group1, "txtOpptaksdato");
    f1->addRow(QStringLiteral("Opptaksdato"), txtOpptaksdato);
    txtSamling = edit(group1, "txtSamling");
    f1->addRow(QStringLiteral("Samling"), txtSamling);
    auto [p1, e1] = personEdit("cboPerson", false);
    cboPerson = e1;
    f1->addRow(QStringLiteral("Person"), p1);
    cboRolle = combo(group1, "cboRolle", false);
    f1->addRow(QStringLiteral("Rolle"), cboRolle);
    txtEnhetsinnstillinger = edit(group1, "txtEnhetsinnstillinger");
    f1->addRow(QStringLiteral("Innstillinger"), txtEnhetsinnstillinger);
    txtProgramvare = edit(group1, "txtProgramvare");
    f1->addRow(QStringLiteral("Programvare"), txtProgramvare);
    cboDigitaltFormat = combo(group1, "cboDigitaltFormat", true);
    cboDigitaltFormat->addItems(
        {QStringLiteral("TIFF"), QStringLiteral("PCD"), QStringLiteral("JPEG")});
    // The formats are offered as choices, but the field starts empty.
    cboDigitaltFormat->setEditText(QString());
    auto *formatLabel = new QLabel(QStringLiteral("Format"), group1);
    f1->addRow(formatLabel, cboDigitaltFormat);
    // The format row is built but hidden. readFromControls and writeToControls still read and set
    // its value.
    formatLabel->hide();
    cboDigitaltFormat->hide();
    chkErKopi = new QCheckBox(QStringLiteral("Kopi"), group1);
    chkErKopi->setObjectName(QStringLiteral("chkErKopi"));
    chkErKopi->setToolTip(QStringLiteral(
        "Hvorvidt dette er en kopi av den digitale originalen, eller originalen selv"));
    f1->addRow(QString(), chkErKopi);
    groups->addWidget(group1);

    auto *group2 = new QGroupBox(QStringLiteral("Info om eventuell analog original"), this);
    group2->setObjectName(QStringLiteral("grpAnalog"));
    auto *f2 = new QFormLayout(group2);
    cboAnalogOpptaksEnhet = combo(group2, "cboAnalogOpptaksEnhet", true);
    f2->addRow(QStringLiteral("Kamera"), cboAnalogOpptaksEnhet);
    txtAnalogOpptaksDato = edit(group2, "txtAnalogOpptaksDato");
    f2->addRow(QStringLiteral("Opptaksdato"), txtAnalogOpptaksDato);
    txtAnalogEnhetsinnstillinger = edit(group2, "txtAnalogEnhetsinnstillinger");
    f2->addRow(QStringLiteral("Kamerainnstillinger"), txtAnalogEnhetsinnstillinger);
    txtAnalogProgramvare = edit(group2, "txtAnalogProgramvare");
    f2->addRow(QStringLiteral("Andre filmopplysninger"), txtAnalogProgramvare);
    cboAnalogFormat = combo(group2, "cboAnalogFormat", true);
    f2->addRow(QStringLiteral("Filmformat"), cboAnalogFormat);
    txtAnalogSamling = edit(group2, "txtAnalogSamling");
    f2->addRow(QStringLiteral("Samling"), txtAnalogSamling);
    auto [p2, e2] = personEdit("cboAnalogPerson", true);
    cboAnalogPerson = e2;
    f2->addRow(QStringLiteral("Person"), p2);
    cboAnalogRolle = combo(group2, "cboAnalogRolle", false);
    f2->addRow(QStringLiteral("Rolle"), cboAnalogRolle);
    cboAnalogFargeBilde = combo(group2, "cboAnalogFargeBilde", false);
    cboAnalogFargeBilde->addItems(
        {QStringLiteral("<Uspesifisert>"), QStringLiteral("Farge"), QStringLiteral("Sort-hvitt")});
    f2->addRow(QStringLiteral("Farge/Sort-hvitt"), cboAnalogFargeBilde);
    cboAnalogPositiv = combo(group2, "cboAnalogPositiv", false);
    cboAnalogPositiv->addItems(
        {QStringLiteral("<Uspesifisert>"), QStringLiteral("Positiv"), QStringLiteral("Negativ")});
    f2->addRow(QStringLiteral("Positiv/Negativ"), cboAnalogPositiv);
    chkAnalogRefleksKopi = new QCheckBox(QStringLiteral("Reflekskopi"), group2);
    chkAnalogRefleksKopi->setObjectName(QStringLiteral("chkAnalogRefleksKopi"));
    // Starts partly checked. A click reloads the film formats, because FilmFormats is asked
    // whether the box is fully checked.
    chkAnalogRefleksKopi->setTristate(true);
    chkAnalogRefleksKopi->setCheckState(Qt::PartiallyChecked);
    chkAnalogRefleksKopi->setToolTip(
        QStringLiteral("Hvorvidt denne analoge \"originalen\" er en reflekskopi"));
    connect(chkAnalogRefleksKopi, &QCheckBox::clicked, this, [this] { reloadFilmFormats(); });
    f2->addRow(QString(), chkAnalogRefleksKopi);
    cboAnalogBasemateriale = combo(group2, "cboAnalogBasemateriale", true);
    f2->addRow(QStringLiteral("Basemateriale"), cboAnalogBasemateriale);
    groups->addWidget(group2);
    top->addLayout(groups);

    chkFortsettVedFeil = new QCheckBox(QStringLiteral("Fortsett ved feil"), this);
    chkFortsettVedFeil->setObjectName(QStringLiteral("chkFortsettVedFeil"));
    chkFortsettVedFeil->setEnabled(false);
    chkFortsettVedFeil->hide();

    auto *buttons = new QHBoxLayout;
    // The caption depends on PhotoRecordId: an empty id means the form creates new records rather
    // than adding to the current one.
    btnOpprettBilderUtenFiler =
        addButton(buttons,
                  Logic().PhotoRecordId().isEmpty()
                      ? QStringLiteral("Opprett kort (uten å laste inn bilder)")
                      : QStringLiteral("Opprett bilder (uten bildefiler) på gjeldende kort"),
                  "btnOpprettBilderUtenFiler", &TfrmBildeInnlegging::LeggInnBilderUtenBildefiler);
    btnOpprettBilderUtenFiler->setToolTip(
        QStringLiteral("Oppretter bilder i basen uten at vi (foreløpig) har bildefiler for disse"));
    buttons->addStretch();
    btnLeggInnBilder = addButton(buttons, QStringLiteral("Legg inn bilder!"), "btnLeggInnBilder",
                                 &TfrmBildeInnlegging::LeggInnBilder);
    btnLeggInnBilder->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Avbryt"), this);
    cancel->setObjectName(QStringLiteral("btnAvbryt"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    top->addLayout(buttons);

    // Each edit of the memo checks again whether it lists files, and shows the count field only
    // when it lists none.
    connect(memFilenames, &QPlainTextEdit::textChanged, this, [this] { updateCountVisibility(); });

    PersonSearchDialog = new TKavSearchDialog(this);
    PersonSearchDialog->SetCaption(QStringLiteral("Legg til person til fotoet"));
    PersonSearchDialog->SetKeyField(QStringLiteral("PERSON_ID"));
    PersonSearchDialog->SetHiddenFields({QStringLiteral("PERSON_ID")});
    PersonSearchDialog->SetHeaders({{QStringLiteral("NAVN"), QStringLiteral("Navn")},
                                    {QStringLiteral("ADRESSE"), QStringLiteral("Adresse")}});
    PersonSearchDialog->SetSearchTextLabel(QStringLiteral("Søke&tekst"));
    PersonSearchDialog->SetAutoSearch(true);
    PersonSearchDialog->SetAutoReturn(false);
    PersonSearchDialog->SetMultiSelect(false);
    // A session is set only when the services are IKavOracleDOADBServices; with any other services
    // the search gets no session here.
    if (auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(Logic().DBServices()))
        PersonSearchDialog->SetSession(&doa->GetSession());
    // The "NyPerson" button is told apart by its name in OnCustomButtonClick below, and it carries
    // a Rejected modal result.
    auto *nyPerson = PersonSearchDialog->CustomButtons()->Add();
    nyPerson->SetCaption(QStringLiteral("Ny Person"));
    nyPerson->SetButtonName(QStringLiteral("NyPerson"));
    nyPerson->SetModalResult(QDialog::Rejected);
    // The search runs whatever query PersonQuery builds from the typed text.
    PersonSearchDialog->OnQueryRequest = [this](QString &SearchString, SqlStatement &Query) {
        Query = Logic().PersonQuery(SearchString);
    };
    PersonSearchDialog->OnCustomButtonClick = [this](TKavSearchDialog *Sender,
                                                     TKavSearchDialogCustomButton *Button,
                                                     TKavSearchDialogAction &Action) {
        // Only the NyPerson button is handled; other custom buttons leave Action as it was.
        if (Button->ButtonName() != QLatin1String("NyPerson"))
            return;
        QString name = Sender->SearchText();
        // The prompt starts with the current search text. A cancelled prompt or a blank name sets
        // daNone and adds nobody.
        if (!KavInputQuery(QStringLiteral("Legge til ny person i referansetabellen"),
                           QStringLiteral("Navn"), name) ||
            name.trimmed().isEmpty()) {
            Action = TKavSearchDialogAction::daNone;
            return;
        }
        Logic().AddPerson(name.trimmed());
        // The new person is shown at once, ready to be chosen.
        Sender->SetSearchText(name.trimmed());
        Action = TKavSearchDialogAction::daSearch;
    };
}

// The device lists are requested with 1 for the digital group and 2 for the analog group. Both
// role combos start with an empty entry of id 0, so a RoleId of 0 selects it.
void TfrmBildeInnlegging::fillLists()
{
    cboDigitalOpptaksEnhet->addItems(Logic().RecordingDevices(1));
    cboAnalogOpptaksEnhet->addItems(Logic().RecordingDevices(2));
    cboAnalogBasemateriale->addItems(Logic().BaseMaterials());
    for (QComboBox *c : {cboRolle, cboAnalogRolle}) {
        c->addItem(QString(), 0);
        for (const auto &[name, id] : Logic().Roles())
            c->addItem(name, id);
    }
    reloadFilmFormats();
}

// The list depends on whether the reflex-copy box is fully checked. Clearing the combo loses its
// text, so the text is saved first and put back after.
void TfrmBildeInnlegging::reloadFilmFormats()
{
    const QString current = cboAnalogFormat->currentText();
    cboAnalogFormat->clear();
    cboAnalogFormat->addItems(
        Logic().FilmFormats(chkAnalogRefleksKopi->checkState() == Qt::Checked));
    cboAnalogFormat->setEditText(current);
}

// Uses the logic's FileLines, so the memo counts as empty by the same rule that Import and
// CreateWithoutFiles apply.
void TfrmBildeInnlegging::updateCountVisibility()
{
    txtAntall->setVisible(
        TBildeInnleggingLogikk::FileLines(memFilenames->toPlainText().split(QLatin1Char('\n')))
            .isEmpty());
}

// Copies every field except the person id and name into the logic's two data objects. It must run
// before anything saves or imports that data.
void TfrmBildeInnlegging::readFromControls()
{
    TFotoOppsettDataObjekt &d = Logic().Digital();
    d.Hardware = cboDigitalOpptaksEnhet->currentText();
    d.Date = txtOpptaksdato->text();
    d.Collection = txtSamling->text();
    d.RoleId = cboRolle->currentData().toInt();
    d.Settings = txtEnhetsinnstillinger->text();
    d.Software = txtProgramvare->text();
    d.Format = cboDigitaltFormat->currentText();
    d.IsDigitalCopy = chkErKopi->isChecked();

    TFotoOppsettDataObjekt &a = Logic().Analog();
    a.Hardware = cboAnalogOpptaksEnhet->currentText();
    a.Date = txtAnalogOpptaksDato->text();
    a.Settings = txtAnalogEnhetsinnstillinger->text();
    a.Software = txtAnalogProgramvare->text();
    a.Format = cboAnalogFormat->currentText();
    a.Collection = txtAnalogSamling->text();
    a.RoleId = cboAnalogRolle->currentData().toInt();
    // Colour and positive store the combo index through KavTriStateFromIndex, so the item order
    // set in buildForm matters.
    a.Colour = KavTriStateFromIndex(cboAnalogFargeBilde->currentIndex());
    a.Positive = KavTriStateFromIndex(cboAnalogPositiv->currentIndex());
    a.ReflexCopy = KavReflexCopyFromCheckState(chkAnalogRefleksKopi->checkState());
    a.BaseMaterial = cboAnalogBasemateriale->currentText();
    // Person id and name are set by the person search.
}

// The reflex-copy box is set before the reload so that the format list matches it. The format text
// is set after the reload, onto the new list.
void TfrmBildeInnlegging::writeToControls()
{
    const TFotoOppsettDataObjekt &a = Logic().Analog();
    setComboText(cboAnalogOpptaksEnhet, a.Hardware);
    txtAnalogOpptaksDato->setText(a.Date);
    txtAnalogEnhetsinnstillinger->setText(a.Settings);
    txtAnalogProgramvare->setText(a.Software);
    txtAnalogSamling->setText(a.Collection);
    cboAnalogPerson->setText(a.PersonName);
    setRole(cboAnalogRolle, a.RoleId);
    cboAnalogFargeBilde->setCurrentIndex(KavTriStateToIndex(a.Colour));
    cboAnalogPositiv->setCurrentIndex(KavTriStateToIndex(a.Positive));
    chkAnalogRefleksKopi->setCheckState(KavReflexCopyToCheckState(a.ReflexCopy));
    setComboText(cboAnalogBasemateriale, a.BaseMaterial);
    reloadFilmFormats();
    setComboText(cboAnalogFormat, a.Format);

    const TFotoOppsettDataObjekt &d = Logic().Digital();
    setComboText(cboDigitalOpptaksEnhet, d.Hardware);
    txtOpptaksdato->setText(d.Date);
    txtSamling->setText(d.Collection);
    cboPerson->setText(d.PersonName);
    setRole(cboRolle, d.RoleId);
    txtEnhetsinnstillinger->setText(d.Settings);
    txtProgramvare->setText(d.Software);
    setComboText(cboDigitaltFormat, d.Format);
    chkErKopi->setChecked(d.IsDigitalCopy);
}

// Reads the controls first so that the XML holds what is on screen.
QString TfrmBildeInnlegging::GetFormDataXML()
{
    readFromControls();
    return Logic().GetFormDataXML();
}

// Reads the controls first so that the file holds what is on screen.
void TfrmBildeInnlegging::SaveFormDataToFile(const QString &FileName)
{
    readFromControls();
    Logic().SaveFormDataToFile(FileName);
}

// Loads into the logic, then refreshes every control from it.
void TfrmBildeInnlegging::LoadFormDataFromFile(const QString &FileName)
{
    Logic().LoadFormDataFromFile(FileName);
    writeToControls();
}

void TfrmBildeInnlegging::LoadFormDataFromXML(const QString &Text)
{
    Logic().LoadFormDataFromXML(Text);
    writeToControls();
}

// A new choice replaces the memo's list rather than adding to it; cancelling leaves the list
// unchanged.
void TfrmBildeInnlegging::VelgBilder()
{
    const QStringList files =
        KavSelectOpenFiles(QStringLiteral("Legg til bilder"), QString(), {imageFilter()});
    if (!files.isEmpty())
        memFilenames->setPlainText(files.join(QLatin1Char('\n')));
}

// Also hides the error label left over from an earlier import.
void TfrmBildeInnlegging::VelgIngen()
{
    memFilenames->clear();
    lblFeil->hide();
}

// A cancelled or empty choice loads nothing.
void TfrmBildeInnlegging::HentImportOppsett()
{
    const std::optional<QString> file =
        KavSelectOpenFile(QStringLiteral("Hent oppsett fra fil"), QString(), {kSettingsFilter});
    if (file && !file->isEmpty())
        LoadFormDataFromFile(*file);
}

// A name without a suffix gets ".KAV_Settings", and any other suffix is kept. For example,
// "oppsett" becomes "oppsett.KAV_Settings" while "oppsett.xml" stays as it is.
void TfrmBildeInnlegging::LagreImportOppsett()
{
    const std::optional<QString> chosen =
        KavSelectSaveFile(QStringLiteral("Lagre oppsett til fil"), QString(), {kSettingsFilter},
                          QStringLiteral("KAV_Settings"));
    if (!chosen || chosen->isEmpty())
        return;
    QString file = *chosen;
    if (QFileInfo(file).suffix().isEmpty())
        file += kSettingsSuffix;
    SaveFormDataToFile(file);
}

// Imports the memo's lines with a progress window, then puts only the files that were not
// committed back into the memo and refreshes the controls from the logic. A failed file is shown
// in the error label. The dialog stays open with a summary while anything remains (an error
// summary if a file failed) and closes only when everything was committed.
void TfrmBildeInnlegging::LeggInnBilder()
{
    readFromControls();
    const QStringList lines = memFilenames->toPlainText().split(QLatin1Char('\n'));
    TKavImportResult result;
    {
        // The scope destroys the progress window before the memo is updated and any message is
        // shown.
        WindowProgress progress(this);
        result = Logic().Import(lines, &progress);
    }
    // What was committed leaves the memo; the rest stays for a second press.
    memFilenames->setPlainText(result.Remaining().join(QLatin1Char('\n')));
    writeToControls();
    if (!result.FailedFile.isEmpty()) {
        lblFeil->setText(
            QStringLiteral("Feilet: %1\n%2").arg(result.FailedFile, result.FailedReason));
        lblFeil->show();
    } else {
        lblFeil->hide();
    }
    // The message is an error only when a file failed; remaining files without a failure are
    // reported as information.
    if (!result.Remaining().isEmpty()) {
        presentDialog(kavDialogRequest(result.FailedFile.isEmpty() ? TMsgDlgType::mtInformation
                                                                   : TMsgDlgType::mtError,
                                       result.Summary()));
        return;
    }
    // For a form without a record, the counts of new and existing records are shown before the
    // dialog closes.
    if (Logic().PhotoRecordId().isEmpty())
        presentDialog(kavDialogRequest(
            TMsgDlgType::mtInformation,
            QStringLiteral("Antall nye kort opprettet: %1\nAntall bilder lastet inn på allerede "
                           "eksisterende kort: %2")
                .arg(result.NewRecords)
                .arg(result.ExistingRecords)));
    accept();
}

// Passes the memo lines and the typed count to the logic. If the logic throws EKavError, accept is
// skipped and the button wrapper shows the message.
void TfrmBildeInnlegging::LeggInnBilderUtenBildefiler()
{
    readFromControls();
    Logic().CreateWithoutFiles(memFilenames->toPlainText().split(QLatin1Char('\n')),
                               txtAntall->text());
    accept();
}

// Writes the chosen id and name straight into the logic's data, because readFromControls never
// reads the person fields. A cancelled search changes nothing.
void TfrmBildeInnlegging::ChoosePerson(bool Analog)
{
    TFotoOppsettDataObjekt &target = Analog ? Logic().Analog() : Logic().Digital();
    if (!PersonSearchDialog->Execute())
        return;
    target.PersonId = PersonSearchDialog->GetFieldValue(QStringLiteral("PERSON_ID")).toLongLong();
    target.PersonName = PersonSearchDialog->GetFieldValue(QStringLiteral("NAVN")).toString();
    (Analog ? cboAnalogPerson : cboPerson)->setText(target.PersonName);
}

} // namespace kav
