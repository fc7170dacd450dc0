// The list open and save dialogs on the offscreen platform over the demo
// database, as the demo user kav_bruker: the list kinds and their statements,
// walking and choosing directories, the close checks of both dialogs, the new
// list of the save dialog (committed at once, or refused with the server's
// reason), a directory cycle in the rows, and a directory of 10,000 lists read
// with as many statements as one of ten.
#include "Lib/KAV_DBList/KAV_DBListDialogs.h"

#include "Lib/KAV_DBList/KAV_DBList.h"

#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using namespace kav;
using kav::test::TestDatabase;

namespace {

const QString kBruker = QStringLiteral("kav_bruker");
// The directories inserted below use the literal 2 as forelder_id, so they all sit under this
// directory, and the save test expects its new list to land in katalog_id 2.
constexpr int kBrukerRoot = 2; // "Museumsbruker", kav_bruker's own
constexpr int kFelles = 4;     // shared: everybody reads, group 1 writes
// Table ids matched against tabell_id: the known-kind filter must name them, and the save dialog
// is given kPlaces as the table of the list it makes.
constexpr int kPlaces = 111;
constexpr int kObjects = 102;

// ------------------------------------------------------------------ helpers

QStringList pathOf(const TKavDBListOpenDialog &dialog)
{
    // Collects every entry of the path box in order, from the top "Lister" down to the current
    // directory, so a test compares the whole walk in one expectation.
    QStringList path;
    for (int i = 0; i < dialog.PathBox()->count(); ++i)
        path.append(dialog.PathBox()->itemText(i));
    return path;
}

// Reads only column 0 of each row, the name; sub-directories and lists both appear here, and the
// open tests expect the sub-directories first.
QStringList contentOf(const TKavDBListOpenDialog &dialog)
{
    QStringList names;
    for (int row = 0; row < dialog.ContentModel()->rowCount(); ++row)
        names.append(dialog.ContentModel()->item(row)->text());
    return names;
}

// A cell of the content's row named `name`.
QStandardItem *itemNamed(const TKavDBListOpenDialog &dialog, const QString &name, int column = 0)
{
    // Matches the exact name in column 0 only. A missing or repeated name fails the test here, yet
    // the helper still returns the first match's cell, or null when there is none, so the caller
    // decides whether to go on.
    const auto found = dialog.ContentModel()->findItems(name, Qt::MatchExactly, 0);
    EXPECT_EQ(found.size(), 1) << name.toStdString();
    return found.isEmpty() ? nullptr : dialog.ContentModel()->item(found[0]->row(), column);
}

QPoint pointOf(const TKavDBListOpenDialog &dialog, QStandardItem *item)
{
    // Scrolling first matters in large directories: for a row outside the viewport, for example
    // "Liste 10000" among 10,050 rows, visualRect would give a point that lies outside the
    // viewport.
    dialog.Content()->scrollTo(item->index());
    return dialog.Content()->visualRect(item->index()).center();
}

// Clicks the row as the user does.
void click(const TKavDBListOpenDialog &dialog, const QString &name)
{
    QStandardItem *item = itemNamed(dialog, name);
    // ASSERT_NE in a void helper leaves only this helper, so the click is skipped and the failure
    // is recorded without ending the calling test.
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(dialog.Content()->viewport(), Qt::LeftButton, {}, pointOf(dialog, item));
}

// Double-clicks the row; what it starts has happened when this returns.
void doubleClick(const TKavDBListOpenDialog &dialog, const QString &name)
{
    QStandardItem *item = itemNamed(dialog, name);
    ASSERT_NE(item, nullptr);
    const QPoint at = pointOf(dialog, item);
    // QTest::mouseDClick sends only the double-click event, so a click is sent first to give the
    // view the press and release that a real mouse produces before it.
    QTest::mouseClick(dialog.Content()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(dialog.Content()->viewport(), Qt::LeftButton, {}, at);
    // Lets queued events run, so the directory change or dialog close that the double-click
    // started has taken effect before the caller checks the path, the content or the result.
    QCoreApplication::processEvents();
}

// Closes the modal dialog at the end of a test's steps if they left it open,
// so that a failing step fails the test instead of hanging it.
struct CloseAtEnd
{
    // The widget handed over by whenModalShows. The destructor rejects it only when it is a
    // QDialog that is still visible, so a dialog that an OK or Cancel click already closed is left
    // alone.
    QWidget *modal;
    ~CloseAtEnd()
    {
        if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && dialog->isVisible())
            dialog->reject();
    }
};

void chooseKind(TKavDBListOpenDialog &dialog, const QString &text)
{
    // findText matches the shown text exactly; -1 means the kind is not offered, and the assertion
    // ends the helper before setCurrentIndex(-1) could clear the box.
    const int index = dialog.KindBox()->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    dialog.KindBox()->setCurrentIndex(index);
}

void typeName(TKavDBListOpenDialog &dialog, const QString &name)
{
    // Clears the field first, so that keyClicks replaces the name that a click on a row may
    // already have put there instead of appending to it.
    dialog.NameEdit()->clear();
    QTest::keyClicks(dialog.NameEdit(), name);
}

// Counts the statements every session sends while it lives.
class StatementCounter
{
public:
    // Installs count as the trace sink and keeps the sink it replaced for the destructor to
    // restore, so statements are counted only while this object lives.
    StatementCounter() { m_previous = setStatementTraceSink(&count); }
    ~StatementCounter() { setStatementTraceSink(m_previous); }
    // Returns the number counted since the previous take and sets the count back to zero in one
    // atomic step, so consecutive takes measure separate stretches of work.
    int take() { return counted().exchange(0); }

private:
    static std::atomic<int> &counted()
    {
        // A function-local static, so count, which is a plain function with no object, can reach
        // the same counter that take reads.
        static std::atomic<int> n{0};
        return n;
    }
    static void count(const StatementTrace &) { ++counted(); }
    StatementTraceSink m_previous = nullptr;
};

// A fresh demo database, a meta controller over a session of kav_bruker and a
// presenter that answers the dialogs' messages.
class ListDialogs : public ::testing::Test
{
protected:
    // The last directory and bounds are kept across dialogs for the whole process. Resetting them
    // makes each test start at "Lister" with no remembered bounds, unless the test sets a
    // directory itself.
    void SetUp() override
    {
        KavSetDBListDialogLastDirId(0);
        KavSetDBListDialogLastBounds(QRect());
    }

    PgSession *session() const { return f.session.get(); }
    TKAV_MetaController *controller() const { return f.controller.get(); }

