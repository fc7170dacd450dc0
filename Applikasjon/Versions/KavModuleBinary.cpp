/*
 * Moves a file's contents into and out of a PostgreSQL large object. The upload reads the file in
 * 64 KiB chunks, counting and SHA-256 hashing the raw bytes while deflating them into a temporary
 * file. It then creates a large object and copies the temporary file in with lo_put, 1 MiB at a
 * time. The download fetches 1 MiB blocks with lo_get, inflates them into a 64 KiB buffer and
 * writes each piece to the descriptor. It then checks the stream's end, the length and the hash
 * before syncing. The upload begins a transaction and never commits it here, so the object lasts
 * only if the caller commits.
 */
#include "Applikasjon/Versions/KavModuleBinary.h"

#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace kav {

namespace {

// 65,536 bytes per read and per compressed or inflated chunk, independent of the 1 MiB database
// blocks.
constexpr int kChunk = 1 << 16;

// write may take only part of the buffer, so it loops on the rest. EINTR retries. A return of 0 or
// an error raises with errno's text.
void writeAll(int fd, const char *data, size_t size, const QString &displayName)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EKavError(QStringLiteral("Kan ikkje skrive [%1]: %2")
                                .arg(displayName, QString::fromLocal8Bit(std::strerror(errno))));
        data += n;
        size -= size_t(n);
    }
}

// Owns the zlib stream so deflateEnd runs on every exit, including a throw in the middle of the
// loop. 9 is zlib's strongest compression level.
struct Deflater
{
    z_stream z{};
    Deflater()
    {
        if (deflateInit(&z, 9) != Z_OK)
            throw EKavError(QStringLiteral("Kan ikkje starte komprimeringa"));
    }
    ~Deflater() { deflateEnd(&z); }
};

struct Inflater
{
    z_stream z{};
    Inflater()
    {
        if (inflateInit(&z) != Z_OK)
            throw EKavError(QStringLiteral("Kan ikkje starte utpakkinga"));
    }
    ~Inflater() { inflateEnd(&z); }
};

} // namespace

TKavStoredBinary KavUploadBinary(PgSession &session, const QString &fileName)
{
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        throw EKavError(QStringLiteral("Kan ikkje lese [%1]: %2").arg(fileName, in.errorString()));

    // Compress to a temporary file first: that gives the length and the hash,
    // and the database is written only with a whole, readable file.
    QTemporaryFile packed;
    if (!packed.open())
        throw EKavError(QStringLiteral("Kan ikke opprette temporærfil"));
    TKavStoredBinary stored;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    {
        Deflater d;
        std::vector<char> inBuf(kChunk), outBuf(kChunk);
        int flush = Z_NO_FLUSH;
        do {
            const qint64 n = in.read(inBuf.data(), kChunk);
            if (n < 0)
                throw EKavError(
                    QStringLiteral("Kan ikkje lese [%1]: %2").arg(fileName, in.errorString()));
            hash.addData(QByteArrayView(inBuf.data(), n));
            stored.bytes += n;
            // The chunk that reaches end of file is compressed with Z_FINISH. An empty file gives
            // a single read of 0 bytes that goes straight to Z_FINISH, so it still yields a
            // complete, short stream.
            flush = in.atEnd() || n == 0 ? Z_FINISH : Z_NO_FLUSH;
            d.z.next_in = reinterpret_cast<Bytef *>(inBuf.data());
            d.z.avail_in = uInt(n);
            // A full output buffer means more compressed output may be pending, so it repeats. A
            // partly filled one means this input is used up, or, under Z_FINISH, the stream is
            // complete.
            do {
                d.z.next_out = reinterpret_cast<Bytef *>(outBuf.data());
                d.z.avail_out = kChunk;
                deflate(&d.z, flush);
                const qint64 have = kChunk - d.z.avail_out;
                if (packed.write(outBuf.data(), have) != have)
                    throw EKavError(QStringLiteral("Kan ikkje skrive temporærfila: %1")
                                        .arg(packed.errorString()));
            } while (d.z.avail_out == 0);
        } while (flush != Z_FINISH);
    }
    stored.sha256 = hash.result();
    // Flushing puts Qt's buffered bytes into the file before it is read back from the start.
    if (!packed.flush() || !packed.seek(0))
        throw EKavError(
            QStringLiteral("Kan ikkje lese temporærfila: %1").arg(packed.errorString()));

    session.beginTransaction();
    // lo_create(0) lets the server choose the object's id. The value is narrowed to quint32
    // because oids are unsigned 32-bit.
    stored.object = quint32(
        session.execute(SqlStatement("select lo_create(0)::bigint").setOrigin("KavUploadBinary"))
            .scalar()
            .toLongLong());
    QByteArray block(kKavBinaryBlockSize, Qt::Uninitialized);
    qint64 offset = 0;
    for (;;) {
        const qint64 n = packed.read(block.data(), block.size());
        if (n < 0)
            throw EKavError(
                QStringLiteral("Kan ikkje lese temporærfila: %1").arg(packed.errorString()));
        if (n == 0)
            break;
        // Each block is written at the running offset. The last, shorter block is trimmed with
        // left(n). Example: a 2.5 MiB packed file gives writes at 0, 1048576 and 2097152, the last
        // of 524288 bytes.
        session.execute(
            SqlStatement("select lo_put(:o::bigint::oid, :off, :data)", "KavUploadBinary")
                .bind("o", qlonglong(stored.object))
                .bind("off", qlonglong(offset))
                .bind("data", n == block.size() ? block : block.left(n)));
        offset += n;
    }
    return stored;
}

