/*
 * Checks the foundation routines through tables of cases: command-line switch lookup and in-place
 * password hiding, printf-style formatting, the abort and small helpers, the guard that turns
 * exceptions into error boxes, a property bag whose names ignore case, file-name parts, and the
 * settings-backed memory of hidden messages. Dialogs go to a scripted presenter installed for a
 * scope. A test queues one answer for each box it expects, then reads back the requests that were
 * shown. The hidden-message tests work under their own settings group, which the fixture removes
 * before and after each test so remembered values never carry over.
 */
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_Basis_Imp.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Platform/KavExceptions.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace kav;

TEST(CmdLineSwitch, Lookup)
{
    // The first occurrence that has a value wins, so "-p 3 -p 7" gives "3". When the first has
    // none, a later one counts, so "-p -x -p 7" gives "7". A switch followed by another switch, or
    // given last, yields empty. "--a" is not the switch "a".
    struct Case
    {
        QStringList args;
        QString name;
        bool ignoreCase;
        QString value;
    } cases[] = {
        {{"-u", "-a", "5"}, "u", true, ""},
        {{"-u", "-a", "5"}, "a", true, "5"},
        {{"/U", "kav/pw@db"}, "u", true, "kav/pw@db"},
        {{"/U", "kav/pw@db"}, "u", false, ""},
        {{"-p", "3", "-p", "7"}, "p", true, "3"},
        {{"-p", "-x", "-p", "7"}, "p", true, "7"}, // a later occurrence with a value
        {{"-a"}, "a", true, ""},                   // given last
        {{"5", "-a"}, "a", true, ""},
        {{}, "a", true, ""},
        {{"", "-a", ""}, "a", true, ""}, // empty arguments are blank values
        {{"", "x"}, "", true, ""},       // an empty name needs a bare switch
        {{"-", "x"}, "", true, "x"},
        {{"-a", "-"}, "a", true, ""},
        {{"--a", "1", "-a", "2"}, "a", true, "2"},
        {{"-å", "ø"}, "Å", true, "ø"},
        {{"-a", QString(5000, 'x')}, "a", true, QString(5000, 'x')},
        {{QString(QChar(0)), "-a", QString(QChar(0))}, "a", true, QString(QChar(0))},
    };
    for (const auto &c : cases) {
        // Seeding "stale" proves the call always overwrites the out-parameter, even when the
        // switch is absent or has no value.
        QString value = "stale";
        KavGetCmdLineSwitchValue(c.args, c.name, "-/", c.ignoreCase, value);
        // The joined arguments are cut to 40 characters so the 5000-character case does not flood
        // the failure text.
        EXPECT_EQ(value, c.value) << c.args.join(' ').left(40).toStdString() << " / "
                                  << c.name.toStdString();
    }
}

TEST(CmdLineSwitch, OwnArgumentsWithoutProgramName)
{
    // The test program runs without "-zz"; its own path (starting with "/")
    // must not count as a switch either.
    QString value = "stale";
    // This overload takes no argument list; it reads the running test program's own arguments
    // instead.
    KavGetCmdLineSwitchValue("zz", "-/", true, value);
    EXPECT_EQ(value, "");
}

