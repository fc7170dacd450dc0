#pragma once

// The meta controller: through it the rest of the system reaches the metadata
// model of one application id and asks for tables and objects to be shown.
// Switching it active loads the model; it hands out the model's database
// services, the table icons and the stored field layouts, and turns browse
// requests into calls on a GUI controller, which decides what window opens.
// Every window opened without database services of its own works on a clone.
//
// TKAV_MetaController is the abstract controller; TKAV_DOAMetaController
// (KAV_DoaMetaController.h) the one over a database session.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/DBServices/L1DBBasis.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Skjemasystem/Control/KAV_DBList.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace kav {

class DataSet;
class PgSession;
class TdmKavMetadata;
class TKAV_MetaController;
class TKAVGUIController;

using IKAVObjectViewerBrowserPtr = std::shared_ptr<IKAVObjectViewerBrowser>;
using IKavMetaData_FieldLayoutManagerPtr = std::shared_ptr<IKavMetaData_FieldLayoutManager>;
using IKAVObjectViewerArgumentPtr = std::shared_ptr<IKAVObjectViewerArgument>;

// A browser that can also show one given object.
class IKAVObjectViewerBrowser_WithViewObjectMethod : public virtual IKAVObjectViewerBrowser
{
public:
    virtual void ViewObject(const QString &ObjectID,
                            const IKAVObjectViewerArgumentPtr &Argument) = 0;
};

// How a viewer is asked for; values beyond the first are passed through.
enum TObjectViewerState : quint8 { ovsDefault = 0 };

// One browse request: the table, the database services the window works
// on, the browser the opened window registers, and a value the caller
// passes to the window.
class IKavBrowseTableArguments
{
public:
    // Completes a new row of the opened window's dataset (sequence key and
    // defaults are set already); the reference-table editor calls it.
    using TNewRecordHandler = std::function<void(DataSet &)>;

    virtual ~IKavBrowseTableArguments() = default;
    virtual TKavMetaData_Table *GetTable() const = 0;
    virtual IKAVObjectViewerBrowserPtr GetObjectViewerBrowser() const = 0;
    virtual void SetObjectViewerBrowser(const IKAVObjectViewerBrowserPtr &Browser) = 0;
    virtual qint64 GetData() const = 0;
    virtual void SetData(qint64 Data) = 0;
    virtual void SetDBServices(const IKavDBServicesPtr &DBServices) = 0;
    virtual IKavDBServicesPtr GetDBServices() const = 0;
    // Empty: none.
    virtual TNewRecordHandler GetNewRecordHandler() const { return {}; }
    virtual void SetNewRecordHandler(TNewRecordHandler Handler) { Q_UNUSED(Handler); }
};
using IKavBrowseTableArgumentsPtr = std::shared_ptr<IKavBrowseTableArguments>;

class TKavBrowseTableArguments : public IKavBrowseTableArguments
{
public:
    // Table asserted; services may be empty.
    TKavBrowseTableArguments(TKavMetaData_Table *Table, IKavDBServicesPtr DBServices);

    TKavMetaData_Table *GetTable() const override { return m_table; }
    IKAVObjectViewerBrowserPtr GetObjectViewerBrowser() const override { return m_browser; }
    void SetObjectViewerBrowser(const IKAVObjectViewerBrowserPtr &Browser) override
    {
        m_browser = Browser;
    }
    qint64 GetData() const override { return m_data; }
    void SetData(qint64 Data) override { m_data = Data; }
    void SetDBServices(const IKavDBServicesPtr &DBServices) override { m_dbServices = DBServices; }
    IKavDBServicesPtr GetDBServices() const override { return m_dbServices; }
    TNewRecordHandler GetNewRecordHandler() const override { return m_newRecordHandler; }
    void SetNewRecordHandler(TNewRecordHandler Handler) override
    {
        m_newRecordHandler = std::move(Handler);
    }

private:
    TKavMetaData_Table *m_table;
    IKAVObjectViewerBrowserPtr m_browser;
    qint64 m_data = 0;
    IKavDBServicesPtr m_dbServices;
    TNewRecordHandler m_newRecordHandler;
};

