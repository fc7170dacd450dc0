// The package kav_translation_admin through its client wrapper, against a
// fresh demo database: texts with apostrophes stored as typed, nothing
// committed by the package, the refusals, what each demo user may do, and
// the strings view locking only the string's own row, and nobody held back by
// another's open change.

#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Viewers/Translation/kav_oraclepackage_TranslationAdmin.h"
#include "tests/support/CallOnAThread.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kav;
using namespace kav::test;

namespace {

// Runs f and returns the SQLSTATE of the DatabaseError it throws, or an empty string when it
// throws none. Other exceptions pass through. The tests compare the result with PostgreSQL codes:
// 42501 insufficient privilege, 55P03 lock not available, 23505 unique violation, P0002 no data
// found, 22023 invalid parameter value.
template<class F>
QString sqlStateOf(F &&f)
{
    try {
        f();
    } catch (const DatabaseError &e) {
        return e.sqlState();
    }
    return QString();
}

// Binds Args in order to placeholders named a0, a1 and so on, so Sql must use :a0, :a1. It returns
// the first column of the first row as text. With QVariant() as the fallback, a query that finds
// no row gives an empty string, which the checks after a drop rely on.
QString one(PgSession &Session, const QString &Sql, const QVariantList &Args = {})
{
    SqlStatement s(Sql);
    for (int i = 0; i < Args.size(); ++i)
        s.bind(QStringLiteral("a%1").arg(i), Args.at(i));
    return Session.execute(s).scalar(QVariant()).toString();
}

class TranslationAdmin : public ::testing::Test
{
protected:
    // Connects as the demo user kBruker and points the package wrapper at that same session.
    // Wrapper calls and direct statements therefore share one open transaction, and nothing is
    // committed until a test commits it.
    void SetUp() override
    {
        m_session = connectedSession(m_db, demo::kBruker);
        m_admin.SetSession(m_session.get());
    }
    // Reads through the fixture's own session, so it sees this transaction's uncommitted changes.
    // It gives an empty string when the string has no translation in that language.
    QString stored(const QString &ID, const QString &Lang)
    {
        return one(*m_session,
                   QStringLiteral("select string from v_kav_trans_translations where id = :a0 and "
                                  "lang_code = :a1"),
                   {ID, Lang});
    }

    // Declaration order matters here. m_db is built before the session and outlives it, and
    // m_admin, which keeps the raw session pointer, is destroyed before the session it points at.
    TestDatabase m_db; // a copy of its own: these tests commit
    std::unique_ptr<PgSession> m_session;
    TKavTranslationAdmin m_admin;
};

} // namespace

TEST_F(TranslationAdmin, ApostrophesAreStoredAsTypedAndNothingIsCommitted)
{
    // The id, category and texts all carry apostrophes, so any quoting lost on the way would
    // change what is stored or make the call fail.
    const QString id = QStringLiteral("O'BRIEN'S");
    SqlStatement add(
        QStringLiteral("call kav_translation_admin.add_string(:id, :cat, :lang, :text)"));
    // The string itself is added by a direct call with bound parameters; only the translation
    // calls below go through the wrapper.
    add.bind(QStringLiteral("id"), id)
        .bind(QStringLiteral("cat"), QStringLiteral("Kat'egori"))
        .bind(QStringLiteral("lang"), QStringLiteral("ENG"))
        .bind(QStringLiteral("text"), QStringLiteral("It's"));
    m_session->execute(add);
    m_admin.ADD_TRANSLATION(id, QStringLiteral("NOR"), QStringLiteral("Det er O'Briens'"));
    EXPECT_EQ(stored(id, QStringLiteral("ENG")), QStringLiteral("It's"));
    EXPECT_EQ(stored(id, QStringLiteral("NOR")), QStringLiteral("Det er O'Briens'"));
    m_admin.REPLACE_TRANSLATION(id, QStringLiteral("ENG"), QStringLiteral("'quoted'"));
    EXPECT_EQ(stored(id, QStringLiteral("ENG")), QStringLiteral("'quoted'"));
    EXPECT_EQ(one(*m_session,
                  QStringLiteral("select category || '|' || default_lang_code || '|' "
                                 "|| creator from v_kav_trans_strings where id = :a0"),
                  {id}),
              QStringLiteral("Kat'egori|ENG|kav_bruker"));
    // Another session sees none of it until the caller commits.
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from kav_museum.v_kav_trans_translations "
                                         "where id = 'O''BRIEN''S'")),
              QStringLiteral("0"));
    // After the commit, the second session counts both translations, ENG and NOR.
    m_session->commit();
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from kav_museum.v_kav_trans_translations "
                                         "where id = 'O''BRIEN''S'")),
              QStringLiteral("2"));

    m_admin.DROP_TRANSLATION(id, QStringLiteral("NOR"));
    EXPECT_EQ(stored(id, QStringLiteral("NOR")), QString());
    m_admin.DROP_STRING(id);
    // The drop is only visible to m_db's own session after this commit, which is why the count of
    // strings reads 0 only here.
    m_session->commit();
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from kav_museum.v_kav_trans_strings "
                                         "where id = 'O''BRIEN''S'")),
              QStringLiteral("0"));
}

