/*
 * Tests the trace facility. TL1DebugWindow forwards begin, print, warning and end calls to an
 * L1DebugSink after announcing itself. The tests check that announcement, the version gate, nested
 * disabling, and that sink exceptions never reach callers. They also check how KAV_TRACE and the
 * Debug/Trace setting pick a file sink, and the file sink's output under nesting, threads and
 * failing writes. RecordingSink captures calls as text for the in-memory tests, and traceLines
 * reads the file sink's output back with its time and thread prefix removed.
 */
#include "Lib/Foundation/L1DebugWindow.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace kav;

namespace {

// Records each sink call as kind:text. Setting failing makes every call throw, majorVersion
// included, so tests can see how the window copes with a sink that throws.
class RecordingSink : public L1DebugSink
{
public:
    // The default is major version 2, the version the window's notice asks for; version 1 is
    // refused in a test below.
    explicit RecordingSink(int version = 2) : m_version(version) {}

    void print(const QString &text) override { record(QStringLiteral("print:") + text); }
    void warning(const QString &text) override { record(QStringLiteral("warning:") + text); }
    void begin(const QString &text) override { record(QStringLiteral("begin:") + text); }
    void end(const QString &text) override { record(QStringLiteral("end:") + text); }
    int majorVersion() const override
    {
        if (failing)
            throw std::runtime_error("gone");
        return m_version;
    }

