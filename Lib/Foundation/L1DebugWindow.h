#pragma once

// Tracing of the client: one-line notes (Print), noteworthy conditions
// (Warning) and long steps as begin/end pairs (xBegin/xEnd with the same
// text). Output goes to a trace sink: off by default; the environment
// variable KAV_TRACE ("stderr" or a file path; "off" turns it off) or else
// the setting "Debug/Trace" of QSettings switches it on. Tracing never throws
// and costs one atomic load per call while it is off; build costly texts
// only inside `if (DebugWindow().IsActive())`.

#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

namespace kav {

// Where trace output goes. A sink may throw; TL1DebugWindow shields callers.
class L1DebugSink
{
public:
    virtual ~L1DebugSink() = default;
    virtual void print(const QString &text) = 0;
    virtual void warning(const QString &text) = 0;
    virtual void begin(const QString &text) = 0;
    virtual void end(const QString &text) = 0;
    // Sinks below major version 2 lack nested blocks and are not used.
    virtual int majorVersion() const { return 2; }
};

// Writes lines to stderr or appends them to a file: time, thread id, then the
// text indented by the thread's open begin/end blocks. Safe to use from any
// thread; lines of different threads never mix. Write errors are ignored.
class L1StreamDebugSink : public L1DebugSink
{
public:
    static std::shared_ptr<L1StreamDebugSink> toStderr();
    // Null when the file cannot be opened for appending.
    static std::shared_ptr<L1StreamDebugSink> toFile(const QString &path);
    ~L1StreamDebugSink() override;

    void print(const QString &text) override;
    void warning(const QString &text) override;
    void begin(const QString &text) override;
    void end(const QString &text) override;

private:
    L1StreamDebugSink(int fd, bool ownsFd) : m_fd(fd), m_ownsFd(ownsFd) {}
    void emitLines(int depth, const char *marker, const QString &text);

    int m_fd;
    bool m_ownsFd;
    QMutex m_mutex;
    QHash<long, int> m_depthByThread;
};

// The sink asked for by KAV_TRACE or the "Debug/Trace" setting; null when
// tracing is off or the target cannot be opened.
std::shared_ptr<L1DebugSink> L1DebugSinkFromConfiguration();

class TL1DebugWindow
{
public:
    // Connects to the configured sink, if any.
    TL1DebugWindow();
    // Connects to the given sink (null: stays inactive).
    explicit TL1DebugWindow(std::shared_ptr<L1DebugSink> sink);
    ~TL1DebugWindow();

    TL1DebugWindow(const TL1DebugWindow &) = delete;
    TL1DebugWindow &operator=(const TL1DebugWindow &) = delete;

    // 0 when not active.
    int GetMajorVersionNr() const noexcept;
    void Print(const QString &S) noexcept
    {
        if (IsActive())
            send(Kind::Print, S);
    }
    // Sends S + "   [" + application label + "]".
    void Warning(const QString &S) noexcept
    {
        if (IsActive())
            send(Kind::Warning, S);
    }
    void xBegin(const QString &S) noexcept
    {
        if (IsActive())
            send(Kind::Begin, S);
    }
    void xEnd(const QString &S) noexcept
    {
        if (IsActive())
            send(Kind::End, S);
    }
    // Disable/Enable nest; while the count is not 0 nothing is sent.
    void Disable() noexcept { m_disableCount.fetch_add(1, std::memory_order_relaxed); }
    void Enable() noexcept { m_disableCount.fetch_sub(1, std::memory_order_relaxed); }
    bool IsActive() const noexcept
    {
        return m_connected.load(std::memory_order_relaxed) &&
               m_disableCount.load(std::memory_order_relaxed) == 0;
    }

    QString ApplicationLabel() const;
    void SetApplicationLabel(const QString &label);

private:
    enum class Kind { Print, Warning, Begin, End };
    void connect(std::shared_ptr<L1DebugSink> sink) noexcept;
    void send(Kind kind, const QString &S) noexcept;

    std::atomic<int> m_disableCount{0};
    std::atomic<bool> m_connected{false};
    std::shared_ptr<L1DebugSink> m_server;
    mutable QMutex m_labelMutex;
    QString m_applicationLabel = QStringLiteral("Application unspecified");
};

// The one instance the whole program traces through, made on first use and
// labelled with the application's name. When tracing is on it also carries
// the general library's trace lines (L1Trace). Start-up calls it once early.
TL1DebugWindow &DebugWindow();

// xBegin now, xEnd with the same text when the scope ends.
class L1TraceBlock
{
public:
    explicit L1TraceBlock(QString text, TL1DebugWindow &window = DebugWindow())
        : m_window(window), m_text(std::move(text))
    {
        m_window.xBegin(m_text);
    }
    ~L1TraceBlock() { m_window.xEnd(m_text); }

    L1TraceBlock(const L1TraceBlock &) = delete;
    L1TraceBlock &operator=(const L1TraceBlock &) = delete;

private:
    TL1DebugWindow &m_window;
    QString m_text;
};

} // namespace kav