// The windows that a browse opens (the standard browse implementation of the
// form system's user interface registers one).
class IKavBrowseImplementation
{
public:
    virtual ~IKavBrowseImplementation() = default;
    virtual void BrowseTable(TKAV_MetaController *MetaController,
                             const IKavBrowseTableArgumentsPtr &Arguments) = 0;
    virtual void BrowseList(TKAV_MetaController *MetaController, const IKavDBListPtr &List) = 0;
};
using IKavBrowseImplementationPtr = std::shared_ptr<IKavBrowseImplementation>;

// The registered standard browse implementation (empty until registered).
IKavBrowseImplementationPtr KavStandardBrowseImplementation();
void KavSetStandardBrowseImplementation(IKavBrowseImplementationPtr Implementation);

// ---------------------------------------------------------------------------
// GUI controllers: what a browse request opens.

class TKAVGUIController : public QObject
{
    Q_OBJECT

public:
    explicit TKAVGUIController(QObject *Parent = nullptr);

    TKAV_MetaController *MetaController() const { return m_metaController; }
    void SetMetaController(TKAV_MetaController *Controller) { m_metaController = Controller; }

    virtual void BrowseTable(const IKavBrowseTableArgumentsPtr &Arguments) = 0;
    virtual void BrowseList(const IKavDBListPtr &List) = 0;
    // A viewer for the table (a widget the caller parents); null in the base.
    virtual IKAVObjectViewer *CreateViewer(TKavMetaData_Table *Table, TObjectViewerState State);

    // "GUIControlleren mangler MetaController" without a meta controller.
    void CheckMetaController() const;

private:
    QPointer<TKAV_MetaController> m_metaController;
};

// The GUI controller of the application: its events decide.
class TKAVStandardGUIController : public TKAVGUIController
{
    Q_OBJECT

public:
    using TBrowseTableEvent = std::function<void(const IKavBrowseTableArgumentsPtr &Arguments)>;
    using TCreateViewerEvent = std::function<void(
        TKavMetaData_Table *Table, TObjectViewerState State, IKAVObjectViewer *&Viewer)>;

    using TKAVGUIController::TKAVGUIController;

    TBrowseTableEvent OnBrowseTable;
    TCreateViewerEvent OnCreateViewer;

    // OnBrowseTable alone when set, else the standard browse implementation
    // when registered, else nothing.
    void BrowseTable(const IKavBrowseTableArgumentsPtr &Arguments) override;
    // The standard browse implementation, or a message saying it is missing.
    void BrowseList(const IKavDBListPtr &List) override;
    IKAVObjectViewer *CreateViewer(TKavMetaData_Table *Table, TObjectViewerState State) override;
};

// ---------------------------------------------------------------------------

class TKAV_MetaController : public QObject
{
    Q_OBJECT

public:
    using TShowObjectEvent =
        std::function<void(const QString &TableName, int TableID, const QString &ObjectID)>;

    // The new controller becomes KavGlobalMetaController.
    explicit TKAV_MetaController(QObject *Parent = nullptr);
    // Clears KavGlobalMetaController when it names this controller.
    ~TKAV_MetaController() override;

    // --- properties ---------------------------------------------------------
    int ApplicationID = 0;
    // Stored with the controller; nothing reads it.
    QString Schemaname;
    QStringList SessionInitializationStatements;
    // Never fired by the system.
    TShowObjectEvent OnShowObject;

    TKAVGUIController *GUIController() const { return m_guiController; }
    void SetGUIController(TKAVGUIController *Controller) { m_guiController = Controller; }
    bool Active() const { return m_active; }
    // True loads the model (DoActivate) and sets the flag only when that
    // succeeded; a failed activation holds no model. False only clears the flag.
    // Activating again loads a fresh model, so it is refused while a window
    // opened on the held one is still open (see OpenWindowCount); the table
    // icons are made again for the fresh model.
    void SetActive(bool Value);
    // The windows opened through BrowseTable that are still open. A window
    // keeps its browse arguments while it is open, and they point into the
    // held model, so each arguments object still alive counts as one window.
    int OpenWindowCount() const;
    // The loaded model; null before the first activation and after a failed one.
    IKAVMetaDataPtr MetaData() const { return m_metaData; }