// The logon's password is overwritten where main() got it, byte for byte,
// wherever the switch and its value are found as KavGetCmdLineSwitchValue
// finds them; what is not a logon's password stays as it was.
TEST(CmdLineSwitch, HidesOnlyTheLogonsPasswordInPlace)
{
    // A masked password keeps its byte length. "hemmelig" (8 bytes) becomes 8 x's, "p/w" becomes
    // 3, and "pø" becomes 3 where the local encoding is UTF-8. The return value says whether
    // anything was masked.
    const struct
    {
        QStringList args; // after the program's name
        bool hidden;
        QStringList after;
    } cases[] = {
        {{"-u", "anne/hemmelig@kav_demo", "-a", "5"},
         true,
         {"-u", "anne/xxxxxxxx@kav_demo", "-a", "5"}},
        {{"/U", "anne/p/w@db"}, true, {"/U", "anne/xxx@db"}}, // a second "/" is the password's
        {{"-u", "anne/pø@db"}, true, {"-u", "anne/xxx@db"}},  // every byte of it
        {{"-u", "anne/@db"}, false, {"-u", "anne/@db"}},      // none given
        {{"-u", "anne@db/pw"}, false, {"-u", "anne@db/pw"}},  // no logon
        {{"-u", "anne/pw"}, false, {"-u", "anne/pw"}},
        {{"-a", "anne/pw@db"}, false, {"-a", "anne/pw@db"}},
        {{"-u", "-a", "anne/pw@db"}, false, {"-u", "-a", "anne/pw@db"}},
        {{}, false, {}},
    };
    for (const auto &c : cases) {
        // storage owns the bytes that argv points into, so the pointers stay valid while the
        // function writes through them. Element 0 stands for the program name.
        std::vector<QByteArray> storage{QByteArrayLiteral("kav")};
        for (const QString &a : c.args)
            storage.push_back(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &a : storage)
            argv.push_back(a.data());
        // The terminating null pointer mirrors main()'s argv; the count passed to the function
        // excludes it.
        argv.push_back(nullptr);
        EXPECT_EQ(KavHideCmdLinePassword(int(storage.size()), argv.data(), "u", "-/", true),
                  c.hidden)
            << c.args.join(' ').toStdString();
        QStringList after;
        // Index 0, the program name, is skipped when the arguments are read back.
        for (size_t i = 1; i < storage.size(); ++i)
            after << QString::fromLocal8Bit(argv[i]);
        EXPECT_EQ(after, c.after) << c.args.join(' ').toStdString();
    }
}

