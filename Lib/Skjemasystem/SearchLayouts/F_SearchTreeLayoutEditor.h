#pragma once

// The editor of a meta table's stored search-tree layouts ("Søketrelayout"):
// the rows of SKJEMA__SOEKE_OPPSETT whose TYPE_ID is the table's id, in a grid
// with a navigator and a memo of the layout XML. The table's full search tree
// (five levels over the foreign keys) is shown in the source inspector; the
// layout being designed in the destination inspector. Rows are dragged from
// the source into groups of the design, groups are added, renamed and moved,
// and "Skriv som XML" writes the design into the current row; posting the row
// (through the navigator) commits it.
//
// The layouts are read and written on a session of their own (a clone of the
// metadata's services) that commits every post, so that a posted row never
// stays locked and nothing of the caller's session is committed with it.
//
// Moving rows within the design moves them with everything under them, and
// a row is never dropped into its own subtree. Subgroups are made under
// groups only (a field row cannot hold rows). Closing the window with a row
// being edited asks whether to keep the changes.
//
// Main thread only.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QTreeWidgetItem;

namespace kav {

class DataSet;
class DataSetNavigator;
class IKAVMetaData;
class KavGrid;
class TKavMetaData_Table;
class TL1DebugWindow;
class TfrmSearchTreeLayoutEditor;

// The destination inspector: takes rows dragged from the source inspector
// (copies) and from itself (moves) and places them by the row under the
// pointer, as the editor decides.
class TKavLayoutDesignInspector : public TKavInspector
{
public:
    TKavLayoutDesignInspector(TfrmSearchTreeLayoutEditor *Editor, QWidget *Parent);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    TfrmSearchTreeLayoutEditor *m_editor;
};

// The panel that appends rows dragged from the source inspector at the top
// level of the design.
class TKavLayoutDropPanel : public QLabel
{
    Q_OBJECT

public:
    explicit TKavLayoutDropPanel(TfrmSearchTreeLayoutEditor *Editor, QWidget *Parent);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    TfrmSearchTreeLayoutEditor *m_editor;
};

class TfrmSearchTreeLayoutEditor : public QWidget, public IKavCloseQuery
{
    Q_OBJECT

public:
    explicit TfrmSearchTreeLayoutEditor(QWidget *Parent = nullptr);
    ~TfrmSearchTreeLayoutEditor() override;

    // Sets the window up for Table (MetaData, its services and Table asserted):
    // the full search tree in the source, the table's stored layouts in the
    // grid, the current layout in the design.
    void ShowLayoutsForTable(const std::shared_ptr<IKAVMetaData> &MetaData,
                             TKavMetaData_Table *Table);

    // Makes a window for Table, sets it up and shows it (a sub-window of the
    // main window's MDI area when there is one); it frees itself when closed.
    static TfrmSearchTreeLayoutEditor *ShowEditor(const std::shared_ptr<IKAVMetaData> &MetaData,
                                                  TKavMetaData_Table *Table);

    // --- the buttons -------------------------------------------------------
    // The memo's layout into the design; unreadable XML raises and leaves
    // the design as it was.
    void LoadFromXML();
    // The design into the current layout row (edit state; posting is left
    // to the navigator). Refused while the design is the empty one shown for
    // a row whose layout could not be read, until one is loaded or made.
    void WriteAsXML();
    void AddTopLevelGroup();
    // Under the focused row, which must be a group.
    void AddSubGroup();
    void RenameNode();
    // The query of the full tree / of the design, to the trace.
    void TraceFullTreeSQL();
    void TraceDesignSQL();

    // --- dropping ----------------------------------------------------------
    // Whether Row may be dropped on Target (null: the empty area) of the
    // design. Rows come from the source inspector or the design itself.
    bool CanDrop(QTreeWidgetItem *Row, QTreeWidgetItem *Target) const;
    // Copies a source row, or moves a design row with its subtree, to the
    // place Target gives; answers the row at its new place (null: refused).
    QTreeWidgetItem *DropRow(QTreeWidgetItem *Row, QTreeWidgetItem *Target);
    // The drop panel: a source row copied to the end of the top level.
    QTreeWidgetItem *DropOnPanel(QTreeWidgetItem *Row);
    // The row a drag of either inspector carries; null for anything else.
    QTreeWidgetItem *RowOfDrag(const QMimeData *Data) const;

    // --- parts, for the caller and tests ------------------------------------
    TKavInspector *SourceInspector() const { return m_source; }
    TKavInspector *DesignInspector() const { return m_design; }
    KavGrid *Grid() const { return m_grid; }
    DataSetNavigator *Navigator() const { return m_navigator; }
    QPlainTextEdit *Memo() const { return m_memo; }
    DataSet *LayoutsDataSet() const { return m_dataSet; }
    IKavTableNodePtr RootNode() const { return m_rootNode; }
    IKavDBServicesPtr DBServices() const { return m_dbServices; }
    // Where the SQL buttons write (the program's trace unless set).
    void SetTraceWindow(TL1DebugWindow *Trace) { m_trace = Trace; }

    // Runs Work; an error goes to an error box (the silent abort to nothing).
    // False when Work did not finish.
    static bool Guarded(const std::function<void()> &Work);

    // A layout row being edited: asks whether to keep it, and posts or drops
    // it; no when the user cancels or the post fails.
    bool CloseQuery() override;

signals:
    // The window has been closed (its changes kept or dropped as the user said).
    void Closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    void openLayouts();
    void onCurrentRowChanged();
    // Shows the layout XML in the design; raises (and shows nothing) when
    // it cannot be read.
    void loadDesign(const QString &XML);
    void placeRow(QTreeWidgetItem *Row, QTreeWidgetItem *Target);
    QTreeWidgetItem *copyRow(QTreeWidgetItem *Row) const;
    QTreeWidgetItem *focusedDesignRow() const;
    IKavSearchTreeLayoutPtr newLayout() const;
    void traceSQL(TKavInspector *Inspector);
    bool isDesignRow(const QTreeWidgetItem *Row) const;
    bool isSourceRow(const QTreeWidgetItem *Row) const;

    std::shared_ptr<IKAVMetaData> m_metaData;
    std::shared_ptr<IKavQueryInspector> m_sourceBinding;
    std::shared_ptr<IKavQueryInspector> m_designBinding;
    IKavTableNodePtr m_rootNode;
    // Made with the root node (which it expands); also writes the SQL of the
    // trace buttons, since a root must not be expanded twice.
    IKavQueryBuilderPtr m_queryBuilder;
    TKavMetaData_Table *m_table = nullptr;
    DataSet *m_dataSet = nullptr;
    bool m_writing = false;
    // The current row's layout could not be read and nothing has been loaded
    // or made since: the design shown is empty and is not that row's.
    bool m_designUnread = false;

    IKavDBServicesPtr m_dbServices;
    TL1DebugWindow *m_trace = nullptr;

    DataSetNavigator *m_navigator = nullptr;
    KavGrid *m_grid = nullptr;
    QPushButton *m_btnFullSQL = nullptr;
    QPushButton *m_btnDesignSQL = nullptr;
    TKavInspector *m_source = nullptr;
    TKavLayoutDesignInspector *m_design = nullptr;
    TKavLayoutDropPanel *m_dropPanel = nullptr;
    QPlainTextEdit *m_memo = nullptr;
};

} // namespace kav
