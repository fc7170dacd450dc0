// A viewer module in a shared library of its own, as the host loads one from
// its file: one viewer class, TModuleViewer, and the two exported routines.
// It links nothing of the project: the test program exports what it uses.
// To show that it was handed the host interface, it binds a handler named
// "ModuleRegistered" when it registers.

#include "Applikasjon/Host/KAV_Application.h"
#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"

#include <QString>

#include <memory>

namespace {

std::unique_ptr<kav::TKavViewerModule> &module()
{
    static std::unique_ptr<kav::TKavViewerModule> instance = [] {
        auto m = std::make_unique<kav::TKavViewerModule>(QStringLiteral("TestViewerModule.so"));
        m->RegisterViewerClass({QStringLiteral("TModuleViewer"),
                                [](QWidget *, kav::TKAV_MetaController *,
                                   int) -> kav::IKAVObjectViewer * { return nullptr; }});
        return m;
    }();
    return instance;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void
RegisterPackage(kav::IKAVApplication *Application, kav::IKAVDynamicLoadPackagePtr *Package)
{
    *Package = module()->RegisterPackage(*Application);
    Application->RegisterOperationHandler(QStringLiteral("ModuleRegistered"), nullptr);
}

extern "C" __attribute__((visibility("default"))) bool UnRegisterPackage()
{
    return module()->UnRegisterPackage();
}
