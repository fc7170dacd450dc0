#include "Viewers/NerbInfo/KAVV_NerbInfo_FotoKort.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Media/F_BildeInnlegging.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Skjemasystem/CopySetup/F_Kopieringsoppsett.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/RefTable/KAV_ObjectSelector.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/KavExceptions.h"
#include "Platform/KavSessionComponents.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"
#include "Viewers/NerbInfo/KavPhotoCardClassificationPage.h"
#include "Viewers/NerbInfo/KavPhotoCardRecord.h"
#include "Viewers/NerbInfo/U_NerbInfo_SendTilServer.h"
#include "Viewers/SelectorTest/F_ObjectSelectorTest.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace kav {

namespace {

// The batch photo import with no photo record: one new card per photo.
void runBatchImport(const IKavDBServicesPtr &DBServices, TKavMetaData_Table *Table,
                    const IKavPhotoUploadingHandlerPtr &Handler)
{
    TfrmBildeInnlegging::Execute(DBServices, Table, QString(), Handler);
}

TKavFotoKortBatchImport g_batchImport = &runBatchImport;

// How often "Lagre" asks the session when nothing of the frame told of a
// change (the photo frame's work, a statement of another window).
constexpr int kSaveCheckInterval = 2000;

const QString kSaveQuestion =
    QStringLiteral("Ønsker du å lagre endringene du nettopp har foretatt på skjemaet?");

// The error box of the viewer.
void presentError(const EKavError &Error)
{
    ensureDialogPresenter();
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, Error.message()));
}

} // namespace

void KavSetFotoKortBatchImport(TKavFotoKortBatchImport Import)
{
    g_batchImport = Import;
}

void KavRunFotoKortBatchImport(const IKavDBServicesPtr &DBServices, TKavMetaData_Table *Table,
                               const IKavPhotoUploadingHandlerPtr &Handler)
{
    (g_batchImport ? g_batchImport : &runBatchImport)(DBServices, Table, Handler);
}

TframeNERBInfoFotoKort::TframeNERBInfoFotoKort(QWidget *Owner)
    : TframeObjektMedMediaObjekter(Owner, staticMetaObject)
{
    // First among the viewer's own children, so that the pending-edit walks
    // over the viewer meet the card before the rest.
    m_record = new KavPhotoCardRecord(this);
    buildActions();
    buildHeader();
    buildPages();
    buildUserChoosers();
    arrangeHeaderGroups();
    followEdits();
}

TframeNERBInfoFotoKort::~TframeNERBInfoFotoKort() = default;

void TframeNERBInfoFotoKort::buildActions()
{
    // Tool bar "Knapperad".
    ClassicBar()->hide();
    auto *toolbar = new QToolBar(QStringLiteral("Knapperad"), ToolbarPanel());
    toolbar->setObjectName(QStringLiteral("Knapperad"));
    ToolbarPanel()->layout()->addWidget(toolbar);
    ToolbarPanel()->show();
    const auto addAction = [&](const QString &name, const QString &caption, const QString &hint,
                               void (TframeNERBInfoFotoKort::*slot)()) {
        auto *action = new QAction(caption, this);
        action->setObjectName(name);
        action->setToolTip(hint.isEmpty() ? caption : hint);
        connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        toolbar->addAction(action);
        this->addAction(action);
        return action;
    };
    addAction(QStringLiteral("acNyttVerk"), QStringLiteral("Nytt Kort"), QString(),
              &TframeNERBInfoFotoKort::NyttKort);
    addAction(QStringLiteral("acNyeVerk"), QStringLiteral("Nye Kort"),
              QStringLiteral("Opprette flere nye kort, basert på fotografier"),
              &TframeNERBInfoFotoKort::NyeKort);
    toolbar->addAction(GotoNextAction());
    toolbar->addAction(GotoPrevAction());
    addAction(QStringLiteral("acRefresh"), QStringLiteral("Oppfrisk"),
              QStringLiteral("Henter inn data om objektet (på nytt) slik de er akkurat nå"),
              &TframeNERBInfoFotoKort::Oppfrisk);
    QAction *save = addAction(QStringLiteral("acLagre"), QStringLiteral("Lagre"), QString(),
                              &TframeNERBInfoFotoKort::DoSaveObject);
    save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    toolbar->addSeparator();
    QAction *remove = addAction(QStringLiteral("acSlettVerk"), QStringLiteral("Slett Kort"),
                                QString(), &TframeNERBInfoFotoKort::SlettKort);
    remove->setShortcut(QKeySequence(Qt::Key_F5));
    remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    buildCopySetup(toolbar);
}

