#pragma once

// The result grid: a tree view over a dataset's rows, with columns chosen by
// the caller (each bound to one dataset field and drawn by its kind), whole-
// row multi-selection mapped back to dataset rows, incremental search, best
// fit, and a group mode in which every row is read into memory, sorted and
// grouped by the columns dropped on the group panel above the view.
//
// Outside group mode the rows are shown in the dataset's order (the query's
// ORDER BY) and come from the dataset as the view scrolls; header clicks do
// not sort. In group mode all rows are fetched first, a header click sorts
// by that column (Shift-click adds it to the sort), dropping a header on the
// group panel groups by it, and group rows show the group's value and the
// count of the summary field (" Antall: #").
//
// The grid owns its DataSetModel and makes it anew in setDataSet(); a window
// whose dataset is opened by a worker calls setDataSet() only when the
// worker has finished (see the dataset thread), on the GUI thread.

#include <QImage>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QItemSelection;
class QMimeData;
class QPainter;
class QTreeView;
class QAbstractItemModel;

namespace kav {

class DataSet;
class DataSetModel;
class KavGrid;
class KavGridColumn;
class KavGridModel;
class KavGridGroupPanel;

// What the indicator column shows at a row.
enum class KavGridRowIndicator {
    None,
    Current,   // the focused row: an arrow
    Editing,   // the dataset edits the row: a text cursor
    Inserting, // the row is new and not yet posted: an asterisk
};

// How a column draws and edits its cells.
enum class KavGridColumnKind {
    Text,    // one line of text (numbers right-aligned)
    Memo,    // long text, first line shown, full text as tool tip
    Picture, // an image decoded from the cell's bytes (see pictureLoader)
    Check,   // a check box; checkedValue/uncheckedValue say what is stored
    Date,    // a date (or date and time) in the user's short format
    Blob,    // binary or long content shown as "(BLOB)" / "(MEMO)"
    Lookup,  // the text of a lookup field; when not read-only, chosen from a
             // pick list of the lookup's texts, which writes the chosen key
    Button,  // text with an ellipsis button (buttonClicked signal; Ctrl+Enter too)
};

// A value typed into a cell of a column with a validate hook, before it is
// stored. The hook may change Value, refuse it (Accept false: the cell keeps
// what it had), or store it in its own way (Handled: the grid stores
// nothing). A hook that raises the silent abort ends the edit quietly with
// nothing stored; any other error is reported through errorOccurred.
struct KavGridValidateEvent
{
    int dataSetRow = -1;
    KavGridColumn *column = nullptr;
    QVariant value;
    bool accept = true;
    bool handled = false;
};
using KavGridValidateHook = std::function<void(KavGridValidateEvent &event)>;

// Decodes a picture cell: the cell's raw value (Qt::EditRole of the model) and
// the size it is shown at in, an image out, decoded at no more than that size
// where the format allows (the grid scales what it gets to fit). Null when the
// cell holds no picture; raises EKavError with the reason when its bytes
// cannot be shown (the cell then shows a marker, the reason as its tool tip).
// Installed by the layer that knows the picture formats.
using KavGridPictureLoader = std::function<QImage(const QModelIndex &rawIndex, const QSize &box)>;

// Decodes picture cells away from the paint, on threads of its own. The grid
// asks with the cell's raw value (Qt::EditRole, read on the grid's thread) and
// the size shown, and paints a placeholder meanwhile; the loader answers once
// through `deliver` on the grid's thread (a null image: no picture; an error:
// why it cannot be shown), or never when the requester has gone by then. The
// grid drops answers to requests it has since forgotten (rows read again).
// Rows are asked for as they are painted, so the visible rows come first.
class KavGridAsyncPictureLoader
{
public:
    using Deliver = std::function<void(const QImage &image, const QString &error)>;
    virtual ~KavGridAsyncPictureLoader() = default;
    virtual void load(QObject *requester, const QVariant &raw, const QSize &box,
                      Deliver deliver) = 0;
};
using KavGridAsyncPictureLoaderPtr = std::shared_ptr<KavGridAsyncPictureLoader>;

// The marker of a picture that cannot be shown, drawn in the middle of `cell`
// (a small framed picture with a red cross), and the tool tip that says why.
void KavPaintUnshownPicture(QPainter *painter, const QRect &cell);
QString KavUnshownPictureText(const QString &reason);

class KavGridColumn
{
public:
    KavGridColumnKind kind() const { return m_kind; }
    // The dataset field shown, by name without regard to case; a name the
    // dataset lacks shows empty cells.
    const QString &fieldName() const { return m_fieldName; }
    void setFieldName(const QString &name);
    // The header text (default: the field's display label).
    const QString &caption() const { return m_caption; }
    void setCaption(const QString &caption);
    // Pixels; 0 lets the grid decide.
    int width() const;
    void setWidth(int pixels);
    bool visible() const { return m_visible; }
    void setVisible(bool on);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    // Check columns.
    QVariant checkedValue() const { return m_checked; }
    QVariant uncheckedValue() const { return m_unchecked; }
    void setCheckValues(const QVariant &checked, const QVariant &unchecked);
    // Picture columns: CustomGraphic (the picture's class is decided by the
    // loader rather than taken as a bitmap) and the loader itself.
    bool customGraphic() const { return m_customGraphic; }
    void setCustomGraphic(bool on) { m_customGraphic = on; }
    void setPictureLoader(KavGridPictureLoader loader) { m_loader = std::move(loader); }
    const KavGridPictureLoader &pictureLoader() const { return m_loader; }
    // Given, it decodes the column's pictures instead of pictureLoader.
    void setAsyncPictureLoader(KavGridAsyncPictureLoaderPtr loader)
    {
        m_asyncLoader = std::move(loader);
    }
    const KavGridAsyncPictureLoaderPtr &asyncPictureLoader() const { return m_asyncLoader; }
    // Runs when a changed value was typed into one of the column's cells
    // (see KavGridValidateEvent). While it runs, the column takes no other
    // typed value: a commit of the same editor meanwhile (its focus lost to
    // a dialog the hook shows) is left to the hook.
    void setOnValidate(KavGridValidateHook hook) { m_onValidate = std::move(hook); }
    const KavGridValidateHook &onValidate() const { return m_onValidate; }
    bool validating() const { return m_validating; }
    // Position among the grid's columns, and in the grouping (-1: not grouped).
    int index() const { return m_index; }
    int groupIndex() const;
    // Sorting (group mode): 0 none, else 1 ascending / -1 descending.
    int sortDirection() const;
    KavGrid *grid() const { return m_grid; }

private:
    friend class KavGrid;
    friend class KavGridDelegate;
    KavGridColumn(KavGrid *grid, KavGridColumnKind kind) : m_grid(grid), m_kind(kind) {}

