// Database services without a server: texts, command-line logon, type names
// and field conversions, service files, logon history, and the walks over a
// form's components (with fake datasets).

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/DBServices/KavLogonSupport.h"
#include "Lib/DBServices/L1DBBasis.h"
#include "Lib/DBServices/L1dbmisc.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kav;

// ---------------------------------------------------------------- texts

// Bokmål and nynorsk as the user's locale says; another language keeps the
// texts' own English; a process without a language (C) is bokmål.
TEST(DoaNLS, NorwegianForNorwegianLocalesEnglishForOthers)
{
    const struct
    {
        const char *locale;
        DoaLanguage language;
    } cases[] = {
        {"nb_NO", DoaLanguage::Bokmal},  {"no_NO", DoaLanguage::Bokmal},
        {"nn_NO", DoaLanguage::Nynorsk}, {"sv_SE", DoaLanguage::English},
        {"en_US", DoaLanguage::English}, {"en_GB", DoaLanguage::English},
        {"de_DE", DoaLanguage::English}, {"C", DoaLanguage::Bokmal},
    };
    // Each locale is mapped on its own. Swedish gets English like any other non-Norwegian locale,
    // while both nb and no give bokmål and C gives bokmål too.
    for (const auto &c : cases)
        EXPECT_EQ(DoaLanguageOf(QLocale(QString::fromLatin1(c.locale))), c.language) << c.locale;
    // The logon and lock texts as a process without LANG shows them.
    const QLocale saved;
    // DoaTextFor without a locale follows the process default, so the default is set to C here and
    // the saved one restored at the end. A failing EXPECT does not return, so the restore still
    // runs.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(DoaTextFor(DoaText::Username), QStringLiteral("Brukernavn"));
    EXPECT_EQ(DoaTextFor(DoaText::RecordLocked),
              QStringLiteral("Posten er låst av en annen bruker"));
    // A locale passed explicitly overrides the process default.
    EXPECT_EQ(DoaTextFor(DoaText::RecordLocked, QLocale(QStringLiteral("sv_SE"))),
              QStringLiteral("Record is locked by another user"));
    QLocale::setDefault(saved);
}

TEST(DoaNLS, TextsOfEachLanguage)
{
    const struct
    {
        DoaText text;
        const char *english, *bokmal, *nynorsk;
    } cases[] = {
        {DoaText::LogonCaption, "Oracle Logon", "Oracle-pålogging", "Oracle-pålogging"},
        {DoaText::ChangePasswordCaption, "Change password", "Forandre passord", "Endre passord"},
        {DoaText::Confirm, "Confirm", "Bekreft", "Stadfest"},
        {DoaText::Username, "Username", "Brukernavn", "Brukarnamn"},
        {DoaText::OldPassword, "Old password", "Gammelt passord", "Gamalt passord"},
        {DoaText::VerificationFailed, "Verification failed", "Mislykket verifikasjon",
         "Mislykka verifikasjon"},
        {DoaText::ChangePasswordNow, "Do you wish to change your password now?",
         "Vil du forandre passordet nå?", "Vil du endre passordet no?"},
        {DoaText::Cancel, "Cancel", "Avbryt", "Avbryt"},
        {DoaText::ConnectAs, "Connect as", "Connect as", "Connect as"},
        {DoaText::RecordLocked, "Record is locked by another user",
         "Posten er låst av en annen bruker", "Posten er låst av ein annan brukar"},
        {DoaText::RecordDeleted, "Record has been deleted by another user",
         "Posten er slettet av en annen bruker", "Posten er sletta av ein annan brukar"},
    };
    // Each text is checked in all three languages. ConnectAs is the same in all three, and Cancel
    // is the same in bokmål and nynorsk. fromUtf8 keeps the Norwegian letters intact.
    for (const auto &c : cases) {
        EXPECT_EQ(DoaTextIn(c.text, DoaLanguage::English), QString::fromUtf8(c.english));
        EXPECT_EQ(DoaTextIn(c.text, DoaLanguage::Bokmal), QString::fromUtf8(c.bokmal));
        EXPECT_EQ(DoaTextIn(c.text, DoaLanguage::Nynorsk), QString::fromUtf8(c.nynorsk));
    }
    // DoaTextFor with a locale must give the same text as DoaTextIn with the language that locale
    // maps to: sv_SE gives English, nn_NO gives nynorsk.
    EXPECT_EQ(DoaTextFor(DoaText::Username, QLocale(QStringLiteral("sv_SE"))),
              QStringLiteral("Username"));
    EXPECT_EQ(DoaTextFor(DoaText::Username, QLocale(QStringLiteral("nn_NO"))),
              QStringLiteral("Brukarnamn"));
}

