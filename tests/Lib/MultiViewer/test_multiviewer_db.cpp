// The entries of the multi-object viewer on a fresh demo database: the
// browser's database services are set to each table's schema and roles, and a
// table the user may not read leaves no viewer behind.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/MultiViewer/KAV_MultiObjectViewer.h"
#include "tests/Lib/MultiViewer/MultiViewerFakes.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kRevision = 101; // "Magasinrevisjon", a view in KAV_MUSEUM
constexpr int kClosed = 9001;  // a table nobody but its owner may read

class MultiViewerServices : public ::testing::Test
{
protected:
    // The database is made once per suite. It gets a schema with one table that is recorded in the
    // metadata as table 9001, LUKKET in HEMMELIG, to match kClosed; no grant is made on it.
    static void SetUpTestSuite()
    {
        db = new TestDatabase;
        db->exec(QStringLiteral(
            "create schema hemmelig; create table hemmelig.lukket (id integer); "
            "insert into kav_metadata.skjema__tabell (tabell_id, navn, skjema, display_navn) "
            "values (9001, 'LUKKET', 'HEMMELIG', 'Lukket')"));
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }

    void SetUp() override
    {
        // The session runs as kav_bruker. Its current schema starts as kav_metadata, so the first
        // test can see it change to the table's schema.
        services = TKAVDOADBServices::Create(
            connectedSession(*db, QStringLiteral("kav_bruker")).release(), true);
        services->SetCurrentSchema(QStringLiteral("kav_metadata"));
        multi.SetMetaData(model);
        multi.SetMetaController(controller);
        // The browser carries the services, and the viewers reach them only through it.
        multi.SetBrowser(std::make_shared<TFakeBrowser>(services));
    }

    static TestDatabase *db;
    std::shared_ptr<TKAVDOADBServices> services;
    FakeViewerFactory factory;
    std::shared_ptr<TKAVMetaData> model =
        memoryModel({{kRevision, QStringLiteral("VIEW_MORLEND_MAGASINREVISJON")},
                     {kClosed, QStringLiteral("LUKKET"), QStringLiteral("HEMMELIG")}});
    std::shared_ptr<TFakeMetaController> controller =
        std::make_shared<TFakeMetaController>(&factory.gui);
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope{presenter};
    TKavMultiObjectViewer multi;
};

TestDatabase *MultiViewerServices::db = nullptr;

TEST_F(MultiViewerServices, TheViewerWorksOnTheBrowsersServicesSetToItsTablesSchema)
{
    multi.ShowObject(kRevision, QStringLiteral("1"));
    auto *viewer = dynamic_cast<TFakeObjectViewer *>(multi.ActiveViewer());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->GetBrowserDBServices(), services);
    EXPECT_EQ(multi.Entry(kRevision)->GetBrowser()->GetDBServices(), services);
    // Showing a KAV_MUSEUM table switched the shared services to that schema; the comparison is
    // done in lower case, so the case the server reports does not matter.
    EXPECT_EQ(services->GetCurrentSchema().toLower(), QStringLiteral("kav_museum"));
}

TEST_F(MultiViewerServices, ATableTheUserMayNotReadLeavesNoViewerAndKeepsTheOneInFront)
{
    multi.ShowObject(kRevision, QStringLiteral("1"));
    IKAVObjectViewer *front = multi.ActiveViewer();
    ASSERT_TRUE(front);

    const QString message = messageOf([&] { multi.ShowObject(kClosed, QStringLiteral("2")); });
    EXPECT_TRUE(message.contains(QStringLiteral("Du har ikke tilgang til tabellen")))
        << message.toStdString();
    // The factory was asked for kClosed and a viewer was made, so access is refused only after the
    // viewer exists; that viewer is then freed.
    EXPECT_EQ(factory.requests, (QList<int>{kRevision, kClosed}));
    ASSERT_EQ(factory.made.size(), 2u);
    EXPECT_TRUE(factory.made[1].isNull()); // the refused viewer was freed
    EXPECT_EQ(multi.Entry(kClosed), nullptr);
    EXPECT_EQ(multi.PanelCount(), 1);
    // The refused show leaves the earlier viewer in front, and only its panel remains.
    EXPECT_EQ(multi.ActiveViewer(), front);
}

} // namespace
