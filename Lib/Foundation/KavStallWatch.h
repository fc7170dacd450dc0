#pragma once

// An opt-in watch on the GUI thread's event loop: a timer ticks every few
// milliseconds and the longest gap between two ticks is kept. A gap is the
// time the event loop could not turn (a statement waited for on the GUI
// thread, a long layout), so the longest one says whether the program ever
// blocked its windows. Off unless KAV_STALL_WATCH names where it is written:
// "stderr", or a file path. A file is kept current (rewritten whenever the
// longest gap grows, and once a second), so a program that is killed leaves
// it too; stderr is written once, when the watch goes (at the program's end).

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

namespace kav {

class KavStallWatch : public QObject
{
public:
    // Starts ticking at once on the calling thread. `target`: "stderr", a
    // file path, or empty (kept, never written).
    explicit KavStallWatch(QString target,
                           std::chrono::milliseconds tick = std::chrono::milliseconds(10),
                           QObject *parent = nullptr);
    // Writes the report (see above).
    ~KavStallWatch() override;

    // The watch KAV_STALL_WATCH asks for; null when it is not set.
    static std::unique_ptr<KavStallWatch> fromEnvironment();

    // The longest time between two ticks so far (the tick itself included).
    std::chrono::milliseconds longestGap() const { return m_longest; }
    int ticks() const { return m_ticks; }
    // "longest gap <n> ms over <m> ticks of <t> ms (pid <p>)".
    QString report() const;

private:
    void tick();
    void write() const;

    QString m_target;
    std::chrono::milliseconds m_tick;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_written = 0;
    std::chrono::milliseconds m_longest{0};
    int m_ticks = 0;
};

} // namespace kav
