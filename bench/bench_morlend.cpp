// The main object viewer opening a demo object (the one with the most
// photos), side by side with bare libpq:
//  - the viewer: ShowObject until every dataset holds its first rows and the
//    event loop has ended the read transaction;
//  - bare: the viewer's own SELECTs (its datasets' texts, binds as $n) and its
//    package look-ups (the revision, its state, the identifier event) sent as
//    plain statements, every row read.
// The viewer's side also reads the photo frame's groups and the thumbnail's
// stamp, which the bare side does not: the ratio is an upper bound. Target
// <= 4x (a small dataset open alone costs 2.4-3.0 times a bare SELECT).
// Each pair alternates in one loop and the medians are compared.
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

using kav::bench::Conn;
using kav::bench::Result;
using Clock = std::chrono::steady_clock;

const char *const kProgram = "bench_morlend";

class Browser : public IKAVObjectViewerBrowser
{
public:
    explicit Browser(IKavDBServicesPtr services) : m_services(std::move(services)) {}
    bool NextObject(bool) override { return false; }
    bool PreviousObject(bool) override { return false; }
    void BrowseObjects(const QStringList &) override {}
    IKavDBServicesPtr GetDBServices() override { return m_services; }

private:
    IKavDBServicesPtr m_services;
};

// One bare statement: its text with $1 (and $2) and the values it binds.
struct BareStatement
{
    std::string sql;
    std::vector<std::string> values;
};

Conn g_bare;
PgSession *g_session = nullptr;
TKAVMorlend *g_viewer = nullptr;
QString g_object;
std::vector<BareStatement> g_statements;
bool g_failed = false;

void viewerOpen()
{
    g_viewer->ShowObject(g_object, nullptr);
    if (g_viewer->DataSetNamed(QStringLiteral("dset_oid"))->rowCount() != 1)
        g_failed = true;
    QCoreApplication::processEvents();
    DataSet::waitForSession(g_session);
}

void bareOpen()
{
    for (const BareStatement &s : g_statements) {
        std::vector<const char *> values;
        for (const std::string &v : s.values)
            values.push_back(v.c_str());
        Result r(PQexecParams(g_bare.get(), s.sql.c_str(), int(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 0));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            std::fprintf(stderr, "%s: %s: %s", kProgram, s.sql.c_str(),
                         PQerrorMessage(g_bare.get()));
            g_failed = true;
            return;
        }
        for (int i = 0; i < PQntuples(r.get()); ++i)
            for (int c = 0; c < PQnfields(r.get()); ++c)
                benchmark::DoNotOptimize(PQgetvalue(r.get(), i, c)[0]);
    }
}

void BM_OpenViewerVsBare(benchmark::State &state)
{
    kav::bench::sideBySide(state, viewerOpen, bareOpen);
    if (g_failed)
        state.SkipWithError("an open did not show the object");
}

BENCHMARK(BM_OpenViewerVsBare);

// A dataset's text with its named binds as $n, and their values.
BareStatement bareOf(DataSet *data)
{
    QString sql = data->sql();
    BareStatement s;
    int n = 0;
    for (const QString &name : {QStringLiteral("ID"), QStringLiteral("HID"), QStringLiteral("M")}) {
        const QRegularExpression bind(QStringLiteral(":%1\\b").arg(name));
        if (!sql.contains(bind))
            continue;
        sql.replace(bind, QStringLiteral("$%1").arg(++n));
        s.values.push_back(data->variable(name).toString().toStdString());
    }
    s.sql = sql.toStdString();
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!kav::bench::connectBare(g_bare, kProgram))
        return 0;
    const QString database = QString::fromUtf8(PQdb(g_bare.get()));
    kav::bench::bareExec(g_bare.get(), "set search_path to kav_museum, kav_metadata, public",
                         kProgram);
    int status = 0;
    try {
        LogonData logon;
        const QString host = qEnvironmentVariable("PGHOST");
        const QString port = qEnvironmentVariable("PGPORT");
        logon.database = host + (port.isEmpty() ? QString() : QLatin1Char(':') + port) +
                         QLatin1Char('/') + database;
        logon.user = qEnvironmentVariable("PGUSER");
        auto session = std::make_unique<PgSession>(logon);
        session->setModuleName(QString::fromLatin1(kProgram));
        session->connect();
        // The collection's and the metadata's schemas, as the database sets them.
        session->execute(QStringLiteral(
            "select set_config('search_path', 'kav_museum, kav_metadata, public, oracle', false)"));
        session->commit();
        g_session = session.get();
        TKavOraclePackage package;
        package.SetSession(session.get());
        TKAVStandardGUIController gui;
        TKAV_DOAMetaController controller;
        controller.ApplicationID = -1;
        controller.SetSession(session.get());
        controller.SetGenericOperationsPackage(&package);
        gui.SetMetaController(&controller);
        controller.SetGUIController(&gui);
        controller.SetActive(true);

        g_object = QString::fromStdString(std::to_string(kav::bench::bareScalar(
            g_bare.get(), "select rad_id_beskrivelse from kav_felles.original_kilde where "
                          "tabell_id_beskrivelse = 101 group by 1 order by count(*) desc, 1 "
                          "limit 1")));
        {
            std::unique_ptr<TKAVMorlend> viewer(
                TKavObjectViewerFrame::CreateForTable<TKAVMorlend>(nullptr, &controller, 101));
            g_viewer = viewer.get();
            viewer->SetBrowser(
                std::make_shared<Browser>(TKAVDOADBServices::Create(session.get(), false)));
            viewer->resize(1200, 900);
            viewer->show();
            viewerOpen();
            // The bare side: what the viewer opened, as it opened it, and its
            // package look-ups.
            for (DataSet *data : viewer->DataSets())
                if (data->isActive() && !data->sql().isEmpty())
                    g_statements.push_back(bareOf(data));
            const std::string id = g_object.toStdString();
            g_statements.push_back(
                {"select kav_museum_package.dwh_finnhendelse_for_objekt($1, 'KLASSIFIKASJON')",
                 {id}});
            g_statements.push_back({"select avsluttet from hendelser where hid = $1",
                                    {std::to_string(viewer->RevisionHid())}});
            g_statements.push_back({"select kav_museum_package.dwh_finnhendelse_for_objekt($1, "
                                    "'IDENTIFIERASSIGNMENT')",
                                    {id}});

            std::printf("object %s; bare side: %zu statements per open\n", id.c_str(),
                        g_statements.size());
            kav::bench::initialize(&argc, argv);
            kav::bench::RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();
            const double r = reporter.counterMedian("BM_OpenViewerVsBare", "ratio");
            if (r > 0)
                std::printf("opening an object, main object viewer / bare libpq: %.2fx (target "
                            "<= 4; median over %d runs of the ratio of the medians, %.0f ns / "
                            "%.0f ns)\n",
                            r, reporter.repetitions("BM_OpenViewerVsBare"),
                            reporter.counterMedian("BM_OpenViewerVsBare", "first_ns"),
                            reporter.counterMedian("BM_OpenViewerVsBare", "second_ns"));
            viewer->SetBrowser(nullptr);
            g_viewer = nullptr;
        }
    } catch (const std::exception &e) {
        std::printf("%s: %s\n", kProgram, e.what());
        status = 1;
    }
    return status;
}
