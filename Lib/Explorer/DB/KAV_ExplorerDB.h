#pragma once

// The entries of the database explorer: its root, the data sources (one
// directory per table category of the metadata, one entry per table), the
// tools and the report entries kept in the saved-list directories.
//
// The tree below the root:
//   <the application's title>
//     "Datakilder"      the metadata's root category, nested as the categories
//     "Utvalg"          the user's saved-list directories (KAV_DBSelection.h)
//     "Verktøy"         "Utforsker", "Endre passord", "SQL-vindu", and
//                       "Brukere og grupper" where the owner offers it
//
// No widgets here: drops of table rows are read from the drag object by a
// reader that the widget side installs (KavInstallDBExplorerDropReaders in
// KAV_ExplorerDBDrops.h), and the tools run through hooks that the owner of
// the explorer installs on the root. The meta controller is held by plain
// pointer (not owned; it outlives the tree) and reached only through
// KAV_ExplorerDBMeta.h, so that this header stays free of its declarations.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/KAV_Explorer.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace kav {

class PgResult;
class PgSession;
class TKAV_MetaController;
class TKAV_DOAMetaController;
class TKavDBSelectionDirectoryObject;
class TKavMetaData_Table;
class TKavMetaData_TableCategory;
class TKavDBToolsObject;
class TKavDBRootDirectoryObject;

// ------------------------------------------------------------ operation names
// (KavDirectoryOperationOpenNew and KavDirectoryOperationProperties are the
// saved lists'.)

inline QString KavExplorerMenuBrowseTableObjects()
{
    return QStringLiteral("KavExplorerMenuBrowseTableObjects");
}
// Followed by the metadata operation's name.
inline QString KavExplorerMetaDataOperationPrefix()
{
    return QStringLiteral("KavExplorerMetaDataOperation_");
}
inline QString KavExplorerSetDBPassword()
{
    return QStringLiteral("KavExplorerSetDBPassword");
}
inline QString KavExplorerOpenSQLWindow()
{
    return QStringLiteral("KavExplorerOpenSQLWindow");
}
// "Brukere og grupper", the administrators' window of users and groups.
inline QString KavExplorerAdministerUsers()
{
    return QStringLiteral("KavExplorerAdministerUsers");
}
inline QString KavExplorerReportPrintPreview()
{
    return QStringLiteral("KavExplorerReportPrintPreview");
}
inline QString KavExplorerReportPrint()
{
    return QStringLiteral("KavExplorerReportPrint");
}

// "Rapporter er ikke tilgjengelig i denne versjonen"
QString KavReportsNotAvailableText();

// ------------------------------------------------------------------- images

// Indexes in the root's picture strips.
enum TKavDBRootImage : int {
    kavRootImageSharedOverlay = 0, // overlay: shared with others
    kavRootImageLinkOverlay = 1,   // overlay: a shortcut
    kavRootImageDatabase = 2,      // the root
    kavRootImageFolder = 3,
    kavRootImageFolderOpen = 4,
    kavRootImageDrawer = 5, // "Utvalg" and "Verktøy"
    kavRootImageList = 6,
    kavRootImageTable = 7,
    kavRootImageExplorer = 8, // "Utforsker"
    kavRootImageKey = 9,      // "Endre passord"
    kavRootImageSQL = 10,     // "SQL-vindu"
    kavRootImageCount = 11
};

// The root's strip of kavRootImageCount pictures of Size x Size pixels
// (16 or 32), painted once per size on transparent ground.
TKavImageListPtr KavDBRootImages(int Size);

// ------------------------------------------------------------------- drops

// What a drop of table rows carries: the source table and the rows' ids.
struct TKavTableObjectsDrop
{
    TKavMetaData_Table *SourceTable = nullptr;
    QStringList ObjectIDs;
};

// Reads a drag object; answers false when it carries no table rows.
using TKavTableObjectsDropReader =
    std::function<bool(TKavDragControlObject *Source, TKavTableObjectsDrop &Drop)>;

// Installed by the widget side; without one no drag object carries table rows.
void KavSetTableObjectsDropReader(TKavTableObjectsDropReader Reader);
// The rows a drop carries, through the installed reader.
bool KavReadTableObjectsDrop(TKavDragControlObject *Source, TKavTableObjectsDrop &Drop);

