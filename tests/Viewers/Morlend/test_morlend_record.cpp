// The main object viewer's record without a window, on the demo database:
// an object loads into every dataset as the user's rights say, a usage flag
// the row's other flag forbids is refused and put back, a term chosen in the
// lookup is saved with the object's warehouse row, a row one writer edits is
// refused at once to a second, and a new reviser takes the former one's
// place.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DoaNLS.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KavMorlendRecord.h"
#include "Viewers/Morlend/KavRevisionDetails.h"
#include "tests/Viewers/Morlend/ScriptedLookup.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"
#include "tests/support/TracedStatements.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kav;
using namespace kav::test;

namespace {

class MorlendRecord : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { db = new TestDatabase; }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void TearDown() override
    {
        record.reset();
        if (session && session->isConnected())
            session->rollback();
    }

    // The record of the object, bound to a session of the user's.
    TKavMorlendRecord *load(const QString &user, qint64 objectId)
    {
        session = connectedSession(*db, user);
        services = TKAVDOADBServices::Create(session.get(), false);
        record = std::make_unique<TKavMorlendRecord>();
        record->Bind(services);
        record->Load(objectId);
        return record.get();
    }
    // An object with a place of use, neither flag set, on an open revision.
    qint64 objectWithPlaceOfUse() const
    {
        return scalar(QStringLiteral(
                          "select min(v.oid) from kav_museum.v_app_objekt_gyldig_sted v join "
                          "kav_museum.dwh_klassifikasjon_morlend d on d.objectid = v.oid "
                          "where d.avsluttet = '0' and v.feil = '0' and v.strekkode = '0'"))
            .toLongLong();
    }
    // An object on an open revision with a term, a date, a reviser and a
    // comment.
    qint64 objectWithEveryDetail() const
    {
        return scalar(
                   QStringLiteral(
                       "select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d "
                       "join kav_museum.hendelser h on h.hid = d.klass_hid and h.avsluttet = '0' "
                       "where d.gjenstandsterm is not null and exists (select 1 from "
                       "kav_museum.relasjon r where r.til_id = d.klass_hid and r.typerelasjon = "
                       "'ble klassifisert av') and exists (select 1 from kav_museum.relasjon r "
                       "join kav_museum.strings s on s.id = r.til_id where r.fra_id = "
                       "d.klass_hid and r.typerelasjon = 'has_note' and s.stringtype = "
                       "'hend_kommentar') and exists (select 1 from kav_museum.relasjon rs "
                       "join kav_museum.relasjon rp on rp.fra_id = rs.til_id and "
                       "rp.typerelasjon = 'har tidspunkt' where rs.fra_id = d.klass_hid and "
                       "rs.typerelasjon = 'har tidsrom')"))
            .toLongLong();
    }
    QString scalar(const QString &sql) const { return db->scalar(sql); }
    static QString value(DataSet *data, const char *field)
    {
        if (!data->isActive() || data->isEmpty())
            return QString();
        return data->fieldByName(QString::fromLatin1(field))->value().toString();
    }

    static TestDatabase *db;
    std::unique_ptr<PgSession> session;
    IKavDBServicesPtr services;
    std::unique_ptr<TKavMorlendRecord> record;
};

TestDatabase *MorlendRecord::db = nullptr;

} // namespace

