/*
 * Shows the media groups (photos) linked to one object in a grid of stamp pictures. Beneath are
 * the copies/versions of the current group and three tab pages of recording, media-object and
 * analog-photo details, all bound to datasets held by a KavMediaGroupRecord. Init runs once before
 * any ShowObject; BrowserAssigned calls it itself when a table is known. It binds the group grid,
 * starts the stamp reader, makes the person-search controllers, fills the pick lists and sets up
 * the Capture One integration. ShowObject settles pending edits, reads the groups, sends the
 * detail query ahead, paints the groups and then reads the details. Toolbar actions run through
 * Guarded, which refreshes the actions' enabled state after each one.
 */
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Media/F_BildeInnlegging.h"
#include "Lib/Media/F_KAVFelles_ImageViewer.h"
#include "Lib/Media/F_KavCaptureOneProperties.h"
#include "Lib/Media/KAV_CaptureOne.h"
#include "Lib/Media/KAV_PersonSearchController.h"
#include "Lib/Media/KavMediaGroupRecord.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/KavSessionComponents.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <utility>

namespace kav {

namespace {

// Looked up by this name in the table's metadata in Init; without metadata a table of this name is
// made for the drag objects.
const QString kGroupTableName = QStringLiteral("FELLES__MEDIAGRUPPE_ENHET");
// The group grid shows at least this many rows of stamps this high.
constexpr int kGroupRowsShown = 3;
// Pixels per stamp row. With a font 16 pixels high, the minimum grid height is 3 × 48 + 2 × 16 =
// 176.
constexpr int kGroupRowHeight = 48;

// One text column: the field name is read as Latin-1 and the caption as UTF-8, so captions such as
// "Høyde" keep their letters.
struct ColumnDef
{
    const char *field;
    const char *caption;
    bool readOnly;
};

// Appends the columns as text columns, in the order given, after any the grid already has.
void addColumns(KavGrid *grid, std::initializer_list<ColumnDef> columns)
{
    for (const ColumnDef &c : columns) {
        KavGridColumn *col = grid->addColumn(KavGridColumnKind::Text);
        col->setFieldName(QString::fromLatin1(c.field));
        col->setCaption(QString::fromUtf8(c.caption));
        col->setReadOnly(c.readOnly);
    }
}

// A tab widget lays itself out and repaints itself whole, every page with
// it, at each layout request that reaches it, and every change of a size on
// its pages sends one up: a navigator's buttons enabled as its dataset opens
// or its session comes back repaint the details' pages twice over. The
// pages' own widgets lay out and repaint what changed; a request that leaves
// the tab bar's room and the tab widget's own size hints as they were is
// dropped here, since its layout would place everything where it is.
class TabRelayoutFilter : public QObject
{
public:
    // Parented to the tab widget, so it is deleted with it and needs no other owner.
    explicit TabRelayoutFilter(QTabWidget *Tabs) : QObject(Tabs), m_tabs(Tabs)
    {
        Tabs->installEventFilter(this);
    }

    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // Returning false lets every event of other objects through untouched.
        if (Watched != m_tabs)
            return false;
        switch (Event->type()) {
        case QEvent::LayoutRequest: {
            const Hints now = hints();
            // Returning true swallows the request, so the tab widget never lays out. The first
            // request after construction or after a reset always passes, because m_known is false
            // then.
            if (m_known && now == m_laidOut)
                return true;
            // Records the hints this layout is made for; later requests are compared with them.
            m_laidOut = now;
            m_known = true;
            return false;
        }
        // What the tab widget lays itself out for besides: the next request
        // is let through.
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::ChildAdded:
        // Each of these can move the pages without changing the size hints, so the recorded hints
        // are forgotten and the next layout request passes even if they match.
        case QEvent::ChildRemoved: m_known = false; return false;
        default: return false;
        }
    }

private:
    // The defaulted == compares all four members, so a change in any one hint, or in the tab bar
    // being shown, lets a layout through.
    struct Hints
    {
        QSize tabBar, hint, minimum;
        bool tabBarShown = true;
        bool operator==(const Hints &) const = default;
    };
    Hints hints() const
    {
        // Visibility is taken relative to the tab widget, so a hidden ancestor does not count as a
        // hidden tab bar.
        return {m_tabs->tabBar()->sizeHint(), m_tabs->sizeHint(), m_tabs->minimumSizeHint(),
                m_tabs->tabBar()->isVisibleTo(m_tabs)};
    }

    QTabWidget *m_tabs;
    Hints m_laidOut;
    bool m_known = false;
};

// A person search on the frame's session, with its datasets.
TKavSearchDialog *newPersonSearchDialog(QObject *Owner, const QString &Name)
{
    // Owned by Owner. PERSON_ID is both the key returned by a choice and a column kept out of
    // view.
    auto *dialog = new TKavSessionSearchDialog(Owner);
    dialog->setObjectName(Name);
    dialog->SetCaption(QStringLiteral("Søk etter person"));
    dialog->SetKeyField(QStringLiteral("PERSON_ID"));
    dialog->SetHiddenFields({QStringLiteral("PERSON_ID")});
    return dialog;
}

} // namespace

// Passes this class's meta-object to the base, then builds every widget; nothing is bound to data
// until Init.
TfraMediaGruppeEnhet_Enkel::TfraMediaGruppeEnhet_Enkel(QWidget *Owner)
    : TKavObjectViewerFrame(Owner, staticMetaObject)
{
    BuildUi();
}