    KavGrid *m_grid;
    KavGridColumnKind m_kind;
    QString m_fieldName;
    QString m_caption;
    int m_width = 0;
    // The width is the section's as first shown, no width having been given:
    // a caption set afterwards widens it to the caption's room.
    bool m_widthOfSection = false;
    int m_index = -1;
    bool m_visible = true;
    bool m_readOnly = true;
    bool m_customGraphic = false;
    QVariant m_checked = QStringLiteral("1");
    QVariant m_unchecked = QStringLiteral("0");
    KavGridPictureLoader m_loader;
    KavGridAsyncPictureLoaderPtr m_asyncLoader;
    KavGridValidateHook m_onValidate;
    bool m_validating = false;
};

class KavGrid : public QWidget
{
    Q_OBJECT
public:
    explicit KavGrid(QWidget *parent = nullptr);
    ~KavGrid() override;

    // --- data ------------------------------------------------------------
    // Shows Data (may be null: an empty grid). Makes a new DataSetModel over
    // it; columns are kept (their field names are looked up again). Leaves
    // group mode's grouping as it is but reads all rows again when on.
    void setDataSet(DataSet *dataSet);
    DataSet *dataSet() const;
    DataSetModel *dataSetModel() const;
    QTreeView *view() const { return m_view; }

    // --- columns ---------------------------------------------------------
    // Column changes between beginUpdate and endUpdate are shown once.
    void beginUpdate();
    void endUpdate();
    int columnCount() const { return int(m_columns.size()); }
    KavGridColumn *column(int index) const;
    // The first column showing FieldName (without regard to case), or null.
    KavGridColumn *columnByFieldName(const QString &fieldName) const;
    KavGridColumn *addColumn(KavGridColumnKind kind);
    void removeColumn(KavGridColumn *column);
    void clearColumns();
    // One column per visible dataset field, of the field's default kind
    // (KavGridDefaultColumnKind), replacing the columns there are.
    void createDefaultColumns();
    // Every column as wide as its header and the texts of the rows read.
    void bestFitColumns();

