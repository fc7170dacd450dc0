// The download's progress in the program's progress dialog, offscreen, and
// the start-up check installed in the main data module's hook.

#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/Versions/KavVersionProgressDialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kav;

// The progress callback is driven through three states: start at 0 bytes, halfway, and end. The
// dialog is found among top-level widgets because the callback never returns it.
TEST(VersionProgress, ShowsTheKilobytesWrittenAndHidesWhenTheDownloadEnds)
{
    // Byte counts become kilobytes, so a total of 3000 * 1024 bytes sets the bar's maximum to
    // 3000.
    const TKavVersionProgress progress = KavVersionProgressDialog();
    progress("Oppgraderer [kav]", "Oppgraderer programfil (0 kb av 3000 kb er lagret)", 0,
             3000 * 1024);
    QDialog *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
            window = d;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Oppgraderer [kav]");
    auto *bar = window->findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 3000);

    progress("Oppgraderer [kav]", "Oppgraderer programfil (1500 kb av 3000 kb er lagret)",
             1500 * 1024, 3000 * 1024);
    EXPECT_EQ(bar->value(), 1500);
    bool messageShown = false;
    for (QLabel *label : window->findChildren<QLabel *>())
        messageShown |= label->text() == "Oppgraderer programfil (1500 kb av 3000 kb er lagret)";
    EXPECT_TRUE(messageShown);
    for (QPushButton *button : window->findChildren<QPushButton *>())
        EXPECT_FALSE(button->isVisible() && button->isEnabled()) << "nothing to cancel";

    // A written count of -1 with an empty message ends the download and must hide the dialog.
    progress("Oppgraderer [kav]", QString(), -1, 3000 * 1024);
    EXPECT_FALSE(window->isVisible());
}

TEST(VersionProgress, TheStartupCheckIsInstalledInTheDataModule)
{
    // The global check is cleared first, so the assertion proves the install sets it. It is
    // cleared again at the end so no later test sees the hook.
    KavSetStartupVersionCheck({});
    ASSERT_FALSE(KavStartupVersionCheck());
    KavInstallModuleVersionCheck();
    EXPECT_TRUE(KavStartupVersionCheck());
    KavSetStartupVersionCheck({});
}