TfraMediaGruppeEnhet_Enkel::~TfraMediaGruppeEnhet_Enkel()
{
    // Before the dialogs and grids they hook into (children, deleted later).
    m_opptakPersonController.reset();
    m_objektPersonController.reset();
}

// After KavGuarded returns, the action states are refreshed, so an action's own effects, such as
// new changes or removed groups, show on the toolbar at once.
template<class Work>
void TfraMediaGruppeEnhet_Enkel::Guarded(Work work)
{
    KavGuarded(work);
    UpdateActions();
}

void TfraMediaGruppeEnhet_Enkel::BuildUi()
{
    // First among the frame's children, so that the pending-edit walks over
    // the frame meet its datasets before anything else.
    m_record = new KavMediaGroupRecord(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("tbMediagruppe"));
    m_toolbar->setMinimumWidth(150);
    layout->addWidget(m_toolbar);
    // Adds a toolbar action named after name. With a null slot it has no handler, as with
    // acKamera; an empty hint leaves the tooltip unset. The inner lambda is run at once inside
    // Guarded, so capturing by reference is enough there.
    const auto addAction = [this](const char *name, const QString &caption, const QString &hint,
                                  void (TfraMediaGruppeEnhet_Enkel::*slot)()) {
        QAction *a = m_toolbar->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty())
            a->setToolTip(hint);
        if (slot)
            connect(a, &QAction::triggered, this,
                    [this, slot] { Guarded([&] { (this->*slot)(); }); });
        return a;
    };
    addAction("acNyttFoto", QStringLiteral("Nytt Foto"), QString(),
              &TfraMediaGruppeEnhet_Enkel::NyttFoto);
    addAction("acLagre", QStringLiteral("Lagre"), QString(),
              &TfraMediaGruppeEnhet_Enkel::SaveChanges);
    addAction("acSettDefaultMediagruppe", QStringLiteral("Sett Default Foto"),
              QStringLiteral("Setter gjeldende/markert fotografi som kortets default/standard "
                             "fotografi"),
              &TfraMediaGruppeEnhet_Enkel::SettDefaultMediagruppe);
    addAction("acFjernMediagruppeKobling", QStringLiteral("Fjern Kobling"),
              QStringLiteral("Fjern kobling til denne mediagruppen"),
              &TfraMediaGruppeEnhet_Enkel::FjernMediagruppeKobling);
    addAction("acSlettMediagruppe", QStringLiteral("Slett Foto"),
              QStringLiteral("Sletter fotografiet i databasen"),
              &TfraMediaGruppeEnhet_Enkel::SlettMediagruppe);
    addAction("acVisMediaFil", QStringLiteral("Vis Mediafil"), QString(),
              &TfraMediaGruppeEnhet_Enkel::VisMediaFil);
    // acKamera has no handler and stays hidden. The two Capture One actions below start hidden and
    // are shown by SetupCaptureIntegration when the ini file is present.
    addAction("acKamera", QStringLiteral("Kamera"),
              QStringLiteral("Nye fotografier via tilkoblet kamera"), nullptr)
        ->setVisible(false);
    addAction("acStartCameraApplication", QStringLiteral("Capture One"),
              QStringLiteral("Starter (evt. skifter fokus til) Capture One applikasjon for å ta "
                             "bilder og digitalt fremkalle disse"),
              &TfraMediaGruppeEnhet_Enkel::StartCameraApplication)
        ->setVisible(false);
    addAction("acKameraInnstillinger", QStringLiteral("Instillinger"),
              QStringLiteral("Vise/redigere innstillingene relatert til koblingen til Capture One"),
              &TfraMediaGruppeEnhet_Enkel::KameraInnstillinger)
        ->setVisible(false);
    // Hidden red label that ShowCaptureProblem fills with the latest capture problems; its text
    // can be selected and copied.
    m_captureStatus = new QLabel(this);
    m_captureStatus->setObjectName(QStringLiteral("lblCaptureStatus"));
    m_captureStatus->setWordWrap(true);
    m_captureStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_captureStatus->setStyleSheet(QStringLiteral("color: #a00000"));
    m_captureStatus->hide();
    layout->addWidget(m_captureStatus);

    // The splitter holds, in order: the group grid, the file list and the detail tabs.
    auto *splitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(splitter, 1);
    m_groupGrid = new KavGrid(splitter);
    m_groupGrid->setObjectName(QStringLiteral("grdMediagruppeEnheter"));
    m_groupGrid->setMultiSelect(true);
    m_groupGrid->setEditable(true);
    // A few photos at least, so that a new one is seen beside the others.
    m_groupGrid->setMinimumHeight(kGroupRowsShown * kGroupRowHeight +
                                  m_groupGrid->fontMetrics().height() * 2);

    auto *files = new QWidget(splitter);
    auto *filesLayout = new QVBoxLayout(files);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->addWidget(new QLabel(QStringLiteral(" Kopier/versjoner"), files));
    m_fileGrid = new KavGrid(files);
    m_fileGrid->setObjectName(QStringLiteral("grdMediafiler"));
    // The file grid is bound here, but the group grid only in Init, where its columns depend on
    // the mode.
    m_fileGrid->setDataSet(m_record->OpptakMediaobjekt());
    addColumns(m_fileGrid, {{"personer", "Personer", true},
                            {"opptaksdato", "Opptaksdato", true},
                            {"innholdstype", "Innholdstype", true},
                            {"hoyde", "Høyde", true},
                            {"bredde", "Bredde", true},
                            {"storrelse", "Størrelse (bytes)", true},
                            {"filformat", "Filformat", true},
                            {"mediatype", "Mediatype", true},
                            {"opptaksenhet", "Opptaksenhet", true}});
    filesLayout->addWidget(m_fileGrid);
    // The row index is not used; the media file to show comes from the record.
    connect(m_fileGrid, &KavGrid::rowDoubleClicked, this,
            [this](int) { Guarded([this] { VisMediaFil(); }); });

    m_opptakPersonSearch = newPersonSearchDialog(this, QStringLiteral("OpptakPersonSearchDialog"));
    m_objektPersonSearch =
        newPersonSearchDialog(this, QStringLiteral("MediaObjektPersonSearchDialog"));
    m_pages = new QTabWidget(splitter);
    m_pages->setObjectName(QStringLiteral("pgOpptakOgMediaObjektData"));
    BuildPages();
    // Owned by m_pages through its constructor, so the result of new is not kept.
    new TabRelayoutFilter(m_pages);

    // Dragging groups carries their ids to the thumbnail frame.
    m_groupGrid->onStartDrag = [this](const std::vector<int> &rows) -> QMimeData * {
        DataSet *groups = m_record->Master();
        // No drag starts before Init has found a group table, without a master dataset, or when
        // none of the dragged rows has an id; rows with a null id are skipped.
        if (!m_groupTable || !groups)
            return nullptr;
        auto *drag =
            TKavDragControlObject::Create<TKavTableObjectsDragObject>(m_groupGrid, m_groupTable);
        const DataSetField *key = groups->findField(QStringLiteral("mediagruppe_enhets_id"));
        for (const int row : rows) {
            const QVariant id = key ? groups->valueAt(row, key->index()) : QVariant();
            if (!id.isNull())
                drag->GetObjectIDs()->append(id.toString());
        }
        if (drag->GetObjectIDs()->isEmpty())
            return nullptr;
        return new TKavDragObjectMimeData(drag);
    };

    // findChildren searches recursively, so this reaches the record's datasets and the bindings'
    // datasets that exist now; a dataset made later is not connected.
    for (DataSet *ds : findChildren<DataSet *>()) {
        connect(ds, &DataSet::stateChanged, this, [this] { UpdateActions(); });
        connect(ds, &DataSet::dataReset, this, [this] { UpdateActions(); });
        connect(ds, &DataSet::rowsRemoved, this, [this] { UpdateActions(); });
    }
    // The analog page follows the analog dataset's current row and its reloads.
    connect(m_record->AnalogtFoto(), &DataSet::currentRowChanged, this,
            [this] { UpdateAnalogPage(); });
    connect(m_record->AnalogtFoto(), &DataSet::dataReset, this, [this] { UpdateAnalogPage(); });
    // Sets the analog page and actions for the empty state before Init; UpdateActions then finds
    // no viewer and no handler.
    UpdateAnalogPage();
    UpdateActions();
}

