// The search window as a list window, and what moves objects in and out of
// it: the clipboard, drag and drop of rows and of the search, saving into
// lists, and the operations offered for a drop and for chosen rows.

#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/Services/KavThreadMessages.h"
#include "Lib/Skjemasystem/Clipboard/Kav_ClipBrd.h"
#include "Lib/Skjemasystem/Control/KAV_OperationMenus.h"
#include "Lib/Skjemasystem/Grid/KAV_MetaData_ExpressGrid.h"
#include "Lib/Skjemasystem/Grid/L1ExpressGrid.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QueryConstraints.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDrag>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPair>
#include <QSet>
#include <QTreeView>

#include <algorithm>

namespace kav {

namespace {

// Prefix for the context strings given to MustFindPrimaryKeyField and KavRaiseInternalError, so
// that their messages name the method they came from.
const QString kListsClassName = QStringLiteral("TfrmObjektRedigering");
// Thrown by selectedIDs when copying, cutting or saving chosen rows into a list, whenever the
// window has no key field or its key is not exactly one column.
const QString kNoKeyForClipboard =
    QStringLiteral("Tabellen må ha primærnøkkel bestående av nøyaktig ett felt for klipp og lim");
// Thrown by grid1StartDrag under the same rule about the key as the clipboard message.
const QString kNoKeyForDrag =
    QStringLiteral("Tabellen må ha primærnøkkel bestående av nøyaktig ett felt for drag'n-drop");
// Thrown wherever m_keyField is still null, before any row or list work is done.
const QString kNoSearchYet = QStringLiteral("Du må først utføre et søk.");

// The column the query builder selects the root's key into first (its
// "rowid"), by its exact name.
bool isRowIDColumn(const QString &Name)
{
    // Compares the whole name without regard to case: "ROWID" matches, but "ROWID_2" or
    // "OBJ_ROWID" do not.
    return Name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0;
}

// Keeps a dataset's views quiet while a loop works on it.
struct TControlsDisabled
{
    // Controls are disabled here and enabled again in the destructor, so they come back even when
    // an exception leaves the scope. The pointer is not owned, and the dataset must outlive this
    // object.
    explicit TControlsDisabled(DataSet *DataSet) : m_dataSet(DataSet)
    {
        m_dataSet->disableControls();
    }
    ~TControlsDisabled() { m_dataSet->enableControls(); }
    DataSet *m_dataSet;
};

} // namespace

// ===========================================================================
// The drag object of result rows

TKavTableObjectsDragObject_FromBrowser::TKavTableObjectsDragObject_FromBrowser(
    QWidget *Control, KavGrid *SourceGrid, TKavMetaData_Table *Table)
    : TKavTableObjectsDragObject(Control, Table), m_sourceGrid(SourceGrid)
{
    // A drag from the browser always names its grid: SourceGrid and grid1EndDrag rely on it to
    // tell this window's own drags apart.
    KAV_ASSERT(SourceGrid, "TKavTableObjectsDragObject_FromBrowser.Create: SourceGrid");
}

// Returns the grid given at construction, cast back from what the stored pointer's data() returns.
KavGrid *TKavTableObjectsDragObject_FromBrowser::SourceGrid() const
{
    return static_cast<KavGrid *>(m_sourceGrid.data());
}

// Once m_modifiers holds a value, grid1DragOver has handed over the target window's modifiers, and
// those win over the base class's answer.
Qt::KeyboardModifiers TKavTableObjectsDragObject_FromBrowser::keyboardModifiers() const
{
    return m_modifiers ? *m_modifiers : TKavTableObjectsDragObject::keyboardModifiers();
}

// ===========================================================================
// The subquery of a list

QString KavListSubQuery(const IKavDBList &List)
{
    // Kind 0 lists keep their object ids in LISTER__LISTEDATA. Kind 1 lists carry their own SQL,
    // which passes through KavCheckedListSelect. Any other kind asserts and yields an empty
    // string.
    switch (List.GetListKind()) {
    case 0:
        // For example, list id 42 gives "(SELECT OBJEKT_ID FROM LISTER__LISTEDATA WHERE
        // LISTE_ID=42)".
        return QStringLiteral("(SELECT OBJEKT_ID FROM LISTER__LISTEDATA WHERE LISTE_ID=") +
               QString::number(List.GetListId()) + QLatin1Char(')');
    case 1: return KavCheckedListSelect(List.GetQuery());
    default: KAV_ASSERT(false, "KavListSubQuery: a list of kind 0 or 1"); return QString();
    }
}

// ===========================================================================
// Opening a list

TfrmObjektRedigering *TfrmObjektRedigering::BrowseList(TKAV_MetaController *MetaController,
                                                       const IKavDBListPtr &List)
{
    KAV_ASSERT(MetaController, "TfrmObjektRedigering.BrowseList: MetaController");
    KAV_ASSERT(MetaController->MetaData(), "TfrmObjektRedigering.BrowseList: MetaData");
    KAV_ASSERT(List, "TfrmObjektRedigering.BrowseList: List");
    // The list's table is looked up before any window exists, so an unknown table id throws with
    // nothing left to clean up.
    TKavMetaData_Table *table = MetaController->MetaData()->FindTableByID(List->GetTableId());
    if (!table)
        throw EKavError(QStringLiteral("Fant ikke tilhørende tabell"));
    auto args = std::make_shared<TKavBrowseTableArguments>(table, nullptr);
    // From here on a window exists. Each failure below goes to the catch, which removes the window
    // before rethrowing.
    TfrmObjektRedigering *window = BrowseTable(MetaController, args);
    // The guard turns null if the window is deleted while the list loads, so the catch never
    // deletes it a second time.
    QPointer<TfrmObjektRedigering> guard(window);
    try {
        window->m_list = List;
        // The green header marks a list window.
        window->m_header->setStyleSheet(QStringLiteral(
            "QLabel { color: white; font-weight: bold; padding-left: 6px; background: "
            "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #008000, stop:1 #c8ffc8); }"));
        const QString name = List->GetName();
        // An empty name leaves the header and the titles as BrowseTable set them.
        if (!name.isEmpty()) {
            window->m_header->setText(name);
            window->setWindowTitle(name);
            // The enclosing frame, such as an MDI subwindow, shows the list's name too.
            if (QWidget *frame = window->parentWidget())
                frame->setWindowTitle(name);
        }
        // Kinds 0 and 1 search through the list's subquery without the inspector's search values.
        // Kind 2 loads its stored XML query and runs it.
        switch (List->GetListKind()) {
        case 0:
        case 1: window->listSearch(KavListSubQuery(*List), false); break;
        case 2: {
            const QString xml = List->GetQuery().trimmed();
            if (xml.isEmpty())
                throw EKavError(
                    QStringLiteral("Lista skulle vært definert via en XML query, men var tom."));
            // The query is loaded into the builder and the inspector first, because ExecuteSearch
            // runs what they hold.
            window->loadStoredQuery(xml);
            window->ExecuteSearch();
            break;
        }
        default: KAV_ASSERT(false, "TfrmObjektRedigering.BrowseList: the list's kind");
        }
    } catch (...) {
        // Nothing of a list that cannot be shown stays on screen.
        if (guard) {
            // Deleting a QMdiSubWindow frame also deletes the window it holds as a child. Without
            // such a frame, only the window is deleted.
            QWidget *frame = guard->parentWidget();
            if (frame && frame->inherits("QMdiSubWindow"))
                delete frame;
            else
                delete guard.data();
        }
        // The caller still gets the original error after the cleanup.
        throw;
    }
    return window;
}

// Builds and starts a search whose rows are limited to the keys returned by SubQuery. BrowseList
// uses it for list kinds 0 and 1.
void TfrmObjektRedigering::listSearch(const QString &SubQuery, bool WithSearchValues)
{
    // The wait object lasts until the method returns, which covers building the SQL and starting
    // the search.
    TKavWait wait = TKavWaitManager::CreateWait();
    prepareSearch();
    KAV_ASSERT(m_queryBuilder, "TfrmObjektRedigering.ListSearch: QueryBuilder");
    // The subquery is matched against this primary key field of the window's table.
    TKavMetaData_Field *key =
        m_table->MustFindPrimaryKeyField(kListsClassName + QStringLiteral(".ListSearch"));
    m_queryBuilder->SetOuterJoinLayoutNodes(m_chkUseOuterJoins->isChecked());
    // The builder's state is set to 0 before the optional inspector constraints and the sort order
    // are stored, and to 1 before the list's constraint is added. loadStoredQuery sets state 2 for
    // a loaded query.
    m_queryBuilder->SetState(0);
    if (WithSearchValues)
        m_inspector->StoreConstraints(m_queryBuilder);
    ApplySortChooser(m_cboSortering, m_queryBuilder);
    m_queryBuilder->SetState(1);
    // Adds "key IN (SubQuery)" at the root node. With list 42 of kind 0, only rows whose key is
    // among that list's stored object ids are returned.
    m_queryBuilder->GetConstraints()->Add(TKavInSubQueryConstraint::CreateFromProgramSQL(
        m_queryBuilder->GetRootNode(), key, SubQuery));
    const QString sql = m_queryBuilder->GetSQL();
    traceSQL(sql);
    // A list's own SQL may only read: the server refuses whatever it would write.
    m_dataSet->setReadOnlyTransaction(m_list && m_list->GetListKind() == 1);
    startSearch(sql, 0);
}

// ===========================================================================
// Rows: the clipboard, removing and adding

QStringList TfrmObjektRedigering::selectedIDs(const QString &NoKeyText) const
{
    // Both a key field and a one-column key are needed, because each row is identified by a single
    // value.
    if (!m_keyField || !hasOneColumnKey())
        throw EKavError(NoKeyText);
    QStringList ids;
    // Reads the key field's value from each selected record of the grid into ids.
    L1ExpressGrid_AddIDsOfSelectedRecords(m_grid, m_keyField->name(), ids);
    return ids;
}

// Builds text of the chosen rows: visible cells joined by tabs, each line ended by CRLF.
QString TfrmObjektRedigering::selectedRowsAsText() const
{
    std::vector<int> rows = m_grid->selectedDataSetRows();
    // A single-select grid with nothing selected falls back to the focused row. A multi-select
    // grid with nothing selected yields an empty string.
    if (rows.empty() && m_grid->focusedDataSetRow() >= 0 && !m_grid->multiSelect())
        rows.push_back(m_grid->focusedDataSetRow());
    // Sorting makes the text follow dataset order, whatever order the rows were selected in.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const int row : rows) {
        QStringList cells;
        for (int c = 0; c < m_grid->columnCount(); ++c) {
            const KavGridColumn *column = m_grid->column(c);
            if (column->visible())
                cells << m_grid->displayText(row, column);
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    // Rows with cells A, B and C, D give "A\tB\r\nC\tD\r\n". The final line ends with CRLF too.
    return lines.isEmpty() ? QString()
                           : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void TfrmObjektRedigering::CopySelectedRows()
{
    // selectedIDs throws before anything is written, so a failed copy leaves the clipboard as it
    // was.
    const QStringList ids = selectedIDs(kNoKeyForClipboard);
    TKavTableObjectsClipboardObject objects;
    objects.AddObjects(m_tableID, ids);
    // The clipboard gets two things: the ids under this window's table id, for pasting into lists,
    // and the plain text, for other programs.
    objects.WriteToClipboard(selectedRowsAsText());
}

bool TfrmObjektRedigering::confirmRemoveFromList()
{
    KAV_ASSERT(m_list, "TfrmObjektRedigering: not a list window");
    // The list's name fills the %s. The method returns true only when the first button is the
    // answer.
    return KavSuppressibleMessageDlg(
               QStringLiteral("Slett fra liste"), TMsgDlgType::mtConfirmation,
               QStringLiteral("Denne operasjonen vil slette markerte objekter fra listen '%s'"),
               {m_list->GetName()}, {QStringLiteral("&Slett"), QStringLiteral("&Avbryt")}, 0, 1,
               kavHiddenMessagesKey()) == 0;
}

void TfrmObjektRedigering::removeSelectedRowsFromList()
{
    KAV_ASSERT(m_list, "TfrmObjektRedigering: not a list window");
    // Without a key field no search has set up the rows, so there is nothing to remove.
    if (!m_keyField)
        throw EKavError(kNoSearchYet);
    refuseSecondSearch();
    // Unlike selectedRowsAsText, this has no fallback to the focused row: with no selection,
    // nothing is removed.
    std::vector<int> rows = m_grid->selectedDataSetRows();
    // From the last row up, so that the rows still to go keep their numbers.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (const int row : rows) {
        // A row number beyond the dataset's current row count is skipped, not moved to.
        if (row >= m_dataSet->rowCount())
            continue;
        // The dataset is positioned on the row because remove() acts on the current row.
        m_dataSet->moveTo(row);
        try {
            // An EKavAbort keeps just this row. Any other exception ends the loop, and the rows
            // later in the list (lower numbers) stay while those already removed are gone.
            m_dataSet->remove();
        } catch (const EKavAbort &) {
            // The list has said why it kept this one; the row stays.
        }
    }
}

void TfrmObjektRedigering::DeleteSelectedRows()
{
    // Nothing is removed unless the user confirms.
    if (!confirmRemoveFromList())
        return;
    removeSelectedRowsFromList();
}

void TfrmObjektRedigering::CutSelectedRows()
{
    if (!confirmRemoveFromList())
        return;
    // The copy comes before the removal, so the ids are taken while the rows still exist. A copy
    // that fails on the key throws before any row is removed.
    CopySelectedRows();
    removeSelectedRowsFromList();
}

void TfrmObjektRedigering::PasteFromClipboard()
{
    KAV_ASSERT(m_list, "TfrmObjektRedigering.Paste: not a list window");
    TKavTableObjectsClipboardObject objects;
    // Only ids stored under this window's table id are taken from the clipboard.
    objects.ReadFromClipboard();
    const QStringList ids = objects.GetObjectIDs(m_tableID);
    // Objects of other tables never reach the list (nor the server, which
    // would refuse them): the user is told how many were left out, as for
    // the ids the server refuses.
    const int others = objects.CountObjectsOfOtherTables(m_tableID);
    // When the list refuses the add, the method returns at once and no count is shown. With no ids
    // of this table, it goes straight to the report.
    if (!ids.isEmpty() && !AddObjectsToList(ids))
        return;
    // Gets the number of objects left out and the total seen. For example, 3 ids of this table and
    // 2 of others give 2 out of 5.
    KavShowDBListRefused(others, int(ids.size()) + others, m_list->GetName(), m_tableID,
                         m_metaController);
}

bool TfrmObjektRedigering::AddObjectsToList(const QStringList &IDs)
{
    KAV_ASSERT(m_list, "TfrmObjektRedigering.AddObjectsToList: not a list window");
    if (!m_keyField)
        throw EKavError(kNoSearchYet);
    // The rows are read on the window's session, which must be free.
    refuseSecondSearch();
    TKavMetaData_Field *key =
        m_table->MustFindPrimaryKeyField(kListsClassName + QStringLiteral(".AddObjectsToList"));
    // Each id must be a literal of the key's type before the list gets it.
    KavSQLIdList(IDs, key);
    QStringList added;
    // On refusal nothing is added to the window. Otherwise only the ids the list reports in added
    // get rows here.
    if (!m_list->AddObjects(m_tableID, IDs, &added))
        return false;
    if (!added.isEmpty())
        appendRowsOf(added);
    return true;
}

// Reads the rows with the given ids through the window's query builder and appends them to the
// shown dataset, without running a new search.
void TfrmObjektRedigering::appendRowsOf(const QStringList &IDs)
{
    TKavMetaData_Field *key =
        m_table->MustFindPrimaryKeyField(kListsClassName + QStringLiteral(".AddObjectsToList"));
    // The ids go into the IN list in reverse order.
    QStringList reversed = IDs;
    std::reverse(reversed.begin(), reversed.end());
    auto constraint = std::make_shared<TKavInSubQueryConstraint>(m_queryBuilder->GetRootNode(), key,
                                                                 KavSQLIdList(reversed, key));
    // Here outer joins are always on, while listSearch follows the checkbox. The inspector's
    // constraints and the sort order are stored as for a search.
    m_queryBuilder->SetOuterJoinLayoutNodes(true);
    ApplySortChooser(m_cboSortering, m_queryBuilder);
    m_inspector->StoreConstraints(m_queryBuilder);
    // This adds the IN constraint to the builder's own constraints.
    m_queryBuilder->GetConstraints()->Add(constraint);
    const QString sql = m_queryBuilder->GetSQL();
    traceSQL(sql);

    // A separate dataset on the window's connection does the reading, so the shown dataset keeps
    // its rows and its position.
    DataSet query;
    m_dbServices->AssignConnectionTo(&query);
    // Everything is fetched at once and only read, so the loop below walks all result rows.
    query.setFetchOnDemand(false);
    query.setReadOnly(true);
    query.setSql(sql);
    query.open();
    DataSet *ds = m_dataSet.get();
    for (query.first(); !query.eof(); query.next()) {
        // Each result row becomes a new row in the shown dataset, which is filled and then posted.
        ds->append();
        try {
            // Each column goes to the field of its name. The builder's row-id
            // column is not copied as a value: it is the row's id, handed back
            // by the apply handler for the inserted row. Only that column is
            // meant: a table's own column may have "rowid" in its name.
            QString rowID;
            for (int c = 0; c < query.fieldCount(); ++c) {
                const DataSetField *from = query.field(c);
                if (isRowIDColumn(from->name())) {
                    rowID = from->asString();
                    continue;
                }
                // A column with no field of the same name in the shown dataset is skipped.
                if (DataSetField *to = ds->findField(from->name()))
                    to->setValue(from->value());
            }
            // Set before post() so the handler that applies the insert can read it. It is cleared
            // after each row, on success and on failure alike.
            m_insertedRowID = rowID;
            // The key field may be the row-id column itself (a layout without the key).
            if (m_keyField && isRowIDColumn(m_keyField->name()))
                m_keyField->setAsString(rowID);
            ds->post();
        } catch (...) {
            // cancel() drops the unfinished row. Rows posted before it stay, and the error goes to
            // the caller.
            ds->cancel();
            m_insertedRowID.clear();
            throw;
        }
        m_insertedRowID.clear();
    }
}

// ===========================================================================
// Saving into lists

int TfrmObjektRedigering::tableForObjectsIn(const IKavDBList &List) const
{
    // A mixed list has no table of its own (0): its members are stored with
    // the table they belong to, which is this window's.
    return List.GetTableId() != 0 ? List.GetTableId() : m_tableID;
}

// Stores the builder's current query as XML in the list the action has chosen. With no list
// chosen, nothing is done.
void TfrmObjektRedigering::SaveSearchInList(IKavListActionSaveInSearchList *Action)
{
    KAV_ASSERT(Action, "TfrmObjektRedigering.SaveSearchInList: Action");
    const IKavDBListPtr list = Action->GetSelectedList();
    if (!list)
        return;
    list->SetQuery(m_queryBuilder->SaveToXML());
}

void TfrmObjektRedigering::SaveRowsInPickList(IKavListActionSaveInPickList *Action)
{
    KAV_ASSERT(Action, "TfrmObjektRedigering.SaveRowsInPickList: Action");
    // The ids are read before the list is asked for, so a table without a one-column key throws
    // first.
    const QStringList ids = selectedIDs(kNoKeyForClipboard);
    const IKavDBListPtr list = Action->GetSelectedList();
    if (!list)
        return;
    QStringList added;
    // What AddObjects returns, and the added ids, are not used here: the window's rows do not
    // change.
    list->AddObjects(tableForObjectsIn(*list), ids, &added);
}

// For a kind 0 list the chosen rows' ids are added. For a kind 2 list its query is replaced by the
// builder's XML. Other kinds, and objects that are not lists, are left untouched.
void TfrmObjektRedigering::SaveInDirectoryObject(const IKavDirectoryContentObjectPtr &Object)
{
    const auto list = std::dynamic_pointer_cast<IKavDBList>(Object);
    if (!list)
        return;
    switch (list->GetListKind()) {
    case 0: {
        const QStringList ids = selectedIDs(kNoKeyForClipboard);
        QStringList added;
        // A list with table id 0 gets its objects under this window's table: table 0 and window
        // table 17 give 17.
        list->AddObjects(tableForObjectsIn(*list), ids, &added);
        break;
    }
    case 2: list->SetQuery(m_queryBuilder->SaveToXML()); break;
    default: break; // an SQL list keeps its query
    }
}

// Narrows the save dialog to lists of this table, then tells whether saving is possible now.
bool TfrmObjektRedigering::UpdateDirectorySaveAction(IKavDirectoryContentObjectSaveAction *Action)
{
    IKavDirectorySaveDialog *dialog = Action ? Action->GetDialog() : nullptr;
    if (!dialog)
        return false;
    // Each filter of the list-of-table kind is set to this window's table. Other filters are left
    // as they are.
    for (int i = 0; i < dialog->FilterCount(); ++i)
        if (auto *filter = dynamic_cast<IKavDirectoryFilterSaveInListOfTableType *>(
                dialog->GetFilterByIndex(i)))
            filter->SetTableId(m_tableID);
    dialog->Refresh();
    // Saving is possible only when the dataset is open and no search is running.
    return m_dataSet->isActive() && !IsSearching();
}

// ===========================================================================
// Dragging rows

QMimeData *TfrmObjektRedigering::grid1StartDrag(const std::vector<int> &Rows)
{
    // Without a key field and a one-column key, no row can be named by a single id.
    if (!m_keyField || !hasOneColumnKey())
        throw EKavError(kNoKeyForDrag);
    // This grid is both the drag's control and its source grid, which the drop and end handlers
    // compare against.
    auto *drag = TKavDragControlObject::Create<TKavTableObjectsDragObject_FromBrowser>(
        m_grid, m_grid, m_table);
    QStringList *ids = drag->GetObjectIDs();
    const int keyIndex = m_keyField->index();
    // The ids follow the order of Rows and are read from the key column of the dataset.
    for (const int row : Rows)
        ids->append(m_dataSet->valueAt(row, keyIndex).toString());
    // Only a writeable list window offers key modes, so only there can a drag move rows.
    if (m_list && m_list->GetWriteable()) {
        // Shift moves the rows out of the list: they look emptied meanwhile.
        drag->UseKeyModes = true;
        // The guard makes the callback do nothing once the window is gone. Accept is always set,
        // so every mode change is allowed.
        QPointer<TfrmObjektRedigering> self(this);
        drag->OnModeChange = [self](TKavDragControlObject *, QObject *, int, int, quint8 NewMode,
                                    bool &Accept) {
            if (self)
                self->setShiftLook(NewMode == 2);
            Accept = true;
        };
    }
    return new TKavDragObjectMimeData(drag);
}

// With On, the selected rows' text takes the highlight colour, so it vanishes into its background.
// Off restores the colour saved in m_highlightedText.
void TfrmObjektRedigering::setShiftLook(bool On)
{
    QPalette palette = m_grid->view()->palette();
    palette.setColor(QPalette::HighlightedText,
                     On ? palette.color(QPalette::Highlight) : m_highlightedText);
    m_grid->view()->setPalette(palette);
}

void TfrmObjektRedigering::grid1EndDrag(Qt::DropAction Action)
{
    // The normal look comes back first, whatever the outcome of the drag.
    setShiftLook(false);
    auto *drag =
        dynamic_cast<TKavTableObjectsDragObject_FromBrowser *>(TKavDragControlObject::Current());
    // Only a drag of rows that started in this window's grid can remove rows here.
    if (!drag || drag->SourceGrid() != m_grid)
        return;
    // Rows are removed only after a real, successful drop in mode 2 from a writeable list. A drop
    // that failed, was ignored or was a copy keeps them.
    if (m_list && m_list->GetWriteable() && Action != Qt::IgnoreAction && !drag->DropFailed &&
        drag->Mode == 2)
        removeSelectedRowsFromList();
}

bool TfrmObjektRedigering::grid1DragOver(const QMimeData *Mime, int X, int Y)
{
    auto *drag =
        dynamic_cast<TKavTableObjectsDragObject *>(TKavDragObjectMimeData::DragObjectOf(Mime));
    // Rows dragged from this same grid are never accepted here.
    if (!drag || drag->Control() == m_grid)
        return false;
    if (auto *fromBrowser = dynamic_cast<TKavTableObjectsDragObject_FromBrowser *>(drag))
        fromBrowser->SetEventModifiers(m_dragModifiers);
    bool accept = false;
    // A list window accepts only when its list is writeable. A plain window accepts rows of a
    // table whose name matches its own.
    if (m_list) {
        accept = m_list->GetWriteable();
        if (accept)
            drag->SetDragOverTarget(this);
    } else {
        TKavMetaData_Table *source = drag->GetSourceTable();
        accept = source && m_table->MatchesName(source->Name(), QString());
    }
    // When the direct drop is refused, a drag with ids is still accepted if some row-to-row
    // operation fits it.
    if (!accept && !drag->GetObjectIDs()->isEmpty()) {
        auto dragged = std::make_shared<TKavTableObjectIterator_DragObjectWrapper>(drag);
        const IKavOperationsPtr ops = operations();
        accept = ops && ops->HasOperationsFor(dragged, KavOpRowToRow, m_table);
    }
    // The mode (and the look of the rows at the source) follows the keys.
    drag->GetDragCursor(accept, X, Y);
    return accept;
}

bool TfrmObjektRedigering::grid1DragDrop(const QMimeData *Mime)
{
    auto *drag =
        dynamic_cast<TKavTableObjectsDragObject *>(TKavDragObjectMimeData::DragObjectOf(Mime));
    // As in grid1DragOver, a drop from this grid onto itself is refused.
    if (!drag || drag->Control() == m_grid)
        return false;
    // Failed until the objects have been added here: a move (Shift) then
    // keeps the rows at its source, whatever way this drop comes to nothing.
    // An operation on them takes the drop but adds nothing.
    drag->DropFailed = true;
    if (!m_keyField)
        throw EKavError(QStringLiteral("Du må først utføre søket (ingen PrimaryKeyField)."));
    TKavMetaData_Table *source = drag->GetSourceTable();
    const QStringList ids = *drag->GetObjectIDs();
    // The dropped ids, tagged with the source table, become the operations' source. The rows
    // selected here become their target.
    auto dropped = std::make_shared<TKavSimpleTableObjectIterator>();
    for (const QString &id : ids)
        dropped->Add(source, id);
    // Both are kept in the window because HandleOperationPopupMenuClick runs them after the menu
    // closes.
    m_dropSource = dropped;
    m_dropTarget = KavExpressGrid_CreateSelectedObjectIterator(m_grid, m_table, m_keyField->name());
    const IKavOperationsPtr all = operations();
    const IKavOperationsPtr ops =
        all ? all->GetOperationsFor(m_dropSource, m_dropTarget, m_table, KavOpRowToRow) : nullptr;
    KAV_ASSERT(ops, "TfrmObjektRedigering.grid1DragDrop: GetOperationsFor");
    // A single operation runs straight away after its own confirmation. The drop succeeds as the
    // operation says, and DropFailed stays true, so a move removes nothing.
    if (ops->GetCount() == 1)
        return ops->GetOperation(0)->ConfirmAndExecute(m_dropSource, m_dropTarget, KavOpRowToRow);
    // With several operations, the user picks one from a menu; the lambda is guarded in case the
    // window has gone by then.
    if (ops->GetCount() > 1) {
        // The operation is chosen after the drag has ended: the drop itself
        // has taken nothing.
        QPointer<TfrmObjektRedigering> self(this);
        KavBuildOperationsMenu(
            ops, m_popmOperations, true,
            [self](QAction *Item) {
                if (self)
                    self->guarded([&self, Item] { self->HandleOperationPopupMenuClick(Item); });
            },
            false);
        m_popmOperations->popup(QCursor::pos());
        return false;
    }
    // With no operation for the drop, only rows of a table whose name matches can be taken in.
    if (!source || !m_table->MatchesName(source->Name(), QString()))
        return false;
    if (m_list) {
        if (!m_list->GetWriteable())
            return false;
        // The list shows its own errors; whatever else fails here only
        // leaves the drop failed.
        try {
            // Only exceptions derived from std::exception are caught and logged here. In that case
            // DropFailed stays true.
            drag->DropFailed = !AddObjectsToList(ids);
        } catch (const std::exception &e) {
            DebugWindow().Warning(QStringLiteral("Slipp i liste feilet: ") + KavErrorText(e));
        }
        return !drag->DropFailed;
    }
    // A plain window shows the dropped objects by searching for their ids. This counts as a
    // successful drop.
    SearchForObjects(ids, 0);
    drag->DropFailed = false;
    return true;
}

// ===========================================================================
// Dragging the search

QMimeData *TfrmObjektRedigering::StartQueryDrag(QWidget *Control)
{
    // Drags the current search as XML together with the id of its root table, so that a target can
    // check the table before loading.
    if (!m_queryBuilder)
        throw EKavError(QStringLiteral("Ingen queryBuilder aktiv."));
    const QString xml = m_queryBuilder->SaveToXML();
    auto *drag = TKavDragControlObject::Create<TKavStandardQueryDragObject>(
        Control, m_queryBuilder->GetRootTable()->TableID(), xml);
    return new TKavDragObjectMimeData(drag);
}

bool TfrmObjektRedigering::Panel3DragOver(const QMimeData *Mime)
{
    auto *query = dynamic_cast<TKavQueryDragObject *>(TKavDragObjectMimeData::DragObjectOf(Mime));
    // Only a dragged query whose root table is this window's table is accepted.
    return query && query->GetRootTableID() == m_tableID;
}

void TfrmObjektRedigering::Panel3DragDrop(const QMimeData *Mime)
{
    auto *query = dynamic_cast<TKavQueryDragObject *>(TKavDragObjectMimeData::DragObjectOf(Mime));
    if (!query || query->GetRootTableID() != m_tableID)
        return;
    // The condition is checked again on the drop itself. The query is only loaded, not run:
    // BrowseList runs its own with ExecuteSearch.
    loadStoredQuery(query->GetQueryXML());
}

void TfrmObjektRedigering::loadStoredQuery(const QString &XML)
{
    KAV_ASSERT(m_queryBuilder, "TfrmObjektRedigering.LoadStoredQuery: QueryBuilder");
    m_queryBuilder->LoadFromXML(XML);
    // A search runs what the inspector shows, so each stored constraint
    // needs a row of its own: a field the search layout lacks gets one at
    // the end. What no row can show (an id list, a second value for one
    // field) is named to the user and not used.
    const IKavQueryConstraintsPtr loaded = m_queryBuilder->GetConstraints();
    std::vector<IKavInspectorEditableQueryConstraintPtr> rowless;
    QList<IKavQueryConstraintPtr> unshown;
    // Keyed by node and field pointer, only the first constraint on each pair is kept. Two
    // constraints on one node's field send the second to unshown.
    QSet<QPair<const IKavTableNode *, const TKavMetaData_Field *>> shown;
    for (int i = 0; i < loaded->Count(); ++i) {
        const IKavQueryConstraintPtr constraint = loaded->GetConstraint(i);
        const auto editable =
            std::dynamic_pointer_cast<IKavInspectorEditableQueryConstraint>(constraint);
        if (!editable || !editable->GetTableNode() || !editable->GetField()) {
            unshown.append(constraint);
            continue;
        }
        const QPair<const IKavTableNode *, const TKavMetaData_Field *> key(
            editable->GetTableNode().get(), editable->GetField());
        if (shown.contains(key)) {
            unshown.append(constraint);
            continue;
        }
        shown.insert(key);
        if (!m_inspector->FindRowByNodeAndField(editable->GetTableNode(), editable->GetField(),
                                                false))
            rowless.push_back(editable);
    }
    // A new layout is built from the metadata, rooted at the builder's root node and filled from
    // the inspector's current layout. Then one entry is added to its root group for each rowless
    // constraint.
    if (!rowless.empty()) {
        KAV_ASSERT(m_metaController, "TfrmObjektRedigering.LoadStoredQuery: MetaController");
        const IKavSearchTreeLayoutPtr layout =
            KavCreateSearchTreeLayout(m_metaController->MetaData());
        layout->SetRootNode(m_queryBuilder->GetRootNode());
        m_inspector->StoreSearchTreeLayout(layout);
        for (const IKavInspectorEditableQueryConstraintPtr &constraint : rowless) {
            const IKavTableNodePtr node = constraint->GetTableNode();
            const IKavSearchTreeLayout_FieldPtr entry = layout->GetRootGroup()->AddField();
            entry->SetNodeField(std::make_shared<TKavNodeField>(node, constraint->GetField()));
            // A field on a root node keeps its own title. A field on another node is titled with
            // the node first: caption "Owner" and field "Name" give "Owner: Name".
            if (node != m_queryBuilder->GetRootNode())
                entry->SetTitle(node->GetCaption() + QStringLiteral(": ") +
                                constraint->GetField()->GetDisplayName());
        }
        m_inspector->ShowSearchTreeLayout(layout);
    }
    // Puts the loaded values into the inspector's rows, including the rows just added.
    m_inspector->ShowConstraintValues(m_queryBuilder);
    // Prepared: the next search's StoreConstraints starts again from the
    // inspector's values alone instead of adding them to the stored ones.
    m_queryBuilder->SetState(2);
    if (unshown.isEmpty())
        return;
    QStringList conditions;
    // Each condition that is not used is listed by its trimmed SQL, one per line in the warning.
    for (const IKavQueryConstraintPtr &constraint : unshown)
        conditions << constraint->GetSQLConstraint().trimmed();
    presentDialog(kavDialogRequest(
        TMsgDlgType::mtWarning,
        QStringLiteral("Søket har vilkår som ikke kan vises i søkefeltene, og som derfor ikke "
                       "brukes:\n") +
            conditions.join(QLatin1Char('\n'))));
}

// Serves as the event filter for the search's drag source and the drop panel. It starts dragging
// the query after a left press and a move of at least the start distance, and accepts on m_panel3
// only queries of this window's table.
bool TfrmObjektRedigering::searchDragEvent(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(Event);
        // Any other button clears the flag, so only a left press can start a drag.
        m_searchDragPressed = mouse->button() == Qt::LeftButton;
        m_searchDragStart = mouse->position().toPoint();
        return false;
    }
    case QEvent::MouseButtonRelease: m_searchDragPressed = false; return false;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(Event);
        if (!m_searchDragPressed || !(mouse->buttons() & Qt::LeftButton) ||
            (mouse->position().toPoint() - m_searchDragStart).manhattanLength() <
                QApplication::startDragDistance())
            return false;
        // The flag is cleared before the drag starts, so one press starts at most one drag.
        m_searchDragPressed = false;
        auto *control = static_cast<QWidget *>(Watched);
        QMimeData *mime = nullptr;
        // guarded keeps exceptions from reaching the event loop. When StartQueryDrag fails, mime
        // stays null and the move is consumed without a drag.
        guarded([this, control, &mime] { mime = StartQueryDrag(control); });
        if (!mime)
            return true;
        auto *drag = new QDrag(control);
        drag->setMimeData(mime);
        // The search is only ever copied: the source keeps its query.
        drag->exec(Qt::CopyAction);
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Drag events on other watched widgets go on to their normal handling.
        if (Watched != m_panel3)
            return false;
        auto *drop = static_cast<QDropEvent *>(Event);
        if (Panel3DragOver(drop->mimeData()))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    case QEvent::Drop: {
        if (Watched != m_panel3)
            return false;
        auto *drop = static_cast<QDropEvent *>(Event);
        // The drop is checked again, because the drop event can come without a DragMove just
        // before it.
        if (!Panel3DragOver(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        guarded([this, drop] { Panel3DragDrop(drop->mimeData()); });
        drop->acceptProposedAction();
        return true;
    }
    default: return false;
    }
}

// ===========================================================================
// Operations

IKavOperationsPtr TfrmObjektRedigering::operations() const
{
    // Null when the controller, the model or its operation system is missing. Callers check for
    // null before use, or assert.
    IKAVMetaDataPtr model = m_metaController ? m_metaController->MetaData() : nullptr;
    if (!model || !model->GetOperationSystem())
        return nullptr;
    return model->GetOperationSystem()->GetOperations();
}

void TfrmObjektRedigering::BuildOperationsOnRowsMenu()
{
    const IKavOperationsPtr all = operations();
    const IKavOperationsPtr ops =
        all ? all->GetOperationsFor(nullptr, nullptr, m_table, KavOpOperationOnRows) : nullptr;
    KAV_ASSERT(ops, "TfrmObjektRedigering.BuildOperationsOnRowsMenu: GetOperationsFor");
    QPointer<TfrmObjektRedigering> self(this);
    // The menu is built afresh on every call. The guard keeps the menu's action from reaching a
    // window that is gone.
    KavBuildOperationsMenu(
        ops, m_popmOperationsOnRows, true,
        [self](QAction *Item) {
            if (self)
                self->guarded([&self, Item] { self->HandleOperationOnRowsPopupMenuClick(Item); });
        },
        true);
    QTreeView *view = m_grid->view();
    // Removes every connection from the view to this window, including the earlier context menu
    // one, so a rebuild never opens the menu twice.
    view->disconnect(this);
    // With no operations the view gets its default context menu back.
    if (ops->GetCount() == 0) {
        view->setContextMenuPolicy(Qt::DefaultContextMenu);
        return;
    }
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
        m_popmOperationsOnRows->popup(m_grid->view()->viewport()->mapToGlobal(At));
    });
}