// The entries an explorer drag carries, in order (nullptr for one that is
// gone), read by the reader the widget side installs; answers false for any
// other drag object.
using TKavExplorerDropReader = std::function<bool(TKavDragControlObject *Source,
                                                  QList<TKavDirectoryContentObject *> &Entries)>;
void KavSetExplorerDropReader(TKavExplorerDropReader Reader);
bool KavReadExplorerDrop(TKavDragControlObject *Source,
                         QList<TKavDirectoryContentObject *> &Entries);

// ------------------------------------------------------------------- root

// What the owner of the explorer does for a tool: Sender is the control that
// asked, Tool the entry.
using TKavDBToolHook = std::function<void(QObject *Sender, TKavDBToolsObject *Tool)>;

class TKavDBRootDirectoryObject : public TKavDirectoryObject
{
public:
    // Named with the application's title now; image kavRootImageDatabase.
    TKavDBRootDirectoryObject();

    // Both must be set before the tree is first read: the children take them.
    TKAV_DOAMetaController *GetMetaController() const { return m_metaController; }
    void SetMetaController(TKAV_DOAMetaController *Controller);
    // The session of the saved lists.
    IKavDBServicesPtr GetSession() const { return m_session; }
    void SetSession(IKavDBServicesPtr Session) { m_session = std::move(Session); }

    // The hook that carries out a tool's operation (by operation name);
    // empty removes it.
    void SetToolHook(const QString &OperationName, TKavDBToolHook Hook);
    TKavDBToolHook ToolHook(const QString &OperationName) const;

    // The user's navigator directory, through "Utvalg" (reading the
    // sub-directories first when needed); nullptr when there is no "Utvalg".
    TKavDBSelectionDirectoryObject *GetNavigatorDirectory();

    // The root is never deleted.
    void Delete(bool &Deleted) override;
    // "Datakilder", "Utvalg", "Verktøy", in this order.
    void ReadSubDirectories(bool &Done) override;
    // Nothing; answers false.
    void ReadContents(bool &Done) override;

private:
    TKAV_DOAMetaController *m_metaController = nullptr;
    IKavDBServicesPtr m_session;
    QHash<QString, TKavDBToolHook> m_toolHooks;
};

// --------------------------------------------------------------- data sources

// "Datakilder" and the category directories below it.
class TKavDBSearchSystemDirectoryObject : public TKavDirectoryObject
{
public:
    TKavDBSearchSystemDirectoryObject();

    // Set on "Datakilder" only; every directory below reaches that one.
    void SetMetaController(TKAV_DOAMetaController *Controller) { m_metaController = Controller; }
    TKAV_DOAMetaController *GetMetaController() const;

    TKavMetaData_TableCategory *Category() const { return m_category; }
    // Stores it and takes its name.
    void SetCategory(TKavMetaData_TableCategory *Category);

    void Delete(bool &Deleted) override;
    // One directory per sub-category that holds tables at any depth.
    void ReadSubDirectories(bool &Done) override;
    // One entry per table of the category (attached last to first); a
    // category without tables of its own answers false.
    void ReadContents(bool &Done) override;

private:
    TKAV_DOAMetaController *m_metaController = nullptr;
    TKavMetaData_TableCategory *m_category = nullptr;
};

// One table of the metadata.
class TKavDBSearchSystemDirectoryContentObject : public TKavDirectoryContentObject
{
public:
    TKavDBSearchSystemDirectoryContentObject();

    int GetTableId() const { return m_tableId; }
    // Also sets the "Type" column to "Datakilder".
    void SetTableId(int TableId);
    // The data-source directory's, else nullptr.
    TKAV_DOAMetaController *GetMetaController() const;
    // The meta table, nullptr without a meta controller or model.
    TKavMetaData_Table *GetTable() const;

    void Delete(bool &Deleted) override;
    // Rows of this table (at least one), or rows some metadata operation of
    // kind "row to table" takes onto this table.
    bool AcceptsDrop(TKavDragControlObject *Source, TShiftState Shift) override;
    // "Vis objekter i søkeskjema" for rows of this table, then the metadata
    // operations that apply.
    void GetDropOperations(TKavDirectoryOperations *Operations, const TKavDropped &Dropped,
                           TShiftState Shift) override;
    void ExecuteDropOperation(QObject *Sender, TKavDirectoryOperation *Operation,
                              const TKavDropped &Dropped) override;

private:
    int m_tableId = 0;
};

// --------------------------------------------------------------------- tools