void TfraMediaGruppeEnhet_Enkel::BuildPages()
{
    // Adds a line edit named "ed" plus the field, e.g. "edopptaksdato", bound to that field of ds.
    const auto lineEdit = [this](QFormLayout *form, DataSet *ds, const char *field,
                                 const char *caption) {
        auto *edit = new QLineEdit(form->parentWidget());
        edit->setObjectName(QStringLiteral("ed") + QString::fromLatin1(field));
        new LineEditBinding(ds, QString::fromLatin1(field), edit);
        form->addRow(QString::fromUtf8(caption), edit);
    };
    // Adds a caption, a navigator limited to Insert, Delete, Post, Cancel and Refresh, and an
    // editable grid. The navigator and grid come back through the reference parameters, so Init
    // can hand the grid to its person controller.
    const auto personGrid = [this](QVBoxLayout *page, DataSet *ds, const char *gridName,
                                   const char *title, DataSetNavigator *&navigator,
                                   KavGrid *&grid) {
        page->addWidget(new QLabel(QString::fromUtf8(title)));
        navigator = new DataSetNavigator(page->parentWidget());
        navigator->setDataSet(ds);
        navigator->setVisibleButtons({DataSetNavigator::Insert, DataSetNavigator::Delete,
                                      DataSetNavigator::Post, DataSetNavigator::Cancel,
                                      DataSetNavigator::Refresh});
        page->addWidget(navigator);
        grid = new KavGrid(page->parentWidget());
        grid->setObjectName(QString::fromLatin1(gridName));
        grid->setDataSet(ds);
        grid->setEditable(true);
        // The name is chosen through the person search behind its button.
        KavGridColumn *name = grid->addColumn(KavGridColumnKind::Button);
        name->setFieldName(QStringLiteral("navn"));
        name->setCaption(QStringLiteral("Navn"));
        name->setReadOnly(true);
        // The role is the one column that can be chosen in the grid itself, from a lookup.
        KavGridColumn *role = grid->addColumn(KavGridColumnKind::Lookup);
        role->setFieldName(QStringLiteral("RolleNavn"));
        role->setCaption(QStringLiteral("Rolle"));
        role->setReadOnly(false);
        addColumns(grid, {{"dato", "Dato", false},
                          {"periode", "Periode", false},
                          {"kommentar", "Kommentar", false}});
        page->addWidget(grid, 1);
    };

    DataSet *analogtFoto = m_record->AnalogtFoto();
    auto *opptak = new QWidget(m_pages);
    auto *opptakLayout = new QVBoxLayout(opptak);
    auto *opptakForm = new QFormLayout;
    opptakLayout->addLayout(opptakForm);
    lineEdit(opptakForm, m_record->Opptak(), "opptaksdato", "Opptaksdato");
    lineEdit(opptakForm, m_record->Opptak(), "opptaksenhet", "Opptaksenhet");
    lineEdit(opptakForm, m_record->Opptak(), "enhetsinnstillinger", "Enhetsinnstillinger");
    lineEdit(opptakForm, m_record->Opptak(), "programvare", "Programvare");
    // Fills m_opptakPersonNavigator and m_opptakPersonGrid, which Init later hands to the
    // recording person controller.
    personGrid(opptakLayout, m_record->OpptakPerson(), "grdOpptakPersoner",
               "Personer relatert til opptaksprosessen", m_opptakPersonNavigator,
               m_opptakPersonGrid);
    m_pages->addTab(opptak, QStringLiteral("Opptaksdata"));

    auto *objekt = new QWidget(m_pages);
    auto *objektLayout = new QVBoxLayout(objekt);
    auto *objektForm = new QFormLayout;
    objektLayout->addLayout(objektForm);
    lineEdit(objektForm, m_record->MediaObjekt(), "id_i_samling", "ID i samling");
    lineEdit(objektForm, m_record->MediaObjekt(), "samlings_id", "SamlingsID");
    lineEdit(objektForm, m_record->MediaObjekt(), "magasinplass_id", "MagasinplassID");
    lineEdit(objektForm, m_record->MediaObjekt(), "format", "Format");
    lineEdit(objektForm, m_record->MediaObjekt(), "original_kildehenvisning",
             "Original Kildehenvisning");
    lineEdit(objektForm, m_record->MediaObjekt(), "klausul", "Klausul");
    lineEdit(objektForm, m_record->MediaObjekt(), "produktnr", "Produktnr");
    lineEdit(objektForm, m_record->MediaObjekt(), "tilstand", "Tilstand");
    lineEdit(objektForm, m_record->MediaObjekt(), "tittel", "Tittel");
    personGrid(objektLayout, m_record->MediaObjektPerson(), "grdMediaObjektPersoner",
               "Personer relatert til selve objektet/versjonen", m_objektPersonNavigator,
               m_objektPersonGrid);
    m_pages->addTab(objekt, QStringLiteral("Mediaobjektdata"));

    // The analog page must stay the third tab added: UpdateAnalogPage enables it by the index 2.
    auto *analog = new QWidget(m_pages);
    auto *analogLayout = new QVBoxLayout(analog);
    m_analogEditor = new QWidget(analog);
    m_analogEditor->setObjectName(QStringLiteral("dbInspAnalogtFoto"));
    auto *analogForm = new QFormLayout(m_analogEditor);
    // Both helpers capture by reference and are only called within this method, while analogtFoto
    // and analogForm are alive.
    const auto check = [&](const char *field, const char *caption) {
        auto *box = new QCheckBox(m_analogEditor);
        box->setObjectName(QStringLiteral("cb") + QString::fromLatin1(field));
        new CheckBoxBinding(analogtFoto, QString::fromLatin1(field), box);
        analogForm->addRow(QString::fromUtf8(caption), box);
    };
    const auto pick = [&](const char *field, const char *caption) {
        auto *box = new QComboBox(m_analogEditor);
        box->setObjectName(QStringLiteral("cmb") + QString::fromLatin1(field));
        // Editable, so a value not in the pick list can still be typed; the list itself is filled
        // in Init.
        box->setEditable(true);
        new ComboBoxBinding(analogtFoto, QString::fromLatin1(field), box);
        analogForm->addRow(QString::fromUtf8(caption), box);
        return box;
    };
    check("er_farge", "Fargebilde");
    check("er_positiv", "Positiv");
    check("er_reflekskopi", "Reflekskopi");
    m_filmformat = pick("format", "Filmformat");
    m_basemateriale = pick("basemateriale", "Basemateriale");
    m_bildeform = pick("bildeform", "Bildeform");
    auto *lab = new QLineEdit(m_analogEditor);
    lab->setObjectName(QStringLiteral("edlab_opplysninger"));
    new LineEditBinding(analogtFoto, QStringLiteral("lab_opplysninger"), lab);
    analogForm->addRow(QStringLiteral("Filmopplysninger"), lab);
    analogLayout->addWidget(m_analogEditor);
    analogLayout->addStretch(1);
    m_pages->addTab(analog, QStringLiteral("Analogt foto"));
}