    template<class Dialog>
    std::unique_ptr<Dialog> dialog()
    {
        // The session and meta controller are set before the test touches the dialog; without a
        // controller the dialog is not Active, as InactiveDialogRefusesToRun shows.
        auto d = std::make_unique<Dialog>();
        d->SetSession(session());
        d->SetMetaController(controller());
        return d;
    }

    // A directory of kav_bruker's with a list of each kind of table, a
    // shortcut (not a list) and a sub-directory.
    int makeKindsDirectory() const
    {
        // Directory 921 lies under 920, so "Under" is its only sub-directory. The lists differ in
        // tabell_id (111, 102, null, 0 and 999999), and "Snarvei" is a 'KATALOG' shortcut, which
        // no kind statement returns.
        db.exec(QStringLiteral(
            "insert into kav_museum.lister__katalog (katalog_id, forelder_id, namn, usr, modus) "
            "values (920, 2, 'Typer', 'kav_bruker', 0), (921, 920, 'Under', 'kav_bruker', 0);"
            "insert into kav_museum.lister__liste (katalog_id, namn, usr, modus, tabell_id, "
            "kommentar, snarvegtype, snarveg_til_katalog_id) values "
            "(920, 'Steder', 'kav_bruker', 0, 111, 'Merknad', null, null),"
            "(920, 'Gjenstander', 'kav_bruker', 0, 102, null, null, null),"
            "(920, 'Blandet', 'kav_bruker', 0, null, null, null, null),"
            "(920, 'Null-tabell', 'kav_bruker', 0, 0, null, null, null),"
            "(920, 'Ukjent tabell', 'kav_bruker', 0, 999999, null, null, null),"
            "(920, 'Snarvei', 'kav_bruker', 0, 0, null, 'KATALOG', 921)"));
        return 920;
    }

    // Skips shortcut rows through snarvegtype is null. The name is placed into the SQL text as it
    // stands, so callers must pass names without a single quote.
    int listId(const QString &name) const
    {
        return db
            .scalar(QStringLiteral("select liste_id from kav_museum.lister__liste "
                                   "where namn = '%1' and snarvegtype is null")
                        .arg(name))
            .toInt();
    }

