#include "Lib/Media/KAV_MediaStampReader.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Services/KavWorker.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kav {

namespace {

// Groups read by one statement: few, so that the first stamps are decoding
// while the next are read.
constexpr size_t kBatch = 8;

SqlStatement stampStatement(const std::vector<qlonglong> &ids)
{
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

// The stamps of Ids that Session finds, by id (a group without a stamp with
// empty bytes).
std::unordered_map<qlonglong, QByteArray> readStamps(PgSession &session,
                                                     const std::vector<qlonglong> &ids)
{
    const PgResult r = session.execute(stampStatement(ids));
    std::unordered_map<qlonglong, QByteArray> out;
    for (int row = 0; row < r.rowCount(); ++row)
        out.emplace(r.text(row, 0).toLongLong(), r.bytes(row, 1));
    return out;
}

} // namespace

struct KavMediaStampReader::Shared
{
    struct Request
    {
        qlonglong id = 0;
        QSize box;
        KavResultGuard guard; // made on the GUI thread, read there only
        Deliver deliver;
    };

    IKavDBServicesPtr services; // the frame's
    KavThumbnailDecoderPtr decoder;
    std::unique_ptr<PgSession> own; // the worker's
    std::unique_ptr<KavWorker> worker;

    std::mutex mutex;
    std::condition_variable_any wake;
    std::deque<Request> waiting;
    std::function<void(std::stop_token)> beforeRead;
    std::atomic<int> byWorker{0};
    std::atomic<int> onOwnSession{0};

    std::weak_ptr<Shared> self;

    bool starting = false; // the worker's start is on its way (GUI thread only)
    bool failed = false;   // no session of its own (under the mutex)

    void start();
    void noWorker();
    void work(std::stop_token token, const QString &schema);
    void readOnOwnSession(std::vector<Request> requests);
};

KavMediaStampReader::KavMediaStampReader(IKavDBServicesPtr Services, KavThumbnailDecoderPtr Decoder)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->self = m_shared;
    KAV_ASSERT(Services && Decoder, "KavMediaStampReader: services and decoder required");
    m_shared->services = std::move(Services);
    m_shared->decoder = std::move(Decoder);
}

KavMediaStampReader::~KavMediaStampReader()
{
    Shared &s = *m_shared;
    if (s.worker) {
        s.worker->cancelAndWait();
        s.worker.reset();
    }
    if (s.own) {
        // Home again before it goes.
        s.own->claimThread();
        s.own.reset();
    }
}

void KavMediaStampReader::Prepare()
{
    m_shared->start();
}

int KavMediaStampReader::ReadByWorker() const
{
    return m_shared->byWorker;
}

int KavMediaStampReader::ReadOnOwnSession() const
{
    return m_shared->onOwnSession;
}

void KavMediaStampReader::SetBeforeRead(std::function<void(std::stop_token)> Hook)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->beforeRead = std::move(Hook);
}

void KavMediaStampReader::load(QObject *requester, const QVariant &raw, const QSize &box,
                               Deliver deliver)
{
    bool ok = false;
    const qlonglong id = raw.isNull() ? 0 : raw.toLongLong(&ok);
    if (!ok) {
        // No group, no picture; answered as any other, never from inside the paint.
        m_shared->decoder->Decode(KavResultGuard(requester), QByteArray(), box, std::move(deliver));
        return;
    }
    bool failed = false;
    {
        std::lock_guard lock(m_shared->mutex);
        failed = m_shared->failed;
        if (!failed)
            m_shared->waiting.push_back({id, box, KavResultGuard(requester), std::move(deliver)});
    }
    if (failed) {
        std::vector<Shared::Request> one;
        one.push_back({id, box, KavResultGuard(requester), std::move(deliver)});
        KavPostTo(nullptr, [weak = m_shared->self, one = std::move(one)]() mutable {
            if (const std::shared_ptr<Shared> s = weak.lock())
                s->readOnOwnSession(std::move(one));
        });
    } else if (m_shared->worker) {
        m_shared->wake.notify_one();
    } else if (!m_shared->starting) {
        // Started from the event loop, not inside the paint that asked.
        KavPostTo(nullptr, [weak = m_shared->self] {
            if (const std::shared_ptr<Shared> s = weak.lock())
                s->start();
        });
    }
}

