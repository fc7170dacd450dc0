#include "Applikasjon/KAVF_UApplicationUnits.h"

#include "Applikasjon/Chrome/KAVF_FSplash.h"
#include "Applikasjon/Host/KavModules.h"
#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/KAVF_FMain.h"
#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/DBServices/KavLogonDialog.h"
#include "Lib/Explorer/DB/KAV_DBPropertiesDialogs.h"
#include "Lib/Explorer/DB/KAV_ExplorerDBDrops.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelectionDrag.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KAV_Cursors.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/Foundation/KavTranslations.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/KAV_DBList/KAV_DBListUi.h"
#include "Lib/Services/KAV_DOABackgroundThreadWindow.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Services/KavSessionMonitorUi.h"
#include "Lib/Skjemasystem/Control/KAV_ReportMenus.h"
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"
#include "Lib/Skjemasystem/Search/Fra_ApplicationInfo.h"
#include "Lib/Skjemasystem/Search/Kav_StandardBrowseImplementation.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImageReader>

#include <system_error>
#include <thread>

namespace kav {

namespace {

// Every statement to the trace when tracing is on (parameters come masked).
void traceStatement(const StatementTrace &trace)
{
    TL1DebugWindow &window = DebugWindow();
    if (!window.IsActive())
        return;
    QString line = QStringLiteral("SQL [%1] %2").arg(trace.module, trace.sql.simplified());
    if (!trace.params.isEmpty())
        line += QStringLiteral("  (%1)").arg(trace.params.join(QStringLiteral(", ")));
    line += QStringLiteral("  %1 rader, %2 ms")
                .arg(trace.rows)
                .arg(double(trace.duration.count()) / 1e6, 0, 'f', 1);
    if (trace.error)
        window.Warning(line + QStringLiteral("  FEIL: ") + trace.error->message());
    else
        window.Print(line);
}

bool g_settersInstalled = false;

// The image format plugins are loaded when the first picture is read whose
// format is not known (each plugin is asked whether it reads it), and the
// font database when the first text is laid out: 20-30 ms the start would
// otherwise spend after the logon, at the table icons and the splash. Both
// are the process's, shared by its threads behind Qt's own locks, so they
// are loaded on a thread of their own while the logon waits for the server,
// and the splash's picture and the program's icon are painted there too.
// Nothing is lost when no thread can be had: each is made when first needed.
std::jthread startLoadingPictureAndFontSupport()
{
    try {
        return std::jthread([] {
            QByteArray nothing(16, '\0');
            QBuffer device(&nothing);
            device.open(QIODevice::ReadOnly);
            QImageReader(&device).canRead();
            QFontDatabase::families();
            KavPaintStartPictures();
        });
    } catch (const std::system_error &) {
        return {};
    }
}

} // namespace

QString KavApplicationTitle()
{
    return QStringLiteral("Torvhald");
}

void KavShowEscapedError(std::exception_ptr Error)
{
    if (!Error)
        return;
    try {
        std::rethrow_exception(Error);
    } catch (const EKavAbort &) {
        // The silent abort ends an operation without a word.
    } catch (const std::exception &e) {
        KavShowError(e);
    } catch (...) {
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, QStringLiteral("Ukjent feil")));
    }
}

bool KavRunGuarded(const std::function<void()> &Work)
{
    try {
        Work();
        return true;
    } catch (...) {
        KavShowEscapedError(std::current_exception());
        return false;
    }
}

TKavApplication::TKavApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    KavLimitPaintHelperThreads();
}

bool TKavApplication::notify(QObject *Receiver, QEvent *Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        KavShowEscapedError(std::current_exception());
        return false;
    }
}