TEST_F(TranslationAdmin, RefusalsNameTheirCause)
{
    // Each case pairs a call that must fail with the SQLSTATE it must fail with; what is printed
    // when the check fails.
    struct Case
    {
        const char *what;
        std::function<void()> call;
        const char *state;
    };
    const QString magasin = QStringLiteral("MAGASIN"); // NOR and ENG, no NNO
    const QList<Case> cases = {
        {"a second translation to one language",
         [&] { m_admin.ADD_TRANSLATION(magasin, QStringLiteral("NOR"), QStringLiteral("x")); },
         "23505"},
        {"a translation of no string",
         [&] {
             m_admin.ADD_TRANSLATION(QStringLiteral("FINST_IKKJE"), QStringLiteral("NOR"),
                                     QStringLiteral("x"));
         },
         "P0002"},
        {"an unknown language",
         [&] { m_admin.ADD_TRANSLATION(magasin, QStringLiteral("XXX"), QStringLiteral("x")); },
         "22023"},
        {"an empty text",
         [&] { m_admin.ADD_TRANSLATION(magasin, QStringLiteral("NNO"), QString()); }, "22023"},
        {"replacing a translation that is not there",
         [&] { m_admin.REPLACE_TRANSLATION(magasin, QStringLiteral("NNO"), QStringLiteral("x")); },
         "P0002"},
        {"dropping a translation that is not there",
         [&] { m_admin.DROP_TRANSLATION(magasin, QStringLiteral("NNO")); }, "P0002"},
        {"dropping a string that is not there",
         [&] { m_admin.DROP_STRING(QStringLiteral("FINST_IKKJE")); }, "P0002"},
    };
    // Every call runs and is checked even if an earlier one fails, and each failure names its
    // case.
    for (const Case &c : cases)
        EXPECT_EQ(sqlStateOf(c.call), QString::fromLatin1(c.state)) << c.what;
    // None of the refused calls changed the Norwegian text already stored for MAGASIN.
    EXPECT_EQ(stored(magasin, QStringLiteral("NOR")), QStringLiteral("Magasin"));
    m_session->rollback();
}

