#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavVersion.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QApplication>
#include <QTextStream>

#include <memory>

namespace {

// The tables the user may name, one per line, for a name that was not found.
QString tableList(kav::IKAVMetaData &model)
{
    QString list;
    for (int i = 0; i < model.GetTableCount(); ++i) {
        kav::TKavMetaData_Table *table = model.GetTable(i);
        list += QStringLiteral("  %1  (%2)\n").arg(table->Name(), table->DisplayName());
    }
    return list;
}

// Until the application's own start-up and main window exist, `kav --search
// TABLE` opens the search window of one table on its own: it logs on (the
// switch -u user/password@database, else libpq's environment), loads the
// metadata of the standard application and shows the window. This is the
// whole of the interim start-up; the real one replaces it.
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
        auto session = std::make_unique<PgSession>(logon);
        session->connect();

        TKavOraclePackage package;
        package.SetSession(session.get());
        TKAVStandardGUIController gui;
        TKAV_DOAMetaController controller;
        controller.ApplicationID = -1;
        controller.SetSession(session.get());
        controller.SetGenericOperationsPackage(&package);
        gui.SetMetaController(&controller);
        controller.SetGUIController(&gui);
        controller.SetActive(true);
        KavStartQuerySystem();

        TKavMetaData_Table *table = controller.MetaData()->FindFirstTableByName(tableName);
        if (!table) {
            QTextStream(stderr) << "kav: no table named " << tableName << "; the tables are:\n"
                                << tableList(*controller.MetaData());
            return 2;
        }
        TfrmObjektRedigering::BrowseTable(
            &controller, std::make_shared<TKavBrowseTableArguments>(table, nullptr));
        const int result = QApplication::exec();
        session->disconnect();
        return result;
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