class TKavDBToolsDirectoryObject : public TKavDirectoryObject
{
public:
    TKavDBToolsDirectoryObject();

    void SetMetaController(TKAV_DOAMetaController *Controller) { m_metaController = Controller; }
    TKAV_DOAMetaController *GetMetaController() const { return m_metaController; }

    // None.
    void ReadSubDirectories(bool &Done) override;
    // The three tools, and "Brukere og grupper" when the root has a hook for
    // it (its owner installs one for administrators only).
    void ReadContents(bool &Done) override;

private:
    TKAV_DOAMetaController *m_metaController = nullptr;
};

// A tool: one default operation that the owner of the explorer carries out
// through the hook installed on the root under the operation's name. Without
// a hook the tool raises "Verktøyet «<name>» er ikke tilgjengelig her".
class TKavDBToolsObject : public TKavDirectoryContentObject
{
public:
    TKavDBToolsObject(const QString &Name, int ImageIndex, const QString &OperationName);

    QString OperationName() const { return m_operationName; }
    void ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation) override;

private:
    QString m_operationName;
};

class TKavDBToolsExplorer : public TKavDBToolsObject
{
public:
    TKavDBToolsExplorer();
};

class TKavDBToolsPassword : public TKavDBToolsObject
{
public:
    TKavDBToolsPassword();
};

class TKavDBToolsSQLWindow : public TKavDBToolsObject
{
public:
    TKavDBToolsSQLWindow();
};

class TKavDBToolsUsers : public TKavDBToolsObject
{
public:
    TKavDBToolsUsers();
};

// -------------------------------------------------------------------- reports

// One row of rapporter__rapport in a saved-list directory.
class TKavDBReportObject : public TKavDirectoryContentObject
{
public:
    TKavDBReportObject();

    bool Loading() const { return m_loading; }
    void SetLoading(bool Value) { m_loading = Value; }

    int GetReportId() const { return m_reportId; }
    int GetTableId() const { return m_tableId; }
    int GetDirectoryId() const { return m_directoryId; }
    // Only while loading ("Kan ikke endre rapport-id" / "Kan ikke endre tabelltype").
    void SetReportId(int Id);
    void SetTableId(int Id);
    // While loading: stores the trimmed name. Outside loading the name of a
    // report never changes.
    void SetName(const QString &Value) override;
    // The move: while loading, or to the directory it is in, only stores;
    // otherwise updates folder_id through the meta controller's services and
    // commits ("Kan ikke flytte rapport" when the server refuses).
    void SetDirectoryId(int Id);

    // The one the reader gave, else the saved-list directory's that holds it.
    TKAV_MetaController *GetMetaController() const;
    void SetMetaController(TKAV_MetaController *Controller) { m_metaController = Controller; }

    // "Åpne" raises the not-available text; "Egenskaper" says it is not made.
    void ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation) override;
    // Deletes the row and commits ("Kan ikke slette rapport" when the server refuses).
    void Delete(bool &Deleted) override;
    // Rows of the report's table, or one saved list (or list shortcut) of it.
    bool AcceptsDrop(TKavDragControlObject *Source, TShiftState Shift) override;
    void GetDropOperations(TKavDirectoryOperations *Operations, const TKavDropped &Dropped,
                           TShiftState Shift) override;
    // Raises the not-available text.
    void ExecuteDropOperation(QObject *Sender, TKavDirectoryOperation *Operation,
                              const TKavDropped &Dropped) override;

private:
    bool m_loading = false;
    int m_reportId = 0;
    int m_tableId = -1;
    int m_directoryId = 0;
    TKAV_MetaController *m_metaController = nullptr;
};

// Reads the reports of a directory (id DirectoryId) on Session, attaches one
// entry per row to Directory and answers the first made (nullptr when none).
// Errors pass to the caller.
TKavDBReportObject *KavReadDBReports(TKavDirectoryObject *Directory, int DirectoryId,
                                     PgSession *Session, TKAV_MetaController *MetaController);
// The same for rows read already (rapport_id, katalog_id, namn, skjema_navn,
// tabell_navn).
TKavDBReportObject *KavMakeDBReports(TKavDirectoryObject *Directory, const PgResult &Rows,
                                     TKAV_MetaController *MetaController);

// Lets the saved-list directories make report entries of their report rows,
// tell and move report entries, and tell the table entries of the data
// sources; the root's constructor installs them.
void KavInstallDBExplorerReaders();

} // namespace kav
