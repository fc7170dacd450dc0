/*
 * Watches a folder, and optionally every folder below it, with Linux inotify on a worker thread,
 * and reports changes to a TDirectoryWatch on the thread it lives on. The setters store the
 * folder, the filters and the subtree flag, and restart the thread while the watch is active.
 * startThread builds a WatchLoop and opens its watches on the caller's thread. It then gives the
 * loop and an eventfd to a KavWorker, whose stop callback writes the eventfd to end the poll. The
 * shared Counters object holds the pending flag, which lets only one `changed` message wait at a
 * time, and the statistics.
 */
#include "Lib/Media/DirWatch.h"

#include "Lib/Services/KavWorker.h"
#include "Platform/KavExceptions.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <stop_token>

namespace kav {

// Builds the mask by OR-ing one group of events per filter. For example, nfFilename plus
// nfLastWrite gives IN_CREATE, IN_DELETE, IN_MOVED_FROM, IN_MOVED_TO, IN_MODIFY and
// IN_CLOSE_WRITE. No filters gives 0, which leaves only the bits that addOne adds itself.
quint32 KavInotifyMask(TNotifyFilters Filters)
{
    quint32 mask = 0;
    // File and folder entries share one set of events; KavInotifyEventMatches splits them later
    // using IN_ISDIR.
    if (Filters & (TNotifyFilter::nfFilename | TNotifyFilter::nfDirname))
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (Filters & (TNotifyFilter::nfAttrib | TNotifyFilter::nfSecurity))
        mask |= IN_ATTRIB;
    if (Filters & TNotifyFilter::nfSize)
        mask |= IN_MODIFY;
    if (Filters & TNotifyFilter::nfLastWrite)
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    return mask;
}

// Tests the event kinds in a fixed order and returns on the first one present. An event carrying
// both IN_MODIFY and IN_CLOSE_WRITE is therefore judged by IN_MODIFY alone. Events of none of
// these kinds, such as IN_DELETE_SELF, give false.
bool KavInotifyEventMatches(TNotifyFilters Filters, quint32 EventMask)
{
    const bool isDir = EventMask & IN_ISDIR;
    // An entry event counts for nfDirname when the entry is a folder and for nfFilename otherwise.
    // With only nfFilename set, a new folder is not reported.
    if (EventMask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
        return Filters.testFlag(isDir ? TNotifyFilter::nfDirname : TNotifyFilter::nfFilename);
    if (EventMask & IN_ATTRIB)
        return Filters & (TNotifyFilter::nfAttrib | TNotifyFilter::nfSecurity);
    if (EventMask & IN_MODIFY)
        return Filters & (TNotifyFilter::nfSize | TNotifyFilter::nfLastWrite);
    if (EventMask & IN_CLOSE_WRITE)
        return Filters.testFlag(TNotifyFilter::nfLastWrite);
    return false;
}

namespace {

QString invalidDirectory(const QString &dir)
{
    return QStringLiteral("Invalid Directory: ") + dir;
}

// Appends '/' only when it is missing, so "/data/foto" and "/data/foto/" compare equal. drain
// builds child paths by appending a name to the stored path.
QString withSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// The thread's side: one inotify descriptor with a watch per folder, and the
// eventfd that wakes the poll for a stop.
class WatchLoop
{
public:
    // The owner is held through a QPointer so that each post can check whether the owner still
    // exists. The counters are shared with the owner.
    WatchLoop(QPointer<TDirectoryWatch> owner, QString dir, quint32 mask, TNotifyFilters filters,
              bool subtree, std::shared_ptr<TDirectoryWatch::Counters> counters)
        : m_owner(std::move(owner)), m_root(std::move(dir)), m_mask(mask), m_filters(filters),
          m_subtree(subtree), m_counters(std::move(counters))
    {}

    // Closing the inotify descriptor drops all of its watches at once. open() sets m_fd back to -1
    // after its own close, so this does not close the descriptor twice.
    ~WatchLoop()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Opens the watches on the caller's thread, so every change after
    // activation is seen; raises when the folder itself cannot be watched.
    void open()
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            throw EKavError(errorText(errno));
        // The root must be watchable. Its errno is saved in m_lastError before close can change
        // errno, and the exception names the root.
        if (!addOne(m_root)) {
            const int err = m_lastError;
            ::close(m_fd);
            m_fd = -1;
            throw EKavError(errorText(err) + QStringLiteral(" (") + m_root + QLatin1Char(')'));
        }
        if (m_subtree)
            addBelow(m_root);
    }

    // Loops until a stop is requested or the root is gone, waking on either the inotify descriptor
    // or the eventfd. Each wake drains one burst of events. At most one `changed` is posted while
    // an earlier one is pending, and directoryGone is posted when the root disappears.
    void run(std::stop_token token, int wakeFd)
    {
        bool gone = false;
        while (!token.stop_requested() && !gone) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            // A signal that interrupts poll leads to a retry; any other poll failure ends the loop
            // without telling the owner.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (token.stop_requested())
                break;
            // A wake from the eventfd alone, or an error flag on the inotify descriptor, goes
            // straight back to polling.
            if (!(fds[0].revents & POLLIN))
                continue;
            bool report = false;
            // A burst: events that follow within 10 ms are drained with it.
            do {
                report |= drain(gone);
                if (gone || token.stop_requested())
                    break;
                pollfd more{m_fd, POLLIN, 0};
                // Waits up to 10 ms for more events. A timeout or an error ends the burst, so a
                // steady stream of changes keeps extending it.
                if (::poll(&more, 1, 10) <= 0)
                    break;
            } while (true);
            if (token.stop_requested())
                break;
            // exchange(true) sets pending and returns the old value, so only the first burst after
            // the owner's reset is posted. Later bursts are dropped until the lambda below clears
            // pending on the owner's thread.
            if (report && !m_counters->pending.exchange(true)) {
                ++m_counters->posted;
                post([counters = m_counters](TDirectoryWatch *w) {
                    counters->pending = false;
                    emit w->changed();
                });
            }
            if (gone)
                post([dir = m_root](TDirectoryWatch *w) { emit w->directoryGone(dir); });
        }
        // With the root gone, the thread idles on the eventfd instead of returning, and ends only
        // when a stop is requested.
        if (gone)
            waitForStop(token, wakeFd);
    }

private:
    // ENOSPC and EMFILE get the limit message, which names the kernel settings; any other errno
    // gets the generic prefix plus strerror.
    static QString errorText(int err)
    {
        if (err == ENOSPC || err == EMFILE)
            return QStringLiteral("Grensen for antall mappeovervåkinger er nådd "
                                  "(fs.inotify.max_user_watches / max_user_instances); "
                                  "endringer i noen mapper blir ikke sett.");
        return QStringLiteral("Klarte ikke overvåke mappen: ") +
               QString::fromLocal8Bit(strerror(err));
    }

    // The QPointer is copied into the posted lambda, so the call runs only if the owner still
    // exists when the message is delivered.
    void post(std::function<void(TDirectoryWatch *)> call)
    {
        QPointer<TDirectoryWatch> owner = m_owner;
        KavPostTo(owner.data(), [owner, call = std::move(call)] {
            if (owner)
                call(owner.data());
        });
    }

    // The stop callback writes the eventfd, which then stays readable. From then on poll returns
    // at once, and the loop ends on the token check.
    static void waitForStop(const std::stop_token &token, int wakeFd)
    {
        while (!token.stop_requested()) {
            pollfd fd{wakeFd, POLLIN, 0};
            ::poll(&fd, 1, -1);
        }
    }

    // Adds a watch for the folder (and, with a subtree, for every folder
    // below it). False when the folder itself cannot be watched.
    bool addTree(const QString &dir)
    {
        if (!addOne(dir))
            return false;
        if (m_subtree)
            addBelow(dir);
        return true;
    }

    // Walks every folder below dir recursively, hidden ones included. A subfolder that fails is
    // skipped, because the result of addOne is ignored here.
    void addBelow(const QString &dir)
    {
        QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            addOne(it.next());
    }

    bool addOne(const QString &dir)
    {
        // IN_ONLYDIR makes inotify refuse any path that is not a folder.
        quint32 mask = m_mask | IN_ONLYDIR;
        if (m_subtree)
            mask |= IN_CREATE | IN_MOVED_TO; // to see new folders
        // Only the root gets the self events, and drain turns those into the gone flag.
        if (dir == m_root)
            mask |= IN_DELETE_SELF | IN_MOVE_SELF;
        const int wd = inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), mask);
        if (wd < 0) {
            const int err = errno;
            m_lastError = err;
            if (dir == m_root)
                return false;
            // ENOSPC on a subfolder is reported once per loop through watchError. Other subfolder
            // failures are silent.
            if (err == ENOSPC && !m_limitReported) {
                m_limitReported = true;
                post([msg = errorText(err)](TDirectoryWatch *w) { emit w->watchError(msg); });
            }
            return false;
        }
        // The stored path ends in '/', so drain can append an event's name to it to get the
        // child's path.
        m_dirs.insert(wd, withSlash(dir));
        return true;
    }

    // Reads what is waiting; true when some event is one the filters report.
    bool drain(bool &gone)
    {
        // 16 KiB, aligned so that the cast to inotify_event below is valid. One read can return
        // several records of varying length.
        alignas(inotify_event) char buffer[16 * 1024];
        bool report = false;
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // The descriptor is non-blocking, so read fails once the queue is empty and the loop
            // stops.
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n;) {
                const auto *ev = reinterpret_cast<const inotify_event *>(buffer + i);
                // Each record is the fixed header plus len name bytes. The offset moves on before
                // the checks, so every continue goes to the next record.
                i += ssize_t(sizeof(inotify_event) + ev->len);
                const QString dir = m_dirs.value(ev->wd);
                // An overflow means events were lost, so a change is reported without knowing
                // which one.
                if (ev->mask & IN_Q_OVERFLOW) {
                    report = true;
                    continue;
                }
                // IN_IGNORED follows the removal of a watch. For the root it means the folder is
                // gone, and in every case the wd is forgotten.
                if (ev->mask & IN_IGNORED) {
                    if (dir == m_root)
                        gone = true;
                    m_dirs.remove(ev->wd);
                    continue;
                }
                if (dir == m_root && (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
                    gone = true;
                    continue;
                }
                // With a subtree, a new or moved-in folder is watched together with everything
                // already below it. The empty check skips events whose wd is no longer in m_dirs.
                if (m_subtree && (ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) &&
                    ev->len > 0 && !dir.isEmpty())
                    addTree(dir + QFile::decodeName(ev->name));
                // Subtree watches add IN_CREATE and IN_MOVED_TO even when the filters did not ask
                // for them. The m_mask test keeps those extra events from being reported.
                if (KavInotifyEventMatches(m_filters, ev->mask) && (ev->mask & m_mask)) {
                    ++m_counters->eventsSeen;
                    report = true;
                }
            }
        }
        return report;
    }

    QPointer<TDirectoryWatch> m_owner;
    QString m_root;
    quint32 m_mask;
    TNotifyFilters m_filters;
    bool m_subtree;
    std::shared_ptr<TDirectoryWatch::Counters> m_counters;
    int m_fd = -1;
    int m_lastError = 0;
    bool m_limitReported = false;
    QHash<int, QString> m_dirs;
};

} // namespace

