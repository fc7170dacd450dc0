#pragma once

// The list open and save dialogs: the user picks a saved list, or names a new
// one, in the tree of list directories. Each dialog is a resizable tool window
// built in code: a path box with the directories from "Lister" down to the
// current one, buttons for one level up and for the list and detail styles,
// the content (sub-directories, then the lists the chosen list kind lets
// through), the list name and the list kind.
//
// The dialogs read with a constant number of statements per directory
// however many lists it holds: one for the sub-directories and one for the
// lists, each row carrying whether the user may write it. Each list row
// becomes a list object (TKavDBList) filled without a statement, shown by
// the content's item that keeps it (see KAV_DBList.h).
//
// Every list dialog of the process starts in the directory the last one
// ended in, with the window bounds it had.

#include "Lib/Skjemasystem/Control/KAV_DBList.h"
#include "Platform/SqlStatement.h"

#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QStandardItemModel>
#include <QString>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QToolButton;
class QStandardItem;
class QTreeView;

namespace kav {

class PgResult;
class PgSession;
class TKAV_MetaController;

// --- process-wide state of the list dialogs --------------------------------------

// The directory the last list dialog ended in (0, "Lister", at start-up).
int KavDBListDialogLastDirId();
void KavSetDBListDialogLastDirId(int DirId);
// The bounds the last list dialog had; an empty rectangle until one closed.
QRect KavDBListDialogLastBounds();
void KavSetDBListDialogLastBounds(const QRect &Bounds);

// --- list kinds and the statements of the dialogs --------------------------------

// The numbers of the list-kind box: table ids above 0, and these.
enum : int {
    kavListKindAll = -2,       // "Alle lister"
    kavListKindSeparator = -3, // "-----------"
    kavListKindKnown = -4,     // "Kjente listetyper"
    kavListKindMulti = 0,      // "Multiliste"
};

// The condition a list kind adds to the list statement (starts with " and ",
// or is empty). Only integers go into it. A list without a table has a null
// or 0 table id; "Kjente listetyper" without known tables keeps only those.
QString KavDBListKindFilter(int Kind, const QList<int> &KnownTableIds);

// The sub-directories of a directory: katalog_id, namn, forelder_id, usr,
// gruppe_id, modus, katalogtype, ekspandert and skrivbar (may the user write in it).
SqlStatement KavDBListDialogDirectoriesStatement(int DirId);

// The lists of a directory that the list kind lets through (shortcuts are not
// lists): liste_id, katalog_id, namn, usr, gruppe_id, modus, tabell_id,
// sporring, kommentar and skrivbar (may the user change the list).
SqlStatement KavDBListDialogListsStatement(int DirId, int Kind, const QList<int> &KnownTableIds);

// One step of the walk from a directory up to "Lister": namn and forelder_id.
SqlStatement KavDBListDialogPathStepStatement(int DirId);

// --- glyphs ---------------------------------------------------------------------

// The glyphs of the dialogs, drawn in code: "FOLDERUP", "FOLDERNEW",
// "LISTLIST", "LISTDETAILS" (16 x 16 button glyphs) and "FOLDER",
// "FOLDEROPEN" (the directories of the content). An unknown name gives an
// empty pixmap.
QPixmap KavDBListDialogGlyph(const QString &Name);

// --- one directory ------------------------------------------------------------

// One row of lister__katalog as the dialogs read it. With a parent node the
// directory adds a child node below it (its name, the folder glyphs, its id
// under KavDBListDirectoryIdRole, so that a list's SetParentNode takes it)
// and keeps it; the node belongs to its model.
class TKavDBDirectory
{
public:
    // Reads the directory's row (a missing row raises the "not found" error)
    // and whether the user may write in it.
    TKavDBDirectory(PgSession *Session, QStandardItem *ParentNode, int DirId);
    // From row `Row` of the directory statement above; reads nothing.
    TKavDBDirectory(PgSession *Session, QStandardItem *ParentNode, const PgResult &Rows, int Row);
    ~TKavDBDirectory();
    TKavDBDirectory(const TKavDBDirectory &) = delete;
    TKavDBDirectory &operator=(const TKavDBDirectory &) = delete;

