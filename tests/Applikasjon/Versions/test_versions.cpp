// Version control of the program's own files: the updater's instruction file,
// file replacement and restart arguments (no server), then registration,
// upgrades and damaged downloads against the real PostgreSQL, the updater run
// in-process, and a program that finds a newer version of itself, replaces
// itself and restarts through the updater.

#include "Applikasjon/Versions/KAV_DynamicModuleVersionControl.h"
#include "Applikasjon/Versions/KavModuleBinary.h"
#include "Applikasjon/Versions/KavReplaceFile.h"
#include "Applikasjon/Versions/KavUpdateInstructions.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavFileVersion.h"
#include "Platform/PgSession.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kav;
using namespace kav::test;

namespace {

// The tests copy these two probe builds into temporary folders before changing anything, so the
// files at these paths stay unchanged and serve as the reference content that upgraded files are
// compared against.
const QString kProbeV1 = QStringLiteral(KAV_PROBE_V1);
const QString kProbeV2 = QStringLiteral(KAV_PROBE_V2);
// This updater is copied beside the running probe in the last test. The restart test shows that
// Restart fails once no kav_updater sits beside the program.
const QString kUpdater = QStringLiteral(KAV_UPDATER);
// These are the versions KavGetFileVersion reports for the two probe builds. They are also the
// version numbers stored in the database. They differ by exactly one, which is the "one build
// older" row below.
constexpr qint64 kV1 = (1LL << 48) + 1;
constexpr qint64 kV2 = (1LL << 48) + 2;
// The large objects besides the media store's server files (the demo's
// catalogue cards are some): those the version tables made or left behind.
const char *const kVersionLargeObjects =
    "select count(*) from pg_largeobject_metadata m "
    "where not exists (select 1 from kav_felles.serverfil s where s.innhold = m.oid)";

// Waits (at most `seconds`) until the condition holds; answers whether it did.
bool waitFor(const std::function<bool()> &condition, int seconds = 60)
{
    // The condition is tested before the deadline, so a condition that already holds returns true
    // at once, even with zero seconds. Otherwise it is polled every 20 ms, so 60 seconds allows
    // roughly 3000 checks before giving up.
    const QDeadlineTimer deadline(seconds * 1000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Hidden and system files are included and the list is sorted by name, so a leftover dot-named
// temporary download would show up in the exact-list comparisons the tests make.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// QFile::copy will not overwrite an existing file, hence the remove first. A failing ASSERT here
// returns only from this helper, not from the calling test. Mode 0755 keeps the copy runnable,
// which the upgrade test checks still holds after replacement.
void copyExecutable(const QString &from, const QString &to)
{
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
    ::chmod(QFile::encodeName(to).constData(), 0755);
}

// The fixed seed makes the content the same on every run. Only its size matters to the caller,
// which needs a download spanning several blocks.
QByteArray randomBytes(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(4711);
    for (int i = 0; i < size; ++i)
        b[i] = char(gen.generate() & 0xff);
    return b;
}

// This returns the raw digest, not hex. That is the form bound as the stored hash; the database
// comparison encodes it to hex on both sides.
QByteArray sha256(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256);
}

} // namespace

// ---------------------------------------------------------------- instruction file

TEST(UpdateInstructions, ReadsTheSectionsAndRefusesWhatItCannotTrust)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        bool ok;
        QStringList renames; // "target>source"
        QString application;
        QStringList arguments;
        qint64 handle;
        QString error;
    };
    // The percent-encoded row turns %20, %3D and %0A back into a blank, '=' and a line break
    // inside one value. The key-order row expects arg10 after arg2, so keys are ordered by their
    // number; plain text sorting would put arg10 between arg1 and arg2.
    const Case cases[] = {
        {"full file",
         "[rename]\n/a/prog=/a/.kav1\nNUL=/a/old.so\n[restart]\napplication=/a/prog\narg1=-u\n"
         "arg2=anne/@db\nhandle=42\n",
         true,
         {"/a/prog>/a/.kav1", "NUL>/a/old.so"},
         "/a/prog",
         {"-u", "anne/@db"},
         42,
         {}},
        {"blanks, comments, case of sections and keys",
         "\n; note\n [RENAME] \n /a/x = /a/y \n# more\n[Restart]\nAPPLICATION = /p\nHANDLE=7\n",
         true,
         {"/a/x>/a/y"},
         "/p",
         {},
         7,
         {}},
        {"arguments in key order, not line order",
         "[restart]\napplication=/p\narg2=second\narg1=first\narg10=tenth\n",
         true,
         {},
         "/p",
         {"first", "second", "tenth"},
         0,
         {}},
        {"percent-encoded blanks, '=' and line breaks",
         "[rename]\n/a/with%20blank=/a/x%3Dy%0Az\n[restart]\narg1=two%20words\n",
         true,
         {"/a/with blank>/a/x=y\nz"},
         {},
         {"two words"},
         0,
         {}},
        {"lines of unknown sections are ignored", "[other]\nfoo=bar\n", true, {}, {}, {}, 0, {}},
        {"relative target", "[rename]\nprog=/a/.kav1\n", false, {}, {}, {}, 0, "Linje 2"},
        {"relative source", "[rename]\n/a/prog=.kav1\n", false, {}, {}, {}, 0, "absolutt"},
        {"line without '='", "[rename]\n/a/prog\n", false, {}, {}, {}, 0, "Linje 2"},
        {"broken section", "[rename\n", false, {}, {}, {}, 0, "seksjon"},
        {"negative handle", "[restart]\nhandle=-1\n", false, {}, {}, {}, 0, "prosess-id"},
        {"handle not a number", "[restart]\nhandle=abc\n", false, {}, {}, {}, 0, "prosess-id"},
        {"argument given twice", "[restart]\narg1=a\narg1=b\n", false, {}, {}, {}, 0, "argument"},
        {"relative application", "[restart]\napplication=prog\n", false, {}, {}, {}, 0, "absolutt"},
    };
    // SCOPED_TRACE names the row in any failure. The ASSERT on the success flag ends the whole
    // test at the first row that parses when it should fail, or the reverse, since the later field
    // checks would mean nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TKavUpdateInstructions in;
        QString error;
        ASSERT_EQ(TKavUpdateInstructions::fromIniText(c.text, in, error), c.ok)
            << error.toStdString();
        if (!c.ok) {
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
            continue;
        }
        // Each rename pair is joined as "target>source" so that both halves and their order are
        // checked in one list comparison. Order matters because the updater applies lines in file
        // order.
        QStringList renames;
        for (const auto &[t, s] : in.renames)
            renames << t + QLatin1Char('>') + s;
        EXPECT_EQ(renames, c.renames);
        EXPECT_EQ(in.application, c.application);
        EXPECT_EQ(in.arguments, c.arguments);
        EXPECT_EQ(in.handle, c.handle);
    }
}

