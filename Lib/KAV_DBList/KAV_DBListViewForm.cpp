// The list window itself: loading, the views and their styles, the popup
// menu, arranging and storing, removal, drag and drop and the tool bar.

#include "Lib/DataSetTools/KAV_Graphics.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/KAV_DBList/KAV_DBListView.h"
#include "Lib/KAV_DBList/KAV_DBListViewDrag.h"
#include "Lib/KAV_DBList/KAV_DBListViewStatements.h"
#include "Lib/MultiViewer/KAV_MultiObjectViewer.h"
#include "Lib/Services/KavThreadMessages.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"
#include "Platform/SqlStatement.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

namespace kav {

namespace {

// The origin text given to this form's errors and SQL statements; the statement origins add a
// suffix to it.
const QString kPlace = QStringLiteral("TKavDBListViewForm");

// Paints the 16x16 tool bar icons in code: the save glyph when Save is true, otherwise the open
// glyph.
QIcon drawnGlyph(bool Save)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    if (Save) {
        p.setPen(QColor(0x20, 0x20, 0x60));
        p.setBrush(QColor(0x30, 0x50, 0xa0));
        p.drawRect(1, 1, 13, 13);
        p.setBrush(Qt::white);
        p.drawRect(4, 1, 7, 5);
        p.setBrush(QColor(0xc0, 0xc0, 0xc0));
        p.drawRect(4, 9, 7, 5);
    } else {
        p.setPen(QColor(0x80, 0x60, 0x00));
        p.setBrush(QColor(0xff, 0xd8, 0x60));
        p.drawRect(1, 4, 13, 10);
        p.drawRect(1, 2, 5, 2);
        p.setBrush(QColor(0xff, 0xf0, 0xa0));
        p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 14), QPoint(1, 14)}));
    }
    return QIcon(QPixmap::fromImage(image));
}

// Reads an integer cell. A missing column (index below 0), a NULL value or text that does not
// parse gives Default.
int intOf(const PgResult &Result, int Row, int Col, int Default)
{
    if (Col < 0 || Result.isNull(Row, Col))
        return Default;
    bool ok = false;
    const int v = Result.value(Row, Col).toInt(&ok);
    return ok ? v : Default;
}

bool isIconStyle(TKavDBListViewForm::TViewStyle Style)
{
    return Style == TKavDBListViewForm::vsIcon || Style == TKavDBListViewForm::vsSmallIcon;
}

// Ends the load's read-only transaction however the load ends.
class ReadOnlyLoad
{
public:
    // Starts and owns a read-only transaction only when none is open. Inside an open transaction
    // the load runs in it, unless MustBeReadOnly is set, in which case it throws instead.
    ReadOnlyLoad(PgSession &Session, bool MustBeReadOnly) : m_session(Session)
    {
        if (!m_session.inTransaction()) {
            m_session.beginReadOnlyTransaction();
            m_own = true;
        } else if (MustBeReadOnly) {
            throw EKavError(QStringLiteral("Lista kan ikke leses mens listeøkta har endringer som "
                                           "ikke er lagret."),
                            kPlace);
        }
    }
    // A load that ends without End() rolls back its own transaction. Errors from the rollback are
    // swallowed, because this destructor may run while an exception unwinds.
    ~ReadOnlyLoad()
    {
        if (!m_own)
            return;
        try {
            m_session.rollback();
        } catch (...) {
        }
    }
    // Commits the owned transaction once; after that the destructor does nothing.
    void End()
    {
        if (m_own)
            m_session.commit();
        m_own = false;
    }

private:
    PgSession &m_session;
    bool m_own = false;
};

} // namespace

// =========================================================================
// Making and loading

TKavDBListViewForm *TKavDBListViewForm::ShowList(TKAV_MetaController *MetaController,
                                                 PgSession *Session, const IKavDBListPtr &List)
{
    // Creates the form, puts it in the MDI area when there is one, and loads the list. If loading
    // throws, the window is destroyed and the error is rethrown.
    KAV_ASSERT(MetaController, "TKavDBListViewForm.ShowList: MetaController");
    KAV_ASSERT(Session, "TKavDBListViewForm.ShowList: Session");
    KAV_ASSERT(List, "TKavDBListViewForm.ShowList: List");
    auto *form = new TKavDBListViewForm(MetaController, Session);
    // Both the form and its sub-window delete themselves when closed.
    form->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow *sub = nullptr;
    if (QMdiArea *host = KavMDIHost()) {
        sub = host->addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
    }
    // The QPointer turns null if the form is already gone, and deleting a null pointer does
    // nothing.
    QPointer<TKavDBListViewForm> guard(form);
    try {
        form->LoadList(MetaController, Session, List);
    } catch (...) {
        // Nothing of a list that cannot be shown stays on screen.
        if (sub)
            delete sub;
        else
            delete guard.data();
        // Deleting the sub-window also deletes the form it holds.
        throw;
    }
    return form;
}

