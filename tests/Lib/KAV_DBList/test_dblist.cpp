// The saved list object against the demo database: reading a list, the
// setters (which call before they store), making and deleting lists, the
// kinds and their id SQL, the member iterator, adding and removing members
// (shown errors, nothing left pending), the item that shows a list, and two
// sessions working on one list at once.
#include "Lib/KAV_DBList/KAV_DBList.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

using namespace kav;
using kav::test::TestDatabase;

namespace {

// Every test gets its own copy of the demo database, a scripted dialog presenter installed for the
// test's lifetime, the metadata controller and a session logged on as kav_bruker. The helpers read
// and write the list tables through db, outside the tested session, so they see only committed
// work and can change rows behind a list's back. A list is made with TKavDBList::Create and then
// filled by LoadFromDatabase or CreateNew. Most checks compare an object's getter with the stored
// column and then call expectClean on the session that did the work. A dialog's answer must be
// queued with answer() before the call that shows it, and every shown dialog is recorded in shown.
const QString kBruker = QStringLiteral("kav_bruker");
// Second user: reads lists of others, and is refused where kav_bruker is allowed.
const QString kLesar = QStringLiteral("kav_lesar");
// Table id of places, looked up in the metadata through meta.table(kPlaces).
constexpr int kPlaces = 111;
// Table id of objects, the table "Mine gjenstander" is stored with.
constexpr int kObjects = 102;
// Directory id in which kav_bruker may create lists; directory 1 serves below as one the user may
// not write in.
constexpr int kBrukerRoot = 2;

// Members are built top to bottom, so the database exists before the controller and the session
// that connect to it, and the dialog scope is in place before any list can show a message.
class DBList : public ::testing::Test
{
protected:
    TestDatabase db; // a fresh copy per test
    std::shared_ptr<test::ScriptedDialogPresenter> dialogs =
        std::make_shared<test::ScriptedDialogPresenter>();
    // Installs dialogs as the presenter while the fixture lives, so questions and warnings are
    // answered from its script and recorded in shown.
    ScopedDialogPresenter scoped{dialogs};
    // Supplies meta.controller for every list made here and meta.table() to look tables up by id.
    test::ControllerFixture meta{db};
    // The session every list uses unless a test passes another one.
    std::unique_ptr<PgSession> session = test::connectedSession(db, kBruker);