// Every value here needs encoding to survive a round trip through toIniText and fromIniText: a
// blank, non-ASCII letters, '=', '%', a line break, an empty argument and a value that looks like
// a comment.
TEST(UpdateInstructions, WhatIsWrittenIsReadBackUnchanged)
{
    TKavUpdateInstructions out;
    out.renames = {{"/opt/kav/kav", "/opt/kav/.kavAbC"},
                   {"/opt/kav dir/æøå=%.so", "/opt/kav dir/.kav\n2"},
                   {"NUL", "/opt/kav/old file"}};
    out.application = "/opt/kav dir/kav";
    out.arguments = {"-u", "anne/@host:5432/db", "a b", "", "x=y", "; not a comment"};
    out.handle = 12345;
    TKavUpdateInstructions in;
    QString error;
    ASSERT_TRUE(TKavUpdateInstructions::fromIniText(out.toIniText(), in, error))
        << error.toStdString();
    EXPECT_EQ(in.renames, out.renames);
    EXPECT_EQ(in.application, out.application);
    EXPECT_EQ(in.arguments, out.arguments);
    EXPECT_EQ(in.handle, out.handle);
}

// The file must be mode 0600 and its folder 0700. That folder is not the root itself, so the file
// sits in a subfolder created for it.
TEST(UpdateInstructions, TheFileIsPrivateInAFolderOfItsOwn)
{
    QTemporaryDir root;
    TKavUpdateInstructions out;
    out.application = "/p";
    const QString path = KavWriteInstructionFile(out, root.path());
    struct stat file
    {
    }, folder{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &file), 0);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_NE(QFileInfo(path).absolutePath(), QDir(root.path()).absolutePath());

    // Root must be empty afterwards, so removing the file also removes the subfolder it was given.
    KavRemoveInstructionFile(path);
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// ---------------------------------------------------------------- replacing files

