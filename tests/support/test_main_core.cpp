// Test main for code without widgets: a QCoreApplication with a fixed locale.
#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gmock/gmock.h>

int main(int argc, char **argv)
{
    // Settings (QSettings: hidden messages, the logon history, ...)
    // go to a throwaway folder, never into the user's own configuration.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QLocale::setDefault(QLocale(QLocale::NorwegianBokmal, QLocale::Norway));
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KAV"));
    QCoreApplication::setApplicationName(QStringLiteral("kav-tests"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