    // Rows with snarvegtype set are left out, so only the list's own row matches. A name with no
    // row gives a null scalar, which toInt turns into 0.
    int idOf(const QString &name)
    {
        return db
            .scalar(QStringLiteral("select liste_id from kav_museum.lister__liste where namn = "
                                   "'%1' and snarvegtype is null")
                        .arg(name))
            .toInt();
    }
    // The column text goes into the SELECT as is, so an expression such as coalesce(gruppe_id, 0)
    // works as well. A deleted row gives a null QString.
    QString column(int listId, const QString &column)
    {
        return db.scalar(
            QStringLiteral("select %1 from kav_museum.lister__liste where liste_id = %2")
                .arg(column)
                .arg(listId));
    }
    // The where text is appended after the liste_id filter and must start with "and", e.g.
    // members(id, "and xpos is not null").
    int members(int listId, const QString &where = QString())
    {
        return db
            .scalar(QStringLiteral("select count(*) from kav_museum.lister__listedata where "
                                   "liste_id = %1 %2")
                        .arg(listId)
                        .arg(where))
            .toInt();
    }
    // A null on means the fixture's kav_bruker session.
    std::shared_ptr<TKavDBList> load(const QString &name, PgSession *on = nullptr)
    {
        auto list = TKavDBList::Create(on ? on : session.get(), meta.controller.get());
        list->LoadFromDatabase(idOf(name));
        return list;
    }
    // Everybody may read the list, only its owner change it.
    void readOnlyForOthers(const QString &name)
    {
        // Written through db, so the mode is in place for every session that loads the list
        // afterwards.
        db.exec(QStringLiteral("update kav_museum.lister__liste set modus = 3 where namn = '%1'")
                    .arg(name));
    }
    // A list's own SQL as an administrator stores it (the user may not).
    void storeSql(int listId, const QString &sql)
    {
        QString literal = sql;
        // Doubles each single quote so the SQL fits in a quoted literal: select nextval('x')
        // becomes select nextval(''x'').
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        // Goes straight to the row through db, bypassing the setter that refuses
        // non-administrators; the list must be loaded again to see it.
        db.exec(QStringLiteral("update kav_museum.lister__liste set sporring = '%1' where "
                               "liste_id = %2")
                    .arg(literal)
                    .arg(listId));
    }
    // Nothing of the last change waits for a commit or a rollback.
    void expectClean(PgSession &s, const char *after)
    {
        // The after text labels which step left work behind.
        EXPECT_FALSE(s.inTransaction()) << after;
        EXPECT_FALSE(s.hasUncommittedWork()) << after;
    }
    // Decimal ids from from to from+count-1, e.g. ids(2000000, 3) gives 2000000, 2000001 and
    // 2000002.
    QStringList ids(int from, int count)
    {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << QString::number(from + i);
        return out;
    }
    // Objects with the ids the cases add: members must be rows of their table.
    void makeObjects(int from, int count)
    {
        // generate_series includes both ends, so makeObjects(900001, 3) inserts 900001, 900002 and
        // 900003. Every row takes the smallest objecttypeid, so no type has to be given.
        db.exec(QStringLiteral("insert into kav_museum.object (objectid, objecttypeid) select g, "
                               "(select min(objecttypeid) from kav_museum.objecttyper) from "
                               "generate_series(%1, %2) g")
                    .arg(from)
                    .arg(from + count - 1));
    }
};

// ------------------------------------------------------------------ builders

TEST(DBListPure, KindOfQuery)
{
    // Kind 0 for empty text. Kind 2 when the text, after leading whitespace of any sort, starts
    // with <query> in any case. Kind 1 for any other text: "<QUERY" without its bracket and
    // "x<QUERY>" both count as plain SQL.
    const struct
    {
        const char *query;
        quint8 kind;
    } cases[] = {
        {"", 0},       {"select 1", 1}, {"   <query><Node/></query>", 2}, {"\r\n\t<QuErY>", 2},
        {"<QUERY", 1}, {"x<QUERY>", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KavDBListKindOfQuery(QString::fromUtf8(c.query)), c.kind) << c.query;
}

TEST(DBListPure, IdArraysTakeIntegersOnly)
{
    // An empty list still gives the braces.
    EXPECT_EQ(KavDBListIdArray({}), QStringLiteral("{}"));
    // Surrounding spaces are trimmed from each id.
    EXPECT_EQ(KavDBListIdArray({QStringLiteral("1"), QStringLiteral(" 22 ")}),
              QStringLiteral("{1,22}"));
    // Collection ids are bigint: past 32 bits up to the last 64-bit value.
    EXPECT_EQ(KavDBListIdArray({QStringLiteral("2147483648"), QStringLiteral("99999999999"),
                                QStringLiteral("-9223372036854775808"),
                                QStringLiteral("9223372036854775807")}),
              QStringLiteral("{2147483648,99999999999,-9223372036854775808,"
                             "9223372036854775807}"));
    // Each bad entry follows a good one, so one bad id fails the whole call. The last entry is one
    // past the largest 64-bit value.
    for (const char *bad : {"", "1.5", "x", "1}", "1,2", "9223372036854775808"})
        EXPECT_THROW(KavDBListIdArray({QStringLiteral("1"), QString::fromUtf8(bad)}), EKavError)
            << bad;

    // A null variant, a brace literal and a QVariantList are all read, and the order is kept:
    // {3,1,2} stays 3, 1, 2.
    const struct
    {
        QVariant value;
        QStringList ids;
    } answers[] = {
        {QVariant(), {}},
        {QVariant(QStringLiteral("{}")), {}},
        {QVariant(QStringLiteral("{3,1,2}")), {"3", "1", "2"}},
        {QVariant(QVariantList{4, 5}), {"4", "5"}},
    };
    for (const auto &a : answers)
        EXPECT_EQ(KavDBListIdsOfArray(a.value), a.ids) << a.value.toString().toStdString();
}

TEST(DBListPure, ObjectIdSqlOfEachKind)
{
    // A plain list lists the members of every table: no table filter.
    EXPECT_EQ(KavDBListObjectIDsSQL(42, 111, QString(), nullptr),
              QStringLiteral("select objekt_id from lister__listedata where liste_id = 42"));
    // A query list's own SQL only as one closed SELECT.
    EXPECT_EQ(KavDBListObjectIDsSQL(42, 111, QStringLiteral("select 1 /* x */"), nullptr),
              QStringLiteral("(select 1  )"));
    // Each must throw: a second statement after a semicolon, a parenthesis that would close the
    // wrapper early, a statement that is no SELECT, and a bind parameter.
    for (const char *bad : {"select 1; delete from kav_museum.sted", "select 1) union (select 2",
                            "delete from kav_museum.sted", "select :x"})
        EXPECT_THROW(KavDBListObjectIDsSQL(42, 111, QString::fromUtf8(bad), nullptr), EKavError)
            << bad;
    // A saved search needs the model.
    EXPECT_THROW(KavDBListObjectIDsSQL(42, 111, QStringLiteral("<QUERY></QUERY>"), nullptr),
                 EKavAssertion);
}

// ------------------------------------------------------------------ reading

TEST_F(DBList, LoadReadsTheRowAndWritesNothingBack)
{
    const int id = idOf(QStringLiteral("Bokser"));
    // The endra column is read before the load and compared after it, so any write made by loading
    // would show as a changed value.
    const QString changed = column(id, QStringLiteral("endra"));
    auto list = load(QStringLiteral("Bokser"));
    EXPECT_EQ(list->GetListId(), id);
    EXPECT_EQ(list->GetName(), QStringLiteral("Bokser"));
    EXPECT_EQ(list->GetDirectoryId(), 4);
    EXPECT_EQ(list->GetOwner(), QStringLiteral("kav_admin"));
    EXPECT_EQ(list->GetGroupId(), 1);
    EXPECT_EQ(list->GetMode(), 4);
    EXPECT_EQ(list->GetTableId(), kPlaces);
    EXPECT_EQ(list->GetComment(), QStringLiteral("De første boksene i magasinet"));
    // Kind 0: the row holds no SQL of its own.
    EXPECT_EQ(list->GetListKind(), 0);
    EXPECT_EQ(column(id, QStringLiteral("endra")), changed);
    expectClean(*session, "load");

    // A list of several tables (table null) and the writeable flag by user.
    auto mixed = load(QStringLiteral("Blandet utvalg"));
    EXPECT_EQ(mixed->GetTableId(), 0);
    // kav_bruker owns this list, so it loads as writeable.
    EXPECT_TRUE(load(QStringLiteral("Mine gjenstander"))->GetWriteable());
    // With modus 3, kav_lesar still loads Bokser, but GetWriteable reports false.
    readOnlyForOthers(QStringLiteral("Bokser"));
    auto reader = test::connectedSession(db, kLesar);
    EXPECT_FALSE(load(QStringLiteral("Bokser"), reader.get())->GetWriteable());
}

TEST_F(DBList, LoadTakesTextsOfAnyLength)
{
    const int id = idOf(QStringLiteral("Alle magasiner"));
    // 12,000 characters of SQL: past any fixed string buffer.
    db.exec(QStringLiteral("update kav_museum.lister__liste set sporring = 'select stedid from "
                           "kav_museum.sted where ' || repeat('stedid > 0 and ', 800) || 'true' "
                           "where liste_id = %1")
                .arg(id));
    // The stored text is a prefix, then 800 copies of a 15-character piece (12,000 characters),
    // then "true". GetQuery must return all of it, equal to the column.
    auto list = load(QStringLiteral("Alle magasiner"));
    EXPECT_GT(list->GetQuery().size(), 12000);
    EXPECT_EQ(list->GetQuery(), column(id, QStringLiteral("sporring")));
}

TEST_F(DBList, AMissingOrDeletedListIsAClearError)
{
    auto list = TKavDBList::Create(session.get(), meta.controller.get());
    // 999999 has no row, and Bokser's row is really deleted. Both loads must throw a message that
    // starts with the same text and names the id.
    for (const int id : {999999, idOf(QStringLiteral("Bokser"))}) {
        db.exec(QStringLiteral("delete from kav_museum.lister__liste where liste_id = %1").arg(id));
        try {
            list->LoadFromDatabase(id);
            ADD_FAILURE() << "no error for " << id;
        } catch (const EKavError &e) {
            EXPECT_TRUE(
                e.message().startsWith(QStringLiteral("Fant ikke lista (liste_id %1)").arg(id)))
                << e.message().toStdString();
        }
    }
    // A list the user may not read is as good as missing.
    auto reader = test::connectedSession(db, kLesar);
    auto other = TKavDBList::Create(reader.get(), meta.controller.get());
    EXPECT_THROW(other->LoadFromDatabase(idOf(QStringLiteral("Mine gjenstander"))), EKavError);
}

// ------------------------------------------------------------------ setters

TEST_F(DBList, SettersCallFirstAndStoreOnSuccess)
{
    // written is what the getter returns and the column holds after a stored set. Numeric getters
    // go through QString::number, so one comparison serves every column.
    struct Case
    {
        const char *what;
        QString column;
        std::function<void(TKavDBList &)> set;
        std::function<QString(TKavDBList &)> get;
        QString written;
        QString behind; // a value written behind the list's back, as SQL
    };
    const std::vector<Case> cases = {
        {"name", "namn", [](TKavDBList &l) { l.SetName(QStringLiteral("Nytt navn")); },
         [](TKavDBList &l) { return l.GetName(); }, "Nytt navn", "'bak'"},
        {"comment", "kommentar", [](TKavDBList &l) { l.SetComment(QStringLiteral("Merk")); },
         [](TKavDBList &l) { return l.GetComment(); }, "Merk", "'bak'"},
        // A saved search: only administrators store SQL.
        {"query", "sporring", [](TKavDBList &l) { l.SetQuery(QStringLiteral("<Query></Query>")); },
         [](TKavDBList &l) { return l.GetQuery(); }, "<Query></Query>", "'bak'"},
        {"group", "gruppe_id", [](TKavDBList &l) { l.SetGroupId(2); },
         [](TKavDBList &l) { return QString::number(l.GetGroupId()); }, "2", "1"},
        {"mode", "modus", [](TKavDBList &l) { l.SetMode(2); },
         [](TKavDBList &l) { return QString::number(l.GetMode()); }, "2", "0"},
        {"owner", "usr", [](TKavDBList &l) { l.SetOwner(QStringLiteral("kav_admin")); },
         [](TKavDBList &l) { return l.GetOwner(); }, "kav_admin", "'kav_lesar'"},
    };
    const int id = idOf(QStringLiteral("Mine gjenstander"));
    for (const Case &c : cases) {
        auto list = load(QStringLiteral("Mine gjenstander"));
        const QString stored = column(id, c.column);
        // While loading only the object changes.
        list->SetLoading(true);
        c.set(*list);
        EXPECT_EQ(c.get(*list), c.written) << c.what;
        // The column still holds its old value: while loading, the setter changes only the object.
        EXPECT_EQ(column(id, c.column), stored) << c.what;
        list->SetLoading(false);
        // Reloading resets the object to the stored row, so the next set is a real change again
        // and reaches the server.
        list->LoadFromDatabase(id);
        // Written and committed: another connection sees it.
        c.set(*list);
        EXPECT_EQ(column(id, c.column), c.written) << c.what;
        EXPECT_EQ(c.get(*list), c.written) << c.what;
        expectClean(*session, c.what);
        // The same value again makes no call: a value written behind the
        // list's back stays.
        db.exec(QStringLiteral("update kav_museum.lister__liste set %1 = %2 where liste_id = %3")
                    .arg(c.column, c.behind)
                    .arg(id));
        const QString behind = column(id, c.column);
        c.set(*list);
        // The setter compares with the object's own value, not with the row, so the value written
        // behind its back is left in place.
        EXPECT_EQ(column(id, c.column), behind) << c.what;
        // Puts every tested column back, so the next case, which loads the list afresh, starts
        // from the same row.
        db.exec(QStringLiteral("update kav_museum.lister__liste set namn = 'Mine gjenstander', "
                               "usr = 'kav_bruker', gruppe_id = null, modus = 0, kommentar = null, "
                               "sporring = null where liste_id = %1")
                    .arg(id));
    }
}

TEST_F(DBList, ARefusedSetterLeavesTheListAndNothingPending)
{
    auto list = load(QStringLiteral("Mine gjenstander"));
    const int id = list->GetListId();
    // An empty name is refused by the server.
    EXPECT_THROW(list->SetName(QString()), EKavError);
    // After the refusal the object keeps its old name.
    EXPECT_EQ(list->GetName(), QStringLiteral("Mine gjenstander"));
    expectClean(*session, "refused name");
    // A group the user is not in.
    EXPECT_THROW(list->SetGroupId(777), EKavError);
    // The object keeps 0, which is what a null gruppe_id loads as, and the row stays null.
    EXPECT_EQ(list->GetGroupId(), 0);
    EXPECT_EQ(column(id, QStringLiteral("coalesce(gruppe_id, 0)")), QStringLiteral("0"));
    expectClean(*session, "refused group");
    // A list the user may only read.
    readOnlyForOthers(QStringLiteral("Bokser"));
    auto reader = test::connectedSession(db, kLesar);
    auto shared = load(QStringLiteral("Bokser"), reader.get());
    // kav_lesar may load Bokser but not change it; the comment on the object stays as loaded.
    EXPECT_THROW(shared->SetComment(QStringLiteral("x")), EKavError);
    EXPECT_EQ(shared->GetComment(), QStringLiteral("De første boksene i magasinet"));
    expectClean(*reader, "refused comment");
}

TEST_F(DBList, TheTableIdChangesOnlyTheObject)
{
    auto list = load(QStringLiteral("Mine gjenstander"));
    list->SetTableId(kPlaces);
    EXPECT_EQ(list->GetTableId(), kPlaces);
    // The stored tabell_id is still kObjects, so SetTableId made no server call.
    EXPECT_EQ(column(list->GetListId(), QStringLiteral("tabell_id")), QString::number(kObjects));
}

// ------------------------------------------------------- create and delete

TEST_F(DBList, CreateNewMakesACommittedListAndReadsIt)
{
    auto list = TKavDBList::Create(session.get(), meta.controller.get());
    // The arguments are the directory and then the table. The new id is read back, so the later
    // column lookups find the row.
    list->CreateNew(kBrukerRoot, kPlaces);
    ASSERT_GT(list->GetListId(), 0);
    EXPECT_EQ(column(list->GetListId(), QStringLiteral("tabell_id")), QString::number(kPlaces));
    EXPECT_EQ(list->GetDirectoryId(), kBrukerRoot);
    EXPECT_EQ(list->GetOwner(), kBruker);
    // The creator owns the new list, and it loads as writeable for them.
    EXPECT_TRUE(list->GetWriteable());
    expectClean(*session, "create");

    // Table 0: a list of several tables.
    auto multi = TKavDBList::Create(session.get(), meta.controller.get());
    multi->CreateNew(kBrukerRoot, 0);
    EXPECT_EQ(multi->GetTableId(), 0);
    // Table 0 is stored as null, which the coalesce shows as 0.
    EXPECT_EQ(column(multi->GetListId(), QStringLiteral("coalesce(tabell_id, 0)")),
              QStringLiteral("0"));

    // A directory the user may not write in.
    auto refused = TKavDBList::Create(session.get(), meta.controller.get());
    EXPECT_THROW(refused->CreateNew(1, kPlaces), EKavError);
    // After the refusal the id stays 0, so the object points at no row.
    EXPECT_EQ(refused->GetListId(), 0);
    expectClean(*session, "refused create");
}

TEST_F(DBList, DeleteAsksFirstAndTakesTheItemsRowAlong)
{
    QStandardItemModel model(0, 3);
    model.appendRow({new QStandardItem, new QStandardItem, new QStandardItem});
    auto list = load(QStringLiteral("Mine gjenstander"));
    const int id = list->GetListId();
    // The list is shown on the first column of a three-column row.
    list->SetItem(model.item(0));

    dialogs->answer(1); // Avbryt
    // Cancelling returns false and leaves the row as it was.
    EXPECT_FALSE(list->DeleteList());
    ASSERT_EQ(dialogs->shown.size(), 1);
    EXPECT_EQ(dialogs->shown.at(0).text, QStringLiteral("Slett lista 'Mine gjenstander'?"));
    // The question offers two buttons; answer 1 picked the second and answer 0 picks the first.
    EXPECT_EQ(dialogs->shown.at(0).buttons.size(), 2);
    EXPECT_EQ(column(id, QStringLiteral("namn")), QStringLiteral("Mine gjenstander"));

    std::weak_ptr<TKavDBList> weak = list;
    list.reset(); // the item keeps it
    ASSERT_FALSE(weak.expired());
    // Answer 0 confirms the delete.
    dialogs->answer(0);
    EXPECT_TRUE(weak.lock()->DeleteList());
    EXPECT_TRUE(column(id, QStringLiteral("namn")).isNull());
    // The item's row goes out of the model, and with it the keeper that held the list, which is
    // why the weak pointer expires below.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(weak.expired());
    expectClean(*session, "delete");
}

// ------------------------------------------------------------------ item

TEST_F(DBList, TheItemShowsNameTypeAndCommentAndKeepsTheList)
{
    QStandardItemModel model(0, 3);
    for (int i = 0; i < 2; ++i)
        model.appendRow(new QStandardItem); // the other columns are made on demand
    const struct
    {
        const char *list;
        int tableId; // set after loading; -1 leaves it
        QString type;
    } cases[] = {
        {"Bokser", -1, QStringLiteral("Steder")},
        {"Blandet utvalg", -1, QStringLiteral("Multiliste")},
        {"Bokser", 4242, QStringLiteral("(ukjent)")},
    };
    for (const auto &c : cases) {
        auto list = load(QString::fromUtf8(c.list));
        list->SetItem(model.item(0));
        // SetTableId after SetItem must refresh the item too; the 4242 case checks this with a
        // table the metadata does not have.
        if (c.tableId >= 0)
            list->SetTableId(c.tableId);
        // Column 0 shows the name and column 2 the comment. Column 1 shows Steder for table 111,
        // Multiliste for table 0 and (ukjent) for an unknown id.
        EXPECT_EQ(model.item(0, 0)->text(), QString::fromUtf8(c.list));
        EXPECT_EQ(model.item(0, 1)->text(), c.type) << c.list;
        EXPECT_EQ(model.item(0, 2)->text(), list->GetComment());
        // Only the places case carries its table's image index; Multiliste and (ukjent) both use
        // KavDBListGenericImageIndex.
        const int image = model.item(0)->data(KavDBListImageIndexRole).toInt();
        if (c.type == QLatin1String("Steder"))
            EXPECT_EQ(image, meta.table(kPlaces)->ImageIndex());
        else
            EXPECT_EQ(image, KavDBListGenericImageIndex);
        // The keeper stored on the item holds this same list object.
        EXPECT_EQ(KavDBListKeeperOf(model.item(0))->GetList().get(), list.get());
    }

    // Moving to another item frees the old one's keeper; the list lives on
    // the new item alone and goes with its row.
    auto list = load(QStringLiteral("Mine gjenstander"));
    std::weak_ptr<TKavDBList> weak = list;
    list->SetItem(model.item(0));
    list->SetItem(model.item(1));
    // The first item no longer carries a keeper once the list moved on.
    EXPECT_EQ(KavDBListKeeperOf(model.item(0)), nullptr);
    list.reset();
    ASSERT_FALSE(weak.expired());
    weak.lock()->SetName(QStringLiteral("Mine 2"));
    // SetName refreshes the item the list now shows on.
    EXPECT_EQ(model.item(1)->text(), QStringLiteral("Mine 2"));
    model.removeRow(1);
    EXPECT_TRUE(weak.expired());

    // Another list taking the item: the first forgets it.
    auto first = load(QStringLiteral("Bokser"));
    auto second = load(QStringLiteral("Reoler"));
    first->SetItem(model.item(0));
    second->SetItem(model.item(0));
    // Taking the item over clears the first list's pointer, so it cannot write over the second
    // list's texts.
    EXPECT_EQ(first->GetItem(), nullptr);
    EXPECT_EQ(second->GetItem(), model.item(0));
    EXPECT_EQ(model.item(0)->text(), QStringLiteral("Reoler"));

    // Without an item nothing is shown and nothing fails.
    auto alone = load(QStringLiteral("Bokser"));
    // With no item set, UpdateItem does nothing and throws nothing.
    alone->UpdateItem();
    EXPECT_EQ(alone->GetItem(), nullptr);
}

TEST_F(DBList, TheParentNodeMovesTheList)
{
    QStandardItemModel model;
    auto *node = new QStandardItem(QStringLiteral("Ny"));
    auto list = TKavDBList::Create(session.get(), meta.controller.get());
    list->CreateNew(kBrukerRoot, kObjects);
    // A new directory under kBrukerRoot is made through the package call and committed, so the
    // move below has a target. Its id comes back in the out value p_katalog_id.
    const int directory =
        session
            ->call(ServerCall(QStringLiteral("lister__pakke"), QStringLiteral("katalog_ny"))
                       .arg(QVariant())
                       .arg(QStringLiteral("Ny"))
                       .arg(kBrukerRoot))
            .outValue(QStringLiteral("p_katalog_id"))
            .toInt();
    session->commit();
    ASSERT_GT(directory, 0);
    // SetParentNode reads the target directory from this role of the node.
    node->setData(directory, KavDBListDirectoryIdRole);
    model.appendRow(node);
    list->SetParentNode(node);
    EXPECT_EQ(list->GetParentNode(), node);
    EXPECT_EQ(list->GetDirectoryId(), directory);
    // The move is stored in katalog_id as well as on the object.
    EXPECT_EQ(column(list->GetListId(), QStringLiteral("katalog_id")), QString::number(directory));
    expectClean(*session, "move");
    // Into a directory the user may not write in: refused, nothing changed.
    auto *foreign = new QStandardItem(QStringLiteral("Administrator"));
    // Directory 1, which kav_bruker may not write in.
    foreign->setData(1, KavDBListDirectoryIdRole);
    model.appendRow(foreign);
    EXPECT_THROW(list->SetParentNode(foreign), EKavError);
    // After the refusal the object keeps its old node and its old directory.
    EXPECT_EQ(list->GetParentNode(), node);
    EXPECT_EQ(list->GetDirectoryId(), directory);
    expectClean(*session, "refused move");
}

// ------------------------------------------------------------ kinds and SQL

TEST_F(DBList, EachKindGivesItsMembersIds)
{
    // Started before the saved search "Reoler" is turned into SQL.
    KavStartQuerySystem();
    // Runs each generated statement on the tested session, with kav_bruker's rights.
    const auto idsOf = [&](const QString &sql) {
        std::set<qlonglong> out;
        const PgResult rows = session->execute(sql);
        for (int i = 0; i < rows.rowCount(); ++i)
            out.insert(rows.text(i, 0).toLongLong());
        return out;
    };
    // Runs the reference SELECT as kav_admin on a session of its own, so the expected ids do not
    // depend on kav_bruker's rights.
    const auto expected = [&](const QString &sql) {
        std::set<qlonglong> out;
        auto admin = test::connectedSession(db, QStringLiteral("kav_admin"));
        const PgResult rows = admin->execute(sql);
        for (int i = 0; i < rows.rowCount(); ++i)
            out.insert(rows.text(i, 0).toLongLong());
        return out;
    };
    auto plain = load(QStringLiteral("Blandet utvalg"));
    EXPECT_EQ(idsOf(plain->GetObjectIDsSQLQuery()).size(), 6u); // both tables
    auto query = load(QStringLiteral("Alle magasiner"));
    EXPECT_EQ(query->GetListKind(), 1);
    EXPECT_EQ(idsOf(query->GetObjectIDsSQLQuery()),
              expected(QStringLiteral("select stedid from kav_museum.sted where stedstype = "
                                      "'MAGASIN'")));
    auto search = load(QStringLiteral("Reoler"));
    EXPECT_EQ(search->GetListKind(), 2);
    const auto shelves = idsOf(search->GetObjectIDsSQLQuery());
    // Not empty, so the equality below cannot pass on two empty sets.
    EXPECT_FALSE(shelves.empty());
    EXPECT_EQ(shelves, expected(QStringLiteral("select stedid from kav_museum.sted where "
                                               "stedstype = 'REOL'")));
}

// ------------------------------------------------------------------ iterator

TEST_F(DBList, TheIteratorWalksThePairsAndReadsAgainOnFirst)
{
    auto mixed = load(QStringLiteral("Blandet utvalg"));
    IKavTableObjectIteratorPtr it = mixed->GetObjectIterator();
    // A list of several tables has no common table.
    EXPECT_EQ(it->GetCommonTable(), nullptr);
    std::map<int, int> perTable;
    for (; !it->Eof(); it->Next())
        ++perTable[it->GetCurrentTable()->TableID()];
    EXPECT_EQ(perTable, (std::map<int, int>{{kObjects, 3}, {kPlaces, 3}}));
    // Past the end, the current id and the current table both throw, and Next returns false.
    EXPECT_THROW(it->GetCurrentID(), EKavError);
    EXPECT_THROW(it->GetCurrentTable(), EKavError);
    EXPECT_FALSE(it->Next());

    // A row added behind the iterator through db. First reads the members again, so the count goes
    // from 6 to 7.
    db.exec(QStringLiteral("insert into kav_museum.lister__listedata (liste_id, tabell_id, "
                           "objekt_id) values (%1, 111, 5)")
                .arg(mixed->GetListId()));
    ASSERT_TRUE(it->First());
    int count = 0;
    // A do/while loop, since First already stands on the first member.
    do
        ++count;
    while (it->Next());
    EXPECT_EQ(count, 7);

    // A query list: every row of the list's table.
    auto query = load(QStringLiteral("Alle magasiner"));
    it = query->GetObjectIterator();
    // A query list's common table is the list's own table.
    EXPECT_EQ(it->GetCommonTable(), meta.table(kPlaces));
    ASSERT_FALSE(it->Eof());
    EXPECT_EQ(it->GetCurrentTable(), meta.table(kPlaces));
    expectClean(*session, "iterator");
}

TEST_F(DBList, AQueryListsSqlRunsWhereItCannotWrite)
{
    const int id = idOf(QStringLiteral("Mine gjenstander"));
    // nextval writes to a sequence, so running this SQL must fail where writing is refused.
    storeSql(id, QStringLiteral("select nextval('kav_museum.kav_id_seq')"));
    auto list = load(QStringLiteral("Mine gjenstander"));
    const QString before =
        db.scalar(QStringLiteral("select last_value from kav_museum.kav_id_seq"));
    EXPECT_THROW(list->GetObjectIterator(), EKavError);
    // last_value is unchanged: the write was not made.
    EXPECT_EQ(db.scalar(QStringLiteral("select last_value from kav_museum.kav_id_seq")), before);
    expectClean(*session, "refused write");
    // Two statements never reach the server.
    storeSql(id, QStringLiteral("select 1; delete from kav_museum.lister__liste"));
    list->LoadFromDatabase(id);
    EXPECT_THROW(list->GetObjectIterator(), EKavError);
    // A session with work pending cannot make its reading read-only.
    storeSql(id, QStringLiteral("select objectid from kav_museum.object"));
    list->LoadFromDatabase(id);
    session->beginTransaction();
    EXPECT_THROW(list->GetObjectIterator(), EKavError);
    // After the rollback the same SQL runs and gives members.
    session->rollback();
    EXPECT_NE(list->GetObjectIterator()->Eof(), true);
}

// A list's SQL runs with the rights of whoever opens it, and a read-only
// transaction does not keep it from sending what it reads elsewhere: a list
// kav_lesar makes in "Felles" whose SQL sends every list name it sees to a
// pipe would hand him the names of kav_bruker's private lists when kav_bruker
// opens it. Only administrators store a list's SQL; theirs opens for everybody.
TEST_F(DBList, AListsSQLIsStoredOnlyByAnAdministratorSoNothingLeaksToItsWriter)
{
    // Directory 4, in which kav_lesar may create lists.
    constexpr int kFelles = 4;
    auto reader = test::connectedSession(db, kLesar);
    auto made = TKavDBList::Create(reader.get(), meta.controller.get());
    made->CreateNew(kFelles, kPlaces);
    // Pipes are the cluster's: the name is this database's own.
    const QString pipe = QStringLiteral("kav_lekk_") + db.name();
    // A SELECT whose WHERE clause packs every list name it can see and sends it to the pipe. It
    // must be refused before it is stored.
    const QString leak = QStringLiteral("select stedid from kav_museum.sted where (select "
                                        "dbms_pipe.send_message('%1') from (select "
                                        "dbms_pipe.pack_message(string_agg(namn, ',')) from "
                                        "kav_museum.lister__liste) p) = 0")
                             .arg(pipe);
    try {
        made->SetQuery(leak);
        ADD_FAILURE() << "kav_lesar stored SQL in a list";
    } catch (const EKavError &e) {
        // The refusal names administrators as the only ones allowed.
        EXPECT_TRUE(e.message().contains(QStringLiteral("Bare administratorer")))
            << e.message().toStdString();
    }
    // The refused list stays a plain list with no SQL.
    EXPECT_EQ(made->GetListKind(), 0);
    expectClean(*reader, "refused SQL");

    // kav_bruker opens the list as it is stored, and nothing reaches the pipe.
    auto opened = TKavDBList::Create(session.get(), meta.controller.get());
    opened->LoadFromDatabase(made->GetListId());
    // Walking every member makes kav_bruker run whatever the row holds.
    for (IKavTableObjectIteratorPtr it = opened->GetObjectIterator(); !it->Eof(); it->Next()) {
    }
    // An answer of 1 is what the failure message treats as nothing having arrived within the zero
    // wait.
    EXPECT_EQ(db.scalar(QStringLiteral("select dbms_pipe.receive_message('%1', 0)").arg(pipe)),
              QStringLiteral("1"))
        << "kav_bruker's read sent something";

    // An administrator's list of SQL opens for everybody.
    auto admin = test::connectedSession(db, QStringLiteral("kav_admin"));
    auto shared = TKavDBList::Create(admin.get(), meta.controller.get());
    shared->CreateNew(kFelles, kPlaces);
    // An administrator's SetQuery is accepted.
    shared->SetQuery(
        QStringLiteral("select stedid from kav_museum.sted where stedstype = 'MAGASIN'"));
    auto seen = TKavDBList::Create(session.get(), meta.controller.get());
    seen->LoadFromDatabase(shared->GetListId());
    // kav_bruker loads the administrator's SQL as kind 1.
    EXPECT_EQ(seen->GetListKind(), 1);
    int members = 0;
    for (IKavTableObjectIteratorPtr it = seen->GetObjectIterator(); !it->Eof(); it->Next())
        ++members;
    // The member count must equal the number of MAGASIN places counted directly.
    EXPECT_EQ(QString::number(members),
              db.scalar(QStringLiteral(
                  "select count(*) from kav_museum.sted where stedstype = 'MAGASIN'")));
    expectClean(*session, "opened");
}

// The demo's mixed list, as the list window shows it: photos with pictures,
// places and objects, each table's list statement finding its members (the
// photos' statement has bare line feeds between its lines).
TEST_F(DBList, TheDemoMixedListShowsPhotosWithPictures)
{
    auto list = load(QStringLiteral("Bilder og steder"));
    EXPECT_EQ(list->GetTableId(), 0);
    std::map<int, QStringList> perTable;
    for (IKavTableObjectIteratorPtr it = list->GetObjectIterator(); !it->Eof(); it->Next())
        perTable[it->GetCurrentTable()->TableID()] << it->GetCurrentID();
    // Photos, places and objects: three tables.
    ASSERT_EQ(perTable.size(), 3u);
    ASSERT_GE(perTable[113].size(), 4);
    // Every collected photo id has a picture: the count of rows with a non-null bilde equals the
    // number of ids.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.foto where bilde is not "
                                       "null and fotoid in (%1)")
                            .arg(perTable[113].join(QLatin1Char(',')))),
              QString::number(perTable[113].size()));
    const QString photos = db.scalar(QStringLiteral(
        "select liste_query from kav_metadata.skjema__tabell where tabell_id = 113"));
    EXPECT_TRUE(photos.contains(QLatin1Char('\n')));
    EXPECT_FALSE(photos.contains(QLatin1Char('\r')));
    for (const int table : {111, 113}) {
        QString sql = db.scalar(
            QStringLiteral("select liste_query from kav_metadata.skjema__tabell where tabell_id = "
                           "%1")
                .arg(table));
        ASSERT_TRUE(sql.contains(QStringLiteral(":liste_objekt"))) << table;
        // Line ends of every kind become spaces, so the statement runs as one line. \r\n is
        // replaced first, so it leaves one space, not two.
        sql.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        sql.replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The bind name :liste_objekt is replaced by that table's first member id, so the
        // statement must find exactly one row.
        sql.replace(QStringLiteral(":liste_objekt"), perTable[table].first());
        EXPECT_EQ(session->execute(sql).rowCount(), 1) << table;
    }
}