void TframeNERBInfoFotoKort::buildHeader()
{
    // Header: the card's fields beside the thumbnail.
    auto *fields = new QWidget(HeaderPanel());
    fields->setObjectName(QStringLiteral("pnlKortFelt"));
    auto *form = new QFormLayout(fields);
    // A field that cannot take what is typed (the card is locked by another
    // user, a value is refused) says so, and shows what it holds.
    const auto told = [this](FieldBinding *binding) {
        connect(binding, &FieldBinding::errorOccurred, this,
                [](const QString &Message) { presentError(EKavError(Message)); });
    };
    const auto addEdit = [&](const QString &field, const QString &caption) {
        auto *edit = new QLineEdit(fields);
        edit->setObjectName(QStringLiteral("edt") + field);
        auto *label = new QLabel(caption, fields);
        label->setObjectName(QStringLiteral("lbl") + field);
        label->setBuddy(edit);
        form->addRow(label, edit);
        told(new LineEditBinding(m_record->Kort(), field, edit));
    };
    addEdit(QStringLiteral("TITTEL"), QStringLiteral("Tittel"));
    addEdit(QStringLiteral("TILVEKSTNR"), QStringLiteral("Tilvekstnr"));
    addEdit(QStringLiteral("SAMLING"), QStringLiteral("Samling"));
    addEdit(QStringLiteral("ANNEN_ARKIVIDENT"), QStringLiteral("Annen arkivident"));
    auto *registrert = new QCheckBox(QStringLiteral("Registrert"), fields);
    registrert->setObjectName(QStringLiteral("chkREGISTRERT"));
    form->addRow(registrert);
    told(new CheckBoxBinding(m_record->Kort(), QStringLiteral("REGISTRERT"), registrert, 1, 0));
    addEdit(QStringLiteral("REGISTRERT_DATO"), QStringLiteral("Dato"));
    connect(registrert, &QCheckBox::clicked, this, [this](bool checked) {
        // Checking "Registrert" dates the registration when no date is set.
        if (checked)
            m_record->DateRegistration();
    });
    addEdit(QStringLiteral("OPPRETTET_DATO"), QStringLiteral("Opprettet"));
    static_cast<QHBoxLayout *>(HeaderPanel()->layout())->addWidget(fields, 1);
    // A developer's aid: tries the object selector on any table of the
    // viewer's model. Hidden, and nothing shows it.
    auto *selectorTest = new QPushButton(QStringLiteral("btnObjectSelectorTest"), HeaderPanel());
    selectorTest->setObjectName(QStringLiteral("btnObjectSelectorTest"));
    selectorTest->hide();
    connect(selectorTest, &QPushButton::clicked, this, [this] { ObjectSelectorTest(); });
}

void TframeNERBInfoFotoKort::buildPages()
{
    // Each page scrolls where the screen is too low for it, rather than
    // squeeze its parts to nothing or make the viewer higher than its window
    // (the photographs' frame alone wants more than an ordinary screen has
    // below the search results).
    const auto scrolled = [](QWidget *page, const QString &name) {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(name);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        return scroll;
    };
    auto *bodyLayout = new QVBoxLayout(Body());
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QTabWidget(Body());
    bodyLayout->addWidget(m_pages);
    m_classificationPage = new TKavPhotoCardClassificationPage(m_record, m_pages);
    connect(m_classificationPage->AddPlacesButton(), &QPushButton::clicked, this,
            [this] { LeggTilSteder(); });
    m_pages->addTab(scrolled(m_classificationPage, QStringLiteral("sbKlassifikasjon")),
                    QStringLiteral("Klassifikasjon"));

    // The card's photographs: the media groups linked to the card's row.
    auto *photos = new QWidget(m_pages);
    photos->setObjectName(QStringLiteral("tsFotografier"));
    auto *photosLayout = new QVBoxLayout(photos);
    photosLayout->setContentsMargins(0, 0, 0, 0);
    m_mediaFrame = new TfraMediaGruppeEnhet_Enkel(photos);
    m_mediaFrame->setObjectName(QStringLiteral("fraMediaGruppeEnhet"));
    photosLayout->addWidget(m_mediaFrame);
    m_pages->addTab(scrolled(photos, QStringLiteral("sbFotografier")),
                    QStringLiteral("Fotografier"));
    m_pages->setCurrentIndex(0);
}

