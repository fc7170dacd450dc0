// The list window over the demo database: loading a mixed list, tables it
// cannot read, pictures it cannot read, a list deleted meanwhile, query
// lists, sort numbers and storing the arrangement, and saving the members
// into another list.

#include "tests/Lib/KAV_DBList/View/DBListViewFixture.h"

#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Platform/KavExceptions.h"
#include "tests/support/GuiTestHelpers.h"

#include "Platform/PgSession.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace kav;
using namespace kav::test;

namespace {

// Writes text as an SQL string literal, doubling each single quote: it's becomes 'it''s'.
QString sqlText(const QString &Text)
{
    return QLatin1Char('\'') + QString(Text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

TEST_F(DBListView, AMixedListShowsEveryTableWithItsOwnStatementTypeAndThumbnail)
{
    TKavDBListViewForm *w = open(list(mixedId));
    EXPECT_EQ(membersShown(*w), membersInDatabase(mixedId));
    ASSERT_EQ(w->Model()->MemberCount(), 10);
    // One statement per table: the photos' list query was stored with bare
    // line feeds and still reads.
    ASSERT_EQ(w->LastStatements().size(), 3);
    for (const QString &sql : w->LastStatements())
        EXPECT_FALSE(sql.contains(QLatin1Char('\n')) || sql.contains(QLatin1Char('\r')));
    // Loading must not leave the list session inside a transaction.
    EXPECT_FALSE(listSession->inTransaction());

    // For each table, the type shown in column 1 and the query that reads the expected caption.
    // The objects case has no caption query, so its caption is not checked.
    const struct
    {
        int table;
        QString type;
        QString captionSql;
    } cases[] = {
        {kPhotos, QStringLiteral("Fotografier"),
         QStringLiteral("select tittel from kav_museum.foto where fotoid = %1")},
        {kPlaces, QStringLiteral("Steder"),
         QStringLiteral("select stedtekst from kav_museum.sted where stedid = %1")},
        {kObjects, QStringLiteral("Gjenstand (grunnpost)"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const int row = rowOf(*w, c.table);
        ASSERT_GE(row, 0);
        TKavDBListObject *m = w->Model()->Member(row);
        EXPECT_EQ(w->Model()->index(row, 1).data().toString(), c.type);
        EXPECT_EQ(m->ListId, mixedId);
        EXPECT_GE(m->SortNumber, 1);
        // Column 2 shows the member's sort number as text.
        EXPECT_EQ(w->Model()->index(row, 2).data().toString(), QString::number(m->SortNumber));
        if (!c.captionSql.isEmpty()) {
            EXPECT_EQ(m->Caption, db.scalar(c.captionSql.arg(m->ObjectId)));
        }
        const QImage thumbnail = w->ThumbnailOf(*m);
        if (c.table == kPhotos) {
            // The picture, shrunk into the 64 x 64 box inside the canvas.
            EXPECT_NE(thumbnail, w->Model()->SmallImageOf(*m));
            // The bound of 60 comes from the 64 x 64 box less the canvas's 4 pixels per side.
            // Above 16 shows the result is not the small table image.
            EXPECT_LE(thumbnail.width(), 60);
            EXPECT_LE(thumbnail.height(), 60);
            EXPECT_GT(thumbnail.width(), 16);
        } else {
            // Members without a picture show their table's small image unchanged.
            EXPECT_EQ(thumbnail, w->Model()->SmallImageOf(*m));
        }
    }
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

TEST_F(DBListView, AnUnknownTableIsSkippedAndAnUnreadablePictureShowsTheTableIconMarked)
{
    // Adds a member row under table id 987654. The count below stays 10 and rowOf finds no row for
    // it, so that member is left out without any dialog.
    db.exec(QStringLiteral("insert into kav_museum.lister__listedata (liste_id, tabell_id, "
                           "objekt_id, usr, gruppe_id, modus) values (%1, 987654, 1, 'kav_admin', "
                           "1, 4)")
                .arg(mixedId));
    // The photo member with the smallest object id in the list.
    const qint64 photo = db.scalar(QStringLiteral("select min(objekt_id) from "
                                                  "kav_museum.lister__listedata where liste_id = "
                                                  "%1 and tabell_id = 113")
                                       .arg(mixedId))
                             .toLongLong();
    // Stores bytes that are no picture as this photo's picture.
    db.exec(QStringLiteral("update kav_museum.foto set bilde = '\\x0102030405060708' where "
                           "fotoid = %1")
                .arg(photo));
    TKavDBListViewForm *w = open(list(mixedId));
    EXPECT_EQ(w->Model()->MemberCount(), 10);
    EXPECT_EQ(rowOf(*w, 987654), -1);
    const int brokenRow = rowOf(*w, kPhotos, photo);
    TKavDBListObject *broken = w->Model()->Member(brokenRow);
    // The table's icon, marked as a picture that cannot be shown, and why.
    EXPECT_EQ(w->ThumbnailOf(*broken),
              KavUnshownThumbnail(w->Model()->SmallImageOf(*broken), w->ThumbProperties()));
    EXPECT_FALSE(broken->PictureError.isEmpty());
    // The tooltip gives the reason after a line break, as in the model test for thumbnails.
    EXPECT_TRUE(w->Model()
                    ->index(brokenRow, 0)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("\nBildet kan ikke vises: ")));
    // The other photos still have their pictures.
    for (int row = 0; row < w->Model()->MemberCount(); ++row) {
        TKavDBListObject *m = w->Model()->Member(row);
        // Only the broken photo loses its picture; each other photo still differs from the table
        // image.
        if (m->TableId == kPhotos && m->ObjectId != photo) {
            EXPECT_NE(w->ThumbnailOf(*m), w->Model()->SmallImageOf(*m));
        }
    }
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

// Overrides the fixture's changeDatabase hook to store a list query for table 111, the places
// table, that names a column which does not exist. The places statement then fails when the list
// is read.
class DBListViewBrokenPlaces : public DBListView
{
protected:
    void changeDatabase() override
    {
        db.exec(QStringLiteral("update kav_metadata.skjema__tabell set liste_query = 'SELECT "
                               "sted.ingen_slik_kolonne FROM kav_museum.sted sted WHERE "
                               "sted.stedid = :liste_objekt' where tabell_id = 111"));
    }
};

// The failing statement gives one dialog naming the bad column. The places rows are left out, and
// the other tables still load: 10 members less the 2 places gives 8.
TEST_F(DBListViewBrokenPlaces, AFailingTableStatementIsShownAndTheOtherTablesLoad)
{
    dialogs->answer(0);
    TKavDBListViewForm *w = open(list(mixedId));
    ASSERT_EQ(dialogs->shown.size(), 1);
    EXPECT_TRUE(dialogs->shown.front().text.contains(QStringLiteral("ingen_slik_kolonne")))
        << dialogs->shown.front().text.toStdString();
    EXPECT_EQ(rowOf(*w, kPlaces), -1);
    EXPECT_GE(rowOf(*w, kPhotos), 0);
    EXPECT_GE(rowOf(*w, kObjects), 0);
    EXPECT_EQ(w->Model()->MemberCount(), 8);
    EXPECT_FALSE(listSession->inTransaction());
}

TEST_F(DBListView, AListDeletedByAnotherUserGivesAClearError)
{
    auto l = list(mixedId);
    TKavDBListViewForm *w = open(l);
    // Member rows are deleted before the list row, in a single exec.
    db.exec(QStringLiteral("delete from kav_museum.lister__listedata where liste_id = %1; delete "
                           "from kav_museum.lister__liste where liste_id = %1")
                .arg(mixedId));
    // Reloading the open window throws an error that names the list and says it no longer exists.
    // Afterwards no transaction may be left open.
    try {
        w->LoadList(f->controller.get(), listSession.get(), l);
        ADD_FAILURE() << "no error";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Bilder og steder")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("finnes ikke lenger")));
    }
    EXPECT_FALSE(listSession->inTransaction());
    // Opening it anew leaves no window behind.
    EXPECT_THROW(TKavDBListViewForm::ShowList(f->controller.get(), listSession.get(), l),
                 EKavError);
}

// A query list's SQL is run so that any write leaves no trace. The final check finds the
// sequence's last_value unchanged after the nextval case.
TEST_F(DBListView, QueryListsReadTheirSQLWhereNothingCanWrite)
{
    const struct
    {
        const char *name;
        QString sql;
        // -2 stands for the number of photos that have a picture, counted below.
        int members;  // -1: the load is refused
        int messages; // shown while loading
    } cases[] = {
        {"a plain select",
         QStringLiteral("select fotoid from kav_museum.foto where bilde is not null"), -2, 0},
        {"two statements", QStringLiteral("select 1; delete from kav_museum.foto"), -1, 0},
        {"leaving its parentheses", QStringLiteral("select 1) union (select 2"), -1, 0},
        {"a select that writes", QStringLiteral("select nextval('kav_museum.kav_id_seq')"), 0, 1},
    };
    const int photos =
        db.scalar(QStringLiteral("select count(*) from kav_museum.foto where bilde is not null"))
            .toInt();
    const QString sequence =
        db.scalar(QStringLiteral("select last_value from kav_museum.kav_id_seq"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a query list for table 113 named after the case, so the select by namn
        // just after finds exactly this row.
        db.exec(QStringLiteral("insert into kav_museum.lister__liste (katalog_id, namn, usr, "
                               "gruppe_id, modus, tabell_id, sporring) values (2, '%1', "
                               "'kav_bruker', null, 0, 113, %2)")
                    .arg(QString::fromUtf8(c.name), sqlText(c.sql)));
        const int id = db.scalar(QStringLiteral("select liste_id from kav_museum.lister__liste "
                                                "where namn = '%1'")
                                     .arg(QString::fromUtf8(c.name)))
                           .toInt();
        // One answer is queued for each message the case expects, before the list is opened.
        for (int i = 0; i < c.messages; ++i)
            dialogs->answer(0);
        const qsizetype before = dialogs->shown.size();
        auto l = list(id);
        if (c.members == -1) {
            EXPECT_THROW(open(l), EKavError);
        } else {
            TKavDBListViewForm *w = open(l);
            EXPECT_EQ(w->Model()->MemberCount(), c.members == -2 ? photos : c.members);
            // A query list's members have no stored sort number, so column 2 shows -1 for every
            // one.
            for (int row = 0; row < w->Model()->MemberCount(); ++row)
                EXPECT_EQ(w->Model()->index(row, 2).data().toString(), QStringLiteral("-1"));
        }
        EXPECT_EQ(dialogs->shown.size() - before, c.messages);
        EXPECT_FALSE(listSession->inTransaction());
    }
    EXPECT_EQ(db.scalar(QStringLiteral("select last_value from kav_museum.kav_id_seq")), sequence);
}

// The demo's list made by SQL, an administrator's in "Felles", opens for an
// ordinary user with every storage of the demo.
TEST_F(DBListView, TheDemosListOfSQLOpensForAnOrdinaryUser)
{
    // The one list of that name with no snarvegtype. Its kind must be 1, and its members must be
    // every place of type MAGASIN, in stedid order, written as "111:" followed by the id.
    auto l = list(db.scalar(QStringLiteral("select liste_id from kav_museum.lister__liste where "
                                           "namn = 'Alle magasiner' and snarvegtype is null"))
                      .toInt());
    ASSERT_EQ(l->GetListKind(), 1);
    TKavDBListViewForm *w = open(l);
    EXPECT_EQ(membersShown(*w),
              db.scalar(QStringLiteral("select string_agg('111:' || stedid, ',' order by stedid) "
                                       "from kav_museum.sted where stedstype = 'MAGASIN'"))
                  .split(QLatin1Char(',')));
    EXPECT_TRUE(dialogs->shown.isEmpty());
    EXPECT_FALSE(listSession->inTransaction());
}

TEST_F(DBListView, SortNumbersComeFromTheArrangementAndAreStoredForPlainListsOnly)
{
    TKavDBListViewForm *w = open(list(mixedId));
    // After sorting by name, GenerateSortOrder numbers the rows from 0, so each row's sort number
    // equals its row index.
    w->SortOnColumn(0); // by name
    w->GenerateSortOrder();
    for (int row = 0; row < w->Model()->MemberCount(); ++row) {
        EXPECT_EQ(w->Model()->Member(row)->SortNumber, row);
        EXPECT_EQ(w->Model()->index(row, 2).data().toString(), QString::number(row));
    }
    // Storing writes each sort number to lister__listedata.sortering and clears the member's
    // Modified flag.
    w->StoreArrangement();
    EXPECT_FALSE(listSession->inTransaction());
    for (int row = 0; row < w->Model()->MemberCount(); ++row) {
        const TKavDBListObject *m = w->Model()->Member(row);
        EXPECT_FALSE(m->Modified);
        EXPECT_EQ(db.scalar(QStringLiteral("select sortering from kav_museum.lister__listedata "
                                           "where liste_id = %1 and tabell_id = %2 and objekt_id "
                                           "= %3")
                                .arg(mixedId)
                                .arg(m->TableId)
                                .arg(m->ObjectId))
                      .toInt(),
                  row);
    }
    // Reading the list again keeps that order.
    w->SortOnColumn(2);
    w->LoadList(f->controller.get(), listSession.get(), w->List());
    for (int row = 0; row < w->Model()->MemberCount(); ++row)
        EXPECT_EQ(w->Model()->Member(row)->SortNumber, row);

    // A query list has no arrangement to store.
    const int queryList = db.scalar(QStringLiteral("select min(liste_id) from "
                                                   "kav_museum.lister__liste where "
                                                   "coalesce(sporring, '') <> '' and sporring not "
                                                   "ilike '%query%'"))
                              .toInt();
    ASSERT_GT(queryList, 0);
    TKavDBListViewForm *q = open(list(queryList));
    dialogs->answer(0);
    q->StoreArrangement();
    ASSERT_FALSE(dialogs->shown.isEmpty());
    EXPECT_EQ(dialogs->shown.last().text,
              QStringLiteral("Kan ikkje lagre ordning for denne listetypen"));
}

TEST_F(DBListView, SavingAddsTheMembersTheTargetTakesAndCountsTheRest)
{
    TKavDBListViewForm *w = open(list(mixedId));
    const struct
    {
        const char *name;
        int table;
        bool selectPhoto;
        int added;
        int skipped;
    } cases[] = {
        {"a photo list takes the photos", kPhotos, false, 6, 4},
        {"a mixed list takes everything", 0, false, 10, 0},
        {"only the selection", 0, true, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto target = newList(c.table);
        w->DetailView()->selectionModel()->clearSelection();
        if (c.selectPhoto)
            w->DetailView()->selectionModel()->select(w->Model()->index(rowOf(*w, kPhotos), 0),
                                                      QItemSelectionModel::Select |
                                                          QItemSelectionModel::Rows);
        dialogs->answer(0);
        // Returns the count added and the count skipped. A photo list takes the 6 photos and skips
        // the 4 other members. With a row selected, only that one row is saved.
        const auto [added, skipped] = w->SaveMembersInto(target);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(membersInDatabase(target->GetListId()).size(), c.added);
        EXPECT_TRUE(dialogs->shown.last().text.startsWith(
            QStringLiteral("%1 objekt(er) lagt til").arg(c.added)));
        // Saving again adds nothing new: all are skipped.
        dialogs->answer(0);
        // Members already in the target count as skipped, so the second save skips every member
        // the first one handled.
        const auto again = w->SaveMembersInto(target);
        EXPECT_EQ(again.first, 0);
        EXPECT_EQ(again.second, c.added + c.skipped);
    }
    EXPECT_FALSE(listSession->inTransaction());
}

} // namespace

namespace {

TEST_F(DBListView, StoringTheArrangementBringsBackNothingAnotherSessionRemoved)
{
    auto own = newList(0);
    TKavDBListViewForm *all = open(list(mixedId));
    dialogs->answer(0);
    all->SaveMembersInto(own);
    // Window A on the list session, window B on a session of its own.
    TKavDBListViewForm *a = open(list(own->GetListId()));
    // Window B works through a second session, logged in as the same user, over the same list.
    auto otherSession = connectedSession(db, QStringLiteral("kav_bruker"));
    auto otherList = TKavDBList::Create(otherSession.get(), f->controller.get());
    otherList->LoadFromDatabase(own->GetListId());
    auto *b = TKavDBListViewForm::ShowList(f->controller.get(), otherSession.get(), otherList);
    windows.append(b);

    b->DetailView()->selectionModel()->select(
        b->Model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // B removes its first member in the database, leaving 9, while A still shows all 10.
    b->RemoveSelected();
    ASSERT_EQ(membersInDatabase(own->GetListId()).size(), 9);
    a->SortOnColumn(0);
    a->GenerateSortOrder();
    // A stores its arrangement over all 10, yet the member B removed must not come back.
    a->StoreArrangement();
    EXPECT_EQ(membersInDatabase(own->GetListId()).size(), 9);
    EXPECT_FALSE(listSession->inTransaction());
    EXPECT_FALSE(otherSession->inTransaction());
    delete b;
    windows.removeAll(nullptr);
}

} // namespace

namespace {

TEST_F(DBListView, AStoredSearchListShowsWhatItsSearchFinds)
{
    // Started before the list opens, because a stored-search list is read through the query
    // system.
    KavStartQuerySystem(); // as the program does at start-up
    const int shelves = db.scalar(QStringLiteral("select liste_id from kav_museum.lister__liste "
                                                 "where namn = 'Reoler'"))
                            .toInt();
    ASSERT_GT(shelves, 0);
    TKavDBListViewForm *w = open(list(shelves));
    // One statement gives every member. All of them are places with sort number -1, and each id
    // must be a place whose type contains REOL.
    ASSERT_EQ(w->LastStatements().size(), 1);
    ASSERT_GT(w->Model()->MemberCount(), 0);
    QStringList ids;
    for (int row = 0; row < w->Model()->MemberCount(); ++row) {
        const TKavDBListObject *m = w->Model()->Member(row);
        EXPECT_EQ(m->TableId, kPlaces);
        EXPECT_EQ(m->SortNumber, -1);
        ids << m->ObjectIdText();
    }
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.sted where stedid in (%1) "
                                       "and upper(stedstype) like '%REOL%'")
                            .arg(ids.join(QLatin1Char(','))))
                  .toInt(),
              ids.size());
    EXPECT_TRUE(dialogs->shown.isEmpty());
    EXPECT_FALSE(listSession->inTransaction());
}

} // namespace