    QStringList calls;
    bool failing = false;

private:
    void record(const QString &call)
    {
        if (failing)
            throw std::runtime_error("the trace window went away");
        calls << call;
    }
    int m_version;
};

// The sink's lines without time and thread, and the thread ids seen.
QStringList traceLines(const QString &path, QStringList *threads = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each line must start with hh:mm:ss.mmm and a bracketed thread number, and that number is
    // captured for threads.
    static const QRegularExpression prefix(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[(\\d+)\\] "));
    QStringList lines;
    for (const QString &line :
         QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = prefix.match(line);
        // One line without the prefix turns the whole result into a single malformed entry, so
        // list comparisons fail and show that line.
        if (!m.hasMatch())
            return {QStringLiteral("malformed: ") + line};
        // threads gets one entry per returned line, so its indices match those of the result.
        if (threads)
            *threads << m.captured(1);
        lines << line.mid(m.capturedLength());
    }
    return lines;
}

// Sets KAV_TRACE and the setting for one test, restoring both afterwards.
class TraceConfiguration
{
public:
    // A null value removes the variable or setting, while an empty non-null value would set it to
    // empty.
    TraceConfiguration(const QByteArray &env, const QString &setting)
    {
        if (env.isNull())
            qunsetenv("KAV_TRACE");
        else
            qputenv("KAV_TRACE", env);
        if (setting.isNull())
            QSettings().remove(QStringLiteral("Debug/Trace"));
        else
            QSettings().setValue(QStringLiteral("Debug/Trace"), setting);
    }
    // Both are removed on the way out, whatever they held before the test.
    ~TraceConfiguration()
    {
        qunsetenv("KAV_TRACE");
        QSettings().remove(QStringLiteral("Debug/Trace"));
    }
};

} // namespace

TEST(DebugWindow, WithoutSinkEverythingIsANoOp)
{
    TL1DebugWindow window(nullptr);
    EXPECT_FALSE(window.IsActive());
    // Without a sink, the version is 0 and every call does nothing.
    EXPECT_EQ(window.GetMajorVersionNr(), 0);
    window.Print(QStringLiteral("x"));
    window.xBegin(QStringLiteral("x"));
    window.xEnd(QStringLiteral("x"));
    window.Warning(QStringLiteral("x"));
}

TEST(DebugWindow, ConnectingAnnouncesTheServiceAndSendsEachKind)
{
    auto sink = std::make_shared<RecordingSink>();
    TL1DebugWindow window(sink);
    ASSERT_TRUE(window.IsActive());
    EXPECT_EQ(window.GetMajorVersionNr(), 2);
    window.xBegin(QStringLiteral("Laster"));
    window.Print(QStringLiteral("linje"));
    window.Warning(QStringLiteral("x"));
    window.SetApplicationLabel(QStringLiteral("App"));
    window.Warning(QStringLiteral("x"));
    window.xEnd(QStringLiteral("Laster"));
    // The first line is always the window's own announcement. Warnings carry the application label
    // after three spaces, with a fixed placeholder until SetApplicationLabel is called.
    EXPECT_EQ(sink->calls, QStringList({"print:Service running...", "begin:Laster", "print:linje",
                                        "warning:x   [Application unspecified]",
                                        "warning:x   [App]", "end:Laster"}));
}

TEST(DebugWindow, TooOldServerGetsTheVersionNoticeAndNothingMore)
{
    auto sink = std::make_shared<RecordingSink>(1);
    TL1DebugWindow window(sink);
    window.Print(QStringLiteral("after"));
    const QString notice =
        QStringLiteral("This version requires major version 2 of DebugWindow (or newer version).");
    // A version 1 sink gets the notice once as a print and once as a warning, and after that
    // nothing, not even the later Print.
    EXPECT_EQ(sink->calls,
              QStringList({"print:Service running...", "print:" + notice, "warning:" + notice}));
    EXPECT_FALSE(window.IsActive());
}

TEST(DebugWindow, DisableAndEnableNest)
{
    auto sink = std::make_shared<RecordingSink>();
    TL1DebugWindow window(sink);
    // Clearing drops the announcement, so only calls made during the nesting are compared.
    sink->calls.clear();
    window.Disable();
    window.Disable();
    window.Print(QStringLiteral("1"));
    // Disable counts. After two Disables, one Enable still leaves the window inactive, so "2" is
    // dropped and only "3" arrives.
    window.Enable();
    window.Print(QStringLiteral("2"));
    EXPECT_FALSE(window.IsActive());
    window.Enable();
    window.Print(QStringLiteral("3"));
    EXPECT_EQ(sink->calls, QStringList({"print:3"}));
}

TEST(DebugWindow, FailingSinkNeverReachesTheCaller)
{
    auto sink = std::make_shared<RecordingSink>();
    TL1DebugWindow window(sink);
    sink->failing = true;
    EXPECT_NO_THROW({
        window.xBegin(QStringLiteral("steg"));
        window.Print(QStringLiteral("p"));
        window.Warning(QStringLiteral("w"));
        window.xEnd(QStringLiteral("steg"));
        EXPECT_EQ(window.GetMajorVersionNr(), 0);
    });

    // A sink that fails on its very first line is not used.
    auto dead = std::make_shared<RecordingSink>();
    dead->failing = true;
    // The announcement in the constructor throws, so the window starts out inactive.
    TL1DebugWindow never(dead);
    EXPECT_FALSE(never.IsActive());
}

TEST(DebugWindow, ConfigurationChoosesTheSink)
{
    QTemporaryDir dir;
    const QString envFile = dir.filePath(QStringLiteral("env.log"));
    const QString settingFile = dir.filePath(QStringLiteral("setting.log"));
    struct Case
    {
        QByteArray env;
        QString setting;
        QString expectedFile; // empty: inactive
    } cases[] = {
        {QByteArray(), QString(), QString()},
        {envFile.toUtf8(), QString(), envFile},
        {QByteArray(), settingFile, settingFile},
        {envFile.toUtf8(), settingFile, envFile}, // the environment wins
        {"off", settingFile, QString()},
        {dir.filePath(QStringLiteral("no/such/folder/x.log")).toUtf8(), QString(), QString()},
    };
    for (const Case &c : cases) {
        QFile::remove(envFile);
        QFile::remove(settingFile);
        TraceConfiguration config(c.env, c.setting);
        // The default-constructed window reads KAV_TRACE and Debug/Trace itself. The environment
        // wins over the setting, "off" disables tracing even when a setting exists, and a path in
        // a missing folder leaves the window inactive.
        TL1DebugWindow window;
        SCOPED_TRACE(c.env.toStdString() + " / " + c.setting.toStdString());
        EXPECT_EQ(window.IsActive(), !c.expectedFile.isEmpty());
        window.Print(QStringLiteral("hei"));
        if (!c.expectedFile.isEmpty()) {
            EXPECT_EQ(traceLines(c.expectedFile), QStringList({"Service running...", "hei"}));
        }
        // Adding the two booleans counts the files present: exactly one when tracing is active and
        // none otherwise.
        EXPECT_EQ(QFile::exists(envFile) + QFile::exists(settingFile),
                  c.expectedFile.isEmpty() ? 0 : 1);
    }
}

TEST(DebugWindow, FileSinkIndentsNestedBlocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.log"));
    TL1DebugWindow window(L1StreamDebugSink::toFile(path));
    window.xBegin(QStringLiteral("Laster metadata"));
    window.Print(QStringLiteral("tabeller"));
    {
        L1TraceBlock block(QStringLiteral("Felt"), window);
        window.Print(QStringLiteral("select *\r\nfrom dual"));
    }
    window.xEnd(QStringLiteral("Laster metadata"));
    window.xEnd(QStringLiteral("ubalansert"));
    window.Warning(QStringLiteral("æøå"));
    // Each nesting level indents three spaces, and begin and end lines sit at the outer level
    // marked >> and <<. The \r\n inside one print becomes two indented lines, and an unmatched
    // xEnd at depth 0 keeps the depth at 0.
    EXPECT_EQ(traceLines(path), QStringList({
                                    "Service running...",
                                    ">> Laster metadata",
                                    "   tabeller",
                                    "   >> Felt",
                                    "      select *",
                                    "      from dual",
                                    "   << Felt",
                                    "<< Laster metadata",
                                    "<< ubalansert",
                                    "!! æøå   [Application unspecified]",
                                }));
    // The trace file must be readable by neither group nor others.
    EXPECT_EQ(QFile(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST(DebugWindow, ThreadsTraceWholeLinesWithTheirOwnNesting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.log"));
    TL1DebugWindow window(L1StreamDebugSink::toFile(path));
    // Four threads each write 200 begin-print-end triples, so with the announcement the file has 1
    // + 4 * 200 * 3 = 2401 lines.
    constexpr int threadCount = 4, rounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&window, t] {
            const QString name = QStringLiteral("tråd %1").arg(t);
            for (int i = 0; i < rounds; ++i) {
                window.xBegin(name);
                window.Print(name);
                window.xEnd(name);
            }
        });
    for (std::thread &t : threads)
        t.join();

    QStringList tids;
    const QStringList lines = traceLines(path, &tids);
    ASSERT_EQ(lines.size(), 1 + threadCount * rounds * 3);
    // Per thread the lines must cycle begin, indented print, end.
    QHash<QString, int> step;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // step counts lines per thread id, so that count mod 3 says which of the three lines must
        // come next for that thread, however the threads interleave.
        const int s = step[tids[i]]++ % 3;
        const QString &line = lines[i];
        const bool ok = (s == 0 && line.startsWith(">> tråd ")) ||
                        (s == 1 && line.startsWith("   tråd ")) ||
                        (s == 2 && line.startsWith("<< tråd "));
        ASSERT_TRUE(ok) << line.toStdString();
    }
    // Four distinct thread ids were seen, one per writer.
    EXPECT_EQ(step.size(), threadCount);
}

TEST(DebugWindow, BrokenOutputNeverEndsTheProgram)
{
    // A full disk.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        // Writes to /dev/full fail for lack of space, and the window must absorb that.
        TL1DebugWindow window(L1StreamDebugSink::toFile(QStringLiteral("/dev/full")));
        ASSERT_TRUE(window.IsActive());
        window.Print(QStringLiteral("lost"));
        window.xBegin(QStringLiteral("lost"));
    }
    // A pipe whose reader went away (SIGPIPE would end the process).
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // toFile is called while both pipe ends are still open, so the /proc path resolves. Closing
    // both originals then leaves the sink writing into a pipe with no reader.
    auto sink = L1StreamDebugSink::toFile(QStringLiteral("/proc/self/fd/%1").arg(fds[1]));
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(sink);
    TL1DebugWindow window(sink);
    window.Print(QStringLiteral("nobody listens"));
    window.Warning(QStringLiteral("still alive"));
    // Reaching this line is the test, since neither a signal nor an exception ended the process.
    SUCCEED();
}