// ---------------------------------------------------------------- command line

TEST(KavSetLogonFromCmdLine, SplitsUserPasswordAndDatabase)
{
    // Each case gives the arguments, whether switch letters match regardless of case, whether
    // parsing must succeed, and the three parts expected on success. The part before the first
    // slash is the user, and an at-sign must follow that slash.
    const struct
    {
        QStringList args;
        bool ignoreCase;
        bool ok;
        const char *user, *password, *database;
    } cases[] = {
        {{"-u", "anne/hemmelig@museum"}, true, true, "anne", "hemmelig", "museum"},
        {{"/U", "anne/pw@host:5433/kav"}, true, true, "anne", "pw", "host:5433/kav"},
        {{"-u", "anne/a/b@db"},
         true,
         true,
         "anne",
         "a/b",
         "db"},                                             // a second slash is the password's
        {{"-u", "x", "-u", "/@"}, true, false, "", "", ""}, // "/@" is read as a switch itself
        {{"-u", "anne/@museum"}, true, true, "anne", "", "museum"}, // libpq finds the password
        {{"-u", "anne/hemmelig"}, true, false, "", "", ""},         // no at-sign
        {{"-u", "anne@x/pw@db"}, true, false, "", "", ""},          // at-sign before the slash
        {{"-u", "anne@museum"}, true, false, "", "", ""},           // no slash
        {{"/U", "anne/pw@db"}, false, false, "", "", ""},           // case matters when asked
        {{"-u", "-a", "5"}, true, false, "", "", ""},               // switch without a value
        {{"-a", "5"}, true, false, "", "", ""},                     // no switch
    };
    // Each case uses a fresh session with a known user and database, so a failed parse can be
    // shown to leave the logon as it was.
    for (const auto &c : cases) {
        LogonData before;
        before.user = QStringLiteral("før");
        before.database = QStringLiteral("gammel");
        PgSession session(before);
        // The switch letter is "u", introduced by either "-" or "/". For example, "/U" matches
        // only when ignoreCase is true.
        EXPECT_EQ(KavSetLogonFromArguments(&session, c.args, QStringLiteral("u"),
                                           QStringLiteral("-/"), c.ignoreCase),
                  c.ok)
            << c.args.join(' ').toStdString();
        if (c.ok) {
            EXPECT_EQ(session.logon().user, QString::fromUtf8(c.user));
            EXPECT_EQ(session.logon().password, QString::fromUtf8(c.password));
            EXPECT_EQ(session.logon().database, QString::fromUtf8(c.database));
        } else {
            EXPECT_EQ(session.logon().user, before.user) << "unchanged";
            EXPECT_EQ(session.logon().database, before.database);
        }
    }
}

TEST(KavSetLogonFromCmdLine, SlashAndAtSignAloneGiveThreeEmptyParts)
{
    LogonData before;
    before.user = QStringLiteral("før");
    PgSession session(before);
    // With "-" alone as switch character, "/@" is a value.
    EXPECT_TRUE(KavSetLogonFromArguments(&session, {"-u", "/@"}, QStringLiteral("u"),
                                         QStringLiteral("-"), true));
    // With "-" as the only switch character, "/@" is taken as a value. It splits into user,
    // password and database that are all empty, and the call still succeeds.
    EXPECT_EQ(session.logon().user, QString());
    EXPECT_EQ(session.logon().password, QString());
    EXPECT_EQ(session.logon().database, QString());
}