// Builds the tool bar, then a vertical splitter with the two views above and the object viewer
// below. The views share one model and one selection model, so SelectedRows reads the detail
// view's selection whichever view is showing.
TKavDBListViewForm::TKavDBListViewForm(TKAV_MetaController *MetaController, PgSession *Session,
                                       QWidget *Parent)
    : QWidget(Parent), m_metaController(MetaController), m_session(Session),
      m_model(new TKavDBListModel(this))
{
    KAV_ASSERT(MetaController, "TKavDBListViewForm: MetaController");
    m_browser = std::make_shared<TKavDBListBrowser>(this);
    m_interfacedController =
        std::make_shared<TKavDBListViewInterfacedMetaController>(MetaController);
    // The model asks the form for thumbnails only when it needs them; the destructor clears this
    // hook first.
    m_model->ThumbnailProvider = [this](TKavDBListObject &Member) { return ThumbnailOf(Member); };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildTools();
    layout->addWidget(m_toolBar);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_views = new QStackedWidget(m_splitter);
    m_iconView = new TKavDBListIconView(this);
    m_detailView = new TKavDBListDetailView(this);
    m_detailView->setModel(m_model);
    m_iconView->setModel(m_model);
    // The icon view takes the detail view's selection model, so a selection made in one view shows
    // in the other.
    m_iconView->setSelectionModel(m_detailView->selectionModel());
    m_views->addWidget(m_iconView);
    m_views->addWidget(m_detailView);
    m_detailView->header()->resizeSection(0, 150);
    m_detailView->header()->resizeSection(1, 80);
    m_detailView->header()->resizeSection(2, 40);
    m_detailView->header()->setSectionsClickable(true);
    // KavGuarded handles any error thrown by sorting, so it does not escape the signal.
    connect(m_detailView->header(), &QHeaderView::sectionClicked, this,
            [this](int Section) { KavGuarded([&] { SortOnColumn(Section); }); });

    auto *viewer = new TKavMultiObjectViewer(m_splitter);
    viewer->setObjectName(QStringLiteral("ViewerArea"));
    viewer->SetMetaController(m_interfacedController);
    viewer->SetMetaData(MetaController->MetaData());
    viewer->SetBrowser(m_browser);
    m_viewerArea = viewer;
    m_splitter->addWidget(m_views);
    m_splitter->addWidget(m_viewerArea);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);
    layout->addWidget(m_splitter);

    // Both views get the same popup menu, and a double click shows that member in the viewer.
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_iconView),
                                    static_cast<QAbstractItemView *>(m_detailView)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &Pos) { showContextMenu(view, Pos); });
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex &Index) { KavGuarded([&] { ShowMember(Index.row()); }); });
    }
    buildPopup();
    applyViewStyle();
    resize(640, 600);
}

TKavDBListViewForm::~TKavDBListViewForm()
{
    // Cleared before the views are destroyed, so the model can no longer reach the form through
    // it.
    m_model->ThumbnailProvider = nullptr;
    // The views and their delegates ask this window while they go: they go
    // while it is still whole.
    delete m_splitter;
}

void TKavDBListViewForm::buildTools()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_openAction = m_toolBar->addAction(drawnGlyph(false), QStringLiteral("&Åpne"));
    m_saveAction = m_toolBar->addAction(drawnGlyph(true), QStringLiteral("&Lagre"));
    connect(m_openAction, &QAction::triggered, this,
            [this] { KavGuarded([this] { OpenFromDialog(); }); });
    connect(m_saveAction, &QAction::triggered, this,
            [this] { KavGuarded([this] { SaveToDialog(); }); });
}

void TKavDBListViewForm::setModelImages()
{
    // Without a meta controller the model keeps the images it had.
    if (m_metaController)
        m_model->SetSmallImages(m_metaController->GetMetaTableImagesChecked());
}

// Takes the list, controller and session, re-reads every member, and reapplies the view style and
// stored positions. reload() and the open dialog come through here too. The wait object lasts
// until this returns.
void TKavDBListViewForm::LoadList(TKAV_MetaController *MetaController, PgSession *Session,
                                  const IKavDBListPtr &List)
{
    KAV_ASSERT(MetaController, "TKavDBListViewForm.LoadList: MetaController");
    KAV_ASSERT(Session, "TKavDBListViewForm.LoadList: Session");
    KAV_ASSERT(List, "TKavDBListViewForm.LoadList: List");
    const TKavWait wait = TKavWaitManager::CreateWait();
    m_browser->ResetOrder();
    m_list = List;
    m_metaController = MetaController;
    m_session = Session;
    const QString name = List->GetName();
    setWindowTitle(name);
    // The MDI sub-window, when there is one, gets the same title.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->setWindowTitle(name);
    setModelImages();
    loadMembers();
    applyViewStyle();
    // Stored positions only apply in icon styles with free placement.
    if (isIconStyle(m_viewStyle) && !m_autoArrange)
        RestorePositions();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->show();
    else
        show();
}

void TKavDBListViewForm::reload()
{
    LoadList(m_metaController, m_session, m_list);
}

