#pragma once

// Viewer module packages. Each viewer module owns one package object, a
// TKavDynamicLoadPackage: its viewer classes (by class name) and its handlers
// of named metadata operations. The host sees the package only as
// IKAVDynamicLoadPackage, through the host's package entries
// (TKavLoadablePackage): one per module, made when the module registers.
//
// A module is linked into the program and registered by KavRegisterViewerModules
// (KavModules.h); TKavViewerModule is the module's side of that: it owns the
// package object and answers RegisterPackage and UnRegisterPackage. A module
// may also live in a shared library of its own, loaded by its package entry
// on first use; such a library exports RegisterPackage and UnRegisterPackage
// with the signatures of TKavRegisterPackageProc and TKavUnRegisterPackageProc.
//
// Package objects are held as std::shared_ptr: the module holds one
// reference, the host's package entry a second one while it exists, and the
// module checks at shutdown that its own is the last (CheckRefCount).

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace kav {

class IKAVApplication;
class IKAVObjectViewer;
class IKAVViewerData;
class IKavOperationHandler;
class TKAV_MetaController;

// A viewer class as a package holds it: the class name the registry stores
// and how to make a frame (owner, meta controller, table id).
struct TKavDynamicLoadViewerClass
{
    QString ClassName;
    std::function<IKAVObjectViewer *(QWidget *Owner, TKAV_MetaController *MetaController,
                                     int TableId)>
        Create;
};

// The package's entry for a viewer frame class entry (TKavObjectViewerFrameClass
// of the viewer base frame, made with KavObjectViewerFrameClass<T>()).
template<class FrameClass>
TKavDynamicLoadViewerClass KavDynamicLoadViewerClass(const FrameClass &Class)
{
    return {Class.ClassName,
            [Create = Class.Create](QWidget *Owner, TKAV_MetaController *MetaController,
                                    int TableId) -> IKAVObjectViewer * {
                return Create(Owner, MetaController, TableId);
            }};
}

// What the host sees of a module's package.
class IKAVDynamicLoadPackage
{
public:
    virtual ~IKAVDynamicLoadPackage() = default;
    // A new frame of the named class (letter case does not count) made for
    // the data's owner, meta controller and table; null when the package has
    // no such class. The owner owns the frame; the caller docks it.
    virtual IKAVObjectViewer *CreateViewer(const QString &ViewerName,
                                           const IKAVViewerData &Data) = 0;
    // Whether the package has a class of that name (letter case does not count).
    virtual bool HasViewer(const QString &ViewerName) const = 0;
    // The class names in the order added, joined with ", ".
    virtual QString GetViewerNames() const = 0;
    // No extensions are offered: always null.
    virtual std::shared_ptr<void> GetExtension() const = 0;
};
using IKAVDynamicLoadPackagePtr = std::shared_ptr<IKAVDynamicLoadPackage>;

// A module's package object. Make it with std::make_shared.
class TKavDynamicLoadPackage : public IKAVDynamicLoadPackage,
                               public std::enable_shared_from_this<TKavDynamicLoadPackage>
{
public:
    TKavDynamicLoadPackage() = default;
    // Traces "Sletter dynamisk pakke " followed by the viewer names.
    ~TKavDynamicLoadPackage() override;
    TKavDynamicLoadPackage(const TKavDynamicLoadPackage &) = delete;
    TKavDynamicLoadPackage &operator=(const TKavDynamicLoadPackage &) = delete;

    IKAVObjectViewer *CreateViewer(const QString &ViewerName, const IKAVViewerData &Data) override;
    bool HasViewer(const QString &ViewerName) const override;
    QString GetViewerNames() const override;
    std::shared_ptr<void> GetExtension() const override { return nullptr; }

    // Adds the class unless one of that name is there already (then its index
    // is answered); answers the index. The class needs a name and a maker.
    int AddViewer(const TKavDynamicLoadViewerClass &Class);
    // Appends a handler of the named operation (name not empty, handler
    // asserted; duplicates allowed); answers its index.
    int AddOperationNameHandler(const QString &OperationName,
                                const std::shared_ptr<IKavOperationHandler> &Handler);
    // Binds every handler, in the order added, to the host's operations of
    // its name (IKAVApplication::RegisterOperationHandler).
    void RegisterOperations(IKAVApplication &Application);
    // False while anyone but the module holds the package, or while a stored
    // handler is held elsewhere too; else true.
    bool CanUnload() const;
    // An internal error "Reference count for object %p, classname %s, is %d"
    // unless the caller's reference is the only one.
    void CheckRefCount() const;
    // How many shared pointers hold the package.
    int RefCount() const { return int(weak_from_this().use_count()); }

    int ViewerCount() const { return int(m_viewers.size()); }
    int OperationHandlerCount() const { return int(m_handlers.size()); }

private:
    const TKavDynamicLoadViewerClass *findViewer(const QString &ViewerName) const;

    struct HandlerConnection
    {
        QString OperationName;
        std::shared_ptr<IKavOperationHandler> Handler;
    };
    QList<TKavDynamicLoadViewerClass> m_viewers;
    QList<HandlerConnection> m_handlers;
};
using TKavDynamicLoadPackagePtr = std::shared_ptr<TKavDynamicLoadPackage>;

// ---------------------------------------------------------------- modules

// The routines a module exports (the binary interface of a module loaded from
// its own file): RegisterPackage fills *Package with the package interface,
// UnRegisterPackage answers whether the module may be unloaded.
using TKavRegisterPackageProc = void (*)(IKAVApplication *Application,
                                         IKAVDynamicLoadPackagePtr *Package);
using TKavUnRegisterPackageProc = bool (*)();

// The module's side of a viewer module: it owns the module's package object
// from its creation to Finalize, and answers the two registration routines.
class TKavViewerModule
{
public:
    // FileName is the module's file name, the name its package entry has
    // (kept upper-cased by the entry, so registry rows name it in upper case).
    explicit TKavViewerModule(QString FileName);
    // Releases what is left without checking (Finalize checks).
    ~TKavViewerModule();
    TKavViewerModule(const TKavViewerModule &) = delete;
    TKavViewerModule &operator=(const TKavViewerModule &) = delete;

    QString FileName() const { return m_fileName; }
    // The package object; null after Finalize or an unregister that released it.
    TKavDynamicLoadPackagePtr Package() const { return m_package; }

    // Adds a viewer class of the module to its package.
    void RegisterViewerClass(const TKavDynamicLoadViewerClass &Class);
    // Keeps the host interface, binds the package's operation handlers and
    // answers the package. Without a package (finalised) an internal error.
    IKAVDynamicLoadPackagePtr RegisterPackage(IKAVApplication &Application);
    // Answers CanUnload of the package and, when true, releases the module's
    // own reference.
    bool UnRegisterPackage();
    // The module's end: the package's CheckRefCount (an internal error when
    // the host still holds it), then the package and the host interface are
    // released. Nothing to do a second time.
    void Finalize();

private:
    QString m_fileName;
    TKavDynamicLoadPackagePtr m_package;
    IKAVApplication *m_application = nullptr;
};

// ---------------------------------------------------------------- package entries

// The host's entry for one viewer module: its name (the module's file name,
// upper-cased) and its package interface. A module linked into the program
// gives its interface when the entry is made; an entry made for a module file
// loads it on first use.
class TKavLoadablePackage
{
public:
    // A linked module. Traces "Oppretter pakke".
    TKavLoadablePackage(const QString &FileName, IKAVDynamicLoadPackagePtr PackageInterface);
    // A module in a shared library at ModulePath, loaded by GetPackageInterface.
    TKavLoadablePackage(const QString &FileName, const QString &ModulePath);
    // Releases the package interface, then unloads a module the entry loaded
    // itself when the module's UnRegisterPackage agrees.
    ~TKavLoadablePackage();
    TKavLoadablePackage(const TKavLoadablePackage &) = delete;
    TKavLoadablePackage &operator=(const TKavLoadablePackage &) = delete;

    // The upper-cased file name the registry's package ids are compared with.
    QString FileName() const { return m_fileName; }
    QString ModulePath() const { return m_modulePath; }
    static QString RegisterProcName() { return QStringLiteral("RegisterPackage"); }
    static QString UnRegisterProcName() { return QStringLiteral("UnRegisterPackage"); }
    // Whether the entry loaded a shared library that is still loaded.
    bool IsModuleLoaded() const;

    // The package interface, loading the module first when the entry holds none.
    IKAVDynamicLoadPackagePtr GetPackageInterface();
    // Loads the module at the module path and registers it with the host
    // interface given to InitializeViewerDefinitions (asserted). Nothing when
    // the entry holds an interface. "Kan ikke laste pakke [%s]" (the path)
    // when the library does not load, "Kan ikke finne prosedyre [%s] i pakke
    // [%s]" when a routine is missing.
    void LoadPackageModule();
    // Releases the interface; unloads a library the entry loaded when its
    // UnRegisterPackage answers true.
    void UnloadPackageModule();

private:
    struct Library;
    QString m_fileName;
    QString m_modulePath;
    IKAVDynamicLoadPackagePtr m_package;
    std::unique_ptr<Library> m_library;
};

} // namespace kav
