#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/KavTabWidget.h"
#include "Lib/Foundation/Kav_Misc.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Media/F_KAVFelles_ImageViewer.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Media/Fra_MiniBilde.h"
#include "Lib/Media/U_PackageWrapper_GeneriskFoto_Imp.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Morlend/FellesUnitMorlend.h"
#include "Viewers/Morlend/KavLabels.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/KavRevisionDetails.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjoner.h"
#include "Viewers/Morlend/Strekkoder.h"
#include "Viewers/Morlend/Windows/F_MorlendCRMTreeview.h"
#include "Viewers/Morlend/Windows/Strekkodeform.h"

#include <QAction>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kav {

namespace {

QString shortHint(const QString &Hint)
{
    return Hint.section(QLatin1Char('|'), 0, 0);
}
QString longHint(const QString &Hint)
{
    const qsizetype bar = Hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? Hint : Hint.mid(bar + 1);
}

} // namespace

// ===========================================================================
// The viewer

TKAVMorlend::TKAVMorlend(QWidget *Owner) : TKavCommonBasicObjectViewer(Owner, staticMetaObject)
{
    m_record = new TKavMorlendRecord(this);
    m_record->setObjectName(QStringLiteral("Record"));
    OnShowMediaFiles = [](const IKavDBServicesPtr &Services, const QString &Ids) {
        ShowMediaFilesInImageViewer(Services, Ids);
    };
    bindRecord();
    BuildActions();
    BuildUi();
    setReadOnlyState(true);

    m_actionTimer = new QTimer(this);
    m_actionTimer->setInterval(CheckInterval());
    connect(m_actionTimer, &QTimer::timeout, this, &TKAVMorlend::UpdateActions);
    m_actionTimer->start();
    UpdateActions();
    // A merge or split run from any window ends its sources: shown here, the
    // object becomes read-only with what became of it.
    m_endedListener = KavAddObjectsEndedListener([this](const QStringList &Ids) {
        if (!ObjectID().isEmpty() && Ids.contains(ObjectID().trimmed()))
            guarded([this] { showIfEnded(); });
    });
}

TKAVMorlend::~TKAVMorlend()
{
    KavRemoveObjectsEndedListener(m_endedListener);
    m_actionTimer->stop();
    // The grids go with the frame's children; the memory datasets after them.
    m_classificationPage->ReleaseData();
    for (KavGrid *grid : m_grids)
        grid->setDataSet(nullptr);
}

// ---------------------------------------------------------------- the record

void TKAVMorlend::bindRecord()
{
    for (DataSet *data : m_record->DataSets())
        connect(data, &DataSet::stateChanged, this, &TKAVMorlend::UpdateActions);
    // The usage flags' errors and refusals are shown here.
    m_record->Guard = [this](const std::function<void()> &Work) { guarded(Work); };
    connect(m_record, &TKavMorlendRecord::usageFlagRefused, this, [this](const QString &Message) {
        ensureDialogPresenter();
        presentDialog(kavDialogRequest(TMsgDlgType::mtInformation, Message));
    });
    connect(m_record, &TKavMorlendRecord::usageFlagHandled, this, &TKAVMorlend::UpdateActions);
    connect(m_record, &TKavMorlendRecord::readOnlyChanged, this, &TKAVMorlend::showReadOnly);
}

// ---------------------------------------------------------------- actions