    // --- rows and selection ----------------------------------------------
    // Data rows the grid shows, in display order (group rows left out; in
    // group mode the leaves of expanded and collapsed groups alike).
    std::vector<int> shownDataSetRows() const;
    // Selected data rows in the order they were selected (whole rows).
    std::vector<int> selectedDataSetRows() const;
    int selectedCount() const;
    void selectAll();
    void clearSelection();
    bool multiSelect() const { return m_multiSelect; }
    void setMultiSelect(bool on);
    // The focused data row (-1 when none, or a group row has the focus).
    int focusedDataSetRow() const;
    // Focuses (and makes current in the dataset) the data row; false when the
    // grid does not show it.
    bool focusDataSetRow(int row);
    // In group mode: focus the next / previous data row in display order,
    // descending into groups; false at the end.
    bool focusNextDataRow();
    bool focusPreviousDataRow();
    // The text a cell shows (group rows: the group's caption).
    QString displayText(int dataSetRow, const KavGridColumn *column) const;
    // The cell's whole text, for copies out of the grid (the export): a memo
    // with every line, where the cell shows only its first line or "(MEMO)".
    QString wholeText(int dataSetRow, const KavGridColumn *column) const;

    // --- group mode ------------------------------------------------------
    // Load-all: every row is read before the grid shows them (required for
    // sorting and grouping). Turning it off removes grouping and sorting.
    bool loadAllRecords() const { return m_loadAll; }
    void setLoadAllRecords(bool on);
    bool groupPanelVisible() const;
    void setGroupPanelVisible(bool on);
    // Grouping (load-all only): Column at Position among the grouped ones.
    void groupBy(KavGridColumn *column, int position = -1);
    void ungroup(KavGridColumn *column);
    std::vector<KavGridColumn *> groupedColumns() const;
    // Sorting (load-all only); Add keeps the sort columns there are.
    void sortBy(KavGridColumn *column, Qt::SortOrder order, bool add = false);
    void clearSorting(KavGridColumn *column = nullptr);
    void expandAll();
    void collapseAll();
    // The field whose non-null values group rows count (" Antall: #"); empty: none.
    void setSummaryFieldName(const QString &fieldName);
    QString summaryFieldName() const { return m_summaryField; }
    // The format of the count (default " Antall: #").
    void setSummaryFormat(const QString &format);
    // The hint drawn on the empty grey group panel.
    void setGroupPanelHint(const QString &text);
    QString groupPanelHint() const { return m_groupHint; }
    QString summaryFormat() const { return m_summaryFormat; }
    QWidget *groupPanel() const;
    // Group mode: the caption a group row shows for the model index (empty
    // for data rows).
    QString groupRowText(const QModelIndex &index) const;

    // --- the indicator column ------------------------------------------------
    // A fixed strip left of the rows (it stays when the columns scroll) that
    // marks the focused row and whether the dataset is editing or inserting
    // it. It is none of the grid's columns: the view's model, the column
    // set-up, saved layouts and exports never see it. Shown by default.
    bool indicatorVisible() const { return m_indicatorVisible; }
    void setIndicatorVisible(bool on);
    // Its width in pixels (0 when hidden).
    int indicatorWidth() const;
    // What it shows at the row of an index of view()'s model.
    KavGridRowIndicator rowIndicator(const QModelIndex &index) const;
    // Its widget (for tests: where it is drawn).
    QWidget *indicator() const;

    // --- model indexes and memory ------------------------------------------
    // The data row shown by an index of view()'s model (-1: a group row or none).
    int dataSetRowOf(const QModelIndex &index) const;
    // The index of view()'s model showing the data row (column 0), or invalid.
    QModelIndex indexOfDataSetRow(int row) const;
    // Bytes the grid holds beside its dataset (row order, group rows, the
    // selection list, picture thumbnails, the texts of the rows painted laid
    // out for painting).
    std::size_t memoryUsage() const;
    // Picture cells asked of an asynchronous loader and not yet answered.
    int pendingPictures() const;
    // Asks the asynchronous loaders now for the pictures of the rows in
    // view, as the grid's next paint would, after laying out what is due
    // (with the rows there are): for a caller with work on the GUI thread
    // before that paint, so that the pictures are read meanwhile.
    void askPicturesInView();