    // Members are built in declaration order: the database first, then the fixture that connects
    // kav_bruker to it, then the presenter, and then the scope that installs that presenter for
    // every dialog message during the test.
    TestDatabase db;
    test::ControllerFixture f{db, -1, true, kBruker};
    std::shared_ptr<test::ScriptedDialogPresenter> presenter =
        std::make_shared<test::ScriptedDialogPresenter>();
    ScopedDialogPresenter scope{presenter};
};

// ----------------------------------------------------------------- list kinds

TEST(ListDialogStatements, KindFilters)
{
    // Each case pairs a kind and the known table ids with the exact SQL fragment that the filter
    // must return.
    struct Case
    {
        int kind;
        QList<int> known;
        QString filter;
    } cases[] = {
        {kavListKindAll, {101}, QString()},
        {kavListKindSeparator, {101}, QString()},
        {kavListKindKnown,
         {101, 111},
         QStringLiteral(" and (tabell_id in (101,111) or tabell_id is null or tabell_id = 0)")},
        // No known table: no empty "in ()", only the lists without a table.
        {kavListKindKnown, {}, QStringLiteral(" and (tabell_id is null or tabell_id = 0)")},
        // A mixed list has no table id or 0.
        {kavListKindMulti, {101}, QStringLiteral(" and (tabell_id is null or tabell_id = 0)")},
        {111, {101}, QStringLiteral(" and tabell_id = 111")},
    };
    // Strings are compared exactly, so the leading space and the order of the ids in "in
    // (101,111)" are part of what is checked.
    for (const Case &c : cases)
        EXPECT_EQ(KavDBListKindFilter(c.kind, c.known), c.filter) << c.kind;
}

TEST_F(ListDialogs, EveryKindStatementRuns)
{
    // Only directory 920 is read, so the five plain lists made there are the whole universe of
    // each case below.
    const int dir = makeKindsDirectory();
    struct Case
    {
        int kind;
        QList<int> known;
        QStringList lists;
    } cases[] = {
        {kavListKindAll, {}, {"Blandet", "Gjenstander", "Null-tabell", "Steder", "Ukjent tabell"}},
        {kavListKindSeparator,
         {},
         {"Blandet", "Gjenstander", "Null-tabell", "Steder", "Ukjent tabell"}},
        {kavListKindKnown, {}, {"Blandet", "Null-tabell"}},
        {kavListKindKnown, {kPlaces}, {"Blandet", "Null-tabell", "Steder"}},
        {kavListKindKnown,
         {kObjects, kPlaces},
         {"Blandet", "Gjenstander", "Null-tabell", "Steder"}},
        {kavListKindMulti, {}, {"Blandet", "Null-tabell"}},
        {kPlaces, {}, {"Steder"}},
        {4711, {}, {}},
    };
    // Across the cases, "Ukjent tabell" shows up only for All and the separator, because 999999 is
    // never a known id, while 4711 as a table kind matches no row at all.
    for (const Case &c : cases) {
        // Runs each generated statement on kav_bruker's own session, so the rows are those this
        // user may read; the expected names are in the order the statement sorts them,
        // alphabetical here.
        const PgResult rows =
            session()->execute(KavDBListDialogListsStatement(dir, c.kind, c.known));
        QStringList names;
        for (int i = 0; i < rows.rowCount(); ++i)
            names.append(rows.text(i, rows.columnIndex(QStringLiteral("namn"))));
        EXPECT_EQ(names, c.lists) << c.kind << " " << c.known.size();
    }
}

// The rights that come with the rows are those the package answers row by row.
TEST_F(ListDialogs, RowsCarryThePackagesRights)
{
    // A list of kav_admin in directory 4 with group 1 and mode 3; the final count expects it to
    // come back as read-only for kav_bruker.
    db.exec(
        QStringLiteral("insert into kav_museum.lister__liste (katalog_id, namn, usr, gruppe_id, "
                       "modus, tabell_id) values (4, 'Bare lese', 'kav_admin', 1, 3, 111)"));
    // Asks the package's own function about one id: the function name is placed into the text,
    // while the id is bound as a parameter.
    auto answerOf = [&](const QString &function, int id) {
        SqlStatement sql(QStringLiteral("select lister__pakke.%1(:id)").arg(function));
        sql.bind(QStringLiteral("id"), id);
        return session()->execute(sql).scalar().toBool();
    };
    int lists = 0;
    int readOnly = 0;
    // Directory 0 is the top "Lister"; 5 and 6 are "Standardnavigator" and "Magasinet", as the
    // path test shows.
    for (int dir : {0, kBrukerRoot, kFelles, 5, 6}) {
        const PgResult rows =
            session()->execute(KavDBListDialogListsStatement(dir, kavListKindAll, {}));
        for (int i = 0; i < rows.rowCount(); ++i) {
            const int id = rows.value(i, QStringLiteral("liste_id")).toInt();
            const bool writeable = rows.value(i, QStringLiteral("skrivbar")).toBool();
            EXPECT_EQ(writeable, answerOf(QStringLiteral("liste_skrivbar"), id)) << id;
            ++lists;
            readOnly += !writeable;
        }
        // Directory rows carry their own skrivbar column, which is checked against the package's
        // katalog_skrivbar for each directory id.
        const PgResult dirs = session()->execute(KavDBListDialogDirectoriesStatement(dir));
        for (int i = 0; i < dirs.rowCount(); ++i) {
            const int id = dirs.value(i, QStringLiteral("katalog_id")).toInt();
            EXPECT_EQ(dirs.value(i, QStringLiteral("skrivbar")).toBool(),
                      answerOf(QStringLiteral("katalog_skrivbar"), id))
                << id;
            readOnly += !dirs.value(i, QStringLiteral("skrivbar")).toBool();
        }
    }
    // Only lower bounds, so extra demo rows do not break the test. At least two read-only rows
    // must be seen, otherwise a constant true in skrivbar would pass every comparison.
    EXPECT_GE(lists, 5);
    EXPECT_GE(readOnly, 2); // "Bare lese" and "Standardnavigator"
}

TEST(ListDialogGlyphs, DrawnInCode)
{
    const QStringList names{"FOLDERUP",    "FOLDERNEW", "LISTLIST",
                            "LISTDETAILS", "FOLDER",    "FOLDEROPEN"};
    QList<QImage> seen;
    for (const QString &name : names) {
        // Each glyph must be a 16 by 16 pixmap with more than 20 non-transparent pixels and must
        // differ from every glyph checked before it.
        const QImage image = KavDBListDialogGlyph(name).toImage();
        ASSERT_EQ(image.size(), QSize(16, 16)) << name.toStdString();
        int inked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(inked, 20) << name.toStdString();
        EXPECT_FALSE(seen.contains(image)) << name.toStdString() << " looks like another glyph";
        seen.append(image);
    }
    // An unknown glyph name yields a null pixmap, not an exception.
    EXPECT_TRUE(KavDBListDialogGlyph(QStringLiteral("NOSUCHGLYPH")).isNull());
}

// ------------------------------------------------------------ the open dialog

TEST_F(ListDialogs, InactiveDialogRefusesToRun)
{
    // Only the session is set. Without a meta controller Active is false, and Execute throws
    // EKavError instead of showing the window.
    TKavDBListOpenDialog withoutController;
    withoutController.SetSession(session());
    EXPECT_FALSE(withoutController.Active());
    try {
        withoutController.Execute();
        FAIL() << "ran without a meta controller";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Dialogen er ikke aktiv"));
    }
}

TEST_F(ListDialogs, OpenKindsAndFirstDirectory)
{
    auto d = dialog<TKavDBListOpenDialog>();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Åpne"));
    EXPECT_TRUE(d->windowFlags().testFlag(Qt::Tool));
    ASSERT_TRUE(d->Active());
    QStringList kinds;
    // The first four kind entries are fixed; one entry per known table id follows them.
    for (int i = 0; i < 4; ++i)
        kinds.append(d->KindBox()->itemText(i));
    EXPECT_EQ(kinds,
              (QStringList{"Alle lister", "Kjente listetyper", "-----------", "Multiliste"}));
    EXPECT_EQ(d->KindBox()->currentIndex(), 0);
    // One kind per object table, and those are the known ones.
    const QStringList known = d->KnownTableIds().split(QLatin1Char(','));
    // KnownTableIds is a comma-separated string, so the box holds 4 plus the number of its ids.
    // For example, three known tables give seven entries.
    EXPECT_EQ(d->KindBox()->count(), 4 + known.size());
    EXPECT_TRUE(known.contains(QString::number(kPlaces)));
    // The "Multiliste" entry carries 0 as its data, the same value a mixed list may hold in
    // tabell_id.
    EXPECT_EQ(d->KindBox()->itemData(d->KindBox()->findText(QStringLiteral("Multiliste"))).toInt(),
              0);

    // The first run of the process starts at "Lister": the top directories the
    // user can read, and no list (none lies there).
    test::whenModalShows([&](QWidget *modal) {
        // whenModalShows runs this callback once the dialog shows modally, inside Execute's loop;
        // the closer makes Execute return even when an expectation fails before Cancel is reached.
        const CloseAtEnd closer{modal};
        EXPECT_EQ(pathOf(*d), QStringList{"Lister"});
        EXPECT_EQ(contentOf(*d), (QStringList{"Felles", "Museumsbruker"}));
        d->CancelButton()->click();
    });
    // Cancel makes Execute return false, leaves no list chosen and shows no message.
    EXPECT_FALSE(d->Execute());
    EXPECT_EQ(d->GetList(), nullptr);
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(ListDialogs, OpenAListByDoubleClick)
{
    auto d = dialog<TKavDBListOpenDialog>();
    test::whenModalShows([&](QWidget *modal) {
        const CloseAtEnd closer{modal};
        // Double-clicking a directory enters it, so the path grows by one entry.
        doubleClick(*d, QStringLiteral("Felles"));
        EXPECT_EQ(pathOf(*d), (QStringList{"Lister", "Felles"}));
        // Sub-directories first, then the lists.
        const QStringList content = contentOf(*d);
        EXPECT_EQ(content.mid(0, 2), (QStringList{"Magasinet", "Standardnavigator"}));
        for (const char *list : {"Alle magasiner", "Blandet utvalg", "Bokser", "Reoler"})
            EXPECT_TRUE(content.mid(2).contains(QString::fromUtf8(list))) << list;
        // Column 1 shows the list's kind and column 2 its comment.
        EXPECT_EQ(itemNamed(*d, QStringLiteral("Blandet utvalg"), 1)->text(),
                  QStringLiteral("Multiliste"));
        EXPECT_EQ(itemNamed(*d, QStringLiteral("Blandet utvalg"), 2)->text(),
                  QStringLiteral("Steder og gjenstander"));
        // Double-clicking a list ends the dialog with that list chosen, so Execute below returns
        // true.
        doubleClick(*d, QStringLiteral("Bokser"));
    });
    ASSERT_TRUE(d->Execute());
    ASSERT_NE(d->GetList(), nullptr);
    EXPECT_EQ(d->GetList()->GetListId(), listId(QStringLiteral("Bokser")));
    EXPECT_EQ(d->GetList()->GetName(), QStringLiteral("Bokser"));
    EXPECT_EQ(d->GetList()->GetTableId(), kPlaces);
    EXPECT_TRUE(d->GetList()->GetWriteable());
    // The directory the dialog ended in is stored for the process, which is why the next dialog
    // opens in "Felles".
    EXPECT_EQ(KavDBListDialogLastDirId(), kFelles);

    // The next dialog of the process starts where this one ended, with its
    // bounds, and with nothing chosen.
    const QRect bounds = KavDBListDialogLastBounds();
    // The bounds of the closed dialog were stored as well; the next dialog must take exactly this
    // geometry.
    EXPECT_TRUE(bounds.isValid());
    auto next = dialog<TKavDBListOpenDialog>();
    test::whenModalShows([&](QWidget *modal) {
        const CloseAtEnd closer{modal};
        EXPECT_EQ(pathOf(*next), (QStringList{"Lister", "Felles"}));
        EXPECT_EQ(next->geometry(), bounds);
        EXPECT_TRUE(next->NameEdit()->text().isEmpty());
        next->CancelButton()->click();
    });
    EXPECT_FALSE(next->Execute());
    EXPECT_EQ(next->GetList(), nullptr);
}

TEST_F(ListDialogs, OpenCloseCheck)
{
    // Starts in "Felles", where "Bokser", "Reoler" and "Alle magasiner" lie.
    KavSetDBListDialogLastDirId(kFelles);
    auto d = dialog<TKavDBListOpenDialog>();
    test::whenModalShows([&](QWidget *modal) {
        const CloseAtEnd closer{modal};
        // A name typed before any list was chosen keeps the window open, silently.
        typeName(*d, QStringLiteral("Bokser"));
        d->OkButton()->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(presenter->shown.isEmpty());

        click(*d, QStringLiteral("Reoler"));
        EXPECT_EQ(d->NameEdit()->text(), QStringLiteral("Reoler"));
        // A name no list of the directory has.
        presenter->answer(0);
        typeName(*d, QStringLiteral("Reol"));
        d->OkButton()->click();
        EXPECT_TRUE(d->isVisible());
        // Exactly one message is shown: the unknown name is refused with "Ukjent liste", and the
        // window stays open.
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Ukjent liste"));
        // The typed name of another list of the directory chooses that one.
        typeName(*d, QStringLiteral("Alle magasiner"));
        d->OkButton()->click();
    });
    ASSERT_TRUE(d->Execute());
    ASSERT_NE(d->GetList(), nullptr);
    EXPECT_EQ(d->GetList()->GetListId(), listId(QStringLiteral("Alle magasiner")));
    EXPECT_EQ(d->GetList()->GetListKind(), 1);
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(ListDialogs, KindsFilterTheContent)
{
    const int dir = makeKindsDirectory();
    auto d = dialog<TKavDBListOpenDialog>();
    // The dialog is shown without Execute, so SetDirId fills the content at once and the test
    // inspects it without a modal loop.
    d->show();
    d->SetDirId(dir);
    const QStringList dirs{"Under"};
    // A table id that is not known shows "(ukjent)", while a null and a 0 tabell_id both show
    // "Multiliste".
    EXPECT_EQ(itemNamed(*d, QStringLiteral("Ukjent tabell"), 1)->text(),
              QStringLiteral("(ukjent)"));
    EXPECT_EQ(itemNamed(*d, QStringLiteral("Null-tabell"), 1)->text(),
              QStringLiteral("Multiliste"));
    EXPECT_EQ(itemNamed(*d, QStringLiteral("Blandet"), 1)->text(), QStringLiteral("Multiliste"));
    EXPECT_EQ(itemNamed(*d, QStringLiteral("Steder"), 2)->text(), QStringLiteral("Merknad"));
    struct Case
    {
        QString kind;
        QStringList lists;
    } cases[] = {
        // The known tables are the model's object tables.
        {"Kjente listetyper", {"Blandet", "Gjenstander", "Null-tabell", "Steder"}},
        {"Multiliste", {"Blandet", "Null-tabell"}},
        {"-----------", {"Blandet", "Gjenstander", "Null-tabell", "Steder", "Ukjent tabell"}},
        {d->KindBox()->itemText(d->KindBox()->findData(kPlaces)), {"Steder"}},
        {"Alle lister", {"Blandet", "Gjenstander", "Null-tabell", "Steder", "Ukjent tabell"}},
    };
    for (const Case &c : cases) {
        chooseKind(*d, c.kind);
        // The sub-directory "Under" stays at the top for every kind; only the lists are filtered.
        EXPECT_EQ(contentOf(*d), dirs + c.lists) << c.kind.toStdString();
    }
}

TEST_F(ListDialogs, PathBoxAndUpButton)
{
    auto d = dialog<TKavDBListOpenDialog>();
    d->show();
    // "Standardnavigator" holds only shortcuts, and they are not lists.
    d->SetDirId(5);
    // A directory that holds only shortcuts shows nothing, because shortcut rows are not lists.
    EXPECT_EQ(pathOf(*d), (QStringList{"Lister", "Felles", "Standardnavigator"}));
    EXPECT_TRUE(contentOf(*d).isEmpty());

    d->SetDirId(6); // "Magasinet" in "Felles"
    EXPECT_EQ(pathOf(*d), (QStringList{"Lister", "Felles", "Magasinet"}));
    EXPECT_TRUE(contentOf(*d).contains(QStringLiteral("Til revisjon")));

    d->UpButton()->click();
    EXPECT_EQ(d->GetDirId(), kFelles);
    EXPECT_EQ(pathOf(*d), (QStringList{"Lister", "Felles"}));

    // Choosing "Lister" in the path box.
    d->PathBox()->showPopup();
    // Key_Up moves from the current entry "Felles" to "Lister" above it, and Return chooses it,
    // which sets directory 0.
    QTest::keyClick(d->PathBox()->view(), Qt::Key_Up);
    QTest::keyClick(d->PathBox()->view(), Qt::Key_Return);
    EXPECT_EQ(d->GetDirId(), 0);
    EXPECT_EQ(pathOf(*d), QStringList{"Lister"});

    // Up at "Lister" stays there.
    d->UpButton()->click();
    EXPECT_EQ(d->GetDirId(), 0);
    EXPECT_EQ(pathOf(*d), QStringList{"Lister"});
    EXPECT_EQ(contentOf(*d), (QStringList{"Felles", "Museumsbruker"}));

    // List and detail style: one of the two is down.
    EXPECT_TRUE(d->ListStyleButton()->isChecked());
    EXPECT_TRUE(d->Content()->isHeaderHidden());
    d->DetailStyleButton()->click();
    EXPECT_FALSE(d->ListStyleButton()->isChecked());
    EXPECT_FALSE(d->Content()->isHeaderHidden());
    EXPECT_FALSE(d->Content()->isColumnHidden(2));
}

TEST_F(ListDialogs, DirectoryCycleEndsTheWalk)
{
    // Two directories that are each other's parent: the rows allow it when
    // written past the package.
    db.exec(QStringLiteral(
        "insert into kav_museum.lister__katalog (katalog_id, forelder_id, namn, usr, modus) "
        "values (900, 2, 'Syklus A', 'kav_bruker', 0), (901, 900, 'Syklus B', 'kav_bruker', 0);"
        "update kav_museum.lister__katalog set forelder_id = 901 where katalog_id = 900"));
    // Starting at 901, the path is built by following parents: 901 to 900 to 901 again. The walk
    // stops at the repeat and gives "Lister", "Syklus A", "Syklus B" instead of looping.
    KavSetDBListDialogLastDirId(901);
    auto d = dialog<TKavDBListOpenDialog>();
    test::whenModalShows([&](QWidget *modal) {
        const CloseAtEnd closer{modal};
        EXPECT_EQ(pathOf(*d), (QStringList{"Lister", "Syklus A", "Syklus B"}));
        EXPECT_EQ(contentOf(*d), QStringList{"Syklus A"});
        doubleClick(*d, QStringLiteral("Syklus A"));
        // Entering 900 starts the same walk from the other end, so the order of the two names is
        // reversed.
        EXPECT_EQ(pathOf(*d), (QStringList{"Lister", "Syklus B", "Syklus A"}));
        d->UpButton()->click();
        // Up follows 900's parent to 901 rather than to "Lister".
        EXPECT_EQ(d->GetDirId(), 901);
        d->CancelButton()->click();
    });
    EXPECT_FALSE(d->Execute());
    // Cancel still stores the directory the dialog ended in.
    EXPECT_EQ(KavDBListDialogLastDirId(), 901);
}

TEST_F(ListDialogs, TenThousandListsWithAConstantNumberOfStatements)
{
    // Directory 910 holds ten lists. Directory 911 holds 10,000 lists, whose modes alternate
    // between 0 and 3 and whose tabell_id is null for every third and 102 otherwise, plus 50
    // sub-directories with ids 1001 to 1050.
    db.exec(QStringLiteral(
        "insert into kav_museum.lister__katalog (katalog_id, forelder_id, namn, usr, modus) "
        "values (910, 2, 'Ti', 'kav_bruker', 0), (911, 2, 'Ti tusen', 'kav_bruker', 0);"
        "insert into kav_museum.lister__liste (katalog_id, namn, usr, modus, tabell_id) "
        "select 910, 'Liste ' || g, 'kav_bruker', 0, 111 from generate_series(1, 10) g "
        "union all "
        "select 911, 'Liste ' || g, 'kav_bruker', case when g % 2 = 0 then 0 else 3 end, "
        "  case when g % 3 = 0 then null else 102 end from generate_series(1, 10000) g;"
        "insert into kav_museum.lister__katalog (katalog_id, forelder_id, namn, usr, modus) "
        "select 1000 + g, 911, 'Under ' || g, 'kav_bruker', 0 from generate_series(1, 50) g"));
    auto d = dialog<TKavDBListOpenDialog>();
    d->show();
    // The first visit reads what a dialog loads only once; the counter starts afterwards, so only
    // the per-directory statements are compared.
    d->SetDirId(910); // what is read once per dialog is not counted
    StatementCounter counter;
    d->SetDirId(910);
    const int few = counter.take();
    EXPECT_EQ(d->ContentModel()->rowCount(), 10);
    d->SetDirId(911);
    const int many = counter.take();
    // All 10,050 rows are shown, because the kind "Alle lister" keeps null table ids as well.
    EXPECT_EQ(d->ContentModel()->rowCount(), 50 + 10000);
    // Equal counts for 10 and 10,050 rows mean the number of statements does not grow with the
    // rows; a query per row would make many exceed few by thousands.
    EXPECT_EQ(many, few);
    EXPECT_LE(few, 6);

    // Choosing lists reads nothing more.
    click(*d, QStringLiteral("Liste 9999"));
    click(*d, QStringLiteral("Liste 10000"));
    EXPECT_EQ(counter.take(), 0);
    ASSERT_NE(d->GetList(), nullptr);
    EXPECT_EQ(d->GetList()->GetName(), QStringLiteral("Liste 10000"));
}

TEST_F(ListDialogs, UnreadableDirectoryErrorIsShownAndTheDialogStaysUsable)
{
    auto d = dialog<TKavDBListOpenDialog>();
    d->show();
    d->SetDirId(kFelles);
    // The lists' table goes away for this user: the list read fails, the
    // directories still show, and the dialog goes on.
    db.exec(QStringLiteral("revoke select on kav_museum.lister__liste from kav_les, kav_bruker, "
                           "kav_skriv, public"));
    presenter->answer(0);
    d->SetDirId(kFelles);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtError);
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("lister__liste")));
    EXPECT_EQ(contentOf(*d), (QStringList{"Magasinet", "Standardnavigator"}));
    // Going up reads again, and the list read at the top fails too, so a second error is shown
    // while the top directories still appear.
    presenter->answer(0);
    d->UpButton()->click();
    EXPECT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(contentOf(*d), (QStringList{"Felles", "Museumsbruker"}));
}

