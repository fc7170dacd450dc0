#include "Lib/Foundation/KavVersion.h"

#include <QCoreApplication>
#include <QTextStream>

// Start-up of the full client comes with the application shell; until then the
// program tells what it is and stops.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kav"));
    QCoreApplication::setApplicationVersion(kav::programVersion());
    QTextStream(stdout) << "kav " << kav::programVersion() << '\n';
    return 0;
}