// Reads the members inside one read-only transaction. It first checks that the list still exists,
// then collects the table ids from the list's data and from the list row itself, and runs one
// generated statement per table. The model's members are replaced only after every table has been
// tried.
void TKavDBListViewForm::loadMembers()
{
    m_lastStatements.clear();
    m_model->Clear();
    PgSession &session = *m_session;
    const int listId = m_list->GetListId();
    const quint8 kind = m_list->GetListKind();
    // The SQL of a query list is whoever wrote it last: taken only as one
    // SELECT whose parentheses balance, and read where nothing can write.
    QString subQuery;
    // The query is checked before the transaction starts, so a rejected query leaves the session
    // untouched.
    if (kind == 1)
        subQuery = KavCheckedListSelect(m_list->GetQuery());
    // For kind 1 an already open transaction is refused instead of being read through.
    ReadOnlyLoad transaction(session, kind == 1);

    const QString origin = kPlace + QStringLiteral(".LoadList");
    const PgResult exists = session.execute(
        SqlStatement(
            QStringLiteral("select count(*) from lister__liste where liste_id = :liste_id"), origin)
            .bind(QStringLiteral("liste_id"), listId));
    // A count of 0 means the list row no longer exists, and the load stops with an error.
    if (exists.scalar(0).toInt() == 0)
        throw EKavError(QStringLiteral("Lista \"%1\" finnes ikke lenger. Den kan være slettet av "
                                       "en annen bruker.")
                            .arg(m_list->GetName()),
                        kPlace);
    // The union merges the list's own tabell_id with the table ids found in its data, without
    // duplicates, and ordering by the first column loads the tables in id order.
    const PgResult tables = session.execute(
        SqlStatement(QStringLiteral("select distinct tabell_id from lister__listedata where "
                                    "liste_id = :liste_id union select tabell_id from "
                                    "lister__liste where liste_id = :liste_id order by 1"),
                     origin)
            .bind(QStringLiteral("liste_id"), listId));

    const IKAVMetaDataPtr metaData = m_metaController->MetaData();
    KAV_ASSERT(metaData, "TKavDBListViewForm.LoadList: MetaData");
    std::vector<std::unique_ptr<TKavDBListObject>> members;
    int extraColumns = 0;
    for (int row = 0; row < tables.rowCount(); ++row) {
        // A NULL or 0 id names no table, so it is skipped.
        if (tables.isNull(row, 0))
            continue;
        const int tableId = tables.value(row, 0).toInt();
        if (tableId == 0)
            continue;
        TKavMetaData_Table *table = metaData->FindTableByID(tableId);
        if (!table) {
            DebugWindow().Print(QStringLiteral("Fann ikkje tabelltype ") +
                                QString::number(tableId));
            continue;
        }
        try {
            QString sub = subQuery;
            // For kind 2 the stored query is turned into SQL for this table, then into a subquery
            // keyed on the table's first key field.
            if (kind == 2)
                sub = KavDBListStoredQuerySubQuery(
                    KavGetSQLFromQueryXML(metaData, tableId, m_list->GetQuery()),
                    table->Key().GetFieldName(0));
            const QString sql = KavDBListTableStatement(*table, listId, kind, sub);
            // m_lastStatements keeps the statements in the order they were run; it is cleared at
            // the start of each load.
            m_lastStatements << sql;
            readStatement(sql, table, members, extraColumns);
        } catch (const EKavAbort &) {
            // An abort ends the whole load; the ReadOnlyLoad destructor then rolls back the
            // transaction.
            throw;
        } catch (const std::exception &e) {
            // One table's failure is shown; the other tables still load.
            presentDialog(kavDialogRequest(TMsgDlgType::mtError, KavErrorText(e)));
        }
    }
    // Commits only when this load began the transaction itself.
    transaction.End();
    m_model->SetMembers(std::move(members), extraColumns);
    // A column sort chosen earlier is applied again to the new members; -1 keeps the order they
    // were read in.
    if (m_sortColumn >= 0)
        m_model->sort(m_sortColumn, m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Finds the nine member columns by name, ignoring case. Every other column that is not a blob is
// display text: the first becomes the caption and the rest go to Texts. For example, a result with
// the member columns, two text columns and a blob gives a caption, one Text, and ExtraColumns of
// at least 1.
void TKavDBListViewForm::readStatement(const QString &SQL, TKavMetaData_Table *Table,
                                       std::vector<std::unique_ptr<TKavDBListObject>> &Members,
                                       int &ExtraColumns)
{
    const PgResult result =
        m_session->execute(SqlStatement(SQL, kPlace + QStringLiteral(".LoadList")));
    QStringList names;
    for (const ColumnInfo &column : result.columns())
        names << column.name;
    const QStringList &memberNames = KavDBListMemberColumns();
    std::array<int, 9> at{};
    std::set<int> memberCols;
    // A column the result lacks gives -1, which matches no real column index c below.
    for (int i = 0; i < 9; ++i) {
        at[std::size_t(i)] = KavFindColumnCaseBlind(names, memberNames.at(i));
        memberCols.insert(at[std::size_t(i)]);
    }
    std::vector<int> textCols;
    for (int c = 0; c < names.size(); ++c) {
        const FieldType type = result.column(c).type;
        if (memberCols.count(c) || type == FieldType::OraBlob || type == FieldType::Blob)
            continue;
        textCols.push_back(c);
    }
    // ExtraColumns keeps the largest number of text columns beyond the caption over all tables.
    // With no text columns, size minus 1 is -1, and max keeps the earlier value.
    ExtraColumns = std::max(ExtraColumns, int(textCols.size()) - 1);
    Members.reserve(Members.size() + std::size_t(result.rowCount()));
    for (int row = 0; row < result.rowCount(); ++row) {
        auto m = std::make_unique<TKavDBListObject>();
        m->ListId = intOf(result, row, at[0], 0);
        if (at[1] >= 0 && !result.isNull(row, at[1]))
            m->ObjectId = result.value(row, at[1]).toLongLong();
        // Without a table id column, the member takes the table the statement was run for.
        m->TableId = intOf(result, row, at[2], Table->TableID());
        m->Owner = at[3] >= 0 ? result.text(row, at[3]) : QString();
        m->GroupId = intOf(result, row, at[4], 0);
        m->Mode = intOf(result, row, at[5], 0);
        // -1 marks no sort number or no position; RestorePositions leaves alone members whose X
        // and Y are both negative.
        m->SortNumber = intOf(result, row, at[6], -1);
        m->X = intOf(result, row, at[7], -1);
        m->Y = intOf(result, row, at[8], -1);
        // The stored copies let StoreArrangement send only the members whose positions have
        // changed.
        m->StoredX = m->X;
        m->StoredY = m->Y;
        m->Table = Table;
        if (!textCols.empty()) {
            m->Caption = result.text(row, textCols.front());
            m->Texts.reserve(qsizetype(textCols.size()) - 1);
            for (std::size_t i = 1; i < textCols.size(); ++i)
                m->Texts << result.text(row, textCols[i]);
        }
        Members.push_back(std::move(m));
    }
}

bool TKavDBListViewForm::CloseQuery()
{
    // A viewer's save question answers "Avbryt" with the silent abort, and
    // may fail to save: either way the window stays, and the edits with it.
    bool canClose = false;
    // When KavGuarded catches an error, canClose stays false and the window stays open.
    KavGuarded(
        [&] { canClose = static_cast<TKavMultiObjectViewer *>(m_viewerArea)->CloseQuery(); });
    return canClose;
}

void TKavDBListViewForm::closeEvent(QCloseEvent *Event)
{
    if (!CloseQuery()) {
        Event->ignore();
        return;
    }
    QWidget::closeEvent(Event);
}

// =========================================================================
// Styles, positions, sorting

QAbstractItemView *TKavDBListViewForm::CurrentView() const
{
    // The report style shows the detail view; every other style uses the icon view.
    if (m_viewStyle == vsReport)
        return m_detailView;
    return m_iconView;
}

// Sets up the icon view for the style. List mode flows top to bottom with items fixed in place.
// The two icon styles flow left to right, move freely unless auto-arrange is on, and use the
// thumbnail size for large icons.
void TKavDBListViewForm::applyViewStyle()
{
    if (m_viewStyle == vsReport) {
        m_views->setCurrentWidget(m_detailView);
        return;
    }
    m_views->setCurrentWidget(m_iconView);
    if (m_viewStyle == vsList) {
        m_iconView->setViewMode(QListView::ListMode);
        m_iconView->setFlow(QListView::TopToBottom);
        m_iconView->setWrapping(true);
        m_iconView->setIconSize(QSize(16, 16));
        m_iconView->setMovement(QListView::Static);
        m_iconView->setResizeMode(QListView::Adjust);
        return;
    }
    m_iconView->setViewMode(QListView::IconMode);
    m_iconView->setFlow(QListView::LeftToRight);
    m_iconView->setWrapping(true);
    m_iconView->setResizeMode(QListView::Adjust);
    m_iconView->setIconSize(m_viewStyle == vsIcon ? m_thumbs.ThumbSize() : QSize(16, 16));
    m_iconView->setMovement(m_autoArrange ? QListView::Static : QListView::Free);
    // Drag and drop is set on the icon-style path.
    m_iconView->setDragDropMode(QAbstractItemView::DragDrop);
    m_iconView->setDefaultDropAction(Qt::CopyAction);
}

// Positions are recorded from the old style if it was an icon style, and restored in the new one,
// so free placement survives a trip through the list or report style.
void TKavDBListViewForm::SetViewStyle(TViewStyle Style)
{
    m_browser->ResetOrder();
    if (isIconStyle(m_viewStyle))
        RecordPositions();
    m_viewStyle = Style;
    applyViewStyle();
    if (isIconStyle(m_viewStyle) && !m_autoArrange)
        RestorePositions();
}

// Uses the same record, apply and restore order as SetViewStyle.
void TKavDBListViewForm::SetAutoArrange(bool On)
{
    m_browser->ResetOrder();
    if (isIconStyle(m_viewStyle))
        RecordPositions();
    m_autoArrange = On;
    applyViewStyle();
    if (isIconStyle(m_viewStyle) && !m_autoArrange)
        RestorePositions();
}

void TKavDBListViewForm::SortOnColumn(int Column)
{
    m_browser->ResetOrder();
    // Choosing the sorted column again flips the direction, while a new column sorts ascending.
    // For example, with column 1 ascending, choosing 1 gives descending, and then choosing 2 gives
    // column 2 ascending.
    if (Column == m_sortColumn)
        m_sortAscending = !m_sortAscending;
    else {
        m_sortColumn = Column;
        m_sortAscending = true;
    }
    m_model->sort(Column, m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_detailView->header()->setSortIndicatorShown(true);
    m_detailView->header()->setSortIndicator(Column, m_sortAscending ? Qt::AscendingOrder
                                                                     : Qt::DescendingOrder);
}

QList<int> TKavDBListViewForm::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_detailView->selectionModel()->selectedRows(0))
        rows << index.row();
    // Sorted so callers see the rows in model order whatever order they were selected in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TKavDBListViewForm::ShowMember(int Row)
{
    TKavDBListObject *member = m_model->Member(Row);
    // An invalid row gives a null member, and nothing is shown.
    if (!member)
        return;
    const QModelIndex index = m_model->index(Row, 0);
    QAbstractItemView *view = CurrentView();
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    view->scrollTo(index);
    static_cast<TKavMultiObjectViewer *>(m_viewerArea)
        ->ShowObject(member->TableId, member->ObjectIdText());
}

// Copies each item's current position in the view into the member's X and Y; nothing is stored to
// the database.
void TKavDBListViewForm::RecordPositions()
{
    if (!isIconStyle(m_viewStyle))
        return;
    for (int row = 0; row < m_model->MemberCount(); ++row) {
        const QPoint p = m_iconView->ItemPosition(m_model->index(row, 0));
        TKavDBListObject *m = m_model->Member(row);
        m->X = p.x();
        m->Y = p.y();
    }
}

void TKavDBListViewForm::RestorePositions()
{
    if (!isIconStyle(m_viewStyle) || m_autoArrange)
        return;
    for (int row = 0; row < m_model->MemberCount(); ++row) {
        const TKavDBListObject *m = m_model->Member(row);
        // Members whose X and Y are both negative keep the view's own placement, and a single
        // negative coordinate is clamped to 0. For example, X=-1 and Y=40 puts the item at (0,40).
        if (m->X >= 0 || m->Y >= 0)
            m_iconView->SetItemPosition(m_model->index(row, 0),
                                        QPoint(std::max(m->X, 0), std::max(m->Y, 0)));
    }
}

void TKavDBListViewForm::SnapToGrid()
{
    if (!isIconStyle(m_viewStyle) || m_model->MemberCount() == 0)
        return;
    m_browser->ResetOrder();
    // The cell is the grid size, or without a grid the first item's size plus the spacing. It is
    // at least 1x1, so the division is always defined.
    QSize cell = m_iconView->gridSize();
    if (!cell.isValid())
        cell = m_iconView->ItemRect(m_model->index(0, 0)).size() +
               QSize(m_iconView->spacing(), m_iconView->spacing());
    cell = cell.expandedTo(QSize(1, 1));
    for (int row = 0; row < m_model->MemberCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        const QPoint p = m_iconView->ItemPosition(index);
        // Each coordinate rounds to the nearest multiple of the cell size. For example, with an
        // 80x60 cell, (130,95) becomes (160,120).
        const QPoint snapped(int(std::lround(double(p.x()) / cell.width())) * cell.width(),
                             int(std::lround(double(p.y()) / cell.height())) * cell.height());
        m_iconView->SetItemPosition(index, snapped);
    }
}

std::vector<int> TKavDBListViewForm::RowsInDisplayOrder() const
{
    std::vector<int> rows(std::size_t(m_model->MemberCount()));
    for (int i = 0; i < int(rows.size()); ++i)
        rows[std::size_t(i)] = i;
    if (!isIconStyle(m_viewStyle))
        return rows;
    std::vector<QPoint> at(rows.size());
    for (int i = 0; i < int(rows.size()); ++i)
        at[std::size_t(i)] = m_iconView->ItemPosition(m_model->index(i, 0));
    // Rows are ordered top to bottom, then left to right; stable_sort keeps the model order for
    // items at the same position.
    std::stable_sort(rows.begin(), rows.end(), [&at](int a, int b) {
        const QPoint &pa = at[std::size_t(a)];
        const QPoint &pb = at[std::size_t(b)];
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return rows;
}

// Numbers the members 0 to n-1 in display order, after recording and snapping the positions in
// icon styles. Only members whose number changes are marked Modified and redrawn, which
// StoreArrangement then sends.
void TKavDBListViewForm::GenerateSortOrder()
{
    m_browser->ResetOrder();
    std::vector<int> order;
    if (isIconStyle(m_viewStyle)) {
        RecordPositions();
        SnapToGrid();
        order = RowsInDisplayOrder();
    } else {
        order = RowsInDisplayOrder();
    }
    for (int n = 0; n < int(order.size()); ++n) {
        TKavDBListObject *m = m_model->Member(order[std::size_t(n)]);
        if (m->SortNumber != n && n >= 0) {
            m->SortNumber = n;
            m->Modified = true;
            m_model->MemberChanged(order[std::size_t(n)]);
        }
    }
    // Puts the icons back in their recorded places after the snap and the renumbering.
    if (isIconStyle(m_viewStyle) && !m_autoArrange)
        RestorePositions();
}

// Only kind-0 lists can store their arrangement. In icon styles the view's current positions are
// stored, elsewhere the recorded X and Y. One server call is made per member that is Modified or
// has moved since it was last stored, then the session commits.
void TKavDBListViewForm::StoreArrangement()
{
    if (m_list->GetListKind() != 0) {
        L1ShowInformation(QStringLiteral("Kan ikkje lagre ordning for denne listetypen"));
        return;
    }
    const TKavWait wait = TKavWaitManager::CreateWait();
    const bool icons = isIconStyle(m_viewStyle);
    const int listId = m_list->GetListId();
    try {
        for (int row = 0; row < m_model->MemberCount(); ++row) {
            TKavDBListObject *m = m_model->Member(row);
            const QPoint p =
                icons ? m_iconView->ItemPosition(m_model->index(row, 0)) : QPoint(m->X, m->Y);
            if (!m->Modified && p == QPoint(m->StoredX, m->StoredY))
                continue;
            m_session->call(ServerCall(QStringLiteral("lister__pakke"),
                                       QStringLiteral("objekt_ordning"),
                                       kPlace + QStringLiteral(".StoreArrangement"))
                                .arg(listId)
                                .arg(m->TableId)
                                .arg(m->ObjectId)
                                .arg(p.x())
                                .arg(p.y())
                                .arg(m->SortNumber));
            // After a successful call the stored state matches, so the next store skips this
            // member.
            m->X = m->StoredX = p.x();
            m->Y = m->StoredY = p.y();
            m->Modified = false;
        }
    } catch (...) {
        // Those stored before keep their changes.
        m_session->commit();
        throw;
    }
    m_session->commit();
}

// Groups the selected rows by table and removes from the model only the rows of tables whose
// RemoveObject succeeded.
void TKavDBListViewForm::RemoveSelected()
{
    m_browser->ResetOrder();
    const QList<int> rows = SelectedRows();
    // One call per table, in the order the tables come.
    std::vector<int> tableOrder;
    std::map<int, std::pair<QStringList, QList<int>>> byTable;
    for (int row : rows) {
        const TKavDBListObject *m = m_model->Member(row);
        auto &entry = byTable[m->TableId];
        if (entry.first.isEmpty())
            tableOrder.push_back(m->TableId);
        entry.first << m->ObjectIdText();
        entry.second << row;
    }
    QList<int> removed;
    for (int tableId : tableOrder) {
        const auto &entry = byTable[tableId];
        if (m_list->RemoveObject(tableId, entry.first))
            removed << entry.second;
    }
    m_model->RemoveRows(removed);
}

// =========================================================================
// Thumbnails

void TKavDBListViewForm::RefreshThumbnails()
{
    // Dropping the cached thumbnails makes ThumbnailOf build them again on the next paint.
    for (int row = 0; row < m_model->MemberCount(); ++row)
        m_model->Member(row)->Thumbnail.reset();
    CurrentView()->viewport()->update();
}

void TKavDBListViewForm::EditThumbnailSize()
{
    // Nothing changes when the dialog is cancelled.
    if (!m_thumbs.Execute(this))
        return;
    RefreshThumbnails();
    applyViewStyle();
    if (isIconStyle(m_viewStyle) && !m_autoArrange)
        RestorePositions();
}

// The thumbnail is built on first use and cached on the member until RefreshThumbnails clears it.
QImage TKavDBListViewForm::ThumbnailOf(TKavDBListObject &Member)
{
    if (!Member.Thumbnail)
        Member.Thumbnail = makeThumbnail(Member);
    return *Member.Thumbnail;
}

// Reads the first image field of the member's table, looking the row up by the first key field,
// and scales the first non-NULL value. A picture that cannot be read gives the table's icon marked
// as not shown. A failed query, or no picture field, gives the plain table icon.
QImage TKavDBListViewForm::makeThumbnail(TKavDBListObject &Member)
{
    QImage thumbnail;
    Member.PictureError.clear();
    TKavMetaData_Table *table = Member.Table;
    if (table && m_session) {
        const TKavMetaData_Field *picture = nullptr;
        // Only the first field with image info is used.
        for (int i = 0; i < table->GetFieldCount() && !picture; ++i)
            if (table->GetField(i)->ImageInfo())
                picture = table->GetField(i);
        const QString key = table->Key().GetFieldName(0);
        if (picture && !key.isEmpty()) {
            try {
                // The table and field names go through KavDBListSQLName; the object id is bound as
                // a parameter.
                const QString name = KavDBListSQLName(table->GetSQLName());
                const PgResult result = m_session->execute(
                    SqlStatement(QStringLiteral("select ") + name + QLatin1Char('.') +
                                     KavDBListSQLName(picture->Name()) + QStringLiteral(" from ") +
                                     name + QStringLiteral(" where ") + name + QLatin1Char('.') +
                                     KavDBListSQLName(key) + QStringLiteral(" = :objectId"),
                                 kPlace + QStringLiteral(".GetThumbnail"))
                        .bind(QStringLiteral("objectId"), Member.ObjectId));
                // Stops at the first row that gives a thumbnail.
                for (int row = 0; row < result.rowCount() && thumbnail.isNull(); ++row) {
                    if (result.isNull(row, 0))
                        continue;
                    try {
                        thumbnail = KavThumbnailOfBytes(result.bytes(row, 0), m_thumbs);
                    } catch (const EKavError &e) {
                        // The picture is there but cannot be shown: marked.
                        Member.PictureError = e.message();
                        DebugWindow().Warning(QStringLiteral("Kan ikke lese bilde: ") +
                                              e.message());
                        break;
                    }
                }
            } catch (const EKavAbort &) {
                // An abort is passed on; any other error only falls back to the table's icon.
                throw;
            } catch (const std::exception &e) {
                // "Kan ikke lese bilde": the member shows its table's icon.
                DebugWindow().Warning(QStringLiteral("Kan ikke lese bilde: ") + KavErrorText(e));
                thumbnail = QImage();
            }
        }
    }
    // A picture read error, set above, takes precedence over any thumbnail found.
    if (!Member.PictureError.isEmpty())
        return KavUnshownThumbnail(m_model->SmallImageOf(Member), m_thumbs);
    if (thumbnail.isNull())
        thumbnail = m_model->SmallImageOf(Member);
    return thumbnail;
}

// =========================================================================
// The popup menu

void TKavDBListViewForm::buildPopup()
{
    // updatePopup and popupClicked find actions again by object name, so the names and data values
    // here must stay in step with them.
    m_popup = new QMenu(this);
    const auto add = [this](QMenu *Menu, const QString &Text, const QString &Name,
                            bool Checkable = false) {
        QAction *a = Menu->addAction(Text);
        a->setObjectName(Name);
        a->setCheckable(Checkable);
        return a;
    };
    QMenu *view = m_popup->addMenu(QStringLiteral("&Vis"));
    view->menuAction()->setObjectName(QStringLiteral("Vis"));
    auto *styles = new QActionGroup(view);
    const QStringList styleTexts{QStringLiteral("S&tore ikon/Miniatyrer"),
                                 QStringLiteral("S&må ikon"), QStringLiteral("&Liste"),
                                 QStringLiteral("&Detaljer")};
    for (int i = 0; i < styleTexts.size(); ++i) {
        // Vis0 to Vis3 carry their index as data, which popupClicked casts to TViewStyle, and
        // updatePopup checks Vis plus int(m_viewStyle). The enum order must therefore match this
        // list.
        QAction *a = add(view, styleTexts.at(i), QStringLiteral("Vis%1").arg(i), true);
        a->setData(i);
        styles->addAction(a);
    }
    QMenu *thumbs = m_popup->addMenu(QStringLiteral("&Minityrer"));
    thumbs->menuAction()->setObjectName(QStringLiteral("Minityrer"));
    add(thumbs, QStringLiteral("Vis &minityrer"), QStringLiteral("VisMinityrer"), true);
    add(thumbs, QStringLiteral("&Frisk opp"), QStringLiteral("FriskOpp"));
    thumbs->addSeparator();
    add(thumbs, QStringLiteral("&Størrelse..."), QStringLiteral("Storrelse"));
    add(thumbs, QStringLiteral("Vis &lerret"), QStringLiteral("VisLerret"), true);
    thumbs->addSeparator();
    add(thumbs, QStringLiteral("&Hurtig forminsking"), QStringLiteral("HurtigForminsking"), true);
    thumbs->addSeparator();
    QMenu *filters = thumbs->addMenu(QStringLiteral("&Filter"));
    filters->menuAction()->setObjectName(QStringLiteral("Filter"));
    auto *filterGroup = new QActionGroup(filters);
    const QStringList filterTexts{QStringLiteral("&Box"),     QStringLiteral("&Triangle"),
                                  QStringLiteral("&Hermite"), QStringLiteral("B&ell"),
                                  QStringLiteral("&Spline"),  QStringLiteral("&Lanczos3"),
                                  QStringLiteral("&Mitchell")};
    for (int i = 0; i < filterTexts.size(); ++i) {
        QAction *a = add(filters, filterTexts.at(i), QStringLiteral("Filter%1").arg(i), true);
        a->setData(i);
        filterGroup->addAction(a);
    }
    m_popup->addSeparator();
    QMenu *sort = m_popup->addMenu(QStringLiteral("&Sorter"));
    sort->menuAction()->setObjectName(QStringLiteral("Sorter"));
    // The data values are the columns that SortOnColumn sorts on: 0, 1 and 2.
    add(sort, QStringLiteral("&Navn"), QStringLiteral("SorterNavn"))->setData(0);
    add(sort, QStringLiteral("&Type"), QStringLiteral("SorterType"))->setData(1);
    add(sort, QStringLiteral("&Egendefinert"), QStringLiteral("SorterEgendefinert"))->setData(2);
    sort->addSeparator();
    add(sort, QStringLiteral("&Autosorter"), QStringLiteral("Autosorter"), true);
    add(m_popup, QStringLiteral("&Rydd opp"), QStringLiteral("RyddOpp"));
    m_popup->addSeparator();
    add(m_popup, QStringLiteral("&Generer sorteringsorden"), QStringLiteral("GenererSortering"));
    m_popup->addSeparator();
    add(m_popup, QStringLiteral("&Lagre organisering"), QStringLiteral("LagreOrganisering"));
    m_popup->addSeparator();
    add(m_popup, QStringLiteral("&Slett"), QStringLiteral("Slett"));
    // The checks and visibility are refreshed each time before the menu opens.
    connect(m_popup, &QMenu::aboutToShow, this, [this] { updatePopup(); });
    connect(m_popup, &QMenu::triggered, this,
            [this](QAction *Action) { KavGuarded([&] { popupClicked(Action); }); });
}

void TKavDBListViewForm::updatePopup()
{
    const auto find = [this](const QString &Name) {
        return m_popup->findChild<QAction *>(Name, Qt::FindChildrenRecursively);
    };
    // With a selection only Slett shows; without one, the view, sort and arrangement entries show
    // instead.
    const bool selection = !SelectedRows().isEmpty();
    const bool icons = isIconStyle(m_viewStyle);
    find(QStringLiteral("Slett"))->setVisible(selection);
    for (const char *name : {"Sorter", "RyddOpp", "GenererSortering", "LagreOrganisering", "Vis"})
        find(QString::fromLatin1(name))->setVisible(!selection);
    QAction *thumbs = find(QStringLiteral("Minityrer"));
    thumbs->setVisible(m_thumbs.DisplayMenu);
    // The thumbnail submenu shows only when DisplayMenu is set, and works only in the large-icon
    // style.
    thumbs->setEnabled(m_viewStyle == vsIcon);
    find(QStringLiteral("Vis%1").arg(int(m_viewStyle)))->setChecked(true);
    find(QStringLiteral("Autosorter"))->setChecked(m_autoArrange);
    find(QStringLiteral("Autosorter"))->setEnabled(icons);
    find(QStringLiteral("RyddOpp"))->setEnabled(icons);
    find(QStringLiteral("VisMinityrer"))->setChecked(m_thumbs.DisplayThumbs);
    find(QStringLiteral("VisLerret"))->setChecked(m_thumbs.DrawCanvas);
    find(QStringLiteral("HurtigForminsking"))->setChecked(m_thumbs.QuickStretch);
    // The filter choice only matters when quick stretching is off.
    find(QStringLiteral("Filter"))->setEnabled(!m_thumbs.QuickStretch);
    find(QStringLiteral("Filter%1").arg(int(m_thumbs.StretchFilter)))->setChecked(true);
}

// Chooses the action by object name.
void TKavDBListViewForm::popupClicked(QAction *Action)
{
    m_browser->ResetOrder();
    const QString name = Action->objectName();
    // The length test separates Vis0 to Vis3 (4 characters) from VisMinityrer and VisLerret. For
    // example, Vis2 selects style 2.
    if (name.startsWith(QLatin1String("Vis")) && name.size() == 4) {
        SetViewStyle(TViewStyle(Action->data().toInt()));
    } else if (name == QLatin1String("VisMinityrer")) {
        m_thumbs.DisplayThumbs = !m_thumbs.DisplayThumbs;
        CurrentView()->viewport()->update();
    } else if (name == QLatin1String("FriskOpp")) {
        RefreshThumbnails();
    } else if (name == QLatin1String("Storrelse")) {
        EditThumbnailSize();
    } else if (name == QLatin1String("VisLerret")) {
        m_thumbs.DrawCanvas = !m_thumbs.DrawCanvas;
        RefreshThumbnails();
    } else if (name == QLatin1String("HurtigForminsking")) {
        m_thumbs.QuickStretch = !m_thumbs.QuickStretch;
        RefreshThumbnails();
    } else if (name.startsWith(QLatin1String("Filter")) && name.size() == 7) {
        // Filter0 to Filter6 are 7 characters long, so the Filter submenu itself never lands here.
        m_thumbs.StretchFilter = TKavResamplingFilter(Action->data().toInt());
        RefreshThumbnails();
    } else if (name.startsWith(QLatin1String("Sorter")) && name != QLatin1String("Sorter")) {
        // Clearing the sort column first means SortOnColumn always sorts ascending here and never
        // flips the direction.
        m_sortColumn = -1;
        SortOnColumn(Action->data().toInt());
    } else if (name == QLatin1String("Autosorter")) {
        SetAutoArrange(!m_autoArrange);
    } else if (name == QLatin1String("RyddOpp")) {
        SnapToGrid();
    } else if (name == QLatin1String("GenererSortering")) {
        GenerateSortOrder();
    } else if (name == QLatin1String("LagreOrganisering")) {
        StoreArrangement();
    } else if (name == QLatin1String("Slett")) {
        RemoveSelected();
    }
}

void TKavDBListViewForm::showContextMenu(QAbstractItemView *View, const QPoint &Pos)
{
    // The position comes in viewport coordinates and is mapped to the screen for the popup.
    m_popup->popup(View->viewport()->mapToGlobal(Pos));
}

} // namespace kav