// ------------------------------------------------------------ the save dialog

TEST_F(ListDialogs, SaveKinds)
{
    struct Case
    {
        bool multi;
        int table;
        QStringList firstKinds;
        // The case's expected number of table entries after the fixed kinds.
        int tableKinds; // -1: every object table
    } cases[] = {
        {false, 0, {"Alle lister", "-----------"}, -1},
        {true, 0, {"Alle lister", "-----------", "Multiliste"}, -1},
        {true, kPlaces, {"Alle lister", "-----------", "Multiliste"}, 1},
        {false, kObjects, {"Alle lister", "-----------"}, 1},
    };
    auto open = dialog<TKavDBListOpenDialog>();
    // The number of object tables, taken from the open dialog's known ids, is the count expected
    // when the save dialog has no table.
    const int objectTables = open->KnownTableIds().split(QLatin1Char(',')).size();
    for (const Case &c : cases) {
        TKavDBListSaveDialog d;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Lagre som"));
        // Whether "Multiliste" is offered is set before the session and controller, and the test
        // expects the kind box to reflect it.
        d.SetMultiListAllowed(c.multi);
        d.SetSession(session());
        d.SetMetaController(controller());
        d.SetTableId(c.table);
        ASSERT_TRUE(d.Active());
        QStringList first;
        for (int i = 0; i < c.firstKinds.size(); ++i)
            first.append(d.KindBox()->itemText(i));
        EXPECT_EQ(first, c.firstKinds);
        // Entries after the fixed kinds: every object table when the table id is 0, only the given
        // table otherwise.
        const int tables = d.KindBox()->count() - c.firstKinds.size();
        EXPECT_EQ(tables, c.tableKinds < 0 ? objectTables : c.tableKinds);
        // The last table is chosen.
        EXPECT_EQ(d.KindBox()->currentIndex(), d.KindBox()->count() - 1);
        if (c.table) {
            EXPECT_EQ(d.KindBox()->currentData().toInt(), c.table);
        }
    }
}

