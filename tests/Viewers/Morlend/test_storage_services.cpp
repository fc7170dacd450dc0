// The storage services headless on the demo database, as the editing user
// kav_bruker and the reader kav_lesar: events of an object, the attribute
// rows of a dataset written through the museum package (with the new row's
// key handed back, the second attribute of a kind refused, server texts cut
// after their first sentence), lookups through a scripted dialog, moves, and
// the person of a new editing user, made on a session of its own.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/Strekkoder.h"
#include "Viewers/Morlend/magasinhaandtering.h"
#include "tests/Viewers/Morlend/ScriptedLookup.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QCoreApplication>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Reads the attribute rows of one revision (:HID) with one name (:NAVN), linked through 'har
// attributt' relations and ordered by key. The :ID bind comes back as an objectid column, so each
// row carries the object it belongs to even though the attributter table has no such column.
QString attributeSql()
{
    return QStringLiteral(
        "select a.attributtid, a.attributtnavn, a.attributtverdi, "
        "cast(:ID as bigint) as objectid "
        "from attributter a join relasjon r on r.til_id = a.attributtid "
        "and r.typerelasjon = 'har attributt' "
        "where r.fra_id = :HID and a.attributtnavn = :NAVN order by a.attributtid");
}

// One fresh demo database for the suite; each test works on kav_bruker's
// session and rolls it back, except where it commits on purpose.
class StorageServices : public ::testing::Test
{
protected:
    // One database serves every test of the suite. Anything a test commits stays there for the
    // tests after it.
    static void SetUpTestSuite() { db = new TestDatabase; }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }

    // Each test gets its own kav_bruker session. The package is given the session's connection
    // before the storage services are built on the services and the package together.
    void SetUp() override
    {
        session = connectedSession(*db, demo::kBruker);
        services = TKAVDOADBServices::Create(session.get(), false);
        services->AssignConnectionTo(&package);
        storage = Tmagasinhaandtering::Create(services, &package);
        // kav_bruker's person, made once and committed.
        storage->EnsureUserIsPerson();
    }
    // Only uncommitted work is undone here. Commits made inside a test, as in the deletion and
    // reader tests, remain for later tests.
    void TearDown() override
    {
        if (session->isConnected())
            session->rollback();
    }

    // An object of the demo (each test gives it a revision of its own).
    qint64 anObject() const
    {
        // Read on the database's own connection, not the test session, so the test's uncommitted
        // work is not seen. It is the lowest object id, so every test that calls this works on the
        // same object.
        return db->scalar(QStringLiteral("select min(objectid) from object")).toLongLong();
    }
    // Storage places of the demo, of the kind.
    qint64 place(const QString &kind, int nth = 0) const
    {
        // The nth place of a kind, in stedid order. When there is none the text is empty and reads
        // as 0, which the callers' ASSERT_GT checks catch.
        return db
            ->scalar(QStringLiteral("select stedid from sted where stedstype = '%1' "
                                    "order by stedid offset %2 limit 1")
                         .arg(kind)
                         .arg(nth))
            .toLongLong();
    }
    // Unlike db->scalar, this reads on the test's session, so it sees that session's uncommitted
    // writes.
    QString scalar(const QString &sql) const
    {
        return session->execute(sql).scalar(QString()).toString();
    }

    // The attribute rows of the revision for one attribute name, written
    // through the storage services.
    std::unique_ptr<DataSet> attributeRows(qint64 objectId, qint64 hid, const QString &name)
    {
        // The three binds must be set before open(). setApplyHandler sends every post and remove
        // through ApplyAttributeRecord rather than the dataset's own SQL on attributter. That
        // handler is what writes through the package, fills in the new key and removes an emptied
        // attribute.
        auto rows = std::make_unique<DataSet>(session.get(), attributeSql());
        rows->setVariable(QStringLiteral("ID"), objectId);
        rows->setVariable(QStringLiteral("HID"), hid);
        rows->setVariable(QStringLiteral("NAVN"), name);
        rows->setUpdatingTable(QStringLiteral("attributter"));
        rows->setRequiredFromDictionary(false);
        rows->setApplyHandler(
            [this](DataSet &ds, DataSet::ApplyEvent &e) { storage->ApplyAttributeRecord(ds, e); });
        rows->open();
        return rows;
    }

    // Declared before the members built on it, so the session is destroyed after storage, package
    // and services, which are destroyed in reverse order.
    static TestDatabase *db;
    std::unique_ptr<PgSession> session;
    IKavDBServicesPtr services;
    TKavMuseumPackage package;
    TmagasinhaandteringPtr storage;
};

