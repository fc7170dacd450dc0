#pragma once

// An opt-in watch on the GUI thread's event loop: a timer ticks every few
// milliseconds and the longest gap between two ticks is kept. A gap is the
// time the event loop could not turn (a statement waited for on the GUI
// thread, a long layout), so the longest one says whether the program ever
// blocked its windows. The start-up (the main window and a window it opens
// at once) is kept apart: Settled() ends it, and from then on the longest gap
// and the 99th percentile of the gaps count what a user at the open windows
// meets. Off unless KAV_STALL_WATCH names where it is written: "stderr", or a
// file path. A file is kept current (rewritten whenever the longest gap grows,
// and once a second), so a program that is killed leaves it too; stderr is
// written once, when the watch goes (at the program's end).

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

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

    // Ends the start-up: its longest gap is kept as startupGap(), and the
    // longest gap, the percentile and the ticks count again from here.
    void Settled();

    // The longest time between two ticks so far (the tick itself included),
    // since the start-up when it has been settled.
    std::chrono::milliseconds longestGap() const { return m_longest; }
    // The longest gap of the start-up (zero until Settled()).
    std::chrono::milliseconds startupGap() const { return m_startup; }
    // The gap that 99 % of the gaps counted by longestGap() do not exceed.
    std::chrono::milliseconds percentileGap(double Fraction = 0.99) const;
    int ticks() const { return m_ticks; }
    // "longest gap <n> ms (ended <hh:mm:ss.zzz>), p99 <q> ms over <m> ticks of
    // <t> ms, <s> ms at start-up (pid <p>)"; the start-up part only once it
    // is settled. The time of day finds the gap's cause in a trace
    // (KAV_TRACE) or beside a fault.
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
    QTime m_longestEnded; // the wall clock, to find it in a trace
    std::chrono::milliseconds m_startup{0};
    bool m_settled = false;
    int m_ticks = 0;
    // Gaps counted by whole milliseconds; the last slot holds every longer one.
    std::vector<int> m_gaps;
};

} // namespace kav
