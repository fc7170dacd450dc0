#pragma once

// The stamp pictures of media groups for a grid column, read by group id off
// the GUI thread and decoded on the thumbnail pool. A grid whose rows carried
// the stamps read their bytes on the GUI thread with every batch of rows (and
// as hex): the rows now carry the group id only, and the stamps are read here.
//
// One worker (KavWorker) per reader reads what the grid has asked for, a few
// groups per statement in binary, on a session of its own (the frame's logon
// and schema, logged on by the worker itself so that the GUI thread never
// waits for it; without one the frame's session reads them on the GUI
// thread), and hands each stamp to
// the decoder with the requester's guard, so an answer for a window that has
// gone is dropped. A group the clone does not see (one the frame's own
// session made and has not committed) is read once more on the frame's
// session, on the GUI thread; one without a stamp shows no picture.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Media/KAV_ThumbnailDecoder.h"

#include <QSize>

#include <functional>
#include <memory>
#include <stop_token>

namespace kav {

class KavMediaStampReader : public KavGridAsyncPictureLoader
{
public:
    KavMediaStampReader(IKavDBServicesPtr Services, KavThumbnailDecoderPtr Decoder);
    // Stops the read under way and waits for it; what was asked and not read
    // is dropped.
    ~KavMediaStampReader() override;
    KavMediaStampReader(const KavMediaStampReader &) = delete;
    KavMediaStampReader &operator=(const KavMediaStampReader &) = delete;

    // Starts the worker now, which logs its session on in the background (it
    // starts with the first stamp asked for otherwise).
    void Prepare();

    // Raw is the group's id.
    void load(QObject *requester, const QVariant &raw, const QSize &box, Deliver deliver) override;

    // Stamps read by the worker, and read again on the frame's session (for
    // the tests and the benchmark).
    int ReadByWorker() const;
    int ReadOnOwnSession() const;
    // Runs on the worker before each statement, with the worker's stop token
    // (tests hold the reads with it until the reader goes).
    void SetBeforeRead(std::function<void(std::stop_token)> Hook);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

using KavMediaStampReaderPtr = std::shared_ptr<KavMediaStampReader>;

} // namespace kav
