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
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"
#include "Lib/Skjemasystem/TreeList/Fra_MetaTreeview.h"
#include "Lib/Skjemasystem/TreeList/KAV_Treeview_DXTreeList.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/KavSessionComponents.h"
#include "Viewers/Common/KavSearchDialogLookup.h"
#include "Viewers/Morlend/FellesUnitMorlend.h"
#include "Viewers/Morlend/KavLabels.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/KavRevisionDetails.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjoner.h"
#include "Viewers/Morlend/Strekkoder.h"
#include "Viewers/Morlend/Windows/F_MorlendCRMTreeview.h"
#include "Viewers/Morlend/Windows/KavTagMenu.h"
#include "Viewers/Morlend/Windows/Strekkodeform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kav {

namespace {

// The measurements' captions, in the order the record gives them; the last
// two hidden.
const char *const kMeasureCaptions[] = {
    "L:", "B:", "T:", "H:", "Stl:", "Stb:", "Stt:", "Sth:", "Diam:", "Tvm:", "Stm:"};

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
    // The focus leaves the comment as the frame's children go.
    disconnect(m_commentFocus);
    // The grids go with the frame's children; the memory datasets after them.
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
    const bool current = hasObject && !m_ended;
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
}

// ---------------------------------------------------------------- layout

KavGrid *TKAVMorlend::newGrid(const QString &Name, DataSet *Data,
                              const QList<QPair<QString, QString>> &Columns,
                              const QString &ButtonField)
{
    auto *grid = new KavGrid(this);
    grid->setObjectName(Name);
    // A refused edit or post in the grid is shown, not lost.
    connect(grid, &KavGrid::errorOccurred, this, [this](const QString &Message) {
        ensureDialogPresenter();
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, Message));
    });
    grid->beginUpdate();
    for (const auto &column : Columns) {
        KavGridColumn *c = grid->addColumn(column.first == ButtonField ? KavGridColumnKind::Button
                                                                       : KavGridColumnKind::Text);
        c->setFieldName(column.first);
        c->setCaption(column.second);
        c->setReadOnly(Data->readOnly());
    }
    grid->endUpdate();
    grid->setDataSet(Data);
    grid->setMinimumHeight(60);
    m_grids << grid;
    return grid;
}

// ---------------------------------------------------------------- lookups

TKavSearchDialog *TKAVMorlend::newLookupDialog(const QString &Name, const QString &Kind,
                                               const QString &Caption,
                                               const QList<QPair<QString, QString>> &Headers,
                                               const QString &KeyField)
{
    auto *dialog = new TKavSessionSearchDialog(this);
    dialog->setObjectName(Name);
    dialog->SetCaption(Caption);
    QList<TKavSearchDialogHeader> headers;
    for (const auto &header : Headers)
        headers << TKavSearchDialogHeader{header.first, header.second};
    dialog->SetHeaders(headers);
    dialog->SetKeyField(KeyField);
    dialog->SetHiddenFields({KeyField});
    dialog->SetMultiSelect(false);
    dialog->SetAutoSearch(true);
    dialog->SetAutoReturn(true);
    dialog->SetSearchTextLabel(QStringLiteral("Søke&tekst"));
    dialog->OnQueryRequest = [Kind](QString &SearchString, SqlStatement &Query) {
        Query = TKavMorlendRecord::LookupStatement(Kind, SearchString);
    };
    return dialog;
}

TKavSearchDialog *TKAVMorlend::LookupDialogOf(const QString &GridName) const
{
    for (auto it = m_lookupDialogs.begin(); it != m_lookupDialogs.end(); ++it)
        if (it.key().compare(GridName, Qt::CaseInsensitive) == 0)
            return it.value();
    return nullptr;
}