    int DirId() const { return m_dirId; }
    int ParentId() const { return m_parentId; }
    bool Writeable() const { return m_writeable; }
    QString Name() const { return m_name; }
    // Renames the directory on the server (committed at once), then here and
    // in its node. A refusal changes nothing and passes on.
    void SetName(const QString &Value);
    QString Owner() const { return m_owner; }
    int GroupId() const { return m_groupId; }
    int ProtMode() const { return m_mode; }
    // The directory type (katalogtype): empty for an ordinary directory,
    // "NAVIGATOR", "SIST_AKSESSERT" or "STANDARDNAVIGATOR".
    QString DirType() const { return m_type; }
    bool Expanded() const { return m_expanded; }

    // The setters below each call their package routine (katalog_eigar,
    // katalog_gruppe, katalog_modus, katalog_type, katalog_forelder), commit
    // it at once and then store the value; the server refuses what its rules
    // refuse (only the owner changes owner, group, mode and type; a group must
    // be his; only an administrator makes a standard navigator; a move needs
    // write on the directory and on both parents, and no cycle). A refusal
    // changes nothing here and leaves nothing pending. Owner, group and mode
    // read Writeable() again, since they decide it. Each tells the listeners
    // of the directory that shows this one (KavNotifyDBListDirectoryChanged).
    void SetOwner(const QString &Value);
    // 0: no group.
    void SetGroupId(int Value);
    void SetProtMode(int Value);
    // Empty: an ordinary directory.
    void SetDirType(const QString &Value);
    // Moves the directory into Value (0: to the top). Its node, which showed
    // it below the old parent, is removed; the listeners of both parents hear.
    void SetParentId(int Value);
    PgSession *Session() const { return m_session; }
    // Null when there is none, or when its row was removed.
    QStandardItem *Node() const;
    QStandardItem *ParentNode() const { return m_parentNode; }

    // The directory whose node this is (null for any other item).
    static TKavDBDirectory *OfNode(const QStandardItem *Node);

private:
    void fillFrom(const PgResult &Rows, int Row);
    void addNode();
    // Calls lister__pakke.Routine(katalog_id, Value) and commits; with
    // Reread, Writeable() is read again in the same transaction.
    void write(const QString &Routine, const QVariant &Value, bool Reread);

    PgSession *m_session = nullptr;
    QStandardItem *m_parentNode = nullptr;
    QPointer<QStandardItemModel> m_nodeModel;
    QPersistentModelIndex m_node;
    int m_dirId = 0;
    int m_parentId = 0;
    QString m_name;
    QString m_owner;
    int m_groupId = 0;
    int m_mode = 0;
    QString m_type;
    bool m_expanded = false;
    bool m_writeable = false;
};

// --- the open dialog ------------------------------------------------------------

class TKavDBListOpenDialog : public QDialog
{
    Q_OBJECT

public:
    // Caption "Åpne" until a title is set.
    explicit TKavDBListOpenDialog(QWidget *Parent = nullptr);
    ~TKavDBListOpenDialog() override;

    // Runs the dialog modally from the directory the last list dialog ended
    // in; true when the user ended with OK (GetList then answers the list).
    // Raises "Dialogen er ikke aktiv" when it cannot be made active.
    bool Execute();
    // The selected or new list; null when none.
    IKavDBListPtr GetList() const { return m_selected; }

    // The dialog can run once the session is connected and the meta
    // controller active; then its list kinds are filled.
    bool Active() const { return m_active; }
    void SetActive(bool Value);
    PgSession *Session() const { return m_session; }
    void SetSession(PgSession *Value);
    TKAV_MetaController *MetaController() const { return m_metaController; }
    void SetMetaController(TKAV_MetaController *Value);
    QString Title() const { return windowTitle(); }
    void SetTitle(const QString &Value) { setWindowTitle(Value); }