void KavMediaStampReader::Shared::start()
{
    if (worker || starting)
        return;
    starting = true;
    // A session of its own with the frame's logon and schema, connected by
    // the worker (a logon takes a while, and the GUI thread does not wait
    // for it), and lent to it for as long as the reader lives.
    QString schema;
    try {
        auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(services);
        if (!doa)
            throw EKavInternalError(QStringLiteral("The services give no session"),
                                    QStringLiteral("KavMediaStampReader"));
        PgSession &source = doa->GetSession();
        own = std::make_unique<PgSession>(source.logon());
        own->setModuleName(source.moduleName());
        own->setShowsSqlWaitCursor(false);
        if (source.isConnected())
            schema = source.currentSchema();
        own->releaseThread();
    } catch (const std::exception &) {
        own.reset();
        noWorker();
        return;
    }
    worker = std::make_unique<KavWorker>(QStringLiteral("frimerker"));
    worker->setBreaker([cancel = own->cancelHandle()] {
        if (cancel)
            cancel->cancel();
    });
    // The worker ends before Shared goes: the reader's destructor waits for it.
    worker->start([this, schema](std::stop_token token) { work(token, schema); });
}

void KavMediaStampReader::Shared::noWorker()
{
    // No second session: the frame's own reads the stamps, on the GUI thread.
    std::vector<Request> all;
    {
        std::lock_guard lock(mutex);
        failed = true;
        all.assign(std::make_move_iterator(waiting.begin()),
                   std::make_move_iterator(waiting.end()));
        waiting.clear();
    }
    if (!all.empty())
        KavPostTo(nullptr, [weak = self, all = std::move(all)]() mutable {
            if (const std::shared_ptr<Shared> s = weak.lock())
                s->readOnOwnSession(std::move(all));
        });
}

void KavMediaStampReader::Shared::work(std::stop_token token, const QString &schema)
{
    PgSession::ThreadClaim claim(*own);
    try {
        own->connect();
        if (!schema.isEmpty())
            own->setCurrentSchema(quoteIdentifier(schema));
    } catch (const std::exception &) {
        noWorker();
        return;
    }
    PgSession *session = own.get();
    for (;;) {
        std::vector<Request> batch;
        std::function<void(std::stop_token)> hook;
        {
            std::unique_lock lock(mutex);
            if (!wake.wait(lock, token, [this] { return !waiting.empty(); }))
                return;
            while (!waiting.empty() && batch.size() < kBatch) {
                batch.push_back(std::move(waiting.front()));
                waiting.pop_front();
            }
            hook = beforeRead;
        }
        if (hook)
            hook(token);
        if (token.stop_requested())
            return;
        std::vector<qlonglong> ids;
        for (const Request &r : batch)
            if (std::find(ids.begin(), ids.end(), r.id) == ids.end())
                ids.push_back(r.id);
        std::unordered_map<qlonglong, QByteArray> stamps;
        try {
            stamps = readStamps(*session, ids);
        } catch (const std::exception &) {
            // Read again on the frame's session below, which reports it.
        }
        if (token.stop_requested())
            return;
        std::vector<Request> unseen;
        for (Request &r : batch) {
            const auto found = stamps.find(r.id);
            if (found != stamps.end()) {
                ++byWorker;
                decoder->Decode(r.guard, found->second, r.box, std::move(r.deliver));
            } else {
                unseen.push_back(std::move(r));
            }
        }
        if (!unseen.empty())
            // Not committed yet, gone, or the read failed: the frame's own
            // session says which, on the GUI thread.
            KavPostTo(nullptr, [weak = self, unseen = std::move(unseen)]() mutable {
                if (const std::shared_ptr<Shared> s = weak.lock())
                    s->readOnOwnSession(std::move(unseen));
            });
    }
}

void KavMediaStampReader::Shared::readOnOwnSession(std::vector<Request> requests)
{
    std::vector<qlonglong> ids;
    for (const Request &r : requests)
        if (!r.guard.ownerGone() && std::find(ids.begin(), ids.end(), r.id) == ids.end())
            ids.push_back(r.id);
    if (ids.empty())
        return;
    std::unordered_map<qlonglong, QByteArray> stamps;
    QString failure;
    try {
        auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(services);
        if (doa)
            stamps = readStamps(doa->GetSession(), ids);
    } catch (const EKavError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    for (Request &r : requests) {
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
        decoder->Decode(r.guard, found != stamps.end() ? found->second : QByteArray(), r.box,
                        std::move(r.deliver));
    }
}

} // namespace kav
