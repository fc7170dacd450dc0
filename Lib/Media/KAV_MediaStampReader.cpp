#include "Lib/Media/KAV_MediaStampReader.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Services/KavWorker.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kav {

namespace {

// Groups read by one statement: few, so that the first stamps are decoding
// while the next are read. The statements of what one reader has asked are
// sent together (one round trip for a page), at most kMostAtOnce groups.
constexpr size_t kBatch = 8;
constexpr size_t kMostAtOnce = 8 * kBatch;

std::atomic<std::chrono::milliseconds::rep> g_lingerMs{10000};

SqlStatement stampStatement(const std::vector<qlonglong> &ids)
{
    // One text for every batch, whatever its size: the statements are
    // prepared once.
    QStringList list;
    for (const qlonglong id : ids)
        list << QString::number(id);
    return SqlStatement(QStringLiteral("select mediagruppe_enhets_id::text, frimerkebilde "
                                       "from felles__mediagruppe_enhet "
                                       "where mediagruppe_enhets_id = any(cast(:ids as bigint[]))"),
                        QStringLiteral("KavMediaStampReader"))
        .bind(QStringLiteral("ids"),
              QLatin1Char('{') + list.join(QLatin1Char(',')) + QLatin1Char('}'))
        .setTransactionUse(TransactionUse::Reads)
        .setResultFormat(ResultFormat::Binary);
}

// The distinct group ids of Requests, in their order.
template<typename Requests>
std::vector<qlonglong> idsOf(const Requests &requests)
{
    std::vector<qlonglong> ids;
    for (const auto &r : requests)
        if (std::find(ids.begin(), ids.end(), r.id) == ids.end())
            ids.push_back(r.id);
    return ids;
}

// The stamps that Session finds by Statement, by id (a group without a stamp
// with empty bytes).
std::unordered_map<qlonglong, QByteArray> readStamps(PgSession &session,
                                                     const SqlStatement &statement)
{
    const PgResult r = session.execute(statement);
    std::unordered_map<qlonglong, QByteArray> out;
    for (int row = 0; row < r.rowCount(); ++row)
        out.emplace(r.text(row, 0).toLongLong(), r.bytes(row, 1));
    return out;
}

} // namespace

// The reader's Shared, declared in its header, holds a client, its stamp
// session and the requests asked, so their types have its linkage: in the
// anonymous namespace, each translation unit that defined Shared (a unity
// batch is one) would define it with types of its own.
namespace stamp_reading {

struct StampClient;

struct StampRequest
{
    qlonglong id = 0;
    QSize box;
    KavResultGuard guard; // made on the GUI thread, read there only
    KavGridAsyncPictureLoader::Deliver deliver;
};

// What the stamp session knows of one reader: its decoder, how to read again
// on the frame's own session what the stamp session did not find, and the
// stop of a reader that goes.
struct StampClient
{
    KavThumbnailDecoderPtr decoder;
    std::function<void(std::vector<StampRequest>)> readAgain; // posts to the GUI thread
    std::stop_source going;
    std::atomic<int> byWorker{0};
    std::mutex hookMutex;
    std::function<void(std::stop_token)> beforeRead;
};

// The stamp session of one logged-on session: a connection of its own with
// the session's logon and schema, and one thread that reads the stamps every
// reader on that session asks for. Made at the first frame's Init and kept
// for the later frames, as the search threads are kept, so that frames shown
// one after another share one logon; it ends when its session logs off or
// goes. Its connection is logged off after KavStampSessionLinger() with
// nothing to read, and logged on again for the next ask.
class StampSession
{
public:
    // The stamp session of Source, made (and its logon started) at the first ask.
    static std::shared_ptr<StampSession> of(PgSession &Source);

    ~StampSession() { end(); }
    StampSession(const StampSession &) = delete;
    StampSession &operator=(const StampSession &) = delete;

    // Takes Requests over. False, Requests left as they were, when it has no
    // connection (it could not log on, or its session has logged off): the
    // readers read on the frame's session then.
    bool ask(const std::shared_ptr<StampClient> &Client, std::vector<StampRequest> &Requests);
    // Drops what Client asked and has not been read, and waits until a read
    // of Client's under way has ended (its stop breaks it off).
    void forget(const std::shared_ptr<StampClient> &Client);
    bool failed() const
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }
    // Stops the thread and closes the connection (GUI thread); what was
    // asked and not read is read on the frames' own sessions.
    void end();
    int listener() const { return m_listener; }

private:
    struct Job
    {
        std::shared_ptr<StampClient> client;
        StampRequest request;
    };