void TKAVMorlend::bindLookup(KavGrid *Grid, DataSet *Data, TKavSearchDialog *Dialog,
                             const QString &ResultField)
{
    KAV_ASSERT(Dialog, "TKAVMorlend.bindLookup: no dialog");
    KavGridColumn *column = Grid->columnByFieldName(QStringLiteral("attributtverdi"));
    KAV_ASSERT(column, "TKAVMorlend.bindLookup: no value column");
    connect(Grid, &KavGrid::buttonClicked, this,
            [this, Data, Dialog, ResultField](int, KavGridColumn *) {
                // Without the role nothing is offered; without an open
                // revision the user is told why.
                if (!m_record->CanEdit())
                    return;
                guarded([&] {
                    TKavSearchDialogLookup lookup(Dialog);
                    if (!m_record->LookupButton(*Data, lookup, ResultField)) {
                        ensureDialogPresenter();
                        presentDialog(kavDialogRequest(TMsgDlgType::mtCustom,
                                                       TKavMorlendRecord::NoRevisionText()));
                    }
                });
                UpdateActions();
            });
    // A typed value is looked up (one hit is taken at once, else the dialog
    // shows with the text); the row is written by the lookup, and a cancel
    // leaves it as it was.
    column->setOnValidate([this, Data, Dialog, ResultField](KavGridValidateEvent &Event) {
        const QString typed = Event.value.toString().trimmed();
        TKavSearchDialogLookup lookup(Dialog);
        Event.accept = m_record->LookupTyped(*Data, typed, lookup, ResultField);
        Event.handled = !typed.isEmpty();
        UpdateActions();
    });
}

void TKAVMorlend::AddMaterialTriples()
{
    m_record->CheckMaterialsEditable();
    KAV_ASSERT(!m_materialDialog->AutoReturn(),
               "TKAVMorlend.AddMaterialTriples: the material dialog returns by itself");
    m_materialDialog->SetSearchText(QStringLiteral("%"));
    if (!m_materialDialog->Execute() || m_materialDialog->SelectedCount() < 1)
        return;
    QList<KavMaterialTriple> triples;
    for (int i = 0; i < m_materialDialog->SelectedCount(); ++i) {
        const auto field = [&](const char *Name) {
            return m_materialDialog->GetSelectedFieldValue(i, QString::fromLatin1(Name));
        };
        triples << KavMaterialTriple{field("matrid").toLongLong(), field("materiale").toString(),
                                     field("materialtype").toString(),
                                     field("materialelement").toString()};
    }
    m_record->AddMaterialTriples(triples);
}

void TKAVMorlend::postMeasure(DataSet *Data)
{
    if (m_postingMeasure || !Data->isActive() ||
        (Data->state() != DataSetState::Edit && Data->state() != DataSetState::Insert))
        return;
    m_postingMeasure = true;
    guarded([Data] { Data->post(); });
    m_postingMeasure = false;
    UpdateActions();
}

KavGrid *TKAVMorlend::GridNamed(const QString &Name) const
{
    for (KavGrid *grid : m_grids)
        if (grid->objectName().compare(Name, Qt::CaseInsensitive) == 0)
            return grid;
    return nullptr;
}

DataSetNavigator *TKAVMorlend::newNavigator(DataSet *Data)
{
    auto *navigator = new DataSetNavigator(this);
    navigator->setObjectName(QStringLiteral("nav_") + Data->objectName());
    navigator->setVisibleButtons({DataSetNavigator::Insert, DataSetNavigator::Delete});
    navigator->setDataSet(Data);
    m_navigators << navigator;
    return navigator;
}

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

