#pragma once

// The viewer registry: which viewer class, in which module, shows the objects
// of a table. Two process-wide lists, made by InitializeViewerDefinitions and
// freed by FinalizeViewerDefinitions:
// - the package list: one entry per viewer module (TKavLoadablePackage), added
//   when the modules register at start-up and kept until shutdown;
// - the connection list: one entry per row of app__tabell_viewer that applies
//   to a table of the loaded metadata model, read by KavRegisterViewers.
// Reading the registry again (KavRegisterViewers, KavUnRegisterViewers)
// touches only the connections; the packages stay until shutdown.
//
// The main data module hands out a TKavViewerFactory as its IKAVViewerFactory
// (or delegates to the functions below as it does):
//   CreateViewer      -> KavCreateViewer
//   RegisterViewers   -> KavRegisterViewers (the model active, the main services)
//   UnRegisterViewers -> KavUnRegisterViewers
// Start-up calls InitializeViewerDefinitions before the modules register
// (KavModules.h); shutdown finalises the modules and then calls
// FinalizeViewerDefinitions.
//
// Main thread only.

#include "Applikasjon/Host/KAV_Application.h"
#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace kav {

class IKAVMetaData;
class IKavDBServices;
class TKavMetaData_TableCategory;

// The viewer data of one request.
class TKavLoadablePackageViewerData : public IKAVViewerData
{
public:
    void SetMetaController(TKAV_MetaController *MetaController) override
    {
        m_metaController = MetaController;
    }
    TKAV_MetaController *GetMetaController() const override { return m_metaController; }
    void SetTableId(int TableId) override { m_tableId = TableId; }
    int GetTableId() const override { return m_tableId; }
    void SetOwner(QWidget *Owner) override { m_owner = Owner; }
    QWidget *GetOwner() const override { return m_owner; }

private:
    TKAV_MetaController *m_metaController = nullptr;
    int m_tableId = 0;
    QWidget *m_owner = nullptr;
};

// ---------------------------------------------------------------- connections

// One registry row of a table: viewer class, package entry name and priority
// (smaller wins).
class TKavTableViewerConnection
{
public:
    // With a package filter (the "p" switch; empty: none) only a row of that
    // package (letter case does not count) keeps its viewer, package and
    // priority; any other becomes a blank connection (empty viewer and
    // package, priority -1) that is never available.
    TKavTableViewerConnection(int TableId, const QString &ViewerId, const QString &PackageId,
                              int Priority, const QString &PackageFilter = QString());

    int TableId() const { return m_tableId; }
    QString ViewerId() const { return m_viewerId; }
    QString PackageId() const { return m_packageId; }
    int Priority() const { return m_priority; }

    // The package id names an entry of the package list (exactly: entries are
    // upper case) and its package has the viewer class. An unknown package
    // traces "Kan ikkje finne pakken [p] for viewer [v]", a known package
    // without the class "Kan ikkje finne viewer [v] i pakken [p]". Loading a
    // package module may raise.
    bool IsAvailable() const;
    // A new frame of the connection's class from its package; null when the
    // package is gone from the list or does not know the class.
    IKAVObjectViewer *CreateViewer(QWidget *Owner, TKAV_MetaController *MetaController,
                                   int TableId) const;

private:
    int m_tableId;
    QString m_viewerId;
    QString m_packageId;
    int m_priority;
};

class TKavTableViewerConnectionList
{
public:
    int Add(std::unique_ptr<TKavTableViewerConnection> Connection);
    int Count() const { return int(m_items.size()); }
    TKavTableViewerConnection *Connection(int Index) const { return m_items.at(Index).get(); }
    void Clear() { m_items.clear(); }

    // The available connection of the table with the smallest priority (the
    // first added among equals); -1 when none.
    int FindBest(int TableId) const;
    // The same among the connections whose viewer id is ViewerName (letter
    // case does not count).
    int FindByViewerName(int TableId, const QString &ViewerName) const;
    // By name when ViewerName is not empty, else the best; null when none.
    TKavTableViewerConnection *FindConnection(int TableId, const QString &ViewerName) const;

private:
    int find(int TableId,
             const std::function<bool(const TKavTableViewerConnection &)> &Wanted) const;
    std::vector<std::unique_ptr<TKavTableViewerConnection>> m_items;
};

// ---------------------------------------------------------------- packages

