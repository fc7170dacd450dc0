// Who may change a storage revision on the real server: nobody once the
// revision is closed (each attribute routine refuses with the viewer's own
// text, and takes the work again when it is opened), and of the users an
// administrator makes through the users' package, only those given the
// editing role run the museum package's writing routines.

#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "tests/Viewers/Morlend/AdminMadeUser.h"
#include "tests/Viewers/Morlend/MuseumPackageTestSupport.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QDate>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kav;
using namespace kav::test;

namespace {

const QString kClosed =
    QStringLiteral("ORA-20004: Revisjonen er avsluttet. Ingen endringer kan gjøres");

struct Material
{
    qint64 matrid = 0;
    QString materiale, type, element;
    QString triple() const
    {
        return materiale + QLatin1Char('/') + type + QLatin1Char('/') + element;
    }
};

// The first material triples that the revision does not hold.
QList<Material> materialsNotOn(PgSession &s, qint64 revision, int count)
{
    const PgResult m = s.execute(
        SqlStatement("select m.matrid, m.materiale, coalesce(m.materialtype, ''), "
                     "coalesce(m.materialelement, '') from materialer m where m.skjule is null "
                     "and not exists (select 1 from relasjon r where r.fra_id = m.matrid and "
                     "r.til_id = :h) order by m.matrid limit :n")
            .bind(QStringLiteral("h"), revision)
            .bind(QStringLiteral("n"), count));
    QList<Material> out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << Material{m.value(i, 0).toLongLong(), m.text(i, 1), m.text(i, 2), m.text(i, 3)};
    return out;
}

// The object of the first open revision of the demo, and that revision.
std::pair<qint64, qint64> openRevision(PgSession &s)
{
    const qint64 object = one(s, "select min(objectid) from dwh_klassifikasjon_morlend where "
                                 "avsluttet = '0' and klass_hid is not null")
                              .toLongLong();
    const qint64 revision = one(s, SqlStatement("select kav_museum_package."
                                                "dwh_finnhendelse_for_objekt(:o, "
                                                "'KLASSIFIKASJON')")
                                       .bind(QStringLiteral("o"), object))
                                .toLongLong();
    return {object, revision};
}

// ---------------------------------------------------------------------------
// A closed revision

class ClosedRevision : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_session = connectedSession(TestDatabase::shared(), demo::kBruker);
        m_package.SetSession(m_session.get());
        m_revision = openRevision(*m_session).second;
        ASSERT_GT(m_revision, 0);
    }
    // Whatever a test changed is rolled back with its session.
    void TearDown() override { m_session->rollback(); }

    // The revision's attributes and materials, as one text.
    QString revisionContent()
    {
        return one(*m_session,
                   SqlStatement("select (select string_agg(a.attributtnavn || '=' || "
                                "coalesce(a.attributtverdi, ''), ',' order by a.attributtid) "
                                "from relasjon r join attributter a on a.attributtid = r.til_id "
                                "where r.fra_id = :h and r.typerelasjon = 'har attributt') || "
                                "'|' || (select string_agg(r.fra_id::text, ',' order by "
                                "r.fra_id) from relasjon r where r.til_id = :h and "
                                "r.typerelasjon = 'har materiale')")
                       .bind(QStringLiteral("h"), m_revision))
            .toString();
    }

    std::unique_ptr<PgSession> m_session;
    TKavMuseumPackage m_package;
    qint64 m_revision = 0;
};

