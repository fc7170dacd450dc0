#include "Applikasjon/Host/KavModules.h"

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KAV_Application.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Felles/KAVP_InitKavFellesViewer.h"
#include "Viewers/Generic/KAVP_InitKavGenericViewer.h"
#include "Viewers/Magasin/KAVP_InitKavMagasinViewer.h"
#include "Viewers/Morlend/KAVP_InitKavMorlend.h"
#include "Viewers/MuseumSystemSak/KAVP_InitKavMuseumSystemSak.h"
#include "Viewers/SystemSak/KAVP_InitKavSystemSak.h"

#include <exception>

namespace kav {

const std::vector<TKavViewerModuleEntry> &KavViewerModuleList()
{
    // The modules linked into the program, in the order they register.
    static const std::vector<TKavViewerModuleEntry> modules = {
        {"KAVGenericViewer.bpl", &KavInitGenericViewerModule},
        {"KAVFellesViewer.bpl", &KavInitFellesViewerModule},
        {"KAVSystemSakPackage.bpl", &KavInitSystemSakModule},
        {"KAVMuseumSystemSakPackage.bpl", &KavInitMuseumSystemSakModule},
        {"KAVMagasinPackage.bpl", &KavInitMagasinViewerModule},
        {"KAVMorlend.bpl", &KavInitMorlendModule},
    };
    return modules;
}

TKavViewerModules::~TKavViewerModules()
{
    // A path that never reached Finalize (an error during start-up, say)
    // still ends in the shutdown order; a failed check is only traced here.
    try {
        Finalize();
    } catch (const EKavError &e) {
        DebugWindow().Warning(e.message());
    } catch (const std::exception &e) {
        DebugWindow().Warning(QString::fromUtf8(e.what()));
    }
}

void TKavViewerModules::Add(std::unique_ptr<TKavViewerModule> Module)
{
    m_modules.push_back(std::move(Module));
}

void TKavViewerModules::Finalize()
{
    // The host holds the packages until shutdown: it lets go first.
    if (KavViewerDefinitionsInitialized())
        KavLoadablePackageList().Clear();
    std::exception_ptr first;
    for (auto module = m_modules.rbegin(); module != m_modules.rend(); ++module) {
        try {
            (*module)->Finalize();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

std::unique_ptr<TKavViewerModules> KavRegisterViewerModules(IKAVApplication &Application)
{
    return KavRegisterViewerModules(Application, KavViewerModuleList());
}

std::unique_ptr<TKavViewerModules>
KavRegisterViewerModules(IKAVApplication &Application,
                         const std::vector<TKavViewerModuleEntry> &List)
{
    auto modules = std::make_unique<TKavViewerModules>();
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    for (const TKavViewerModuleEntry &entry : List) {
        auto module = std::make_unique<TKavViewerModule>(QString::fromUtf8(entry.FileName));
        if (entry.Init)
            entry.Init(*module);
        IKAVDynamicLoadPackagePtr package = module->RegisterPackage(Application);
        packages.Add(std::make_unique<TKavLoadablePackage>(module->FileName(), std::move(package)));
        modules->Add(std::move(module));
    }
    return modules;
}

} // namespace kav