void KavDownloadBinary(PgSession &session, const TKavStoredBinary &stored, int fd,
                       const QString &displayName, const std::function<void(qint64)> &progress)
{
    const auto damaged = [&](const QString &what) {
        return EKavError(
            QStringLiteral("Den nedlasta fila [%1] er skadd: %2").arg(displayName, what));
    };
    Inflater inflater;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> out(kChunk);
    qint64 offset = 0;
    qint64 written = 0;
    bool ended = false;
    for (;;) {
        // Asks for up to 1 MiB at the offset. The binary result format returns the raw bytes
        // unescaped. An empty block means the object has no more data.
        const PgResult r = session.execute(
            SqlStatement("select lo_get(:o::bigint::oid, :off, :len)", "KavDownloadBinary")
                .bind("o", qlonglong(stored.object))
                .bind("off", qlonglong(offset))
                .bind("len", kKavBinaryBlockSize)
                .setResultFormat(ResultFormat::Binary));
        const QByteArrayView block = r.raw(0, 0);
        if (block.isEmpty())
            break;
        offset += block.size();
        // The stream already ended in an earlier block, so any further block is trailing data.
        if (ended)
            throw damaged(QStringLiteral("data etter slutten av straumen"));
        inflater.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.data()));
        inflater.z.avail_in = uInt(block.size());
        // Inflate until this block is used up and no output is pending.
        do {
            inflater.z.next_out = reinterpret_cast<Bytef *>(out.data());
            inflater.z.avail_out = kChunk;
            const int rc = inflate(&inflater.z, Z_NO_FLUSH);
            if (rc == Z_BUF_ERROR)
                break; // no progress possible: needs the next block
            if (rc != Z_OK && rc != Z_STREAM_END)
                throw damaged(QString::fromUtf8(inflater.z.msg ? inflater.z.msg : "zlib"));
            const qint64 have = kChunk - inflater.z.avail_out;
            // Checked before the bytes are written, so a stream that inflates past the stored
            // length stops at the first chunk beyond it.
            if (written + have > stored.bytes)
                throw damaged(QStringLiteral("lengre enn %1 byte").arg(stored.bytes));
            hash.addData(QByteArrayView(out.data(), have));
            writeAll(fd, out.data(), size_t(have), displayName);
            written += have;
            ended = rc == Z_STREAM_END;
        } while (!ended && (inflater.z.avail_in > 0 || inflater.z.avail_out == 0));
        // The stream ended inside this block with bytes left over.
        if (ended && inflater.z.avail_in > 0)
            throw damaged(QStringLiteral("data etter slutten av straumen"));
        if (progress)
            progress(written);
        // A block shorter than asked for is the object's last, which saves a query that would come
        // back empty. Example: a 2.5 MiB object takes three queries, not four.
        if (block.size() < kKavBinaryBlockSize)
            break;
    }
    // Checked in this order: a truncated stream, then a wrong length, then a wrong hash, so the
    // error names the first thing that failed.
    if (!ended)
        throw damaged(QStringLiteral("straumen er ufullstendig"));
    if (written != stored.bytes)
        throw damaged(QStringLiteral("%1 byte, venta %2").arg(written).arg(stored.bytes));
    if (hash.result() != stored.sha256)
        throw damaged(QStringLiteral("kontrollsummen stemmer ikkje"));
    // The bytes are on disk before the call answers. Any earlier error leaves an unsynced,
    // worthless file.
    if (::fsync(fd) != 0)
        throw EKavError(QStringLiteral("Kan ikkje skrive [%1] til disken: %2")
                            .arg(displayName, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace kav