TEST_F(ListDialogs, SaveIntoANewListCommitsIt)
{
    // Starts in kav_bruker's own directory, where he may create lists.
    KavSetDBListDialogLastDirId(kBrukerRoot);
    auto d = dialog<TKavDBListSaveDialog>();
    d->SetTableId(kPlaces);
    test::whenModalShows([&](QWidget *modal) {
        const CloseAtEnd closer{modal};
        EXPECT_EQ(pathOf(*d), (QStringList{"Lister", "Museumsbruker"}));
        typeName(*d, QStringLiteral("Nye steder"));
        // OK with a name that no list of the directory has creates the list in the current
        // directory.
        d->OkButton()->click();
    });
    ASSERT_TRUE(d->Execute());
    ASSERT_NE(d->GetList(), nullptr);
    EXPECT_EQ(d->GetList()->GetName(), QStringLiteral("Nye steder"));
    EXPECT_EQ(d->GetList()->GetTableId(), kPlaces);
    EXPECT_EQ(d->GetList()->GetListKind(), 0);
    EXPECT_TRUE(d->GetList()->GetWriteable());
    // Committed at once: another session sees it, nothing waits for a commit.
    EXPECT_FALSE(session()->hasUncommittedWork());
    EXPECT_EQ(d->GetList()->GetListId(), listId(QStringLiteral("Nye steder")));
    // db.scalar checks from outside kav_bruker's session, so finding the row with directory 2,
    // table 111 and owner kav_bruker proves it was committed.
    EXPECT_EQ(db.scalar(QStringLiteral("select katalog_id || ':' || tabell_id || ':' || usr from "
                                       "kav_museum.lister__liste where namn = 'Nye steder'")),
              QStringLiteral("2:111:kav_bruker"));
    EXPECT_TRUE(presenter->shown.isEmpty());

    // A mixed list has no table.
    auto multi = dialog<TKavDBListSaveDialog>();
    multi->SetMultiListAllowed(true);
    test::whenModalShows([&](QWidget *modal) {
        const CloseAtEnd closer{modal};
        // With "Multiliste" chosen, the new list has no table, and coalesce makes a stored null or
        // 0 both read as "0".
        chooseKind(*multi, QStringLiteral("Multiliste"));
        typeName(*multi, QStringLiteral("Alt mulig"));
        multi->OkButton()->click();
    });
    ASSERT_TRUE(multi->Execute());
    ASSERT_NE(multi->GetList(), nullptr);
    EXPECT_EQ(multi->GetList()->GetTableId(), 0);
    EXPECT_EQ(
        db.scalar(QStringLiteral("select coalesce(tabell_id, 0) from kav_museum.lister__liste "
                                 "where namn = 'Alt mulig'")),
        QStringLiteral("0"));
}

