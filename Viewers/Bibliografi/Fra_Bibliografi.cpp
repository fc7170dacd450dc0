/*
 * Shows one bibliography record as a tree, with the head node on top and one child per field,
 * beside the head frame or field frame that edits the selected node. ShowObject, ClearObject,
 * CloseQuery and NewBook all go through closeRecord first, which posts edits and asks whether to
 * save; loadRecord then reads the head row and its fields and builds the tree. Toolbar and menu
 * actions run through guarded, which shows any error and refreshes action state; a 500 ms timer
 * also refreshes that state. NewBook and NewField insert rows straight away, and Commit or
 * Rollback ends the transaction. Lost-connection cases are handed to KavDropLostWork, with this
 * viewer acting as IKavLostWork.
 */
#include "Viewers/Bibliografi/Fra_Bibliografi.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Skjemasystem/Actions/Kav_Actions.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Viewers/Bibliografi/Fra_BibliografiFelt.h"
#include "Viewers/Bibliografi/Fra_BibliografiHoved.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <thread>

namespace kav {

namespace {

// Origin tag passed to every SqlStatement and EKavError raised in this file.
const QString kOrigin = QStringLiteral("TBibliographyViewer");
const QString kNewField = QStringLiteral("Nytt felt");

// True only for a DatabaseError of kind ConnectionLost or NotConnected; any other exception type
// fails the dynamic_cast and gives false.
bool isConnectionError(const std::exception &Error)
{
    auto *db = dynamic_cast<const DatabaseError *>(&Error);
    return db &&
           (db->kind() == DbErrorKind::ConnectionLost || db->kind() == DbErrorKind::NotConnected);
}

// The record's id from the object id; anything but a whole number is refused.
qint64 recordID(const QString &ObjectID)
{
    bool ok = false;
    // Surrounding blanks are dropped, so " 42 " gives 42; "", "4.2" or "12abc" fail the conversion
    // and throw.
    const qint64 id = ObjectID.trimmed().toLongLong(&ok);
    if (!ok)
        throw EKavError(QStringLiteral("'%1' er ikke en gyldig heltallsverdi").arg(ObjectID),
                        kOrigin);
    return id;
}

} // namespace

// Every action is built disabled in practice until services exist, because the final UpdateActions
// sees no services and treats the viewer as busy.
TBibliographyViewer::TBibliographyViewer(QWidget *Owner)
    : TKavObjectViewerFrame(Owner, staticMetaObject)
{
    QStyle *style = this->style();

    m_commit = new QAction(style->standardIcon(QStyle::SP_DialogSaveButton),
                           QStringLiteral("Lagre"), this);
    m_commit->setObjectName(QStringLiteral("ActionCommit"));
    m_commit->setToolTip(QStringLiteral("Lagre data"));
    m_rollback = new QAction(style->standardIcon(QStyle::SP_DialogDiscardButton),
                             QStringLiteral("Forkast"), this);
    m_rollback->setObjectName(QStringLiteral("ActionRollback"));
    m_rollback->setToolTip(QStringLiteral("Forkast endringar"));
    m_previous =
        new QAction(style->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Forrige"), this);
    m_previous->setObjectName(QStringLiteral("ActionPrevious"));
    m_next =
        new QAction(style->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Neste"), this);
    m_next->setObjectName(QStringLiteral("ActionNext"));
    m_lock = new TKavObjectLockAction(this);
    m_lock->setObjectName(QStringLiteral("KavObjectLockAction1"));
    m_lock->AutoRefreshInterval = 1000;
    m_lock->Images = {QIcon(),
                      QIcon(),
                      QIcon(),
                      QIcon(),
                      QIcon(),
                      style->standardIcon(QStyle::SP_DialogOpenButton),
                      style->standardIcon(QStyle::SP_DialogNoButton)};
    // Indexes 5 and 6 pick the only two non-empty icons in Images; entries 0 to 4 stay blank.
    m_lock->UnlockedImageIndex = 5;
    m_lock->LockedImageIndex = 6;
    // Edits still open in the frames are posted first, so the commit in AfterUnLock includes what
    // was typed.
    m_lock->BeforeUnLock = [this](TKavObjectLockAction *) {
        if (const IKavDBServicesPtr services = GetDBServices())
            services->PostPendingEdits(this);
    };
    // Commits only when something is pending, then refreshes Lagre and Forkast, which should now
    // be disabled.
    m_lock->AfterUnLock = [this](TKavObjectLockAction *) {
        if (const IKavDBServicesPtr services = GetDBServices())
            if (services->HasPendingChanges(this, true))
                services->Commit();
        UpdateActions();
    };

    m_newBook =
        new QAction(style->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Ny post"), this);
    m_newBook->setObjectName(QStringLiteral("ActionNewBook"));
    m_newBook->setToolTip(QStringLiteral("Ny litteraturpost"));
    m_delete =
        new QAction(style->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Slett"), this);
    m_delete->setObjectName(QStringLiteral("ActionDelete"));
    m_delete->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // Ctrl+Delete fires only while focus is inside this viewer; addAction registers the shortcut
    // on the widget, since the action is not otherwise placed on a focused widget.
    m_delete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_delete);

    m_fieldMenu = new QMenu(this);
    m_fieldMenu->setObjectName(QStringLiteral("FeltkodeMeny"));

    // Each action goes through guarded, so a thrown error becomes a dialog and the action states
    // are refreshed afterwards.
    connect(m_commit, &QAction::triggered, this, [this] { guarded([this] { Commit(); }); });
    connect(m_rollback, &QAction::triggered, this, [this] { guarded([this] { Rollback(); }); });
    connect(m_previous, &QAction::triggered, this, [this] {
        guarded([this] {
            // Without a browser there is nothing to step through, so the action does nothing.
            if (GetBrowser())
                ShowPreviousObject();
        });
    });
    connect(m_next, &QAction::triggered, this, [this] {
        guarded([this] {
            if (GetBrowser())
                ShowNextObject();
        });
    });
    connect(m_newBook, &QAction::triggered, this, [this] { guarded([this] { NewBook(); }); });
    connect(m_delete, &QAction::triggered, this, [this] { guarded([this] { DeleteNode(); }); });

    m_toolBarDB = new QToolBar(this);
    m_toolBarDB->setObjectName(QStringLiteral("ToolBarDB"));
    m_toolBarDB->addAction(m_commit);
    m_toolBarDB->addAction(m_rollback);
    m_toolBarDB->addSeparator();
    m_toolBarDB->addAction(m_previous);
    m_toolBarDB->addAction(m_next);
    m_toolBarDB->addSeparator();
    m_toolBarDB->addAction(m_lock);

    m_toolBarTree = new QToolBar(this);
    m_toolBarTree->setObjectName(QStringLiteral("ToolBarTreeView"));
    m_toolBarTree->addAction(m_newBook);
    m_newFieldButton = new QToolButton(m_toolBarTree);
    m_newFieldButton->setObjectName(QStringLiteral("NyttFeltKnapp"));
    m_newFieldButton->setText(kNewField);
    m_newFieldButton->setToolTip(QStringLiteral("Nytt felt av valt feltkode"));
    m_newFieldButton->setIcon(style->standardIcon(QStyle::SP_FileDialogNewFolder));
    m_newFieldButton->setMenu(m_fieldMenu);
    m_newFieldButton->setPopupMode(QToolButton::InstantPopup);
    m_toolBarTree->addWidget(m_newFieldButton);
    m_toolBarTree->addSeparator();
    m_toolBarTree->addAction(m_delete);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("CardStructure"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Field nodes use ImageIndex 2, the list-view icon; the middle entry is left empty.
    SetTreeImages(m_tree, {style->standardIcon(QStyle::SP_FileDialogDetailedView), QIcon(),
                           style->standardIcon(QStyle::SP_FileDialogListView)});
    // The right-click menu is the same field-code menu as the new-field button, so both create
    // fields the same way.
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &At) { m_fieldMenu->popup(m_tree->viewport()->mapToGlobal(At)); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            &TBibliographyViewer::onCurrentItemChanged);

    auto *frames = new QWidget(this);
    auto *framesLayout = new QVBoxLayout(frames);
    framesLayout->setContentsMargins(0, 0, 0, 0);
    m_field = new TFrameBibliografiFelt(frames);
    m_head = new TFrameBibliografiHoved(frames);
    framesLayout->addWidget(m_field);
    framesLayout->addWidget(m_head);
    // Both frames stay hidden until a node is selected; onCurrentItemChanged shows only the one
    // that owns that node.
    m_field->hide();
    m_head->hide();

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_tree);
    splitter->addWidget(frames);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 520});

    auto *bars = new QHBoxLayout;
    bars->addWidget(m_toolBarDB);
    bars->addWidget(m_toolBarTree);
    bars->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(bars);
    layout->addWidget(splitter, 1);

    // Started only in BrowserAssigned, once services exist; it keeps the buttons in step with
    // edits made in the frames.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(500);
    connect(m_updateTimer, &QTimer::timeout, this, [this] {
        try {
            UpdateActions();
        } catch (const std::exception &) {
            // The next round tries again; a box twice a second helps nobody.
        }
    });
    UpdateActions();
}

TBibliographyViewer::~TBibliographyViewer()
{
    // Makes onCurrentItemChanged return at once and keeps UpdateActions from touching services
    // during teardown.
    m_destroying = true;
    m_updateTimer->stop();
    // The tree's nodes point at the frames; let them go first, quietly.
    m_tree->blockSignals(true);
    m_head->Forget();
    m_field->Forget();
    m_tree->clear();
}

// The meta controller must be a TKAV_DOAMetaController; it and the table id are passed to the lock
// action later, in BrowserAssigned.
void TBibliographyViewer::InitForTable(TKAV_MetaController *MetaController, int TableID)
{
    TKavObjectViewerFrame::InitForTable(MetaController, TableID);
    m_metaController = dynamic_cast<TKAV_DOAMetaController *>(MetaController);
    KAV_ASSERT(m_metaController,
               "TBibliographyViewer.InitForTable: not a database meta controller");
    m_tableID = TableID;
}

// Without services nothing is wired up and the timer never starts, so the actions stay disabled.
void TBibliographyViewer::BrowserAssigned()
{
    TKavObjectViewerFrame::BrowserAssigned();
    const IKavDBServicesPtr services = GetDBServices();
    if (!services)
        return;
    // Services go to the frames and the lock action before the menu is read and the timer starts,
    // because both of those use them.
    services->AssignConnectionToAll(this);
    m_head->SetDBServices(services);
    m_field->SetDBServices(services);
    m_lock->SetMetaController(m_metaController);
    m_lock->SetDBServices(services);
    m_lock->SetTableID(m_tableID);
    buildFieldMenu();
    m_updateTimer->start();
    UpdateActions();
}

// Called with services present; GetDBServices is not checked here. Clearing first keeps a repeated
// BrowserAssigned from adding duplicate items.
void TBibliographyViewer::buildFieldMenu()
{
    m_fieldMenu->clear();
    SqlStatement select(QStringLiteral("select feltkode, feltnamn from v_bibl_normarc_feltkode "
                                       "order by sortering"),
                        kOrigin);
    std::unique_ptr<DbQuery> query = GetDBServices()->OpenDataSet(select);
    for (; !query->Eof(); query->Next()) {
        const int code = query->Field(0).toInt();
        // Code 100 with name N gives the item "[100] N"; the lambda captures the code, so each
        // item creates a field of its own code.
        QAction *item = m_fieldMenu->addAction(
            QStringLiteral("[%1] %2").arg(query->FieldAsString(0), query->FieldAsString(1)));
        item->setData(code);
        connect(item, &QAction::triggered, this,
                [this, code] { guarded([this, code] { NewField(code); }); });
    }
}

// If the user cancels the save question, closeRecord throws EKavAbort and the old record stays. A
// bad ObjectID throws only after the old record has been closed, leaving m_biblID at -1.
void TBibliographyViewer::ShowObject(const QString &ObjectID,
                                     std::shared_ptr<IKAVObjectViewerArgument>)
{
    closeRecord(true);
    m_biblID = recordID(ObjectID);
    loadRecord();
}

void TBibliographyViewer::ClearObject(bool CreateNew)
{
    closeRecord(true);
    if (CreateNew)
        NewBook();
}

// The base class runs first. Only the silent abort from the Cancel answer refuses the close; any
// other error propagates to the caller.
void TBibliographyViewer::CloseQuery(bool &CanClose)
{
    TKavObjectViewerFrame::CloseQuery(CanClose);
    try {
        closeRecord(true);
    } catch (const EKavAbort &) {
        CanClose = false;
    }
}

// With Ask, edits are posted and the user is asked about saving. Without Ask, edits are cancelled
// and the transaction rolled back. A value of -1 means no record is open, so the method returns at
// once.
void TBibliographyViewer::closeRecord(bool Ask)
{
    if (m_biblID == -1)
        return;
    const IKavDBServicesPtr services = GetDBServices();
    if (services) {
        // Work that went with a lost connection is not asked about: nothing
        // of it can be saved.
        bool pending = false;
        // When lost work was dropped, or a connection error during posting is dropped in the
        // catch, pending stays false and no question is asked.
        if (Ask && !KavDropLostWork(*this, KavAfterLoss::Leave)) {
            try {
                services->PostPendingEdits(this);
                pending = services->HasPendingChanges(this, true);
            } catch (const EKavAbort &) {
                // The silent abort must pass untouched; only a connection error that
                // KavDropLostWork takes care of is swallowed.
                throw;
            } catch (const std::exception &e) {
                if (!(isConnectionError(e) && KavDropLostWork(*this, KavAfterLoss::Leave)))
                    throw;
            }
        }
        if (Ask) {
            if (pending) {
                switch (
                    KavAskSaveChanges(QStringLiteral("Seddel er endret"),
                                      QStringLiteral("Seddel er endret. Vil du lagre endringer?"),
                                      KavSaveAnswer::Save)) {
                case KavSaveAnswer::Save: services->Commit(); break;
                case KavSaveAnswer::Discard: services->Rollback(); break;
                // Thrown before clearTree, so the tree, m_biblID and the pending changes all
                // remain.
                case KavSaveAnswer::Cancel:
                    // The record stays shown with its changes pending; the
                    // operation that asked does not go on.
                    throw EKavAbort();
                }
            }
        } else {
            // Cancelling the open edits first means the rollback covers everything, so a following
            // load reads only stored values.
            services->CancelPendingEdits(this);
            if (services->HasPendingChanges(this, true))
                services->Rollback();
        }
    }
    // The tree is cleared and the id reset only once the save decision has been carried out.
    clearTree();
    m_biblID = -1;
    UpdateActions();
}

// The frames forget their node before the items are deleted, because each frame holds a pointer to
// a node object that lives in a tree item. The signal blocker stops onCurrentItemChanged from
// firing while the tree empties.
void TBibliographyViewer::clearTree()
{
    const QSignalBlocker block(m_tree);
    m_head->Forget();
    m_field->Forget();
    m_head->hide();
    m_field->hide();
    m_tree->clear();
}

// Needs m_biblID to be set. If no head row comes back, for example for a deleted record, the tree
// stays empty and both frames stay hidden, but the lock action still receives the id.
void TBibliographyViewer::loadRecord()
{
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "TBibliographyViewer.loadRecord: no services");
    QTreeWidgetItem *head = nullptr;
    {
        const QSignalBlocker block(m_tree);
        // Repaints are switched off while the items are built and switched back on below.
        m_tree->setUpdatesEnabled(false);
        clearTree();
        SqlStatement heads(QStringLiteral("select bibl_id, forfattar_tittel from v_bibliografi "
                                          "where bibl_id = :BIBL_ID"),
                           kOrigin);
        heads.bind(QStringLiteral("BIBL_ID"), m_biblID);
        std::unique_ptr<DbQuery> headQuery = services->OpenDataSet(heads);
        for (; !headQuery->Eof(); headQuery->Next()) {
            const qint64 id = headQuery->Field(0).toLongLong();
            head = new TKavTreeNodeItem(std::make_unique<TKavTreeNodeBibliografiHovedObject>(
                m_head, id, headQuery->FieldAsString(1)));
            m_tree->addTopLevelItem(head);
            // The join with the code table supplies sortering, so fields appear in code order and,
            // within one code, by lpnr_felt.
            SqlStatement fields(
                QStringLiteral("select bibl_id, t1.feltkode, lpnr_felt, delfelt_tekst "
                               "from v_bibl_litt_delfelt_forste t1, v_bibl_normarc_feltkode t2 "
                               "where bibl_id = :BIBL_ID and t1.feltkode = t2.feltkode "
                               "order by sortering, lpnr_felt"),
                kOrigin);
            fields.bind(QStringLiteral("BIBL_ID"), id);
            std::unique_ptr<DbQuery> fieldQuery = services->OpenDataSet(fields);
            QList<QTreeWidgetItem *> children;
            for (; !fieldQuery->Eof(); fieldQuery->Next())
                children << new TKavTreeNodeItem(
                    std::make_unique<TKavTreeNodeBibliografiFeltObject>(
                        m_field, id, fieldQuery->Field(1).toInt(), fieldQuery->Field(2).toInt(),
                        fieldQuery->FieldAsString(3)));
            head->addChildren(children);
        }
        if (head) {
            // Captions are refreshed only after every item is in place.
            TKavBasicTreeNodeObject::ObjectOf(head)->UpdateTreeNode();
            for (int i = 0; i < head->childCount(); ++i)
                TKavBasicTreeNodeObject::ObjectOf(head->child(i))->UpdateTreeNode();
            head->setExpanded(true);
            // Signals are blocked here, so selecting the head does not show it; that is done
            // explicitly below, after the blocker ends.
            m_tree->setCurrentItem(head);
        }
        m_tree->setUpdatesEnabled(true);
    }
    if (head)
        TKavBasicTreeNodeObject::ObjectOf(head)->Show();
    m_lock->SetObjectID(QString::number(m_biblID));
    UpdateActions();
}