TEST(ReplaceFile, TheTargetIsNeverMissingAndTheOldOneStaysAsBak)
{
    // Each row decides which of target, target.bak and source exist beforehand, then checks their
    // contents afterwards. An empty byte array stands for a missing file, so readFile is only
    // called on files that exist.
    struct Case
    {
        const char *name;
        bool targetExists;
        bool oldBackupExists;
        bool sourceExists;
        bool keepBackup;
        bool ok;
        QByteArray target, backup; // afterwards ("" = missing)
    };
    // With keepBackup false no .bak appears. With no target there is nothing to back up. The
    // failing row keeps both "old" and "older", so a missing source changes neither the target nor
    // an existing backup.
    const Case cases[] = {
        {"keeps the old one", true, false, true, true, true, "new", "old"},
        {"replaces an older backup", true, true, true, true, true, "new", "old"},
        {"without backup", true, false, true, false, true, "new", ""},
        {"no target yet", false, false, true, true, true, "new", ""},
        {"source missing leaves everything", true, true, false, true, false, "old", "older"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath("prog"), source = dir.filePath(".kavX");
        if (c.targetExists) {
            writeFile(target, "old");
            ::chmod(QFile::encodeName(target).constData(), 0750);
        }
        if (c.oldBackupExists)
            writeFile(target + ".bak", "older");
        if (c.sourceExists)
            writeFile(source, "new");
        QString error;
        EXPECT_EQ(KavReplaceFile(source, target, c.keepBackup, &error), c.ok)
            << error.toStdString();
        // The error text is set exactly when the call fails and stays empty on success.
        EXPECT_EQ(c.ok, error.isEmpty());
        EXPECT_EQ(QFileInfo::exists(target) ? readFile(target) : QByteArray(), c.target);
        EXPECT_EQ(QFileInfo::exists(target + ".bak") ? readFile(target + ".bak") : QByteArray(),
                  c.backup);
        // The source is gone in every row: moved into place on success, and never present in the
        // failing row.
        EXPECT_FALSE(QFileInfo::exists(source));
        // The target was created with mode 0750. Finding 0750 afterwards shows the new file takes
        // over the old file's permission bits instead of keeping the source's own.
        if (c.ok && c.targetExists) {
            struct stat st
            {};
            ::stat(QFile::encodeName(target).constData(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0750u) << "the new file keeps the old one's mode";
        }
    }
}

// Extras already present are not repeated, and each list element stays one argument even when it
// contains blanks. Every earlier logon switch is dropped together with its value, in either case
// and with '-' or '/', and the new logon goes at the end.
TEST(RestartArguments, EachArgumentStaysWholeAndTheLogonIsReplaced)
{
    struct Case
    {
        const char *name;
        QStringList current, extra, expected;
    };
    // Tracing the logon row: from "-a 7 -u <logon with password> b", removing the switch and its
    // value leaves "-a 7 b". Appending the new "-u <logon>" gives the expected list. In the
    // valueless row the token after -u is itself a switch, so only -u goes.
    const Case cases[] = {
        {"appended", {"a", "b"}, {"c"}, {"a", "b", "c"}},
        {"not added again", {"a", "c", "b"}, {"c"}, {"a", "c", "b"}},
        {"blanks stay inside one argument", {"two words"}, {"x y"}, {"two words", "x y"}},
        {"an earlier logon goes, password and all",
         {"-a", "7", "-u", "anne/secret@db", "b"},
         {"-u", "anne/@db"},
         {"-a", "7", "b", "-u", "anne/@db"}},
        {"every earlier logon goes, any case or switch character",
         {"/U", "anne/secret@db", "-u", "bob/pw@db"},
         {"-u", "anne/@db"},
         {"-u", "anne/@db"}},
        {"a switch without a value",
         {"-u", "-a", "7"},
         {"-u", "anne/@db"},
         {"-a", "7", "-u", "anne/@db"}},
        {"nothing current", {}, {"-u", "anne/@db"}, {"-u", "anne/@db"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KavRestartArguments(c.current, c.extra), c.expected);
    }
}

// Only the first placeholder, in any letter case, becomes the executable's folder with a trailing
// separator. The raw middle result shows both the separator and the untouched second {app}. {Sys}
// expands to the same folder here.
TEST(VersionControl, FolderPatternsNameTheProgramsFolderOnce)
{
    TKavModuleVersionControl control;
    control.SetExecutablePath("/opt/kav/bin/kav");
    EXPECT_EQ(QDir::cleanPath(control.ExpandFolder("{APP}")), "/opt/kav/bin");
    EXPECT_EQ(control.ExpandFolder("{app}x{app}"), "/opt/kav/bin/x{app}");
    EXPECT_EQ(QDir::cleanPath(control.ExpandFolder("{Sys}lib")), "/opt/kav/bin/lib");
}

// ---------------------------------------------------------------- the updater in-process

namespace {

// A child that has ended but was not reaped: kill(pid, 0) still succeeds on it.
pid_t zombie()
{
    // The child leaves with _exit, so it runs no exit handlers or test teardown of its own. Its
    // pid stays in use until the caller reaps it with waitpid.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    return pid;
}

} // namespace

// The four lines are applied in order: .kav1 onto prog, a missing source into a missing subfolder
// (this one fails), .kav2 onto prog, and NUL, which deletes obsolete.so. Because .kav2 replaces
// what .kav1 put there, the backup ends up holding "first".
TEST(Updater, AppliesEveryLineInOrderReportsWhatFailedAndRestarts)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("prog"), marker = dir.filePath("restarted");
    writeFile(target, "old");
    writeFile(dir.filePath(".kav1"), "first");
    writeFile(dir.filePath(".kav2"), "second");
    writeFile(dir.filePath("obsolete.so"), "x");

    TKavUpdateInstructions in;
    in.renames = {{target, dir.filePath(".kav1")},
                  {dir.filePath("sub/lib.so"), dir.filePath(".missing")},
                  {target, dir.filePath(".kav2")},
                  {"NUL", dir.filePath("obsolete.so")}};
    // sh receives "sh" as $0, the text with a blank as $1 and the marker path as $2. Finding "one
    // argument" in the marker shows the blank-containing text arrived as a single argument.
    in.application = "/bin/sh";
    in.arguments = {"-c", "echo \"$1\" > \"$2\"", "sh", "one argument", marker};
    // The handle names a process that has already ended, so the updater has no running program to
    // wait for before replacing files.
    const pid_t ended = zombie();
    in.handle = ended;
    const QString path = KavWriteInstructionFile(in);

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scoped(presenter);
    // The result is 1 because one line failed, even though the other lines and the restart went
    // ahead.
    EXPECT_EQ(KavRunUpdater({path}), 1);
    ::waitpid(ended, nullptr, 0);

    EXPECT_EQ(readFile(target), "second") << "lines are applied in file order";
    EXPECT_EQ(readFile(target + ".bak"), "first");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("obsolete.so")));
    // Exactly one dialog is shown. It names the failed target but not prog, so lines that
    // succeeded are left out of the report.
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.at(0).text.contains(dir.filePath("sub/lib.so")));
    EXPECT_FALSE(presenter->shown.at(0).text.contains(target + " ("));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
    // The restarted program runs on its own after KavRunUpdater returns, so the marker is polled
    // for instead of read at once.
    ASSERT_TRUE(waitFor([&] { return readFile(marker) == "one argument\n"; }))
        << readFile(marker).toStdString();
}

