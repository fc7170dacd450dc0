#pragma once

// The stored binaries of executables and packages: a file's bytes compressed
// with zlib (level 9) in a large object, with the uncompressed length and the
// SHA-256 of the uncompressed bytes beside it. Neither direction holds the
// file in memory: an upload compresses to a temporary file first and writes
// the large object in blocks; a download reads the object in blocks,
// inflates, hashes and writes as it goes.

#include <QByteArray>
#include <QString>

#include <functional>

namespace kav {

class PgSession;

struct TKavStoredBinary
{
    quint32 object = 0; // the large object
    qint64 bytes = 0;   // uncompressed length
    QByteArray sha256;  // of the uncompressed bytes (32 bytes)
};

// Bytes read from the database per block.
constexpr int kKavBinaryBlockSize = 1 << 20;

// Compresses `fileName` and writes it into a new large object in the
// session's transaction (one is begun when none is open); answers what the
// version row must store. Raises EKavError when the file cannot be read and
// the database's error when the object cannot be written.
TKavStoredBinary KavUploadBinary(PgSession &session, const QString &fileName);

// Reads the stored binary, inflates it and writes the bytes to the open file
// descriptor `fd` (synced at the end), calling `progress` with the bytes
// written so far after each block. Before it answers, the stream must have
// ended (and nothing follow it), the length must equal `bytes` and the hash
// `sha256`; otherwise it raises EKavError with a clear text naming
// `displayName` (what was written to `fd` is then worthless).
void KavDownloadBinary(PgSession &session, const TKavStoredBinary &stored, int fd,
                       const QString &displayName,
                       const std::function<void(qint64 written)> &progress = {});

} // namespace kav