// Edits of the node being left are posted before switching. If posting fails, Previous is selected
// again under m_restoringNode, so the nested signal returns at once.
void TBibliographyViewer::onCurrentItemChanged(QTreeWidgetItem *Current, QTreeWidgetItem *Previous)
{
    if (m_restoringNode || m_destroying)
        return;
    const IKavDBServicesPtr services = GetDBServices();
    try {
        if (services)
            services->PostPendingEdits(this);
    } catch (const std::exception &e) {
        // The old node stays, with its edits, so nothing typed is lost.
        m_restoringNode = true;
        m_tree->setCurrentItem(Previous);
        m_restoringNode = false;
        ensureDialogPresenter();
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, KavErrorText(e)));
        return;
    }
    TKavBasicTreeNodeObject *object = TKavBasicTreeNodeObject::ObjectOf(Current);
    if (!object)
        return;
    // Selecting a field node, for example, shows m_field and hides m_head, because only the frame
    // returned by the node's viewer stays visible.
    guarded([&] {
        object->Show();
        if (IKavBasicTreeNodeObjectViewer *viewer = object->Viewer()) {
            QFrame *shown = viewer->GetFrame();
            for (QFrame *frame : {static_cast<QFrame *>(m_head), static_cast<QFrame *>(m_field)})
                frame->setVisible(frame == shown);
        }
    });
    UpdateActions();
}

