#pragma once

// The host interface: what viewer modules reach the program through. The
// main data module implements IKAVApplication and IKAVViewerFactory and
// makes itself known with KavSetKavApplication as soon as it exists; modules
// are handed the interface when they register and may ask GetKavApplication
// for it later.
//
// Lifetimes are explicit: the data module owns everything the interface hands
// out; a module never deletes what it gets, and the interface itself is a
// plain reference that lives as long as the data module.
//
// The shared parts of the host's implementation (the idle-handler list and
// the binding of operation handlers) are here too, so that the data module
// only delegates.

#include <QList>
#include <QString>

#include <memory>

class QWidget;

namespace kav {

class IKAVMetaController;
class IKAVMetaControllerEx;
class IKAVMetaData;
class IKAVObjectViewer;
class IKAVPostOffice;
class IKavDBServices;
class IKavDirectoryController;
class IKavOperationHandler;
class IKav_DBregister;
class PgSession;
class TKAV_MetaController;

// ---------------------------------------------------------------- idle handlers

// An idle handler: a method of an object, called when the event loop is about
// to wait, with the done flag (true when it comes in; a handler that wants to
// be called again soon sets it false). Two handlers are equal when both the
// object and the method are, so a handler can be removed by making it again.
struct TKavIdleEvent
{
    void *Object = nullptr;
    void (*Code)(void *Object, bool &Done) = nullptr;

    bool operator==(const TKavIdleEvent &) const = default;
    explicit operator bool() const { return Code != nullptr; }
    void operator()(bool &Done) const { Code(Object, Done); }
};

// The idle handler that calls Method on Object: KavIdleEvent<&T::OnIdle>(this).
template<auto Method, class T>
TKavIdleEvent KavIdleEvent(T *Object)
{
    return {Object, [](void *O, bool &Done) { (static_cast<T *>(O)->*Method)(Done); }};
}

// The host's ordered list of idle handlers.
class TKavIdleHandlerList
{
public:
    // Appends the handler unless an equal one is in the list already.
    void Add(const TKavIdleEvent &Handler);
    // Removes every equal entry.
    void Remove(const TKavIdleEvent &Handler);
    int Count() const { return int(m_handlers.size()); }
    // Calls every handler in list order, each with a fresh flag set true, and
    // answers whether all of them left it true. All handlers are always
    // called; a handler added or removed by another one counts from the next
    // run on.
    bool Run() const;

private:
    QList<TKavIdleEvent> m_handlers;
};

// ---------------------------------------------------------------- viewer data

// A viewer request as it travels from the factory into a module's package:
// the meta controller, the table and the owner of the frame to be made.
// Plain field access; nothing is owned.
class IKAVViewerData
{
public:
    virtual ~IKAVViewerData() = default;
    virtual void SetMetaController(TKAV_MetaController *MetaController) = 0;
    virtual TKAV_MetaController *GetMetaController() const = 0;
    virtual void SetTableId(int TableId) = 0;
    virtual int GetTableId() const = 0;
    virtual void SetOwner(QWidget *Owner) = 0;
    virtual QWidget *GetOwner() const = 0;
};

// ---------------------------------------------------------------- viewer factory

// Turns a table into a viewer frame through the table-to-viewer registry.
class IKAVViewerFactory
{
public:
    virtual ~IKAVViewerFactory() = default;
    // A new viewer for the table, a widget parented to Owner (which owns it);
    // with a viewer name that viewer (names compare without regard to case),
    // else the registry's best. Null when no usable viewer is registered.
    virtual IKAVObjectViewer *
    CreateViewer(QWidget *Owner, const std::shared_ptr<IKAVMetaControllerEx> &MetaController,
                 int TableId, const QString &ViewerName) = 0;
    // No services are offered: always null.
    virtual std::shared_ptr<void> GetViewerService(int ServiceId) = 0;
    // Reads the registry again. A missing registry or a failed read raises.
    virtual void RegisterViewers() = 0;
    // Forgets the registry's rows; the modules' packages stay registered.
    virtual void UnRegisterViewers() = 0;
};

// ---------------------------------------------------------------- host interface

class IKAVApplication
{
public:
    virtual ~IKAVApplication() = default;

    virtual std::shared_ptr<IKAVPostOffice> GetPostOffice() = 0;
    // The meta controller as an interface (over the data module's controller).
    virtual std::shared_ptr<IKAVMetaController> GetMetaController() = 0;
    // The metadata model the meta controller holds (null before it is loaded).
    virtual std::shared_ptr<IKAVMetaData> GetMetaData() = 0;
    virtual std::shared_ptr<IKavDirectoryController> GetDirectoryController() = 0;
    // The data module's own factory; lives as long as the data module.
    virtual IKAVViewerFactory &GetViewerFactory() = 0;
    // The per-user settings on the main session.
    virtual std::shared_ptr<IKav_DBregister> GetDBRegister() = 0;
    // The database services on the main session.
    virtual std::shared_ptr<IKavDBServices> GetDBServices() = 0;
    // A new session logged on as a clone of the main session (LogonSession);
    // the caller owns it.
    virtual std::unique_ptr<PgSession> CreateSession() = 0;
    // Gives the handler to every operation of the loaded model with exactly
    // that name (KavRegisterOperationHandler); true when there was one.
    virtual bool RegisterOperationHandler(const QString &OperationName,
                                          const std::shared_ptr<IKavOperationHandler> &Handler) = 0;
    // Logs the session on as a clone of the main session (logon, settings,
    // roles and current schema copied, registered with the session monitor).
    virtual void LogonSession(PgSession &Session) = 0;
    virtual void AddIdleHandler(const TKavIdleEvent &Handler) = 0;
    virtual void RemoveIdleHandler(const TKavIdleEvent &Handler) = 0;
};

// The host interface of the program. Asserts that the data module has made
// itself known.
IKAVApplication &GetKavApplication();
// Whether one is set (for code that runs with and without a data module).
bool KavHasApplication();
// Made known by the main data module when it is made, and cleared (null) when
// it goes; answers the previous one.
IKAVApplication *KavSetKavApplication(IKAVApplication *Application);

// Gives Handler to every operation of the model whose name equals
// OperationName exactly (letter case counts); answers whether any did.
bool KavRegisterOperationHandler(IKAVMetaData &MetaData, const QString &OperationName,
                                 const std::shared_ptr<IKavOperationHandler> &Handler);

} // namespace kav