TestDatabase *StorageServices::db = nullptr;

// An application error is cut after the first full stop that has a space or line break after it.
// The first case, for example, keeps "ORA-20004: Verdien er endret." and drops "Les inn på nytt."
// together with the CONTEXT line.
TEST(StorageServiceTexts, ApplicationErrorsAreCutAfterTheirFirstSentence)
{
    struct Case
    {
        QString message;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("ORA-20004: Verdien er endret. Les inn på nytt.\nCONTEXT: x"),
         QStringLiteral("ORA-20004: Verdien er endret.")},
        {QStringLiteral("ORA-20005: Attributtet 7 er maal, ikke lengde. Mer."),
         QStringLiteral("ORA-20005: Attributtet 7 er maal, ikke lengde.")},
        // Without a full stop the whole message stays.
        {QStringLiteral("ORA-20004: Ingen punktum her"),
         QStringLiteral("ORA-20004: Ingen punktum her")},
        // Other errors are not touched.
        {QStringLiteral("duplicate key. value violates"),
         QStringLiteral("duplicate key. value violates")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KavApplicationErrorText(c.message), c.shown) << c.message.toStdString();
}

// max(objectid) + 1000 is an id that no object has. GetCurrentHid is 0 on fresh storage services,
// before any NewClassification.
TEST_F(StorageServices, AnObjectGetsItsRevisionAndTheEventLookupsAnswerNoneAsZero)
{
    // No such object: no events, answered as 0.
    const qint64 none =
        db->scalar(QStringLiteral("select max(objectid) + 1000 from object")).toLongLong();
    EXPECT_FALSE(storage->HasClassification(none));
    EXPECT_EQ(storage->GetCurrentHid(), 0);
    EXPECT_EQ(
        storage->FindEventOfAttribute(QString::number(none), QStringLiteral("gjenstandsterm")), 0);
    // Seeded with "x" so the check below shows that the lookup clears the identifier rather than
    // leaving it untouched.
    QString identifier = QStringLiteral("x");
    storage->FindIdentifierAssignment(QString::number(none), identifier);
    EXPECT_EQ(identifier, QString());

    const qint64 object = anObject();
    ASSERT_GT(object, 0);
    storage->FindIdentifierAssignment(QString::number(object), identifier);
    EXPECT_GT(identifier.toLongLong(), 0);

    // NewClassification returns the new revision's hid and makes it the current one.
    const qint64 hid = storage->NewClassification(object);
    EXPECT_GT(hid, 0);
    EXPECT_EQ(storage->GetCurrentHid(), hid);
    storage->NewClassification(object); // a later revision is the current one
    const qint64 later = storage->GetCurrentHid();
    EXPECT_TRUE(storage->HasClassification(object));
    EXPECT_EQ(storage->GetCurrentHid(), later);
    EXPECT_FALSE(storage->IsRevisionClosed(later));
    // The revision is closed on the same session, so IsRevisionClosed sees the change before any
    // commit.
    session->execute(
        SqlStatement(QStringLiteral("update hendelser set avsluttet = '1' where hid = :h"))
            .bind(QStringLiteral("h"), later));
    EXPECT_TRUE(storage->IsRevisionClosed(later));
}