    // The current directory (0: "Lister"). Walks up to "Lister" for the path
    // box, stopping quietly at a directory it cannot read and at one met
    // before (a cycle), then fills the content. Nothing while not active.
    void SetDirId(int Id);
    int GetDirId() const { return m_dirId; }
    // The table ids of the list kinds, joined by ",".
    QString KnownTableIds() const;

    // The controls, for those who drive the dialog.
    QComboBox *PathBox() const { return m_pathBox; }
    QTreeView *Content() const { return m_content; }
    QStandardItemModel *ContentModel() const { return m_model; }
    QLineEdit *NameEdit() const { return m_nameEdit; }
    QComboBox *KindBox() const { return m_kindBox; }
    QToolButton *UpButton() const { return m_upButton; }
    QToolButton *ListStyleButton() const { return m_listStyleButton; }
    QToolButton *DetailStyleButton() const { return m_detailStyleButton; }
    QPushButton *OkButton() const { return m_okButton; }
    QPushButton *CancelButton() const { return m_cancelButton; }

    void done(int Result) override;

protected:
    TKavDBListOpenDialog(QWidget *Parent, bool SaveStyle);

    // The close check: true lets the window close with Result. Each dialog
    // has its own; both remember the directory and bounds unless told not to.
    virtual bool CanClose(int Result);
    // Fills the list-kind box (and the known table ids).
    virtual void FillListKinds();

    void AddKind(const QString &Text, int Number);
    int SelectedKind() const;
    // The list of the content whose name equals Name exactly; null when none.
    IKavDBListPtr FindListByName(const QString &Name) const;
    void RememberPlace();
    void ShowMessage(const QString &Text);
    void FillContent();

    IKavDBListPtr m_selected;
    QList<int> m_knownTableIds;
    // Set while the boxes are filled by the program, not by the user.
    bool m_filling = false;

private:
    void buildWindow(bool saveStyle);
    void itemSelected();
    void itemDoubleClicked(const QModelIndex &index);
    void clearContent();
    void pathChosen(int index);
    void goUp();
    void setDetailStyle(bool on);

    bool m_active = false;
    int m_dirId = 0;
    PgSession *m_session = nullptr;
    TKAV_MetaController *m_metaController = nullptr;
    // The directories the content shows.
    std::vector<std::unique_ptr<TKavDBDirectory>> m_directories;

    QLabel *m_pathLabel = nullptr;
    QComboBox *m_pathBox = nullptr;
    QToolButton *m_upButton = nullptr;
    QToolButton *m_newFolderButton = nullptr;
    QToolButton *m_listStyleButton = nullptr;
    QToolButton *m_detailStyleButton = nullptr;
    QTreeView *m_content = nullptr;
    QStandardItemModel *m_model = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QComboBox *m_kindBox = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QStatusBar *m_statusBar = nullptr;
};

// --- the save dialog ------------------------------------------------------------

// Picks a list to add to, or names a new list (made and committed when the
// dialog closes with OK). Caption "Lagre som" until a title is set.
class TKavDBListSaveDialog : public TKavDBListOpenDialog
{
    Q_OBJECT

public:
    explicit TKavDBListSaveDialog(QWidget *Parent = nullptr);

    // An existing list may be chosen to add to.
    bool AppendAllowed() const { return m_appendAllowed; }
    void SetAppendAllowed(bool Value) { m_appendAllowed = Value; }
    // "Multiliste" is offered (takes effect when the list kinds are filled).
    bool MultiListAllowed() const { return m_multiListAllowed; }
    void SetMultiListAllowed(bool Value);
    // Only lists of this table (0: any table); fills the list kinds again.
    int TableId() const { return m_tableId; }
    void SetTableId(int Value);

protected:
    bool CanClose(int Result) override;
    void FillListKinds() override;

private:
    bool createList(int kind, const QString &name);

    bool m_appendAllowed = false;
    bool m_multiListAllowed = false;
    int m_tableId = 0;
};

} // namespace kav
