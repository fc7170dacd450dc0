#pragma once

// The list window: the members of one saved list, above all of a list that
// mixes tables (a list of one table opens in that table's search window).
// The upper half lists the members in one model, shown by a QListView (large
// icons or thumbnails, small icons, list) or a QTreeView ("Detaljer"); the
// lower half shows the chosen member in its table's viewer. Members can be
// arranged freely, numbered, stored in that order, removed, dragged to other
// lists and dropped in from elsewhere.
//
// The members of each table are read by one statement
// (KAV_DBListViewStatements.h); the whole load runs in one read-only
// transaction that ends with it. Thumbnails are read, one bound statement per
// member, only when an item is painted.

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/KAV_DBList/KAV_DBListResample.h"
#include "Lib/Skjemasystem/Control/KAV_DBList.h"
#include "Lib/Skjemasystem/Control/KAV_InterfacedMetaController.h"

#include <QAbstractTableModel>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QMimeData;
class QDropEvent;
class QSplitter;
class QStackedWidget;
class QToolBar;

namespace kav {

class PgSession;
class TKAV_MetaController;
class TKavMetaData_Table;
class TKavDBListViewForm;

// ---------------------------------------------------------------- thumbnails

// How the window draws thumbnails, and their size.
class TKavDBThumbProperties
{
public:
    static constexpr int MinSize = 32;
    static constexpr int MaxSize = 1024;

    bool DisplayMenu = true;
    bool DisplayThumbs = true;
    bool DrawCanvas = true;
    bool QuickStretch = true;
    TKavResamplingFilter StretchFilter = TKavResamplingFilter::Triangle;

    int MaxWidth() const { return m_maxWidth; }
    int MaxHeight() const { return m_maxHeight; }
    // A size outside MinSize .. MaxSize is ignored.
    void SetMaxWidth(int Value);
    void SetMaxHeight(int Value);
    QSize ThumbSize() const { return QSize(m_maxWidth, m_maxHeight); }

    // The size dialog "Miniatyrstørrelse" (modal, over Parent). On OK both
    // texts are set (sizes out of range ignored) and it answers true; a text
    // that is no number keeps both old values and answers false, as does
    // "&Avbryt".
    bool Execute(QWidget *Parent = nullptr);

private:
    int m_maxWidth = 64;
    int m_maxHeight = 64;
};

// A thumbnail of Picture that fits Box: scaled down (never up) keeping its
// proportions, 4 pixels less each way with a canvas; fast (Qt's fast
// transformation) or resampled with the filter.
QImage KavMakeThumbnail(const QImage &Picture, const TKavDBThumbProperties &Properties);

// The thumbnail of a stored picture's bytes: decoded at the thumbnail's size
// (so a picture too large to decode whole still gets one), then made as
// above. No bytes give a null image; bytes that cannot be read raise
// EKavError with the reason.
QImage KavThumbnailOfBytes(const QByteArray &Bytes, const TKavDBThumbProperties &Properties);

// What a member whose picture cannot be shown gets instead: its table's icon
// (Icon) with the marker of a picture that cannot be shown over it.
QImage KavUnshownThumbnail(const QImage &Icon, const TKavDBThumbProperties &Properties);

// ---------------------------------------------------------------- members

// One member of the list shown.
class TKavDBListObject
{
public:
    int ListId = 0;
    qint64 ObjectId = 0;
    int TableId = 0;
    QString Owner;
    int GroupId = 0;
    int Mode = 0;
    int SortNumber = -1;
    // The recorded position of the member's icon; -1 when none.
    int X = -1;
    int Y = -1;
    // The position the list holds for the member (read, or last stored):
    // storing the arrangement sends the members whose position differs.
    int StoredX = -1;
    int StoredY = -1;
    // The sort number changed since the arrangement was last stored.
    bool Modified = false;
    // The member's table in the metadata (null: unknown).
    TKavMetaData_Table *Table = nullptr;
    // The first text column of its row, and the others.
    QString Caption;
    QStringList Texts;

    QString ObjectIdText() const { return QString::number(ObjectId); }
    // The thumbnail, once made ("&Frisk opp" and a new size drop it).
    std::optional<QImage> Thumbnail;
    // Why the member's picture cannot be shown (empty when it can, or has none).
    QString PictureError;
};

// The members in one model: columns "Navn", "Type", "Sortering" and then one
// per further text column of the rows (without caption).
class TKavDBListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // What the item delegate paints in the large-icon style.
    static constexpr int ThumbnailRole = Qt::UserRole + 1;

    explicit TKavDBListModel(QObject *Parent = nullptr);
    ~TKavDBListModel() override;

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    // Ascending or descending on a column: 2 compares sort numbers, 0 the
    // captions, any other the texts of that column, case-blind in the
    // locale's order.
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

    // Replaces every member (one reset).
    void SetMembers(std::vector<std::unique_ptr<TKavDBListObject>> Members, int ExtraColumns);
    void Clear();
    TKavDBListObject *Member(int Row) const;
    int MemberCount() const { return int(m_members.size()); }
    // Removes the members of the rows (any order).
    void RemoveRows(QList<int> Rows);
    // The row's texts or sort number changed.
    void MemberChanged(int Row);