// Every routine that writes an attribute or a material of a revision refuses
// a closed one with the text the viewer shows, and changes nothing; opened
// again, the revision takes the same work.
TEST_F(ClosedRevision, EachAttributeRoutineRefusesItAndTakesTheWorkWhenOpenedAgain)
{
    const QList<Material> materials = materialsNotOn(*m_session, m_revision, 2);
    ASSERT_EQ(materials.size(), 2);
    const Material held = materials[0], added = materials[1];
    // A value and a material on the revision while it is open.
    const qint64 attribute = TKavMuseumPackage::IdOrNone(m_package.LAG_ATTRIBUTT_I_HENDELSE(
        m_revision, QStringLiteral("gjenstandstype"), QStringLiteral("Rettsprøve")));
    ASSERT_GT(attribute, 0);
    ASSERT_EQ(TKavMuseumPackage::IdOrNone(m_package.POSTMATERIALTRIPPELFRAMORLENDMAG(
                  m_revision, held.materiale, held.type, held.element)),
              held.matrid);

    struct Case
    {
        const char *what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"a new value",
         [&] {
             m_package.LAG_ATTRIBUTT_I_HENDELSE(m_revision, QStringLiteral("behandling"),
                                                QStringLiteral("Rettsbehandling"));
         }},
        {"a changed value",
         [&] {
             m_package.UPDATEATTRIBUTTVERDI(attribute, QStringLiteral("Endra"),
                                            QStringLiteral("gjenstandstype"), m_revision,
                                            QStringLiteral("Rettsprøve"));
         }},
        {"a removed value",
         [&] { m_package.FJERNATTRIBUTT(m_revision, attribute, QStringLiteral("Endra")); }},
        {"a removed material",
         [&] { m_package.FJERNATTRIBUTT(m_revision, held.matrid, held.triple()); }},
        {"a new material",
         [&] {
             m_package.POSTMATERIALTRIPPELFRAMORLENDMAG(m_revision, added.materiale, added.type,
                                                        added.element);
         }},
    };

    m_package.AVSLUTTHENDELSEORNOT(m_revision, true);
    const QString closed = revisionContent();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString message;
        EXPECT_EQ(sqlStateOf(c.call, &message), QStringLiteral("P0001"));
        EXPECT_EQ(message, kClosed);
        EXPECT_EQ(revisionContent(), closed) << "nothing changed";
    }

    // Opened again, the same calls in the same order go through.
    m_package.AVSLUTTHENDELSEORNOT(m_revision, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString message;
        EXPECT_EQ(sqlStateOf(c.call, &message), QString()) << message.toStdString();
    }
    const QString open = revisionContent();
    EXPECT_TRUE(open.contains(QStringLiteral("behandling=Rettsbehandling"))) << open.toStdString();
    EXPECT_FALSE(open.contains(QStringLiteral("gjenstandstype=Endra"))) << open.toStdString();
    EXPECT_TRUE(open.contains(QString::number(added.matrid))) << open.toStdString();
    EXPECT_FALSE(open.contains(QString::number(held.matrid))) << open.toStdString();
}