    StampSession() = default;
    void work(std::stop_token Token, const QString &Schema);
    void failAll();

    std::unique_ptr<PgSession> m_own;
    std::shared_ptr<PgCancelHandle> m_cancel;
    std::unique_ptr<KavWorker> m_worker;
    int m_listener = -1;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_waiting;
    StampClient *m_busy = nullptr; // whose batch is being read
    bool m_failed = false;
};

// The stamp sessions by the session they serve. Made and ended on the GUI
// thread; a session may say that it logged off on another thread.
struct StampSessions
{
    std::mutex mutex;
    std::map<const PgSession *, std::shared_ptr<StampSession>> bySession;
    // Those whose end is posted to the GUI thread and has not run yet.
    std::vector<std::weak_ptr<StampSession>> endPosted;
    // Whether the current application object ends them all before it goes.
    bool endedAtExit = false;
};

StampSessions &stampSessions()
{
    static auto *sessions = new StampSessions;
    return *sessions;
}

bool onGuiThread()
{
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Takes the stamp session of Key out of the list, and ends it on the GUI thread.
void endStampSessionOf(PgSession &Source, const PgSession *Key)
{
    StampSessions &all = stampSessions();
    std::shared_ptr<StampSession> ending;
    {
        std::lock_guard lock(all.mutex);
        const auto it = all.bySession.find(Key);
        if (it == all.bySession.end())
            return;
        ending = std::move(it->second);
        all.bySession.erase(it);
        if (!onGuiThread()) {
            std::erase_if(all.endPosted, [](const auto &w) { return w.expired(); });
            all.endPosted.push_back(ending);
        }
    }
    Source.removeSessionListener(ending->listener());
    if (onGuiThread())
        ending->end();
    else
        KavPostTo(nullptr, [ending] { ending->end(); });
}

// Runs as the application object starts to go, on the GUI thread, while its
// event queue still works: ends every stamp session still open and every one
// whose end is posted and has not run. A posted end left in the queue would
// otherwise be dropped under the queue's lock, and the stamp session's
// thread, joined there, waits for that lock to post on its way out (the
// program never ends); an open one's thread would outlive the application.
// The posted end, or its drop, finds the session ended then.
void endStampSessionsAtExit()
{
    StampSessions &all = stampSessions();
    std::vector<std::shared_ptr<StampSession>> ending;
    {
        std::lock_guard lock(all.mutex);
        all.endedAtExit = false;
        for (auto &[key, session] : all.bySession)
            ending.push_back(std::move(session));
        all.bySession.clear();
        for (const auto &w : all.endPosted)
            if (std::shared_ptr<StampSession> session = w.lock())
                ending.push_back(std::move(session));
        all.endPosted.clear();
    }
    for (const auto &session : ending)
        session->end();
}

std::shared_ptr<StampSession> StampSession::of(PgSession &Source)
{
    StampSessions &all = stampSessions();
    {
        std::lock_guard lock(all.mutex);
        const auto found = all.bySession.find(&Source);
        if (found != all.bySession.end() && !found->second->failed())
            return found->second;
    }
    // One that could not log on is tried anew for the next frame.
    endStampSessionOf(Source, &Source);
    std::shared_ptr<StampSession> made(new StampSession());
    // Its logon and schema; connected by its thread (a logon takes a while,
    // and the GUI thread does not wait for it).
    QString schema;
    try {
        made->m_own = std::make_unique<PgSession>(Source.logon());
        made->m_own->setModuleName(Source.moduleName());
        made->m_own->setShowsSqlWaitCursor(false);
        if (Source.isConnected())
            schema = Source.currentSchema();
        made->m_cancel = made->m_own->cancelHandle();
        made->m_own->releaseThread();
    } catch (const std::exception &) {
        made->m_own.reset();
        made->m_failed = true;
        return made; // not kept
    }
    const PgSession *key = &Source;
    made->m_listener = Source.addSessionListener([key](PgSession &s, SessionEvent e) {
        if (e != SessionEvent::Connected)
            endStampSessionOf(s, key);
    });
    {
        std::lock_guard lock(all.mutex);
        all.bySession[&Source] = made;
        // Once for each application object (its post routines run once).
        if (!all.endedAtExit && onGuiThread()) {
            qAddPostRoutine(endStampSessionsAtExit);
            all.endedAtExit = true;
        }
    }
    made->m_worker = std::make_unique<KavWorker>(QStringLiteral("frimerker"));
    made->m_worker->setBreaker([cancel = made->m_cancel] {
        if (cancel)
            cancel->cancel();
    });
    // The worker ends before the stamp session goes: end() waits for it.
    StampSession *raw = made.get();
    made->m_worker->start([raw, schema](std::stop_token token) { raw->work(token, schema); });
    return made;
}

bool StampSession::ask(const std::shared_ptr<StampClient> &Client,
                       std::vector<StampRequest> &Requests)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return false;
        for (StampRequest &r : Requests)
            m_waiting.push_back({Client, std::move(r)});
    }
    Requests.clear();
    m_wake.notify_one();
    return true;
}