void TframeNERBInfoFotoKort::followEdits()
{
    for (DataSet *data : {m_record->Kort(), m_record->Klassifikasjon()})
        connect(data, &DataSet::stateChanged, this, [this] { updateCardActions(); });
    // "Lagre" follows what there is to save: an edit begun shows at once; a
    // post, a row added or removed, or work of the photo frame is asked of
    // the session once the step that wrote (and any commit of its own) is
    // done, and now and then besides.
    const QList<DataSet *> edited = {m_record->Kort(),     m_record->Klassifikasjon(),
                                     m_record->Personer(), m_record->Sjangre(),
                                     m_record->Temaer(),   m_record->Steder()};
    for (DataSet *data : edited) {
        connect(data, &DataSet::stateChanged, this, [this](DataSetState State) {
            if (State == DataSetState::Edit || State == DataSetState::Insert)
                setSaveEnabled(true);
            askSaveSoon();
        });
        connect(data, &DataSet::rowsInserted, this, [this] { askSaveSoon(); });
        connect(data, &DataSet::rowsRemoved, this, [this] { askSaveSoon(); });
        connect(data, &DataSet::dataReset, this, [this] { askSaveSoon(); });
    }
    m_saveCheck = new QTimer(this);
    m_saveCheck->setInterval(kSaveCheckInterval);
    connect(m_saveCheck, &QTimer::timeout, this, [this] {
        if (isVisible())
            updateSaveAction();
    });
    m_saveCheck->start();
    updateActions();
}

QAction *TframeNERBInfoFotoKort::Action(const QString &Name) const
{
    return findChild<QAction *>(Name);
}

void TframeNERBInfoFotoKort::BrowserAssigned()
{
    KAV_ASSERT(GetDBServices(),
               QStringLiteral("KAVV_NerbInfo_FotoKort: mangler databasetjenester"));
    KAV_ASSERT(Table(), QStringLiteral("KAVV_NerbInfo_FotoKort: mangler tabell"));
    TframeObjektMedMediaObjekter::BrowserAssigned();
    m_record->Init(GetDBServices(), Table()->TableID());
    if (!m_handler)
        m_handler = std::make_shared<TKavPhotoUploadingHandler_NERBInfo>();
    // The photographs hang on the card's row through the original-source
    // links; the frame asks the viewer to save before it attaches any.
    m_mediaFrame->Init(GetDBServices(), Table(), true, m_handler, this);
    setUpCopySetup();
    if (Table()->Schema().compare(QStringLiteral("KAV_KUNSTSAMLING_NERB"), Qt::CaseInsensitive) ==
        0)
        applyArtLayout();
}

