#include "Lib/Media/D_KavFelles_ImageLoader.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/DataSetTools/KAV_Graphics.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Services/KavWorker.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace kav {

// What a read found. The loader's Job, declared in its header, holds it, so it
// has the Job's linkage: in the anonymous namespace, each translation unit that
// defined Job (a unity batch is one) would define it with a type of its own.
namespace media_file_load {
enum class Found { Content, NoContent, NotVisible, Stopped };
} // namespace media_file_load

namespace {

using media_file_load::Found;

SqlStatement byId(const QString &text, qint64 id, const char *place)
{
    SqlStatement st(text, QString::fromLatin1(place));
    st.bind(QStringLiteral("mediafil_id"), id);
    return st;
}

struct ContentRead
{
    Found found = Found::NoContent;
    QByteArray bytes;
};

// The content of media file Id read on Session in blocks: the image's own
// content, or the server file behind it when it has a source. Its size is
// asked first and content beyond the media store's limit refused unread.
// Progress gets the bytes read and the size after each block; BeforeBlock
// runs before each; a stop ends the read between blocks.
ContentRead readContent(PgSession &session, qint64 id, std::stop_token token,
                        const std::function<void(qint64, qint64)> &progress = {},
                        const std::function<void(std::stop_token)> &beforeBlock = {})
{
    const QString place = QStringLiteral("LoadMediaFileToStream");
    const PgResult found = session.execute(byId(
        QStringLiteral(
            "select c.lob::text, (media_file_utilities.innhold_egenskaper(c.lob)).lengde::text, "
            "media_file_utilities.maks_filstorrelse()::text from (select case when "
            "trim(coalesce((mf.bilde).source.srclocation, '')) = '' then "
            "ordsys.getcontent(mf.bilde) else ordsys.getbfile(mf.bilde) end lob "
            "from kav_felles.media_fil mf where mf.mediafil_id = :mediafil_id) c"),
        id, "LoadMediaFileToStream"));
    if (found.rowCount() == 0)
        return {Found::NotVisible, {}};
    if (found.isNull(0, 0))
        return {Found::NoContent, {}};
    const qlonglong lob = found.text(0, 0).toLongLong();
    const qint64 size = found.text(0, 1).toLongLong();
    const qint64 limit = found.text(0, 2).toLongLong();
    if (size > limit)
        throw EKavError(KavTooLargeToShowText(size, limit), place);
    ContentRead read{Found::Content, {}};
    read.bytes.reserve(size);
    if (progress)
        progress(0, size);
    for (qint64 pos = 0;; pos += kKavImageLoaderBlock) {
        if (beforeBlock)
            beforeBlock(token);
        if (token.stop_requested())
            return {Found::Stopped, {}};
        SqlStatement st(QStringLiteral("select lo_get(:lob, :pos, :len)"), place);
        st.bind(QStringLiteral("lob"), lob)
            .bind(QStringLiteral("pos"), pos)
            .bind(QStringLiteral("len"), kKavImageLoaderBlock)
            .setResultFormat(ResultFormat::Binary);
        const QByteArray block = session.execute(st).bytes(0, 0);
        read.bytes.append(block);
        // A server file is never written after it was taken; should it have
        // grown, the limit still holds.
        if (read.bytes.size() > limit)
            throw EKavError(KavTooLargeToShowText(read.bytes.size(), limit), place);
        if (progress)
            progress(read.bytes.size(), std::max(size, qint64(read.bytes.size())));
        if (block.size() < kKavImageLoaderBlock)
            break;
    }
    if (read.bytes.isEmpty())
        read.found = Found::NoContent;
    return read;
}

PgSession &sessionOf(const IKavDBServicesPtr &services, const char *caller)
{
    auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(services);
    KAV_ASSERT(doa, QStringLiteral("%1: the services have no session").arg(caller));
    return doa->GetSession();
}

} // namespace

bool IsImageContentLocal(const IKavDBServicesPtr &DBServices, qint64 MediaFileId)
{
    KAV_ASSERT(DBServices, "IsImageContentLocal: DBServices");
    const QString source = DBServices->SelectString(
        byId(QStringLiteral("select (mf.bilde).source.srclocation from felles__media_fil mf "
                            "where mf.mediafil_id = :mediafil_id"),
             MediaFileId, "IsImageContentLocal"),
        QString());
    return source.trimmed().isEmpty();
}

bool LoadMediaFileToStream(const IKavDBServicesPtr &DBServices, qint64 MediaFileId,
                           QByteArray &Bytes)
{
    KAV_ASSERT(DBServices, "LoadMediaFileToStream: DBServices");
    TKavWait wait = TKavWaitManager::CreateWait();
    Bytes.clear();
    PgSession &session = sessionOf(DBServices, "LoadMediaFileToStream");
    const PgSession::InUse use(session);
    ContentRead read = readContent(session, MediaFileId, {});
    if (read.found != Found::Content)
        return false;
    Bytes = std::move(read.bytes);
    return true;
}

