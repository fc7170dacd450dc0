#pragma once

// The stamp pictures of media groups for a grid column, read by group id off
// the GUI thread and decoded on the thumbnail pool. A grid whose rows carried
// the stamps read their bytes on the GUI thread with every batch of rows (and
// as hex): the rows now carry the group id only, and the stamps are read here.
//
// The stamps are read, a few groups per statement in binary (what one paint
// of the grid asked for sent in one round trip), by the stamp session of the
// frame's session: a connection of its own with that
// session's logon and schema and one thread, shared by every frame on the
// session. It is made (and logs on in the background) for the first frame
// and kept for the later ones, as the search threads are kept, so frames
// shown one after another do not wait for a second logon each; it ends when
// the frame's session logs off or goes. Its connection is let go when it has
// had nothing to read for a while (KavStampSessionLinger), so an open window
// does not hold two server connections, and is made again in the background
// for the next stamps. Each stamp goes to the decoder with the
// requester's guard, so an answer for a window that has gone is dropped. A
// group the stamp session does not see (one the frame's own session made and
// has not committed) is read once more on the frame's session, on the GUI
// thread, as is every stamp when there is no stamp session; one without a
// stamp shows no picture.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Media/KAV_ThumbnailDecoder.h"

#include <QSize>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace kav {

class KavMediaStampReader : public KavGridAsyncPictureLoader
{
public:
    KavMediaStampReader(IKavDBServicesPtr Services, KavThumbnailDecoderPtr Decoder);
    // Breaks off the read of its stamps under way and waits for it; what was
    // asked and not read is dropped.
    ~KavMediaStampReader() override;
    KavMediaStampReader(const KavMediaStampReader &) = delete;
    KavMediaStampReader &operator=(const KavMediaStampReader &) = delete;

    // Finds the stamp session now, or makes it and starts its logon in the
    // background (it is found with the first stamp asked for otherwise).
    void Prepare();

    // Raw is the group's id.
    void load(QObject *requester, const QVariant &raw, const QSize &box, Deliver deliver) override;
    // Hands over now what the paints so far asked for, rather than once
    // control is back in the event loop: for a caller that paints and then
    // goes on to read on the GUI thread, so that the stamps are read
    // meanwhile.
    void HandOverAsked();

    // Stamps read by the stamp session, and read again on the frame's session
    // (for the tests and the benchmark).
    int ReadByWorker() const;
    int ReadOnOwnSession() const;
    // Runs on the stamp session's thread before each read for this reader
    // (what it has asked so far, its statements sent together), with a stop
    // token that stops when the reader goes (tests hold the reads with it).
    void SetBeforeRead(std::function<void(std::stop_token)> Hook);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

using KavMediaStampReaderPtr = std::shared_ptr<KavMediaStampReader>;

// How long a stamp session stays logged on with nothing to read (10 s by
// default; tests shorten it). Read when a stamp session starts to wait.
std::chrono::milliseconds KavStampSessionLinger();
void KavSetStampSessionLinger(std::chrono::milliseconds Linger);

} // namespace kav
