#pragma once

// A folder watch: tells its owner, on the owner's thread, that something
// changed in a folder (or its subtree). A worker thread (KavWorker) waits in
// poll() on an inotify descriptor and an eventfd that wakes it for a stop;
// each burst of changes (events within 10 ms of each other) becomes one
// `changed` signal, posted with KavPostTo to this object, so nothing arrives
// once the watch has gone. While one message waits for the owner's thread,
// further changes send none (a busy owner is never flooded). A subtree is watched by one inotify watch per
// folder; folders made later are added as they appear.
//
// Folders are written with "/" and stored with a trailing "/". The folder is
// empty at first, and an empty folder means an inactive watch.

#include <QFlags>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace kav {

class KavWorker;

enum class TNotifyFilter {
    nfFilename = 0x01,
    nfDirname = 0x02,
    nfAttrib = 0x04,
    nfSize = 0x08,
    nfLastWrite = 0x10,
    nfSecurity = 0x100,
};
Q_DECLARE_FLAGS(TNotifyFilters, TNotifyFilter)
Q_DECLARE_OPERATORS_FOR_FLAGS(TNotifyFilters)

// The inotify events that the filters ask for, and whether one event (its
// mask as inotify reports it) is a change the filters report.
quint32 KavInotifyMask(TNotifyFilters Filters);
bool KavInotifyEventMatches(TNotifyFilters Filters, quint32 EventMask);

class TDirectoryWatch : public QObject
{
    Q_OBJECT
public:
    explicit TDirectoryWatch(QObject *Owner = nullptr);
    ~TDirectoryWatch() override;

    QString Directory() const { return m_directory; }
    // Empty: the watch stops and the folder is cleared. Otherwise a trailing
    // "/" is added; a folder that differs from the current one must exist
    // ("Invalid Directory: " + folder otherwise, and nothing changes). A
    // running watch moves to the new folder.
    void SetDirectory(const QString &Value);

    TNotifyFilters NotifyFilters() const { return m_filters; }
    void SetNotifyFilters(TNotifyFilters Value);
    bool WatchSubDirs() const { return m_watchSubDirs; }
    void SetWatchSubDirs(bool Value);

    bool Active() const { return m_active; }
    // True starts the thread; a folder that does not exist raises
    // "Invalid Directory: " + folder and the watch stays off.
    void SetActive(bool Value);

    // How many threads this watch has started (a restart makes a new one).
    int ThreadStarts() const { return m_threadStarts; }
    // What the thread has seen and posted (readable from any thread).
    struct Counters
    {
        std::atomic<int> eventsSeen{0}; // changes the filters report
        std::atomic<int> posted{0};     // `changed` messages sent
        std::atomic<bool> pending{false};
    };
    const Counters &Stats() const { return *m_counters; }

signals:
    // One burst of changes.
    void changed();
    // The watched folder itself was removed or moved away: the watch waits
    // until the folder is set again or it is switched off and on.
    void directoryGone(const QString &Directory);
    // The watch could not watch everything it was asked to (for example the
    // limit of inotify watches was reached); it goes on with what it has.
    void watchError(const QString &Message);

private:
    void startThread();
    void stopThread();
    void restart();

    QString m_directory;
    TNotifyFilters m_filters = TNotifyFilters(TNotifyFilter::nfFilename) |
                               TNotifyFilter::nfDirname | TNotifyFilter::nfLastWrite;
    bool m_watchSubDirs = false;
    bool m_active = false;
    int m_threadStarts = 0;
    std::unique_ptr<KavWorker> m_worker;
    std::shared_ptr<Counters> m_counters = std::make_shared<Counters>();
};

} // namespace kav
