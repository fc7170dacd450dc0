#pragma once

// The program's start and stop: the application object that shows what
// escapes to the event loop, the process-wide setters start-up installs, and
// the steps from the data module to the message loop in their order.

#include <QApplication>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

namespace kav {

class PgLogonAhead;
class TFormMain;
class TKAVFdmMain;

// Shows an error that escaped an operation: an EKavError's message, the text
// of any other exception; the silent abort shows nothing.
void KavShowEscapedError(std::exception_ptr Error);
// Runs Work; what escapes it is shown as above. Answers whether it ran through.
bool KavRunGuarded(const std::function<void()> &Work);

// The application object: an error that escapes an event handler is shown
// through the dialog seam (the silent abort is swallowed) and the program
// goes on.
class TKavApplication : public QApplication
{
    Q_OBJECT

public:
    TKavApplication(int &argc, char **argv);
    bool notify(QObject *Receiver, QEvent *Event) override;
};

// The process-wide setters, installed once before the data module is made:
// the Qt dialog presenter, the trace sinks (library and statements), the
// drag cursors, the program's icon, the session monitor with its question, the logon dialog,
// the background-job windows, the report print preview, the windows a browse
// opens (search window, reference-table editor, list window, information
// page), the explorer's drop and drag readers and its properties dialogs, the
// saved lists' drag cursors and properties dialog. The parts built on the
// shell add theirs in KavInstallProgramSetters (KAVF_UProgramSetters.h).
void KavInstallStartupSetters();
// Stops what KavInstallStartupSetters started (the session monitor).
void KavRemoveStartupSetters();

// The program between the start of main() and its message loop.
struct TKavProgram
{
    std::unique_ptr<TKAVFdmMain> DataModule;
    // Null when the logon was cancelled: the program ends with no window.
    std::unique_ptr<TFormMain> MainWindow;
    TKavProgram();
    TKavProgram(TKavProgram &&) noexcept;
    TKavProgram &operator=(TKavProgram &&) noexcept;
    ~TKavProgram();
};

// Runs start-up in its order: the data module (components, services, idle
// chain), the viewer definitions, Initialize (logon, version check, roles,
// list session, metadata, explorer root, query system, viewer registry), the
// splash, the viewer modules' registration, then the start routine: title,
// the main window, the about box, the status bar's "user@database", the
// sessions' module names, the splash gone. The main window is made but not
// shown. Arguments are the program's switches without the program name;
// MainLogon, the main session's logon begun ahead (KavBeginMainLogon).
TKavProgram KavStartProgram(const QStringList &Arguments,
                            std::shared_ptr<PgLogonAhead> MainLogon = nullptr);

// The start routine's part after Initialize: makes the main window with
// everything it shows at start. The window system shows the program's name
// (the display name) after Caption, or alone when Caption is empty.
std::unique_ptr<TFormMain> RunApplication(TKAVFdmMain &DataModule, const QString &Caption);

// The ordinary end: the main window is freed, then the data module (which
// logs both sessions off normally). The program then calls
// KavRemoveStartupSetters.
void KavEndProgram(TKavProgram &Program);

// The application title.
QString KavApplicationTitle(); // "Torvhald"

} // namespace kav