bool TryLoadMediaFileToStream(const IKavDBServicesPtr &DBServices, qint64 MediaFileId,
                              QByteArray &Bytes, QString *Error)
{
    QString reason;
    bool ok = false;
    try {
        ok = LoadMediaFileToStream(DBServices, MediaFileId, Bytes);
        if (!ok)
            reason = QStringLiteral("Mediafil %1 har ikke noe bilde.").arg(MediaFileId);
    } catch (const std::exception &e) {
        reason = KavErrorText(e);
    }
    if (!ok)
        Bytes.clear();
    if (Error)
        *Error = reason;
    return ok;
}

bool LoadMediaFileToImage(const IKavDBServicesPtr &DBServices, qint64 MediaFileId, QImage &Image)
{
    QByteArray bytes;
    if (!LoadMediaFileToStream(DBServices, MediaFileId, bytes))
        return false;
    // The content says what it is: a PNG or TIFF is no JPEG.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return KavLoadPictureFromLOB(&buffer, Image);
}

void CenterGraphicOnBitmap(QImage &Bitmap, const QImage &Graphic, bool Clear)
{
    KAV_ASSERT(!Bitmap.isNull(), "CenterGraphicOnBitmap: Bitmap");
    KAV_ASSERT(!Graphic.isNull(), "CenterGraphicOnBitmap: Graphic");
    QPainter painter(&Bitmap);
    if (Clear)
        painter.fillRect(Bitmap.rect(), QGuiApplication::palette().color(QPalette::Window));
    // Integer division truncates toward zero, as the offsets are defined.
    painter.drawImage((Bitmap.width() - Graphic.width()) / 2,
                      (Bitmap.height() - Graphic.height()) / 2, Graphic);
}

QString KavFileSizeText(qint64 Bytes)
{
    // One decimal at most, with a decimal comma, as the media store says it.
    auto scaled = [](qint64 bytes, double unit, const char *name) {
        QString number = QString::number(std::round(bytes / unit * 10.0) / 10.0, 'f', 1);
        if (number.endsWith(QLatin1String(".0")))
            number.chop(2);
        return number.replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char(' ') +
               QString::fromLatin1(name);
    };
    if (Bytes >= 1024 * 1024)
        return scaled(Bytes, 1024.0 * 1024.0, "MB");
    if (Bytes >= 1024)
        return scaled(Bytes, 1024.0, "kB");
    return QStringLiteral("%1 byte").arg(Bytes);
}

QString KavTooLargeToShowText(qint64 Size, qint64 Limit)
{
    return QStringLiteral("Bildet er for stort til å vises: %1. En mediafil kan være på høyst %2.")
        .arg(KavFileSizeText(Size), KavFileSizeText(Limit));
}