void KavInstallStartupSetters()
{
    if (g_settersInstalled)
        return;
    g_settersInstalled = true;
    // Before any window: one language for Qt's own texts, the access layer's
    // and the editors' dates and numbers, Norwegian whatever the desktop's
    // locale (nynorsk for a nynorsk one, bokmål otherwise).
    KavChooseLanguage();
    // Before anything can ask or trace.
    installQtDialogPresenter();
    DebugWindow();
    setStatementTraceSink(&traceStatement);
    // Before any window.
    KavRegisterDragCursors();
    QApplication::setWindowIcon(KavApplicationIcon());
    // Before the logon: the monitor follows every session from its first
    // statement, and the logon dialog is what a failed logon shows.
    KavStartSessionMonitorWithQuestion();
    KavInstallLogonDialog();
    KavInstallBackgroundJobWindows();
    // What the windows opened from the main window rely on.
    KavInstallReportPrintPreview();
    KavRegisterStandardBrowseImplementation();
    KavInstallReferenceTableEditor();
    KavInstallListWindow();
    KavInstallApplicationInfoPage();
    KavInstallDBExplorerDropReaders();
    KavInstallDBSelectionDragReader();
    KavInstallDBPropertiesDialogs();
    KavInstallDBListUi();
}

void KavRemoveStartupSetters()
{
    if (!g_settersInstalled)
        return;
    g_settersInstalled = false;
    KavStopSessionMonitorWithQuestion();
    setStatementTraceSink(nullptr);
}

TKavProgram::TKavProgram() = default;
TKavProgram::TKavProgram(TKavProgram &&) noexcept = default;
TKavProgram &TKavProgram::operator=(TKavProgram &&) noexcept = default;
TKavProgram::~TKavProgram() = default;

std::unique_ptr<TFormMain> RunApplication(TKAVFdmMain &DataModule, const QString &Caption)
{
    L1TraceBlock block(QStringLiteral("RunApplication"));
    KavRepaintSplash();
    QApplication::setApplicationDisplayName(KavApplicationTitle());
    auto window = std::make_unique<TFormMain>(DataModule);
    if (DataModule.MainSession().isConnected()) {
        const IKavDBServicesPtr services = DataModule.DBServices();
        window->SetLogonText(services->GetUsername() + QLatin1Char('@') + services->GetDatabase());
    }
    // The window system adds " — Torvhald" (the display name) to every
    // top-level title that does not end with it, and shows the name alone for
    // an empty one: the main window's own title stays empty, so the name shows
    // once, also when a maximised child lends the main window its title.
    window->setWindowTitle(Caption);
    DataModule.MainSession().setModuleName(KavApplicationTitle() +
                                           QStringLiteral(" - Hovudsesjon"));
    DataModule.ListSession().setModuleName(KavApplicationTitle() +
                                           QStringLiteral(" - Listesesjon"));
    KavHideSplash();
    return window;
}

TKavProgram KavStartProgram(const QStringList &Arguments, std::shared_ptr<PgLogonAhead> MainLogon)
{
    TKavProgram program;
    // Done long before the splash; waited for at the latest when this returns.
    const std::jthread loading = startLoadingPictureAndFontSupport();
    KavInstallStartupSetters();
    {
        L1TraceBlock block(QStringLiteral("Create KAVF_DMain"));
        program.DataModule = std::make_unique<TKAVFdmMain>(Arguments);
        program.DataModule->SetMainLogonAhead(std::move(MainLogon));
        program.DataModule->SetWorkWhileListSessionLogsOn(&KavReadySplash);
    }
    {
        L1TraceBlock block(QStringLiteral("Initialize KAVF_DMain"));
        if (!program.DataModule->Initialize(-1))
            return program;
    }
    // Shown only now: logon, version check and metadata load are done.
    KavShowSplash();
    {
        L1TraceBlock block(QStringLiteral("Registrerer fremvisermoduler"));
        program.DataModule->SetViewerModules(KavRegisterViewerModules(*program.DataModule));
    }
    program.MainWindow = RunApplication(*program.DataModule, QString());
    return program;
}

void KavEndProgram(TKavProgram &Program)
{
    Program.MainWindow.reset();
    // Windows closed while their results were being stored left those to
    // finish; they hold sessions of the data module.
    KavWaitForReleasedDataSets();
    Program.DataModule.reset();
}

} // namespace kav
