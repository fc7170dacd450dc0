/*
 * Implements the three layers of a viewer module. The package object holds viewer classes, looked
 * up by name without regard to case, and named operation handlers. The module object owns the
 * package through a shared pointer, hands it out in RegisterPackage and checks at Finalize that no
 * other holder is left. The host's package entry keeps the upper-cased module name and either the
 * interface of a linked module or a shared library it loads on first use, resolving the two
 * exported routines. Destroying an entry releases the interface before the library is asked
 * whether it may be unloaded.
 */
#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KAV_Application.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Platform/KavExceptions.h"

#include <QLibrary>

namespace kav {

// ---------------------------------------------------------------- the package object

TKavDynamicLoadPackage::~TKavDynamicLoadPackage()
{
    DebugWindow().Print(QStringLiteral("Sletter dynamisk pakke ") + GetViewerNames());
}

const TKavDynamicLoadViewerClass *
TKavDynamicLoadPackage::findViewer(const QString &ViewerName) const
{
    // Linear scan that answers the first match. AddViewer refuses names that differ only in case,
    // so at most one class can match.
    for (const TKavDynamicLoadViewerClass &viewer : m_viewers)
        if (viewer.ClassName.compare(ViewerName, Qt::CaseInsensitive) == 0)
            return &viewer;
    return nullptr;
}

IKAVObjectViewer *TKavDynamicLoadPackage::CreateViewer(const QString &ViewerName,
                                                       const IKAVViewerData &Data)
{
    const TKavDynamicLoadViewerClass *viewer = findViewer(ViewerName);
    if (!viewer)
        return nullptr;
    // The request's owner, controller and table go straight to the class's maker; an unknown name
    // gives null.
    return viewer->Create(Data.GetOwner(), Data.GetMetaController(), Data.GetTableId());
}

bool TKavDynamicLoadPackage::HasViewer(const QString &ViewerName) const
{
    return findViewer(ViewerName) != nullptr;
}

QString TKavDynamicLoadPackage::GetViewerNames() const
{
    QStringList names;
    for (const TKavDynamicLoadViewerClass &viewer : m_viewers)
        names.append(viewer.ClassName);
    return names.join(QStringLiteral(", "));
}

int TKavDynamicLoadPackage::AddViewer(const TKavDynamicLoadViewerClass &Class)
{
    KAV_ASSERT(!Class.ClassName.isEmpty() && Class.Create,
               "Klarte ikkje å legge viewer til viewerliste");
    // The case-insensitive duplicate check keeps the first class and drops the new maker: adding
    // "Kart" and then "KART" answers index 0 both times.
    for (qsizetype i = 0; i < m_viewers.size(); ++i)
        if (m_viewers.at(i).ClassName.compare(Class.ClassName, Qt::CaseInsensitive) == 0)
            return int(i);
    m_viewers.append(Class);
    return int(m_viewers.size() - 1);
}

int TKavDynamicLoadPackage::AddOperationNameHandler(
    const QString &OperationName, const std::shared_ptr<IKavOperationHandler> &Handler)
{
    KAV_ASSERT(!OperationName.isEmpty(), "AddOperationNameHandler: operasjonsnavn mangler");
    KAV_ASSERT(Handler, "AddOperationNameHandler: handler mangler");
    m_handlers.append({OperationName, Handler});
    return int(m_handlers.size() - 1);
}

void TKavDynamicLoadPackage::RegisterOperations(IKAVApplication &Application)
{
    for (const HandlerConnection &connection : std::as_const(m_handlers))
        Application.RegisterOperationHandler(connection.OperationName, connection.Handler);
}

bool TKavDynamicLoadPackage::CanUnload() const
{
    // The module's own pointer counts as one, so a count of 2 or more means the host entry or
    // someone else still holds the package.
    if (RefCount() >= 2)
        return false;
    for (const HandlerConnection &connection : m_handlers)
        if (connection.Handler->GetRefCount() > 1)
            return false;
    return true;
}

void TKavDynamicLoadPackage::CheckRefCount() const
{
    const int count = RefCount();
    if (count != 1)
        KavRaiseInternalError(QStringLiteral("Reference count for object %1, classname %2, is %3")
                                  .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16))
                                  .arg(QStringLiteral("TKavDynamicLoadPackage"))
                                  .arg(count),
                              QStringLiteral("TKavDynamicLoadPackage.CheckRefCount"));
}

// ---------------------------------------------------------------- the module's side

TKavViewerModule::TKavViewerModule(QString FileName)
    : m_fileName(std::move(FileName)), m_package(std::make_shared<TKavDynamicLoadPackage>())
{}

TKavViewerModule::~TKavViewerModule() = default;

void TKavViewerModule::RegisterViewerClass(const TKavDynamicLoadViewerClass &Class)
{
    KAV_ASSERT(m_package, "RegisterViewerClass: modulen er avsluttet");
    m_package->AddViewer(Class);
}