QAction *TKAVMorlend::newAction(const QString &Name, const QString &Caption, const QString &Hint,
                                const QKeySequence &Shortcut)
{
    auto *action = new QAction(Caption, this);
    action->setObjectName(Name);
    if (!Hint.isEmpty()) {
        action->setToolTip(shortHint(Hint).isEmpty() ? Hint : shortHint(Hint));
        action->setStatusTip(longHint(Hint));
    }
    if (!Shortcut.isEmpty()) {
        action->setShortcut(Shortcut);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    addAction(action);
    m_actions.insert(Name, action);
    return action;
}

void TKAVMorlend::connectAction(QAction *Action, void (TKAVMorlend::*Work)())
{
    connect(Action, &QAction::triggered, this, [this, Action, Work] {
        UpdateActions();
        if (!Action->isEnabled())
            return;
        guarded([this, Work] { (this->*Work)(); });
        UpdateActions();
    });
}

void TKAVMorlend::guarded(const std::function<void()> &Work)
{
    KavGuarded(Work, [this](const std::exception &e) {
        // Work that went with a lost connection: said once, and the object
        // read again, instead of the error of every step that meets it.
        if (DropLostWork())
            return;
        ensureDialogPresenter();
        KavShowError(e);
    });
}

QAction *TKAVMorlend::ActionNamed(const QString &Name) const
{
    return m_actions.value(Name);
}

void TKAVMorlend::BuildActions()
{
    // The texts the editing viewers share, then the viewer's own.
    const auto shared = [this](const char *Name, const QString &Caption, const QString &Hint,
                               const QKeySequence &Shortcut = QKeySequence()) {
        return newAction(QString::fromLatin1(Name), Caption, Hint, Shortcut);
    };
    QAction *previous = shared("ActionPrevious", QStringLiteral("Forrige"),
                               QStringLiteral("Forrige|Vis forrige fra søkeresultat"));
    QAction *next = shared("ActionNext", QStringLiteral("Neste"),
                           QStringLiteral("Neste|Vis neste fra søkeresultat"));
    QAction *newAction_ =
        shared("ActionNew", QStringLiteral("Ny"), QStringLiteral("Ny|Opprett nytt objekt"));
    QAction *commit =
        shared("ActionCommit", QStringLiteral("Lagre"),
               QStringLiteral("Lagre|Lagre gjeldene objekt"), QKeySequence(Qt::CTRL | Qt::Key_S));
    QAction *rollback = shared("ActionRollback", QStringLiteral("Angre"),
                               QStringLiteral("Angre|Angre alle endringer på gjeldene objekt"));
    QAction *remove =
        shared("ActionDelete", QStringLiteral("Slett"), QStringLiteral("Slett|Slett objekt"));
    QAction *refresh = shared(
        "ac_RefreshObjekt", QStringLiteral("Oppfrisk"),
        QStringLiteral(
            "Laster inn objektet på nytt fra databasen, for å kunne se evt. nylige endringer"));
    QAction *card = shared("acVisMorlendkort", QStringLiteral("Morlendkort"),
                           QStringLiteral("Vis morlendkort for denne gjenstanden"));
    QAction *copyPrevious = shared("ac_Kopierforrigepost", QStringLiteral("Kopier forrige post"),
                                   QString(), QKeySequence(Qt::Key_F3));
    QAction *newRevision = shared("acNyMagasinrevisjon", QStringLiteral("Ny magasinrevisjon"),
                                  QStringLiteral("Ny|Opprett ny post i databasen"),
                                  QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction *accession = shared("acSeITilveksten", QStringLiteral("Se i tilveksten"), QString(),
                                QKeySequence(Qt::CTRL | Qt::Key_T));
    QAction *boxes = shared("acOpprettBokser", QStringLiteral("Opprette bokser"), QString(),
                            QKeySequence(Qt::CTRL | Qt::Key_L));
    QAction *objectLabel =
        shared("acSkrivStrekkodeGjenstand", QStringLiteral("Skriv strekkode"), QString());
    QAction *placeLabel =
        shared("acSkrivStrekkodeSted", QStringLiteral("Skriv strekkode"), QString());
    QAction *treeview = shared("acVisITreeview", QStringLiteral("Vis i treeview"), QString());
    QAction *refreshTree =
        shared("acRefreshTree", QStringLiteral("Refresh"),
               QStringLiteral("Bygger magasintreet på nytt, og viser gjeldende gjenstands "
                              "plassering (om noen)"));
    QAction *expand = shared("acFullEkspandering", QStringLiteral("Full ekspandering"),
                             QStringLiteral("Ekspanderer/åpner alle subnoder (rekursivt)"));
    QAction *collapse = shared("acFullLukking", QStringLiteral("Full lukking"),
                               QStringLiteral("Lukker alle subnodene til gjeldende node"));
    QAction *placement = shared("acVisPlassering", QStringLiteral("Vis plassering"),
                                QStringLiteral("Vis hvor i magasinet gjenstanden er"));
    QAction *removeFromStorage = shared("acFjernFraMagasin", QStringLiteral("-"), QString());

    connect(previous, &QAction::triggered, this, [this] {
        guarded([this] {
            if (GetBrowser())
                ShowPreviousObject();
        });
        UpdateActions();
    });
    connect(next, &QAction::triggered, this, [this] {
        guarded([this] {
            if (GetBrowser())
                ShowNextObject();
        });
        UpdateActions();
    });
    connectAction(newAction_, &TKAVMorlend::NewStorageRevision);
    connectAction(newRevision, &TKAVMorlend::NewStorageRevision);
    connectAction(commit, &TKAVMorlend::CommitChanges);
    connectAction(rollback, &TKAVMorlend::Rollback);
    connect(remove, &QAction::triggered, this, [this] {
        ensureDialogPresenter();
        presentDialog(
            kavDialogRequest(TMsgDlgType::mtCustom, QStringLiteral("Ikke implementert ennå.")));
    });
    connect(refresh, &QAction::triggered, this, [this] {
        guarded([this] { ShowObject(ObjectID(), nullptr); });
        UpdateActions();
    });
    connectAction(card, &TKAVMorlend::ShowMorlendCard);
    // F3 copies nothing: it is kept for the hand that presses it.
    connect(copyPrevious, &QAction::triggered, this, [] {});
    accession->setToolTip(
        QStringLiteral("Åpner tilvekstkatalogen i brukerens default HTML fremviser"));
    boxes->setToolTip(QStringLiteral("Oppretter bokser/flyttekontainere"));
    objectLabel->setToolTip(
        QStringLiteral("Oppretter og skriver ut strekkode for denne gjenstanden"));
    placeLabel->setToolTip(QStringLiteral("Skriv ut strekkode for boks/flyttekontainer"));
    connectAction(accession, &TKAVMorlend::OpenAccessionPageOfObject);
    connectAction(boxes, &TKAVMorlend::CreateBoxes);
    connectAction(objectLabel, &TKAVMorlend::PrintObjectLabel);
    connectAction(placeLabel, &TKAVMorlend::PrintPlaceLabel);
    connectAction(treeview, &TKAVMorlend::ShowInTreeview);
    connectAction(refreshTree, &TKAVMorlend::RefreshTree);
    connectAction(expand, &TKAVMorlend::FullExpand);
    connectAction(collapse, &TKAVMorlend::FullCollapse);
    connectAction(placement, &TKAVMorlend::ShowPlacement);
    connectAction(removeFromStorage, &TKAVMorlend::RemoveFromStorage);
}

void TKAVMorlend::UpdateActions()
{
    if (!m_actionTimer || m_loadingObject)
        return;
    m_actionTimer->setInterval(CheckInterval());
    const bool busy = SessionBusy();
    const bool browsing = !busy && GetBrowser() != nullptr;
    const bool connected = !busy && Connected() && GetDBServices() != nullptr;
    bool editing = false;
    for (DataSet *data : m_record->DataSets())
        if (data->state() == DataSetState::Edit || data->state() == DataSetState::Insert)
            editing = true;
    // The throttled question: the database is asked at most once per
    // CheckInterval; what the viewer wrote itself is known without asking.
    const bool pending = connected && (editing || m_record->WritesPending() || IsModified());
    const bool hasObject = !ObjectID().isEmpty();

    const auto set = [this](const char *Name, bool On) {
        if (QAction *action = m_actions.value(QString::fromLatin1(Name)))
            action->setEnabled(On);
    };
    set("ActionPrevious", browsing);
    set("ActionNext", browsing);
    // An object a merge or split has ended takes no new work.
    const bool current = hasObject && !m_record->IsEnded();
    set("ActionNew", connected && !pending && m_record->CanEdit() && current);
    set("ActionCommit", connected && pending);
    set("ActionRollback", connected && pending);
    DataSet *term = m_record->Term();
    set("ActionDelete", !busy && term->isActive() && !term->isEmpty() && !term->readOnly());
    set("ac_RefreshObjekt", connected);
    set("acVisMorlendkort", connected && hasObject);
    set("ac_Kopierforrigepost", true);
    set("acNyMagasinrevisjon", connected && m_record->CanEdit() && current);
    set("acSeITilveksten", connected && hasObject);
    set("acOpprettBokser", connected && m_record->CanEdit());
    set("acSkrivStrekkodeGjenstand", connected && m_record->CanEdit() && current);
    set("acSkrivStrekkodeSted", connected && m_record->CanEdit());
    set("acVisITreeview", connected && hasObject);
    const bool tree = m_storagePage->Tree() != nullptr;
    set("acRefreshTree", connected && tree);
    set("acFullEkspandering", connected && tree);
    set("acFullLukking", connected && tree);
    set("acVisPlassering", connected && tree && hasObject);
    set("acFjernFraMagasin", connected && m_record->CanEdit() && tree && current);
    m_storagePage->AttachButton()->setEnabled(connected && m_record->CanEdit() && current && tree);
    // Saved or dropped: no move waits any longer.
    if (!m_record->WritesPending())
        m_storagePage->ForgetPendingMove();
}

// ---------------------------------------------------------------- layout

// ---------------------------------------------------------------- lookups

QWidget *TKAVMorlend::BuildHeader()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("pnlHeader"));
    auto *layout = new QGridLayout(panel);

    auto *oid = new QLineEdit(panel);
    oid->setObjectName(QStringLiteral("edObjectid"));
    oid->setReadOnly(true);
    new LineEditBinding(m_record->Object(), QStringLiteral("objectid"), oid);
    layout->addWidget(new QLabel(QStringLiteral("Objectid:"), panel), 0, 0);
    layout->addWidget(oid, 0, 1);

    const auto newGrid = [this](const QString &Name, DataSet *Data,
                                const QList<QPair<QString, QString>> &Columns) {
        KavGrid *grid = TKavMorlendClassificationPage::NewGrid(this, Name, Data, Columns);
        m_grids << grid;
        return grid;
    };
    KavGrid *numbers = newGrid(QStringLiteral("grdMnr"), m_record->Numbers(),
                               {{QStringLiteral("museumsnr"), QStringLiteral("Museumsnr:")},
                                {QStringLiteral("unr"), QStringLiteral("Unr:")}});
    layout->addWidget(numbers, 1, 0, 1, 2);

    auto *sameLabel = new QLabel(QStringLiteral("Gjenstander i samme mnr:"), panel);
    layout->addWidget(sameLabel, 0, 2);
    KavGrid *same = newGrid(QStringLiteral("grdAlleGjenstander"), m_record->SameNumber(),
                            {{QStringLiteral("museumsnr"), QStringLiteral("Mnr:")},
                             {QStringLiteral("unr"), QStringLiteral("Unr:")},
                             {QStringLiteral("gjenstandsterm"), QStringLiteral("Gjenstand:")},
                             {QStringLiteral("objectid"), QStringLiteral("Objectid")}});
    layout->addWidget(same, 1, 2);

    m_thumbnailPanel = new QFrame(panel);
    m_thumbnailPanel->setObjectName(QStringLiteral("pnlMiniBilde"));
    // Room for a stamp as an upload makes it (160 pixels at most).
    m_thumbnailPanel->setMinimumSize(160, 120);
    auto *thumbLayout = new QVBoxLayout(m_thumbnailPanel);
    thumbLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_thumbnailPanel, 0, 3, 2, 1);

    // What became of an object a merge or split has ended.
    m_lblEnded = new QLabel(panel);
    m_lblEnded->setObjectName(QStringLiteral("lblErstattet"));
    m_lblEnded->setWordWrap(true);
    m_lblEnded->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    m_lblEnded->setVisible(false);
    layout->addWidget(m_lblEnded, 2, 1, 1, 3);
    // Why a closed revision takes no edits, in the server's own words.
    m_lblClosed =
        new QLabel(QStringLiteral("Revisjonen er avsluttet. Ingen endringer kan gjøres."), panel);
    m_lblClosed->setObjectName(QStringLiteral("lblRevisjonAvsluttet"));
    m_lblClosed->setWordWrap(true);
    m_lblClosed->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    m_lblClosed->setVisible(false);
    layout->addWidget(m_lblClosed, 3, 1, 1, 3);

    m_btnVisITreeview = new QPushButton(QStringLiteral("Vis i treeview"), panel);
    m_btnVisITreeview->setObjectName(QStringLiteral("btnVisITreeview"));
    m_btnVisITreeview->setVisible(false);
    connect(m_btnVisITreeview, &QPushButton::clicked,
            m_actions.value(QStringLiteral("acVisITreeview")), &QAction::trigger);
    layout->addWidget(m_btnVisITreeview, 2, 0);
    // The two lists take the height the thumbnail needs, not their own
    // (a table's wish would keep the header scrolling); the width beyond the
    // design goes to the lists and the thumbnail.
    for (KavGrid *grid : {numbers, same})
        grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(2, 2);
    layout->setColumnStretch(3, 1);
    return panel;
}