void TframeNERBInfoFotoKort::applyArtLayout()
{
    auto *fields = findChild<QWidget *>(QStringLiteral("pnlKortFelt"));
    for (QWidget *w : fields->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->hide();
    auto *label = fields->findChild<QLabel *>(QStringLiteral("lblTILVEKSTNR"));
    label->setText(QStringLiteral("Reg. Nr"));
    label->show();
    fields->findChild<QLineEdit *>(QStringLiteral("edtTILVEKSTNR"))->show();
    findChild<QWidget *>(QStringLiteral("pnlKortGrupper"))->hide();
    m_classificationPage->ShowArtLayout();
}

bool TframeNERBInfoFotoKort::ShowsCard() const
{
    return m_record->ShowsCard();
}

qlonglong TframeNERBInfoFotoKort::CurrentCardId() const
{
    return m_record->CurrentCardId();
}

QString TframeNERBInfoFotoKort::GetCurrentObjectId()
{
    try {
        const qlonglong id = CurrentCardId();
        return id == 0 ? QString() : QString::number(id);
    } catch (const EKavNoCurrentRecordError &) {
        return QString();
    }
}

PgSession *TframeNERBInfoFotoKort::LostWorkSession()
{
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(GetDBServices());
    if (!direct || KavIsDataSetThreadRunning(&direct->GetSession()))
        return nullptr;
    ensureDialogPresenter();
    return &direct->GetSession();
}

void TframeNERBInfoFotoKort::DropLostEdits()
{
    m_cardAtLoss = GetCurrentObjectId();
    GetDBServices()->CancelPendingEdits(this);
}

void TframeNERBInfoFotoKort::ReadAgainAfterLoss()
{
    ShowObject(m_cardAtLoss, nullptr);
}

QString TframeNERBInfoFotoKort::ReadAgainWords() const
{
    return QStringLiteral("Kortet leses inn på nytt slik det er lagret; gjør endringene igjen.");
}

void TframeNERBInfoFotoKort::AskToSave()
{
    const IKavDBServicesPtr services = GetDBServices();
    if (!services)
        return;
    // Work that went with a lost connection is not asked about: nothing of
    // it can be saved.
    if (KavDropLostWork(*this, KavAfterLoss::Leave))
        return;
    bool pending = false;
    try {
        pending = services->HasPendingChanges(this, true);
    } catch (const EKavAbort &) {
        throw;
    } catch (const std::exception &) {
        // The question found the connection gone.
        if (KavDropLostWork(*this, KavAfterLoss::Leave))
            return;
        throw;
    }
    if (!pending)
        return;
    if (KavConfirm(kSaveQuestion)) {
        try {
            services->PostPendingEdits(this);
            services->Commit();
        } catch (const EKavAbort &) {
            throw;
        } catch (const std::exception &) {
            if (KavDropLostWork(*this, KavAfterLoss::Leave))
                return;
            throw;
        }
    } else {
        services->CancelPendingEdits(this);
        services->Rollback();
        // The rows still show what was thrown away; read as stored, the
        // card being left gives the copy set-up only what it has.
        if (m_kopiOppsett && ShowsCard())
            m_record->Kort()->refresh();
    }
}

void TframeNERBInfoFotoKort::ShowObject(const QString &ObjectID,
                                        std::shared_ptr<IKAVObjectViewerArgument>)
{
    if (!m_makingNewCard)
        AskToSave();
    readIntoCopySetup(ObjectID);
    m_record->OpenCard(ObjectID);
    ShowThumbnail(m_record->ThumbnailGroup());
    m_record->OpenLists();
    // The card's photo links are its photo groups: the frame need not page
    // through a few of them with a cursor.
    m_mediaFrame->ShowMediaGroupsForRow(ObjectID, m_record->PhotoGroupCount());
    updateActions();
}

void TframeNERBInfoFotoKort::CloseQuery(bool &CanClose)
{
    Q_UNUSED(CanClose);
    AskToSave();
}

void TframeNERBInfoFotoKort::DoSaveObject()
{
    saveCard();
}

void TframeNERBInfoFotoKort::SaveObject()
{
    // The photo frame saves before it adds a photo to the card: after work
    // lost with the connection it goes no further.
    if (!saveCard())
        KavAbortOperation();
}

bool TframeNERBInfoFotoKort::saveCard()
{
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, QStringLiteral("KAVV_NerbInfo_FotoKort: mangler databasetjenester"));
    bool lost = KavDropLostWork(*this, KavAfterLoss::ReadAgain);
    if (!lost) {
        try {
            services->PostPendingEdits(this);
            // Asked first: a connection lost under the work is found here,
            // with the work known to be lost, not in the commit, where
            // whether it was saved would be unknown.
            if (services->HasPendingChanges(this, true))
                services->Commit();
        } catch (const EKavAbort &) {
            throw;
        } catch (const std::exception &) {
            lost = KavDropLostWork(*this, KavAfterLoss::ReadAgain);
            if (!lost)
                throw;
        }
    }
    updateActions();
    return !lost;
}

void TframeNERBInfoFotoKort::NyttKort()
{
    AskToSave();
    const qlonglong id = m_record->NewCard();
    m_makingNewCard = true;
    try {
        ShowObject(QString::number(id), nullptr);
    } catch (...) {
        m_makingNewCard = false;
        throw;
    }
    m_makingNewCard = false;
}