TEST(KavGetConnectString, GivesBackWhatTheCommandLineGave)
{
    // The updater is started with this text: it must read back as the same logon.
    for (const char *value :
         {"anne/hemmelig@museum", "anne/a/b@[::1]:5433/kav", "anne/@kav_prod", "/@"}) {
        // Each value is parsed, written back by KavGetConnectString, and parsed again. The text
        // must come back identical, and the second parse must give the same three parts. This
        // includes a bracketed IPv6 host with a port and an empty password.
        PgSession session;
        ASSERT_TRUE(KavSetLogonFromArguments(&session, {"-u", QString::fromUtf8(value)},
                                             QStringLiteral("u"), QStringLiteral("-"), true))
            << value;
        EXPECT_EQ(KavGetConnectString(&session), QString::fromUtf8(value));
        PgSession again;
        ASSERT_TRUE(KavSetLogonFromArguments(&again, {"-u", KavGetConnectString(&session)},
                                             QStringLiteral("u"), QStringLiteral("-"), true));
        EXPECT_EQ(again.logon().user, session.logon().user);
        EXPECT_EQ(again.logon().password, session.logon().password);
        EXPECT_EQ(again.logon().database, session.logon().database);
    }
}

TEST(KavGetConnectString, LeavesNothingOutWhenAPartIsEmpty)
{
    LogonData logon;
    logon.user = QStringLiteral("anne");
    logon.database = QStringLiteral("museum");
    PgSession session(logon);
    // An empty password still leaves its slash, giving "anne/@museum". Without the slash the text
    // would be "anne@museum", which the parser rejects for having no slash.
    EXPECT_EQ(KavGetConnectString(&session), QStringLiteral("anne/@museum"));
    logon.password = QStringLiteral("pw");
    PgSession withPassword(logon);
    EXPECT_EQ(KavGetConnectString(&withPassword), QStringLiteral("anne/pw@museum"));
}

// ---------------------------------------------------------------- type names and fields

TEST(L1dbmisc, OracleTypeNamesMapToFieldTypes)
{
    const struct
    {
        const char *name;
        FieldType type;
    } cases[] = {
        {"VARCHAR2", FieldType::String}, {"varchar2", FieldType::String},
        {"Char", FieldType::String},     {"ROWID", FieldType::String},
        {"NUMBER", FieldType::Float},    {"FLOAT", FieldType::Float},
        {"INTEGER", FieldType::Integer}, {"DATE", FieldType::Date},
        {"BOOLEAN", FieldType::Boolean}, {"PL/SQL BOOLEAN", FieldType::Boolean},
        {"LONG", FieldType::Memo},       {"LONG RAW", FieldType::Memo},
        {"CLOB", FieldType::OraClob},    {"XMLTYPE", FieldType::OraClob},
        {"BLOB", FieldType::OraBlob},    {"BFILE", FieldType::OraBlob},
        {"ORDIMAGE", FieldType::Blob},   {"ordaudio", FieldType::Blob},
        {"ORDVIDEO", FieldType::Blob},
    };
    // Names match regardless of case, as varchar2, Char and ordaudio show. Several names share one
    // type: CLOB and XMLTYPE both give OraClob, and LONG and LONG RAW both give Memo.
    for (const auto &c : cases)
        EXPECT_EQ(L1FieldTypeNameToFieldType(QString::fromLatin1(c.name)), c.type) << c.name;
}

TEST(L1dbmisc, UnknownTypeNameRaisesNamingIt)
{
    try {
        // A name carrying a size, such as Varchar2(10), is not accepted. The error quotes the name
        // exactly as it was passed.
        L1FieldTypeNameToFieldType(QStringLiteral("Varchar2(10)"));
        FAIL() << "expected an error";
    } catch (const EKavError &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("The routine L1FieldTypeNameToFieldType in unit L1DBMisc doesn't "
                           "implement casting of the type 'Varchar2(10)'.\nThis routine must be "
                           "extended to handle this type."));
    }
}