// Table and services are required, and a second call is refused. ObjectViewer may be null, as from
// BrowserAssigned; then m_viewer is empty and saving commits here instead of through a viewer.
void TfraMediaGruppeEnhet_Enkel::Init(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table,
                                      bool OriginalKildeMode,
                                      IKavPhotoUploadingHandlerPtr UploadingHandler,
                                      QWidget *ObjectViewer)
{
    KAV_ASSERT(Table, "TfraMediaGruppeEnhet_Enkel.Init: table required");
    KAV_ASSERT(!m_initialised, "TfraMediaGruppeEnhet_Enkel.Init: called twice");
    KAV_ASSERT(DBServices, "TfraMediaGruppeEnhet_Enkel.Init: services required");
    m_table = Table;
    m_handler = std::move(UploadingHandler);
    m_viewer = KavPhotoUploadingViewerRef(ObjectViewer);
    m_viewerWidget = ObjectViewer;
    m_dbServices = std::move(DBServices);
    m_pages->setCurrentIndex(0);

    // With metadata the group table must exist in it, or an internal error is raised before
    // anything else is bound.
    if (IKAVMetaData *meta = Table->GetMetaData()) {
        m_groupTable = meta->FindFirstTableByName(kGroupTableName);
        if (!m_groupTable)
            KavRaiseInternalError(QStringLiteral("Fant ikke felles-tabell: ") + kGroupTableName);
    } else {
        // A table outside a model (the tests, the screenshot host): the
        // group table is made here for the drag objects.
        m_ownGroupTable = std::make_unique<TKavMetaData_Table>(nullptr, kGroupTableName);
        m_groupTable = m_ownGroupTable.get();
    }

    // The record is set up before the grid is bound to its Master dataset.
    m_record->Init(m_dbServices, Table, OriginalKildeMode);
    // The column rebuild is framed by beginUpdate/endUpdate; clearColumns removes any columns
    // already there before these are added.
    m_groupGrid->beginUpdate();
    m_groupGrid->clearColumns();
    m_groupGrid->setDataSet(m_record->Master());
    KavGridColumn *stamp = m_groupGrid->addColumn(KavGridColumnKind::Picture);
    stamp->setFieldName(QStringLiteral("frimerke_id"));
    stamp->setCaption(QStringLiteral("Frimerkebilde"));
    stamp->setCustomGraphic(true);
    stamp->setWidth(48);
    // A decoder set beforehand is kept; otherwise the shared one is used.
    if (!m_decoder)
        m_decoder = KavThumbnailDecoder::Shared();
    // Each Init makes a new stamp reader on the current services and gives it to the picture
    // column as its asynchronous loader.
    m_stampReader = std::make_shared<KavMediaStampReader>(m_dbServices, m_decoder);
    // Its session logs on meanwhile, off the GUI thread.
    m_stampReader->Prepare();
    stamp->setAsyncPictureLoader(m_stampReader);
    addColumns(m_groupGrid, {{"filmnr_negativnr", "Filmnr/Negativnr", false},
                             {"tittel", "Tittel", false},
                             {"kildetype", "KildeType", true},
                             {"mediagruppe_enhets_id", "Mediagruppe_Enhets_ID", true},
                             {"beregnet_tittel", "Beregnet tittel", true},
                             {"sidenr", "Sidenr", false}});
    // KildeType is shown only in original-source mode; the id column stays in the grid but out of
    // view.
    m_groupGrid->columnByFieldName(QStringLiteral("kildetype"))->setVisible(OriginalKildeMode);
    m_groupGrid->columnByFieldName(QStringLiteral("mediagruppe_enhets_id"))->setVisible(false);
    m_groupGrid->endUpdate();
    // The stamp's room, and its caption's.
    stamp->setWidth(std::max(48, m_groupGrid->view()->header()->sectionSizeHint(stamp->index())));
    m_dbServices->AssignConnectionToAll(this);
    // Set before the controllers are made, so a failing assertion below still leaves Init counted
    // as done.
    m_initialised = true;

    KAV_ASSERT(!m_opptakPersonController && !m_objektPersonController,
               "TfraMediaGruppeEnhet_Enkel.Init: the person controllers exist");
    // Both person grids search the same person universe, and the record must give a non-zero one.
    const int universe = m_record->PersonUniverse();
    KAV_ASSERT(universe != 0, "TfraMediaGruppeEnhet_Enkel.Init: no person universe");
    // Each controller ties a grid's "navn" button column and the "person_id" field of its dataset
    // to its search dialog.
    const auto controller = [&](KavGrid *grid, DataSet *ds, TKavSearchDialog *dialog) {
        return std::make_unique<TKavPersonGridDatasetAndSearchDialogController>(
            m_dbServices, grid->columnByFieldName(QStringLiteral("navn")), universe,
            QStringLiteral("navn"), QStringLiteral("person_id"), ds, grid, dialog);
    };
    m_opptakPersonController =
        controller(m_opptakPersonGrid, m_record->OpptakPerson(), m_opptakPersonSearch);
    m_objektPersonController =
        controller(m_objektPersonGrid, m_record->MediaObjektPerson(), m_objektPersonSearch);

    // The pick lists of the analog data.
    const auto fill = [this](QComboBox *box, KavMediaGroupRecord::AnalogChoice list) {
        box->clear();
        box->addItems(m_record->AnalogChoices(list));
    };
    fill(m_basemateriale, KavMediaGroupRecord::AnalogChoice::Basemateriale);
    fill(m_filmformat, KavMediaGroupRecord::AnalogChoice::Filmformat);
    fill(m_bildeform, KavMediaGroupRecord::AnalogChoice::Bildeform);
    SetupCaptureIntegration();
    UpdateActions();
}