void TframeNERBInfoFotoKort::NyeKort()
{
    KAV_ASSERT(m_handler, QStringLiteral("KAVV_NerbInfo_FotoKort: mangler opplastingshåndterer"));
    KavRunFotoKortBatchImport(GetDBServices(), Table(), m_handler);
}

void TframeNERBInfoFotoKort::SlettKort()
{
    const qlonglong id = CurrentCardId();
    KAV_ASSERT(id > 0, QStringLiteral("KAVV_NerbInfo_FotoKort: ingen gjeldende foto_kort_id"));
    if (!KavConfirm(QStringLiteral("Er du HELT sikker på at du ønsker å slette dette kortet?")))
        return;
    {
        const TKavWait wait = TKavWaitManager::CreateWait();
        m_record->DeleteCard(id);
        GetDBServices()->Commit();
    }
    ShowObject(QString(), nullptr);
}

void TframeNERBInfoFotoKort::LeggTilSteder()
{
    // Without a classification row there is nothing to link the places to.
    if (m_record->KlassifikasjonsId().isNull()) {
        ensureDialogPresenter();
        presentDialog(kavDialogRequest(TMsgDlgType::mtInformation,
                                       QStringLiteral("Kortet har ingen klassifikasjon å legge "
                                                      "steder til.")));
        return;
    }
    // The places of the viewer's own schema, picked on a session of their own.
    TKavMetaData_Table *places =
        Table()->GetMetaData()->TableByName(QStringLiteral("STED"), Table()->Schema());
    IKAVObjectSelectorPtr selector = CreateKavObjectSelector(places, GetDBServices()->Clone());
    if (!selector->Execute())
        return;
    {
        const TKavWait wait = TKavWaitManager::CreateWait();
        m_record->LinkPlaces(selector->GetSelectedIDs());
    }
    updateActions();
}

void TframeNERBInfoFotoKort::ObjectSelectorTest()
{
    KAV_ASSERT(Table(), QStringLiteral("KAVV_NerbInfo_FotoKort: mangler tabell"));
    // The window keeps the model it is given; the table knows its model only
    // by pointer, so the model's own shared handle is taken.
    IKAVMetaData *model = Table()->GetMetaData();
    IKAVMetaDataPtr shared;
    if (auto *owned = dynamic_cast<TKAVMetaData *>(model))
        shared = owned->weak_from_this().lock();
    if (!shared && KavCurrentMetaData().get() == model)
        shared = KavCurrentMetaData();
    KAV_ASSERT(shared, QStringLiteral("KAVV_NerbInfo_FotoKort: tabellen har ingen metadatamodell"));
    TfrmObjectSelectorTest::Execute(shared);
}

void TframeNERBInfoFotoKort::Oppfrisk()
{
    ShowObject(QString::number(CurrentCardId()), nullptr);
}

void TframeNERBInfoFotoKort::updateActions()
{
    updateCardActions();
    updateSaveAction();
}

void TframeNERBInfoFotoKort::updateCardActions()
{
    const bool card = ShowsCard();
    if (QAction *a = Action(QStringLiteral("acSlettVerk")))
        a->setEnabled(card);
    if (QAction *a = Action(QStringLiteral("acRefresh")))
        a->setEnabled(card);
    updateCopySetupActions();
}

void TframeNERBInfoFotoKort::setSaveEnabled(bool On)
{
    if (QAction *a = Action(QStringLiteral("acLagre")))
        a->setEnabled(On);
}

void TframeNERBInfoFotoKort::askSaveSoon()
{
    if (m_saveAskQueued)
        return;
    m_saveAskQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_saveAskQueued = false;
        updateSaveAction();
    });
}

void TframeNERBInfoFotoKort::updateSaveAction()
{
    // Anything to save: a dataset of the frame being edited, or work in the
    // session's transaction.
    const IKavDBServicesPtr services = GetDBServices();
    if (!services) {
        setSaveEnabled(false);
        return;
    }
    // Not while a search has the session out: the last answer stands.
    if (const auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(services))
        if (KavIsDataSetThreadRunning(&direct->GetSession()))
            return;
    try {
        setSaveEnabled(services->HasPendingChanges(this, true));
    } catch (const std::exception &) {
        // The session is out with a search or gone: the last answer stands
        // until it can be asked again.
    }
}