// ------------------------------------------------------------------ members

TEST_F(DBList, AddObjectsSendsOneArrayAndReportsWhatWasAdded)
{
    auto list = load(QStringLiteral("Mine gjenstander"));
    const int id = list->GetListId();
    // held is already a member of the list.
    const QString held =
        db.scalar(QStringLiteral("select min(objekt_id) from kav_museum.lister__listedata where "
                                 "liste_id = %1")
                      .arg(id));
    makeObjects(900001, 3);
    QStringList added;
    // held is present already and 900001 comes twice, so only 900001 and 900002 are reported as
    // added, each once.
    ASSERT_TRUE(list->AddObjects(kObjects, {held, "900001", "900002", "900001"}, &added));
    EXPECT_EQ(added, (QStringList{"900001", "900002"}));
    // 5 members before plus 2 gives 7.
    EXPECT_EQ(members(id), 7);
    expectClean(*session, "add");
    // Without a place for the answer.
    EXPECT_TRUE(list->AddObjects(kObjects, {"900003"}, nullptr));
    // 7 plus 900003 gives 8.
    EXPECT_EQ(members(id), 8);
    // Nothing to add.
    added.clear();
    // An empty id list succeeds, reports nothing and shows no dialog.
    EXPECT_TRUE(list->AddObjects(kObjects, {}, &added));
    EXPECT_TRUE(added.isEmpty());
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

// Ids that are no rows of the table the list is given (ids of another table,
// or of objects deleted meanwhile) are left out by the server, and the user
// is told how many and why, once; the rows that are there go in.
TEST_F(DBList, IdsThatAreNoRowsOfTheTableAreLeftOutAndTheUserIsToldHowManyAndWhy)
{
    // A place that is no object, an object that is no place.
    const QString place = db.scalar(QStringLiteral(
        "select min(stedid) from kav_museum.sted where stedid not in (select objectid from "
        "kav_museum.object)"));
    const QString object = db.scalar(QStringLiteral(
        "select min(objectid) from kav_museum.object where objectid not in (select stedid from "
        "kav_museum.sted)"));
    makeObjects(900001, 2);
    // Display names of the tables, as the warnings quote them.
    const QString objects = meta.table(kObjects)->DisplayName();
    const QString places = meta.table(kPlaces)->DisplayName();
    // The warning counts the left-out ids against those sent and picks its wording by that count:
    // "det finnes" for one, "de finnes" for two.
    const struct
    {
        const char *what;
        const char *list;
        int tableId;
        QStringList ids;
        QStringList added;
        QString told; // empty: nothing
    } cases[] = {
        {"one place among objects",
         "Mine gjenstander",
         kObjects,
         {"900001", place},
         {"900001"},
         QStringLiteral("1 av 2 objekter ble ikke lagt til i lista \"Mine gjenstander\": det "
                        "finnes ikke i tabellen \"%1\". Det kan høre til en annen tabell, "
                        "eller være slettet.")
             .arg(objects)},
        {"only objects of another table",
         "Blandet utvalg",
         kPlaces,
         {object, "999999999"},
         {},
         QStringLiteral("2 av 2 objekter ble ikke lagt til i lista \"Blandet utvalg\": de "
                        "finnes ikke i tabellen \"%1\". De kan høre til en annen tabell, eller "
                        "være slettet.")
             .arg(places)},
        {"all of the table", "Blandet utvalg", kObjects, {"900002"}, {"900002"}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto list = load(QString::fromUtf8(c.list));
        const int before = members(list->GetListId());
        dialogs->shown.clear();
        // A warning needs its answer queued before the call. Cases with nothing to tell queue
        // none, so an unexpected dialog shows up in shown.
        if (!c.told.isEmpty())
            dialogs->answer(0);
        QStringList added;
        EXPECT_TRUE(list->AddObjects(c.tableId, c.ids, &added));
        EXPECT_EQ(added, c.added);
        // The count grows by exactly the ids reported as added.
        EXPECT_EQ(members(list->GetListId()), before + c.added.size());
        if (c.told.isEmpty()) {
            EXPECT_TRUE(dialogs->shown.isEmpty());
        } else {
            ASSERT_EQ(dialogs->shown.size(), 1);
            EXPECT_EQ(dialogs->shown.at(0).text, c.told);
            EXPECT_EQ(dialogs->shown.at(0).type, TMsgDlgType::mtWarning);
        }
        expectClean(*session, c.what);
    }
}

TEST_F(DBList, FailedAddsAndRemovesAreShownOnceAndLeaveNothing)
{
    readOnlyForOthers(QStringLiteral("Bokser"));
    auto reader = test::connectedSession(db, kLesar);
    // An empty message only checks that one dialog was shown, since every text contains the empty
    // string.
    const struct
    {
        const char *what;
        const char *list;
        bool asReader;
        int tableId;
        QStringList ids;
        const char *message; // part of the text shown
    } cases[] = {
        {"another table", "Mine gjenstander", false, kPlaces, {"1"}, "kan bare inneholde"},
        {"a query list", "Alle magasiner", true, kPlaces, {"1"}, ""},
        {"not an integer", "Mine gjenstander", false, kObjects, {"1", "x"}, "'x'"},
        {"read only", "Bokser", true, kPlaces, {"1"}, ""},
    };
    for (const auto &c : cases) {
        // kav_lesar's session is used for the query list and for the read-only Bokser.
        PgSession &on = c.asReader ? *reader : *session;
        auto list = load(QString::fromUtf8(c.list), &on);
        const int before = members(list->GetListId());
        // Each case is tried adding and then removing. Both must fail, show one dialog, and leave
        // the count and the session as they were.
        for (const bool adding : {true, false}) {
            dialogs->shown.clear();
            // The answer for the error dialog, queued before the call.
            dialogs->answer(0);
            QStringList added;
            const bool ok = adding ? list->AddObjects(c.tableId, c.ids, &added)
                                   : list->RemoveObject(c.tableId, c.ids);
            EXPECT_FALSE(ok) << c.what << adding;
            EXPECT_TRUE(added.isEmpty()) << c.what;
            ASSERT_EQ(dialogs->shown.size(), 1) << c.what;
            EXPECT_TRUE(dialogs->shown.at(0).text.contains(QString::fromUtf8(c.message)))
                << dialogs->shown.at(0).text.toStdString();
            EXPECT_EQ(members(list->GetListId()), before) << c.what;
            expectClean(on, c.what);
        }
    }
}

TEST_F(DBList, RemoveObjectTakesTheIdsOutInOneCall)
{
    auto list = load(QStringLiteral("Mine gjenstander"));
    const int id = list->GetListId();
    const PgResult rows = session->execute(
        QStringLiteral("select objekt_id from kav_museum.lister__listedata where liste_id = %1 "
                       "order by objekt_id")
            .arg(id));
    // Mine gjenstander starts with five members.
    ASSERT_EQ(rows.rowCount(), 5);
    // Two members plus an id that is no member: the call succeeds and the count drops by two, from
    // 5 to 3.
    EXPECT_TRUE(list->RemoveObject(kObjects, {rows.text(0, 0), rows.text(1, 0), "123"}));
    EXPECT_EQ(members(id), 3);
    expectClean(*session, "remove");
    // An empty id list succeeds and changes nothing.
    EXPECT_TRUE(list->RemoveObject(kObjects, {}));
    EXPECT_EQ(members(id), 3);
    // Work of the session that was pending before stays as it was: only
    // the failed call is undone.
    session->beginTransaction();
    // A server call made inside the open transaction: pending work that the failed removal must
    // leave alone.
    session->call(
        ServerCall(QStringLiteral("lister__pakke"), QStringLiteral("liste_modifisert")).arg(id));
    dialogs->answer(0);
    // kPlaces is not the list's table, so the removal fails, and the transaction begun above stays
    // open afterwards.
    EXPECT_FALSE(list->RemoveObject(kPlaces, {rows.text(2, 0)}));
    EXPECT_TRUE(session->inTransaction());
    session->rollback();
    // The rollback drops the pending call, and the count stays at 3.
    EXPECT_EQ(members(id), 3);
}

// ------------------------------------------------------------ two sessions

// Members another session is adding, not yet committed, keep both sessions'
// calls waiting (each on the first of them it adds) until both have been
// sent; rolled back, they let the two run side by side.
class HeldMembers
{
public:
    // Logs on as the administrator on a session of its own and inserts the ids inside an open
    // transaction, which holds those rows uncommitted until release.
    HeldMembers(const TestDatabase &db, int listId, int tableId, const QStringList &ids)
        : m_session(LogonData{TestDatabase::adminUser(), QString(), db.logonDatabase()})
    {
        m_session.connect();
        m_session.beginTransaction();
        m_session.execute(
            QStringLiteral("insert into kav_museum.lister__listedata (liste_id, "
                           "tabell_id, objekt_id) select %1, %2, unnest('{%3}'::bigint[])")
                .arg(listId)
                .arg(tableId)
                .arg(ids.join(QLatin1Char(','))));
    }
    // The rollback drops the held rows, so the waiting inserts can go on.
    void release() { m_session.rollback(); }

private:
    PgSession m_session;
};

TEST_F(DBList, TwoSessionsAddingOverlappingIdsKeepTheUnionEachReportedOnce)
{
    auto second = test::connectedSession(db, kBruker);
    auto a = load(QStringLiteral("Mine gjenstander"));
    auto b = load(QStringLiteral("Mine gjenstander"), second.get());
    const int id = a->GetListId();
    // Objects 2000000 to 2008999, enough for both ranges.
    makeObjects(2000000, 9000);
    const QStringList aIds = ids(2000000, 6000);
    // aIds cover 2000000 to 2005999 and bIds 2003000 to 2008999. They overlap on 2003000 to
    // 2005999, and their union has 9000 ids.
    const QStringList bIds = ids(2003000, 6000); // 3,000 shared
    QStringList aAdded, bAdded;
    bool aOk = false, bOk = false;
    {
        // Holds the first id of each range.
        HeldMembers lock(db, id, kObjects, {aIds.first(), bIds.first()});
        // The sessions are handed to the worker threads, which claim them; claimThread below takes
        // them back after the joins.
        session->releaseThread();
        second->releaseThread();
        std::thread ta([&] {
            PgSession::ThreadClaim claim(*session);
            aOk = a->AddObjects(kObjects, aIds, &aAdded);
        });
        std::thread tb([&] {
            PgSession::ThreadClaim claim(*second);
            bOk = b->AddObjects(kObjects, bIds, &bAdded);
        });
        // Both backends must be seen running liste_sett_inn before the lock goes, so both really
        // waited. The result is asserted only after the joins, so no thread is left running.
        const bool bothWaiting =
            db.waitUntilRunning(QStringLiteral("liste_sett_inn"), session->backendPid()) &&
            db.waitUntilRunning(QStringLiteral("liste_sett_inn"), second->backendPid());
        lock.release();
        ta.join();
        tb.join();
        session->claimThread();
        second->claimThread();
        ASSERT_TRUE(bothWaiting);
    }
    ASSERT_TRUE(aOk);
    ASSERT_TRUE(bOk);
    // The 5 earlier members plus the 9000 ids of the union.
    EXPECT_EQ(members(id), 5 + 9000);
    std::set<QString> reported;
    for (const QStringList *added : {&aAdded, &bAdded})
        for (const QString &one : *added)
            EXPECT_TRUE(reported.insert(one).second) << "reported twice: " << one.toStdString();
    // Each id is reported by one session only, and together the two reports cover all 9000.
    EXPECT_EQ(reported.size(), 9000u);
    expectClean(*session, "A");
    expectClean(*second, "B");
}

TEST_F(DBList, MembersRemovedWhileAnotherSessionStoresTheArrangementStayRemoved)
{
    auto second = test::connectedSession(db, kBruker);
    auto list = load(QStringLiteral("Mine gjenstander"));
    const int id = list->GetListId();
    const PgResult rows = session->execute(
        QStringLiteral("select objekt_id from kav_museum.lister__listedata where liste_id = %1 "
                       "order by objekt_id")
            .arg(id));
    // The first two members are the ones removed.
    const QStringList removed{rows.text(0, 0), rows.text(1, 0)};
    // The other session stores every member's place (as the list window's
    // "Lagre organisering" does), holding its row locks meanwhile.
    const auto storeArrangement = [&](PgSession &s) {
        // Each member gets the values 10*i, 20*i and i for its index i.
        for (int i = 0; i < rows.rowCount(); ++i)
            s.call(ServerCall(QStringLiteral("lister__pakke"), QStringLiteral("objekt_ordning"))
                       .arg(id)
                       .arg(kObjects)
                       .arg(rows.text(i, 0).toLongLong())
                       .arg(10 * i)
                       .arg(20 * i)
                       .arg(i));
    };
    // The stored arrangement stays uncommitted, so its row locks are held while the removal
    // starts.
    second->beginTransaction();
    storeArrangement(*second);
    bool ok = false;
    session->releaseThread();
    std::thread remover([&] {
        PgSession::ThreadClaim claim(*session);
        ok = list->RemoveObject(kObjects, removed);
    });
    // The removal must be seen waiting in liste_ta_ut before the other session commits.
    const bool waiting = db.waitUntilRunning(QStringLiteral("liste_ta_ut"), session->backendPid());
    // The commit frees the locks, so the removal can finish.
    second->commit();
    remover.join();
    session->claimThread();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(ok);
    // 5 members less the 2 removed gives 3.
    EXPECT_EQ(members(id), 3);
    // Storing again after the removal brings nothing back.
    second->beginTransaction();
    // A second store over all five rows, the removed two included, must not put them back.
    storeArrangement(*second);
    second->commit();
    EXPECT_EQ(members(id), 3);
    // The three members left all have xpos from the stored arrangement.
    EXPECT_EQ(members(id, QStringLiteral("and xpos is not null")), 3);
    expectClean(*session, "remove");
}

} // namespace