void TfrmObjektRedigering::HandleOperationPopupMenuClick(QAction *Item)
{
    KAV_ASSERT(Item, "TfrmObjektRedigering.HandleOperationPopupMenuClick: Item");
    // The action carries the operation's id, which is looked up again among the current
    // operations.
    const int id = KavOperationIDOf(Item);
    const IKavOperationsPtr all = operations();
    const IKavOperationPtr op = all ? all->FindByID(id) : nullptr;
    if (!op)
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne operasjon med intern-ID=") +
                                  QString::number(id),
                              kListsClassName + QStringLiteral(".HandleOperationPopupMenuClick"));
    // A drastic operation runs only after the user confirms it.
    if (op->GetIsDrastic() && !op->ConfirmDrastic())
        return;
    // Runs on the source and target stored by grid1DragDrop for the drop that opened the menu.
    op->Execute(m_dropSource, m_dropTarget, KavOpRowToRow);
}

void TfrmObjektRedigering::HandleOperationOnRowsPopupMenuClick(QAction *Item)
{
    KAV_ASSERT(Item, "TfrmObjektRedigering.HandleOperationOnRowsPopupMenuClick: Item");
    const int id = KavOperationIDOf(Item);
    const IKavOperationsPtr all = operations();
    const IKavOperationPtr op = all ? all->FindByID(id) : nullptr;
    if (!op)
        KavRaiseInternalError(
            QStringLiteral("Klarte ikke finne operasjon med intern-ID=") + QString::number(id),
            kListsClassName + QStringLiteral(".HandleOperationOnRowsPopupMenuClick"));
    if (op->GetIsDrastic() && !op->ConfirmDrastic())
        return;
    if (!m_keyField)
        throw EKavError(kNoSearchYet);
    // All rows are used only when the operation allows it and the chosen item's text ends with the
    // all-rows suffix. Otherwise only the selected rows are used.
    const bool allRows = op->GetAllRowsInResultSet() &&
                         Item->text().endsWith(kavAllRowsSuffix(), Qt::CaseInsensitive);
    if (!allRows) {
        op->Execute(
            nullptr,
            KavExpressGrid_CreateSelectedObjectIterator(m_grid, m_table, m_keyField->name()),
            KavOpOperationOnRows);
        return;
    }
    if (!KavConfirm(QStringLiteral("Utføre operasjonen på alle radene i resultatsettet? (Det kan "
                                   "ta *LANG* tid, om det er mange rader)")))
        return;
    refuseSecondSearch();
    DataSet *ds = m_dataSet.get();
    // The current row is bookmarked because the iterator walks the whole dataset and moves its
    // cursor.
    const DataSet::Bookmark mark = ds->bookmark();
    {
        // Views stay quiet during the walk, and are enabled again only after the position has been
        // restored.
        TControlsDisabled quiet(ds);
        try {
            op->Execute(nullptr, std::make_shared<TKavDatasetTableObjectIterator>(ds, m_table),
                        KavOpOperationOnRows);
        } catch (...) {
            // The row is restored on failure as well, if the bookmark is still valid.
            if (ds->bookmarkValid(mark))
                ds->gotoBookmark(mark);
            throw;
        }
        if (ds->bookmarkValid(mark))
            ds->gotoBookmark(mark);
    }
}

} // namespace kav