void TKAVMorlend::BuildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_topBar = new QToolBar(this);
    m_topBar->setObjectName(QStringLiteral("tbTopp"));
    m_topBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char *name : {"ActionPrevious", "ActionNext", "acSeITilveksten", "acVisMorlendkort",
                             "acSkrivStrekkodeGjenstand"})
        m_topBar->addAction(m_actions.value(QString::fromLatin1(name)));
    m_btnOppfrisk = new QToolButton(this);
    m_btnOppfrisk->setObjectName(QStringLiteral("btnOppfrisk"));
    m_btnOppfrisk->setDefaultAction(m_actions.value(QStringLiteral("ac_RefreshObjekt")));
    m_btnOppfrisk->setVisible(false);
    layout->addWidget(m_topBar);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(splitter, 1);

    m_scroll = new QScrollArea(splitter);
    m_scroll->setObjectName(QStringLiteral("sbHeader"));
    m_scrollPanel = BuildHeader();
    m_scroll->setWidget(m_scrollPanel);
    m_scroll->setWidgetResizable(true);
    // Room for the numbers, the same-number list and the thumbnail.
    m_scroll->setMinimumHeight(190);
    splitter->addWidget(m_scroll);

    // A control on a page that changes (a navigator's button, a tool bar's
    // action at every object shown) asks the layouts up to the window again;
    // this tab widget then lays out and repaints only when its tab bar or
    // pages would move.
    m_pages = new KavTabWidget(splitter);
    m_pages->setObjectName(QStringLiteral("pcMorlend"));
    m_classificationPage = new TKavMorlendClassificationPage(m_record, m_actions);
    m_classificationPage->Guard = [this](const std::function<void()> &Work) { guarded(Work); };
    connect(m_classificationPage, &TKavMorlendClassificationPage::changed, this,
            &TKAVMorlend::UpdateActions);
    m_pages->addTab(m_classificationPage, QStringLiteral("Klassifisering"));
    m_photoPage = new QWidget;
    m_photoPage->setObjectName(QStringLiteral("tsFotografier"));
    auto *photoLayout = new QVBoxLayout(m_photoPage);
    photoLayout->setContentsMargins(0, 0, 0, 0);
    // The photo frame wants more height than a small screen leaves below the
    // header: it scrolls rather than make every page (and the window) that high.
    auto *photoScroll = new QScrollArea;
    photoScroll->setObjectName(QStringLiteral("sbFotografier"));
    photoScroll->setWidgetResizable(true);
    photoScroll->setFrameShape(QFrame::NoFrame);
    photoScroll->setWidget(m_photoPage);
    m_pages->addTab(photoScroll, QStringLiteral("Fotografier"));
    m_storagePage = new TKavMorlendStoragePage(m_record, m_actions);
    connect(m_storagePage->AttachButton(), &QPushButton::clicked, this, [this] {
        guarded([this] { AttachToStorage(); });
        UpdateActions();
    });
    // A drop has moved the object or a box: posted, and the object shown again.
    m_storagePage->OnMoved = [this] {
        if (const IKavDBServicesPtr services = GetDBServices())
            services->PostPendingEdits(this);
        RefreshTree();
        LoadObject();
    };
    m_pages->addTab(m_storagePage, QStringLiteral("Magasin"));
    m_pages->setCurrentIndex(0);
    splitter->addWidget(m_pages);
    splitter->setStretchFactor(1, 1);

    // The popup menu, one entry per action.
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("pmMorlend"));
    for (const char *name : {"ActionCommit", "ActionRollback", "acSeITilveksten",
                             "acNyMagasinrevisjon", "acOpprettBokser"})
        m_popup->addAction(m_actions.value(QString::fromLatin1(name)));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
        UpdateActions();
        m_popup->popup(mapToGlobal(At));
    });
}

