#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/VersionDialog/KAVF_FDynamicVersionControl.h"
#include "Applikasjon/Versions/KAV_DynamicModuleVersionControl.h"

#include <QPointer>

namespace kav {

void KavInstallModulesDialog()
{
    KavSetModulesDialog([](QWidget *Parent) {
        // One dialog for the program's life, made at its first opening.
        static QPointer<TVersionControlDlg> dialog;
        TKavModuleVersionControl &control = KavModuleVersionControl();
        if (!control.Session()) {
            // No start-up check ran: the dialog works on the main session.
            auto *main =
                KavHasApplication() ? dynamic_cast<TKAVFdmMain *>(&GetKavApplication()) : nullptr;
            if (!main)
                return;
            control.SetSession(&main->MainSession());
        }
        if (!dialog)
            dialog = new TVersionControlDlg(Parent, &control);
        dialog->Execute();
    });
}

} // namespace kav