// The editing user gets the object's revision editable, the reader the same
// rows read-only; every dataset is on the user's session.
TEST_F(MorlendRecord, AnObjectLoadsIntoEveryDatasetAsTheUsersRightsSay)
{
    const qint64 id = objectWithPlaceOfUse();
    ASSERT_GT(id, 0);
    const QString revision =
        scalar(QStringLiteral(
                   "select kav_museum_package.dwh_finnhendelse_for_objekt(%1, 'KLASSIFIKASJON')")
                   .arg(id));
    const QString places =
        scalar(QStringLiteral("select count(*) from kav_museum.v_app_objekt_gyldig_sted "
                              "where oid = %1")
                   .arg(id));
    struct Case
    {
        QString user;
        bool editable;
    };
    for (const Case &c : {Case{demo::kBruker, true}, Case{demo::kLesar, false}}) {
        SCOPED_TRACE(c.user.toStdString());
        TKavMorlendRecord *r = load(c.user, id);
        EXPECT_EQ(r->CanEdit(), c.editable);
        EXPECT_EQ(r->IsReadOnly(), !c.editable);
        EXPECT_EQ(QString::number(r->RevisionHid()), revision);
        EXPECT_EQ(value(r->Object(), "objectid"), QString::number(id));
        EXPECT_EQ(value(r->Revision(), "hid"), revision);
        EXPECT_FALSE(value(r->Term(), "attributtverdi").isEmpty());
        const QString number = value(r->Numbers(), "museumsnr");
        EXPECT_FALSE(number.isEmpty());
        EXPECT_TRUE(r->SameNumber()->locate(QStringLiteral("objectid"), {id})) << "same number";
        EXPECT_EQ(QString::number(r->PlacesOfUse()->rowCount()), places);
        for (DataSet *data : r->DataSets())
            EXPECT_EQ(data->session(), session.get()) << data->objectName().toStdString();
        ASSERT_EQ(r->AttributeDataSets().size(), 18);
        for (DataSet *data : r->AttributeDataSets())
            EXPECT_EQ(data->readOnly(), !c.editable) << data->objectName().toStdString();
        if (!c.editable) {
            EXPECT_ANY_THROW(r->Term()->edit());
        }
        EXPECT_FALSE(r->WritesPending());
        TearDown();
    }
}

// The record's own texts only read: outside its transaction each opens in
// one round trip (one plain statement) and leaves no transaction behind.
TEST_F(MorlendRecord, EachDatasetOpensInOneRoundTrip)
{
    TKavMorlendRecord *r = load(demo::kBruker, objectWithPlaceOfUse());
    DataSet::waitForSession(session.get());
    ASSERT_FALSE(session->inTransaction());
    int opened = 0;
    for (DataSet *data : r->DataSets()) {
        if (data->sql().isEmpty() || !data->isActive() || data->fetchOnDemand())
            continue;
        SCOPED_TRACE(data->objectName().toStdString());
        const int rows = data->rowCount();
        data->close();
        const quint64 before = session->roundTripCount();
        data->open();
        EXPECT_EQ(session->roundTripCount() - before, 1u);
        EXPECT_EQ(data->rowCount(), rows);
        EXPECT_FALSE(session->inTransaction());
        ++opened;
    }
    EXPECT_GE(opened, 25);
}

// The revision's attributes are read in one statement, each dataset of the
// plain shape taking the rows of its name: the rows its own text reads (a
// refresh), in its order; the one with a column of its own reads alone.
TEST_F(MorlendRecord, TheRevisionsAttributesAreReadInOneStatementAsEachOwnTextReadsThem)
{
    const qint64 id =
        scalar(QStringLiteral("select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend "
                              "d where (select count(distinct a.attributtnavn) from "
                              "kav_museum.relasjon r join kav_museum.attributter a on "
                              "a.attributtid = r.til_id where r.fra_id = d.klass_hid) >= 3"))
            .toLongLong();
    ASSERT_GT(id, 0);
    TKavMorlendRecord *r = load(demo::kLesar, id);
    DataSet::waitForSession(session.get());
    TracedStatements traced;
    r->Load(id);
    DataSet::waitForSession(session.get());
    int alone = 0, together = 0;
    for (const StatementTrace &t : traced.statements()) {
        alone += t.sql.contains(QLatin1String("and t5.attributtnavn = '")) ? 1 : 0;
        together += t.sql.contains(QLatin1String("and t5.attributtnavn in (")) ? 1 : 0;
    }
    EXPECT_EQ(together, 1) << traced.listing().toStdString();
    EXPECT_EQ(alone, 1) << traced.listing().toStdString();

    int withRows = 0;
    for (DataSet *data : r->AttributeDataSets()) {
        SCOPED_TRACE(data->objectName().toStdString());
        const auto rows = [data] {
            QStringList values;
            for (int i = 0; i < data->rowCount(); ++i) {
                data->moveTo(i);
                values << data->fieldByName(QStringLiteral("attributtid"))->asString() +
                              QLatin1Char('=') +
                              data->fieldByName(QStringLiteral("attributtverdi"))->asString();
            }
            return values;
        };
        const QStringList read = rows();
        withRows += read.isEmpty() ? 0 : 1;
        data->refresh();
        EXPECT_EQ(read, rows());
    }
    EXPECT_GE(withRows, 3);
}

