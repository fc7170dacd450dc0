// The batch photo import's upload loop (TBildeInnleggingLogikk::Import, the
// demo's photo package through TFotoPakkeWrapper as handler) on 500 JPEGs of
// about 200 KB each, against a bare libpq loop that sends the same calls and
// bytes: the existing-card lookup of every file first, then per file a new
// card, a new media file, its server file in one block, the image set up,
// connected and loaded, the stamp image made with the same scaled
// QImageReader read inside the timed loop, the card told, one commit per
// file. Target: the system's time at most 1.5 times the bare loop's.
// KAV_BENCH_PHOTOS sets the number of photos. The server comes from the
// environment (PGHOST, PGPORT, PGUSER, PGPASSFILE, PGDATABASE: a database
// loaded from db/); without one the program says so and exits.
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Media/KAV_PhotoUploading_Imp.h"
#include "Lib/Media/U_BildeInnleggingLogikk.h"
#include "Lib/Media/U_PackageWrapper_GeneriskFoto_Imp.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/PgSession.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace kav;

namespace {

using kav::bench::Conn;
using kav::bench::Result;

const char *const kProgram = "bench_photoimport";
const QString kProcess = QStringLiteral("<IMAGE type=\"Digital_Foto\" rec_process=\"1\" "
                                        "er_digital_master=\"1\" subpath=\"orig\" "
                                        "hardware=\"Nikon D850\"/>");

Conn g_bare;
std::shared_ptr<TKAVDOADBServices> g_services;
std::unique_ptr<TKavMetaData_Table> g_table;
std::unique_ptr<QTemporaryDir> g_folder;
QStringList g_files;
QByteArray g_photo;

// A JPEG of about 200 KB (noise does not compress).
QByteArray makePhoto()
{
    // Each pixel takes a seeded random value, so every run gets the same image; the OR sets the
    // top byte to 0xff, as Format_RGB32 expects. 640 x 480 pixels of noise hardly compress, so the
    // loop below can reach about 200 KB.
    QImage image(640, 480, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    // The quality goes 60, 65, … 95, and the first encoding of at least 190 KB (194,560 bytes) is
    // kept. If none gets there, the result is empty, and main then writes empty files.
    for (int quality = 60; quality <= 95; quality += 5) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", quality);
        if (bytes.size() >= 190 * 1024)
            return bytes;
    }
    return {};
}

// The media group units are deleted first because their join reads the cards (table 531) that the
// second statement deletes. Every card is matched by the bench_photo_ prefix that main gives each
// file name.
void cleanUp()
{
    kav::bench::bareExec(
        g_bare.get(),
        "delete from kav_felles.mediagruppe_enhet g using kav_felles.original_kilde k, "
        "kav_kvimfotoadm.fotoark f where k.mediagruppe_enhets_id = g.mediagruppe_enhets_id and "
        "k.tabell_id_beskrivelse = 531 and k.rad_id_beskrivelse = f.fotoark_id and "
        "f.annen_arkivident like 'bench_photo_%'; delete from kav_kvimfotoadm.fotoark where "
        "annen_arkivident like 'bench_photo_%'",
        kProgram);
}

// A null QByteArray goes to the server as SQL NULL. Each entry of binary sets the format of the
// matching value, and missing entries mean text. For example, {file.readAll(), server} with {1, 0}
// sends the bytes as binary and the path as text. A failure is only printed, and the result is
// still returned.
Result exec(PGconn *c, const char *sql, std::initializer_list<QByteArray> values,
            std::initializer_list<int> binary = {})
{
    std::vector<const char *> v;
    std::vector<int> lengths, formats;
    auto b = binary.begin();
    for (const QByteArray &x : values) {
        v.push_back(x.isNull() ? nullptr : x.constData());
        lengths.push_back(int(x.size()));
        formats.push_back(b != binary.end() ? *b++ : 0);
    }
    Result r(
        PQexecParams(c, sql, int(v.size()), nullptr, v.data(), lengths.data(), formats.data(), 0));
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        std::fprintf(stderr, "%s: %s: %s", kProgram, sql, PQerrorMessage(c));
    return r;
}

// Copies the text of row 0, column 0, so the bytes outlive the Result. Used for the single value
// that each call returns.
QByteArray value(const Result &r)
{
    return QByteArray(PQgetvalue(r.get(), 0, 0));
}

// The bare loop: the same calls of the same packages with the same bytes.
void bareImport()
{
    PGconn *c = g_bare.get();
    // Every file is looked up before any card is made, as the system's import checks for existing
    // cards first.
    for (const QString &f : g_files)
        exec(c, "select * from kav_kvimfotoadm.fotoark_pakke__finn_kort_med_filnavn($1)",
             {QFileInfo(f).fileName().toUtf8()});
    for (const QString &f : g_files) {
        const QByteArray name = QFileInfo(f).fileName().toUtf8();
        const QByteArray full = f.toUtf8();
        // One transaction per file with the system's two savepoints, so both sides make the same
        // round trips.
        Result(PQexec(c, "begin"));
        Result(PQexec(c, "savepoint kav_foto_nytt_kort"));
        const QByteArray card = value(
            exec(c, "call kav_kvimfotoadm.fotoark_pakke__new_empty_fotoark(null, $1)", {name}));
        Result(PQexec(c, "savepoint kav_foto_opplasting"));
        const QByteArray id =
            value(exec(c, "select media_file_utilities.new_empty_external_mediafile()", {}));
        const QByteArray server =
            value(exec(c, "select media_file_utilities.get_dest_path(1, 531)", {}));
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        // The whole file goes in one block, as binary.
        exec(c, "select media_file_utilities.write_to_file($1, $2, 0)", {file.readAll(), server},
             {1, 0});
        exec(c, "select bilde is null from kav_felles.media_fil where mediafil_id = $1", {id});
        exec(c, "update kav_felles.media_fil set bilde = ordsys.init() where mediafil_id = $1",
             {id});
        exec(c, "select media_file_utilities.connect_media_fil_to_filename($1, $2)", {id, server});
        exec(c, "select media_file_utilities.loadimage($1, 'KAV_KVIMFOTOADM', $2, 531, $3, $4)",
             {id, card, kProcess.toUtf8(), full});
        // The stamp image is made inside the timed loop, as on the system side, from the file
        // already opened above.
        const QByteArray stamp = TKavPhotoUploader::MakeStamp(file);
        // The stamp bytes go as binary and the id as text.
        exec(c, "select media_file_utilities.set_frimerkebilde($1, $2)", {id, stamp}, {0, 1});
        exec(c, "call kav_kvimfotoadm.fotoark_pakke__mediafil_lagt_til_kort($1, $2, $3)",
             {id, card, name});
        Result(PQexec(c, "commit"));
    }
}

void systemImport()
{
    auto handler = std::make_shared<TFotoPakkeWrapper>(g_services, g_table.get());
    TBildeInnleggingLogikk logic(g_services, g_table.get(), QString(), handler);
    // Loads the same process setup that the bare loop passes to loadimage, so both sides load with
    // the same settings.
    KavLoadFotoOppsett(kProcess, logic.Digital(), logic.Analog());
    const TKavImportResult r = logic.Import(g_files);
    // A photo that was not imported turns into an exception carrying the import's summary, which
    // BM_SystemImport reports.
    if (r.Done.size() != g_files.size())
        throw std::runtime_error(r.Summary().toStdString());
}

void BM_BareImport(benchmark::State &state)
{
    // One iteration (see the registrations below). Cleanup runs with the timer paused, so only the
    // import counts, and items processed gives photos per second.
    for (auto _ : state) {
        bareImport();
        state.PauseTiming();
        cleanUp();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * g_files.size());
}

void BM_SystemImport(benchmark::State &state)
{
    for (auto _ : state) {
        try {
            systemImport();
        } catch (const std::exception &e) {
            // After the error the loop is left, and cleanUp is skipped. The rows stay until
            // cleanUp in main removes them on the next start.
            state.SkipWithError(e.what());
            break;
        }
        state.PauseTiming();
        cleanUp();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * g_files.size());
}

// Each run imports every file, so one iteration per side is enough.
BENCHMARK(BM_BareImport)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SystemImport)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without a server the program exits with 0, not as a failure.
    if (!kav::bench::connectBare(g_bare, kProgram))
        return 0;
    // A value that is not a number gives 0 photos.
    const int photos = qEnvironmentVariableIsSet("KAV_BENCH_PHOTOS")
                           ? qEnvironmentVariableIntValue("KAV_BENCH_PHOTOS")
                           : 500;
    try {
        auto *session = new PgSession(LogonData{});
        session->setModuleName(QString::fromLatin1(kProgram));
        session->connect();
        g_services = TKAVDOADBServices::Create(session, true);
        // Table id and schema match the 531 and KAV_KVIMFOTOADM used in the bare loop's calls.
        g_table = std::make_unique<TKavMetaData_Table>(nullptr, QStringLiteral("FOTOARK"));
        g_table->SetTableID(531);
        g_table->SetSchema(QStringLiteral("KAV_KVIMFOTOADM"));
        g_photo = makePhoto();
        g_folder = std::make_unique<QTemporaryDir>();
        // Every file holds the same bytes and is named bench_photo_<i>.jpg, the prefix cleanUp
        // matches.
        for (int i = 0; i < photos; ++i) {
            g_files.append(g_folder->filePath(QStringLiteral("bench_photo_%1.jpg").arg(i)));
            QFile f(g_files.last());
            f.open(QIODevice::WriteOnly);
            f.write(g_photo);
        }
        std::printf("%s: %d photos of %lld KB\n", kProgram, photos,
                    static_cast<long long>(g_photo.size() / 1024));
        // Removes rows left by an earlier run that stopped before its cleanup.
        cleanUp();
    } catch (const std::exception &e) {
        std::printf("%s: %s\n", kProgram, e.what());
        return 1;
    }
    const std::string ratio =
        kav::bench::runForRatio(&argc, argv, "BM_SystemImport", "BM_BareImport");
    // The ratio is printed only when runForRatio returns one.
    if (!ratio.empty())
        std::printf("batch import of %d photos, system time / bare libpq time (target <= 1.5): "
                    "%s\n",
                    photos, ratio.c_str());
    // The services are released while the application object still exists.
    g_services.reset();
    return 0;
}