// The whole write path is covered: append and InitNewAttributeRecord, then post through the apply
// handler, which fills attributtid in the row with the key the package returns.
TEST_F(StorageServices, AttributeRowsAreWrittenThroughThePackageAndReadBackByTheirKey)
{
    const qint64 object = anObject();
    const qint64 hid = storage->NewClassification(object);
    auto rows = attributeRows(object, hid, QStringLiteral("gjenstandsterm"));
    ASSERT_TRUE(rows->isEmpty());

    rows->append();
    storage->InitNewAttributeRecord(*rows, QStringLiteral("gjenstandsterm"));
    EXPECT_EQ(rows->fieldValue(QStringLiteral("objectid")).toLongLong(), object);
    rows->fieldByName(QStringLiteral("attributtverdi"))->setValue(QStringLiteral("Øks"));
    rows->post();

    const qint64 id = storage->LastAttributeId();
    ASSERT_GT(id, 0);
    EXPECT_EQ(rows->fieldValue(QStringLiteral("attributtid")).toLongLong(), id);
    EXPECT_EQ(scalar(QStringLiteral("select attributtverdi from attributter where attributtid = %1")
                         .arg(id)),
              QStringLiteral("Øks"));
    // The package finds the attribute's event from the object and the attribute name, and it is
    // the revision the row was posted under.
    EXPECT_EQ(
        storage->FindEventOfAttribute(QString::number(object), QStringLiteral("gjenstandsterm")),
        hid);
    // The user is the revision's classifier.
    EXPECT_EQ(scalar(QStringLiteral(
                         "select count(*) from relasjon r join person p on p.objectid = r.fra_id "
                         "where r.til_id = %1 and r.typerelasjon = 'ble klassifisert av' "
                         "and p.username = 'KAV_BRUKER'")
                         .arg(hid)),
              QStringLiteral("1"));

    // Changed, then emptied: an empty value removes the attribute.
    rows->edit();
    rows->fieldByName(QStringLiteral("attributtverdi"))->setValue(QStringLiteral("Sigd"));
    rows->post();
    EXPECT_EQ(scalar(QStringLiteral("select attributtverdi from attributter where attributtid = %1")
                         .arg(id)),
              QStringLiteral("Sigd"));
    rows->edit();
    rows->fieldByName(QStringLiteral("attributtverdi"))->setValue(QString());
    rows->post();
    // The relation from the revision to the attribute is gone, so FindEventOfAttribute would no
    // longer reach this attribute.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from relasjon where fra_id = %1 and til_id = %2")
                   .arg(hid)
                   .arg(id)),
        QStringLiteral("0"));
}

// InsertAttribute is called without append or edit. The value comes from its arguments, and the
// key comes back in the QVariantList as a single element.
TEST_F(StorageServices, AnInsertWritesTheRowsValuesWhateverTheDataSetsState)
{
    const qint64 object = anObject();
    const qint64 hid = storage->NewClassification(object);
    auto rows = attributeRows(object, hid, QStringLiteral("maal"));
    ASSERT_EQ(rows->state(), DataSetState::Browse);
    QVariantList key;
    storage->InsertAttribute(*rows, QStringLiteral("maal"), QStringLiteral("12 x 3"), key);
    ASSERT_EQ(key.size(), 1);
    EXPECT_EQ(key.first().toLongLong(), storage->LastAttributeId());
    EXPECT_EQ(scalar(QStringLiteral("select attributtverdi from attributter where attributtid = %1")
                         .arg(storage->LastAttributeId())),
              QStringLiteral("12 x 3"));
}

// The second post fails with the package's message. The dataset then cancels the row, returning to
// Browse with the first row only.
TEST_F(StorageServices, ASecondAttributeOfAKindIsRefusedAndItsRowCancelled)
{
    const qint64 object = anObject();
    const qint64 hid = storage->NewClassification(object);
    auto rows = attributeRows(object, hid, QStringLiteral("gjenstandsterm"));
    rows->append();
    storage->InitNewAttributeRecord(*rows, QStringLiteral("gjenstandsterm"));
    rows->fieldByName(QStringLiteral("attributtverdi"))->setValue(QStringLiteral("Øks"));
    rows->post();
    ASSERT_EQ(rows->rowCount(), 1);

    rows->append();
    storage->InitNewAttributeRecord(*rows, QStringLiteral("gjenstandsterm"));
    rows->fieldByName(QStringLiteral("attributtverdi"))->setValue(QStringLiteral("Kniv"));
    EXPECT_EQ(messageOf([&] { rows->post(); }),
              QStringLiteral("Denne typen er allerede registrert."));
    EXPECT_EQ(rows->state(), DataSetState::Browse);
    EXPECT_EQ(rows->rowCount(), 1);
    // The session goes on, with the first attribute in place.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from relasjon where fra_id = %1 "
                                    "and typerelasjon = 'har attributt'")
                         .arg(hid)),
              QStringLiteral("1"));
}

