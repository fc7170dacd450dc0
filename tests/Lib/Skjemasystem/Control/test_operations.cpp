// Operations of the demo metadata: loading, binding handlers by name, which
// operations a drop or a choice of rows is offered, the two confirmations
// and what a failing handler leaves behind.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Control/F_BekreftOperasjon.h"
#include "Lib/Skjemasystem/Control/KAV_MetaData_Operations_Imp.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Test handler that counts runs, keeps the last arguments and records the operation name of each
// CanExecute call. It answers CanExecute with agree. When work is set, it runs inside Execute, so
// a test can make the handler touch the database or throw.
class Handler : public TKavOperationBase
{
public:
    void Execute(const IKavOperationArgumentsPtr &Arguments) override
    {
        // The count goes up before work runs, so runs also grows when work throws.
        ++runs;
        last = Arguments;
        if (work)
            work(Arguments);
    }
    bool CanExecute(const IKavOperationArgumentsPtr &Arguments) override
    {
        // Arguments without an operation are recorded as an empty string, so asked gets one entry
        // per call either way.
        asked.append(Arguments->GetOperation() ? Arguments->GetOperation()->GetName() : QString());
        // Tests set agree to false to see an operation that needs the handler's answer withdrawn
        // from what is offered.
        return agree;
    }
    int runs = 0;
    bool agree = true;
    QStringList asked;
    IKavOperationArgumentsPtr last;
    std::function<void(const IKavOperationArgumentsPtr &)> work;
};

// Collects names in list order, so comparing against a QStringList checks order and count as well
// as content.
QStringList namesOf(const IKavOperationsPtr &ops)
{
    QStringList names;
    for (int i = 0; i < ops->GetCount(); ++i)
        names << ops->GetOperation(i)->GetName();
    return names;
}

} // namespace