TEST_F(ListDialogs, SaveCloseCheck)
{
    // A list kav_bruker reads but may not change.
    db.exec(
        QStringLiteral("insert into kav_museum.lister__liste (katalog_id, namn, usr, gruppe_id, "
                       "modus, tabell_id) values (4, 'Bare lese', 'kav_admin', 1, 3, 111)"));
    KavSetDBListDialogLastDirId(kFelles);
    struct Case
    {
        // Whether an existing list may be chosen to add to; when it is false, naming "Bokser" is
        // refused.
        bool append;
        QString kind; // empty: as the dialog starts
        QString name;
        // The expected message text; it also decides whether an answer is queued for the
        // presenter.
        QString message; // empty: the window closes
    } cases[] = {
        {true, "", "Bare lese", "Du har ikke skriverettigheter på lista"},
        {false, "", "Bokser", "Du kan ikke legge objekter til denne lista"},
        {true, "Alle lister", "Finnes ikke", "Velg listetype"},
        {true, "-----------", "Finnes ikke", "Velg listetype"},
        {true, "", "", ""}, // an empty name keeps the window open, silently
        {true, "", "Bokser", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " / " + c.kind.toStdString());
        auto d = dialog<TKavDBListSaveDialog>();
        d->SetAppendAllowed(c.append);
        d->SetTableId(kPlaces);
        // Set again for each case, because the previous case's close or cancel stored the
        // directory it ended in.
        KavSetDBListDialogLastDirId(kFelles);
        bool stayedOpen = false;
        test::whenModalShows([&](QWidget *modal) {
            const CloseAtEnd closer{modal};
            if (!c.kind.isEmpty())
                chooseKind(*d, c.kind);
            typeName(*d, c.name);
            if (!c.message.isEmpty())
                presenter->answer(0);
            d->OkButton()->click();
            // Read right after the click, before the cancel below, so it records whether the close
            // check kept the window open.
            stayedOpen = d->isVisible();
            if (stayedOpen)
                d->CancelButton()->click();
        });
        const bool ok = d->Execute();
        // Only a nonempty name with no message closes the dialog; an empty name keeps it open
        // without a message.
        const bool closes = c.message.isEmpty() && !c.name.isEmpty();
        EXPECT_EQ(ok, closes);
        EXPECT_EQ(stayedOpen, !closes);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(presenter->shown.isEmpty());
        } else {
            ASSERT_EQ(presenter->shown.size(), 1);
            EXPECT_EQ(presenter->shown[0].text, c.message);
        }
        if (closes) {
            ASSERT_NE(d->GetList(), nullptr);
            EXPECT_EQ(d->GetList()->GetListId(), listId(c.name));
        } else {
            // Each refused case ends with Cancel, and GetList must be null after it.
            EXPECT_EQ(d->GetList(), nullptr); // the cancel clears it
        }
        presenter->shown.clear();
    }
    // None of the refused cases made the list they named.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.lister__liste "
                                       "where namn = 'Finnes ikke'")),
              QStringLiteral("0"));
}