TDirectoryWatch::TDirectoryWatch(QObject *Owner) : QObject(Owner) {}

// Stops the thread before the QObject goes. Messages already posted still check their QPointer and
// do nothing.
TDirectoryWatch::~TDirectoryWatch()
{
    stopThread();
}

// Converts to '/' separators and adds a trailing slash before comparing. This way "/data/foto"
// equals a stored "/data/foto/", and an unchanged folder returns before the existence check.
void TDirectoryWatch::SetDirectory(const QString &Value)
{
    if (Value.isEmpty()) {
        SetActive(false);
        m_directory.clear();
        return;
    }
    const QString dir = withSlash(QDir::fromNativeSeparators(Value));
    if (dir == m_directory)
        return;
    // The check comes before the assignment, so an invalid folder leaves m_directory and any
    // running watch as they were.
    if (!QFileInfo(dir).isDir())
        throw EKavError(invalidDirectory(dir));
    m_directory = dir;
    if (m_active)
        restart();
}

void TDirectoryWatch::SetNotifyFilters(TNotifyFilters Value)
{
    if (Value == m_filters)
        return;
    m_filters = Value;
    if (m_active)
        restart();
}

void TDirectoryWatch::SetWatchSubDirs(bool Value)
{
    if (Value == m_watchSubDirs)
        return;
    m_watchSubDirs = Value;
    if (m_active)
        restart();
}