TEST(Operations, LoadedFromTheDemoRowsWithTheirFlags)
{
    ControllerFixture f(TestDatabase::shared());
    const IKavOperationsPtr ops = f.model().GetOperationSystem()->GetOperations();
    // Each row of the operation table becomes one operation, so the counts must match exactly.
    ASSERT_EQ(ops->GetCount(), TestDatabase::shared()
                                   .scalar("select count(*) from kav_metadata.skjema__operasjon")
                                   .toInt());
    const IKavOperationPtr drastic =
        ops->FindByTableAndName(f.table(101), QStringLiteral("KAV_MUSEUM_SLAASAMMENOBJEKTER"));
    ASSERT_TRUE(drastic);
    EXPECT_TRUE(drastic->GetIsDrastic());
    EXPECT_TRUE(drastic->GetOperationOnRow());
    EXPECT_FALSE(drastic->GetRowToRow());
    EXPECT_EQ(drastic->GetTitle(), QStringLiteral("Slå sammen eller del gjenstander"));
    // Schema and table come back upper case, yet RegisterHandler later matches them given in lower
    // case.
    EXPECT_EQ(drastic->GetSchemaName(), QStringLiteral("KAV_MUSEUM"));
    EXPECT_EQ(drastic->GetTableName(), QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"));
    EXPECT_TRUE(drastic->GetEnabled());
    // FindByID returns the same shared object that the name lookup gave, not a copy.
    EXPECT_EQ(ops->FindByID(drastic->GetID()), drastic);

    const IKavOperationPtr place =
        ops->FindByTableAndName(f.table(111), QStringLiteral("kav_museum_plasserGjenstander"));
    ASSERT_TRUE(place);
    // The source table is the objects table 101, and the drop test relies on this to offer the
    // operation for rows dragged from 101.
    EXPECT_EQ(place->GetSourceTable(), f.table(101));
    EXPECT_TRUE(place->Supports(KavOpRowToRow));
    EXPECT_FALSE(place->Supports(KavOpRowToTable));
    try {
        // A kind outside the known ones raises an assertion rather than answering false.
        place->Supports(3);
        FAIL();
    } catch (const EKavAssertion &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ukjent operasjonstype (Supports)"));
    }

    // Run-time ids: unique, increasing, and new at the next load.
    for (int i = 1; i < ops->GetCount(); ++i)
        EXPECT_GT(ops->GetOperation(i)->GetID(), ops->GetOperation(i - 1)->GetID());
    // This is the highest id of the current load, because the loop above shows ids rise along the
    // list.
    const int last = ops->GetOperation(ops->GetCount() - 1)->GetID();
    // The global counter has reached at least every id handed out so far.
    EXPECT_EQ(KavOperationIDCounter() >= last, true);
    // Switching off and on again reloads the metadata, and the new operations draw fresh ids from
    // the counter. An id kept from an earlier load, for example in the skipped-confirmation list,
    // never matches a reloaded operation.
    f.controller->SetActive(false);
    f.controller->SetActive(true);
    EXPECT_GT(f.model().GetOperationSystem()->GetOperations()->GetOperation(0)->GetID(), last);
}

TEST(Operations, AFlagThatIsNoBooleanStopsTheLoad)
{
    // A private database, because the test changes a row.
    TestDatabase db;
    db.exec(
        "update kav_metadata.skjema__operasjon set er_drastisk = NULL where operasjon_id = 502");
    // The controller is activated below, inside the try, so the error from loading can be caught
    // and checked here.
    ControllerFixture f(db, -1, false);
    try {
        f.controller->SetActive(true);
        FAIL();
    } catch (const EKavError &e) {
        // The message is compared exactly, including the double space where the value's text is
        // empty.
        EXPECT_EQ(e.message(), QStringLiteral("Couldn't cast  to boolean."));
    }
    // A failed load leaves the controller inactive with no metadata, not half loaded.
    EXPECT_FALSE(f.controller->Active());
    EXPECT_EQ(f.controller->MetaData(), nullptr);
}

TEST(Operations, HandlersBindByTableSchemaAndName)
{
    TestDatabase db;
    // The same name on two tables.
    db.exec(
        "insert into kav_metadata.skjema__operasjon (tabell_id, navn, tittel, operasjon_paa_rad) "
        "values (111, 'kav_museum_redigerMnr', 'Rediger sted', '1')");
    ControllerFixture f(db);
    const IKavOperationSystemPtr system = f.model().GetOperationSystem();
    auto handler = std::make_shared<Handler>();
    // Schema, table and name given in other letter cases still bind, so matching ignores case in
    // all three parts.
    EXPECT_TRUE(system->RegisterHandler(QStringLiteral("kav_museum"), QStringLiteral("sted"),
                                        QStringLiteral("KAV_MUSEUM_REDIGERMNR"), handler));
    const IKavOperationsPtr ops = system->GetOperations();
    EXPECT_EQ(ops->FindByTableAndName(f.table(111), QStringLiteral("kav_museum_redigerMnr"))
                  ->GetHandler(),
              handler);
    // The same-named operation on table 101 stays without a handler.
    EXPECT_EQ(ops->FindByTableAndName(f.table(101), QStringLiteral("kav_museum_redigerMnr"))
                  ->GetHandler(),
              nullptr);
    // An unknown name makes RegisterHandler return false rather than throw.
    EXPECT_FALSE(system->RegisterHandler(QStringLiteral("KAV_MUSEUM"), QStringLiteral("STED"),
                                         QStringLiteral("finnes_ikke"), handler));
    // A null handler is an assertion, not a false result.
    EXPECT_THROW(system->RegisterHandler(QStringLiteral("KAV_MUSEUM"), QStringLiteral("STED"),
                                         QStringLiteral("kav_museum_redigerMnr"), nullptr),
                 EKavAssertion);
    // The operation holds the handler: two references.
    EXPECT_EQ(handler->GetRefCount(), 2);
}

TEST(Operations, OfferedForChosenRowsOnlyWithAHandler)
{
    ControllerFixture f(TestDatabase::shared());
    const IKavOperationSystemPtr system = f.model().GetOperationSystem();
    const IKavOperationsPtr ops = system->GetOperations();
    TKavMetaData_Table *objects = f.table(101);
    // Before any handler is registered, nothing is offered for chosen rows of table 101.
    EXPECT_FALSE(ops->HasOperationsFor(nullptr, KavOpOperationOnRows, objects));
    EXPECT_EQ(ops->GetOperationsFor(nullptr, nullptr, objects, KavOpOperationOnRows)->GetCount(),
              0);

    auto handler = std::make_shared<Handler>();
    // Both operations on the view get the same handler.
    ASSERT_TRUE(system->RegisterHandler(
        QStringLiteral("KAV_MUSEUM"), QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"),
        QStringLiteral("kav_museum_avsluttMagasinrevisjon"), handler));
    ASSERT_TRUE(system->RegisterHandler(
        QStringLiteral("KAV_MUSEUM"), QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"),
        QStringLiteral("kav_museum_leggTilMagasinrevisjon"), handler));
    EXPECT_TRUE(ops->HasOperationsFor(nullptr, KavOpOperationOnRows, objects));
    // Only one of the two handled operations is offered for chosen rows, so having a handler alone
    // does not get an operation listed for this kind.
    EXPECT_EQ(namesOf(ops->GetOperationsFor(nullptr, nullptr, objects, KavOpOperationOnRows)),
              QStringList({QStringLiteral("kav_museum_avsluttMagasinrevisjon")}));
    EXPECT_TRUE(handler->asked.isEmpty()); // kind 2 never asks the handler
    EXPECT_EQ(
        ops->GetOperationsFor(nullptr, nullptr, f.table(111), KavOpOperationOnRows)->GetCount(), 0);
    // A null target table is an assertion.
    EXPECT_THROW(ops->GetOperationsFor(nullptr, nullptr, nullptr, KavOpOperationOnRows),
                 EKavAssertion);
}

TEST(Operations, OfferedForADropBySourceTableOrByTheHandler)
{
    ControllerFixture f(TestDatabase::shared());
    const IKavOperationSystemPtr system = f.model().GetOperationSystem();
    const IKavOperationsPtr ops = system->GetOperations();
    TKavMetaData_Table *objects = f.table(101);
    TKavMetaData_Table *places = f.table(111);
    auto placeHandler = std::make_shared<Handler>();
    auto tableHandler = std::make_shared<Handler>();
    // The place operation belongs to table 111, the STED table, as the binding test showed.
    ASSERT_TRUE(system->RegisterHandler(QStringLiteral("KAV_MUSEUM"), QStringLiteral("STED"),
                                        QStringLiteral("kav_museum_plasserGjenstander"),
                                        placeHandler));
    ASSERT_TRUE(system->RegisterHandler(
        QStringLiteral("KAV_MUSEUM"), QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"),
        QStringLiteral("kav_museum_leggTilMagasinrevisjon"), tableHandler));

    // Objects dropped on a place: the operation with source table 101.
    const auto dragged = objectsOf(objects, {QStringLiteral("1004468"), QStringLiteral("1004492")});
    // The target is one row of the places table.
    const auto target = objectsOf(places, {QStringLiteral("1")});
    EXPECT_TRUE(ops->HasOperationsFor(dragged, KavOpRowToRow, places));
    const IKavOperationsPtr offered = ops->GetOperationsFor(dragged, target, places, KavOpRowToRow);
    // Only the operation whose source table is the dragged rows' table is offered.
    // leggTilMagasinrevisjon also has a handler but is not offered for a row-to-row drop.
    EXPECT_EQ(namesOf(offered), QStringList({QStringLiteral("kav_museum_plasserGjenstander")}));
    EXPECT_TRUE(placeHandler->asked.isEmpty()); // decided by the source table

    // Rows of two tables, or of another table, are not the source table.
    auto mixed = std::make_shared<TKavSimpleTableObjectIterator>();
    // One iterator holds rows of two different tables.
    mixed->Add(objects, QStringLiteral("1004468"));
    mixed->Add(places, QStringLiteral("1"));
    EXPECT_FALSE(ops->HasOperationsFor(mixed, KavOpRowToRow, places));
    // Rows from the places table itself are not from source table 101, so no operation is offered.
    EXPECT_FALSE(
        ops->HasOperationsFor(objectsOf(places, {QStringLiteral("2")}), KavOpRowToRow, places));

    // Without a source table the handler decides, seeing the operation.
    const auto onTable = objectsOf(places, {QStringLiteral("2")});
    // A row-to-table drop onto the objects table: the operation has no source table, so CanExecute
    // on its handler is consulted.
    EXPECT_TRUE(ops->HasOperationsFor(onTable, KavOpRowToTable, objects));
    // The arguments passed to CanExecute carry the operation, so its name is recorded.
    EXPECT_EQ(tableHandler->asked.value(0), QStringLiteral("kav_museum_leggTilMagasinrevisjon"));
    tableHandler->agree = false;
    // The same question now gets a no from the handler, and the operation disappears from both
    // HasOperationsFor and GetOperationsFor.
    EXPECT_FALSE(ops->HasOperationsFor(onTable, KavOpRowToTable, objects));
    EXPECT_EQ(ops->GetOperationsFor(onTable, nullptr, objects, KavOpRowToTable)->GetCount(), 0);
    // A row-to-table drop without source objects is an assertion.
    EXPECT_THROW(ops->GetOperationsFor(nullptr, nullptr, objects, KavOpRowToTable), EKavAssertion);
}

TEST(Operations, ExecuteHandsTheHandlerItsArguments)
{
    ControllerFixture f(TestDatabase::shared());
    const IKavOperationsPtr ops = f.model().GetOperationSystem()->GetOperations();
    const IKavOperationPtr op =
        ops->FindByTableAndName(f.table(101), QStringLiteral("kav_museum_redigerMnr"));
    ASSERT_TRUE(op);
    const auto rows = objectsOf(f.table(101), {QStringLiteral("1004468")});
    try {
        // Executing without a handler raises an error rather than doing nothing.
        op->Execute(nullptr, rows, KavOpOperationOnRows);
        FAIL();
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No Operation Handler"));
    }
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    // ConfirmAndExecute returns false at once and shows no dialog.
    EXPECT_FALSE(op->ConfirmAndExecute(nullptr, rows, KavOpOperationOnRows));
    EXPECT_TRUE(presenter->shown.isEmpty()); // no question without a handler

    auto handler = std::make_shared<Handler>();
    // SetHandler binds directly, with no lookup by schema, table or name.
    op->SetHandler(handler);
    op->Execute(nullptr, rows, KavOpOperationOnRows);
    ASSERT_EQ(handler->runs, 1);
    EXPECT_EQ(handler->last->GetOperation(), op);
    EXPECT_EQ(handler->last->GetKind(), KavOpOperationOnRows);
    // For rows chosen in a grid, the rows travel as target objects and the source stays null,
    // matching the argument order of Execute.
    EXPECT_EQ(handler->last->GetSourceObjects(), nullptr);
    EXPECT_EQ(handler->last->GetTargetObjects(), rows);
}

TEST(Operations, NormalConfirmationIsSwitchedOffOnlyWithOk)
{
    ControllerFixture f(TestDatabase::shared());
    const IKavOperationsPtr ops = f.model().GetOperationSystem()->GetOperations();
    const IKavOperationPtr op =
        ops->FindByTableAndName(f.table(101), QStringLiteral("kav_museum_redigerMnr"));
    auto handler = std::make_shared<Handler>();
    op->SetHandler(handler);
    const auto rows = objectsOf(f.table(101), {QStringLiteral("1004468")});
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);

    // Ticked, then Avbryt: not run, and asked again next time.
    presenter->answer(1, true).answer(0, false).answer(0, true);
    // Cancelling with the box ticked neither runs the handler nor stores the suppression.
    EXPECT_FALSE(op->ConfirmAndExecute(nullptr, rows, KavOpOperationOnRows));
    EXPECT_EQ(handler->runs, 0);
    // OK without a tick runs the handler but keeps asking.
    EXPECT_TRUE(op->ConfirmAndExecute(nullptr, rows, KavOpOperationOnRows));
    EXPECT_EQ(handler->runs, 1);
    // Ticked with OK: run, and not asked again.
    EXPECT_TRUE(op->ConfirmAndExecute(nullptr, rows, KavOpOperationOnRows));
    EXPECT_EQ(handler->runs, 2);
    // The suppression is stored in a global list as the operation id in text form.
    EXPECT_TRUE(KavSkippedConfirmationIDs().contains(QString::number(op->GetID())));
    // Runs without a dialog, which is why only three requests were shown.
    EXPECT_TRUE(op->ConfirmAndExecute(nullptr, rows, KavOpOperationOnRows));
    EXPECT_EQ(handler->runs, 3);
    ASSERT_EQ(presenter->shown.size(), 3);
    const KavDialogRequest &r = presenter->shown[0];
    EXPECT_EQ(r.caption, QStringLiteral("Bekreft operasjon"));
    EXPECT_EQ(r.text,
              QStringLiteral(
                  "Er du sikker på at du ønsker å utføre operasjonen:\nRediger museumsnummer"));
    EXPECT_TRUE(r.offerSuppress);
    EXPECT_EQ(r.suppressCaption, QStringLiteral("Ikke be om bekreftelse neste gang"));
    EXPECT_EQ(r.buttons, QStringList({QStringLiteral("OK"), QStringLiteral("Avbryt")}));
    // The cancel index points at Avbryt's place in the button list.
    EXPECT_EQ(r.cancelIndex, 1);
}