    // The 16 x 16 table icons by image index (the meta controller's).
    void SetSmallImages(const QList<QImage> &Images);
    QImage SmallImageOf(const TKavDBListObject &Member) const;
    // Gives the thumbnail of a member when the delegate asks (ThumbnailRole).
    std::function<QImage(TKavDBListObject &)> ThumbnailProvider;

private:
    std::vector<std::unique_ptr<TKavDBListObject>> m_members;
    int m_extraColumns = 0;
    QList<QImage> m_smallImages;
};

// ---------------------------------------------------------------- the views

// The icon and list view of the members: positions may be set freely, and
// drags and drops go to the window.
class TKavDBListIconView : public QListView
{
    Q_OBJECT

public:
    explicit TKavDBListIconView(TKavDBListViewForm *Form);
    // In content coordinates.
    QPoint ItemPosition(const QModelIndex &Index) const;
    void SetItemPosition(const QModelIndex &Index, QPoint Position);
    QRect ItemRect(const QModelIndex &Index) const { return rectForIndex(Index); }
    QPoint ViewOrigin() const;

protected:
    void startDrag(Qt::DropActions Actions) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dragMoveEvent(QDragMoveEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;

private:
    TKavDBListViewForm *m_form;
};

class TKavDBListDetailView : public QTreeView
{
    Q_OBJECT

public:
    explicit TKavDBListDetailView(TKavDBListViewForm *Form);

protected:
    void startDrag(Qt::DropActions Actions) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dragMoveEvent(QDragMoveEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;

private:
    TKavDBListViewForm *m_form;
};

// ---------------------------------------------------------------- browser

// The browser the viewer area hands its viewers: next and previous walk the
// members as shown. Each call of GetDBServices answers a new clone of the
// meta controller's services, so that every member table's viewer works on
// a session of its own (the viewer area sets its schema and roles) and
// never commits on the list's session.
class TKavDBListBrowser : public IKAVObjectViewerBrowser
{
public:
    explicit TKavDBListBrowser(TKavDBListViewForm *Form);
    bool NextObject(bool SkipSameObject) override;
    bool PreviousObject(bool SkipSameObject) override;
    void BrowseObjects(const QStringList &IDs) override;
    std::shared_ptr<IKavDBServices> GetDBServices() override;
    // Forgets the order of the items by position.
    void ResetOrder();

private:
    bool step(int Delta);
    QPointer<TKavDBListViewForm> m_form;
    std::vector<int> m_order; // rows by position (icon styles), made on demand
    bool m_haveOrder = false;
};

// The meta controller as the viewer area sees it: activity, the GUI
// controller and the image lists pass through; browsing does nothing.
class TKavDBListViewInterfacedMetaController : public IKAVMetaController
{
public:
    // MetaController asserted.
    explicit TKavDBListViewInterfacedMetaController(TKAV_MetaController *MetaController);

    bool GetActive() const override;
    void SetActive(bool Value) override;
    TKAVGUIController *GetGUIController() const override;
    void SetGUIController(TKAVGUIController *Controller) override;
    const QList<QImage> &GetImages() const override;
    const QList<QImage> &GetSmallImages() const override;
    const QList<QImage> &GetLargeImages() const override;
    void BrowseTable(const IKavBrowseTableArgumentsPtr &Arguments) override;
    void BrowseTableByName(const QString &Name, const QString &Schema) override;
    void BrowseObject(TKavMetaData_Table *Table, const QString &ObjectID,
                      const IKAVObjectViewerArgumentPtr &Argument) override;
    void BrowseDBList(const IKavDBListPtr &List) override;

private:
    TKAV_MetaController &controller() const;
    QPointer<TKAV_MetaController> m_metaController;
};

// ---------------------------------------------------------------- the window

class TKavDBListViewForm : public QWidget, public IKavCloseQuery
{
    Q_OBJECT

public:
    // The view styles, in the order of the "&Vis" menu.
    enum TViewStyle : quint8 { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };

    // Makes the window (a sub-window of the MDI host when there is one),
    // loads the list and shows the window. All three asserted.
    static TKavDBListViewForm *ShowList(TKAV_MetaController *MetaController, PgSession *Session,
                                        const IKavDBListPtr &List);

    TKavDBListViewForm(TKAV_MetaController *MetaController, PgSession *Session,
                       QWidget *Parent = nullptr);
    ~TKavDBListViewForm() override;

    // Reads the members of the list (replacing those shown) and shows the
    // window. A list that no longer exists raises a clear error; a table
    // the metadata does not know is skipped (traced), and a statement that
    // fails is shown with its message while the other tables load.
    void LoadList(TKAV_MetaController *MetaController, PgSession *Session,
                  const IKavDBListPtr &List);