// ---------------------------------------------------------------- Init

void TKAVMorlend::BrowserAssigned()
{
    TKavCommonBasicObjectViewer::BrowserAssigned();
    if (!m_initialised && GetDBServices())
        Init();
    UpdateActions();
}

void TKAVMorlend::Init()
{
    L1TraceBlock trace(QStringLiteral("TKAVMorlend.Init"));
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "TKAVMorlend.Init: no database services");

    // The header fills its box in each direction where the box is larger
    // than designed, and keeps its designed size (with a scroll bar) where it
    // is smaller; the box starts as high as designed.
    const QSize designSize = m_scrollPanel->sizeHint();
    m_scrollPanel->setMinimumSize(designSize);
    if (auto *splitter = qobject_cast<QSplitter *>(m_scroll->parentWidget()))
        splitter->setSizes({designSize.height() + 2 * m_scroll->frameWidth(),
                            qMax(splitter->height(), 2 * designSize.height())});

    // The photo frames record their captures in the photo archive's table.
    IKAVMetaData *metaData = Table() ? Table()->GetMetaData() : nullptr;
    KAV_ASSERT(metaData, "TKAVMorlend.Init: no metadata");
    TKavMetaData_Table *photoTable =
        metaData->TableByName(QStringLiteral("FOTOARK"), QStringLiteral("KAV_KVIMFOTOADM"));
    KAV_ASSERT(photoTable, "TKAVMorlend.Init: no FOTOARK table");

    // The thumbnail in the header and the photo frame on "Fotografier".
    m_thumbnail = TfraMiniBilde::CreateMiniBilde(m_thumbnailPanel, services, Table(), this);
    m_mediaFrame = new TfraMediaGruppeEnhet_Enkel(m_photoPage);
    m_mediaFrame->setObjectName(QStringLiteral("MediaFrame"));
    m_photoPage->layout()->addWidget(m_mediaFrame);
    // Photos developed by the tethered capture become cards of the photo
    // archive, linked to the object shown; the frame listens once Init has
    // run (and only when the capture is set up on this machine).
    if (m_captureSettings)
        m_mediaFrame->SetCaptureSettings(m_captureSettings);
    m_mediaFrame->SetCaptureTarget(photoTable,
                                   std::make_shared<TFotoPakkeWrapper>(services, photoTable));
    m_mediaFrame->Init(services, Table(), true, nullptr, this);
    m_record->SetPhotoTable(Table()->TableID());

    services->AssignConnectionToAll(this);
    // Without the role the viewer is read-only throughout.
    m_record->Bind(services);

    // The storage tree.
    m_storagePage->Open(services, metaData);

    bindOperationHandlers();

    m_btnVisITreeview->setVisible(
        QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
    m_initialised = true;
    setReadOnlyState(true);
}