IKAVDynamicLoadPackagePtr TKavViewerModule::RegisterPackage(IKAVApplication &Application)
{
    KAV_ASSERT(m_package, "RegisterPackage: modulen er avsluttet");
    m_application = &Application;
    m_package->RegisterOperations(Application);
    return m_package;
}

bool TKavViewerModule::UnRegisterPackage()
{
    // An already released package has nothing left to hold, so unloading is agreed.
    if (!m_package)
        return true;
    const bool canUnload = m_package->CanUnload();
    if (canUnload)
        m_package.reset();
    return canUnload;
}

void TKavViewerModule::Finalize()
{
    if (m_package) {
        // The member is cleared before the check, so if CheckRefCount raises, the module is
        // already finalised and a second Finalize does nothing.
        const TKavDynamicLoadPackagePtr package = std::exchange(m_package, nullptr);
        m_application = nullptr;
        // The local copy is the module's reference now: the check expects it alone.
        package->CheckRefCount();
    }
    m_application = nullptr;
}

// ---------------------------------------------------------------- package entries

struct TKavLoadablePackage::Library
{
    // Owns the loaded library; it lives only in entries made with a module path.
    QLibrary library;
    // Resolved from the library at load time; asked at unload whether the library may go.
    TKavUnRegisterPackageProc unregister = nullptr;
};

TKavLoadablePackage::TKavLoadablePackage(const QString &FileName,
                                         IKAVDynamicLoadPackagePtr PackageInterface)
    : m_fileName(FileName.toUpper()), m_package(std::move(PackageInterface))
{
    DebugWindow().Print(QStringLiteral("Oppretter pakke"));
}

TKavLoadablePackage::TKavLoadablePackage(const QString &FileName, const QString &ModulePath)
    : m_fileName(FileName.toUpper()), m_modulePath(ModulePath)
{
    DebugWindow().Print(QStringLiteral("Oppretter pakke"));
}

TKavLoadablePackage::~TKavLoadablePackage()
{
    UnloadPackageModule();
}

bool TKavLoadablePackage::IsModuleLoaded() const
{
    // An entry for a linked module has no library, so this is false.
    return m_library && m_library->library.isLoaded();
}

IKAVDynamicLoadPackagePtr TKavLoadablePackage::GetPackageInterface()
{
    if (!m_package)
        LoadPackageModule();
    return m_package;
}

void TKavLoadablePackage::LoadPackageModule()
{
    // Fetched before the early return, so even an entry that already holds an interface asserts
    // here when InitializeViewerDefinitions has not run.
    IKAVApplication &application = KavViewerDefinitionsApplication();
    if (m_package)
        return;
    DebugWindow().Print(QStringLiteral("Laster pakke: ") + m_modulePath);
    // The library stays in this local object until registration succeeds. On any throw it is freed
    // and the entry keeps no library, so the next call tries again from scratch.
    auto library = std::make_unique<Library>();
    library->library.setFileName(m_modulePath);
    if (m_modulePath.isEmpty() || !library->library.load())
        throw EKavError(QStringLiteral("Kan ikke laste pakke [%1]").arg(m_modulePath),
                        QStringLiteral("TKavLoadablePackage.LoadPackageModule"));
    const auto missing = [this](const QString &Routine) {
        return EKavError(
            QStringLiteral("Kan ikke finne prosedyre [%1] i pakke [%2]").arg(Routine, m_modulePath),
            QStringLiteral("TKavLoadablePackage.LoadPackageModule"));
    };
    const auto registerProc = reinterpret_cast<TKavRegisterPackageProc>(
        library->library.resolve(RegisterProcName().toLatin1().constData()));
    if (!registerProc) {
        // Unloaded before raising, so a module without the routine does not stay in memory.
        library->library.unload();
        throw missing(RegisterProcName());
    }
    library->unregister = reinterpret_cast<TKavUnRegisterPackageProc>(
        library->library.resolve(UnRegisterProcName().toLatin1().constData()));
    if (!library->unregister) {
        library->library.unload();
        throw missing(UnRegisterProcName());
    }
    IKAVDynamicLoadPackagePtr package;
    // The module fills the interface through the out pointer; only after this call are the library
    // and the interface stored in the entry.
    registerProc(&application, &package);
    m_library = std::move(library);
    m_package = std::move(package);
}

void TKavLoadablePackage::UnloadPackageModule()
{
    // Released first, because an UnRegisterPackage built on TKavViewerModule answers false while
    // the host's reference is still alive.
    m_package.reset();
    // When unregister answers false, the QLibrary object is destroyed without unload, and Qt then
    // leaves the library in memory.
    if (m_library && m_library->unregister && m_library->unregister())
        m_library->library.unload();
    m_library.reset();
}

} // namespace kav