// The handle is a live sleep process, so the updater finds the program still running and shows its
// warning. The script answers retry once, then cancel. The file is still replaced, but the restart
// never runs and the instruction file is removed anyway.
TEST(Updater, AskedWhileTheProgramStillRunsCancelReplacesButDoesNotRestart)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("prog"), marker = dir.filePath("restarted");
    writeFile(target, "old");
    writeFile(dir.filePath(".kav1"), "new");
    QProcess running;
    running.start("/bin/sleep", {"600"});
    ASSERT_TRUE(running.waitForStarted());

    TKavUpdateInstructions in;
    in.renames = {{target, dir.filePath(".kav1")}};
    in.application = "/bin/sh";
    in.arguments = {"-c", "touch \"$1\"", "sh", marker};
    in.handle = running.processId();
    const QString path = KavWriteInstructionFile(in);

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0).answer(1); // retry once, then cancel
    ScopedDialogPresenter scoped(presenter);
    EXPECT_EQ(KavRunUpdater({path}, 0), 0);
    running.kill();
    running.waitForFinished();

    // Two dialogs are shown, one per scripted answer; only the first one's text is checked.
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(
        presenter->shown.at(0).text,
        "Kan ikkje overskrive ei fil som skal oppgradrast. Lukk alle program og forsøk på nytt!");
    EXPECT_EQ(readFile(target), "new");
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// One presenter serves three calls, so the list of shown dialogs grows and each case reads the
// next index. A missing argument returns 2 with the usage text; the other refusals return 1.
TEST(Updater, RefusesAMissingOrForeignInstructionFile)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0).answer(0).answer(0);
    ScopedDialogPresenter scoped(presenter);
    EXPECT_EQ(KavRunUpdater({}), 2);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.at(0).text, "Bruk: kavinit <inifilnamn>");

    QTemporaryDir dir;
    const QString target = dir.filePath("prog");
    writeFile(target, "old");
    writeFile(dir.filePath(".kav1"), "planted");
    TKavUpdateInstructions in;
    in.renames = {{target, dir.filePath(".kav1")}};
    const QString path = KavWriteInstructionFile(in);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    EXPECT_EQ(KavRunUpdater({path}), 1);
    EXPECT_TRUE(presenter->shown.at(1).text.contains("ikkje privat"));
    EXPECT_EQ(readFile(target), "old");

    EXPECT_EQ(KavRunUpdater({dir.filePath("none.ini")}), 1);
    EXPECT_TRUE(presenter->shown.at(2).text.contains("Finner ikke"));
    KavRemoveInstructionFile(path);
}

// ---------------------------------------------------------------- against the database

TEST(VersionTables, EveryUserReadsOnlyTheAdministratorWritesAndTheRulesHold)
{
    // Each row switches role on the same database and runs its SQL; any exception counts as a
    // refusal. A refused row leaves nothing behind: the 'KAV' application inserted before a
    // refused version row is inserted again further down without conflict.
    TestDatabase db;
    struct Case
    {
        const char *role;
        const char *sql;
        bool allowed;
    };
    const Case cases[] = {
        {"kav_lesar", "select count(*) from app__app_versjon, app__pakke_versjon_alle", true},
        {"kav_bruker", "select count(*) from app__app_pakke_ver_kpl, app__pakke_versjonar_kopling",
         true},
        {"kav_bruker", "insert into app__pakke (pakke_namn) values ('x.so')", false},
        {"kav_bruker", "insert into app__applikasjon values ('KAV', 'kav')", false},
        {"kav_admin", "insert into app__pakke (pakke_namn) values ('lib.so')", true},
        {"kav_admin", "insert into app__applikasjon values ('kav', 'kav')",
         false}, // ids are upper case
        // A version needs its binary, its length and its hash.
        {"kav_admin",
         "insert into app__applikasjon values ('KAV', 'kav'); insert into app__app_versjonar "
         "(app_id, versjon, binkode, bytes, sha256) values ('KAV', 1, lo_from_bytea(0, 'x'), 1, "
         "null)",
         false},
        {"kav_admin",
         "insert into app__applikasjon values ('KAV', 'kav'); insert into app__app_versjonar "
         "(app_id, versjon, binkode, bytes, sha256) values ('KAV', 1, 4242424, 1, sha256('x'))",
         false},
        // A package still named by the registry stays (deleted, as every row of
        // the registry, through the delete routine).
        {"kav_admin",
         "select kav_sletting.slett('kav_metadata.app__pakke', 'pakke_id', "
         "'KAVGENERICVIEWER.BPL')",
         false},
        // A package the registry names first becomes known.
        {"kav_admin",
         "insert into app__viewer_pakke (viewer_id, pakke_id) values ('TKavGenericViewer', "
         "'OTHER.BPL'); select kav_sletting.slett('kav_metadata.app__pakke', 'pakke_id', "
         "'OTHER.BPL')",
         false},
        {"kav_admin",
         "insert into app__viewer_pakke (viewer_id, pakke_id) values ('TKavGenericViewer', "
         "'OTHER.BPL')",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.role) + ": " + c.sql);
        bool allowed = true;
        try {
            db.exec(QStringLiteral("set role %1; %2").arg(c.role, c.sql));
        } catch (const std::exception &) {
            allowed = false;
        }
        EXPECT_EQ(allowed, c.allowed);
    }
    // The id is derived from the name in upper case ('lib.so' becomes 'LIB.SO'). A package first
    // named by app__viewer_pakke appears in app__pakke with its id as name and {app} as folder,
    // and no registry row points at an unknown package.
    EXPECT_EQ(db.scalar("select pakke_id from app__pakke where pakke_namn = 'lib.so'"), "LIB.SO");
    EXPECT_EQ(db.scalar("select pakke_namn || ' ' || katalog from app__pakke "
                        "where pakke_id = 'OTHER.BPL'"),
              "OTHER.BPL {app}");
    EXPECT_EQ(db.scalar("select string_agg(pakke_id, ',') from app__viewer_pakke "
                        "where pakke_id not in (select pakke_id from app__pakke)"),
              QString());
    EXPECT_EQ(db.scalar("select pg_has_role('kav_admin', 'developer', 'member') and "
                        "pg_has_role('kav_admin', 'kavr_lokaladm', 'member') and not "
                        "pg_has_role('kav_bruker', 'developer', 'member')"),
              "t");

    // A stored version keeps its binary, which goes with the row.
    db.exec("set role kav_admin; insert into app__applikasjon values ('KAV', 'kav'); "
            "insert into app__app_versjonar (app_id, versjon, binkode, bytes, sha256) "
            "values ('KAV', 1, lo_from_bytea(0, 'x'), 1, sha256('x'))");
    // A stored version row cannot be changed afterwards; even the administrator's update of its
    // length is refused.
    EXPECT_THROW(db.exec("set role kav_admin; update app__app_versjonar set bytes = 2"),
                 std::runtime_error);
    // The ordinary user reads the binary through the app__app_versjon_alle view. Encoding the one
    // byte 'x' with 'escape' gives back "x".
    EXPECT_EQ(db.scalar("set role kav_bruker; select encode(lo_get(binkode), 'escape') "
                        "from app__app_versjon_alle"),
              "x");
    // Deleting through the delete routine takes the row's large object with it, so no version
    // object remains and the count is zero.
    db.exec("set role kav_admin; select kav_sletting.slett('kav_metadata.app__app_versjonar', "
            "'app_id', 'KAV', 'versjon', '1')");
    EXPECT_EQ(db.scalar(kVersionLargeObjects), "0");
}

