// Stored field layouts: saved on a session of their own, read back as
// stored, listed per table, deleted.

#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Builds a layout info with every field set. Id 0 marks a layout not yet stored: the first test
// shows SaveLayout then assigns it an id taken from the sequence.
IKavMetaData_FieldLayoutInfoPtr info(int id, int table, const QString &name, const QString &content,
                                     bool showAll, const QString &sorting)
{
    auto i = std::make_shared<TKavMetaData_FieldLayoutInfo>();
    i->SetID(id);
    i->SetTableID(table);
    i->SetName(name);
    i->SetContent(content);
    i->SetShowAll(showAll);
    i->SetSorting(sorting);
    return i;
}

} // namespace

TEST(FieldLayoutManager, SavedLayoutsReadBackAsStored)
{
    TestDatabase db;
    ControllerFixture f(db);
    const auto manager = f.controller->GetFieldLayoutManager();
    // The sequence's last value before the save gives a lower bound for the new id. After the
    // save, last_value must equal that id.
    const int nextBefore =
        db.scalar("select last_value from kav_metadata.skjema__felt_oppsett_seq").toInt();

    // A new layout: one sequence value, show-all and sorting stored at once.
    const QString quoted = QStringLiteral("<Layout Name=\"O'Hara\"><Fields/></Layout>");
    auto layout =
        info(0, 111, QStringLiteral("Per's oppsett"), quoted, false, QStringLiteral("STEDTEKST"));
    manager->SaveLayout(layout);
    ASSERT_GE(layout->GetID(), nextBefore);
    EXPECT_EQ(db.scalar("select last_value from kav_metadata.skjema__felt_oppsett_seq").toInt(),
              layout->GetID());
    const auto read = manager->LoadLayout(layout->GetID());
    EXPECT_EQ(read->GetID(), layout->GetID());
    EXPECT_EQ(read->GetTableID(), 111);
    EXPECT_EQ(read->GetName(), QStringLiteral("Per's oppsett"));
    EXPECT_EQ(read->GetContent(), quoted);
    EXPECT_FALSE(read->GetShowAll());
    EXPECT_EQ(read->GetSorting(), QStringLiteral("STEDTEKST"));

    // Saving again updates the same row.
    layout->SetName(QStringLiteral("Omdøpt"));
    layout->SetShowAll(true);
    layout->SetSorting(QStringLiteral(".NONE."));
    manager->SaveLayout(layout);
    // Counting rows with either the old or the new name gives 1, so the second save updated the
    // existing row instead of inserting another one.
    EXPECT_EQ(db.scalar("select count(*) from kav_metadata.skjema__felt_oppsett where navn in "
                        "('Per''s oppsett', 'Omdøpt')"),
              "1");
    const auto again = manager->LoadLayout(layout->GetID());
    EXPECT_EQ(again->GetName(), QStringLiteral("Omdøpt"));
    EXPECT_TRUE(again->GetShowAll());
    EXPECT_EQ(again->GetSorting(), QStringLiteral(".NONE."));

    // An id that is not stored is inserted under that id.
    manager->SaveLayout(info(4242, 111, QStringLiteral("Fast id"), QStringLiteral("<Layout/>"),
                             true, QStringLiteral(".PK.")));
    EXPECT_EQ(
        db.scalar(
            "select navn from kav_metadata.skjema__felt_oppsett where felt_oppsett_id = 4242"),
        QStringLiteral("Fast id"));
}

TEST(FieldLayoutManager, EmptyColumnsReadAsDefaultsAndBadOnesFail)
{
    TestDatabase db;
    // Row 900 sets only id, table and name, leaving the other columns null. Row 901 stores 'J' in
    // vis_alle, a value the loader does not accept as a boolean.
    db.exec("insert into kav_metadata.skjema__felt_oppsett (felt_oppsett_id, tabell_id, navn) "
            "values (900, 111, 'Tom')");
    db.exec("insert into kav_metadata.skjema__felt_oppsett (felt_oppsett_id, tabell_id, navn, "
            "vis_alle) "
            "values (901, 111, 'Feil', 'J')");
    ControllerFixture f(db);
    const auto manager = f.controller->GetFieldLayoutManager();
    const auto empty = manager->LoadLayout(900);
    // Null columns read as show-all true, sorting ".PK." and empty content.
    EXPECT_TRUE(empty->GetShowAll());
    EXPECT_EQ(empty->GetSorting(), QStringLiteral(".PK."));
    EXPECT_TRUE(empty->GetContent().isEmpty());
    try {
        manager->LoadLayout(901);
        FAIL();
    } catch (const EKavError &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral(
                "Forventet boolsk verdi (av type streng) i feltet: VIS_ALLE, men verdien var: J"));
    }
    // An id with no row raises an error naming that id instead of returning an empty layout.
    try {
        manager->LoadLayout(999999);
        FAIL();
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ble bedt om å laste layout med ID=999999, men ingen "
                                              "slik layout finnes i databasen."));
    }
}