void StampSession::forget(const std::shared_ptr<StampClient> &Client)
{
    Client->going.request_stop();
    std::unique_lock lock(m_mutex);
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [&](const Job &j) { return j.client == Client; }),
                    m_waiting.end());
    if (m_busy == Client.get()) {
        // Its statement is broken off (under the lock: the thread cannot have
        // gone on to another reader's statement meanwhile).
        if (m_cancel)
            m_cancel->cancel();
        m_idle.wait(lock, [&] { return m_busy != Client.get(); });
    }
}

void StampSession::end()
{
    if (m_worker) {
        m_worker->cancelAndWait();
        m_worker.reset();
    }
    failAll();
    if (m_own) {
        // Home again before it goes.
        m_own->claimThread();
        m_own.reset();
    }
}

void StampSession::failAll()
{
    // What was asked and not read is read on each frame's own session.
    std::deque<Job> all;
    {
        std::lock_guard lock(m_mutex);
        m_failed = true;
        all.swap(m_waiting);
    }
    std::map<StampClient *, std::pair<std::shared_ptr<StampClient>, std::vector<StampRequest>>>
        byClient;
    for (Job &j : all) {
        auto &entry = byClient[j.client.get()];
        entry.first = j.client;
        entry.second.push_back(std::move(j.request));
    }
    for (auto &[raw, entry] : byClient)
        if (!entry.first->going.stop_requested())
            entry.first->readAgain(std::move(entry.second));
}