void TKAVMorlend::bindOperationHandlers()
{
    IKAVMetaData *metaData = Table() ? Table()->GetMetaData() : nullptr;
    KAV_ASSERT(metaData && metaData->GetOperationSystem(), "TKAVMorlend.Init: no operation system");
    // The three object operations of the revision view: each handler holds
    // the services and the frame only weakly, and makes its own session at
    // its first run.
    KavBindMorlendOperasjoner(*metaData->GetOperationSystem(), this, GetDBServices(), Table());
}

// ---------------------------------------------------------------- loading

void TKAVMorlend::OpenAccessionPageOfObject()
{
    const QString number =
        m_record->Numbers()->isActive() && !m_record->Numbers()->isEmpty()
            ? m_record->Numbers()->fieldByName(QStringLiteral("museumsnr"))->value().toString()
            : QString();
    if (number.trimmed().isEmpty())
        throw EKavError(QStringLiteral("Gjenstanden har ikke noe museumsnummer."),
                        QStringLiteral("KAVMorlend"));
    if (!OpenAccessionPage(number))
        throw EKavError(KavShellOpenFailedText(
                            AccessionAddress(AccessionServerAddress(), number, AccessionCase::Upper)
                                .toString()),
                        QStringLiteral("KAVMorlend"));
}

