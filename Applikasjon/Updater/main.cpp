// kav_updater <instruction file>: waits for the program named in the file to
// end, renames the files into place, starts the program again and removes the
// instruction file with its folder.

#include "Applikasjon/Versions/KavUpdateInstructions.h"
#include "Lib/Foundation/KAV_BasisUi.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

namespace {

// Questions need a screen; without one they go to the log and are answered
// with the choice that does the least.
bool hasScreen()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal")
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char *argv[])
{
    std::unique_ptr<QCoreApplication> app;
    if (hasScreen()) {
        app = std::make_unique<QApplication>(argc, argv);
        kav::installQtDialogPresenter();
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    return kav::KavRunUpdater(QCoreApplication::arguments().mid(1));
}
