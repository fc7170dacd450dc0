// The program: start-up in its order, the message loop, and the ordinary end.
//
//   kav [-u user/password@database] [-a application id] [-p package]
//       [--search [SCHEMA.]TABLE]
//
// KAV_STALL_WATCH=stderr (or a file path) reports the longest time the event
// loop was held (scripts/clients collects it from several programs).
// An empty password (-u user/@database) is taken from libpq's password file.
// A password given there is overwritten in the process's arguments as soon
// as they are read, so ps does not show it while the program runs.
// With --search TABLE the search window of that table opens in the main
// window once it is shown; a name that several schemas share needs its schema.

#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/KAVF_FMain.h"
#include "Applikasjon/KAVF_UApplicationUnits.h"
#include "Applikasjon/KAVF_UProgramSetters.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavStallWatch.h"
#include "Lib/Foundation/KavVersion.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

#include <QTextStream>
#include <QTimer>

namespace {

// Opens the search window of the table named in --search ("SCHEMA.NAME" or
// "NAME"), or lists the tables when there is none of that name. A name that
// several schemas share is not settled by taking one of them: the schemas
// that have it are named, to choose from.
void openSearchWindow(kav::TKAVFdmMain &DataModule, const QString &TableName)
{
    using namespace kav;
    TKAV_DOAMetaController &controller = DataModule.MetaController();
    if (!controller.Active())
        return;
    const qsizetype dot = TableName.lastIndexOf(QLatin1Char('.'));
    const QString schema = dot > 0 ? TableName.left(dot) : QString();
    const QString name = dot > 0 ? TableName.mid(dot + 1) : TableName;
    if (schema.isEmpty()) {
        IKAVMetaData &model = *controller.MetaData();
        QStringList qualified;
        for (int i = 0; i < model.GetTableCount(); ++i)
            if (model.GetTable(i)->Name().compare(name, Qt::CaseInsensitive) == 0)
                qualified << model.GetTable(i)->Schema() + QLatin1Char('.') +
                                 model.GetTable(i)->Name();
        if (qualified.size() > 1) {
            qualified.sort();
            QTextStream(stderr) << "kav: the table name " << TableName
                                << " is in several schemas; name one of them: "
                                << qualified.join(QStringLiteral(", ")) << '\n';
            return;
        }
    }
    TKavMetaData_Table *table = controller.MetaData()->FindTableByName(name, schema);
    if (!table) {
        QTextStream err(stderr);
        err << "kav: no table named " << TableName << "; the tables are:\n";
        IKAVMetaData &model = *controller.MetaData();
        for (int i = 0; i < model.GetTableCount(); ++i)
            err << "  " << model.GetTable(i)->Schema() << '.' << model.GetTable(i)->Name() << "  ("
                << model.GetTable(i)->DisplayName() << ")\n";
        return;
    }
    controller.BrowseTable(std::make_shared<TKavBrowseTableArguments>(table, nullptr));
}

} // namespace

int main(int argc, char **argv)
{
    // The logon of the "u" switch is begun before anything else: the server
    // makes its process and checks the password meanwhile.
    std::shared_ptr<kav::PgLogonAhead> logon =
        kav::KavBeginMainLogon(kav::KavProgramArguments(argc, argv));
    kav::TKavApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KAV"));
    QApplication::setApplicationName(QStringLiteral("kav"));
    QApplication::setApplicationVersion(kav::programVersion());

    QStringList arguments = QApplication::arguments().mid(1);
    // Read: from here on the password is the program's to keep, not every
    // local user's to read in the process list.
    kav::KavHideCmdLinePassword(argc, argv, QStringLiteral("u"), QStringLiteral("-/"), true);
    QString searchTable;
    const int search = arguments.indexOf(QStringLiteral("--search"));
    if (search >= 0) {
        if (search + 1 < arguments.size())
            searchTable = arguments.at(search + 1);
        arguments.remove(search, std::min<qsizetype>(2, arguments.size() - search));
    }

    kav::KavInstallProgramSetters();
    kav::TKavProgram program = kav::KavStartProgram(arguments, std::move(logon));
    int result = 0;
    if (program.MainWindow) {
        program.MainWindow->show();
        // Opt-in (KAV_STALL_WATCH): how long the event loop was held at
        // most, from the main window's start to the end (the logon and the
        // start-up before it run before the loop does). The start-up ends
        // two seconds after the window --search asks for is open: its first
        // paints, and the navigator's first paint, which asks the server
        // whether each entry may be edited, come in passes of their own after
        // it. What comes after is what a user at the open windows meets.
        const std::unique_ptr<kav::KavStallWatch> stallWatch =
            kav::KavStallWatch::fromEnvironment();
        const auto settle = [watch = stallWatch.get()] {
            if (watch)
                QTimer::singleShot(2000, watch, [watch] { watch->Settled(); });
        };
        if (!searchTable.isEmpty()) {
            QTimer::singleShot(0, program.MainWindow.get(), [&program, searchTable, settle] {
                kav::KavRunGuarded([&] { openSearchWindow(*program.DataModule, searchTable); });
                settle();
            });
        } else {
            settle();
        }
        result = QApplication::exec();
    }
    kav::KavEndProgram(program);
    kav::KavRemoveStartupSetters();
    return result;
}
