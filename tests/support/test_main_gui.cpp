// Test main for GUI tests: a QApplication on the offscreen platform (or the
// one QT_QPA_PLATFORM names: xcb for the tests on a virtual display) with a
// fixed locale and DPI, so what the widgets show does not depend on the machine.
#include "Lib/Foundation/KavTranslations.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdlib>

#include <gmock/gmock.h>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_FONT_DPI", "96");
    // Settings (QSettings: hidden messages, the logon history, ...)
    // go to a throwaway folder, never into the user's own configuration.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);
    // The language and Qt's own texts as the program chooses them for a
    // bokmål user.
    kav::KavChooseLanguage(QLocale(QLocale::NorwegianBokmal, QLocale::Norway));
    QCoreApplication::setOrganizationName(QStringLiteral("KAV"));
    QCoreApplication::setApplicationName(QStringLiteral("kav-tests"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
