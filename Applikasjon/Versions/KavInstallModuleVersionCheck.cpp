/*
 * Connects the program's one version control to the user interface. KavVersionProgressDialog turns
 * progress calls into a progress dialog that is created on the first call that shows something,
 * then reused. KavInstallModuleVersionCheck gives the control that callback and hands the data
 * module a check that runs on its main session.
 */
#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/Versions/KAV_DynamicModuleVersionControl.h"
#include "Applikasjon/Versions/KavVersionProgressDialog.h"
#include "Lib/Services/KAV_ProgressDialog.h"

#include <memory>

namespace kav {

TKavVersionProgress KavVersionProgressDialog()
{
    // Made when first shown (the application object exists by then), kept.
    auto dialog = std::make_shared<std::unique_ptr<TKavProgressDialog>>();
    // The shared pointer is captured by value, so every copy of the callback drives the same
    // dialog.
    return
        [dialog](const QString &caption, const QString &message, qint64 position, qint64 maximum) {
            // The last call, with position -1, only hides the dialog; it never creates one.
            if (position < 0) {
                if (*dialog)
                    (*dialog)->SetVisible(false);
                return;
            }
            if (!*dialog) {
                *dialog = std::make_unique<TKavProgressDialog>();
                (*dialog)->SetCancelEnabled(false);
                (*dialog)->SetSmooth(false);
            }
            TKavProgressDialog &d = **dialog;
            // Kilobytes, so that files beyond 2 GB still fit the bar.
            d.SetMax(int(maximum / 1024));
            d.SetPosition(int(position / 1024));
            d.SetCaption(caption);
            d.SetMessage(message);
            if (!d.Visible())
                d.SetVisible(true);
        };
}

void KavInstallModuleVersionCheck()
{
    KavModuleVersionControl().SetProgress(KavVersionProgressDialog());
    KavSetStartupVersionCheck(
        [](TKAVFdmMain &dataModule) { KavRunStartupVersionCheck(dataModule.MainSession()); });
}

} // namespace kav