namespace {

// A throwaway database with an administrator's session, a folder holding the
// running "executable" (a copy of the version-1 probe named kav_probe) and
// a version control that stands for it.
struct VersionsFixture : ::testing::Test
{
    // Members are initialised in declaration order: the database before the administrator's
    // session that connects to it, the presenter before the scope that installs it for the whole
    // test, and the folder before the path named inside it.
    TestDatabase db;
    std::unique_ptr<PgSession> admin = connectedSession(db, "kav_admin");
    QTemporaryDir folder;
    QString exe = folder.filePath("kav_probe");
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped{presenter};

    void SetUp() override { copyExecutable(kProbeV1, exe); }

    // Stores `content` as version `version` of KAV_PROBE with the given
    // length and hash (default: the content's), then runs `damage` (SQL with
    // :o for the large object) as the administrator.
    void store(const QByteArray &content, qint64 version, std::optional<qint64> bytes = {},
               std::optional<QByteArray> hash = {}, const QString &damage = {})
    {
        // The content goes through a temporary file because KavUploadBinary takes a path and
        // returns the object, length and hash. The application row is added only if missing, so
        // one test can store several versions. Passing bytes or hash stores a wrong value while
        // the object keeps the real content.
        QTemporaryDir tmp;
        const QString file = tmp.filePath("content");
        writeFile(file, content);
        const TKavStoredBinary stored = KavUploadBinary(*admin, file);
        admin->execute(SqlStatement("insert into app__applikasjon (app_id, app_namn) values "
                                    "('KAV_PROBE', 'kav_probe') on conflict do nothing"));
        // The object number is bound as a 64-bit integer and cast to oid in SQL.
        admin->execute(
            SqlStatement("insert into app__app_versjonar (app_id, versjon, binkode, "
                         "bytes, sha256) values ('KAV_PROBE', :v, :o::bigint::oid, :b, :h)")
                .bind("v", version)
                .bind("o", qlonglong(stored.object))
                .bind("b", bytes.value_or(stored.bytes))
                .bind("h", hash.value_or(stored.sha256)));
        // The commit comes before the damage so that db.exec, on its own connection, sees the
        // object and changes it after it was stored.
        admin->commit();
        if (!damage.isEmpty())
            db.exec(QString(damage).replace(":o", QString::number(stored.object)));
    }
};

} // namespace

