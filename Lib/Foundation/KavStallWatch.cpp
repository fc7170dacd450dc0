#include "Lib/Foundation/KavStallWatch.h"

#include <QCoreApplication>
#include <QSaveFile>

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

void KavStallWatch::tick()
{
    const qint64 now = m_clock.elapsed();
    const std::chrono::milliseconds gap(now - m_last);
    m_last = now;
    ++m_ticks;
    const bool grew = gap > m_longest;
    if (grew)
        m_longest = gap;
    // A file is kept current: when the gap grows, and once a second for the
    // count of ticks.
    if (m_target != QLatin1String("stderr") && (grew || now - m_written >= 1000)) {
        m_written = now;
        write();
    }
}

QString KavStallWatch::report() const
{
    return QStringLiteral("longest gap %1 ms over %2 ticks of %3 ms (pid %4)")
        .arg(m_longest.count())
        .arg(m_ticks)
        .arg(m_tick.count())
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
    // Whole or not at all: a reader never sees half a line.
    QSaveFile file(m_target);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(line);
        file.commit();
    }
}

} // namespace kav
