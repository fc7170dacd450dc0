// The photo-card package and upload handler against the demo's photo-card
// schemas: the package of the session's current schema, the three handler
// operations on the caller's session, file names without their folder, and a
// card id checked before anything reaches the server.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_Basis_Imp.h"
#include "Lib/Media/KAV_PhotoUploading_Imp.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgHooks.h"
#include "Viewers/NerbInfo/U_NerbInfo_SendTilServer.h"
#include "Viewers/NerbInfo/U_Package_FotoKortPakke.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QAtomicInt>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Wraps a path as a shared file-name object, the form the upload handler's operations take; the
// handler uses only the part after the last folder.
IKAVFilenamePtr nameOf(const QString &name)
{
    return std::make_shared<TKAVFilename>(name);
}

// Gives each caller a connection of its own on the shared test database. release() hands the raw
// session to the services, so the unique_ptr no longer deletes it. The current schema is set
// before any package or handler use, since the package is looked up in that schema.
std::shared_ptr<TKAVDOADBServices> servicesIn(const QString &schema,
                                              const QString &user = demo::kBruker)
{
    auto services =
        TKAVDOADBServices::Create(connectedSession(TestDatabase::shared(), user).release(), true);
    services->SetCurrentSchema(schema);
    return services;
}

// Counts statements seen by the trace sink in the last upload test; it is reset to zero before
// each case and read only after the previous sink is restored.
QAtomicInt g_statements;
void countStatement(const StatementTrace &)
{
    g_statements.fetchAndAddRelaxed(1);
}

} // namespace

TEST(FotoKortPakke, ReachesThePackageOfTheSessionsCurrentSchema)
{
    struct Case
    {
        QString schema;
        QString table;
    };
    // Each demo schema is given upper-case, yet the package schema is its lower-case name, e.g.
    // KAV_HVELFOTOADM gives kav_hvelfotoadm.
    for (const Case &c :
         {Case{QStringLiteral("KAV_HVELFOTOADM"), QStringLiteral("kav_hvelfotoadm")},
          Case{QStringLiteral("KAV_KUNSTSAMLING_NERB"), QStringLiteral("kav_kunstsamling_nerb")}}) {
        SCOPED_TRACE(c.schema.toStdString());
        auto services = servicesIn(c.schema);
        TFotoKortPakke package(services);
        EXPECT_EQ(package.PackageSchema(), c.table);

        // Starts null, so a filled id proves NEW_EMPTY_KORT wrote it back through the reference.
        QVariant id;
        package.NEW_EMPTY_KORT(id, QVariant());
        ASSERT_FALSE(id.isNull());
        // The new card has a classification of its own, and stays uncommitted.
        EXPECT_EQ(
            services->SelectString(
                QStringLiteral("select count(*) from %1.foto_kort k join %1.foto_klassifikasjon "
                               "f on f.klassifikasjons_id = k.siste_klassifikasjon "
                               "where k.foto_kort_id = %2")
                    .arg(c.table)
                    .arg(id.toLongLong()),
                QString()),
            QStringLiteral("1"));
        // The shared test connection is a separate session, so it sees no card until the services
        // commit.
        EXPECT_EQ(TestDatabase::shared().scalar(
                      QStringLiteral("select count(*) from %1.foto_kort where foto_kort_id = %2")
                          .arg(c.table)
                          .arg(id.toLongLong())),
                  QStringLiteral("0"));

        QVariant count;
        // Upper-case IMG_0002.TIF still finds exactly one card, so the file-name match ignores
        // case.
        const QVariant found = package.FINN_KORT_MED_FILNAVN(QStringLiteral("IMG_0002.TIF"), count);
        EXPECT_EQ(count.toInt(), 1);
        EXPECT_FALSE(found.isNull());

        package.FJERN_KORT(id);
        EXPECT_EQ(services->SelectString(
                      QStringLiteral("select count(*) from %1.foto_kort where foto_kort_id = %2")
                          .arg(c.table)
                          .arg(id.toLongLong()),
                      QString()),
                  QStringLiteral("0"));
        // Deleting the same id a second time finds no card and throws rather than passing
        // silently.
        EXPECT_THROW(package.FJERN_KORT(id), DatabaseError);
        // Undoes the new card and the failed statement, so the next schema, and the next test,
        // start from the demo data.
        services->Rollback();
    }
}

TEST(FotoKortPakke, AReaderFindsCardsButMakesAndDeletesNone)
{
    // The reader user may query the package but not make or delete cards.
    auto reader = servicesIn(QStringLiteral("KAV_HVELFOTOADM"), demo::kLesar);
    TFotoKortPakke package(reader);
    QVariant count;
    package.FINN_KORT_MED_FILNAVN(QStringLiteral("img_0001.tif"), count);
    EXPECT_EQ(count.toInt(), 1);
    // Each step runs in a fresh transaction, since a failed statement leaves PostgreSQL refusing
    // further work until rollback.
    reader->Rollback();
    QVariant id;
    EXPECT_THROW(package.NEW_EMPTY_KORT(id, QVariant()), DatabaseError);
    reader->Rollback();
    // An existing demo card, read on the shared connection, so the delete fails on permission and
    // not on a missing id.
    const QVariant card = TestDatabase::shared().scalar(
        QStringLiteral("select min(foto_kort_id) from kav_hvelfotoadm.foto_kort"));
    EXPECT_THROW(package.FJERN_KORT(card.toLongLong()), DatabaseError);
    reader->Rollback();
}