    // --- editing and dragging (hooks for the windows) --------------------
    // Cells of columns that are not read-only can be edited in place; the
    // value goes to the dataset's field (the row is posted when the focus
    // leaves it, as the dataset does).
    bool editable() const { return m_editable; }
    void setEditable(bool on);
    // Writes the open cell editor's text to the dataset and closes the
    // editor (false: none was open). A button that takes no focus (a tool
    // bar's, a navigator's) or a short cut leaves the editor open; the
    // dataset's post does this first for the editor on its current row.
    bool commitOpenEditor();
    // Whether Tab (Shift+Tab) in the last (first) cell of a row stops there
    // instead of going on to the next (previous) row; an editor open there
    // is closed with its text kept. Off by default; a form whose rows are
    // each a record of their own turns it on, so that typing on after Tab
    // never lands in the next record.
    bool tabStopsAtRowEnd() const { return m_tabStopsAtRowEnd; }
    void setTabStopsAtRowEnd(bool on) { m_tabStopsAtRowEnd = on; }
    // Given, dragging selected rows starts a drag with what it returns (null:
    // no drag); a drop on the grid is offered to the accept and drop hooks.
    std::function<QMimeData *(const std::vector<int> &rows)> onStartDrag;
    std::function<bool(const QMimeData *mime, int dataSetRowAtPos)> onDragOver;
    // The drop hook answers whether it took the drop; false ignores the drop event.
    std::function<bool(const QMimeData *mime, int dataSetRowAtPos, Qt::DropAction action)> onDrop;
    // Given, called when a drag the grid started has ended, with the action
    // of the drop (Qt::IgnoreAction when nothing took it).
    std::function<void(Qt::DropAction action)> onEndDrag;
    // Ctrl+End (and Ctrl+Shift+End) go to the last row of the result, not of
    // the rows fetched so far: the rest is read first, by this hook when given
    // (false: the user stopped the read, and the cursor stays), else at once.
    std::function<bool()> onReadRest;

signals:
    // The focused data row changed (-1: none or a group row).
    void focusedRowChanged(int dataSetRow);
    void rowDoubleClicked(int dataSetRow);
    void selectionChanged();
    // Group mode, grouping or sorting changed.
    void groupingChanged();
    void buttonClicked(int dataSetRow, kav::KavGridColumn *column);
    // A fetch, edit or sort was refused (the text says why).
    void errorOccurred(const QString &message);

private:
    friend class KavGridColumn;
    friend class KavGridModel;
    friend class KavGridGroupPanel;
    friend class KavGridView;
    friend class KavGridHeader;
    friend class KavGridDelegate;
    friend class KavGridIndicator;
    void columnsChanged();
    // The indicator column placed left of the view's rows, and drawn again.
    void placeIndicator();
    void updateIndicator();
    void applyColumnsToView();
    // A section's width set by the grid, without the tree view's own answer
    // to it: that waits for a timer, which after a first paint repaints every
    // row again. showSectionWidths then lays out the view once for them all.
    void setSectionWidth(int logical, int width);
    void showSectionWidths();
    void onCurrentChanged(const QModelIndex &current);
    void followPendingRow();
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void onDataSetCurrentRow(int row);
    void onHeaderClicked(int section, Qt::KeyboardModifiers modifiers);
    void rebuild();
    // After a reset of the rows: the focus and the selection (in its order)
    // back on the rows they were on.
    void restoreView(int focused, const std::vector<int> &selection);
    bool keyboardSearchColumn(const QString &text);
    bool guarded(const std::function<void()> &work);
    // The dataset's UpdateRecord: the open editor of its current row is
    // written into that row before the row is posted or left.
    void commitEditorOfCurrentRow();
    void releaseUpdateRecord();

    QTreeView *m_view = nullptr;
    KavGridGroupPanel *m_groupPanel = nullptr;
    QWidget *m_indicator = nullptr;
    bool m_indicatorVisible = true;
    KavGridModel *m_model = nullptr;
    QPointer<DataSetModel> m_dataSetModel;
    QPointer<DataSet> m_updateRecordDataSet;
    int m_updateRecordId = -1;
    std::vector<std::unique_ptr<KavGridColumn>> m_columns;
    int m_updateDepth = 0;
    bool m_changedInUpdate = false;
    bool m_sectionsResized = false;
    bool m_loadAll = false;
    bool m_multiSelect = true;
    bool m_editable = false;
    bool m_tabStopsAtRowEnd = false;
    QString m_summaryField;
    QString m_summaryFormat = QStringLiteral(" Antall: #");
    QString m_groupHint;
    std::vector<KavGridColumn *> m_grouped; // group order
    // The column that holds the tree in group mode, and the room its
    // indentation takes there: the section is that much wider than the
    // column's own width, so its cells show as much as after a search.
    int m_treeSection = -1;
    int m_treeExtra = 0;
    std::vector<std::pair<KavGridColumn *, int>> m_sorting; // column, 1 / -1
    std::vector<int> m_selectionOrder;                      // selected data rows
    QString m_searchText;
    qint64 m_searchTime = 0;
    bool m_searching = false;
    bool m_restoringSelection = false;
    bool m_syncing = false;
    // The focused row the dataset follows once its session is back from a loan.
    int m_pendingRow = -1;
};

// The column kind a dataset field gets by default: lookup fields Lookup,
// booleans Check, dates and date-times Date, binary and long text Blob, any
// other type (times included) Text.
class DataSetField;
KavGridColumnKind KavGridDefaultColumnKind(const DataSetField &field);

} // namespace kav