TEST(Operations, DrasticOperationsAreConfirmedEveryTime)
{
    ControllerFixture f(TestDatabase::shared());
    const IKavOperationsPtr ops = f.model().GetOperationSystem()->GetOperations();
    const IKavOperationPtr op =
        ops->FindByTableAndName(f.table(101), QStringLiteral("kav_museum_slaaSammenObjekter"));
    const IKavOperationPtr normal =
        ops->FindByTableAndName(f.table(101), QStringLiteral("kav_museum_redigerMnr"));
    auto handler = std::make_shared<Handler>();
    op->SetHandler(handler);
    const auto rows = objectsOf(f.table(101), {QStringLiteral("1004468")});
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    // Putting the drastic operation's id in the skip list directly still does not suppress its
    // dialog.
    KavSkippedConfirmationIDs().append(QString::number(op->GetID())); // even so
    // Answers OK, Avbryt, OK. The first call runs, the second is cancelled, and the third answer
    // goes to ConfirmDrastic.
    presenter->answer(0).answer(1).answer(0);
    EXPECT_TRUE(op->ConfirmAndExecute(nullptr, rows, KavOpOperationOnRows));
    EXPECT_FALSE(op->ConfirmAndExecute(nullptr, rows, KavOpOperationOnRows));
    // ConfirmDrastic only asks and does not run the handler, so runs stays at one.
    EXPECT_TRUE(op->ConfirmDrastic());
    EXPECT_EQ(handler->runs, 1);
    ASSERT_EQ(presenter->shown.size(), 3);
    EXPECT_EQ(presenter->shown[0].caption, QStringLiteral("Bekreft *DRASTISK* operasjon"));
    EXPECT_TRUE(presenter->shown[0].text.startsWith(QStringLiteral("Drastisk operasjon!\n\n")));
    EXPECT_TRUE(
        presenter->shown[0].text.endsWith(QStringLiteral("Slå sammen eller del gjenstander")));
    // A drastic dialog offers no box to stop asking.
    EXPECT_FALSE(presenter->shown[0].offerSuppress);
    // Asking for drastic confirmation of a normal operation is an assertion.
    EXPECT_THROW(normal->ConfirmDrastic(), EKavAssertion);
}