TEST_F(ListDialogs, VelgListetypeDoesNotRememberTheDirectory)
{
    KavSetDBListDialogLastDirId(kFelles);
    auto d = dialog<TKavDBListSaveDialog>();
    d->show();
    // Moves to "Magasinet" before the refusal; the refused OK must not store it, and only the
    // cancel stores it.
    d->SetDirId(6);
    chooseKind(*d, QStringLiteral("Alle lister"));
    typeName(*d, QStringLiteral("Ny"));
    presenter->answer(0);
    d->OkButton()->click();
    EXPECT_EQ(presenter->shown.value(0).text, QStringLiteral("Velg listetype"));
    EXPECT_EQ(KavDBListDialogLastDirId(), kFelles);
    d->CancelButton()->click();
    EXPECT_EQ(KavDBListDialogLastDirId(), 6);
}

TEST_F(ListDialogs, RefusedCreateShowsTheServersReason)
{
    // What the server says when kav_bruker makes a list in "Lister".
    QString reason;
    try {
        // Asks the package directly, on a separate session of kav_bruker, to make a list in
        // directory 0 for kPlaces, and keeps the server's message from the error as the expected
        // reason.
        ServerCall call(QStringLiteral("lister__pakke"), QStringLiteral("liste_ny"));
        call.arg(QVariant()).arg(0).arg(kPlaces).arg(QStringLiteral("Probe"));
        auto probe = test::connectedSession(db, kBruker);
        probe->call(call);
    } catch (const DatabaseError &e) {
        reason = e.serverMessage();
    }
    // An empty reason would make the text comparison below prove nothing.
    ASSERT_FALSE(reason.isEmpty());

    auto d = dialog<TKavDBListSaveDialog>();
    d->SetTableId(kPlaces);
    test::whenModalShows([&](QWidget *modal) {
        const CloseAtEnd closer{modal};
        EXPECT_EQ(pathOf(*d), QStringList{"Lister"});
        typeName(*d, QStringLiteral("Ikke her"));
        presenter->answer(0);
        d->OkButton()->click();
        EXPECT_TRUE(d->isVisible());
        d->CancelButton()->click();
    });
    EXPECT_FALSE(d->Execute());
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtError);
    // The dialog prefixes the server's message with its own text and shows it as an error, while
    // the window stays open until Cancel.
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Kan ikke opprette liste: ") + reason);
    EXPECT_EQ(d->GetList(), nullptr);
    // The refused create leaves no open transaction on the dialog's session.
    EXPECT_FALSE(session()->hasUncommittedWork());
}

// ------------------------------------------------------------- one directory

TEST_F(ListDialogs, DirectoryReadRenameAndNode)
{
    QStandardItemModel tree;
    auto *top = new QStandardItem(QStringLiteral("Lister"));
    tree.appendRow(top);
    // Given a parent node, the directory reads its row and appends its own node under that parent.
    TKavDBDirectory dir(session(), top, kFelles);
    EXPECT_EQ(dir.Name(), QStringLiteral("Felles"));
    EXPECT_EQ(dir.ParentId(), 0);
    EXPECT_EQ(dir.Owner(), QStringLiteral("kav_admin"));
    EXPECT_EQ(dir.GroupId(), 1);
    EXPECT_EQ(dir.ProtMode(), 4);
    EXPECT_TRUE(dir.Expanded());
    EXPECT_TRUE(dir.Writeable());
    ASSERT_NE(dir.Node(), nullptr);
    EXPECT_EQ(dir.Node()->parent(), top);
    EXPECT_EQ(dir.Node()->text(), QStringLiteral("Felles"));
    // A list's SetParentNode reads the directory's id from the node.
    EXPECT_EQ(dir.Node()->data(KavDBListDirectoryIdRole).toInt(), kFelles);
    // OfNode finds the directory object behind its node and gives null for a node no directory
    // made.
    EXPECT_EQ(TKavDBDirectory::OfNode(dir.Node()), &dir);
    EXPECT_EQ(TKavDBDirectory::OfNode(top), nullptr);

    // With no parent node, the directory makes no node.
    TKavDBDirectory own(session(), nullptr, kBrukerRoot);
    EXPECT_EQ(own.Node(), nullptr);
    // The rename is committed at once: the value is read back through the test database and
    // nothing is left pending.
    own.SetName(QStringLiteral("Mine lister"));
    EXPECT_EQ(own.Name(), QStringLiteral("Mine lister"));
    EXPECT_FALSE(session()->hasUncommittedWork());
    EXPECT_EQ(db.scalar(QStringLiteral("select namn from kav_museum.lister__katalog "
                                       "where katalog_id = 2")),
              QStringLiteral("Mine lister"));

    // A refused rename changes nothing here and leaves nothing pending.
    EXPECT_THROW(dir.SetName(QStringLiteral("Ikke mitt")), DatabaseError);
    EXPECT_EQ(dir.Name(), QStringLiteral("Felles"));
    EXPECT_EQ(dir.Node()->text(), QStringLiteral("Felles"));
    EXPECT_FALSE(session()->hasUncommittedWork());

    // An unreadable directory fails at construction with EKavError, unlike a refused setter, which
    // throws DatabaseError.
    EXPECT_THROW(TKavDBDirectory(session(), nullptr, 1), EKavError); // not readable
}