// closeRecord can abort before anything is inserted. The new row exists only in the viewer's
// transaction until it is saved. ShowObject's own closeRecord then returns at once, because
// m_biblID is already -1.
void TBibliographyViewer::NewBook()
{
    closeRecord(true);
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "TBibliographyViewer.NewBook: no services");
    // The id is the collection sequence's, given by the column's default.
    SqlStatement insert(QStringLiteral("insert into v_bibliografi (registrert) "
                                       "values (current_date) returning bibl_id"),
                        kOrigin);
    std::unique_ptr<DbQuery> query = services->OpenDataSet(insert);
    KAV_ASSERT(!query->Eof(), "TBibliographyViewer.NewBook: no id returned");
    ShowObject(QString::number(query->Field(0).toLongLong()), nullptr);
}

// Needs a record on show with a head item and m_biblID above 0. Open edits are posted first, so
// the frames hold nothing unsaved when the new node is selected.
void TBibliographyViewer::NewField(int Feltkode)
{
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "TBibliographyViewer.NewField: no services");
    QTreeWidgetItem *head = m_tree->topLevelItem(0);
    KAV_ASSERT(head && m_biblID > 0, "TBibliographyViewer.NewField: no record shown");
    services->PostPendingEdits(this);
    // The head row is held first, without waiting, so that two users never
    // count the same highest number.
    SqlStatement lock(QStringLiteral("select bibl_id from v_bibliografi where bibl_id = :BIBL_ID "
                                     "for update nowait"),
                      kOrigin);
    lock.bind(QStringLiteral("BIBL_ID"), m_biblID);
    try {
        // The row lock lasts until the transaction ends, so a second viewer fails at once with the
        // record-locked text instead of waiting.
        services->ExecSQL(lock);
    } catch (const DatabaseError &e) {
        if (e.kind() == DbErrorKind::LockNotAvailable)
            throw EKavError(DoaTextFor(DoaText::RecordLocked), kOrigin);
        throw;
    }
    // Numbers are counted per record and code: existing 0 and 1 give 2, and no field of that code
    // gives 0 through coalesce. Both indicators start as 'B'.
    SqlStatement insert(
        QStringLiteral("insert into v_bibl_litt_felt (bibl_id, feltkode, lpnr_felt, ind1, ind2) "
                       "select :BIBL_ID, :FELTKODE, coalesce(max(lpnr_felt) + 1, 0), 'B', 'B' "
                       "from v_bibl_litt_felt where bibl_id = :BIBL_ID and feltkode = :FELTKODE "
                       "returning feltkode, lpnr_felt"),
        kOrigin);
    insert.bind(QStringLiteral("BIBL_ID"), m_biblID);
    insert.bind(QStringLiteral("FELTKODE"), Feltkode);
    std::unique_ptr<DbQuery> query = services->OpenDataSet(insert);
    KAV_ASSERT(!query->Eof(), "TBibliographyViewer.NewField: no number returned");
    auto *item = new TKavTreeNodeItem(std::make_unique<TKavTreeNodeBibliografiFeltObject>(
        m_field, m_biblID, query->Field(0).toInt(), query->Field(1).toInt(), kNewField));
    head->addChild(item);
    TKavBasicTreeNodeObject::ObjectOf(item)->UpdateTreeNode();
    head->setExpanded(true);
    // Selecting the new node fires onCurrentItemChanged, which shows it in the field frame; its
    // caption stays "Nytt felt" until subfields are written.
    m_tree->setCurrentItem(item);
    UpdateActions();
}