class TKavLoadablePackageList
{
public:
    int Add(std::unique_ptr<TKavLoadablePackage> Package);
    int Count() const { return int(m_items.size()); }
    TKavLoadablePackage *Package(int Index) const { return m_items.at(Index).get(); }
    // The entry named PackageName exactly (entries are upper case); -1 when none.
    int IndexOfPackage(const QString &PackageName) const;
    // Frees the entries, last first.
    void Clear();

private:
    std::vector<std::unique_ptr<TKavLoadablePackage>> m_items;
};

// ---------------------------------------------------------------- the registry

// Traces "Kjører InitializeViewerDefinitions", keeps the host interface (for
// modules the registry loads itself) and makes both lists, empty. The package
// filter is the "p" switch of the program's command line, or of Arguments
// (the arguments without the program name) in the second form. Making them
// again frees the old lists first.
void InitializeViewerDefinitions(IKAVApplication &Application);
void InitializeViewerDefinitions(IKAVApplication &Application, const QStringList &Arguments);
// The shutdown: frees the package list (each entry releasing its package),
// then the connection list, and forgets the host interface. Nothing when not
// initialised. After this the modules' package objects may be finalised.
void FinalizeViewerDefinitions();

bool KavViewerDefinitionsInitialized();
// The host interface kept by InitializeViewerDefinitions (asserted).
IKAVApplication &KavViewerDefinitionsApplication();
// The "p" switch's value; empty without one.
QString KavViewerPackageFilter();
// The lists (asserted initialised).
TKavTableViewerConnectionList &KavTableViewerConnectionList();
TKavLoadablePackageList &KavLoadablePackageList();

// The registry's statement: every row of app__tabell_viewer, by table, higher
// priorities first, ties by viewer id.
QString KavViewerRegistrySQL();

// The rows of app__tabell_viewer as read, in the statement's order.
struct TKavViewerRegistryRow
{
    int TableId = 0;
    QString ViewerId;
    QString PackageId;
    int Priority = 0;
};
using TKavViewerRegistryRows = QList<TKavViewerRegistryRow>;

// Reads the registry again: forgets the connections, reads the rows on
// DBServices and walks the model's categories from the root
// (ReadCategoryViewers). A missing app__tabell_viewer or a failed read raises
// (the caller shows it); the connection list is then empty.
void KavRegisterViewers(IKAVMetaData &MetaData, IKavDBServices &DBServices);
// Forgets the connections (traced); the packages stay.
void KavUnRegisterViewers();

// The category walk: the sub-categories of Category from the last to the
// first, each only when it holds tables at some depth; in each its tables from
// the last to the first, a table that has an available connection already
// being skipped, else every row of the table appended as a connection; then
// the sub-category's own sub-categories. An error while one table's rows are
// added is shown (the dialog seam) and the walk goes on.
void ReadCategoryViewers(TKavMetaData_TableCategory &Category, const TKavViewerRegistryRows &Rows);

// The factory's CreateViewer: when the connection list is empty the registry
// is read first (Reread; an error of that read is shown and no viewer is
// made); then the connection by name or the best one makes the viewer. Null
// when there is none.
IKAVObjectViewer *KavCreateViewer(QWidget *Owner, TKAV_MetaController *MetaController, int TableId,
                                  const QString &ViewerName, const std::function<void()> &Reread);

// The data module's viewer factory over the registry.
class TKavViewerFactory : public IKAVViewerFactory
{
public:
    // MetaController answers the data module's meta controller (whose model
    // is the one the registry is read for), DBServices the services of the
    // main session (the registry is read on them).
    TKavViewerFactory(std::function<TKAV_MetaController *()> MetaController,
                      std::function<std::shared_ptr<IKavDBServices>()> DBServices);

    // KavCreateViewer with the controller of MetaController (asserted), the
    // registry read by RegisterViewers when it has no connection.
    IKAVObjectViewer *CreateViewer(QWidget *Owner,
                                   const std::shared_ptr<IKAVMetaControllerEx> &MetaController,
                                   int TableId, const QString &ViewerName) override;
    std::shared_ptr<void> GetViewerService(int ServiceId) override;
    // Asserts that the meta controller is active; then KavRegisterViewers.
    void RegisterViewers() override;
    void UnRegisterViewers() override;

private:
    std::function<TKAV_MetaController *()> m_metaController;
    std::function<std::shared_ptr<IKavDBServices>()> m_dbServices;
};

} // namespace kav