// Runs Init only the first time, and only once the base has a table. It passes no original-source
// mode, handler or viewer, so acNyttFoto stays disabled and no capture listener is made.
void TfraMediaGruppeEnhet_Enkel::BrowserAssigned()
{
    TKavObjectViewerFrame::BrowserAssigned();
    if (!m_initialised && Table())
        Init(GetDBServices(), Table(), false, nullptr, nullptr);
}

// Before Init the base frame's services are used.
IKavDBServicesPtr TfraMediaGruppeEnhet_Enkel::GetDBServices()
{
    return m_dbServices ? m_dbServices : TKavObjectViewerFrame::GetDBServices();
}

void TfraMediaGruppeEnhet_Enkel::ShowObject(const QString &ObjectID,
                                            std::shared_ptr<IKAVObjectViewerArgument>)
{
    // The group count is read and reset to -1 in one step, so a count from ShowMediaGroupsForRow
    // applies to this one call only.
    const int knownGroups = std::exchange(m_knownGroups, -1);
    KAV_ASSERT(m_table, "Init eller Create (med parametre) må kalles først.");
    // Pending edits are settled before m_objectId changes; an exception here leaves the previous
    // object in place.
    AskSaveChanges();
    m_objectId = ObjectID;
    // Details::Later lets the groups be painted before the detail rows are read.
    m_record->Show(ObjectID, knownGroups, KavMediaGroupRecord::Details::Later);
    // Sent before the groups are painted, the details are read by the server
    // meanwhile.
    m_record->SendDetailsAhead();
    PaintGroups();
    m_record->ReadDetails();
    UpdateAnalogPage();
    UpdateActions();
}