// For a field node the next selection is the node below it, or the one above when it is the last.
// Deleting the head leaves no next node, so the browser moves on to the next object instead.
void TBibliographyViewer::DeleteNode()
{
    QTreeWidgetItem *node = m_tree->currentItem();
    TKavBasicTreeNodeObject *object = TKavBasicTreeNodeObject::ObjectOf(node);
    if (!object)
        return;
    QTreeWidgetItem *next = nullptr;
    if (node != m_tree->topLevelItem(0)) {
        next = m_tree->itemBelow(node);
        if (!next)
            next = m_tree->itemAbove(node);
    }
    // The database row goes first; if that throws, the tree item is kept.
    object->Delete();
    {
        const QSignalBlocker block(m_tree);
        // A frame showing this object must forget it before delete node frees the object with its
        // item.
        if (object == m_head->Shown())
            m_head->Forget();
        if (object == m_field->Shown())
            m_field->Forget();
        delete node;
    }
    if (next) {
        m_tree->setCurrentItem(next);
        // The signal was not sent when the tree had already moved there.
        if (TKavBasicTreeNodeObject *shown = TKavBasicTreeNodeObject::ObjectOf(next);
            shown && m_tree->currentItem() == next &&
            ((shown->Viewer() == m_field && m_field->Shown() != shown) ||
             (shown->Viewer() == m_head && m_head->Shown() != shown)))
            onCurrentItemChanged(next, nullptr);
    } else {
        m_head->hide();
        m_field->hide();
        // With no browser, the viewer stays on with an empty tree and both frames hidden.
        if (GetBrowser())
            ShowNextObject();
    }
    UpdateActions();
}