TEST(FotoKortPakke, ASchemaThatIsNoPlainNameIsRefusedBeforeAnyCall)
{
    auto &db = TestDatabase::shared();
    // A schema name with a semicolon and a space, readable by kav_les, so it can head the search
    // path below.
    db.exec(QStringLiteral("create schema if not exists \"foto; kort\"; "
                           "grant usage on schema \"foto; kort\" to kav_les"));
    auto services = servicesIn(QStringLiteral("KAV_HVELFOTOADM"));
    // The client never sets such a path; a user's own SQL might.
    TKavServerPackage::SessionOf(services).execute(
        QStringLiteral("set search_path to \"foto; kort\", kav_hvelfotoadm"),
        QStringLiteral("test"));
    // The package now takes 'foto; kort' as its current schema; the expected message quotes that
    // name, and the refusal comes before any package call is sent.
    TFotoKortPakke package(services);
    QVariant id;
    try {
        package.NEW_EMPTY_KORT(id, QVariant());
        FAIL() << "expected a refusal";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Fant ikke pakken FOTO_KORT_PAKKE i skjemaet 'foto; kort'."));
    }
}

TEST(NerbInfoUploadHandler, RunsItsThreeOperationsOnTheCallersSession)
{
    // Two sessions on the same schema: the handler must write only through the one it is given.
    auto own = servicesIn(QStringLiteral("KAV_HVELFOTOADM"));
    auto caller = servicesIn(QStringLiteral("KAV_HVELFOTOADM"));
    // The handler holds no session; every operation below gets its services as an argument.
    auto handler = std::make_shared<TKavPhotoUploadingHandler_NERBInfo>();

    QString card;
    handler->CreatePhotoRecord(caller, nameOf(QStringLiteral("/foto/img_9001.tif")), card);
    ASSERT_FALSE(card.isEmpty());
    // The new card is pending on the caller's session, while the handler's other session has not
    // even begun a transaction.
    EXPECT_TRUE(TKavServerPackage::SessionOf(caller).hasUncommittedWork());
    EXPECT_FALSE(TKavServerPackage::SessionOf(own).inTransaction());
    // Only the file name, never its folder, is the card's other archive identity.
    EXPECT_EQ(caller->SelectString(
                  QStringLiteral("select annen_arkivident from kav_hvelfotoadm.foto_kort "
                                 "where foto_kort_id = %1")
                      .arg(card),
                  QString()),
              QStringLiteral("img_9001.tif"));

    QString found;
    // Starts at -1 so the test sees the handler overwrite it.
    int count = -1;
    // A different folder and upper case still find the card made from /foto/img_9001.tif, since
    // only the file name is compared, without regard to case.
    handler->FindPhotoRecordByFileName(caller, nameOf(QStringLiteral("/annen/mappe/IMG_9001.tif")),
                                       found, count);
    EXPECT_EQ(found, card);
    EXPECT_EQ(count, 1);
    // An unknown name clears the found id and gives a count of 0.
    handler->FindPhotoRecordByFileName(caller, nameOf(QStringLiteral("finnes-ikke.tif")), found,
                                       count);
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(count, 0);

    // The same handler then serves another session.
    handler->FindPhotoRecordByFileName(own, nameOf(QStringLiteral("img_9001.tif")), found, count);
    EXPECT_EQ(count, 0); // the card is not committed on the caller's session

    // Any media file id will do; the test only checks that it lands in siste_mediafil_id.
    const qlonglong mediaFile = 4711;
    auto args = std::make_shared<TKavMediaFileUploadedArgs>(
        caller, card, nameOf(QStringLiteral("/foto/img_9001.tif")), mediaFile, QString());
    handler->MediaFileUploaded(args);
    EXPECT_EQ(caller->SelectString(
                  QStringLiteral("select siste_mediafil_id from kav_hvelfotoadm.foto_kort "
                                 "where foto_kort_id = %1")
                      .arg(card),
                  QString()),
              QStringLiteral("4711"));
    // Drops the uncommitted card so the demo data stays unchanged.
    caller->Rollback();
}

TEST(NerbInfoUploadHandler, ACardIdThatIsNoIntegerFailsBeforeAnyStatement)
{
    auto caller = servicesIn(QStringLiteral("KAV_HVELFOTOADM"));
    auto handler = std::make_shared<TKavPhotoUploadingHandler_NERBInfo>();
    // Letters, a decimal and an empty string: none of them parse as an integer card id.
    for (const QString &id : {QStringLiteral("x1"), QStringLiteral("1.5"), QString()}) {
        SCOPED_TRACE(id.toStdString());
        auto args = std::make_shared<TKavMediaFileUploadedArgs>(
            caller, id, nameOf(QStringLiteral("a.tif")), 1, QString());
        g_statements = 0;
        // Keeps the previous sink so it can be put back after the throw.
        const StatementTraceSink previous = setStatementTraceSink(&countStatement);
        EXPECT_THROW(handler->MediaFileUploaded(args), EKavError);
        setStatementTraceSink(previous);
        // Zero traced statements proves the id is checked before anything reaches the server.
        EXPECT_EQ(g_statements.loadRelaxed(), 0);
    }
}