TEST_F(TranslationAdmin, AReaderChangesNothingAndCallsNoRoutine)
{
    // A second session as the read-only demo user, with its own wrapper, while the writer's
    // session stays open beside it.
    auto reader = connectedSession(m_db, demo::kLesar);
    TKavTranslationAdmin admin;
    admin.SetSession(reader.get());
    const QString magasin = QStringLiteral("MAGASIN");
    // Each entry must be refused with 42501, including a direct call to add_string, an update and
    // a FOR UPDATE lock on the view, check_writer, and a plain read of the underlying strings
    // table.
    const QList<std::function<void()>> writes = {
        [&] { admin.ADD_TRANSLATION(magasin, QStringLiteral("NNO"), QStringLiteral("x")); },
        [&] { admin.REPLACE_TRANSLATION(magasin, QStringLiteral("NOR"), QStringLiteral("x")); },
        [&] { admin.DROP_TRANSLATION(magasin, QStringLiteral("NOR")); },
        [&] { admin.DROP_STRING(magasin); },
        [&] {
            reader->execute(
                QStringLiteral("call kav_translation_admin.add_string('NY', 'Felt', 'NOR', 'Ny')"));
        },
        [&] {
            reader->execute(QStringLiteral(
                "update v_kav_trans_strings set category = 'x' where rowid = 'MAGASIN'"));
        },
        [&] {
            reader->execute(QStringLiteral(
                "select * from v_kav_trans_strings where rowid = 'MAGASIN' for update nowait"));
        },
        [&] { reader->execute(QStringLiteral("select kav_translation_admin.check_writer()")); },
        [&] { reader->execute(QStringLiteral("select * from kav_translation.strings")); },
    };
    for (int i = 0; i < writes.size(); ++i)
        EXPECT_EQ(sqlStateOf(writes.at(i)), QStringLiteral("42501")) << "write " << i;
    reader->rollback();
    // What each user may call is what the client calls.
    const QString callable = QStringLiteral(
        "select coalesce(string_agg(proname, ',' order by proname), '') from pg_proc where "
        "pronamespace = 'kav_translation_admin'::regnamespace and "
        "has_function_privilege(oid, 'execute')");
    // Through coalesce, the reader's list of package functions it may execute is empty rather than
    // null.
    EXPECT_EQ(one(*reader, callable), QString());
    // The writer may execute exactly the five routines the wrapper and the direct add_string call
    // use, listed in name order.
    EXPECT_EQ(one(*m_session, callable),
              QStringLiteral("add_string,add_translation,drop_string,drop_translation,"
                             "replace_translation"));
    // A writer changes a string's own columns through the view, never its
    // creator or id.
    for (const char *column : {"creator", "id", "rowid"})
        EXPECT_EQ(sqlStateOf([&] {
                      // Updating creator, id or rowid through the view is refused with 42501,
                      // while category can be updated, as the next test shows.
                      m_session->execute(
                          QStringLiteral("update v_kav_trans_strings set %1 = 'x' where rowid = "
                                         "'MAGASIN'")
                              .arg(QString::fromLatin1(column)));
                  }),
                  QStringLiteral("42501"))
            << column;
    m_session->rollback();
}

// The strings view locks the string's own row: one string being edited
// holds back nobody editing another, and a second editor of the same string,
// or a translator of it, is told at once.
TEST_F(TranslationAdmin, TheStringsViewLocksOnlyTheStringsOwnRow)
{
    // The admin demo user takes the second role, so the refusals below come from the locks and not
    // from missing rights.
    auto other = connectedSession(m_db, demo::kAdmin);
    // NOWAIT makes a held row fail at once with 55P03 instead of blocking the test.
    const QString lock =
        QStringLiteral("select id from v_kav_trans_strings where rowid = '%1' for update nowait");
    // m_session locks MAGASIN's row and leaves an update on it uncommitted for the rest of the
    // test.
    m_session->execute(lock.arg(QStringLiteral("MAGASIN")));
    m_session->execute(QStringLiteral(
        "update v_kav_trans_strings set category = 'Felt, lagret' where rowid = 'MAGASIN'"));
    EXPECT_EQ(sqlStateOf([&] { other->execute(lock.arg(QStringLiteral("MAGASIN"))); }),
              QStringLiteral("55P03"));
    other->rollback();
    // A translation of the held string, and dropping it, are refused too
    // (NOWAIT: the edit may stay open as long as its user likes).
    TKavTranslationAdmin otherAdmin;
    otherAdmin.SetSession(other.get());
    const std::function<void()> calls[] = {
        [&] {
            otherAdmin.ADD_TRANSLATION(QStringLiteral("MAGASIN"), QStringLiteral("NNO"),
                                       QStringLiteral("Magasin"));
        },
        [&] { otherAdmin.DROP_STRING(QStringLiteral("MAGASIN")); },
    };
    // Builds "state message" from the error. A call that does not fail leaves message empty, so
    // the check fails and prints it.
    for (const auto &call : calls) {
        QString message;
        try {
            call();
        } catch (const DatabaseError &e) {
            message = e.sqlState() + QLatin1Char(' ') + e.message();
        }
        EXPECT_TRUE(message.startsWith(QStringLiteral("55P03")) &&
                    message.contains(QStringLiteral("Strengen MAGASIN er i bruk")))
            << message.toStdString();
        // Each refused call is rolled back so the next one starts in a fresh transaction.
        other->rollback();
    }
    // Another string's row locks at once, so the lock held on MAGASIN covers only its own row.
    EXPECT_EQ(sqlStateOf([&] { other->execute(lock.arg(QStringLiteral("MUSEUMSNR"))); }),
              QString());
    other->rollback();
    // Committing releases the lock, and the category written through the view is then visible from
    // another session.
    m_session->commit();
    EXPECT_EQ(m_db.scalar(QStringLiteral(
                  "select category from kav_museum.v_kav_trans_strings where id = 'MAGASIN'")),
              QStringLiteral("Felt, lagret"));
}