// Revision 0 is bound, and the attribute name is one the server does not know. The final select 1
// shows the session still answers after the refused call.
TEST_F(StorageServices, AServerApplicationErrorReachesTheUserAsItsFirstSentence)
{
    const qint64 object = anObject();
    storage->NewClassification(object);
    auto rows = attributeRows(object, 0, QStringLiteral("gjenstandsterm"));
    QVariantList key;
    const QString message = messageOf([&] {
        storage->InsertAttribute(*rows, QStringLiteral("ingen_slik_attributt"), QStringLiteral("x"),
                                 key);
    });
    EXPECT_EQ(message, QStringLiteral("ORA-20004: Ukjent attributt: ingen_slik_attributt."));
    EXPECT_EQ(scalar(QStringLiteral("select 1")), QStringLiteral("1"));
}

TEST_F(StorageServices, DeletingAnAttributeTheServerNoLongerFindsDoesNothing)
{
    const qint64 object = anObject();
    const qint64 hid = storage->NewClassification(object);
    auto rows = attributeRows(object, hid, QStringLiteral("gjenstandsterm"));
    rows->append();
    storage->InitNewAttributeRecord(*rows, QStringLiteral("gjenstandsterm"));
    rows->fieldByName(QStringLiteral("attributtverdi"))->setValue(QStringLiteral("Øks"));
    rows->post();
    // Committed so that the database's own connection can see the relation and delete it.
    // Uncommitted, the relation would be invisible to that connection.
    session->commit();
    // Gone behind the dataset's back (the writer may not remove it himself).
    db->exec(
        QStringLiteral("delete from relasjon where fra_id = %1 and typerelasjon = 'har attributt'")
            .arg(hid));
    // The remove reaches the server for an attribute that no longer exists there. It raises
    // nothing and still drops the row from the dataset.
    rows->remove();
    EXPECT_TRUE(rows->isEmpty());
}

TEST_F(StorageServices, AReaderIsRefusedByTheServerAndNothingChanges)
{
    const qint64 object = anObject();
    const qint64 hid = storage->NewClassification(object);
    // Committed so that the reader's separate session sees the revision, which HasClassification
    // requires.
    session->commit();

    auto reader = connectedSession(*db, demo::kLesar);
    IKavDBServicesPtr readerServices = TKAVDOADBServices::Create(reader.get(), false);
    TKavMuseumPackage readerPackage;
    readerServices->AssignConnectionTo(&readerPackage);
    TmagasinhaandteringPtr readerStorage =
        Tmagasinhaandtering::Create(readerServices, &readerPackage);
    ASSERT_TRUE(readerStorage->HasClassification(object));
    QVariantList key;
    // The dataset is never opened. InsertAttribute only needs it as the target of the call.
    DataSet rows(reader.get(), attributeSql());
    try {
        readerStorage->InsertAttribute(rows, QStringLiteral("gjenstandsterm"),
                                       QStringLiteral("Øks"), key);
        ADD_FAILURE() << "a reader wrote an attribute";
    } catch (const DatabaseError &e) {
        // 42501 is PostgreSQL's insufficient_privilege: the refusal comes from the server's
        // grants, not from the client.
        EXPECT_EQ(e.sqlState(), QStringLiteral("42501"));
    }
    // Counted on the database's own connection after the rollback, so nothing the reader sent can
    // remain.
    reader->rollback();
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from relasjon where fra_id = %1 "
                                        "and typerelasjon = 'har attributt'")
                             .arg(hid)),
              QStringLiteral("0"));
}