void TfraMediaGruppeEnhet_Enkel::PaintGroups()
{
    // The stamps of the rows in view are asked for first, so that the stamp
    // session reads them while the groups are painted and the details read;
    // the paint asks for any it did not foresee. The details' part of the
    // frame is held back, so that it is painted once, with its rows.
    if (!m_groupGrid->isVisible())
        return;
    // Queues the stamps of the rows in view; the first handover passes them to the reader before
    // the paint.
    m_groupGrid->askPicturesInView();
    if (m_stampReader)
        m_stampReader->HandOverAsked();
    // Both the file list and the tab pages are frozen, so they are not painted during the group
    // grid's repaint.
    const QList<QWidget *> details = {m_fileGrid->parentWidget(), m_pages};
    for (QWidget *w : details)
        w->setUpdatesEnabled(false);
    // A widget shown as the rows came in (the grid's scroll bar) has its
    // paint posted for later, as Qt does for every widget it shows; taken
    // now, it is part of this paint, where it would otherwise paint the
    // widget once more after the page.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    // A synchronous repaint: the grid is on screen before the details are read.
    m_groupGrid->view()->viewport()->repaint();
    for (QWidget *w : details)
        w->setUpdatesEnabled(true);
    // The second handover passes on any stamps the paint itself asked for.
    if (m_stampReader)
        m_stampReader->HandOverAsked();
}

// Asserts original-source mode; KnownGroups reaches the record through ShowObject.
void TfraMediaGruppeEnhet_Enkel::ShowMediaGroupsForRow(const QString &RowId, int KnownGroups)
{
    KAV_ASSERT(m_record->OriginalKildeMode(), "ShowMediaGroupsForRow: original-source mode only");
    m_knownGroups = KnownGroups;
    ShowObject(RowId, nullptr);
}

// An EKavAbort raised while saving or cancelling keeps the frame open. Any other exception goes to
// the caller, and otherwise CanClose is left as it was.
void TfraMediaGruppeEnhet_Enkel::CloseQuery(bool &CanClose)
{
    try {
        AskSaveChanges();
    } catch (const EKavAbort &) {
        CanClose = false;
    }
}

bool TfraMediaGruppeEnhet_Enkel::HasChanges()
{
    return m_record->HasChanges();
}

void TfraMediaGruppeEnhet_Enkel::SaveChanges()
{
    KAV_ASSERT(m_dbServices, "TfraMediaGruppeEnhet_Enkel: Init must come first");
    // The session is the embedding viewer's: a commit here would take the
    // viewer's own pending work past its save and what that save does
    // besides. The viewer's save posts the frame's edits with its own and
    // commits once, for both.
    if (m_viewer) {
        m_viewer.SaveObject();
        return;
    }
    // Without a viewer the frame commits on its own services, after posting the record's edits.
    m_record->PostEdits();
    m_dbServices->Commit();
}

void TfraMediaGruppeEnhet_Enkel::CancelEdits()
{
    m_record->CancelEdits();
}

// With no changes nothing is asked. "Yes" saves and any other answer drops the edits.
void TfraMediaGruppeEnhet_Enkel::AskSaveChanges()
{
    if (!HasChanges())
        return;
    if (KavConfirm(
            QStringLiteral("Ønsker du å lagre endringene du nettopp har foretatt på skjemaet?")))
        SaveChanges();
    else
        CancelEdits();
}

TMediaFileUtilities &TfraMediaGruppeEnhet_Enkel::GetMediaFileUtilities()
{
    return m_record->MediaFileUtilities();
}

int TfraMediaGruppeEnhet_Enkel::GetTableId() const
{
    KAV_ASSERT(m_table, "TfraMediaGruppeEnhet_Enkel: no table");
    return m_record->TableId();
}

qlonglong TfraMediaGruppeEnhet_Enkel::CurrentMediaGroup() const
{
    return m_record->CurrentMediaGroup();
}

DataSet *TfraMediaGruppeEnhet_Enkel::Master() const
{
    return m_record->Master();
}