    const IKavDBListPtr &List() const { return m_list; }
    TKavDBListModel *Model() const { return m_model; }
    TKavDBListIconView *IconView() const { return m_iconView; }
    TKavDBListDetailView *DetailView() const { return m_detailView; }
    // The view of the current style.
    QAbstractItemView *CurrentView() const;
    TKavDBThumbProperties &ThumbProperties() { return m_thumbs; }
    const std::shared_ptr<TKavDBListBrowser> &Browser() const { return m_browser; }
    QMenu *PopupMenu() const { return m_popup; }
    QAction *OpenAction() const { return m_openAction; }
    QAction *SaveAction() const { return m_saveAction; }
    // The statements of the last load, one per table read.
    const QStringList &LastStatements() const { return m_lastStatements; }

    TViewStyle ViewStyle() const { return m_viewStyle; }
    void SetViewStyle(TViewStyle Style);
    bool AutoArrange() const { return m_autoArrange; }
    void SetAutoArrange(bool On);
    // Sorts the members on a column; the same column again reverses.
    void SortOnColumn(int Column);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_sortAscending; }

    // The rows selected, in row order.
    QList<int> SelectedRows() const;
    // Shows the member of the row in the viewer area and selects it.
    void ShowMember(int Row);
    // Records every item's position into its member (icon styles).
    void RecordPositions();
    // Puts the items back at their recorded positions (icon styles).
    void RestorePositions();
    // "&Rydd opp": snaps the icons to the grid.
    void SnapToGrid();
    // "&Generer sorteringsorden".
    void GenerateSortOrder();
    // "&Lagre organisering".
    void StoreArrangement();
    // "&Slett": removes the selected members from the list (per table, one
    // call each); members of a table whose removal failed stay.
    void RemoveSelected();
    // "&Frisk opp": every member drops its thumbnail.
    void RefreshThumbnails();
    // "&Størrelse...".
    void EditThumbnailSize();
    // The thumbnail of a member (made on first use): its picture scaled, or
    // its table's icon when it has none or it cannot be read.
    QImage ThumbnailOf(TKavDBListObject &Member);
    // The rows in position order (top, then left) in the icon styles, in
    // row order otherwise.
    std::vector<int> RowsInDisplayOrder() const;

    // "&Åpne" and "&Lagre" of the tool bar.
    void OpenFromDialog();
    void SaveToDialog();
    // Adds the members (the selected ones, if any) to Target: all of them
    // when it mixes tables, else those of its table; shows how many were
    // added and how many skipped. Answers (added, skipped).
    std::pair<int, int> SaveMembersInto(const IKavDBListPtr &Target);

    // --- drag and drop (the views pass their events here) -----------------
    // Starts a drag of the selected members: the drag object carries them
    // and becomes the process's current one. Null without a selection.
    QMimeData *PrepareDrag(QAbstractItemView *View);
    // The picture under the cursor while dragging: the icons of the selected
    // items in view (thumbnails in the large-icon style), cut to the union
    // of their icon rectangles; HotSpot receives the cursor's place in it.
    // Null when no selected item is in view.
    QPixmap DragPicture(QAbstractItemView *View, QPoint *HotSpot);
    // The drag started here ended: a drop elsewhere that asked for a move
    // removes the members the target took.
    void FinishDrag();
    bool CanAcceptDrop(const QMimeData *Data, QAbstractItemView *View) const;
    void DropOn(QAbstractItemView *View, QDropEvent *Event);
    // Asks the viewers of the members shown.
    bool CloseQuery() override;

protected:
    void closeEvent(QCloseEvent *Event) override;

private:
    friend class TKavDBListBrowser;
    void buildTools();
    void buildPopup();
    void updatePopup();
    void popupClicked(QAction *Action);
    void applyViewStyle();
    void loadMembers();
    void readStatement(const QString &SQL, TKavMetaData_Table *Table,
                       std::vector<std::unique_ptr<TKavDBListObject>> &Members, int &ExtraColumns);
    void reload();
    void showContextMenu(QAbstractItemView *View, const QPoint &Pos);
    QImage makeThumbnail(TKavDBListObject &Member);
    void moveDraggedItems(QPoint DropPoint);
    // Adds ids of tables to the list; answers per table whether it worked.
    bool addToList(int TableId, const QStringList &IDs, QStringList *Added);
    void setModelImages();

    QPointer<TKAV_MetaController> m_metaController;
    PgSession *m_session;
    IKavDBListPtr m_list;
    TKavDBListModel *m_model;
    QToolBar *m_toolBar = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_saveAction = nullptr;
    QSplitter *m_splitter = nullptr;
    QStackedWidget *m_views = nullptr;
    TKavDBListIconView *m_iconView = nullptr;
    TKavDBListDetailView *m_detailView = nullptr;
    QWidget *m_viewerArea = nullptr;
    QMenu *m_popup = nullptr;
    TKavDBThumbProperties m_thumbs;
    std::shared_ptr<TKavDBListBrowser> m_browser;
    std::shared_ptr<TKavDBListViewInterfacedMetaController> m_interfacedController;
    TViewStyle m_viewStyle = vsReport;
    bool m_autoArrange = false;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
    QStringList m_lastStatements;
    // The drag started here: the anchor's position and the cursor's offset.
    bool m_dragging = false;
    QPoint m_dragAnchor;
    QPoint m_dragHotSpot;
    QList<int> m_dragRows;
};

} // namespace kav