// ---------------------------------------------------------------------------
// The copy set-up

namespace {

// The set-up's tables are looked up in the model of the viewer's table (its
// own shared handle); null leaves the chooser to the current model.
std::shared_ptr<IKAVMetaData> modelOf(TKavMetaData_Table *Table)
{
    if (auto *owned = dynamic_cast<TKAVMetaData *>(Table->GetMetaData()))
        return owned->weak_from_this().lock();
    return nullptr;
}

} // namespace

void TframeNERBInfoFotoKort::buildCopySetup(QToolBar *Toolbar)
{
    auto *paste = new QAction(QStringLiteral("Lim inn"), this);
    paste->setObjectName(QStringLiteral("acKopier"));
    paste->setToolTip(QStringLiteral(
        "Limer inn data fra foregående post (i henhold til gjeldende kopieringsoppsett)"));
    paste->setEnabled(false);
    connect(paste, &QAction::triggered, this, [this] { LimInn(); });
    Toolbar->insertAction(GotoNextAction(), paste);
    addAction(paste);

    auto *edit = new QAction(QStringLiteral("..."), this);
    // A tool button shows the icon text, which drops a trailing ellipsis of
    // the text: given as it stands, the button shows it.
    edit->setIconText(QStringLiteral("..."));
    edit->setObjectName(QStringLiteral("acRedigerKopiOppsett"));
    edit->setToolTip(QStringLiteral("Redigere kopieringsoppsett"));
    edit->setEnabled(false);
    connect(edit, &QAction::triggered, this, [this] { RedigerKopiOppsett(); });
    Toolbar->insertAction(Action(QStringLiteral("acSlettVerk")), edit);
    addAction(edit);

    Toolbar->addSeparator();
    Toolbar->addSeparator();
    m_cboKopiOppsett = new QComboBox(Toolbar);
    m_cboKopiOppsett->setObjectName(QStringLiteral("cboKopiOppsett"));
    m_cboKopiOppsett->setToolTip(QStringLiteral("Velg evt. kopieringsoppsett her"));
    m_cboKopiOppsett->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_cboKopiOppsettAction = Toolbar->addWidget(m_cboKopiOppsett);
    // Shown only when the schema offers a copy set-up.
    m_cboKopiOppsettAction->setVisible(false);
    connect(m_cboKopiOppsett, &QComboBox::currentIndexChanged, this,
            [this] { updateCopySetupActions(); });
}

void TframeNERBInfoFotoKort::setUpCopySetup()
{
    if (Table()->Schema().compare(QStringLiteral("KAV_HVELFOTOADM"), Qt::CaseInsensitive) == 0)
        m_customizer = std::make_shared<TKavFotoKortViewerCustomizer_HvelFotoAdm>();
    else
        m_customizer = std::make_shared<TKavFotoKortViewerCustomizer>();
    QString type;
    m_customizer->GetKopieringsoppsettType(type);
    if (!type.isEmpty()) {
        // An unknown type stops here with its name ("Ukjent kopi-oppsettstype").
        m_kopiOppsett = TKavKopieringsoppsett_Combobox::Create(type, m_cboKopiOppsett,
                                                               GetDBServices(), modelOf(Table()));
        // The card and its classification are written into the rows shown;
        // the classification's links are added as new rows.
        m_kopiOppsett->AddDataset(QStringLiteral("FOTO_KORT"), false, m_record->Kort(), true);
        m_kopiOppsett->AddDataset(QStringLiteral("FOTO_KLASSIFIKASJON"), false,
                                  m_record->Klassifikasjon(), true);
        m_kopiOppsett->AddDataset(QStringLiteral("KLASSIFIKASJON_SJANGER"), true,
                                  m_record->Sjangre(), false);
        m_kopiOppsett->AddDataset(QStringLiteral("KLASSIFIKASJON_STED"), true, m_record->Steder(),
                                  false);
        m_kopiOppsett->AddDataset(QStringLiteral("KLASSIFIKASJON_TEMA"), true, m_record->Temaer(),
                                  false);
        m_kopiOppsett->AddDataset(QStringLiteral("KLASSIFIKASJON_PERSON_ROLLE"), true,
                                  m_record->Personer(), false);
        m_cboKopiOppsettAction->setVisible(true);
    }
    m_lastCopiedCard = 0;
    updateCopySetupActions();
}