// A missing services object makes the method do nothing. When the lost-work check drops the work,
// nothing is posted.
void TBibliographyViewer::Commit()
{
    const IKavDBServicesPtr services = GetDBServices();
    if (!services)
        return;
    // Nothing of work lost with the connection can be saved, and a commit
    // must not look as if it had: the record is read again as stored.
    if (KavDropLostWork(*this, KavAfterLoss::ReadAgain))
        return;
    try {
        services->PostPendingEdits(this);
        if (services->HasPendingChanges(this, true))
            services->Commit();
    } catch (const EKavAbort &) {
        throw;
    } catch (const std::exception &e) {
        if (isConnectionError(e) && KavDropLostWork(*this, KavAfterLoss::ReadAgain))
            return;
        throw;
    }
    // The lock action is refreshed because the commit has ended the transaction that held any
    // locks.
    m_lock->RefreshLockState();
    UpdateActions();
}

void TBibliographyViewer::Rollback()
{
    // What was to be discarded went with the connection: nothing to tell.
    if (!KavDropLostWork(*this, KavAfterLoss::Discard))
        readAgain();
}

// closeRecord(false) discards everything and sets m_biblID to -1, so the id is saved beforehand
// and restored before reloading.
void TBibliographyViewer::readAgain()
{
    const qint64 id = m_biblID;
    closeRecord(false);
    m_biblID = id;
    loadRecord();
}