TEST(Operations, AFailingHandlerLeavesNothingHalfDone)
{
    // A private database, because rows are written and committed.
    TestDatabase db;
    ControllerFixture f(db);
    const IKavOperationsPtr ops = f.model().GetOperationSystem()->GetOperations();
    const IKavOperationPtr op =
        ops->FindByTableAndName(f.table(101), QStringLiteral("kav_museum_redigerMnr"));
    auto handler = std::make_shared<Handler>();
    op->SetHandler(handler);
    const IKavDBServicesPtr main = f.controller->GetDBServices();
    // The first insert succeeds and the second, with a null name, fails with a DatabaseError. The
    // first row must then vanish with it.
    handler->work = [&](const IKavOperationArgumentsPtr &) {
        main->ExecSQL(
            QStringLiteral("insert into kav_museum.kommentar_tag (navn) values ('HALV')"));
        main->ExecSQL(QStringLiteral("insert into kav_museum.kommentar_tag (navn) values (NULL)"));
    };
    const auto rows = objectsOf(f.table(101), {QStringLiteral("1004468")});
    // Counting goes through the same services, so uncommitted rows of an open transaction are
    // included.
    auto count = [&](const char *type) {
        return main->SelectInteger(
            QStringLiteral("select count(*) from kav_museum.kommentar_tag where navn = '%1'")
                .arg(QString::fromUtf8(type)),
            -1);
    };

    // Nothing pending before: the handler's transaction is undone.
    EXPECT_THROW(op->Execute(nullptr, rows, KavOpOperationOnRows), DatabaseError);
    // When no transaction was open before the call, Execute closes the one it opened for the
    // handler.
    EXPECT_FALSE(f.session->inTransaction());
    EXPECT_EQ(count("HALV"), 0);

    // Work pending before stays; only the handler's part goes.
    main->ExecSQL(QStringLiteral("insert into kav_museum.kommentar_tag (navn) values ('FØR')"));
    EXPECT_THROW(op->Execute(nullptr, rows, KavOpOperationOnRows), DatabaseError);
    // The transaction the caller opened stays open after the handler fails.
    EXPECT_TRUE(f.session->inTransaction());
    EXPECT_EQ(count("FØR"), 1);
    EXPECT_EQ(count("HALV"), 0);
    // Committing stores only the row written before the handler ran.
    main->Commit();
    // Exactly one of the two names ends up stored: the row written before the handler.
    EXPECT_EQ(
        db.scalar("select count(*) from kav_museum.kommentar_tag where navn in ('FØR', 'HALV')"),
        "1");
}
