/*
 * Sends trace lines to stderr or to a file opened for appending, as chosen by the KAV_TRACE
 * variable or the Debug/Trace setting. L1StreamDebugSink stamps each line with the time, the
 * thread id and an indentation kept per thread, which begin raises and end lowers, all under one
 * mutex. TL1DebugWindow holds one sink and catches every exception it throws. DebugWindow gives a
 * process-wide instance that, when active, also takes the general library's trace lines.
 */
#include "Lib/Foundation/L1DebugWindow.h"

#include "Lib/Foundation/L1basis.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTime>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace kav {

namespace {

// Writes everything or gives up quietly. SIGPIPE (stderr piped to a reader
// that went away) is held back and discarded so it cannot end the program.
void writeAll(int fd, const QByteArray &bytes) noexcept
{
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    // Pending state is read before blocking, so a SIGPIPE raised earlier by other code is not
    // discarded below.
    const bool pipeWasPending = sigismember(&pendingBefore, SIGPIPE);
    // With SIGPIPE blocked in this thread, a write to a closed pipe fails with EPIPE and the
    // signal stays pending instead of being delivered.
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);

    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    bool brokenPipe = false;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0) {
            // An interrupted write is retried; any other error stops writing with the rest
            // unwritten.
            if (errno == EINTR)
                continue;
            brokenPipe = errno == EPIPE;
            break;
        }
        p += n;
        left -= n;
    }
    if (brokenPipe && !pipeWasPending) {
        const timespec zero{0, 0};
        // A zero timeout takes the pending SIGPIPE without waiting, so it is not delivered when
        // the old mask returns.
        sigtimedwait(&pipeOnly, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

constexpr int indentWidth = 3;

} // namespace

// ---------------------------------------------------------------------------

std::shared_ptr<L1StreamDebugSink> L1StreamDebugSink::toStderr()
{
    return std::shared_ptr<L1StreamDebugSink>(new L1StreamDebugSink(STDERR_FILENO, false));
}

std::shared_ptr<L1StreamDebugSink> L1StreamDebugSink::toFile(const QString &path)
{
    // Traces can hold data of the collection: readable by the user only.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<L1StreamDebugSink>(new L1StreamDebugSink(fd, true));
}

L1StreamDebugSink::~L1StreamDebugSink()
{
    if (m_ownsFd)
        ::close(m_fd);
}

void L1StreamDebugSink::emitLines(int depth, const char *marker, const QString &text)
{
    const QByteArray prefix =
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1() + " [" +
        QByteArray::number(qint64(::gettid())) + "] " + QByteArray(depth * indentWidth, ' ');
    const QByteArray markerBytes(marker);
    // Continuation lines are padded by the marker's width, so their text lines up under the first
    // line's text.
    const QByteArray continuation = prefix + QByteArray(markerBytes.size(), ' ');
    QByteArray out;
    const QList<QByteArray> lines = text.toUtf8().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // CRLF text is split on LF and the CR dropped, so each line ends with a single LF.
        if (line.endsWith('\r'))
            line.chop(1);
        out += (i == 0 ? prefix + markerBytes : continuation) + line + '\n';
    }
    writeAll(m_fd, out);
}

void L1StreamDebugSink::print(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    // value() reads depth 0 for a thread that never began a block, without adding an entry.
    emitLines(m_depthByThread.value(long(::gettid())), "", text);
}

void L1StreamDebugSink::warning(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    emitLines(m_depthByThread.value(long(::gettid())), "!! ", text);
}

void L1StreamDebugSink::begin(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    int &depth = m_depthByThread[long(::gettid())];
    emitLines(depth, ">> ", text);
    // The begin line is written at the old depth; only the lines after it are indented one step
    // more.
    ++depth;
}

void L1StreamDebugSink::end(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    const long tid = long(::gettid());
    // An unmatched end stays at the outer margin.
    const int depth = qMax(0, m_depthByThread.value(tid) - 1);
    // A thread's entry is dropped at depth 0, so the map holds only threads inside a block.
    if (depth == 0)
        m_depthByThread.remove(tid);
    else
        m_depthByThread[tid] = depth;
    emitLines(depth, "<< ", text);
}