bool TfraMediaGruppeEnhet_Enkel::OriginalKildeMode() const
{
    return m_record->OriginalKildeMode();
}

// Finds an action among the toolbar's children by its object name, e.g. "acLagre".
QAction *TfraMediaGruppeEnhet_Enkel::Action(const QString &ObjectName) const
{
    return m_toolbar->findChild<QAction *>(ObjectName);
}

// An unchanged value returns at once, without refreshing the actions.
void TfraMediaGruppeEnhet_Enkel::SetReadOnly(bool ReadOnly)
{
    if (ReadOnly == m_readOnly)
        return;
    m_readOnly = ReadOnly;
    UpdateActions();
}

// acNyttFoto needs a viewer that shows an object, a handler and write access. acLagre depends only
// on pending changes, even when read-only. The three group actions need write access and at least
// one group.
void TfraMediaGruppeEnhet_Enkel::UpdateActions()
{
    const bool hasGroups = m_record->HasGroups();
    Action(QStringLiteral("acNyttFoto"))
        ->setEnabled(!m_readOnly && m_viewer && m_handler && m_viewer.HasCurrentObject());
    Action(QStringLiteral("acLagre"))->setEnabled(HasChanges());
    for (const char *name :
         {"acSettDefaultMediagruppe", "acFjernMediagruppeKobling", "acSlettMediagruppe"})
        Action(QString::fromLatin1(name))->setEnabled(!m_readOnly && hasGroups);
}

// Index 2 is the "Analogt foto" page added last in BuildPages.
void TfraMediaGruppeEnhet_Enkel::UpdateAnalogPage()
{
    // The page keeps its caption; a copy without analog data has nothing to show on it.
    const bool hasRow = m_record->HasAnalogData();
    m_pages->setTabEnabled(2, hasRow);
    m_analogEditor->setVisible(hasRow);
}

// Saves the viewer's object first, runs the photo dialog for that object's id, then refreshes the
// viewer. An empty viewer raises a user error instead of opening the dialog.
void TfraMediaGruppeEnhet_Enkel::NyttFoto()
{
    KAV_ASSERT(m_viewer && m_handler, "Nytt Foto: no viewer or handler");
    if (!m_viewer.HasCurrentObject())
        throw EKavError(
            QStringLiteral("Du må først opprette et kort før du kan legge bilder til det."));
    const QString id = m_viewer.GetCurrentObjectId();
    KAV_ASSERT(!id.isEmpty(), "Nytt Foto: the viewer shows no object");
    m_viewer.SaveObject();
    TfrmBildeInnlegging::Execute(GetDBServices(), m_table, id, m_handler, this);
    m_viewer.RefreshObject();
}

// Uses the frame's own capture object when one is set, otherwise the one GetCaptureOne returns.
TKavCaptureOne &TfraMediaGruppeEnhet_Enkel::Capture()
{
    return m_capture ? *m_capture : GetCaptureOne();
}

// Before Init the target is only stored, and Init's setup uses it. After Init, setup runs again,
// but it makes no listener if one already exists.
void TfraMediaGruppeEnhet_Enkel::SetCaptureTarget(TKavMetaData_Table *FotoarkTable,
                                                  IKavPhotoUploadingHandlerPtr UploadingHandler)
{
    KAV_ASSERT(FotoarkTable && UploadingHandler,
               "TfraMediaGruppeEnhet_Enkel.SetCaptureTarget: table and handler required");
    m_captureTable = FotoarkTable;
    m_captureHandler = std::move(UploadingHandler);
    if (m_initialised)
        SetupCaptureIntegration();
}

// Shows the two Capture One actions only when the ini file is present. A listener is made at most
// once, and only when capture is active, the upload script is found, and the capture table,
// handler, viewer and viewer widget are all set. A missing script or a listener that fails to
// start is shown in the status label, not thrown.
void TfraMediaGruppeEnhet_Enkel::SetupCaptureIntegration()
{
    KavInstallCaptureOneSettingsDialog();
    TKavCaptureOne &capture = Capture();
    const bool present = capture.IsIniFilePresent();
    Action(QStringLiteral("acStartCameraApplication"))->setVisible(present);
    Action(QStringLiteral("acKameraInnstillinger"))->setVisible(present);
    if (m_listener || !capture.IsActive())
        return;
    QString script;
    try {
        script = GetXmlUploadScript(capture.Folders());
    } catch (const EKavError &e) {
        ShowCaptureProblem(QString(),
                           QStringLiteral("Problemer med å få tak i xml-opplastingsskript: ") +
                               QStringLiteral("\n\n") + e.message());
        return;
    }
    if (!m_captureTable || !m_captureHandler || !m_viewer || !m_viewerWidget)
        return;
    try {
        m_listener = std::make_unique<TKavPhotoDevelopDirectoryListener>(
            m_viewer.Get(), m_viewerWidget.data(), m_captureHandler, script, m_captureTable,
            m_table, GetDBServices(), capture);
    } catch (const EKavError &e) {
        ShowCaptureProblem(QString(), e.message());
        return;
    }
    // Problems the listener meets later land in the same status label.
    connect(m_listener.get(), &TKavPhotoDevelopDirectoryListener::problem, this,
            &TfraMediaGruppeEnhet_Enkel::ShowCaptureProblem);
}

