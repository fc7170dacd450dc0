#pragma once

// Reads the photo of a media file from the server: the image's own content,
// or the server file it refers to when it has a source. The content is a
// large object read in blocks, so a large photo never travels as one value,
// and content beyond the media store's size limit is refused before it is
// read. A window reads through a KavMediaFileLoader: on a thread and a
// session of its own, with progress and a way to stop, and decoded at the
// size the window shows it.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace kav {

class KavWorker;
class PgSession;

// True when the image has no external source (its content is its own).
bool IsImageContentLocal(const IKavDBServicesPtr &DBServices, qint64 MediaFileId);

// The media file's content into Bytes (replacing what it held). True when
// content was read; false for a media file without content. Content larger
// than the media store allows raises EKavError (KavTooLargeToShowText);
// server errors pass to the caller. DBServices asserted.
bool LoadMediaFileToStream(const IKavDBServicesPtr &DBServices, qint64 MediaFileId,
                           QByteArray &Bytes);

// As above, but any failure gives false, with the reason in Error when given
// (a file without content gets a reason of its own).
bool TryLoadMediaFileToStream(const IKavDBServicesPtr &DBServices, qint64 MediaFileId,
                              QByteArray &Bytes, QString *Error = nullptr);

// The media file's photo decoded into Image, in the format its content has
// (JPEG, PNG, TIFF, ...). True when loaded; false for a media file without
// content. Content that is no picture raises EKavError with the reason.
bool LoadMediaFileToImage(const IKavDBServicesPtr &DBServices, qint64 MediaFileId, QImage &Image);

// Draws Graphic centred on Bitmap (offsets truncated toward zero), after
// filling it with the window colour when Clear.
void CenterGraphicOnBitmap(QImage &Bitmap, const QImage &Graphic, bool Clear);

// The block size the content is read in (bytes).
inline constexpr int kKavImageLoaderBlock = 256 * 1024;

// A size in bytes as the media store says it: "3 MB", "1,5 kB", "10 byte".
QString KavFileSizeText(qint64 Bytes);
// Why content of Size bytes is not shown when the media store holds at most Limit.
QString KavTooLargeToShowText(qint64 Size, qint64 Limit);

// The pages of a picture (only the first unless AllPages), each decoded to
// fit Box when it is larger (an invalid Box: at its own size); OwnSizes, when
// given, gets each page's own size. Content that is no picture raises
// EKavError with KavUnreadablePictureReason.
QList<QImage> KavDecodePicturePages(const QByteArray &Bytes, QSize Box, bool AllPages,
                                    QList<QSize> *OwnSizes = nullptr);

// What a loader brought back for one media file.
struct KavMediaFilePhoto
{
    enum class Outcome {
        Shown,      // Pages hold the picture
        NoContent,  // the media file has no content
        ReadFailed, // Error says why (too large, a server error)
        Unreadable, // the content is no picture; Error says why
        Stopped     // the read was stopped
    };
    qint64 MediaFileId = 0;
    Outcome Result = Outcome::ReadFailed;
    QList<QImage> Pages;    // decoded to fit the box asked for
    QList<QSize> PageSizes; // each page's own size
    QString Error;
};

// Reads media files' photos for one window. A read runs on a thread of its
// own with a session of its own (the logon of the window's session, made for
// the first read and kept for the next ones, ended with the loader), so the
// window keeps working and the window's session stays free. The content is
// read in blocks with progress and may be stopped between them (a statement
// under way is cancelled); it is decoded on that thread too. A media file
// that session does not see (the window's own session made it and has not
// committed) is read on the window's session instead, on the GUI thread.
// Use it on the GUI thread; `finished` comes there, never for a read that a
// newer Load replaced.
class KavMediaFileLoader : public QObject
{
    Q_OBJECT
public:
    explicit KavMediaFileLoader(QObject *Parent = nullptr);
    // Stops the read under way and waits for it; the session goes with it.
    ~KavMediaFileLoader() override;

    // Reads MediaFileId with the logon of Services' session (a read under
    // way is stopped first, and its answer dropped). Pages are decoded to
    // fit Box; only the first unless AllPages.
    void Load(const IKavDBServicesPtr &Services, qint64 MediaFileId, QSize Box, bool AllPages);
    // Asks the read under way to stop; `finished` follows with Stopped.
    void Cancel();
    bool IsLoading() const;
    qint64 LoadingId() const { return m_loadingId; }

    // Runs on the reading thread before each block is read, with the read's
    // stop token (tests hold a read there).
    void SetBeforeBlock(std::function<void(std::stop_token)> Hook);

signals:
    // Bytes read of Total (0 while the size is not known yet).
    void progress(qint64 Read, qint64 Total);
    void finished(const kav::KavMediaFilePhoto &Photo);

private:
    struct Job;
    void prepareSession(PgSession &Source);
    void releaseSession();
    void done(const std::shared_ptr<Job> &job);

    std::unique_ptr<PgSession> m_session; // claimed by the worker while it reads
    std::unique_ptr<KavWorker> m_worker;
    std::function<void(std::stop_token)> m_beforeBlock;
    qint64 m_loadingId = 0;
    quint64 m_generation = 0;
};

} // namespace kav