void StampSession::work(std::stop_token Token, const QString &Schema)
{
    PgSession::ThreadClaim claim(*m_own);
    // A stop breaks off a logon under way. What could not log on hands every
    // ask to the frames' own sessions (the next frame tries a new one).
    const auto logOn = [&] {
        try {
            m_own->connect(Token);
            if (!Schema.isEmpty())
                m_own->setCurrentSchema(quoteIdentifier(Schema));
            return true;
        } catch (const std::exception &) {
            failAll();
            return false;
        }
    };
    if (!logOn())
        return;
    const auto asked = [this] { return !m_waiting.empty(); };
    for (;;) {
        std::shared_ptr<StampClient> client;
        std::vector<StampRequest> requests;
        {
            std::unique_lock lock(m_mutex);
            if (m_own->isConnected() &&
                !m_wake.wait_for(lock, Token, KavStampSessionLinger(), asked)) {
                if (Token.stop_requested())
                    return;
                // Nothing to read for a while: the connection goes until the
                // next stamps are asked for (a normal logoff; nothing is open).
                lock.unlock();
                try {
                    m_own->disconnect();
                } catch (const std::exception &) {
                    // Gone already; the next ask logs on anew either way.
                }
                continue;
            }
            if (!m_wake.wait(lock, Token, asked))
                return;
        }
        if (!m_own->isConnected() && !logOn())
            return;
        {
            std::lock_guard lock(m_mutex);
            if (m_waiting.empty())
                continue; // its reader went meanwhile
            // One reader's requests at a time, all it has asked so far (a
            // page's stamps come together), in the order they came.
            client = m_waiting.front().client;
            for (auto it = m_waiting.begin();
                 it != m_waiting.end() && requests.size() < kMostAtOnce;) {
                if (it->client == client) {
                    requests.push_back(std::move(it->request));
                    it = m_waiting.erase(it);
                } else {
                    ++it;
                }
            }
            m_busy = client.get();
        }
        const std::stop_token going = client->going.get_token();
        std::function<void(std::stop_token)> hook;
        {
            std::lock_guard lock(client->hookMutex);
            hook = client->beforeRead;
        }
        if (hook)
            hook(going);
        const auto stopped = [&] { return going.stop_requested() || Token.stop_requested(); };
        // A statement per kBatch requests, all sent in one round trip: each
        // batch goes to the decoder as soon as its answer is in, while the
        // server answers the next.
        std::vector<std::vector<StampRequest>> batches;
        QList<SqlStatement> statements;
        for (StampRequest &r : requests) {
            if (batches.empty() || batches.back().size() == kBatch)
                batches.emplace_back();
            batches.back().push_back(std::move(r));
        }
        for (const std::vector<StampRequest> &batch : batches)
            statements.push_back(stampStatement(idsOf(batch)));
        try {
            if (statements.size() > 1 && !stopped())
                m_own->prefetch(statements);
        } catch (const std::exception &) {
            // Each statement is sent again by itself below, and fails there.
        }
        // Not read (the read failed, or the stamp session ends), not
        // committed yet, or gone: the frame's own session reads them and says
        // which, on the GUI thread.
        std::vector<StampRequest> unseen;
        for (size_t i = 0; i < batches.size(); ++i) {
            std::unordered_map<qlonglong, QByteArray> stamps;
            bool read = false;
            if (!stopped()) {
                try {
                    stamps = readStamps(*m_own, statements[i]);
                    read = true;
                } catch (const std::exception &) {
                    // Read again on the frame's session, which reports it.
                }
            }
            if (going.stop_requested())
                break; // its reader has gone: nothing more is decoded for it
            if (!read) {
                for (size_t rest = i; rest < batches.size(); ++rest)
                    for (StampRequest &r : batches[rest])
                        unseen.push_back(std::move(r));
                break;
            }
            for (StampRequest &r : batches[i]) {
                const auto found = stamps.find(r.id);
                if (found != stamps.end()) {
                    ++client->byWorker;
                    client->decoder->Decode(r.guard, found->second, r.box, std::move(r.deliver));
                } else {
                    unseen.push_back(std::move(r));
                }
            }
        }
        if (statements.size() > 1) {
            try {
                m_own->dropPrefetched();
            } catch (const std::exception &) {
                // A lost connection: seen below.
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_busy = nullptr;
        }
        m_idle.notify_all();
        if (going.stop_requested())
            continue; // its reader has gone
        if (!unseen.empty())
            client->readAgain(std::move(unseen));
        if (Token.stop_requested())
            return; // the stamp session ends: the frames' own sessions read on
        if (!m_own->isConnected()) {
            // The connection is lost: every later ask goes to the frames' own sessions.
            failAll();
            return;
        }
    }
}

} // namespace stamp_reading

using stamp_reading::StampClient;
using stamp_reading::StampRequest;
using stamp_reading::StampSession;

std::chrono::milliseconds KavStampSessionLinger()
{
    return std::chrono::milliseconds(g_lingerMs.load());
}

void KavSetStampSessionLinger(std::chrono::milliseconds Linger)
{
    g_lingerMs = Linger.count();
}

struct KavMediaStampReader::Shared
{
    IKavDBServicesPtr services; // the frame's
    std::shared_ptr<StampClient> client;
    std::shared_ptr<StampSession> session; // null until the first ask
    bool started = false;
    std::atomic<int> onOwnSession{0};
    std::weak_ptr<Shared> self;
    std::vector<StampRequest> asked; // by the paint under way (GUI thread)

    PgSession *frameSession() const
    {
        auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(services);
        return doa ? &doa->GetSession() : nullptr;
    }
    void start();
    void handOver();
    void readOnOwnSession(std::vector<StampRequest> requests);
};

