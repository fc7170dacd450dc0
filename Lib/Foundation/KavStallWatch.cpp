#include "Lib/Foundation/KavStallWatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QTime>

#include <algorithm>
#include <cstdio>

namespace kav {

KavStallWatch::KavStallWatch(QString target, std::chrono::milliseconds tick, QObject *parent)
    : QObject(parent), m_target(std::move(target)), m_tick(tick)
{
    // A precise timer: a coarse one may fire late by design, which is no stall.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(int(m_tick.count()));
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { this->tick(); });
    m_clock.start();
    m_timer.start();
}

KavStallWatch::~KavStallWatch()
{
    m_timer.stop();
    write();
}

std::unique_ptr<KavStallWatch> KavStallWatch::fromEnvironment()
{
    const QString target = qEnvironmentVariable("KAV_STALL_WATCH");
    if (target.isEmpty())
        return nullptr;
    return std::make_unique<KavStallWatch>(target);
}

namespace {
// Gaps up to this many milliseconds are counted one by one.
constexpr int kCountedGapMs = 2000;
} // namespace

void KavStallWatch::Settled()
{
    if (m_settled)
        return;
    m_settled = true;
    m_startup = m_longest;
    m_longest = std::chrono::milliseconds(0);
    m_ticks = 0;
    m_gaps.assign(m_gaps.size(), 0);
    write();
}

std::chrono::milliseconds KavStallWatch::percentileGap(double Fraction) const
{
    const auto within = qint64(Fraction * m_ticks + 0.999999);
    qint64 seen = 0;
    for (int ms = 0; ms < int(m_gaps.size()); ++ms) {
        seen += m_gaps[ms];
        if (seen >= within && seen > 0)
            return ms + 1 < int(m_gaps.size()) ? std::chrono::milliseconds(ms) : m_longest;
    }
    return std::chrono::milliseconds(0);
}

void KavStallWatch::tick()
{
    const qint64 now = m_clock.elapsed();
    const std::chrono::milliseconds gap(now - m_last);
    m_last = now;
    ++m_ticks;
    if (m_gaps.empty())
        m_gaps.assign(kCountedGapMs + 1, 0);
    ++m_gaps[std::min<qint64>(gap.count(), kCountedGapMs)];
    const bool grew = gap > m_longest;
    if (grew) {
        m_longest = gap;
        m_longestEnded = QTime::currentTime();
    }
    // A file is kept current: when the gap grows, and once a second for the
    // count of ticks.
    if (m_target != QLatin1String("stderr") && (grew || now - m_written >= 1000)) {
        m_written = now;
        write();
    }
}

QString KavStallWatch::report() const
{
    const QString startup =
        m_settled ? QStringLiteral(", %1 ms at start-up").arg(m_startup.count()) : QString();
    return QStringLiteral("longest gap %1 ms (ended %2), p99 %3 ms over %4 ticks of %5 ms%6 "
                          "(pid %7)")
        .arg(m_longest.count())
        .arg(m_longestEnded.toString(QStringLiteral("HH:mm:ss.zzz")))
        .arg(percentileGap().count())
        .arg(m_ticks)
        .arg(m_tick.count())
        .arg(startup)
        .arg(QCoreApplication::applicationPid());
}

void KavStallWatch::write() const
{
    if (m_target.isEmpty())
        return;
    const QByteArray line = report().toUtf8() + '\n';
    if (m_target == QLatin1String("stderr")) {
        std::fputs(("kav stall watch: " + line).constData(), stderr);
        return;
    }
    // Whole or not at all: a reader never sees half a line, since the line
    // is renamed over the file. Not QSaveFile: its commit syncs the file to
    // disk, and on a busy disk that held the very event loop being watched
    // for hundreds of milliseconds, once a second. A figure lost to a crash
    // of the machine is no loss.
    const QString part = m_target + QStringLiteral(".part");
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const bool written = file.write(line) == line.size();
    file.close();
    if (written)
        std::rename(QFile::encodeName(part).constData(), QFile::encodeName(m_target).constData());
}

} // namespace kav