// Every setter of a directory: the server's rule decides, the value is
// stored only after the commit, and a refusal changes nothing here, leaves
// nothing pending and tells nobody.
TEST_F(ListDialogs, DirectorySettersFollowTheServersRules)
{
    db.exec(QStringLiteral(
        "insert into kav_museum.lister__katalog (katalog_id, forelder_id, namn, usr, modus) "
        "values (930, 2, 'Flytt', 'kav_bruker', 0), (931, 2, 'Mål', 'kav_bruker', 0), "
        "(932, 930, 'Under', 'kav_bruker', 0)"));
    QList<int> heard;
    // The listener receives a directory id; after each accepted change to a directory under 2 it
    // hears 2, the parent's id.
    const int token = KavAddDBListDirectoryListener([&](int Dir) { heard.append(Dir); });
    // Removes the listener when the test ends, even when an assertion returns early, so no later
    // test calls into this test's captured list.
    struct Removed
    {
        int token;
        ~Removed() { KavRemoveDBListDirectoryListener(token); }
    } removed{token};
    // Maps a null column to "<null>", so a stored null can be told apart from an empty string.
    auto column = [&](int dir, const QString &name) {
        return db.scalar(QStringLiteral("select coalesce(%1::text, '<null>') from "
                                        "kav_museum.lister__katalog where katalog_id = %2")
                             .arg(name)
                             .arg(dir));
    };
    using Set = std::function<void(TKavDBDirectory &)>;
    using Get = std::function<QString(const TKavDBDirectory &)>;
    const Get owner = [](const TKavDBDirectory &d) { return d.Owner(); };
    const Get group = [](const TKavDBDirectory &d) { return QString::number(d.GroupId()); };
    const Get mode = [](const TKavDBDirectory &d) { return QString::number(d.ProtMode()); };
    const Get type = [](const TKavDBDirectory &d) { return d.DirType(); };
    struct Case
    {
        const char *what;
        int dir;
        Set set;
        Get get;
        QString column;
        bool refused;
        QString value = {};  // the getter's answer afterwards
        QString stored = {}; // the column afterwards
    };
    const QString usr = QStringLiteral("usr"), gruppe = QStringLiteral("gruppe_id"),
                  modus = QStringLiteral("modus"), katalogtype = QStringLiteral("katalogtype");
    const QString null = QStringLiteral("<null>");
    const Case cases[] = {
        {"his group", 930, [](auto &d) { d.SetGroupId(2); }, group, gruppe, false, "2", "2"},
        {"no group", 930, [](auto &d) { d.SetGroupId(0); }, group, gruppe, false, "0", null},
        {"a group he is not in", 930, [](auto &d) { d.SetGroupId(77); }, group, gruppe, true},
        {"a mode", 930, [](auto &d) { d.SetProtMode(2); }, mode, modus, false, "2", "2"},
        {"an unknown mode", 930, [](auto &d) { d.SetProtMode(9); }, mode, modus, true},
        {"a navigator", 930, [](auto &d) { d.SetDirType(QStringLiteral("NAVIGATOR")); }, type,
         katalogtype, false, "NAVIGATOR", "NAVIGATOR"},
        {"a standard navigator", 930,
         [](auto &d) { d.SetDirType(QStringLiteral("STANDARDNAVIGATOR")); }, type, katalogtype,
         true},
        {"an unknown type", 930, [](auto &d) { d.SetDirType(QStringLiteral("ANNA")); }, type,
         katalogtype, true},
        {"an ordinary directory", 930, [](auto &d) { d.SetDirType(QString()); }, type, katalogtype,
         false, "", null},
        {"a stranger as owner", 930, [](auto &d) { d.SetOwner(QStringLiteral("ingen")); }, owner,
         usr, true},
        {"another's directory's owner", kFelles,
         [](auto &d) { d.SetOwner(QStringLiteral("kav_bruker")); }, owner, usr, true},
        {"another's directory's group", kFelles, [](auto &d) { d.SetGroupId(2); }, group, gruppe,
         true},
        {"another's directory's mode", kFelles, [](auto &d) { d.SetProtMode(5); }, mode, modus,
         true},
        {"another's directory's type", kFelles,
         [](auto &d) { d.SetDirType(QStringLiteral("NAVIGATOR")); }, type, katalogtype, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TKavDBDirectory dir(session(), nullptr, c.dir);
        // Values from before the call let a refused case prove that neither the object nor the row
        // changed.
        const QString before = c.get(dir);
        const QString stored = column(c.dir, c.column);
        heard.clear();
        // A group of 0 and an empty type are stored as null, while the getters answer "0" and "".
        if (c.refused) {
            EXPECT_THROW(c.set(dir), DatabaseError);
            EXPECT_EQ(c.get(dir), before);
            EXPECT_EQ(column(c.dir, c.column), stored);
            EXPECT_TRUE(heard.isEmpty());
        } else {
            c.set(dir);
            EXPECT_EQ(c.get(dir), c.value);
            EXPECT_EQ(column(c.dir, c.column), c.stored);
            // Each accepted change on directory 930 is reported once, with its parent's id.
            EXPECT_EQ(heard, QList<int>{2});
        }
        EXPECT_FALSE(session()->hasUncommittedWork());
    }

    // The mode decides whether he may write: a directory he gives away to
    // a user who keeps it private is no longer his to write (nor to read).
    TKavDBDirectory given(session(), nullptr, 931);
    EXPECT_TRUE(given.Writeable());
    given.SetOwner(QStringLiteral("kav_admin"));
    EXPECT_EQ(given.Owner(), QStringLiteral("kav_admin"));
    EXPECT_EQ(column(931, usr), QStringLiteral("kav_admin"));
    EXPECT_FALSE(given.Writeable());
    EXPECT_THROW(given.SetProtMode(5), DatabaseError);
}

// A move: below another directory of his, not to the top (administrators
// only) and not below itself; its node leaves the parent node it stood under.
TEST_F(ListDialogs, DirectoryMovesAndItsNodeGoes)
{
    db.exec(QStringLiteral(
        "insert into kav_museum.lister__katalog (katalog_id, forelder_id, namn, usr, modus) "
        "values (940, 2, 'Flytt', 'kav_bruker', 0), (941, 2, 'Mål', 'kav_bruker', 0), "
        "(942, 940, 'Under', 'kav_bruker', 0)"));
    QList<int> heard;
    const int token = KavAddDBListDirectoryListener([&](int Dir) { heard.append(Dir); });
    struct Removed
    {
        int token;
        ~Removed() { KavRemoveDBListDirectoryListener(token); }
    } removed{token};
    QStandardItemModel tree;
    auto *root = new QStandardItem(QStringLiteral("Museumsbruker"));
    tree.appendRow(root);
    TKavDBDirectory dir(session(), root, 940);
    ASSERT_NE(dir.Node(), nullptr);
    ASSERT_EQ(root->rowCount(), 1);

    // Targets: 0 (the top), 942 (its own child), 940 (itself) and 1004, an id none of this test's
    // rows has. Each is refused, and node, parent and session are checked to be unchanged.
    for (int target : {0, 942, 940, kFelles + 1000}) {
        SCOPED_TRACE(target);
        // Any exception is accepted, since the refusals may come from different checks.
        EXPECT_ANY_THROW(dir.SetParentId(target));
        EXPECT_EQ(dir.ParentId(), 2);
        EXPECT_EQ(root->rowCount(), 1);
        EXPECT_NE(dir.Node(), nullptr);
        EXPECT_FALSE(session()->hasUncommittedWork());
    }
    EXPECT_TRUE(heard.isEmpty());
    // A move to another directory of kav_bruker's is accepted and committed.
    dir.SetParentId(941);
    EXPECT_EQ(dir.ParentId(), 941);
    EXPECT_EQ(db.scalar(QStringLiteral("select forelder_id from kav_museum.lister__katalog where "
                                       "katalog_id = 940")),
              QStringLiteral("941"));
    // The node leaves its parent node, which had only this row and now has none.
    EXPECT_EQ(dir.Node(), nullptr);
    EXPECT_EQ(root->rowCount(), 0);
    // The listener hears the old parent 2 first and then the new parent 941.
    EXPECT_EQ(heard, (QList<int>{2, 941}));
    EXPECT_FALSE(session()->hasUncommittedWork());
}

} // namespace