TEST(L1dbmisc, FieldAsBoolean)
{
    // With a null value the default decides. The strings "0" and "1" and the integer 1 decide
    // regardless of the default.
    EXPECT_TRUE(L1FieldAsBoolean(QStringLiteral("F"), QVariant(), true));
    EXPECT_FALSE(L1FieldAsBoolean(QStringLiteral("F"), QVariant(), false));
    EXPECT_FALSE(L1FieldAsBoolean(QStringLiteral("F"), QStringLiteral("0"), true));
    EXPECT_TRUE(L1FieldAsBoolean(QStringLiteral("F"), QStringLiteral("1"), false));
    EXPECT_TRUE(L1FieldAsBoolean(QStringLiteral("F"), 1, false));
    try {
        // A string with a leading space is rejected. The message names the field and then the
        // value, so two spaces appear before the 1: one from the message and one from the value.
        L1FieldAsBoolean(QStringLiteral("AKTIV"), QStringLiteral(" 1"), false);
        FAIL() << "expected an error";
    } catch (const EKavError &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral(
                "Forventet boolsk verdi (av type streng) i feltet: AKTIV, men verdien var:  1"));
    }
}

TEST(L1DBBasis, StringFieldTypes)
{
    // SmallInt and OraClob count as string types, while Integer, LargeInt and OraBlob do not.
    // fieldTypeName only labels a failing case.
    for (FieldType t : {FieldType::String, FieldType::SmallInt, FieldType::Memo, FieldType::FmtMemo,
                        FieldType::FixedChar, FieldType::WideString, FieldType::OraClob})
        EXPECT_TRUE(L1IsStringFieldType(t)) << fieldTypeName(t).toStdString();
    for (FieldType t : {FieldType::Integer, FieldType::LargeInt, FieldType::Float, FieldType::Date,
                        FieldType::OraBlob, FieldType::Boolean})
        EXPECT_FALSE(L1IsStringFieldType(t)) << fieldTypeName(t).toStdString();
}

// ---------------------------------------------------------------- services and history

TEST(KavLogonSupport, ServicesOfTheUserAndSystemFilesInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString userFile = dir.filePath(QStringLiteral("user.conf"));
    QFile u(userFile);
    ASSERT_TRUE(u.open(QIODevice::WriteOnly));
    // The user file has a comment line, a blank line, and a section name with spaces inside its
    // brackets. The spaced section " test " must come back as "test".
    u.write("# mine\n[museum]\nhost=localhost\ndbname=kav\n\n[ test ]\nport=5433\n");
    u.close();
    QFile s(dir.filePath(QStringLiteral("pg_service.conf")));
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    // The system file repeats museum, which must be listed only once, in its place from the user
    // file.
    s.write("[felles]\nhost=db\n[museum]\nhost=other\n");
    s.close();

    // As libpq reads them, PGSERVICEFILE names the user's file and PGSYSCONFDIR the directory
    // whose pg_service.conf is the system file. The user file must come first, and its services
    // before those of the system file.
    qputenv("PGSERVICEFILE", userFile.toUtf8());
    qputenv("PGSYSCONFDIR", dir.path().toUtf8());
    EXPECT_EQ(KavPgServiceFiles(),
              (QStringList{userFile, dir.filePath(QStringLiteral("pg_service.conf"))}));
    EXPECT_EQ(KavFindPgServices(), (QStringList{"museum", "test", "felles"}));
    // Both variables are removed again, so later tests see the environment without them.
    qunsetenv("PGSERVICEFILE");
    qunsetenv("PGSYSCONFDIR");
    // A file that does not exist gives an empty list rather than an error.
    EXPECT_EQ(KavReadPgServiceNames({dir.filePath(QStringLiteral("missing.conf"))}), QStringList());
}

