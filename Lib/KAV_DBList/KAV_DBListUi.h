#pragma once

// The widget side of the saved lists: the drag objects that carry list
// members from a list window to another window (carried in a drag by
// TKavDragObjectMimeData), the properties dialog of a list, and the two
// cursors of a list window, 11 (add) and 12 (move), drawn in code.

#include "Lib/Foundation/KAV_Cursors.h"
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"

#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QList>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPoint>
#include <QRadioButton>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kav {

class TKavMetaData_Table;

// The cursors of a list window: 11 while a drop adds, 12 while it moves.
inline constexpr TCursor crKavDBListAdd = 11;  // "ADDCURSOR"
inline constexpr TCursor crKavDBListMove = 12; // "MOVECURSOR"

// The images of the two cursors (32 x 32, hot spot at the arrow's tip) by
// resource name, "ADDCURSOR" or "MOVECURSOR"; EKavError for another name.
QImage KavDBListCursorImage(const QString &Name);

// Registers cursors 11 and 12 with the cursor table and installs the
// properties dialog of TKavDBList::ShowProperties (harmless twice). The
// program calls it at start-up.
void KavInstallDBListUi();

// ----------------------------------------------------------- drag objects

// List members of one or more tables. One id list per table, in the order
// the tables were first carried.
class TKavDBListObjectsDragObject : public TKavTableObjectsDragObject
{
public:
    TKavDBListObjectsDragObject(QWidget *Control, int SourceListId);
    ~TKavDBListObjectsDragObject() override;

    // The ids when exactly one table is carried, else nullptr.
    QStringList *GetObjectIDs() override;
    // The one table carried, else a placeholder table outside any model.
    TKavMetaData_Table *GetSourceTable() const override;
    // Replaces the first table (its ids stay), or adds the table with no ids
    // when none is carried yet.
    void SetSourceTable(TKavMetaData_Table *Table) override;

    int GetSourceListId() const { return m_sourceListId; }
    int GetTableCount() const { return int(m_tables.size()); }
    // Nullptr beyond the end.
    TKavMetaData_Table *GetTable(int Index) const;
    QStringList *GetObjectIDsOfTable(int Index);
    // Files the id under the table (Table asserted), adding the table on
    // first use.
    void AddObject(TKavMetaData_Table *Table, const QString &ID);

private:
    int m_sourceListId;
    QList<TKavMetaData_Table *> m_tables; // not owned
    std::vector<std::unique_ptr<QStringList>> m_ids;
};

// The dragged items of a list window: model indexes of its member model,
// each a member of a table with an object id.
class TKavDBListViewItemsDragObject : public TKavDBListObjectsDragObject
{
public:
    TKavDBListViewItemsDragObject(QWidget *Control, int SourceListId);

    // Item must be valid and Table assigned (asserted); files the id under
    // the table.
    void AddItem(const QModelIndex &Item, TKavMetaData_Table *Table, qlonglong ObjectID);
    int GetItemCount() const { return int(m_items.size()); }
    // An invalid index beyond the end or for a row removed since.
    QModelIndex GetItem(int Index) const;

    // The picture shown under the cursor.
    const QPixmap &GetDragImages() const { return m_dragImages; }
    void SetDragImages(const QPixmap &Images) { m_dragImages = Images; }
    // The focused item when the drag began, and the cursor's offset from it.
    QPersistentModelIndex AnchorItem;
    QPoint HotSpot;
    // Set by the window that accepts the drop while Shift is held.
    bool MoveRequested = false;

private:
    QList<QPersistentModelIndex> m_items;
    QPixmap m_dragImages;
};

// ------------------------------------------------------ properties dialog

// "Egenskaper" of a list: name, type (the table id, read only), owner
// (always disabled), group and mode (enabled for the owner), "Listetype"
// (shown read only), query and comment (enabled when the list may be
// changed). The combo boxes are filled from KavDBListReadChoices.
class TKavDBListPropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    TKavDBListPropertiesDialog(TKavDBList &List, const TKavDBListChoices &Choices,
                               const QString &LoggedOnUser, QWidget *Parent = nullptr);

    // The values on OK: name, query, comment as shown; owner, group and mode
    // only when a choice is made (an empty choice changes nothing).
    TKavDBListProperties Values() const;

    QLineEdit *NameEdit = nullptr;
    QLineEdit *TypeEdit = nullptr;
    QComboBox *OwnerBox = nullptr;
    QComboBox *GroupBox = nullptr;
    QComboBox *ModeBox = nullptr;
    QList<QRadioButton *> KindButtons;
    QPlainTextEdit *QueryEdit = nullptr;
    QPlainTextEdit *CommentEdit = nullptr;

private:
    QString m_query;
    QString m_comment;
};

} // namespace kav
