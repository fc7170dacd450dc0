#include "Lib/Media/KAV_ThumbnailDecoder.h"

#include "Lib/DataSetTools/KAV_Graphics.h"
#include "Lib/Services/KavWorker.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QThread>

#include <algorithm>

namespace kav {

KavThumbnailDecoder::KavThumbnailDecoder(int Threads) : m_counters(std::make_shared<Counters>())
{
    m_pool.setMaxThreadCount(std::max(1, Threads));
    // Its threads are kept while it lives, so that the stamps of a frame
    // shown after a pause do not wait for threads to start (Qt ends a pool's
    // idle threads after 30 s).
    m_pool.setExpiryTimeout(-1);
    m_pool.setObjectName(QStringLiteral("KavThumbnailDecoder"));
}

KavThumbnailDecoder::~KavThumbnailDecoder()
{
    m_pool.clear();
    m_pool.waitForDone();
}

int KavThumbnailDecoder::DefaultThreadCount()
{
    return std::clamp(QThread::idealThreadCount() - 1, 1, 4);
}

std::shared_ptr<KavThumbnailDecoder> KavThumbnailDecoder::Shared()
{
    static const auto shared = std::make_shared<KavThumbnailDecoder>(DefaultThreadCount());
    return shared;
}

int KavThumbnailDecoder::ThreadCount() const
{
    return m_pool.maxThreadCount();
}

void KavThumbnailDecoder::SetBeforeDecode(std::function<void()> Hook)
{
    m_counters->beforeDecode = std::move(Hook);
}

void KavThumbnailDecoder::Decode(QObject *Requester, const QByteArray &Bytes, const QSize &Box,
                                 Deliver Deliver)
{
    // Made here, on the requester's thread; read there again when the answer comes.
    Decode(KavResultGuard(Requester), Bytes, Box, std::move(Deliver));
}

void KavThumbnailDecoder::Decode(const KavResultGuard &Guard, const QByteArray &Bytes,
                                 const QSize &Box, Deliver Deliver)
{
    ++m_counters->requested;
    m_pool.start(
        [guard = Guard, Bytes, Box, deliver = std::move(Deliver), counters = m_counters]() {
            if (counters->beforeDecode)
                counters->beforeDecode();
            QImage image;
            QString error;
            try {
                image = KavLoadPictureToFit(Bytes, Box);
            } catch (const std::exception &e) {
                error = KavErrorText(e);
            }
            // To the GUI thread through the application object: the requester may
            // be gone by the time this is posted, so it is not the context.
            KavPostTo(nullptr, [guard, deliver, image = std::move(image), error, counters]() {
                if (guard.ownerGone()) {
                    ++counters->dropped;
                    return;
                }
                ++counters->delivered;
                deliver(image, error);
            });
        });
}

void KavThumbnailDecoder::load(QObject *requester, const QVariant &raw, const QSize &box,
                               Deliver deliver)
{
    Decode(requester, raw.toByteArray(), box, std::move(deliver));
}

} // namespace kav