TEST(KavLogonSupport, HistoryKeepsLogonsWithoutPasswords)
{
    // Clearing first keeps entries left by earlier runs out of the counts below.
    TKavLogonHistory::Clear();
    {
        // What an older program might have left: a password beside the logon.
        QSettings settings;
        // A password stored under the history's key must be gone once the history is written
        // again.
        settings.setValue(TKavLogonHistory::settingsKey() + QStringLiteral("/1/password"),
                          QStringLiteral("hemmelig"));
    }
    TKavLogonHistory::Add(QStringLiteral("anne"), QStringLiteral("museum"));
    TKavLogonHistory::Add(QStringLiteral("per"), QStringLiteral("host/kav"));
    // Users compare regardless of case, so ANNE@museum replaces anne@museum, keeps the new
    // spelling and moves to the front. That leaves two entries, not three.
    TKavLogonHistory::Add(QStringLiteral("ANNE"),
                          QStringLiteral("museum")); // the same logon moves first

    const auto entries = TKavLogonHistory::Load();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].user, QStringLiteral("ANNE"));
    EXPECT_EQ(entries[0].displayText(), QStringLiteral("ANNE@museum"));
    EXPECT_EQ(entries[1].displayText(), QStringLiteral("per@host/kav"));

    QSettings settings;
    // sync writes the settings out so the file can be read directly below.
    settings.sync();
    QFile file(settings.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains("LogonHistory"));
    EXPECT_FALSE(stored.contains("hemmelig"));
    // The check is on the lowercased text, so no spelling of the key may remain.
    EXPECT_FALSE(stored.toLower().contains("password"));

    // Three more than the limit are added, and the history must keep exactly MaxEntries of them.
    for (int i = 0; i < TKavLogonHistory::MaxEntries + 3; ++i)
        TKavLogonHistory::Add(QStringLiteral("u%1").arg(i), QStringLiteral("db"));
    EXPECT_EQ(TKavLogonHistory::Load().size(), TKavLogonHistory::MaxEntries);
    TKavLogonHistory::Clear();
}

// ---------------------------------------------------------------- components on forms

namespace {

// A dataset as the pending-edit walks see it, recording what was done to it.
class FakeDataSet : public QObject, public IKavPendingEdits
{
public:
    // The parent takes ownership, so each fake is deleted with the form object it hangs under. The
    // object name prefixes each log line.
    FakeDataSet(QObject *parent, const QString &name, QStringList *log)
        : QObject(parent), m_log(log)
    {
        setObjectName(name);
    }
    PgSession *GetSession() const override { return session; }
    void SetSession(PgSession *s) override { session = s; }
    // State counts each call in stateAsked, which is mutable because State is const.
    KavDataSetState State() const override
    {
        ++stateAsked;
        return state;
    }
    bool Modified() const override { return modified; }
    bool CachedUpdates() const override { return cached; }
    bool UpdatesPending() const override { return pending; }
    QList<IKavPendingEdits *> DetailDataSets() const override { return details; }
    // Cancel and Post both log and return to browse state, so a walk that looks again finds
    // nothing left to do on this dataset.
    void Cancel() override
    {
        m_log->append(objectName() + QStringLiteral(".Cancel"));
        state = KavDataSetState::Browse;
    }
    void Post() override
    {
        m_log->append(objectName() + QStringLiteral(".Post"));
        state = KavDataSetState::Browse;
    }
    // ApplyUpdates only logs; pending stays as the test set it.
    void ApplyUpdates() override { m_log->append(objectName() + QStringLiteral(".ApplyUpdates")); }

    PgSession *session = nullptr;
    KavDataSetState state = KavDataSetState::Browse;
    bool modified = false;
    bool cached = false;
    bool pending = false;
    QList<IKavPendingEdits *> details;
    mutable int stateAsked = 0;

private:
    QStringList *m_log;
};

// The services are created over session without owning it. form is the root under which each test
// hangs its components, and QObject deletes them with it.
struct Form
{
    PgSession session;
    PgSession other;
    std::shared_ptr<TKAVDOADBServices> services = TKAVDOADBServices::Create(&session, false);
    QObject form;
    QStringList log;
};

} // namespace