// A string or translation another session is adding, changing or dropping,
// and has not yet committed: the same one from another user waits for the
// first user's end (an insert waits on the key) and goes through then; a
// transaction left open longer than the package's wait refuses him with the
// string's name.
TEST_F(TranslationAdmin, AStringAnotherSessionHoldsIsWaitedForAWhileThenRefused)
{
    auto other = connectedSession(m_db, demo::kAdmin);
    // open runs in m_session and is left pending; commit tells whether that transaction then
    // commits or rolls back; then is the other session's competing call; id and lang name the
    // translation checked at the end, and after is its expected text.
    struct Case
    {
        const char *open;
        bool commit;
        const char *then, *id, *lang, *after; // the translation after, "-" for none
    };
    const Case cases[] = {
        {"call kav_translation_admin.add_translation('MAGASIN', 'NNO', 'A')", false,
         "call kav_translation_admin.add_translation('MAGASIN', 'NNO', 'B')", "MAGASIN", "NNO",
         "B"},
        {"call kav_translation_admin.add_string('NY_STRENG', 'Test', 'NOR', 'A')", false,
         "call kav_translation_admin.add_string('NY_STRENG', 'Test', 'NOR', 'B')", "NY_STRENG",
         "NOR", "B"},
        {"call kav_translation_admin.replace_translation('MUSEUMSNR', 'ENG', 'A')", true,
         "call kav_translation_admin.replace_translation('MUSEUMSNR', 'ENG', 'B')", "MUSEUMSNR",
         "ENG", "B"},
        {"call kav_translation_admin.drop_translation('OBJEKT_ENDRET', 'ENG')", true,
         "call kav_translation_admin.add_translation('OBJEKT_ENDRET', 'ENG', 'B')", "OBJEKT_ENDRET",
         "ENG", "B"},
        {"call kav_translation_admin.add_translation('GJENSTANDSTYPE', 'ENG', 'A')", false,
         "call kav_translation_admin.drop_string('GJENSTANDSTYPE')", "GJENSTANDSTYPE", "NOR", "-"},
    };
    // Only the first case waits out the package's whole wait and expects the 55P03 refusal naming
    // the string; the later cases skip it to save that time.
    bool refusedOnce = false;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.open);
        m_session->execute(QString::fromLatin1(k.open));
        if (!refusedOnce) {
            // Held past the wait (once: it takes the whole wait).
            refusedOnce = true;
            QString message;
            try {
                other->execute(QString::fromLatin1(k.then));
            } catch (const DatabaseError &e) {
                message = e.sqlState() + QLatin1Char(' ') + e.message();
            }
            EXPECT_TRUE(message.startsWith(QStringLiteral("55P03")) &&
                        message.contains(
                            QStringLiteral("Strengen %1 er i bruk").arg(QString::fromLatin1(k.id))))
                << message.toStdString();
            other->rollback();
        }
        // Runs the competing call on a thread, so the test can go on while it blocks.
        CallOnAThread then(*other, [&] { other->execute(QString::fromLatin1(k.then)); });
        // Waits until that backend is actually blocked on a lock, so that m_session ends its
        // transaction while the call is waiting rather than before it starts.
        ASSERT_TRUE(m_db.waitUntilWaitingForALock(then.pid()));
        // For example, in the first case the pending NNO "A" is rolled back, the waiting add of
        // "B" then goes through, and "B" is stored. In the last case the pending ENG add is rolled
        // back, drop_string removes the string, and no NOR row is left, which shows as "-".
        if (k.commit)
            m_session->commit();
        else
            m_session->rollback();
        // An empty result means the waiting call finished without error once the first transaction
        // ended.
        EXPECT_EQ(then.finish(), QString()) << then.message().toStdString();
        // The other session commits, so the check made through m_db's session can see the result.
        other->commit();
        // Through coalesce, a missing translation reads as "-", matching cases where the string is
        // gone.
        EXPECT_EQ(m_db.scalar(QStringLiteral("select coalesce((select string from "
                                             "kav_translation.translations where id = '%1' and "
                                             "lang_code = '%2'), '-')")
                                  .arg(QString::fromLatin1(k.id), QString::fromLatin1(k.lang))),
                  QString::fromLatin1(k.after));
    }
}