// A writer's own statement, as a window or psql sends it, is held by the
// server itself: it may close a revision but neither open a closed one again
// nor change the note on it, with the routines' text; the package's routine
// opens it again, after which the note takes the change.
TEST_F(ClosedRevision, AWritersOwnStatementCannotOpenItOrChangeItsNote)
{
    const qint64 note =
        one(*m_session, "select kav_museum_package.lag_strings('Før', 'hend_kommentar')")
            .toLongLong();
    m_package.NY_RELASJON(m_revision, note, QStringLiteral("has_note"));
    const auto refusal = [&](const char *sql) {
        QString message;
        try {
            m_session->execute(SqlStatement(QString::fromUtf8(sql))
                                   .bind(QStringLiteral("h"), m_revision)
                                   .bind(QStringLiteral("s"), note));
        } catch (const DatabaseError &e) {
            message = e.serverMessage();
        }
        return message;
    };
    struct Case
    {
        const char *what;
        const char *sql; // empty: the package opens the revision again
        QString message;
    };
    const Case cases[] = {
        {"the note of an open revision", "update strings set stringverdi = 'Åpen' where id = :s",
         QString()},
        {"closing, as the window does", "update hendelser set avsluttet = '1' where hid = :h",
         QString()},
        {"the closed flag posted unchanged", "update hendelser set avsluttet = '1' where hid = :h",
         QString()},
        {"opening again", "update hendelser set avsluttet = '0' where hid = :h", kClosed},
        {"any other change", "update hendelser set avsluttet = 'x' where hid = :h", kClosed},
        {"the note of a closed revision", "update strings set stringverdi = 'Lukket' where id = :s",
         kClosed},
        {"the package opens it again", "", QString()},
        {"the note once it is open", "update strings set stringverdi = 'Igjen' where id = :s",
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString message;
        if (*c.sql)
            message = refusal(c.sql);
        else
            sqlStateOf([&] { m_package.AVSLUTTHENDELSEORNOT(m_revision, false); }, &message);
        EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(one(*m_session, SqlStatement("select avsluttet || stringverdi from hendelser, "
                                           "strings where hid = :h and id = :s")
                                  .bind(QStringLiteral("h"), m_revision)
                                  .bind(QStringLiteral("s"), note))
                  .toString(),
              QStringLiteral("0Igjen"));
}

// A revision closed and saved is opened again by nobody: not by the
// package's routine an editor calls, not after the closed flag was posted
// again in the same transaction, not by the superuser's own statement. Only
// a close of the transaction itself is undone, in a savepoint too, as the
// viewer undoes an unsaved close.
TEST(ClosedRevisionInTheData, ASavedCloseIsUndoneByNobody)
{
    TestDatabase db; // a copy of its own: revisions are closed for real
    auto writer = connectedSession(db, demo::kBruker);
    auto admin = connectedSession(db, TestDatabase::adminUser());
    TKavMuseumPackage package;
    package.SetSession(writer.get());
    const qint64 revision = openRevision(*writer).second;
    ASSERT_GT(revision, 0);
    const auto flag = [&] {
        const QString f = one(*admin, SqlStatement("select avsluttet from kav_museum.hendelser "
                                                   "where hid = :h")
                                          .bind(QStringLiteral("h"), revision))
                              .toString();
        admin->rollback();
        return f;
    };
    const QString saved =
        QStringLiteral("ORA-20004: Revisjonen er avsluttet og lagret, og kan ikke åpnes igjen.");
    const auto reopen = [&] { package.AVSLUTTHENDELSEORNOT(revision, false); };
    const auto statement = [&](PgSession &s, const char *sql) {
        return [&s, sql, revision] {
            s.execute(SqlStatement(QString::fromUtf8(sql)).bind(QStringLiteral("h"), revision));
        };
    };
    struct Case
    {
        const char *what;
        std::function<void()> before; // in the same transaction, before the opening
        std::function<void()> open;
        QString message; // empty: opened
    };
    const Case cases[] = {
        {"the package's routine", [] {}, reopen, saved},
        {"the flag posted unchanged first",
         statement(*writer, "update kav_museum.hendelser set avsluttet = '1' where hid = :h"),
         reopen, saved},
        {"the superuser's statement", [] {},
         statement(*admin, "update kav_museum.hendelser set avsluttet = '0' where hid = :h"),
         kClosed},
    };
    package.AVSLUTTHENDELSEORNOT(revision, true);
    writer->commit();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString message;
        sqlStateOf(
            [&] {
                c.before();
                c.open();
            },
            &message);
        writer->rollback();
        admin->rollback();
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(flag(), QStringLiteral("1"));
    }

    // Closed in this transaction, in a savepoint or not, it is opened again.
    const qint64 other = one(*writer, SqlStatement("select min(klass_hid) from "
                                                   "kav_museum.dwh_klassifikasjon_morlend where "
                                                   "avsluttet = '0' and klass_hid <> :h")
                                          .bind(QStringLiteral("h"), revision))
                             .toLongLong();
    for (const bool savepoint : {false, true}) {
        SCOPED_TRACE(savepoint ? "in a savepoint" : "in the transaction");
        if (savepoint)
            writer->savepoint(QStringLiteral("lukk"));
        package.AVSLUTTHENDELSEORNOT(other, true);
        if (savepoint)
            writer->releaseSavepoint(QStringLiteral("lukk"));
        QString message;
        sqlStateOf([&] { package.AVSLUTTHENDELSEORNOT(other, false); }, &message);
        EXPECT_EQ(message, QString());
        EXPECT_EQ(one(*writer, SqlStatement("select avsluttet from kav_museum.hendelser where "
                                            "hid = :h")
                                   .bind(QStringLiteral("h"), other))
                      .toString(),
                  QStringLiteral("0"));
        writer->commit();
    }
}

// Every other path to a closed revision's notes, relations and dates is held
// by the data, with the same text: the routines that copy attributes and
// notes, remove a note, link a note or a reviser, set a date, and the
// superuser's own statements on the attribute, relation and date rows. A
// writer has no right on those rows at all. Opened again (with the rules
// off, as nobody may open a saved close), the revision takes each of them.
TEST(ClosedRevisionInTheData, EveryPathToItsContentIsRefusedAndTakenOnceItIsOpen)
{
    TestDatabase db; // a copy of its own: the revision is closed and opened for real
    auto writer = connectedSession(db, demo::kBruker);
    auto admin = connectedSession(db, TestDatabase::adminUser());
    TKavMuseumPackage package;
    package.SetSession(writer.get());
    const auto [object, revision] = openRevision(*writer);
    ASSERT_GT(revision, 0);
    const qint64 attribute = TKavMuseumPackage::IdOrNone(package.LAG_ATTRIBUTT_I_HENDELSE(
        revision, QStringLiteral("behandling"), QStringLiteral("Rettsprøve")));
    const qint64 note =
        package.LAG_STRINGS(QStringLiteral("Før"), QStringLiteral("hend_kommentar")).toLongLong();
    package.NY_RELASJON(revision, note, QStringLiteral("has_note"));
    const qint64 other =
        package.LAG_STRINGS(QStringLiteral("Ny"), QStringLiteral("hend_kommentar")).toLongLong();
    const auto id = [&](const char *sql) {
        return one(*writer,
                   SqlStatement(QString::fromUtf8(sql)).bind(QStringLiteral("h"), revision))
            .toLongLong();
    };
    const qint64 span = id("select til_id from relasjon where fra_id = :h and typerelasjon = "
                           "'har tidsrom'");
    const qint64 date = id("select min(r.til_id) from relasjon r join relasjon s on s.til_id = "
                           "r.fra_id and s.fra_id = :h and s.typerelasjon = 'har tidsrom' where "
                           "r.typerelasjon = 'har tidspunkt'");
    ASSERT_GT(attribute, 0);
    ASSERT_GT(date, 0);
    package.AVSLUTTHENDELSEORNOT(revision, true);
    writer->commit();

    enum Who { Routine, Writer, Superuser };
    struct Case
    {
        const char *what;
        Who who;
        const char *sql; // a statement of the writer or superuser; :h, :a, :s, :n, :t, :p bound
        std::function<void()> call;
        QString closed; // the refusal while the revision is closed
    };
    const QString denied = QStringLiteral("42501");
    const Case cases[] = {
        {"attribute copy", Routine, "",
         [&] {
             package.KOPIERATTRIBUTTTILHID(revision, revision, QStringLiteral("behandling"),
                                           object);
         },
         kClosed},
        {"note copy", Routine, "",
         [&] {
             package.KOPIERHASNOTESTILHID(revision, revision, QStringLiteral("hend_kommentar"),
                                          object);
         },
         kClosed},
        {"note removal", Routine, "", [&] { package.DELETEHENDKOMMENTAR(note, revision); },
         kClosed},
        {"note unlinked", Routine, "",
         [&] { package.FJERN_RELASJON(revision, note, QStringLiteral("has_note")); }, kClosed},
        {"relation to a note", Routine, "",
         [&] { package.NY_RELASJON(revision, other, QStringLiteral("has_note")); }, kClosed},
        {"reviser", Routine, "",
         [&] { package.LEGGTILACTORPAAHENDELSE(revision, QStringLiteral("ble klassifisert av")); },
         kClosed},
        {"time primitive", Routine, "",
         [&] { package.UPDATETIMEPRIMITIV(date, QStringLiteral("startdato"), QDate(2020, 1, 2)); },
         kClosed},
        {"end of the span", Routine, "", [&] { package.SETTSLUTTDATO(span, QDate(2020, 1, 3)); },
         kClosed},
        {"attribute value",
         Superuser,
         "update kav_museum.attributter set attributtverdi = 'x' where attributtid = :a",
         {},
         kClosed},
        {"attribute link removed",
         Superuser,
         "delete from kav_museum.relasjon where fra_id = :h and til_id = :a",
         {},
         kClosed},
        {"note linked",
         Superuser,
         "insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) values (:h, :n, "
         "'has_note')",
         {},
         kClosed},
        {"date",
         Superuser,
         "update kav_museum.time_primitive set date_start = date '2020-01-02' where tp_id = :p",
         {},
         kClosed},
        {"span",
         Superuser,
         "update kav_museum.time_span set sluttdato = null where timespanid = :t",
         {},
         kClosed},
        {"a writer's own attribute value",
         Writer,
         "update kav_museum.attributter set attributtverdi = 'x' where attributtid = :a",
         {},
         denied},
    };
    for (const bool open : {false, true}) {
        if (open) {
            // A saved close is undone by nobody: the superuser opens it with
            // the rules off, as a database from before them may hold it.
            admin->execute(QStringLiteral("set session_replication_role = replica"));
            admin->execute(SqlStatement("update kav_museum.hendelser set avsluttet = '0' "
                                        "where hid = :h")
                               .bind(QStringLiteral("h"), revision));
            admin->execute(QStringLiteral("reset session_replication_role"));
            admin->commit();
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (open ? " (open)" : " (closed)"));
            PgSession &s = c.who == Superuser ? *admin : *writer;
            QString message;
            const QString state = sqlStateOf(
                [&] {
                    if (c.call)
                        return c.call();
                    s.execute(SqlStatement(QString::fromUtf8(c.sql))
                                  .bind(QStringLiteral("h"), revision)
                                  .bind(QStringLiteral("a"), attribute)
                                  .bind(QStringLiteral("s"), note)
                                  .bind(QStringLiteral("n"), other)
                                  .bind(QStringLiteral("t"), span)
                                  .bind(QStringLiteral("p"), date));
                },
                &message);
            s.rollback();
            if (c.closed == denied)
                EXPECT_EQ(state, denied) << message.toStdString();
            else if (open)
                EXPECT_EQ(message, QString());
            else
                EXPECT_EQ(message, c.closed);
        }
    }
}