    // The services the models get besides their tables (by default the real
    // operations, reports and tree-view system).
    KavMetaDataServiceFactories &ServiceFactories() { return m_factories; }

    // --- virtual operations -------------------------------------------------
    virtual IKavMetaData_FieldLayoutManagerPtr GetFieldLayoutManager();
    virtual IKavMetaData_FieldLayoutManagerPtr CreateFieldLayoutManager() = 0;
    virtual void SetupMetadataDataModule(TdmKavMetadata &DataModule) = 0;
    virtual void DoActivate() {}
    // The model's database services ("not active" error without a model).
    virtual IKavDBServicesPtr GetDBServices() const;
    virtual void Open();
    // Opens a window for the table and shows the object in it; the window
    // must register a browser that can show one object.
    virtual void BrowseObject(TKavMetaData_Table *Table, const QString &ObjectID,
                              IKAVObjectViewerArgumentPtr Argument = nullptr);
    virtual void InitializeSession(PgSession *Session) = 0;
    // A new dataset over the table's rows; the base is not implemented.
    virtual DataSet *GetOpenDatasetFor(TKavMetaData_Table *Table, bool OwnedByApplication);
    // Merges the rows IDs of the table into the row TargetID on the server;
    // the base is not implemented.
    virtual void ExecuteMergeEntities(const IKavDBServicesPtr &DBServices, int TableID,
                                      const QStringList &IDs, const QString &TargetID);
    virtual void AssignSessionTo(QObject *DataSet) = 0;
    // Runs the statement on the model's connection under the wait cursor.
    virtual void ExecSQL(const SqlStatement &SQL);

    // --- the rest ---------------------------------------------------------------
    // Builds a new model on the connection (asserted) for ApplicationID and
    // holds it once it is built.
    void LoadMetaData(const IKAVDatabaseConnectionPtr &Connection);
    IKAVDatabaseConnectionPtr GetDatabaseConnection() const;
    void CheckGUIController() const;
    // Opens a window for the table of the arguments; arguments without
    // services get a clone of the model's.
    void BrowseTable(const IKavBrowseTableArgumentsPtr &Arguments);
    void BrowseTableByName(const QString &Name, const QString &Schema = QString());
    // Opens a window and answers the browser it registered (null when none).
    IKAVObjectViewerBrowserPtr BrowseTableGetViewer(TKavMetaData_Table *Table);
    void BrowseDBList(const IKavDBListPtr &List);
    // The 16x16 and 32x32 table icons (made on first use).
    const QList<QImage> &GetMetaTableSmallImages();
    const QList<QImage> &GetMetaTableLargeImages();
    const QList<QImage> &GetMetaTableImagesChecked();
    void EnsureImageLists();
    // The table icons that serve as overlays on both lists: overlay i is the
    // icon GetMetaTableOverlayImages()[i] (start-up sets them).
    const QList<int> &GetMetaTableOverlayImages() const { return m_overlayImages; }
    void SetMetaTableOverlayImages(QList<int> Images) { m_overlayImages = std::move(Images); }

protected:
    // The model, or the "not active" error naming the caller.
    IKAVMetaData &RequireMetaData(const QString &Caller) const;

private:
    QList<QImage> m_smallImages;
    QList<QImage> m_largeImages;
    QList<int> m_overlayImages;
    bool m_haveImages = false;
    // The arguments of the windows opened on the held model.
    mutable std::vector<std::weak_ptr<IKavBrowseTableArguments>> m_openedWindows;
    IKAVMetaDataPtr m_metaData;
    IKavMetaData_FieldLayoutManagerPtr m_fieldLayoutManager;
    QPointer<TKAVGUIController> m_guiController;
    bool m_active = false;
    KavMetaDataServiceFactories m_factories;
};

// The most recently made meta controller that still exists (null when none).
TKAV_MetaController *KavGlobalMetaController();

// The shared table-icon lists of the process, made on first use.
TdmKavMetadata &KavMetadataDataModule();

} // namespace kav
