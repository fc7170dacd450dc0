/*
 * Checks a settings register that keeps values per user in the database through a session it is
 * handed. The fixture connects a session to the shared database and rolls back after each test, so
 * writes do not leak between tests. The cases cover writing and reading strings, integers and
 * booleans under keys, overwriting and deleting, and a batch read that must agree key by key with
 * single reads. They also cover server errors passing through unchanged, every call failing as
 * NotConnected without a session, and values surviving only a committing logoff.
 */
#include "Lib/Services/Kav_DBregisterImp.h"
#include "tests/Lib/Services/ServicesTestSupport.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// m_register holds the raw pointer from m_session.get(). Members are destroyed in reverse order,
// so the register goes before the session it points to.
class SettingsRegister : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_session = connectedSession(TestDatabase::shared(), QStringLiteral("kav_bruker"));
        m_register.SetSession(m_session.get());
    }
    void TearDown() override
    {
        // The rollback discards what the test wrote; it runs only while the connection is still
        // up.
        if (m_session->isConnected())
            m_session->rollback();
    }
    std::unique_ptr<PgSession> m_session;
    TKav_DBregister m_register;
};

TEST_F(SettingsRegister, WrittenValuesReadBackUnderTheirKeys)
{
    EXPECT_FALSE(m_register.egenskapExist(QStringLiteral("Aldri/Skrive")));

    // Non-ASCII letters and a dash check that text round-trips unchanged.
    m_register.writeAsString(QStringLiteral("Hovudvindauge/Tittel"),
                             QStringLiteral("Samlinga – æøå"));
    m_register.writeAsInteger(QStringLiteral("Hovudvindauge/Breidde"), -1280);
    m_register.writeAsBoolean(QStringLiteral("Hovudvindauge/Maksimert"), true);
    m_register.writeAsBoolean(QStringLiteral("Navigator/Synleg"), false);

    EXPECT_TRUE(m_register.egenskapExist(QStringLiteral("Hovudvindauge/Tittel")));
    EXPECT_EQ(m_register.ReadAsString(QStringLiteral("Hovudvindauge/Tittel")),
              QStringLiteral("Samlinga – æøå"));
    EXPECT_EQ(m_register.ReadAsInteger(QStringLiteral("Hovudvindauge/Breidde")), -1280);
    EXPECT_TRUE(m_register.ReadAsBoolean(QStringLiteral("Hovudvindauge/Maksimert")));
    EXPECT_FALSE(m_register.ReadAsBoolean(QStringLiteral("Navigator/Synleg")));
    // An integer reads back as the string "-1280", so ReadAsString also takes a value written by
    // another writer.
    EXPECT_EQ(m_register.ReadAsString(QStringLiteral("Hovudvindauge/Breidde")),
              QStringLiteral("-1280"));

    m_register.writeAsString(QStringLiteral("Hovudvindauge/Tittel"), QStringLiteral("Ny"));
    EXPECT_EQ(m_register.ReadAsString(QStringLiteral("Hovudvindauge/Tittel")),
              QStringLiteral("Ny"));

    m_register.deleteFromRegister(QStringLiteral("Hovudvindauge/Tittel"));
    EXPECT_FALSE(m_register.egenskapExist(QStringLiteral("Hovudvindauge/Tittel")));
    // Deleting removes only the named key; its neighbour under the same prefix stays.
    EXPECT_TRUE(m_register.egenskapExist(QStringLiteral("Hovudvindauge/Breidde")));
}

// Several keys at once read as one key at a time does: only the keys with a
// value, each as its own read gives it, whatever its neighbours hold.
TEST_F(SettingsRegister, SeveralKeysReadAtOnceAsOneAtATime)
{
    m_register.writeAsString(QStringLiteral("Fleire/Tekst"), QStringLiteral("a'b æøå"));
    m_register.writeAsBoolean(QStringLiteral("Fleire/Sann"), true);
    m_register.writeAsBoolean(QStringLiteral("Fleire/Usann"), false);
    m_register.writeAsString(QStringLiteral("Fleire/Ord"), QStringLiteral(" yes "));
    // An empty string is stored too, and it counts as existing in the batch read below.
    m_register.writeAsString(QStringLiteral("Fleire/Tom"), QString());

    const QStringList strings = {QStringLiteral("Fleire/Tekst"), QStringLiteral("Fleire/Tom"),
                                 QStringLiteral("Fleire/Manglar")};
    const QStringList booleans = {QStringLiteral("Fleire/Sann"), QStringLiteral("Fleire/Usann"),
                                  QStringLiteral("Fleire/Ord"), QStringLiteral("Fleire/Borte")};
    const QHash<QString, QVariant> values = m_register.ReadExisting(strings, booleans);
    // The 5 are Tekst, Tom, Sann, Usann and Ord; Manglar and Borte were never written, so they are
    // left out.
    EXPECT_EQ(values.size(), 5);
    for (const QString &key : strings) {
        if (m_register.egenskapExist(key)) {
            EXPECT_EQ(values.value(key).toString(), m_register.ReadAsString(key))
                << key.toStdString();
        } else {
            EXPECT_FALSE(values.contains(key)) << key.toStdString();
        }
    }
    for (const QString &key : booleans) {
        if (m_register.egenskapExist(key)) {
            // Booleans come back as bool-typed QVariants, and " yes " is expected to match
            // whatever ReadAsBoolean gives for it.
            ASSERT_EQ(values.value(key).typeId(), QMetaType::Bool) << key.toStdString();
            EXPECT_EQ(values.value(key).toBool(), m_register.ReadAsBoolean(key))
                << key.toStdString();
        } else {
            EXPECT_FALSE(values.contains(key)) << key.toStdString();
        }
    }
    // Two empty lists give an empty hash.
    EXPECT_TRUE(m_register.ReadExisting({}, {}).isEmpty());

    // A boolean that cannot be read fails the read, as ReadAsBoolean does.
    m_register.writeAsString(QStringLiteral("Fleire/Ord"), QStringLiteral("kanskje"));
    // "kanskje" is no readable boolean, and the whole batch throws DatabaseError rather than
    // skipping that key.
    EXPECT_THROW(m_register.ReadExisting({}, {QStringLiteral("Fleire/Ord")}), DatabaseError);
}