TEST_F(StorageServices, TheLookupButtonSearchesEverythingWithoutAutoReturnAndWritesTheChoice)
{
    const qint64 object = anObject();
    const qint64 hid = storage->NewClassification(object);
    auto rows = attributeRows(object, hid, QStringLiteral("gjenstandsterm"));
    // LookupButtonClick appends a row when it writes the choice. This handler fills the attribute
    // name and object into that appended row.
    rows->setOnNewRecord([this](DataSet &ds) {
        storage->InitNewAttributeRecord(ds, QStringLiteral("gjenstandsterm"));
    });

    // The scripted dialog returns this row when executed and records the search text and
    // autoReturn it was given.
    ScriptedLookup dialog;
    dialog.row = {{QStringLiteral("term"), QStringLiteral("Ljå")}};
    storage->LookupButtonClick(*rows, dialog, QStringLiteral("term"));
    EXPECT_EQ(dialog.searchText, QStringLiteral("%"));
    EXPECT_EQ(dialog.autoReturnAtExecute, QList<bool>{false});
    EXPECT_TRUE(dialog.autoReturn); // put back
    EXPECT_EQ(rows->state(), DataSetState::Browse);
    EXPECT_EQ(rows->fieldValue(QStringLiteral("attributtverdi")).toString(), QStringLiteral("Ljå"));
    EXPECT_GT(rows->fieldValue(QStringLiteral("attributtid")).toLongLong(), 0);

    // Put back after an error too.
    dialog.throwOnExecute = true;
    // The dialog throws during execute. LookupButtonClick passes the EKavError on and still
    // restores autoReturn.
    EXPECT_THROW(storage->LookupButtonClick(*rows, dialog, QStringLiteral("term")), EKavError);
    EXPECT_TRUE(dialog.autoReturn);
}

TEST_F(StorageServices, ALookupOnAClosedRevisionShowsTheMessageAndLeavesTheRow)
{
    const qint64 object = anObject();
    const qint64 hid = storage->NewClassification(object);
    session->execute(
        SqlStatement(QStringLiteral("update hendelser set avsluttet = '1' where hid = :h"))
            .bind(QStringLiteral("h"), hid));
    auto rows = attributeRows(object, hid, QStringLiteral("gjenstandsterm"));
    // The scoped presenter takes the messages the storage services show. answer(0) is its reply to
    // the one message expected here.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    presenter->answer(0);
    ScriptedLookup dialog;
    storage->LookupButtonClick(*rows, dialog, QStringLiteral("term"));
    // On a closed revision the dialog is never executed, and the dataset gets no row.
    EXPECT_EQ(dialog.executed, 0);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.first().text,
              QStringLiteral("Revisjonen er avsluttet. Ingen endringer kan gjøres"));
    EXPECT_TRUE(rows->isEmpty());
    EXPECT_EQ(rows->state(), DataSetState::Browse);
}

TEST_F(StorageServices, ATypedLookupValueIsSearchedAndACancelEndsTheEditSilently)
{
    const qint64 object = anObject();
    const qint64 hid = storage->NewClassification(object);
    auto rows = attributeRows(object, hid, QStringLiteral("gjenstandstype"));
    rows->setOnNewRecord([this](DataSet &ds) {
        storage->InitNewAttributeRecord(ds, QStringLiteral("gjenstandstype"));
    });
    ScriptedLookup dialog;
    dialog.row = {{QStringLiteral("type"), QStringLiteral("Redskap")}};

    bool accept = true;
    // Empty typed text is accepted as it is, without opening the dialog.
    storage->LookupValidate(accept, QString(), *rows, QStringLiteral("type"), dialog);
    EXPECT_TRUE(accept);
    EXPECT_EQ(dialog.executed, 0);

    // With chosen false the dialog returns no row. LookupValidate then clears accept and throws
    // EKavAbort to end the edit without a message.
    dialog.chosen = false;
    EXPECT_THROW(storage->LookupValidate(accept, QStringLiteral("red"), *rows,
                                         QStringLiteral("type"), dialog),
                 EKavAbort);
    EXPECT_FALSE(accept);
    EXPECT_EQ(dialog.searchText, QStringLiteral("red"));
    EXPECT_EQ(dialog.autoReturnAtExecute, QList<bool>{true}); // as configured

    dialog.chosen = true;
    // With a choice made, the chosen row's "type" value is written into attributtverdi.
    storage->LookupValidate(accept, QStringLiteral("red"), *rows, QStringLiteral("type"), dialog);
    EXPECT_TRUE(accept);
    EXPECT_EQ(rows->fieldValue(QStringLiteral("attributtverdi")).toString(),
              QStringLiteral("Redskap"));
}