QList<QImage> KavDecodePicturePages(const QByteArray &Bytes, QSize Box, bool AllPages,
                                    QList<QSize> *OwnSizes)
{
    QBuffer buffer;
    buffer.setData(Bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = KavGraphicClassOfStream(&buffer);
    QImageReader reader(&buffer, format);
    QList<QImage> pages;
    QList<QSize> sizes;
    const int count = AllPages ? std::max(1, reader.imageCount()) : 1;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        // A page larger than the box is decoded at the size that fits it.
        const QSize own = reader.size();
        const bool larger = own.isValid() && Box.isValid() &&
                            (own.width() > Box.width() || own.height() > Box.height());
        reader.setScaledSize(larger ? own.scaled(Box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                                    : QSize());
        QImage page = reader.read();
        if (page.isNull()) {
            if (pages.isEmpty())
                throw EKavError(KavUnreadablePictureReason(&buffer, format),
                                QStringLiteral("KavDecodePicturePages"));
            break;
        }
        sizes.append(own.isValid() ? own : page.size());
        pages.append(std::move(page));
    }
    if (OwnSizes)
        *OwnSizes = sizes;
    return pages;
}

// ---------------------------------------------------------------------------

struct KavMediaFileLoader::Job
{
    quint64 generation = 0;
    qint64 id = 0;
    QSize box;
    bool allPages = true;
    IKavDBServicesPtr services; // the window's, for a media file the loader's session does not see
    PgSession *session = nullptr;
    std::function<void(std::stop_token)> beforeBlock;
    Found found = Found::NoContent;
    KavMediaFilePhoto photo;
};

KavMediaFileLoader::KavMediaFileLoader(QObject *Parent) : QObject(Parent) {}

KavMediaFileLoader::~KavMediaFileLoader()
{
    m_worker.reset();
    releaseSession();
}

void KavMediaFileLoader::SetBeforeBlock(std::function<void(std::stop_token)> Hook)
{
    m_beforeBlock = std::move(Hook);
}

bool KavMediaFileLoader::IsLoading() const
{
    return m_loadingId != 0;
}

void KavMediaFileLoader::Cancel()
{
    if (m_worker)
        m_worker->requestStop();
}

void KavMediaFileLoader::releaseSession()
{
    if (!m_session)
        return;
    // Home again before it goes (no read holds it now).
    m_session->claimThread();
    m_session.reset();
}

void KavMediaFileLoader::prepareSession(PgSession &Source)
{
    const LogonData &logon = Source.logon();
    if (m_session &&
        (m_session->logon().user != logon.user || m_session->logon().database != logon.database))
        releaseSession();
    if (m_session)
        return;
    // Connected by the reading thread, at its first read (a logon takes a
    // while, and the GUI thread does not wait for it).
    m_session = std::make_unique<PgSession>(logon);
    m_session->setModuleName(Source.moduleName());
    m_session->setShowsSqlWaitCursor(false);
    m_session->releaseThread();
}

void KavMediaFileLoader::Load(const IKavDBServicesPtr &Services, qint64 MediaFileId, QSize Box,
                              bool AllPages)
{
    KAV_ASSERT(Services, "KavMediaFileLoader.Load: Services");
    if (m_worker) {
        m_worker->cancelAndWait();
        m_worker.reset();
    }
    prepareSession(sessionOf(Services, "KavMediaFileLoader.Load"));
    auto job = std::make_shared<Job>();
    job->generation = ++m_generation;
    job->id = MediaFileId;
    job->box = Box;
    job->allPages = AllPages;
    job->services = Services;
    job->session = m_session.get();
    job->beforeBlock = m_beforeBlock;
    job->photo.MediaFileId = MediaFileId;
    m_loadingId = MediaFileId;

    m_worker = std::make_unique<KavWorker>(QStringLiteral("mediafil"));
    // Breaks a logon or a statement under way; between blocks the stop token does.
    m_worker->setBreaker([cancel = m_session->cancelHandle()] {
        if (cancel)
            cancel->cancel();
    });
    m_worker->start(
        [job, self = this](std::stop_token token) {
            KavMediaFilePhoto &photo = job->photo;
            const quint64 generation = job->generation;
            qint64 shown = -1;
            // To the window when the share read changes (a thousandth at most).
            auto progress = [&](qint64 read, qint64 total) {
                const qint64 step = total > 0 ? read * 1000 / total : 0;
                if (step == shown)
                    return;
                shown = step;
                KavPostTo(self, [self, generation, read, total] {
                    if (self->m_generation == generation && self->IsLoading())
                        emit self->progress(read, total);
                });
            };
            PgSession::ThreadClaim claim(*job->session);
            try {
                if (!job->session->isConnected())
                    job->session->connect(token);
                ContentRead read =
                    readContent(*job->session, job->id, token, progress, job->beforeBlock);
                job->found = read.found;
                switch (read.found) {
                case Found::Content:
                    try {
                        photo.Pages = KavDecodePicturePages(read.bytes, job->box, job->allPages,
                                                            &photo.PageSizes);
                        photo.Result = KavMediaFilePhoto::Outcome::Shown;
                    } catch (const EKavError &e) {
                        photo.Result = KavMediaFilePhoto::Outcome::Unreadable;
                        photo.Error = e.message();
                    }
                    break;
                case Found::NoContent: photo.Result = KavMediaFilePhoto::Outcome::NoContent; break;
                case Found::Stopped: photo.Result = KavMediaFilePhoto::Outcome::Stopped; break;
                case Found::NotVisible: break; // read on the window's session when it comes back
                }
            } catch (const std::exception &e) {
                if (token.stop_requested()) {
                    photo.Result = KavMediaFilePhoto::Outcome::Stopped;
                } else {
                    photo.Result = KavMediaFilePhoto::Outcome::ReadFailed;
                    photo.Error = KavErrorText(e);
                }
            }
        },
        // Told on a later turn of the event loop: a window that loads
        // another photo when told must not end this worker inside its end.
        [this, job] { KavPostTo(this, [this, job] { done(job); }); }, this);
}

void KavMediaFileLoader::done(const std::shared_ptr<Job> &job)
{
    if (job->generation != m_generation || m_loadingId == 0)
        return;
    KavMediaFilePhoto photo = std::move(job->photo);
    if (job->found == Found::NotVisible) {
        // Not committed yet, or not there at all: the window's own session
        // says which.
        QByteArray bytes;
        try {
            if (!LoadMediaFileToStream(job->services, job->id, bytes)) {
                photo.Result = KavMediaFilePhoto::Outcome::NoContent;
            } else {
                try {
                    photo.Pages =
                        KavDecodePicturePages(bytes, job->box, job->allPages, &photo.PageSizes);
                    photo.Result = KavMediaFilePhoto::Outcome::Shown;
                } catch (const EKavError &e) {
                    photo.Result = KavMediaFilePhoto::Outcome::Unreadable;
                    photo.Error = e.message();
                }
            }
        } catch (const std::exception &e) {
            photo.Result = KavMediaFilePhoto::Outcome::ReadFailed;
            photo.Error = KavErrorText(e);
        }
    }
    m_loadingId = 0;
    emit finished(photo);
}

} // namespace kav