// Version 2 is stored. A local copy of the same version is current, while an older build or a
// missing file is outdated. MarkChecked makes every later call answer false.
TEST_F(VersionsFixture, AnExecutableIsOutdatedWhenOlderOrMissing)
{
    store(readFile(kProbeV2), kV2);
    struct Case
    {
        const char *name;
        QString local; // copied to the executable's place; empty: missing
        bool outdated;
    };
    const Case cases[] = {{"same version", kProbeV2, false},
                          {"one build older", kProbeV1, true},
                          {"missing", {}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(exe);
        if (!c.local.isEmpty())
            copyExecutable(c.local, exe);
        TKavModuleVersionControl control;
        control.SetSession(admin.get());
        control.SetExecutablePath(exe);
        EXPECT_EQ(control.IsApplicationOutdated(), c.outdated);
        control.MarkChecked();
        EXPECT_FALSE(control.IsApplicationOutdated()) << "nothing once checked";
    }

    // A program the database does not list ends the check without a word.
    TKavModuleVersionControl control;
    control.SetSession(admin.get());
    control.SetExecutablePath(folder.filePath("unlisted"));
    EXPECT_THROW(control.IsApplicationOutdated(), EKavAbort);
    KavRunStartupVersionCheck(control, *admin);
    EXPECT_TRUE(control.Checked());
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// A stale backup is written first, to show the upgrade overwrites it with the running version 1.
// The ordinary user's session does the download.
TEST_F(VersionsFixture, AnUpgradeReplacesTheFileKeepingTheOldOneAndAsksForARestart)
{
    const QByteArray v1 = readFile(exe), v2 = readFile(kProbeV2);
    writeFile(exe + ".bak", "an older backup");
    store(v2, kV2);
    auto bruker = connectedSession(db, "kav_bruker"); // every user may download
    TKavModuleVersionControl control;
    control.SetSession(bruker.get());
    control.SetExecutablePath(exe);
    QList<qint64> positions;
    // Every progress call carries this caption and the full length as its maximum. Calls with a
    // position of zero or more also carry the programfil message.
    control.SetProgress([&](const QString &caption, const QString &message, qint64 pos,
                            qint64 max) {
        EXPECT_EQ(caption, "Oppgraderer [kav_probe]");
        if (pos >= 0) {
            EXPECT_TRUE(message.startsWith("Oppgraderer programfil (")) << message.toStdString();
        }
        EXPECT_EQ(max, v2.size());
        positions << pos;
    });
    ASSERT_TRUE(control.IsApplicationOutdated());
    control.UpgradeModules();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(readFile(exe), v2);
    EXPECT_EQ(readFile(exe + ".bak"), v1);
    // Only the program and its backup remain, so the temporary download file was renamed into
    // place or removed.
    EXPECT_EQ(filesIn(folder.path()), QStringList({"kav_probe", "kav_probe.bak"}));
    EXPECT_TRUE(QFileInfo(exe).isExecutable());
    EXPECT_EQ(KavGetFileVersion(exe), kV2);
    // The positions start at 0 and end with the full length followed by -1, the call that hides
    // the progress. So at least three calls happen even for a download of one block.
    ASSERT_GE(positions.size(), 3);
    EXPECT_EQ(positions.first(), 0);
    EXPECT_EQ(positions.mid(positions.size() - 2), QList<qint64>({v2.size(), -1}))
        << "all of it written, then the progress is hidden";
    // A restart is needed because the replaced file is the running executable. Nothing is left for
    // the updater to rename.
    EXPECT_TRUE(control.NeedsRestart()) << "the running program was replaced";
    EXPECT_TRUE(control.PendingRenames().isEmpty());
}

// Each row must show exactly one message with its expected fragment, keep version 1 in place,
// leave no temporary file and ask for no restart.
TEST_F(VersionsFixture, ADamagedDownloadIsRefusedAndTheOldFileStays)
{
    const QByteArray v1 = readFile(exe), v2 = readFile(kProbeV2);
    const qint64 n = v2.size();
    struct Case
    {
        const char *name;
        std::optional<qint64> bytes;
        std::optional<QByteArray> hash;
        QString damage;
        QString expected;
    };
    // Truncated cuts the object to 5000 bytes. Flipped byte XORs byte 3000 with 85, which changes
    // it whatever its value. Over-long appends two bytes past the end. The length rows store n-1
    // or n+1 while the object keeps n bytes. The checksum row stores the digest of other bytes.
    const Case cases[] = {
        {"truncated", {}, {}, "select lo_truncate(lo_open(:o, 393216), 5000)", "ufullstendig"},
        {"flipped byte",
         {},
         {},
         "select lo_put(:o, 3000, set_byte('\\x00'::bytea, 0, get_byte(lo_get(:o, 3000, 1), 0) # "
         "85))",
         "skadd"},
        {"over-long stream",
         {},
         {},
         "select lo_put(:o, (select length(lo_get(:o)))::bigint, '\\x0102'::bytea)",
         "etter slutten"},
        {"longer than stored", n - 1, {}, {}, "lengre enn"},
        {"shorter than stored", n + 1, {}, {}, "venta"},
        {"wrong checksum", {}, sha256("something else"), {}, "kontrollsummen"},
    };
    // Each row stores v2 under the next higher number, so every damaged version is newer than
    // anything stored before and version 1 stays outdated.
    qint64 version = kV2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter->shown.clear();
        presenter->answer(0);
        store(v2, ++version, c.bytes, c.hash, c.damage);
        TKavModuleVersionControl control;
        control.SetSession(admin.get());
        control.SetExecutablePath(exe);
        ASSERT_TRUE(control.IsApplicationOutdated());
        control.UpgradeModules();
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_TRUE(presenter->shown.at(0).text.contains(c.expected))
            << presenter->shown.at(0).text.toStdString();
        EXPECT_EQ(readFile(exe), v1);
        EXPECT_EQ(filesIn(folder.path()), QStringList({"kav_probe"})) << "no temporary file left";
        EXPECT_FALSE(control.NeedsRestart());
    }
}

// The three blocks share the fixture. The version stored in the first block is reused by the
// second, and the third stores a newer one on top of it.
TEST_F(VersionsFixture, AnUnwritableFolderAFullDiskOrALostConnectionLeavesTheOldFile)
{
    // An unwritable folder (one nobody may create files in, root included).
    {
        store(readFile(kProbeV2), kV2);
        presenter->answer(0);
        TKavModuleVersionControl control;
        control.SetSession(admin.get());
        // /proc refuses new files, so creating the temporary download file fails before any data
        // is written.
        control.SetExecutablePath("/proc/kav_probe");
        ASSERT_TRUE(control.IsApplicationOutdated());
        control.UpgradeModules();
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown.at(0).text, "Kan ikke opprette temporærfil");
        EXPECT_FALSE(control.NeedsRestart());
    }
    // A full disk: writes beyond a limit fail (EFBIG with the signal ignored).
    {
        presenter->shown.clear();
        presenter->answer(0);
        TKavModuleVersionControl control;
        control.SetSession(admin.get());
        control.SetExecutablePath(exe);
        ASSERT_TRUE(control.IsApplicationOutdated());
        // Ignoring SIGXFSZ makes writes past RLIMIT_FSIZE fail with EFBIG instead of killing the
        // test process. The 256 KiB soft limit and the signal handler are both restored right
        // after the upgrade, so the test's own later writes are not cut short.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 256 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
        control.UpgradeModules();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_TRUE(presenter->shown.at(0).text.startsWith("Kan ikkje skrive [kav_probe]"))
            << presenter->shown.at(0).text.toStdString();
        EXPECT_EQ(readFile(exe), readFile(kProbeV1));
        EXPECT_EQ(filesIn(folder.path()), QStringList({"kav_probe"}));
    }
    // The connection killed between two blocks of a download of several.
    {
        presenter->shown.clear();
        presenter->answer(0);
        // Three blocks make the download take several reads. The first progress call with a
        // positive position, after at least one block has arrived, terminates the user's backend.
        // The next read then fails mid-download.
        const QByteArray big = randomBytes(3 * kKavBinaryBlockSize);
        store(big, kV2 + 1);
        auto bruker = connectedSession(db, "kav_bruker");
        TKavModuleVersionControl control;
        control.SetSession(bruker.get());
        control.SetExecutablePath(exe);
        bool killed = false;
        bool hidden = false;
        control.SetProgress([&](const QString &, const QString &, qint64 pos, qint64) {
            // This is overwritten on every call, so it ends true only if the last progress call
            // hid the progress.
            hidden = pos < 0;
            if (pos > 0 && !killed) {
                killed = true;
                db.exec(
                    QStringLiteral("select pg_terminate_backend(%1)").arg(bruker->backendPid()));
            }
        });
        ASSERT_TRUE(control.IsApplicationOutdated());
        control.UpgradeModules();
        EXPECT_TRUE(killed);
        EXPECT_TRUE(hidden) << "a failed download hides its progress too";
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_FALSE(presenter->shown.at(0).text.isEmpty());
        EXPECT_EQ(readFile(exe), readFile(kProbeV1));
        EXPECT_EQ(filesIn(folder.path()), QStringList({"kav_probe"}));
    }
}