TEST_F(StorageServices, MovesStartFromTheLatestPlaceAndAMoveOntoItIsNone)
{
    const qint64 object = anObject();
    const qint64 shelfA = place(QStringLiteral("HYLLE"), 0);
    const qint64 shelfB = place(QStringLiteral("HYLLE"), 1);
    ASSERT_GT(shelfA, 0);
    ASSERT_GT(shelfB, 0);
    // Counts the object's FLYTTING events, each linked from the object by a relation. Each
    // recorded move adds one.
    auto moves = [&] {
        return scalar(QStringLiteral(
                          "select count(*) from relasjon r join hendelser h on h.hid = r.til_id "
                          "where r.fra_id = %1 and h.hendelsetype = 'FLYTTING'")
                          .arg(object))
            .toInt();
    };
    const int before = moves();
    storage->MoveToPlace(shelfA, object, false);
    EXPECT_EQ(moves(), before + 1);
    // DWH_FINNHENDELSE_FOR_OBJEKT gives the object's latest move event. IdOrNone turns its answer
    // into an id, and FindPlaceOfMoveEvent maps that event back to the target place.
    const qint64 moveHid = TKavMuseumPackage::IdOrNone(
        package.DWH_FINNHENDELSE_FOR_OBJEKT(object, QStringLiteral("FLYTTING")));
    EXPECT_EQ(storage->FindPlaceOfMoveEvent(moveHid), shelfA);

    // The latest move already ends at shelfA, so MoveToPlace records no new event.
    storage->MoveToPlace(shelfA, object, false); // there already
    EXPECT_EQ(moves(), before + 1);

    storage->MoveToPlace(shelfB, object, false);
    EXPECT_EQ(moves(), before + 2);
    EXPECT_EQ(storage->FindPlaceOfMoveEvent(TKavMuseumPackage::IdOrNone(
                  package.DWH_FINNHENDELSE_FOR_OBJEKT(object, QStringLiteral("FLYTTING")))),
              shelfB);
    // An id that names no move event answers -1.
    EXPECT_EQ(storage->FindPlaceOfMoveEvent(-5), -1);
}

TEST_F(StorageServices, APlaceMovedIntoItsOwnSubtreeIsRefused)
{
    // A room's shelf lies below the room: the room cannot go onto it.
    const qint64 shelf = place(QStringLiteral("HYLLE"), 0);
    // FINNSTEDSTI returns the ids above the shelf joined by '#'. The first of them is the top of
    // the shelf's tree.
    const QString path = package.FINNSTEDSTI(shelf).toString();
    const QStringList above = path.split(QLatin1Char('#'), Qt::SkipEmptyParts);
    ASSERT_FALSE(above.isEmpty()) << path.toStdString();
    const qint64 top = above.first().toLongLong();
    // The server refuses the move. The select 1 after it shows the session still answers.
    EXPECT_THROW(storage->MoveToPlace(shelf, top, true), DatabaseError);
    EXPECT_EQ(scalar(QStringLiteral("select 1")), QStringLiteral("1"));
}

