#include "Applikasjon/Host/KavModules.h"

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KAV_Application.h"
#include "Viewers/Generic/KAVP_InitKavGenericViewer.h"

#include <exception>

namespace kav {

const std::vector<TKavViewerModuleEntry> &KavViewerModuleList()
{
    // The modules linked into the program, in the order they register.
    static const std::vector<TKavViewerModuleEntry> modules = {
        {"KAVGenericViewer.bpl", &KavInitGenericViewerModule},
    };
    return modules;
}

TKavViewerModules::~TKavViewerModules() = default;

void TKavViewerModules::Add(std::unique_ptr<TKavViewerModule> Module)
{
    m_modules.push_back(std::move(Module));
}

void TKavViewerModules::Finalize()
{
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