// m_active becomes true only after startThread returns. If open() or eventfd throws, the watch
// stays inactive.
void TDirectoryWatch::SetActive(bool Value)
{
    if (Value == m_active)
        return;
    if (Value) {
        if (m_directory.isEmpty() || !QFileInfo(m_directory).isDir())
            throw EKavError(invalidDirectory(m_directory));
        startThread();
        m_active = true;
    } else {
        stopThread();
        m_active = false;
    }
}

// If the new thread cannot start, the old one has already been stopped, so the watch is marked
// inactive before the error is rethrown.
void TDirectoryWatch::restart()
{
    stopThread();
    try {
        startThread();
    } catch (...) {
        m_active = false;
        throw;
    }
}

void TDirectoryWatch::startThread()
{
    auto loop = std::make_shared<WatchLoop>(QPointer<TDirectoryWatch>(this), m_directory,
                                            KavInotifyMask(m_filters), m_filters, m_watchSubDirs,
                                            m_counters);
    // Runs before any thread exists, so a failure to watch the root reaches the caller as an
    // exception.
    loop->open();
    // If eventfd fails, loop is released as this function unwinds, and its destructor closes the
    // inotify descriptor.
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        throw EKavError(QStringLiteral("Klarte ikke starte mappeovervåkingen: ") +
                        QString::fromLocal8Bit(strerror(errno)));
    m_worker = std::make_unique<KavWorker>(QStringLiteral("mappeovervaking"));
    // The lambda shares ownership of loop and owns wakeFd, which it closes once run has returned.
    m_worker->start([loop, wakeFd](std::stop_token token) {
        {
            // A stop writes to the eventfd, which ends the poll.
            std::stop_callback wake(token, [wakeFd] {
                const quint64 one = 1;
                [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
            });
            // The inner braces end the stop_callback before wakeFd is closed below, so a late stop
            // cannot write to a closed descriptor.
            loop->run(token, wakeFd);
        }
        ::close(wakeFd);
    });
    // Counted only after the descriptors and the worker are in place; a throw above leaves the
    // count unchanged.
    ++m_threadStarts;
}

// Does nothing to the worker when none exists, so both the destructor and restart call it without
// checking.
void TDirectoryWatch::stopThread()
{
    if (m_worker) {
        m_worker->cancelAndWait();
        m_worker.reset();
    }
    // A message of the old thread that was never delivered must not hold
    // back those of the next.
    m_counters->pending = false;
}

} // namespace kav