QWidget *TKAVMorlend::BuildClassificationPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsKlassifisering"));
    auto *layout = new QVBoxLayout(page);

    m_classificationBar = new QToolBar(page);
    m_classificationBar->setObjectName(QStringLiteral("tbKlassifisering"));
    m_classificationBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char *name :
         {"acNyMagasinrevisjon", "ActionCommit", "ActionRollback", "ActionDelete"})
        m_classificationBar->addAction(m_actions.value(QString::fromLatin1(name)));
    // Takes the object off its place (kept hidden, as the form has it).
    auto *remove = new QToolButton(page);
    remove->setObjectName(QStringLiteral("sbFjernFraMagasin"));
    remove->setDefaultAction(m_actions.value(QStringLiteral("acFjernFraMagasin")));
    remove->setVisible(false);
    layout->addWidget(m_classificationBar);

    // The attributes scroll below the tool bar: on a small screen the
    // measurements and the places of use are reached by scrolling instead of
    // being cut off.
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("sbKlassifisering"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("pnlKlassifisering"));
    auto *columns = new QHBoxLayout(content);
    columns->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // Left: terms, types, codes, materials, measurements.
    auto *left = new QVBoxLayout;
    columns->addLayout(left, 1);
    const QString attributeValue = QStringLiteral("attributtverdi");
    // The reference lookups, one per lookup grid, and the material dialog.
    const auto typeLookup = [&](const char *Grid, const char *Kind, const char *Header) {
        QList<QPair<QString, QString>> headers{
            {QStringLiteral("typeverdi"), QString::fromUtf8(Header)}};
        if (qstrcmp(Kind, "ocmkode") == 0)
            headers << qMakePair(QStringLiteral("ocm-tekst"), QStringLiteral("ocm-tekst"));
        m_lookupDialogs.insert(QString::fromLatin1(Grid),
                               newLookupDialog(QStringLiteral("dlg_") + QString::fromLatin1(Kind),
                                               QString::fromLatin1(Kind),
                                               QStringLiteral("Referanseliste:"), headers,
                                               QStringLiteral("typeid")));
    };
    typeLookup("grdGjenstand", "gjenstandsterm", "Gjenstandsterm");
    typeLookup("grdGjenstandstype", "gjenstandstype", "Gjenstandstype");
    typeLookup("grdOcmkode", "ocmkode", "ocm-kode");
    typeLookup("grdTilstandsbeskrivelse", "tilstandsbeskrivelse", "tilstandsbeskrivelse");
    typeLookup("grdBehandling", "behandling", "Behandling");
    m_lookupDialogs.insert(QStringLiteral("grdRevidertAv"),
                           newLookupDialog(QStringLiteral("dlg_person"), QStringLiteral("person"),
                                           QStringLiteral("Personliste:"),
                                           {{QStringLiteral("navn"), QStringLiteral("Navn")}},
                                           QStringLiteral("objectid")));
    m_materialDialog =
        newLookupDialog(QStringLiteral("dlg_materiale"), QStringLiteral("materiale"),
                        QStringLiteral("Referanseliste:"),
                        {{QStringLiteral("materiale"), QStringLiteral("Materiale")},
                         {QStringLiteral("materialtype"), QStringLiteral("Materialtype")},
                         {QStringLiteral("materialelement"), QStringLiteral("Materialeelement")}},
                        QStringLiteral("matrid"));
    m_materialDialog->SetAutoReturn(false);

    const auto gridWithNavigator =
        [&](QBoxLayout *Into, const QString &Caption, const QString &Name, DataSet *Data,
            const QList<QPair<QString, QString>> &Cols, bool Lookup = true) {
            auto *box = new QGroupBox(Caption, page);
            auto *boxLayout = new QVBoxLayout(box);
            KavGrid *grid = newGrid(Name, Data, Cols, Lookup ? attributeValue : QString());
            grid->setEditable(true);
            boxLayout->addWidget(newNavigator(Data));
            boxLayout->addWidget(grid);
            Into->addWidget(box);
            if (Lookup)
                bindLookup(grid, Data, m_lookupDialogs.value(Name), QStringLiteral("typeverdi"));
            return grid;
        };
    gridWithNavigator(left, QStringLiteral("Gjenstand:"), QStringLiteral("grdGjenstand"),
                      m_record->Term(), {{attributeValue, QStringLiteral("Gjenstand:")}});
    gridWithNavigator(left, QStringLiteral("Gjenstandstype:"), QStringLiteral("grdGjenstandstype"),
                      m_record->Attribute(QStringLiteral("gjenstandstype")),
                      {{attributeValue, QStringLiteral("Gjenstandstype:")}});
    gridWithNavigator(left, QStringLiteral("OCM-kode:"), QStringLiteral("grdOcmkode"),
                      m_record->Attribute(QStringLiteral("ocmkode")),
                      {{attributeValue, QStringLiteral("OCM-kode:")},
                       {QStringLiteral("ocmtekst"), QStringLiteral("OCM-Tekst")}});
    // The triples are chosen in the material dialog, never typed: the
    // navigator's insert runs the dialog instead of adding an empty row.
    KavGrid *material = gridWithNavigator(
        left, QStringLiteral("Materiale"), QStringLiteral("grdMateriale"), m_record->Materials(),
        {{QStringLiteral("materiale"), QStringLiteral("Materiale")},
         {QStringLiteral("materialtype"), QStringLiteral("Materialtype")},
         {QStringLiteral("materialelement"), QStringLiteral("Materialelement")}},
        false);
    material->setEditable(false);
    m_navigators.last()->setBeforeAction([this](DataSetNavigator::Button Button) {
        if (Button != DataSetNavigator::Insert)
            return true;
        AddMaterialTriples();
        UpdateActions();
        return false;
    });
    KavGrid *hiddenMaterial =
        newGrid(QStringLiteral("grdMaterialeSkjult"), m_record->MaterialRows(),
                {{QStringLiteral("materiale"), QStringLiteral("Materiale")}});
    hiddenMaterial->setVisible(false);

    auto *measures = new QGroupBox(QStringLiteral("Mål (i cm):"), page);
    auto *measureLayout = new QGridLayout(measures);
    DataSet *maalData = m_record->Attribute(QStringLiteral("maal"));
    KavGrid *maal =
        newGrid(QStringLiteral("grdMaal"), maalData, {{attributeValue, QStringLiteral("Mål:")}});
    maal->setEditable(true);
    // A measure typed in the grid is posted at once, as the edits below are.
    maal->column(0)->setOnValidate([this, maalData](KavGridValidateEvent &Event) {
        if (maalData->state() == DataSetState::Browse)
            maalData->edit();
        maalData->fieldByName(QStringLiteral("attributtverdi"))->setValue(Event.value);
        maalData->post();
        Event.handled = true;
    });
    measureLayout->addWidget(newNavigator(m_record->Attribute(QStringLiteral("maal"))), 0, 0, 1, 6);
    measureLayout->addWidget(maal, 1, 0, 1, 6);
    int index = 0;
    const QList<TKavMorlendRecord::AttributeDataSet> measureRows = m_record->Measures();
    KAV_ASSERT(measureRows.size() == int(std::size(kMeasureCaptions)),
               "TKAVMorlend.BuildClassificationPage: a measurement without caption");
    for (const TKavMorlendRecord::AttributeDataSet &measure : measureRows) {
        auto *edit = new QLineEdit(measures);
        edit->setObjectName(QStringLiteral("ed_") + measure.AttributeName);
        DataSet *measureData = measure.Data;
        auto *binding = new LineEditBinding(measureData, QStringLiteral("attributtverdi"), edit);
        connect(binding, &FieldBinding::errorOccurred, this, [this](const QString &Message) {
            ensureDialogPresenter();
            presentDialog(kavDialogRequest(TMsgDlgType::mtError, Message));
        });
        // After the binding has written the value (connected after it).
        connect(edit, &QLineEdit::editingFinished, this,
                [this, measureData] { postMeasure(measureData); });
        auto *label = new QLabel(QString::fromUtf8(kMeasureCaptions[index]), measures);
        const int row = 2 + index / 3;
        const int col = (index % 3) * 2;
        measureLayout->addWidget(label, row, col);
        measureLayout->addWidget(edit, row, col + 1);
        // "Tvm:" and "Stm:" are kept but not shown.
        if (index >= 9) {
            label->setVisible(false);
            edit->setVisible(false);
        }
        m_revisionEditors << edit;
        ++index;
    }
    left->addWidget(measures);

    // Right: condition, treatment, the revision, its reviser and comment, uses.
    auto *right = new QVBoxLayout;
    columns->addLayout(right, 1);
    auto *revision = new QGroupBox(QStringLiteral("Magasinrevisjon"), page);
    auto *revisionLayout = new QGridLayout(revision);
    auto *hid = new QLineEdit(revision);
    hid->setObjectName(QStringLiteral("edRevisjonsID"));
    hid->setReadOnly(true);
    new LineEditBinding(m_record->Revision(), QStringLiteral("hid"), hid);
    revisionLayout->addWidget(new QLabel(QStringLiteral("RevisjonsID:"), revision), 0, 0);
    revisionLayout->addWidget(hid, 0, 1);
    auto *closed = new QCheckBox(QStringLiteral("Avslutt magasinrevisjon:"), revision);
    closed->setObjectName(QStringLiteral("cbAvsluttet"));
    new CheckBoxBinding(m_record->Closed(), QStringLiteral("avsluttet"), closed);
    revisionLayout->addWidget(closed, 0, 2);
    auto *date = new QDateEdit(revision);
    date->setObjectName(QStringLiteral("edDato"));
    date->setCalendarPopup(true);
    new DateEditBinding(m_record->Date(), QStringLiteral("date_start"), date);
    revisionLayout->addWidget(new QLabel(QStringLiteral("Dato:"), revision), 1, 0);
    revisionLayout->addWidget(date, 1, 1);
    m_cbTilstandskode = new QComboBox(revision);
    m_cbTilstandskode->setObjectName(QStringLiteral("cbTilstandskode"));
    m_cbTilstandskode->addItems(
        {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    new ComboBoxBinding(m_record->Attribute(QStringLiteral("tilstandskode")),
                        QStringLiteral("attributtverdi"), m_cbTilstandskode);
    revisionLayout->addWidget(new QLabel(QStringLiteral("Tilstandskode:"), revision), 1, 2);
    revisionLayout->addWidget(m_cbTilstandskode, 1, 3);
    KavGrid *reviser = newGrid(QStringLiteral("grdRevidertAv"), m_record->Reviser(),
                               {{attributeValue, QStringLiteral("Revidert av:")}}, attributeValue);
    reviser->setEditable(true);
    bindLookup(reviser, m_record->Reviser(), m_lookupDialogs.value(QStringLiteral("grdRevidertAv")),
               QStringLiteral("navn"));
    revisionLayout->addWidget(newNavigator(m_record->Reviser()), 2, 0, 1, 4);
    revisionLayout->addWidget(reviser, 3, 0, 1, 4);
    auto *comment = new QPlainTextEdit(revision);
    comment->setObjectName(QStringLiteral("mmKommentar"));
    new MemoBinding(m_record->Comment(), QStringLiteral("stringverdi"), comment);
    KavUseTagMenu(comment);
    // Leaving the comment posts it, as leaving a measurement does (the tag
    // menu's popup leaves the focus where it is).
    m_commentFocus = connect(qApp, &QApplication::focusChanged, comment,
                             [this, comment](QWidget *Old, QWidget *) {
                                 if (Old == comment)
                                     postMeasure(m_record->Comment());
                             });
    revisionLayout->addWidget(new QLabel(QStringLiteral("Kommentar:"), revision), 4, 0);
    revisionLayout->addWidget(comment, 5, 0, 1, 4);
    m_revisionEditors << closed << date << comment;
    right->addWidget(revision);

    gridWithNavigator(right, QStringLiteral("Tilstandsbeskrivelse"),
                      QStringLiteral("grdTilstandsbeskrivelse"),
                      m_record->Attribute(QStringLiteral("tilstandsbeskrivelse")),
                      {{attributeValue, QStringLiteral("Tilstandsbeskrivelse")}});
    gridWithNavigator(right, QStringLiteral("Behandling:"), QStringLiteral("grdBehandling"),
                      m_record->Attribute(QStringLiteral("behandling")),
                      {{attributeValue, QStringLiteral("Behandling:")}});

    const auto usageGrid = [&](const QString &Caption, const QString &Name, DataSet *Data,
                               const QList<QPair<QString, QString>> &Cols) {
        auto *box = new QGroupBox(Caption, page);
        auto *boxLayout = new QVBoxLayout(box);
        KavGrid *grid = newGrid(Name, Data, Cols);
        grid->setEditable(true);
        for (const QString &flag : {QStringLiteral("feil"), QStringLiteral("strekkode")}) {
            KavGridColumn *check = grid->addColumn(KavGridColumnKind::Check);
            check->setFieldName(flag);
            check->setCaption(flag == QLatin1String("feil") ? QStringLiteral("Feil")
                                                            : QStringLiteral("Strekkode"));
            check->setCheckValues(QStringLiteral("1"), QStringLiteral("0"));
            m_usageCheckColumns << check;
        }
        boxLayout->addWidget(grid);
        right->addWidget(box);
    };
    usageGrid(QStringLiteral("Steder relatert til gjenstanden:"), QStringLiteral("grdBruksted"),
              m_record->PlacesOfUse(),
              {{QStringLiteral("Stedtekst"), QStringLiteral("Sted")},
               {QStringLiteral("Nasjon"), QStringLiteral("Nasjon")},
               {QStringLiteral("Region1"), QStringLiteral("Region1")},
               {QStringLiteral("Region2"), QStringLiteral("Region2")},
               {QStringLiteral("Stedsrolle"), QStringLiteral("Stedsrolle")}});
    usageGrid(QStringLiteral("Folkegrupper knyttet til bruk:"), QStringLiteral("grdFolkegruppe"),
              m_record->EthnicGroups(),
              {{QStringLiteral("folkegruppe"), QStringLiteral("Folkegruppe")},
               {QStringLiteral("aktorrolle"), QStringLiteral("Aktørrolle")}});
    return page;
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
    m_pages->addTab(BuildClassificationPage(), QStringLiteral("Klassifisering"));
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
    m_designSize = m_scrollPanel->sizeHint();
    m_scrollPanel->setMinimumSize(m_designSize);
    if (auto *splitter = qobject_cast<QSplitter *>(m_scroll->parentWidget()))
        splitter->setSizes({m_designSize.height() + 2 * m_scroll->frameWidth(),
                            qMax(splitter->height(), 2 * m_designSize.height())});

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
        setEnded(QString());
        UpdateActions();
        return;
    }
    m_loadingObject = true;
    try {
        m_record->Load(objectId());
        showThumbnail(m_record->ThumbnailGroup());
        // The flags stay as the revision's state says.
        for (KavGridColumn *column : m_usageCheckColumns)
            column->setReadOnly(m_record->IsReadOnly());
        showPhotos(objectId());
        setEnded(m_record->EndedText());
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
    setEnded(m_record->AskEnded());
    UpdateActions();
}

void TKAVMorlend::setEnded(const QString &Text)
{
    m_ended = !Text.isEmpty();
    m_lblEnded->setText(Text);
    m_lblEnded->setVisible(m_ended);
    // The server refuses every change to an ended object: nothing is offered,
    // its photographs' links included. (A closed revision still takes photo
    // work: the photographs belong to the object, not to the revision.) Nor
    // is photo work offered to a user who may not change the collection.
    if (m_ended)
        setReadOnlyState(true);
    if (m_mediaFrame)
        m_mediaFrame->SetReadOnly(m_ended || !m_record->CanWriteCollection());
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
    m_cbTilstandskode->setEnabled(!ReadOnly);
    for (DataSetNavigator *navigator : m_navigators) {
        navigator->setEnabled(!ReadOnly);
        navigator->updateButtons();
    }
    for (KavGridColumn *column : m_usageCheckColumns)
        column->setReadOnly(ReadOnly);
    for (KavGrid *grid : m_grids)
        for (int i = 0; i < grid->columnCount(); ++i)
            if (grid->dataSet() && !grid->dataSet()->inMemory() &&
                (grid->column(i)->kind() == KavGridColumnKind::Text ||
                 grid->column(i)->kind() == KavGridColumnKind::Button))
                grid->column(i)->setReadOnly(grid->dataSet()->readOnly());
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