TEST_F(SettingsRegister, ServerErrorsReachTheCaller)
{
    // Reading a key that does not exist is the package's error, unchanged.
    EXPECT_THROW(m_register.ReadAsString(QStringLiteral("Finst/Ikkje")), DatabaseError);
    // The session is still usable afterwards.
    m_register.writeAsInteger(QStringLiteral("Etter/Feil"), 7);
    // The write and read after the error show that it left the session usable.
    EXPECT_EQ(m_register.ReadAsInteger(QStringLiteral("Etter/Feil")), 7);
}

TEST(SettingsRegisterWithoutSession, EveryOperationFailsAsAPackageWithoutSession)
{
    TKav_DBregister reg;
    EXPECT_EQ(reg.GetSession(), nullptr);
    const std::vector<std::function<void()>> calls = {
        [&] { reg.egenskapExist(QStringLiteral("k")); },
        [&] { reg.ReadAsString(QStringLiteral("k")); },
        [&] { reg.ReadAsInteger(QStringLiteral("k")); },
        [&] { reg.ReadAsBoolean(QStringLiteral("k")); },
        [&] { reg.writeAsString(QStringLiteral("k"), QStringLiteral("v")); },
        [&] { reg.writeAsInteger(QStringLiteral("k"), 1); },
        [&] { reg.writeAsBoolean(QStringLiteral("k"), true); },
        [&] { reg.deleteFromRegister(QStringLiteral("k")); },
        [&] { reg.ReadExisting({QStringLiteral("k")}, {}); },
    };
    // Each call must throw a DatabaseError of kind NotConnected. A call that returns adds a
    // failure; an exception of another type escapes the try and fails the test.
    for (const auto &call : calls) {
        try {
            call();
            ADD_FAILURE() << "no error without a session";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.kind(), DbErrorKind::NotConnected);
        }
    }
}

// The register never commits: what the main window writes at shutdown is kept
// because a normal logoff commits, and lost when the connection is lost.
TEST(SettingsRegisterAtShutdown, ANormalLogoffKeepsWhatWasWritten)
{
    const auto &db = TestDatabase::shared();
    {
        auto session = connectedSession(db, QStringLiteral("kav_admin"));
        TKav_DBregister reg(session.get());
        reg.writeAsString(QStringLiteral("Avslutning/Behalde"), QStringLiteral("ja"));
        session->disconnect();
    }
    {
        auto session = connectedSession(db, QStringLiteral("kav_admin"));
        TKav_DBregister reg(session.get());
        // This session is destroyed without disconnect(), so its uncommitted write is lost.
        reg.writeAsString(QStringLiteral("Avslutning/Miste"), QStringLiteral("nei"));
        // Gone without a logoff.
    }
    auto session = connectedSession(db, QStringLiteral("kav_admin"));
    TKav_DBregister reg(session.get());
    EXPECT_TRUE(reg.egenskapExist(QStringLiteral("Avslutning/Behalde")));
    EXPECT_EQ(reg.ReadAsString(QStringLiteral("Avslutning/Behalde")), QStringLiteral("ja"));
    EXPECT_FALSE(reg.egenskapExist(QStringLiteral("Avslutning/Miste")));

    // Settings follow the user: another user does not see them.
    auto other = connectedSession(db, QStringLiteral("kav_bruker"));
    TKav_DBregister otherReg(other.get());
    // kav_bruker sees no key written by kav_admin.
    EXPECT_FALSE(otherReg.egenskapExist(QStringLiteral("Avslutning/Behalde")));
}

} // namespace