TEST(PendingEdits, CancelTakesDetailsFirstAndOnlyThisSession)
{
    Form f;
    auto *master = new FakeDataSet(&f.form, QStringLiteral("master"), &f.log);
    auto *frame = new QObject(&f.form);
    // The detail hangs under an intermediate object, so the walk has to reach nested children. It
    // is also listed as the master's detail.
    auto *detail = new FakeDataSet(frame, QStringLiteral("detail"), &f.log);
    auto *foreign = new FakeDataSet(&f.form, QStringLiteral("foreign"), &f.log);
    master->session = detail->session = &f.session;
    foreign->session = &f.other;
    master->details = {detail};
    master->state = KavDataSetState::Edit;
    detail->state = KavDataSetState::Insert;
    foreign->state = KavDataSetState::Edit;

    // The walk reaches the detail through its master before the master itself. When it later meets
    // the detail directly, the detail is already in browse state, so it is not cancelled a second
    // time.
    f.services->CancelPendingEdits(&f.form);
    // The detail is cancelled through its master; the walk then finds it in browse state.
    EXPECT_EQ(f.log, (QStringList{"detail.Cancel", "master.Cancel"}));
    // The dataset on the other session is left in edit state and gets no call.
    EXPECT_EQ(foreign->state, KavDataSetState::Edit);
}

TEST(PendingEdits, PostAppliesCachedUpdatesAndPostsEdits)
{
    Form f;
    auto *cached = new FakeDataSet(&f.form, QStringLiteral("cached"), &f.log);
    auto *editing = new FakeDataSet(&f.form, QStringLiteral("editing"), &f.log);
    auto *browsing = new FakeDataSet(&f.form, QStringLiteral("browsing"), &f.log);
    for (auto *ds : {cached, editing, browsing})
        ds->session = &f.session;
    cached->cached = true;
    editing->state = KavDataSetState::Insert;

    f.services->PostPendingEdits(&f.form);
    // The cached dataset gets ApplyUpdates even in browse state, and the inserting one is posted.
    // The browsing one gets no call at all.
    EXPECT_EQ(f.log, (QStringList{"cached.ApplyUpdates", "editing.Post"}));
}

TEST(PendingEdits, HasPendingChangesLooksAtEveryKindOfDataset)
{
    Form f;
    EXPECT_FALSE(f.services->HasPendingChanges(&f.form, true)) << "no datasets, no transaction";

    // The dataset is one level down under an extra object, so the check has to look at nested
    // children.
    auto *ds = new FakeDataSet(new QObject(&f.form), QStringLiteral("ds"), &f.log);
    ds->session = &f.session;
    ds->modified = true; // modified in browse state: already posted
    EXPECT_FALSE(f.services->HasPendingChanges(&f.form, false));
    ds->state = KavDataSetState::Edit;
    EXPECT_TRUE(f.services->HasPendingChanges(&f.form, false));

    ds->state = KavDataSetState::Browse;
    ds->cached = true;
    // Cached updates alone do not count; only UpdatesPending makes a cached dataset pending.
    EXPECT_FALSE(f.services->HasPendingChanges(&f.form, false));
    ds->pending = true;
    EXPECT_TRUE(f.services->HasPendingChanges(&f.form, false));

    ds->session = &f.other;
    EXPECT_FALSE(f.services->HasPendingChanges(&f.form, false))
        << "another session's dataset does not count";
}

TEST(AssignConnection, ToAllGivesTheSessionToSessionComponentsOnly)
{
    Form f;
    auto *label = new QObject(&f.form);
    label->setObjectName(QStringLiteral("label"));
    // The query and the nested fake take the session. The plain labelled object takes nothing, and
    // the walk skips it without an error, unlike AssignConnectionTo below.
    auto *query = new DbQuery(&f.form);
    auto *nested = new FakeDataSet(new QObject(&f.form), QStringLiteral("ds"), &f.log);
    f.services->AssignConnectionToAll(&f.form);
    EXPECT_EQ(query->GetSession(), &f.session);
    EXPECT_EQ(nested->GetSession(), &f.session);

    DbQuery single;
    f.services->AssignConnectionTo(&single);
    EXPECT_EQ(single.GetSession(), &f.session);
    try {
        // Assigning to an object that cannot take a session raises an internal error. The error
        // names the object's class and the services method.
        f.services->AssignConnectionTo(label);
        FAIL() << "expected an internal error";
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("Klarte ikke tilordne TOracleSession til objekt med klasse: QObject")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("TKAVDOADBServices.AssignConnectionTo")));
    }
    // A null component raises EKavAssertion, a different exception type from the one above.
    EXPECT_THROW(f.services->AssignConnectionTo(nullptr), EKavAssertion);
}