TEST(Format, DirectivesAndErrors)
{
    // "%.3d" pads 5 to "005", "%-4d" left-justifies 7 in four columns, and "%x" prints 255 as
    // upper-case "FF". "%d" also accepts the string "7".
    struct Case
    {
        QString format;
        QVariantList args;
        QString text;
    } cases[] = {
        {"Denne operasjonen %s alle felt", {"markerer"}, "Denne operasjonen markerer alle felt"},
        {"%d av %d", {3, "7"}, "3 av 7"},
        {"[%5s|%-4d|%.3d]", {"ab", 7, 5}, "[   ab|7   |005]"},
        {"%x %.2f %%", {255, 1.005}, "FF 1.00 %"},
        {"100%%", {}, "100%"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KavFormat(c.format, c.args), c.text) << c.format.toStdString();
    // "%s" has no argument, "%" ends in mid-directive, "%q" is unknown even when given an
    // argument, and "%5" has a width but no type. Each of them throws EKavError.
    for (const QString bad : {"%s", "%", "%q", "%5"})
        EXPECT_THROW(KavFormat(bad, bad == "%q" ? QVariantList{1} : QVariantList{}), EKavError)
            << bad.toStdString();
}

TEST(Basis, AbortAndSmallRoutines)
{
    // The abort exception carries a fixed user message; the test fails if nothing is thrown.
    try {
        KavAbortOperation();
        FAIL() << "no exception";
    } catch (const EKavAbort &e) {
        EXPECT_EQ(e.message(), "Operasjon avbrutt.");
    }
    EXPECT_EQ(KavBoolToStr(true), "1");
    EXPECT_EQ(KavBoolToStr(false), "0");
    // A trailing separator lets callers append a file name directly.
    EXPECT_TRUE(KavGetTempPath().endsWith('/'));
    EXPECT_EQ(KavGetAsyncShiftState(), TShiftState()); // no GUI here: nothing is down
}

// The doorway of a user's action: the silent abort says nothing, every other
// error is shown once as an error box with the user's text (the system's own
// message, or what() read as UTF-8), and the answer tells whether the work
// ran to its end.
TEST(Guarded, ShowsEveryErrorButTheSilentAbort)
{
    // Each case names the work, the expected return of KavGuarded, and the text of the single
    // error box, if any.
    const struct
    {
        const char *what;
        std::function<void()> work;
        bool ran;
        QString shown; // empty: no dialog
    } cases[] = {
        {"work that goes through", [] {}, true, QString()},
        {"the silent abort", [] { throw kav::EKavAbort(); }, false, QString()},
        {"the system's own error",
         [] {
             throw kav::EKavError(QStringLiteral("Objektet finst ikkje"), QStringLiteral("X.Y"));
         },
         false, QStringLiteral("Objektet finst ikkje")},
        {"an error from elsewhere in UTF-8",
         [] { throw std::runtime_error("Filen «bål.tif» mangler"); }, false,
         QStringLiteral("Filen «bål.tif» mangler")},
    };
    for (const auto &c : cases) {
        auto script = std::make_shared<kav::test::ScriptedDialogPresenter>();
        kav::ScopedDialogPresenter scoped(script);
        // An answer is queued only when a box is expected, since the scripted presenter answers
        // each box from its queue.
        if (!c.shown.isEmpty())
            script->answer(0);
        // KavGuarded returns true only when the work finishes without throwing.
        EXPECT_EQ(kav::KavGuarded(c.work), c.ran) << c.what;
        // ASSERT stops before shown[0] is read when the count is wrong.
        ASSERT_EQ(script->shown.size(), c.shown.isEmpty() ? 0 : 1) << c.what;
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(script->shown[0].text, c.shown) << c.what;
            EXPECT_EQ(script->shown[0].type, kav::TMsgDlgType::mtError) << c.what;
        }
    }
    // A window that shows errors its own way gets the exception, never the abort.
    QStringList seen;
    // When a handler is passed, no box appears. The handler receives the runtime_error but not the
    // abort, so seen ends with exactly one entry.
    const auto own = [&](const std::exception &e) { seen << kav::KavErrorText(e); };
    EXPECT_FALSE(kav::KavGuarded([] { throw kav::EKavAbort(); }, own));
    EXPECT_FALSE(kav::KavGuarded([] { throw std::runtime_error("æ"); }, own));
    EXPECT_EQ(seen, QStringList{QStringLiteral("æ")});
}

TEST(PropertyBag, ValuesByNameWithoutCase)
{
    // In an empty bag, a missing name gives an invalid QVariant and counts as null.
    TKavProperties bag;
    EXPECT_FALSE(bag.GetValue("Navn").isValid());
    EXPECT_TRUE(bag.IsNull("Navn"));

    bag.SetValue("Navn", "Ting");
    // Names compare without case, so four calls leave three properties. The stored name keeps its
    // first spelling, "Navn", while the value becomes the last one set.
    bag.SetValue("NAVN", "Gjenstand"); // the same property
    // A property set to an empty QVariant exists but is null; 0 is a value, not null.
    bag.SetValue("Tom", QVariant());
    bag.SetValue("Nummer", 0);
    EXPECT_EQ(bag.Count(), 3);
    EXPECT_EQ(bag.GetValue("navn").toString(), "Gjenstand");
    EXPECT_EQ(bag.MustFindProperty("nAvN")->GetName(), "Navn");
    EXPECT_TRUE(bag.IsNull("Tom"));
    EXPECT_FALSE(bag.IsNull("Nummer"));

    // The internal error's text embeds the missing name. No place is given, so place() is empty.
    try {
        bag.MustFindProperty("Mangler");
        FAIL() << "no exception";
    } catch (const EKavInternalError &e) {
        EXPECT_EQ(e.message(),
                  "Intern feil: \n\nForventet å finne en egenskap med navn: \nMangler\n"
                  ", men fant ingen slik egenskap.\n\nVennligst kontakt support dersom dette er "
                  "uventet.");
        EXPECT_EQ(e.place(), "");
    }
}