KavMediaStampReader::KavMediaStampReader(IKavDBServicesPtr Services, KavThumbnailDecoderPtr Decoder)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->self = m_shared;
    KAV_ASSERT(Services && Decoder, "KavMediaStampReader: services and decoder required");
    m_shared->services = std::move(Services);
    m_shared->client = std::make_shared<StampClient>();
    m_shared->client->decoder = std::move(Decoder);
    m_shared->client->readAgain = [weak = m_shared->self](std::vector<StampRequest> requests) {
        KavPostTo(nullptr, [weak, requests = std::move(requests)]() mutable {
            if (const std::shared_ptr<Shared> s = weak.lock())
                s->readOnOwnSession(std::move(requests));
        });
    };
}

KavMediaStampReader::~KavMediaStampReader()
{
    if (m_shared->session)
        m_shared->session->forget(m_shared->client);
    else
        m_shared->client->going.request_stop();
}

void KavMediaStampReader::Prepare()
{
    m_shared->start();
}

int KavMediaStampReader::ReadByWorker() const
{
    return m_shared->client->byWorker;
}

int KavMediaStampReader::ReadOnOwnSession() const
{
    return m_shared->onOwnSession;
}

void KavMediaStampReader::SetBeforeRead(std::function<void(std::stop_token)> Hook)
{
    std::lock_guard lock(m_shared->client->hookMutex);
    m_shared->client->beforeRead = std::move(Hook);
}

void KavMediaStampReader::load(QObject *requester, const QVariant &raw, const QSize &box,
                               Deliver deliver)
{
    bool ok = false;
    const qlonglong id = raw.isNull() ? 0 : raw.toLongLong(&ok);
    StampClient &client = *m_shared->client;
    if (!ok) {
        // No group, no picture; answered as any other, never from inside the paint.
        client.decoder->Decode(KavResultGuard(requester), QByteArray(), box, std::move(deliver));
        return;
    }
    m_shared->start();
    // What one paint asks for is handed over together once the paint is
    // over, so that a page's stamps are read in one round trip.
    m_shared->asked.push_back({id, box, KavResultGuard(requester), std::move(deliver)});
    if (m_shared->asked.size() == 1)
        KavPostTo(nullptr, [weak = m_shared->self] {
            if (const std::shared_ptr<Shared> s = weak.lock())
                s->handOver();
        });
}

void KavMediaStampReader::HandOverAsked()
{
    if (!m_shared->asked.empty())
        m_shared->handOver();
}

void KavMediaStampReader::Shared::handOver()
{
    std::vector<StampRequest> requests;
    requests.swap(asked);
    if (session && session->ask(client, requests))
        return;
    // No session of its own: the frame's reads them (from the event loop,
    // not inside the paint that asked).
    readOnOwnSession(std::move(requests));
}

void KavMediaStampReader::Shared::start()
{
    if (started)
        return;
    started = true;
    // The stamp session of the frame's session: made (and logging on) for the
    // first frame, kept for the later ones. Without one, or once it has
    // ended, the frame's own session reads the stamps.
    PgSession *source = frameSession();
    if (source && source->isConnected())
        session = StampSession::of(*source);
}

void KavMediaStampReader::Shared::readOnOwnSession(std::vector<StampRequest> requests)
{
    std::erase_if(requests, [](const StampRequest &r) { return r.guard.ownerGone(); });
    const std::vector<qlonglong> ids = idsOf(requests);
    if (ids.empty())
        return;
    std::unordered_map<qlonglong, QByteArray> stamps;
    QString failure;
    try {
        if (PgSession *own = frameSession())
            stamps = readStamps(*own, stampStatement(ids));
    } catch (const std::exception &e) {
        failure = KavErrorText(e);
    }
    for (StampRequest &r : requests) {
        if (r.guard.ownerGone())
            continue;
        if (!failure.isEmpty()) {
            r.deliver(QImage(), failure);
            continue;
        }
        // A group that is gone has no picture.
        const auto found = stamps.find(r.id);
        if (found != stamps.end())
            ++onOwnSession;
        client->decoder->Decode(r.guard, found != stamps.end() ? found->second : QByteArray(),
                                r.box, std::move(r.deliver));
    }
}

} // namespace kav
