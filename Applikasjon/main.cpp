#include "Applikasjon/KavInterimStart.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavVersion.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QTextStream>

#include <memory>

namespace {

// Until the application's own start-up and main window exist, `kav --search
// TABLE` opens the search window of one table on its own: it logs on (the
// switch -u user/password@database, else libpq's environment), loads the
// metadata of the standard application and shows the window.
int searchWindow(const QString &tableName)
{
    using namespace kav;
    installQtDialogPresenter();
    try {
        QString logonText;
        KavGetCmdLineSwitchValue(QStringLiteral("u"), QStringLiteral("-/"), true, logonText);
        LogonData logon;
        if (!logonText.isEmpty() && !LogonData::parse(logonText, logon))
            throw EKavError(
                QStringLiteral("Ugyldig pålogging \"%1\": bruk bruker/passord@database.")
                    .arg(logonText.section(QLatin1Char('/'), 0, 0)));
        KavInterimStart start(logon);
        TKavMetaData_Table *table = start.FindTable(tableName);
        if (!table) {
            QTextStream(stderr) << "kav: no table named " << tableName << "; the tables are:\n"
                                << start.TableList();
            return 2;
        }
        // As every browse request goes: the meta controller, its GUI
        // controller and the standard browse implementation open the window.
        start.Controller().BrowseTable(std::make_shared<TKavBrowseTableArguments>(table, nullptr));
        return QApplication::exec();
    } catch (const EKavAbort &) {
        return 1;
    } catch (const EKavError &e) {
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
        return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kav"));
    QApplication::setApplicationVersion(kav::programVersion());

    const QStringList arguments = QApplication::arguments().mid(1);
    const int search = arguments.indexOf(QStringLiteral("--search"));
    if (search >= 0 && search + 1 < arguments.size())
        return searchWindow(arguments.at(search + 1));

    QTextStream(stdout) << "kav " << kav::programVersion() << '\n'
                        << "Until the main window exists: kav --search TABLE [-u user/@database]\n";
    return 0;
}