// ---------------------------------------------------------------------------
// Users made by an administrator

// A writer of the collection runs the museum package's writing routines
// only when he was also given the editing role; without it the server
// refuses each (42501).
TEST(EditingRoleOfANewUser, OnlyAUserGivenItRunsTheMuseumPackagesWriters)
{
    TestDatabase db; // a copy of its own: the users' package commits
    auto admin = connectedSession(db, demo::kAdmin);
    const auto [object, revision] = openRevision(*admin);
    ASSERT_GT(revision, 0);
    const Material material = materialsNotOn(*admin, revision, 1).value(0);
    ASSERT_GT(material.matrid, 0);

    struct Case
    {
        const char *what;
        QStringList roles;
        QString state; // of every writing routine
    };
    const Case cases[] = {
        {"a writer with the editing role", {"kav_skriv", "kavr_morlend_rediger"}, QString()},
        {"a writer without it", {"kav_skriv"}, QStringLiteral("42501")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AdminMadeUser user(db, *admin, c.roles);
        auto session = user.logOn();
        TKavMuseumPackage package;
        package.SetSession(session.get());
        const std::pair<const char *, std::function<void()>> writers[] = {
            {"NY_KLASSIFIKASJON", [&] { package.NY_KLASSIFIKASJON(object); }},
            {"LAG_ATTRIBUTT_I_HENDELSE",
             [&] {
                 package.LAG_ATTRIBUTT_I_HENDELSE(revision, QStringLiteral("behandling"),
                                                  QStringLiteral("Rettsbehandling"));
             }},
            {"POSTMATERIALTRIPPELFRAMORLENDMAG",
             [&] {
                 package.POSTMATERIALTRIPPELFRAMORLENDMAG(revision, material.materiale,
                                                          material.type, material.element);
             }},
            {"LAG_STRINGS",
             [&] {
                 package.LAG_STRINGS(QStringLiteral("Rettsprøve"),
                                     QStringLiteral("hend_kommentar"));
             }},
            {"OPPDATER_DWH",
             [&] { package.OPPDATER_DWH(object, revision, QStringLiteral("gjenstandsterm")); }},
        };
        for (const auto &[name, write] : writers) {
            QString message;
            EXPECT_EQ(sqlStateOf(write, &message), c.state)
                << name << ": " << message.toStdString();
        }
        session->rollback();
    }
}

} // namespace
