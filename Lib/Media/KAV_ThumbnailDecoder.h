#pragma once

// Stamp-size pictures decoded away from the GUI thread, on a small pool of
// threads that every grid column and thumbnail frame shares (a thread per
// picture would cost more than the decoding). A request names the window
// that asked (the requester); its answer comes on the GUI thread and is
// dropped when that window has gone meanwhile, so a closed frame is never
// called. The format is told by the content (JPEG, PNG, TIFF, ...).

#include "Platform/Grid/KavGrid.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace kav {

class KavResultGuard;

class KavThumbnailDecoder : public KavGridAsyncPictureLoader
{
public:
    // At most Threads decodes run at once (at least one).
    explicit KavThumbnailDecoder(int Threads);
    // Waits for the decodes that have started; their answers are dropped.
    ~KavThumbnailDecoder() override;
    KavThumbnailDecoder(const KavThumbnailDecoder &) = delete;
    KavThumbnailDecoder &operator=(const KavThumbnailDecoder &) = delete;

    // The pool of the process: one thread fewer than the cores, one to four.
    static std::shared_ptr<KavThumbnailDecoder> Shared();
    static int DefaultThreadCount();

    int ThreadCount() const;

    // Decodes Bytes to fit Box; Deliver gets the picture (null for no bytes)
    // or why it cannot be shown, on the GUI thread, unless Requester has gone.
    void Decode(QObject *Requester, const QByteArray &Bytes, const QSize &Box, Deliver Deliver);
    // The same with the requester's guard, made on its thread; callable from any thread.
    void Decode(const KavResultGuard &Guard, const QByteArray &Bytes, const QSize &Box,
                Deliver Deliver);
    // The grid's request: the raw value's bytes.
    void load(QObject *requester, const QVariant &raw, const QSize &box, Deliver deliver) override;

    // What became of the answers so far (for the tests and the benchmark).
    int Requested() const { return m_counters->requested; }
    int Delivered() const { return m_counters->delivered; }
    int Dropped() const { return m_counters->dropped; }
    // Runs on the decoding thread before each decode (tests hold decodes with it).
    void SetBeforeDecode(std::function<void()> Hook);

private:
    struct Counters
    {
        std::atomic<int> requested{0};
        std::atomic<int> delivered{0};
        std::atomic<int> dropped{0};
        std::function<void()> beforeDecode;
    };
    std::shared_ptr<Counters> m_counters;
    QThreadPool m_pool;
};

using KavThumbnailDecoderPtr = std::shared_ptr<KavThumbnailDecoder>;

} // namespace kav