// Prepends each problem and drops the oldest beyond five, so a sixth problem pushes the first out.
// An empty File shows the reason alone.
void TfraMediaGruppeEnhet_Enkel::ShowCaptureProblem(const QString &File, const QString &Reason)
{
    // The latest few, newest first; the frame keeps working meanwhile.
    m_captureProblems.prepend(File.isEmpty() ? Reason : File + QStringLiteral(": ") + Reason);
    while (m_captureProblems.size() > 5)
        m_captureProblems.removeLast();
    m_captureStatus->setText(m_captureProblems.join(QLatin1Char('\n')));
    m_captureStatus->show();
}

void TfraMediaGruppeEnhet_Enkel::StartCameraApplication()
{
    Capture().StartCaptureOne();
}

// Whether the dialog ends in OK or cancel, the listener is dropped, the problems are cleared and
// setup runs again, so changed folders or a changed program take effect.
void TfraMediaGruppeEnhet_Enkel::KameraInnstillinger()
{
    TfrmCaptureOneProperties::Execute(Capture(), this);
    m_listener.reset();
    m_captureProblems.clear();
    m_captureStatus->hide();
    SetupCaptureIntegration();
}

void TfraMediaGruppeEnhet_Enkel::SettDefaultMediagruppe()
{
    // The group first: single-group mode has none and no viewer either.
    const qlonglong group = CurrentMediaGroup();
    if (group == 0)
        throw EKavError(QStringLiteral("Fant ingen gjeldende mediagruppe/foto!"));
    KAV_ASSERT(m_viewer, "Sett Default Foto: no viewer");
    // The viewer's object id is passed to the record as a number.
    const QString id = m_viewer.GetCurrentObjectId();
    KAV_ASSERT(!id.isEmpty(), "Sett Default Foto: the viewer shows no object");
    m_record->SetDefaultGroup(group, id.toLongLong());
    m_viewer.RefreshObject();
}

void TfraMediaGruppeEnhet_Enkel::FjernMediagruppeKobling()
{
    const qlonglong group = CurrentMediaGroup();
    if (group == 0)
        throw EKavError(QStringLiteral("Fant ingen gjeldende mediagruppe/foto!"));
    KAV_ASSERT(m_viewer, "Fjern Kobling: no viewer");
    const QString id = m_viewer.GetCurrentObjectId();
    KAV_ASSERT(!id.isEmpty(), "Fjern Kobling: the viewer shows no object");
    // Declining returns quietly, with nothing unlinked.
    if (!KavConfirm(QStringLiteral("Er du sikker på at du ønsker å fjerne dette fotografiet fra "
                                   "dette arkivkortet?")))
        return;
    m_record->UnlinkGroup(group, id.toLongLong());
    m_viewer.RefreshObject();
}

void TfraMediaGruppeEnhet_Enkel::SlettMediagruppe()
{
    const qlonglong group = CurrentMediaGroup();
    if (group == 0)
        throw EKavError(QStringLiteral("Kan ikke fjerne foto, marker først et foto å fjerne."));
    if (m_objectId.isEmpty())
        throw EKavError(QStringLiteral("Kan ikke fjerne noe foto, har ikke noe gjeldende kort."));
    // Declining here raises an abort through KavAbortOperation instead of returning.
    if (!KavConfirm(QStringLiteral("Er du HELT sikker på at du ønsker å slette dette "
                                   "fotografiet fra databasen?")))
        KavAbortOperation();
    {
        // Restore's destructor puts the cursor back even when DeleteGroup throws.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        struct Restore
        {
            ~Restore() { QGuiApplication::restoreOverrideCursor(); }
        } restore;
        m_record->DeleteGroup(group, m_objectId.toLongLong());
    }
    // Shows the same object again to reread its groups, then refreshes the viewer.
    ShowObject(m_objectId, nullptr);
    m_viewer.RefreshObject();
}

void TfraMediaGruppeEnhet_Enkel::VisMediaFil()
{
    const qlonglong id = m_record->CurrentMediaFile();
    // A negative id means the current group has no stored media file.
    if (id < 0)
        throw EKavError(QStringLiteral("Fotografiet har ingen lagret mediafil å vise."),
                        QStringLiteral("TfraMediaGruppeEnhet_Enkel.VisMediaFil"));
    KAV_ASSERT(GetDBServices(), "Vis Mediafil: no services");
    // A handler set in OnShowMediaFile replaces the common image viewer.
    if (OnShowMediaFile)
        OnShowMediaFile(GetDBServices(), id);
    else
        ShowMediaFileInImageViewer(GetDBServices(), id);
}

QString TfraMediaGruppeEnhet_Enkel::SelectImageFile()
{
    const std::optional<QString> file = KavSelectOpenFile(
        QString(), QString(),
        {QStringLiteral("Bildefiler (*.png *.psp *.cut *.pcd *.pic *.cel *.pbm *.pgm *.ppm *.pdd "
                        "*.psd *.bw *.rgb *.rgba *.sgi *.rla *.rpf *.scr *.pcc *.pcx *.eps *.fax "
                        "*.tif *.tiff *.icb *.tga *.vda *.vst *.win *.dib *.rle *.jpeg *.jpe *.jpg "
                        "*.jfif *.emf *.wmf *.ico *.bmp *.dcx)")});
    // A cancelled or empty choice aborts the calling operation instead of returning an empty path.
    if (!file || file->isEmpty())
        KavAbortOperation();
    return *file;
}

} // namespace kav