TEST_F(StorageServices, ANewEditingUserGetsOnePersonOnASessionOfItsOwn)
{
    struct Case
    {
        const char *name;
        bool registered; // in the user register with a full name
        QString expectedName;
    };
    // The process id in the role name keeps the roles of concurrent runs apart, and n keeps the
    // two cases apart.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const Case cases[] = {
        {"named from the register", true, QStringLiteral("Ny Redaktør")},
        {"named by the user name", false, QString()},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString role = QStringLiteral("kav_ny_red_%1_%2").arg(pid).arg(++n);
        const QString password = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A role with a random password and the read, write and editing grants. It is dropped
        // first in case an earlier run left it behind.
        db->exec(QStringLiteral("drop role if exists %1; create role %1 login password '%2'; "
                                "grant kav_les, kav_skriv, kavr_morlend_rediger to %1")
                     .arg(role, password));
        if (c.registered)
            db->exec(QStringLiteral("insert into lister__brukarar (usr, namn) values ('%1', '%2')")
                         .arg(role, c.expectedName));
        // Without a register entry the person is named after the user name in upper case, the same
        // form the person's username column holds.
        const QString expected = c.registered ? c.expectedName : role.toUpper();

        auto own = connectedSession(*db, role, password);
        IKavDBServicesPtr ownServices = TKAVDOADBServices::Create(own.get(), false);
        TKavMuseumPackage ownPackage;
        ownServices->AssignConnectionTo(&ownPackage);
        TmagasinhaandteringPtr ownStorage = Tmagasinhaandtering::Create(ownServices, &ownPackage);
        // Work pending on the viewer's session: neither committed nor lost.
        own->execute(QStringLiteral("create temporary table kav_pending_probe(x int)"));
        ASSERT_TRUE(own->hasUncommittedWork());

        ownStorage->EnsureUserIsPerson();
        ownStorage->EnsureUserIsPerson(); // found now: no second person

        // string_agg joins every person with this user name. A second person from the repeated
        // call would show as "name|name".
        EXPECT_EQ(db->scalar(QStringLiteral(
                                 "select string_agg(navn, '|') from person where username = '%1'")
                                 .arg(role.toUpper())),
                  expected);
        EXPECT_TRUE(own->hasUncommittedWork());
        own->rollback();
        // The session is closed before its role is deleted and dropped.
        own.reset();
        db->exec(QStringLiteral("delete from lister__brukarar where usr = '%1'").arg(role));
        db->exec(QStringLiteral("delete from person where username = '%1'; drop role %2")
                     .arg(role.toUpper(), role));
    }
}

// New boxes through the barcode package; a box starts from its parent place,
// one without a parent from place 0, and the server checks that start.
TEST_F(StorageServices, NewBoxesMoveFromTheirParentOrFromNowhere)
{
    const qint64 shelfA = place(QStringLiteral("HYLLE"), 0);
    const qint64 shelfB = place(QStringLiteral("HYLLE"), 1);
    auto newest = [&](int n) {
        return scalar(QStringLiteral("select stedid from sted where stedstype = 'BOKS' "
                                     "order by stedid desc offset %1 limit 1")
                          .arg(n))
            .toLongLong();
    };
    auto parentOf = [&](qint64 id) {
        return scalar(QStringLiteral("select coalesce(max(til_id), 0) from relasjon "
                                     "where fra_id = %1 and typerelasjon = 'del av'")
                          .arg(id))
            .toLongLong();
    };
    const qint64 before = newest(0);
    // LAGSTEDER makes two boxes under shelfA. They are the two newest BOKS places by stedid, and
    // comparing the older of them with before shows both are new.
    storage->Barcodes()->LAGSTEDER(2, QStringLiteral("Boks"), shelfA);
    const qint64 boxed = newest(0);
    EXPECT_GT(newest(1), before);
    EXPECT_EQ(parentOf(boxed), shelfA);
    EXPECT_EQ(parentOf(newest(1)), shelfA);
    // A null parent makes a box with no 'del av' relation, so parentOf answers 0 through coalesce.
    storage->Barcodes()->LAGSTEDER(1, QStringLiteral("Boks"), QVariant());
    const qint64 loose = newest(0);
    EXPECT_EQ(parentOf(loose), 0);

    // From its parent (the server refuses any other start), and from place 0.
    storage->MoveToPlace(shelfB, boxed, true);
    EXPECT_EQ(parentOf(boxed), shelfB);
    storage->MoveToPlace(shelfB, loose, true);
    EXPECT_EQ(parentOf(loose), shelfB);
    // Where a box lies already, nothing is recorded.
    const QString link = QStringLiteral("select relasjontypeid from relasjon where fra_id = %1 "
                                        "and typerelasjon = 'del av'")
                             .arg(loose);
    // The id of the box's 'del av' relation. If it is unchanged after moving to the same shelf, no
    // relation was replaced.
    const QString linkBefore = scalar(link);
    storage->MoveToPlace(shelfB, loose, true);
    EXPECT_EQ(scalar(link), linkBefore);
}

} // namespace
