#include "Applikasjon/Host/KavModules.h"

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KAV_Application.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Bibliografi/KAVP_InitKavBibliografi.h"
#include "Viewers/Felles/KAVP_InitKavFellesViewer.h"
#include "Viewers/Generic/KAVP_InitKavGenericViewer.h"
#include "Viewers/Magasin/KAVP_InitKavMagasinViewer.h"
#include "Viewers/MediaGroup/KAVP_InitKavMediaGroupViewer.h"
#include "Viewers/Morlend/KAVP_InitKavMorlend.h"
#include "Viewers/MuseumSystemSak/KAVP_InitKavMuseumSystemSak.h"
#include "Viewers/NerbInfo/KAVP_InitKavNerbInfo.h"
#include "Viewers/SystemSak/KAVP_InitKavSystemSak.h"
#include "Viewers/Translation/KAVP_InitKavTranslationViewer.h"

#include <exception>

namespace kav {

const std::vector<TKavViewerModuleEntry> &KavUnregisteredViewerModuleList()
{
    // Modules whose package only serves other modules: the media-group frame,
    // which viewers embed. They never reach the host.
    static const std::vector<TKavViewerModuleEntry> modules = {
        {"KAVV_Felles_Mediagrupper", &KavInitMediaGroupViewerModule},
    };
    return modules;
}

const std::vector<TKavViewerModuleEntry> &KavViewerModuleList()
{
    // The modules linked into the program, in the order they register; the
    // generic viewer (the fallback viewer of every table) comes last.
    static const std::vector<TKavViewerModuleEntry> modules = {
        {"KAVFellesViewer.bpl", &KavInitFellesViewerModule},
        {"KAVBibliografi.bpl", &KavInitBibliografiModule},
        {"KAVTranslationPackage.bpl", &KavInitTranslationViewerModule},
        {"KAVMorlend.bpl", &KavInitMorlendModule},
        {"KAVMagasinPackage.bpl", &KavInitMagasinViewerModule},
        {"KAVSystemSakPackage.bpl", &KavInitSystemSakModule},
        {"KAVMuseumSystemSakPackage.bpl", &KavInitMuseumSystemSakModule},
        {"KAVNERBINFO.BPL", &KavInitNerbInfoModule},
        {"KAVGenericViewer.bpl", &KavInitGenericViewerModule},
    };
    return modules;
}

TKavViewerModules::~TKavViewerModules()
{
    // A path that never reached Finalize (an error during start-up, say)
    // still ends in the shutdown order; a failed check is only traced here.
    try {
        Finalize();
    } catch (const std::exception &e) {
        DebugWindow().Warning(KavErrorText(e));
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
    return KavRegisterViewerModules(Application, KavViewerModuleList(),
                                    KavUnregisteredViewerModuleList());
}

std::unique_ptr<TKavViewerModules>
KavRegisterViewerModules(IKAVApplication &Application,
                         const std::vector<TKavViewerModuleEntry> &List,
                         const std::vector<TKavViewerModuleEntry> &Unregistered)
{
    auto modules = std::make_unique<TKavViewerModules>();
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    for (const TKavViewerModuleEntry &entry : List) {
        auto module = std::make_unique<TKavViewerModule>(QString::fromUtf8(entry.FileName));
        try {
            if (entry.Init)
                entry.Init(*module);
            IKAVDynamicLoadPackagePtr package = module->RegisterPackage(Application);
            packages.Add(
                std::make_unique<TKavLoadablePackage>(module->FileName(), std::move(package)));
        } catch (const EKavAbort &) {
            continue;
        } catch (const std::exception &e) {
            // One broken module must not keep the program, or the other
            // modules, from starting: it is shown and left out.
            const QString reason = KavErrorText(e);
            const QString text = QStringLiteral("Fremvisermodulen %1 kunne ikke startes:\n%2")
                                     .arg(module->FileName(), reason);
            DebugWindow().Warning(text);
            presentDialog(kavDialogRequest(TMsgDlgType::mtError, text));
            try {
                module->Finalize();
            } catch (...) {
                // Its package never reached the host; nothing more to check.
            }
            continue;
        }
        modules->Add(std::move(module));
    }
    for (const TKavViewerModuleEntry &entry : Unregistered) {
        auto module = std::make_unique<TKavViewerModule>(QString::fromUtf8(entry.FileName));
        if (entry.Init)
            entry.Init(*module);
        modules->Add(std::move(module));
    }
    return modules;
}

} // namespace kav