TEST(FieldLayoutManager, ListsAppendAndDeletesCommitOnTheirOwnSession)
{
    TestDatabase db;
    ControllerFixture f(db);
    const auto manager = f.controller->GetFieldLayoutManager();
    // The list already holds one entry. GetLayoutsForTable is expected to append, returning only
    // the number it added while the list grows by that number.
    KavStringsWithObjects list = {{QStringLiteral("fra før"), -5}};
    const int stored =
        db.scalar("select count(*) from kav_metadata.skjema__felt_oppsett where tabell_id = 101")
            .toInt();
    ASSERT_GT(stored, 0);
    EXPECT_EQ(manager->GetLayoutsForTable(101, &list), stored);
    ASSERT_EQ(list.size(), stored + 1);
    EXPECT_EQ(list[0].first, QStringLiteral("fra før"));
    // In the database the first stored layout of table 101 is "Standard" with id 601; entry 0 is
    // still the one placed there beforehand.
    EXPECT_EQ(list[1].first, QStringLiteral("Standard"));
    EXPECT_EQ(list[1].second, 601);
    // Table id 0 is refused with an assertion.
    EXPECT_THROW(manager->GetLayoutsForTable(0, &list), EKavAssertion);

    // Work pending on the main session is neither committed nor lost by a save.
    const IKavDBServicesPtr main = f.controller->GetDBServices();
    // This insert is left uncommitted on the main session. After the save, the test database's own
    // connection still cannot see it and the main session is still in a transaction, so the save
    // committed on a session of its own.
    main->ExecSQL(QStringLiteral("insert into kav_museum.kommentar_tag (navn) values ('VENTER')"));
    auto layout = info(0, 101, QStringLiteral("Midlertidig"), QStringLiteral("<Layout/>"), true,
                       QStringLiteral(".PK."));
    manager->SaveLayout(layout);
    EXPECT_EQ(
        db.scalar(
            "select count(*) from kav_metadata.skjema__felt_oppsett where navn = 'Midlertidig'"),
        "1");
    EXPECT_EQ(db.scalar("select count(*) from kav_museum.kommentar_tag where navn = 'VENTER'"),
              "0");
    EXPECT_TRUE(f.session->inTransaction());

    // Deleting also commits on its own session: the row is gone from the test database's view at
    // once.
    manager->DeleteLayout(layout->GetID());
    EXPECT_EQ(
        db.scalar(
            "select count(*) from kav_metadata.skjema__felt_oppsett where navn = 'Midlertidig'"),
        "0");
    try {
        // A second delete of the same id throws instead of quietly doing nothing.
        manager->DeleteLayout(layout->GetID());
        FAIL();
    } catch (const EKavError &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Ble bedt om å slette layout med ID=%1, men ingen slik layout finnes i "
                           "databasen. Derfor ingenting slettet.")
                .arg(layout->GetID()));
    }
    // Rolling back the main session discards the pending insert, but the layout stays deleted, so
    // the deletion was never part of that transaction. LayoutExists is only on the concrete class,
    // hence the cast.
    main->Rollback();
    auto *oracle = dynamic_cast<TKavMetaData_OracleFieldLayoutManager *>(manager.get());
    ASSERT_TRUE(oracle);
    EXPECT_FALSE(oracle->LayoutExists(layout->GetID()));
    EXPECT_TRUE(oracle->LayoutExists(601));
}

TEST(FieldLayoutManager, AFailedWriteCommitsNothing)
{
    TestDatabase db;
    ControllerFixture f(db);
    const auto manager = f.controller->GetFieldLayoutManager();
    // No such table: the foreign key refuses the row.
    auto layout = info(0, 999, QStringLiteral("Ingen tabell"), QStringLiteral("<Layout/>"), true,
                       QStringLiteral(".PK."));
    // The foreign key violation surfaces as EKavError.
    EXPECT_THROW(manager->SaveLayout(layout), EKavError);
    EXPECT_EQ(
        db.scalar(
            "select count(*) from kav_metadata.skjema__felt_oppsett where navn = 'Ingen tabell'"),
        "0");
    // After the failed write there is no saved row, and the main session is not left inside a
    // transaction.
    EXPECT_FALSE(f.session->inTransaction());
}