void TKAVMorlend::CreateBoxes()
{
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "KAVMorlend: database services");
    Tfrm_strekkoder dialog(this, services);
    if (dialog.exec() != QDialog::Accepted || !m_storagePage->Tree())
        return;
    const int top = KavTopPlaceId(*services);
    if (top <= 0)
        return;
    m_storagePage->ReloadPlace(top);
}

void TKAVMorlend::PrintObjectLabel()
{
    const qint64 id = m_record->ShownObjectId();
    if (id <= 0)
        throw EKavError(QStringLiteral("Ingen gjenstand er vist."), QStringLiteral("KAVMorlend"));
    KavPrintBarcode(GetDBServices(), id, LabelPrinter);
}

void TKAVMorlend::PrintPlaceLabel()
{
    const IKavTreeviewPtr tree = m_storagePage->Tree();
    KAV_ASSERT(tree, "KAVMorlend: storage tree");
    const IKavTreeNodePtr node = tree->GetFocusedNode();
    if (!node || node == tree->GetRootNode())
        throw EKavError(QStringLiteral("Ingen boks/flyttkontainer node valgt i treet"),
                        QStringLiteral("KAVMorlend"));
    KavPrintBarcode(GetDBServices(), node->GetID().toLongLong(), LabelPrinter);
}

