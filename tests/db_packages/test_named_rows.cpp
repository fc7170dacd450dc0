// Rows that relations name: a writer's delete or key change of one is
// refused with a text that says what names it, a relation is never made to
// a row that is not there, and a delete waits for a relation being made to
// its row rather than leave it naming nothing.
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kav;
using namespace kav::test;

namespace {

// The server's message of the statement (empty when it passed) and its
// SQLSTATE; rolled back either way.
QString refusalOf(PgSession &s, const QString &sql, QString *state = nullptr)
{
    QString message;
    try {
        s.execute(sql);
    } catch (const DatabaseError &e) {
        message = e.serverMessage();
        if (state)
            *state = e.sqlState();
    }
    s.rollback();
    return message;
}

TEST(NamedRows, ANamedRowIsNeitherDeletedNorGivenAnotherKey)
{
    TestDatabase db;
    auto writer = connectedSession(db, demo::kBruker);
    const QString usePlace = db.scalar(QStringLiteral(
        "select min(fra_id) from kav_museum.relasjon where typerelasjon = 'brukssted'"));
    const QString group = db.scalar(QStringLiteral(
        "select min(fra_id) from kav_museum.relasjon where typerelasjon = 'brukt av folkegruppe'"));
    struct Case
    {
        const char *what;
        QString sql;
        const char *told; // in the refusal
    };
    const Case cases[] = {
        {"a place of use deleted through the delete routine",
         QStringLiteral("select kav_sletting.slett('kav_museum.sted', 'stedid', '%1')")
             .arg(usePlace),
         "kan ikke slettes, for"},
        {"an ethnic group's key changed in the reference-table editor",
         QStringLiteral("update kav_museum.folkegrupper set folkegruppeid = folkegruppeid + "
                        "1000000000 where folkegruppeid = %1")
             .arg(group),
         "Folkegruppen"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString state;
        const QString message = refusalOf(*writer, c.sql, &state);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.told))) << message.toStdString();
        EXPECT_EQ(state, QStringLiteral("23503"));
    }
    // The routines make no relation to a row that is not there; nor does a
    // plain statement, the superuser's either.
    auto admin = connectedSession(db, TestDatabase::adminUser());
    QString state;
    EXPECT_TRUE(refusalOf(*admin,
                          QStringLiteral("insert into kav_museum.relasjon (fra_id, til_id, "
                                         "typerelasjon) values (%1, -5, 'brukssted')")
                              .arg(usePlace),
                          &state)
                    .contains(QStringLiteral("viser til en rad som ikke finnes")));
    EXPECT_EQ(state, QStringLiteral("23503"));
    // The delete says what names the place.
    EXPECT_TRUE(refusalOf(*writer, cases[0].sql).contains(QStringLiteral("brukssted")));
    // A row nothing names still goes, and a name changes with its key kept.
    EXPECT_EQ(refusalOf(*writer, QStringLiteral("update kav_museum.folkegrupper set folkegruppe = "
                                                "folkegruppe || ' (ny)' where folkegruppeid = %1")
                                     .arg(group)),
              QString());
    writer->execute(QStringLiteral("insert into kav_museum.folkegrupper (folkegruppe) values "
                                   "('Ubrukt') returning folkegruppeid"));
    EXPECT_EQ(
        refusalOf(*writer, QStringLiteral("update kav_museum.folkegrupper set folkegruppeid "
                                          "= folkegruppeid + 1 where folkegruppe = 'Ubrukt'")),
        QString());
}

// While a place of use is being linked, a writer's delete of that place
// waits for the link (and is here stopped at once by its lock limit); once
// the link is committed the delete is refused.
TEST(NamedRows, ADeleteWaitsForTheRelationBeingMadeToItsRow)
{
    TestDatabase db;
    auto linker = connectedSession(db, TestDatabase::adminUser());
    auto deleter = connectedSession(db, demo::kBruker);
    const QString place = db.scalar(QStringLiteral(
        "insert into kav_museum.sted (stedtekst, stedstype) values ('Ny bruksplass', "
        "'LOKALITET') returning stedid"));
    const QString use = db.scalar(QStringLiteral(
        "select min(til_id) from kav_museum.relasjon where typerelasjon = 'brukssted'"));
    const QString del =
        QStringLiteral("select kav_sletting.slett('kav_museum.sted', 'stedid', '%1')").arg(place);

    linker->execute(QStringLiteral("insert into kav_museum.relasjon (fra_id, til_id, "
                                   "typerelasjon) values (%1, %2, 'brukssted')")
                        .arg(place, use));
    deleter->execute(QStringLiteral("set lock_timeout = '1ms'"));
    QString state;
    refusalOf(*deleter, del, &state);
    EXPECT_EQ(state, QStringLiteral("55P03")) << "the delete waits for the link";
    linker->commit();
    EXPECT_TRUE(refusalOf(*deleter, del).contains(QStringLiteral("Ny bruksplass")));
    EXPECT_EQ(
        db.scalar(QStringLiteral("select count(*) from kav_museum.sted where stedid = ") + place),
        QStringLiteral("1"));
}

} // namespace