// Without a session, registration fails with its own message. With the administrator's session it
// returns an executable module whose id is the file name in upper case and whose database version
// is the file's version note. The stored length and hash match the file.
TEST_F(VersionsFixture, RegisteringTheApplicationStoresItOnceAndOnlyForAdministrators)
{
    TKavModuleVersionControl control;
    control.SetExecutablePath(exe);
    EXPECT_EQ(messageOf([&] { control.RegisterApplication(); }), "Sesjonen er udefinert");

    control.SetSession(admin.get());
    TKavLoadableModule &m = control.RegisterApplication();
    admin->commit();
    EXPECT_EQ(m.Kind(), int(TKavLoadableModule::Executable));
    EXPECT_EQ(m.Id(), "KAV_PROBE");
    EXPECT_EQ(m.DatabaseVersion(), kV1);
    const QByteArray bytes = readFile(exe);
    EXPECT_EQ(db.scalar("select bytes from app__app_versjonar where app_id = 'KAV_PROBE'"),
              QString::number(bytes.size()));
    EXPECT_EQ(db.scalar("select encode(sha256, 'hex') from app__app_versjonar"),
              QString::fromLatin1(sha256(bytes).toHex()));
    EXPECT_EQ(db.scalar("select versjon from app__app_versjon where app_id = 'KAV_PROBE'"),
              QString::number(kV1));

    // The same version again: only a unique violation says so, and the
    // session goes on.
    EXPECT_EQ(messageOf([&] { control.RegisterApplication(); }),
              "Denne versjonen av kav_probe er allereie registrert");
    admin->commit();
    EXPECT_EQ(db.scalar("select count(*) from app__app_versjonar"), "1");
    EXPECT_EQ(db.scalar(kVersionLargeObjects), "1") << "the refused upload left no object";

    // An ordinary user may not write: the server's refusal, not "already there".
    copyExecutable(kProbeV2, exe);
    auto bruker = connectedSession(db, "kav_bruker");
    TKavModuleVersionControl other;
    other.SetExecutablePath(exe);
    other.SetSession(bruker.get());
    const QString refused = messageOf([&] { other.RegisterApplication(); });
    EXPECT_FALSE(refused.contains("allereie")) << refused.toStdString();
    EXPECT_NE(refused, "<no error>");

    // A file without a version note.
    writeFile(folder.filePath("plain"), "no note");
    TKavModuleVersionControl plain;
    plain.SetExecutablePath(folder.filePath("plain"));
    plain.SetSession(admin.get());
    EXPECT_EQ(messageOf([&] { plain.RegisterApplication(); }),
              "Finner ikke versjonsinformasjon for [plain]");
}

// The library sits in the program's folder, so it is stored with {app} as its folder. Registering
// the same file again is not newer, so only one version row exists. A blank name is refused.
TEST_F(VersionsFixture, APackageFileIsRegisteredAsDataAndDownloadedIntoItsFolder)
{
    const QString lib = folder.filePath("libkavprobe.so");
    copyExecutable(kProbeV1, lib);
    TKavModuleVersionControl control;
    control.SetSession(admin.get());
    control.SetExecutablePath(exe);
    EXPECT_EQ(control.RegisterPackageFile(lib).Id(), "LIBKAVPROBE.SO");
    control.RegisterPackageFile(lib); // not newer: nothing uploaded
    admin->commit();
    EXPECT_EQ(db.scalar("select pakke_id || ' ' || pakke_namn || ' ' || katalog from app__pakke "
                        "where pakke_namn = 'libkavprobe.so'"),
              "LIBKAVPROBE.SO libkavprobe.so {app}");
    EXPECT_EQ(db.scalar("select count(*) from app__pakke_versjonar"), "1");
    EXPECT_EQ(messageOf([&] { control.RegisterPackageFile(" "); }), "Tomt filnavn for modul [ ]");

    // With the file deleted, a fresh control loads the module by id from the database. Its local
    // path resolves through {app} to the program's folder. The missing file needs an upgrade, and
    // downloading it writes the stored bytes back.
    QFile::remove(lib);
    TKavModuleVersionControl fresh;
    fresh.SetSession(admin.get());
    fresh.SetExecutablePath(exe);
    TKavLoadableModule &m = fresh.FindOrLoadModule("LIBKAVPROBE.SO");
    EXPECT_EQ(m.Kind(), int(TKavLoadableModule::Package));
    EXPECT_EQ(m.LocalPath(), lib);
    EXPECT_TRUE(m.NeedsUpgrade());
    EXPECT_TRUE(m.Upgrade());
    EXPECT_EQ(readFile(lib), readFile(kProbeV1));
    EXPECT_FALSE(m.RestartFlag()) << "a package is data: nothing loaded to restart for";
}