TEST(FileName, Parts)
{
    // GetFileName drops the directory. GetBaseName drops only the last extension, so
    // "IMG_0001.raw.tif" keeps ".raw". A dot inside a directory name is not an extension, and a
    // trailing "/" leaves both parts empty.
    struct Case
    {
        QString name, fileName, baseName;
    } cases[] = {
        {"/data/foto/IMG_0001.raw.tif", "IMG_0001.raw.tif", "IMG_0001.raw"},
        {"plain", "plain", "plain"},
        {"/data/dir.d/file", "file", "file"},
        {"/data/", "", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        TKAVFilename f(c.name);
        EXPECT_EQ(f.GetName(), c.name);
        EXPECT_EQ(f.GetFileName(), c.fileName) << c.name.toStdString();
        EXPECT_EQ(f.GetBaseName(), c.baseName) << c.name.toStdString();
    }
    TKAVFilename f("a/b.txt");
    // SetName replaces the name, so the parts are then taken from "c/d.xml".
    f.SetName("c/d.xml");
    EXPECT_EQ(f.GetBaseName(), "d");
}

TEST(ViewerArgument, StartsEmpty)
{
    TKAVObjectViewerArgument a;
    EXPECT_EQ(a.GetIntegerValue1(), 0);
    EXPECT_EQ(a.GetIntegerValue2(), 0);
    EXPECT_FALSE(a.GetFlag());
    EXPECT_EQ(a.GetInterfaceValue(), nullptr);
}

// key is given in backslash form for the routines under test. QSettings itself uses the slash path
// of the same group, which SetUp and TearDown remove.
class HiddenMessages : public ::testing::Test
{
protected:
    const QString key = "\\Software\\KAV\\TestHiddenMessages";
    void SetUp() override { QSettings().remove("Software/KAV/TestHiddenMessages"); }
    void TearDown() override { SetUp(); }
    // childKeys lists only values directly in the group, so subgroups such as Answers never appear
    // here.
    QStringList valueNames()
    {
        QSettings s;
        s.beginGroup("Software/KAV/TestHiddenMessages");
        return s.childKeys();
    }
};

TEST_F(HiddenMessages, SignatureHoldsFormatButtonsAndIndexes)
{
    // The signature joins, with '#': the caption, the dialog type as its number (3 for
    // mtConfirmation), the format, each button caption and the two indexes.
    EXPECT_EQ(suppressedMessageSignature("Slett objekt", TMsgDlgType::mtConfirmation,
                                         "Vil du slette %s?", {"&Slett", "&Avbryt"}, 0, 1),
              "Slett objekt#3#Vil du slette %s?#&Slett#&Avbryt#0#1");
    // registryGroup drops the leading backslash and turns the remaining backslashes into slashes.
    EXPECT_EQ(registryGroup("\\Software\\KAV\\HiddenMessages"), "Software/KAV/HiddenMessages");
    EXPECT_EQ(kavHiddenMessagesKey(), "\\Software\\KAV\\HiddenMessages");
}

TEST_F(HiddenMessages, RememberedWithTheirAnswerAndNumberedFillingGaps)
{
    EXPECT_EQ(findSuppressedMessage(key, "A#2#a#OK#0#0", 0), std::nullopt);
    // Remembered messages are numbered in order, Msg1 then Msg2.
    rememberSuppressedMessage(key, "A#2#a#OK#0#0", 0);
    rememberSuppressedMessage(key, "B#3#b#&Ja#&Nei#0#1", 1);
    EXPECT_EQ(valueNames(), (QStringList{"Msg1", "Msg2"}));
    // The stored answer, 1, is returned, not the default of 0 passed in.
    EXPECT_EQ(findSuppressedMessage(key, "B#3#b#&Ja#&Nei#0#1", 0),
              1); // the button pressed, not the default
    // Matching is exact: one trailing space is a different signature.
    EXPECT_EQ(findSuppressedMessage(key, "B#3#b#&Ja#&Nei#0#1 ", 0), std::nullopt);

    // Msg1 deleted by hand: the next hidden message fills the gap.
    QSettings().remove("Software/KAV/TestHiddenMessages/Msg1");
    // The lowest free number is taken, so C lands in Msg1 rather than Msg3.
    rememberSuppressedMessage(key, "C#2#c#OK#0#0", 0);
    QSettings s;
    EXPECT_EQ(s.value("Software/KAV/TestHiddenMessages/Msg1").toString(), "C#2#c#OK#0#0");

    // A value stored without its answer answers the default.
    s.setValue("Software/KAV/TestHiddenMessages/Msg7", "D#2#d#OK#Nei#0#0");
    s.sync();
    EXPECT_EQ(findSuppressedMessage(key, "D#2#d#OK#Nei#0#0", 1), 1);

    // Values whose names are not Msg<n> never match.
    s.setValue("Software/KAV/TestHiddenMessages/msg8", "E#2#e#OK#0#0");
    s.sync();
    EXPECT_EQ(findSuppressedMessage(key, "E#2#e#OK#0#0", 0), std::nullopt);
    // An empty key finds nothing.
    EXPECT_EQ(findSuppressedMessage(QString(), "A#2#a#OK#0#0", 0), std::nullopt);
}

TEST_F(HiddenMessages, ResetDeletesTheKeyUnlessItHoldsAStrangeValue)
{
    // Resetting a key that does not exist neither throws nor creates it.
    KavResetSuppressedMessages(key); // no key: nothing to do
    rememberSuppressedMessage(key, "A#2#a#OK#0#0", 0);
    {
        QSettings s;
        // MsgX is not Msg<n>. Reset throws with its name and deletes nothing, so Msg1 survives
        // alongside it.
        s.setValue("Software/KAV/TestHiddenMessages/MsgX", "?");
    }
    try {
        KavResetSuppressedMessages(key);
        FAIL() << "no exception";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), "Ukjent registernøkkel [MsgX]");
    }
    EXPECT_EQ(valueNames(), (QStringList{"Msg1", "MsgX"}));

    // With the strange value gone, reset removes every message along with its stored answer.
    QSettings().remove("Software/KAV/TestHiddenMessages/MsgX");
    KavResetSuppressedMessages(key);
    EXPECT_TRUE(valueNames().isEmpty());
    EXPECT_EQ(findSuppressedMessage(key, "A#2#a#OK#0#0", 0), std::nullopt);
    EXPECT_FALSE(QSettings().contains("Software/KAV/TestHiddenMessages/Answers/Msg1"));
}