// Only IKavOracleDOADBServices sessions are handed out, and none while sessionBusy reports the
// session in use; both cases return nullptr.
PgSession *TBibliographyViewer::LostWorkSession()
{
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(GetDBServices());
    if (!direct || sessionBusy())
        return nullptr;
    ensureDialogPresenter();
    return &direct->GetSession();
}

void TBibliographyViewer::DropLostEdits()
{
    GetDBServices()->CancelPendingEdits(this);
}

QString TBibliographyViewer::ReadAgainWords() const
{
    return QStringLiteral("Seddelen leses inn på nytt slik den er lagret; gjør endringene igjen.");
}

// Busy means a dataset thread is running on the session, or another thread owns it; a default
// thread id counts as no owner. The const_cast is there because GetDBServices is called from a
// const method.
bool TBibliographyViewer::sessionBusy() const
{
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(
        const_cast<TBibliographyViewer *>(this)->GetDBServices());
    if (!direct)
        return false;
    PgSession &session = direct->GetSession();
    if (KavIsDataSetThreadRunning(&session))
        return true;
    const std::thread::id owner = session.ownerThread();
    return owner != std::thread::id() && owner != std::this_thread::get_id();
}

// Busy covers no services, destruction or a busy session, and disables every action. With a record
// loaded and nothing edited, only Ny post, Nytt felt, Slett (given a selected node) and, with a
// browser, the arrows are enabled.
void TBibliographyViewer::UpdateActions()
{
    const IKavDBServicesPtr services = m_destroying ? nullptr : GetDBServices();
    const bool busy = !services || sessionBusy();
    bool pending = false;
    if (!busy)
        pending = services->HasPendingChanges(this, true);
    m_commit->setEnabled(pending);
    m_rollback->setEnabled(pending);
    const bool browsing = !busy && GetBrowser() != nullptr;
    m_previous->setEnabled(browsing);
    m_next->setEnabled(browsing);
    m_newBook->setEnabled(!busy);
    m_newFieldButton->setEnabled(!busy && m_tree->topLevelItemCount() > 0);
    m_delete->setEnabled(!busy && TKavBasicTreeNodeObject::ObjectOf(m_tree->currentItem()));
}

// KavGuarded runs Work and passes any exception to the handler, which shows it. The refresh
// afterwards runs either way, and its own errors are swallowed.
void TBibliographyViewer::guarded(const std::function<void()> &Work)
{
    KavGuarded(Work, [](const std::exception &e) {
        ensureDialogPresenter();
        KavShowError(e);
    });
    try {
        UpdateActions();
    } catch (const std::exception &) {
        // Shown already, or shown by the next action.
    }
}

} // namespace kav