TEST(DBServices, ChildInterfacesServeWhereTheParentIsAsked)
{
    PgSession session;
    std::shared_ptr<IKavOracleDOADBServices> doa = TKAVDOADBServices::Create(&session, false);
    std::shared_ptr<IKavDBServices> plain = doa;
    // One services object answers as each of its interfaces. The cast from the plain interface to
    // the Oracle one must succeed and lead back to the same session.
    auto oracle = std::dynamic_pointer_cast<IKavOracleDBServices>(plain);
    ASSERT_TRUE(oracle);
    EXPECT_EQ(&std::dynamic_pointer_cast<IKavOracleDOADBServices>(oracle)->GetSession(), &session);
    EXPECT_EQ(plain->GetUsername(), QString());
    // Without a connection the user name is empty, and CheckConnection answers false rather than
    // throwing.
    EXPECT_FALSE(plain->CheckConnection()) << "not connected, and no exception";
}

TEST(DBServices, BackgroundJobsNeedTheirStarter)
{
    PgSession session;
    auto services = TKAVDOADBServices::Create(&session, false);
    // Without background-job hooks, StartBackgroundSQL and StartBackgroundJob both raise an
    // internal error.
    try {
        services->StartBackgroundSQL(QStringLiteral("select 1"), QStringLiteral("d"),
                                     QStringLiteral("c"));
        FAIL() << "expected an internal error";
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Bakgrunnsjobber er ikke tilgjengelige")))
            << e.message().toStdString();
    }
    EXPECT_THROW(services->StartBackgroundJob(nullptr), EKavInternalError);

    QString started;
    // Only the second hook is set. It must receive the very services object that was called, along
    // with the SQL, the description and the caption, which are recorded joined by bars.
    setKavBackgroundJobHooks({nullptr, [&](IKavDBServices &caller, const QString &sql,
                                           const QString &description, const QString &caption) {
                                  EXPECT_EQ(&caller, static_cast<IKavDBServices *>(services.get()));
                                  started = sql + '|' + description + '|' + caption;
                              }});
    services->StartBackgroundSQL(QStringLiteral("select 1"), QStringLiteral("d"),
                                 QStringLiteral("c"));
    // The hooks are reset right away so later tests see none.
    setKavBackgroundJobHooks({});
    EXPECT_EQ(started, QStringLiteral("select 1|d|c"));
}

TEST(DBServices, LogonDialogComesFromTheUserInterface)
{
    PgSession session;
    auto services = TKAVDOADBServices::Create(&session, false);
    // Without a handler set, asking for the logon dialog is an internal error.
    EXPECT_THROW(services->ShowLogonDialog(), EKavInternalError);
    PgSession *shownFor = nullptr;
    setKavLogonDialogHandler([&](PgSession &s, const QString &) {
        shownFor = &s;
        return false;
    });
    // The handler is called with the services' own session. Its false result does not turn the
    // call into an error.
    services->ShowLogonDialog();
    setKavLogonDialogHandler(nullptr);
    EXPECT_EQ(shownFor, &session);
}

TEST(DBServices, MonitorHearsOfOwnedSessionsUntilTheyGo)
{
    QStringList events;
    setKavSessionMonitorHooks({[&](PgSession &) { events << QStringLiteral("register"); },
                               [&](const PgSession &) { events << QStringLiteral("unregister"); }});
    {
        auto owned = TKAVDOADBServices::Create(new PgSession, true);
        owned->SetConnected(false);
    }
    PgSession mainSession;
    {
        auto notOwned = TKAVDOADBServices::Create(&mainSession, false);
    }
    setKavSessionMonitorHooks({});
    // The expected list covers both blocks only. The hooks are cleared before mainSession is
    // destroyed at the end of the test, so its end is not heard.
    EXPECT_EQ(events,
              (QStringList{"register", "unregister", "register", "unregister", "register"}));
}