// A place of use is either wrongly placed or printed on the label, never
// both: the first flag is stored at once, the second refused, put back and
// nothing stored.
TEST_F(MorlendRecord, AUsageFlagTheRowsOtherFlagForbidsIsRefusedAndPutBack)
{
    const qint64 id = objectWithPlaceOfUse();
    TKavMorlendRecord *r = load(demo::kBruker, id);
    QStringList refused;
    QObject::connect(r, &TKavMorlendRecord::usageFlagRefused,
                     [&](const QString &Message) { refused << Message; });
    DataSet *places = r->PlacesOfUse();
    ASSERT_FALSE(places->isEmpty());
    const qint64 place = places->fieldByName(QStringLiteral("stedid"))->value().toLongLong();
    const qint64 use = places->fieldByName(QStringLiteral("bruksid"))->value().toLongLong();
    const auto stored = [&](const char *Relation) {
        return services->SelectInteger(
            SqlStatement("select count(*) from relasjon where fra_id = :f and til_id = :b and "
                         "typerelasjon = :t")
                .bind(QStringLiteral("f"), place)
                .bind(QStringLiteral("b"), use)
                .bind(QStringLiteral("t"), QString::fromLatin1(Relation)),
            -1);
    };
    const auto tick = [&](const char *Flag, const char *Value) {
        places->edit();
        places->fieldByName(QString::fromLatin1(Flag))->setValue(QString::fromLatin1(Value));
        places->post();
    };

    tick("feil", "1");
    EXPECT_EQ(stored("feil sted"), 1);
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_TRUE(r->WritesPending());

    tick("strekkode", "1");
    EXPECT_EQ(refused,
              QStringList{KavUsageRefusalText(KavUsageGrid::Places, KavUsageColumn::Label)});
    EXPECT_EQ(value(places, "strekkode"), QStringLiteral("0"));
    EXPECT_EQ(stored("strekkode sted"), 0);
}

// A term chosen in the lookup is written through the package with the
// warehouse row of the revision; the save (as the frame runs it) commits it,
// so another session reads it. An object without a revision offers no lookup.
TEST_F(MorlendRecord, ATermChosenInTheLookupIsSavedWithTheWarehouseRow)
{
    const qint64 bare =
        scalar(QStringLiteral("insert into kav_museum.object (objecttypeid) select objecttypeid "
                              "from kav_museum.objecttyper where objecttype = 'morlendgjenstand' "
                              "returning objectid"))
            .toLongLong();
    ScriptedLookup lookup;
    TKavMorlendRecord *r = load(demo::kBruker, bare);
    EXPECT_EQ(r->RevisionHid(), -1);
    EXPECT_FALSE(r->LookupButton(*r->Term(), lookup, QStringLiteral("typeverdi")));
    EXPECT_EQ(lookup.executed, 0);
    TearDown();

    const qint64 id = objectWithPlaceOfUse();
    r = load(demo::kBruker, id);
    const QString term =
        scalar(QStringLiteral("select min(typeverdi) from kav_museum.typer where avtype = "
                              "'gjenstandsterm' and typeverdi <> (select gjenstandsterm from "
                              "kav_museum.dwh_klassifikasjon_morlend where objectid = %1)")
                   .arg(id));
    ASSERT_FALSE(term.isEmpty());
    lookup.row = {{QStringLiteral("typeverdi"), term}};
    ASSERT_TRUE(r->LookupButton(*r->Term(), lookup, QStringLiteral("typeverdi")));
    EXPECT_EQ(lookup.executed, 1);
    EXPECT_EQ(value(r->Term(), "attributtverdi"), term);
    EXPECT_TRUE(r->WritesPending());

    // The frame's save: posted, the warehouse refreshed, committed.
    services->PostPendingEdits(r);
    r->BeforeCommit();
    services->Commit();
    r->ForgetWrites();
    EXPECT_EQ(
        scalar(QStringLiteral("select gjenstandsterm from kav_museum.dwh_klassifikasjon_morlend "
                              "where objectid = %1")
                   .arg(id)),
        term);
}

