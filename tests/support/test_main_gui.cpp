// Test main for GUI tests: a QApplication on the offscreen platform with a
// fixed locale and DPI, so what the widgets show does not depend on the machine.
#include <QApplication>
#include <QLocale>

#include <cstdlib>

#include <gmock/gmock.h>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_FONT_DPI", "96");
    QLocale::setDefault(QLocale(QLocale::NorwegianBokmal, QLocale::Norway));
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
