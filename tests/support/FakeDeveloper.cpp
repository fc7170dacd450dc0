// A stand-in for the photographers' develop program, for the tests of the
// tethered capture. It is started the way the program is (by its path, with
// its own folder as working directory, no arguments) and takes its orders
// from the environment:
//   KAV_FAKE_DEVELOPER_RAW, KAV_FAKE_DEVELOPER_DEVELOP: the two folders;
//   KAV_FAKE_DEVELOPER_LOG: a file it appends "started <pid>" to first and
//     "done" to last;
//   KAV_FAKE_DEVELOPER_FILES: names without extension, comma-separated
//     (default "X");
//   KAV_FAKE_DEVELOPER_PIECES, KAV_FAKE_DEVELOPER_PAUSE_MS: the developed
//     file is written in that many pieces with that pause between them, as a
//     develop program writes a large TIFF (default 4 pieces, 150 ms).
// For each name it writes raw/NAME.tif whole, then develop/NAME.tif in
// pieces. A real program takes its time too; the pauses are its behaviour,
// not a test's wait.

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QString>
#include <QThread>

#include <cstdio>

namespace {

QString env(const char *name, const QString &fallback = QString())
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : QString::fromLocal8Bit(v);
}

void log(const QString &file, const QString &line)
{
    QFile f(file);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((line + QLatin1Char('\n')).toUtf8());
}

QByteArray tiff(int seed)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(20 + seed % 200, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "TIFF");
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString raw = env("KAV_FAKE_DEVELOPER_RAW");
    const QString develop = env("KAV_FAKE_DEVELOPER_DEVELOP");
    const QString logFile = env("KAV_FAKE_DEVELOPER_LOG");
    if (raw.isEmpty() || develop.isEmpty() || logFile.isEmpty()) {
        std::fputs("KAV_FAKE_DEVELOPER_RAW, _DEVELOP and _LOG must be set\n", stderr);
        return 2;
    }
    log(logFile, QStringLiteral("started %1").arg(QCoreApplication::applicationPid()));
    const QStringList names =
        env("KAV_FAKE_DEVELOPER_FILES", QStringLiteral("X")).split(QLatin1Char(','));
    const int pieces = qMax(1, env("KAV_FAKE_DEVELOPER_PIECES", QStringLiteral("4")).toInt());
    const int pause = env("KAV_FAKE_DEVELOPER_PAUSE_MS", QStringLiteral("150")).toInt();
    int seed = 0;
    for (const QString &name : names) {
        const QByteArray bytes = tiff(++seed);
        QFile rawFile(raw + QLatin1Char('/') + name + QStringLiteral(".tif"));
        if (!rawFile.open(QIODevice::WriteOnly) || rawFile.write(bytes) != bytes.size())
            return 1;
        rawFile.close();
        QFile developed(develop + QLatin1Char('/') + name + QStringLiteral(".tif"));
        if (!developed.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return 1;
        const qsizetype step = (bytes.size() + pieces - 1) / pieces;
        for (qsizetype at = 0; at < bytes.size(); at += step) {
            developed.write(bytes.mid(at, step));
            developed.flush();
            if (at + step < bytes.size())
                QThread::msleep(pause);
        }
        developed.close();
        log(logFile, QStringLiteral("developed %1 %2").arg(name).arg(bytes.size()));
    }
    log(logFile, QStringLiteral("done"));
    return 0;
}