// Each row of the revision a writer edits is locked when the edit begins:
// through the package where he has no right on the table himself (the term's
// attribute, the date, the reviser's link), by the dataset where he writes
// the column (the closing flag, the comment's text). A second writer who
// begins to edit the same row is told at once, and his record stays as it
// was.
TEST_F(MorlendRecord, ARowOneWriterEditsIsRefusedAtOnceToASecond)
{
    const qint64 id = objectWithEveryDetail();
    ASSERT_GT(id, 0);
    TKavMorlendRecord *first = load(demo::kBruker, id);
    auto otherSession = connectedSession(*db, demo::kBruker);
    IKavDBServicesPtr otherServices = TKAVDOADBServices::Create(otherSession.get(), false);
    TKavMorlendRecord other;
    other.Bind(otherServices);
    other.Load(id);
    ASSERT_FALSE(other.IsReadOnly());

    struct Case
    {
        const char *name;
        DataSet *(TKavMorlendRecord::*data)() const;
    };
    const Case cases[] = {
        {"term", &TKavMorlendRecord::Term},           {"date", &TKavMorlendRecord::Date},
        {"reviser", &TKavMorlendRecord::Reviser},     {"comment", &TKavMorlendRecord::Comment},
        {"closing flag", &TKavMorlendRecord::Closed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataSet *mine = (first->*c.data)();
        DataSet *theirs = (other.*c.data)();
        ASSERT_FALSE(mine->isEmpty());
        ASSERT_NO_THROW(mine->edit());
        try {
            theirs->edit();
            ADD_FAILURE() << "the second writer's edit began";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.kind(), DbErrorKind::LockNotAvailable);
            EXPECT_EQ(e.serverMessage(), DoaTextFor(DoaText::RecordLocked));
        }
        EXPECT_EQ(theirs->state(), DataSetState::Browse);
        otherSession->rollback();
        mine->cancel();
    }
    session->rollback();
}

// A reviser chosen in the lookup takes the place of the revision's former
// one: his link is made, the former one's removed (both through the
// package), and the warehouse row names him when the record is saved.
TEST_F(MorlendRecord, ANewReviserTakesTheFormerOnesPlace)
{
    const qint64 id = objectWithEveryDetail();
    TKavMorlendRecord *r = load(demo::kBruker, id);
    const QString former = value(r->Reviser(), "objectid");
    ASSERT_FALSE(former.isEmpty());
    const QStringList chosen =
        scalar(QStringLiteral("select objectid || '|' || navn from kav_museum.person "
                              "where objectid <> %1 order by objectid limit 1")
                   .arg(former))
            .split(QLatin1Char('|'));
    ASSERT_EQ(chosen.size(), 2);
    ScriptedLookup lookup;
    lookup.row = {{QStringLiteral("navn"), chosen[1]}, {QStringLiteral("objectid"), chosen[0]}};
    ASSERT_TRUE(r->LookupButton(*r->Reviser(), lookup, QStringLiteral("navn")));
    EXPECT_EQ(r->Reviser()->state(), DataSetState::Browse);
    EXPECT_EQ(value(r->Reviser(), "objectid"), chosen[0]);
    EXPECT_EQ(value(r->Reviser(), "attributtverdi"), chosen[1]);

    services->PostPendingEdits(r);
    r->BeforeCommit();
    services->Commit();
    r->ForgetWrites();
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(fra_id::text, ',') from kav_museum.relasjon "
                                    "where til_id = %1 and typerelasjon = 'ble klassifisert av'")
                         .arg(r->RevisionHid())),
              chosen[0]);
    EXPECT_EQ(scalar(QStringLiteral("select revidert_av from kav_museum.dwh_klassifikasjon_morlend "
                                    "where objectid = %1")
                         .arg(id)),
              chosen[1]);
}