void TframeNERBInfoFotoKort::readIntoCopySetup(const QString &ObjectID)
{
    // The card being left supplies the values (a card just saved included);
    // showing the same card again reads nothing.
    if (!m_kopiOppsett || !ShowsCard())
        return;
    const qlonglong current = CurrentCardId();
    if (current == 0 || current == m_lastCopiedCard)
        return;
    bool ok = false;
    qlonglong next = ObjectID.trimmed().toLongLong(&ok);
    if (!ok)
        next = 0;
    if (next == current)
        return;
    m_kopiOppsett->CopyFromDatasets();
    m_lastCopiedCard = current;
}

void TframeNERBInfoFotoKort::LimInn()
{
    KAV_ASSERT(m_kopiOppsett,
               QStringLiteral("KAVV_NerbInfo_FotoKort: ingen kopieringsoppsett å lime inn fra"));
    try {
        m_record->PasteLinks([this] { m_kopiOppsett->PasteToDatasets(); });
    } catch (...) {
        updateActions();
        throw;
    }
    updateActions();
}

void TframeNERBInfoFotoKort::RedigerKopiOppsett()
{
    KAV_ASSERT(m_kopiOppsett, QStringLiteral("KAVV_NerbInfo_FotoKort: ingen kopieringsoppsett"));
    m_kopiOppsett->EditSetups();
    updateCopySetupActions();
}

void TframeNERBInfoFotoKort::updateCopySetupActions()
{
    if (QAction *a = Action(QStringLiteral("acRedigerKopiOppsett")))
        a->setEnabled(m_kopiOppsett != nullptr);
    if (QAction *a = Action(QStringLiteral("acKopier")))
        a->setEnabled(m_kopiOppsett && m_kopiOppsett->HasSelectedSetup());
}

// ---------------------------------------------------------------------------
// Short cuts

QAction *TframeNERBInfoFotoKort::ownShortcut(const QKeyEvent *Key)
{
    const QKeySequence pressed(Key->keyCombination());
    // Ctrl+S right after an edit comes before the check behind "Lagre".
    if (Key->type() == QEvent::ShortcutOverride)
        if (QAction *save = Action(QStringLiteral("acLagre")))
            if (save->shortcut() == pressed)
                updateSaveAction();
    for (QAction *action : actions())
        if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed)
            return action;
    return nullptr;
}

bool TframeNERBInfoFotoKort::event(QEvent *Event)
{
    // A short cut of the same keys in the window around would make both
    // ambiguous, and neither would run. Claimed here, the key comes back to
    // the viewer as a key press once the focused control has let it pass.
    if (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) {
        if (QAction *action = ownShortcut(static_cast<QKeyEvent *>(Event))) {
            Event->accept();
            if (Event->type() == QEvent::KeyPress)
                action->trigger();
            return true;
        }
    }
    return TframeObjektMedMediaObjekter::event(Event);
}

// --- the "Av" user choosers ----------------------------------------------

namespace {

// A chooser of a user for a field holding the user's id (BRUKER_ID): shows
// the names of the user list, writes the id of the one chosen; the empty
// first entry is no user. The list is read again whenever its dataset is.
class UserChooserBinding : public FieldBinding
{
public:
    UserChooserBinding(DataSet *Data, const QString &FieldName, QComboBox *Box, DataSet *Users)
        : FieldBinding(Data, FieldName, Box), m_box(Box), m_users(Users)
    {
        connect(Box, &QComboBox::activated, this, [this] { userEdited(true); });
        connect(Users, &DataSet::dataReset, this, [this] {
            fillUsers();
            refresh();
        });
        fillUsers();
        refresh();
    }

protected:
    void showValue(const QVariant &Value) override
    {
        m_box->setCurrentIndex(Value.isNull() ? 0 : m_box->findData(Value.toString()));
    }
    QVariant widgetValue() const override { return m_box->currentData(); }
    void setWidgetReadOnly(bool ReadOnly) override { m_box->setEnabled(!ReadOnly); }

private:
    void fillUsers()
    {
        m_box->clear();
        m_box->addItem(QString(), QVariant());
        if (!m_users->isActive())
            return;
        if (m_users->canFetchMore())
            m_users->fetchAll();
        const int id = m_users->fieldByName(QStringLiteral("BRUKER_ID"))->index();
        const int name = m_users->fieldByName(QStringLiteral("NAVN"))->index();
        for (int row = 0; row < m_users->rowCount(); ++row)
            m_box->addItem(m_users->valueAt(row, name).toString(),
                           m_users->valueAt(row, id).toString());
    }