std::shared_ptr<L1DebugSink> L1DebugSinkFromConfiguration()
{
    QString target = qEnvironmentVariable("KAV_TRACE").trimmed();
    if (target.isEmpty())
        target = QSettings().value(QStringLiteral("Debug/Trace")).toString().trimmed();
    // "off", "none" (in any case) or "0" turn tracing off; "stderr" picks standard error, and any
    // other text is taken as a file path.
    if (target.isEmpty() || target.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0 ||
        target.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0 ||
        target == QLatin1String("0"))
        return nullptr;
    if (target.compare(QLatin1String("stderr"), Qt::CaseInsensitive) == 0)
        return L1StreamDebugSink::toStderr();
    return L1StreamDebugSink::toFile(target);
}

// ---------------------------------------------------------------------------

TL1DebugWindow::TL1DebugWindow()
{
    std::shared_ptr<L1DebugSink> sink;
    try {
        sink = L1DebugSinkFromConfiguration();
    } catch (...) {
        // Tracing is never worth failing for; stay inactive.
    }
    connect(std::move(sink));
}

TL1DebugWindow::TL1DebugWindow(std::shared_ptr<L1DebugSink> sink)
{
    connect(std::move(sink));
}

TL1DebugWindow::~TL1DebugWindow()
{
    m_connected.store(false);
}

void TL1DebugWindow::connect(std::shared_ptr<L1DebugSink> sink) noexcept
{
    if (!sink)
        return;
    try {
        m_server = std::move(sink);
        m_server->print(QStringLiteral("Service running..."));
        m_connected.store(true);
        if (GetMajorVersionNr() < 2) {
            const QString text = QStringLiteral(
                "This version requires major version 2 of DebugWindow (or newer version).");
            m_server->print(text);
            m_server->warning(text);
            // A sink that reports a major version below 2 is told why and then marked unconnected,
            // though m_server still holds it.
            m_connected.store(false);
        }
    } catch (...) {
        // A sink that fails on its first line is not used at all.
        m_connected.store(false);
    }
}

int TL1DebugWindow::GetMajorVersionNr() const noexcept
{
    if (!IsActive())
        return 0;
    try {
        return m_server->majorVersion();
    } catch (...) {
        return 0;
    }
}

void TL1DebugWindow::send(Kind kind, const QString &S) noexcept
{
    // A failing sink must never make the traced work fail.
    try {
        switch (kind) {
        case Kind::Print: m_server->print(S); break;
        case Kind::Warning:
            // Example: text "x" with label "App" gives "x   [App]".
            m_server->warning(S + QLatin1String("   [") + ApplicationLabel() + QLatin1Char(']'));
            break;
        case Kind::Begin: m_server->begin(S); break;
        case Kind::End: m_server->end(S); break;
        }
    } catch (...) {
    }
}

QString TL1DebugWindow::ApplicationLabel() const
{
    // The label has a lock of its own, apart from the sink's, so reading it for a warning and
    // setting it from another thread do not race.
    QMutexLocker lock(&m_labelMutex);
    return m_applicationLabel;
}

void TL1DebugWindow::SetApplicationLabel(const QString &label)
{
    QMutexLocker lock(&m_labelMutex);
    m_applicationLabel = label;
}

namespace {

// Carries the general library's own trace lines on to the global instance.
void forwardLibraryTrace(L1TraceKind kind, const QString &text)
{
    if (kind == L1TraceKind::Warning)
        DebugWindow().Warning(text);
    else
        DebugWindow().Print(text);
}

} // namespace

TL1DebugWindow &DebugWindow()
{
    // Never destroyed: code that runs during static destruction may still trace.
    static TL1DebugWindow *const instance = [] {
        auto *window = new TL1DebugWindow();
        // The label is taken once, at first use, so an application name set after the first
        // DebugWindow call is not picked up.
        if (QCoreApplication::instance() && !QCoreApplication::applicationName().isEmpty())
            window->SetApplicationLabel(QCoreApplication::applicationName());
        // Only a live trace takes over the library's lines; otherwise its
        // default (warnings to the Qt log) stays.
        if (window->IsActive())
            L1SetTraceSink(&forwardLibraryTrace);
        return window;
    }();
    return *instance;
}

} // namespace kav