void TKAVMorlend::ShowInTreeview()
{
    TfrmMorlendCRMTreeview::ShowObjectTree(GetDBServices(), m_record->ShownObjectId());
}

qint64 TKAVMorlend::objectId() const
{
    bool ok = false;
    const qint64 id = ObjectID().trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

void TKAVMorlend::LoadObject()
{
    if (ObjectID().isEmpty()) {
        m_record->Clear();
        showEnded();
        UpdateActions();
        return;
    }
    m_loadingObject = true;
    try {
        m_record->Load(objectId());
        showThumbnail(m_record->ThumbnailGroup());
        // The flags stay as the revision's state says.
        m_classificationPage->SetUsageFlagsReadOnly(m_record->IsReadOnly());
        showPhotos(objectId());
        showEnded();
    } catch (...) {
        // The actions follow what did load.
        m_loadingObject = false;
        UpdateActions();
        throw;
    }
    m_loadingObject = false;
    UpdateActions();
}

void TKAVMorlend::showIfEnded()
{
    m_record->AskEnded();
    showEnded();
    UpdateActions();
}

void TKAVMorlend::showEnded()
{
    const bool ended = m_record->IsEnded();
    m_lblEnded->setText(m_record->EndedText());
    m_lblEnded->setVisible(ended);
    m_lblClosed->setVisible(!ended && m_record->IsRevisionClosed());
    // The server refuses every change to an ended object: nothing is offered,
    // its photographs' links included. (A closed revision still takes photo
    // work: the photographs belong to the object, not to the revision.) Nor
    // is photo work offered to a user who may not change the collection.
    if (ended)
        setReadOnlyState(true);
    if (m_mediaFrame)
        m_mediaFrame->SetReadOnly(ended || !m_record->CanWriteCollection());
}

void TKAVMorlend::showThumbnail(const QVariant &MediaGroupId)
{
    if (m_thumbnail)
        m_thumbnail->ShowMediaGroup(MediaGroupId.isNull() ? 0 : MediaGroupId.toLongLong());
}

void TKAVMorlend::showPhotos(qint64 ObjectId)
{
    if (m_mediaFrame)
        m_mediaFrame->ShowMediaGroupsForRow(QString::number(ObjectId), m_record->PhotoGroupCount());
}

void TKAVMorlend::setReadOnlyState(bool ReadOnly)
{
    m_record->SetReadOnly(ReadOnly);
}

void TKAVMorlend::showReadOnly(bool ReadOnly)
{
    m_classificationPage->ShowReadOnly(ReadOnly);
    for (KavGrid *grid : m_grids)
        TKavMorlendClassificationPage::FollowReadOnly(grid);
}

// ---------------------------------------------------------------- saving

void TKAVMorlend::BeforeCommit()
{
    const IKavDBServicesPtr services = GetDBServices();
    if (!services || !services->HasPendingChanges(this, true))
        return;
    m_record->BeforeCommit();
}

void TKAVMorlend::CommitChanges()
{
    TKavCommonBasicObjectViewer::CommitChanges();
    const IKavDBServicesPtr services = GetDBServices();
    // A refused save (answered Ignore) keeps everything as it is, pending.
    if (!services || services->HasPendingChanges(this, true))
        return;
    m_record->ForgetWrites();
    LoadObject();
}

void TKAVMorlend::RollbackChanges()
{
    TKavCommonBasicObjectViewer::RollbackChanges();
    const IKavDBServicesPtr services = GetDBServices();
    // A refused discard (answered Ignore) keeps everything as it is, pending.
    if (services && !services->HasPendingChanges(this, true))
        m_record->ForgetWrites();
}

void TKAVMorlend::ForgetLostWork()
{
    m_record->ForgetWrites();
}

void TKAVMorlend::ReloadObject()
{
    Rollback();
}

void TKAVMorlend::Rollback()
{
    const QString id = ObjectID();
    CloseObject(false);
    SetObjectID(id);
    RefreshTree();
    LoadObject();
}

void TKAVMorlend::CreateNewObject(QString &ObjectID)
{
    ensureDialogPresenter();
    presentDialog(
        kavDialogRequest(TMsgDlgType::mtCustom, QStringLiteral("Metoden er ikke implementert")));
    ObjectID.clear();
}

void TKAVMorlend::OnViewerBecomesInvisible(bool &Allow)
{
    TKavCommonBasicObjectViewer::OnViewerBecomesInvisible(Allow);
    AskSaveChanges();
}

// ---------------------------------------------------------------- photo frames

void TKAVMorlend::RefreshObject()
{
    m_actions.value(QStringLiteral("ac_RefreshObjekt"))->trigger();
}

bool TKAVMorlend::HasCurrentObject()
{
    return !ObjectID().isEmpty();
}

QString TKAVMorlend::GetCurrentObjectId()
{
    return ObjectID();
}

void TKAVMorlend::SaveObject()
{
    // The photo frames ask right after posting their own edits, which the
    // throttled check behind "Lagre" may not have seen yet: the save runs
    // whenever "Lagre" could, pending work seen or not.
    if (SessionBusy() || !Connected() || !GetDBServices())
        return;
    CommitChanges();
    UpdateActions();
}

void TKAVMorlend::ShowMorlendCard()
{
    KAV_ASSERT(m_record->Package(), "TKAVMorlend.ShowMorlendCard: no museum package");
    const QString number =
        m_record->Numbers()->isActive() && !m_record->Numbers()->isEmpty()
            ? m_record->Numbers()->fieldByName(QStringLiteral("museumsnr"))->value().toString()
            : QString();
    const QString ids = m_record->Package()->FINNMORLENDKORTMEDIAFILER(number).toString();
    if (ids.trimmed().isEmpty())
        throw EKavError(QStringLiteral("Vi fant ingen bildefiler å vise for musnr: ") + number,
                        QStringLiteral("TKAVMorlend.ShowMorlendCard"));
    if (OnShowMediaFiles)
        OnShowMediaFiles(GetDBServices(), ids);
}

// ---------------------------------------------------------------- revisions

void TKAVMorlend::NewStorageRevision()
{
    // What is typed belongs to the revision shown, and is copied from it to
    // the new one; opening the datasets on the new one would drop it.
    GetDBServices()->PostPendingEdits(this);
    m_record->NewRevision();
    m_lblClosed->setVisible(false);
}

// ---------------------------------------------------------------- the storage tree

void TKAVMorlend::RefreshTree()
{
    m_storagePage->RefreshTree();
}

void TKAVMorlend::FullExpand()
{
    m_storagePage->FullExpand();
}

void TKAVMorlend::FullCollapse()
{
    m_storagePage->FullCollapse();
}

void TKAVMorlend::AttachToStorage()
{
    m_storagePage->AttachToStorage();
}

void TKAVMorlend::ShowPlacement()
{
    m_storagePage->ShowPlacement();
}

void TKAVMorlend::RemoveFromStorage()
{
    m_storagePage->RemoveFromStorage();
}

} // namespace kav