    QComboBox *m_box;
    DataSet *m_users;
};

} // namespace

void TframeNERBInfoFotoKort::buildUserChoosers()
{
    // "Av" under each date of the header: who registered the card, who made it.
    auto *fields = findChild<QWidget *>(QStringLiteral("pnlKortFelt"));
    auto *form = static_cast<QFormLayout *>(fields->layout());
    for (const QString &date : {QStringLiteral("REGISTRERT"), QStringLiteral("OPPRETTET")}) {
        const QString field = date + QStringLiteral("_AV");
        auto *box = new QComboBox(fields);
        box->setObjectName(QStringLiteral("cbo") + field);
        auto *label = new QLabel(QStringLiteral("Av"), fields);
        label->setObjectName(QStringLiteral("lbl") + field);
        label->setBuddy(box);
        int row = -1;
        QFormLayout::ItemRole role;
        form->getWidgetPosition(
            fields->findChild<QLineEdit *>(QStringLiteral("edt") + date + QStringLiteral("_DATO")),
            &row, &role);
        form->insertRow(row + 1, label, box);
        auto *binding = new UserChooserBinding(m_record->Kort(), field, box, m_record->Brukere());
        connect(binding, &FieldBinding::errorOccurred, this,
                [](const QString &Message) { presentError(EKavError(Message)); });
    }
}

void TframeNERBInfoFotoKort::arrangeHeaderGroups()
{
    // "Registrert" and "Opprettet" as groups beside the card's text fields,
    // so that the header takes no more height than those four rows and the
    // classification below keeps its room.
    auto *fields = findChild<QWidget *>(QStringLiteral("pnlKortFelt"));
    auto *form = static_cast<QFormLayout *>(fields->layout());
    auto *groups = new QWidget(HeaderPanel());
    groups->setObjectName(QStringLiteral("pnlKortGrupper"));
    auto *groupsLayout = new QHBoxLayout(groups);
    groupsLayout->setContentsMargins(0, 0, 0, 0);
    const auto moveRow = [&](QWidget *field, QFormLayout *into, const QString &caption) {
        int row = -1;
        QFormLayout::ItemRole role;
        form->getWidgetPosition(field, &row, &role);
        QWidget *label = form->labelForField(field);
        const QFormLayout::TakeRowResult taken = form->takeRow(row);
        delete taken.labelItem;
        delete taken.fieldItem;
        if (auto *text = qobject_cast<QLabel *>(label)) {
            text->setText(caption);
            into->addRow(text, field);
        } else {
            into->addRow(field);
        }
    };
    const auto group = [&](const QString &name, const QString &caption) {
        auto *box = new QGroupBox(caption, groups);
        box->setObjectName(name);
        groupsLayout->addWidget(box);
        return new QFormLayout(box);
    };
    QFormLayout *registrert = group(QStringLiteral("grpRegistrert"), QStringLiteral("Registrert"));
    moveRow(fields->findChild<QCheckBox *>(QStringLiteral("chkREGISTRERT")), registrert, QString());
    for (const char *name : {"edtREGISTRERT_DATO", "cboREGISTRERT_AV"})
        moveRow(fields->findChild<QWidget *>(QString::fromLatin1(name)), registrert,
                name[0] == 'e' ? QStringLiteral("Dato") : QStringLiteral("Av"));
    QFormLayout *opprettet = group(QStringLiteral("grpOpprettet"), QStringLiteral("Opprettet"));
    for (const char *name : {"edtOPPRETTET_DATO", "cboOPPRETTET_AV"})
        moveRow(fields->findChild<QWidget *>(QString::fromLatin1(name)), opprettet,
                name[0] == 'e' ? QStringLiteral("Dato") : QStringLiteral("Av"));
    static_cast<QHBoxLayout *>(HeaderPanel()->layout())->addWidget(groups);
}

} // namespace kav