// The user reads the server's sentence; its error number (which the client
// tests) stays out of every dialog, wherever the window put the sentence,
// and nothing else changes.
TEST(DialogPresenter, TheServersErrorNumberIsNotShown)
{
    auto script = std::make_shared<test::ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(script);
    // Each pair gives the text passed in and the text expected in the box. A server error number
    // with its ": " is removed at the start of the text, after ": ", or after a newline. The
    // fourth and fifth texts are left unchanged.
    const std::pair<QString, QString> cases[] = {
        {"ORA-20004: Museumsnummeret MO-10001 tilhører allerede MO-10002.",
         "Museumsnummeret MO-10001 tilhører allerede MO-10002."},
        {"Problem under sammenslåing/splitting, ikke utført: ORA-20004: Feil.",
         "Problem under sammenslåing/splitting, ikke utført: Feil."},
        {"Du har ikke rett.\nORA-20005: Attributtet 7 er maal.",
         "Du har ikke rett.\nAttributtet 7 er maal."},
        {"ORA-00001: unik", "ORA-00001: unik"},
        {"Vanlig tekst", "Vanlig tekst"},
    };
    for (const auto &[text, shown] : cases) {
        script->answer(0);
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, text));
        // last() is the box this iteration just showed.
        EXPECT_EQ(script->shown.last().text, shown);
    }
}