// The script copies its first argument, the instruction file, to seen.ini through a .part file and
// mv, so the polling below never reads half a file.
TEST_F(VersionsFixture, ARestartHandsOverWithoutThePassword)
{
    QTemporaryDir programDir;
    const QString program = programDir.filePath("kav_probe");
    copyExecutable(kProbeV1, program);
    // A stand-in updater that keeps what it was given.
    const QString seen = programDir.filePath("seen.ini");
    writeFile(programDir.filePath("kav_updater"),
              QStringLiteral("#!/bin/sh\ncat \"$1\" > \"%1.part\" && mv \"%1.part\" \"%1\"\n")
                  .arg(seen)
                  .toUtf8());
    ::chmod(QFile::encodeName(programDir.filePath("kav_updater")).constData(), 0755);

    TKavModuleVersionControl control;
    control.SetExecutablePath(program);
    control.SetCurrentArguments({"-u", "anne/secret@db", "a b"});
    QString handedOver;
    // The hook gets the instruction file's path before anything else happens and checks the file
    // is private.
    control.SetExitHook([&](const QString &path) {
        handedOver = path;
        struct stat st
        {};
        ::stat(QFile::encodeName(path).constData(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    });
    control.Restart(true, {"-u", "anne/@db"});
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(seen); }));
    TKavUpdateInstructions in;
    QString error;
    ASSERT_TRUE(TKavUpdateInstructions::fromIniText(readFile(seen), in, error));
    // The arguments were merged as in KavRestartArguments: the logon with its password is gone and
    // the new logon comes last. The handle is this test process, the program being replaced.
    EXPECT_EQ(in.application, program);
    EXPECT_EQ(in.arguments, QStringList({"a b", "-u", "anne/@db"}));
    EXPECT_EQ(in.handle, ::getpid());
    EXPECT_FALSE(readFile(seen).contains("secret"));
    KavRemoveInstructionFile(handedOver);

    // Without an updater beside the program nothing is handed over.
    QFile::remove(programDir.filePath("kav_updater"));
    // With no updater beside the program, Restart throws instead of handing anything over.
    EXPECT_EQ(messageOf([&] { control.Restart(false, {}); }),
              "Klarer ikke å starte programmet på nytt");
}

// ---------------------------------------------------------------- the whole road

namespace {

// The administrator's password from libpq's password file.
QString adminPassword()
{
    // Lines of libpq's password file are host:port:database:username:password, so field 3 is the
    // user and field 4 the password. A line whose fields hold escaped colons splits into more than
    // five parts and is skipped. Nothing found returns an empty string.
    const QList<QByteArray> lines = readFile(qEnvironmentVariable("PGPASSFILE")).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(':');
        if (f.size() == 5 && f.at(3) == "kav_admin")
            return QString::fromUtf8(f.at(4));
    }
    return {};
}

} // namespace

// Version 2 is registered from its own folder. Version 1 then runs as a child process with the
// real updater beside it and Qt's offscreen platform. It must find version 2, replace itself, hand
// over and exit 0, after which the updater starts version 2.
TEST_F(VersionsFixture, AProgramFindsANewerVersionOfItselfReplacesItselfAndRestarts)
{
    const QString password = adminPassword();
    ASSERT_FALSE(password.isEmpty());

    // Version 2 is registered by the administrator from a folder of its own.
    QTemporaryDir release;
    const QString v2 = release.filePath("kav_probe");
    copyExecutable(kProbeV2, v2);
    {
        TKavModuleVersionControl control;
        control.SetSession(admin.get());
        control.SetExecutablePath(v2);
        control.RegisterApplication();
        admin->commit();
    }

    // Version 1 runs from a temporary folder with the updater beside it.
    copyExecutable(kUpdater, folder.filePath("kav_updater"));
    QTemporaryDir markers;
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAV_PROBE_MARKERS", markers.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    probe.setProcessEnvironment(env);
    // The logon carries the password in the form user/password@database; afterwards the test
    // checks it was passed on without the password.
    probe.start(exe, {"-a", "7", "-u", "kav_admin/" + password + "@" + db.logonDatabase()});
    ASSERT_TRUE(probe.waitForStarted());
    // This waits only for version 1 to exit. Version 2 is started by the updater, so its done
    // marker is polled for below.
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0);

    const QString done = markers.filePath("done-1.0.0.2.txt");
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(done); }))
        << "marker files: " << filesIn(markers.path()).join(", ").toStdString() << "\n"
        << readFile(markers.filePath("dialogs.txt")).toStdString()
        << readFile(markers.filePath("error-1.0.0.1.txt")).toStdString()
        << readFile(markers.filePath("error-1.0.0.2.txt")).toStdString();

    EXPECT_EQ(KavGetFileVersion(exe), kV2);
    EXPECT_EQ(KavGetFileVersion(exe + ".bak"), kV1);
    EXPECT_EQ(readFile(exe), readFile(kProbeV2));
    // The folder ends with the new program, its backup and the updater. No download or instruction
    // file is left in it.
    EXPECT_EQ(filesIn(folder.path()), QStringList({"kav_probe", "kav_probe.bak", "kav_updater"}));
    const QString handedOver =
        QString::fromUtf8(readFile(markers.filePath("instruction-path-1.0.0.1.txt")));
    EXPECT_FALSE(handedOver.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(handedOver)) << "the updater removed its instruction file";
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(handedOver).absolutePath()));

    // Version 2 was started with every argument alone and the logon without
    // its password; the password is in no command line and no file.
    const QList<QByteArray> args = readFile(markers.filePath("ran-1.0.0.2.txt")).split('\0');
    EXPECT_EQ(args.mid(1, 4),
              QList<QByteArray>({"-a", "7", "-u", ("kav_admin/@" + db.logonDatabase()).toUtf8()}));
    // The test passed the password itself to version 1, so only that start record may contain it.
    // Every other marker and every file in the program's folder must not.
    for (const QString &name : filesIn(markers.path()))
        if (name != "ran-1.0.0.1.txt") { // the test's own start of version 1
            EXPECT_FALSE(readFile(markers.filePath(name)).contains(password.toUtf8()))
                << name.toStdString();
        }
    for (const QString &name : filesIn(folder.path()))
        EXPECT_FALSE(readFile(folder.filePath(name)).contains(password.toUtf8()))
            << name.toStdString();
    EXPECT_TRUE(readFile(markers.filePath("instructions-1.0.0.1.txt")).contains("application="));
}
