// Test main for code without widgets: a QCoreApplication with a fixed locale.
#include <QCoreApplication>
#include <QLocale>

#include <gmock/gmock.h>

int main(int argc, char **argv)
{
    QLocale::setDefault(QLocale(QLocale::NorwegianBokmal, QLocale::Norway));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
