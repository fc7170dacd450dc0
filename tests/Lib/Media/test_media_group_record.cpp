// The media-group frame's data without its window: the groups of a row or one
// group, the details that follow the current group, the persons' required
// fields, the edits posted for the caller to commit, the group actions' package
// calls, the person universe and the analog pick lists.

#include "Lib/Media/KavMediaGroupRecord.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgHooks.h"
#include "tests/Lib/Media/MediaTestSupport.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kObjectTable = 101; // the demo's object table, person universe 1

// A row of the object table with one group, its media object, its recording
// and the recording's photographer (Kari Fotograf, "Fotograf"), committed.
struct RecordedRow
{
    qlonglong row = 0, group = 0, objekt = 0, recording = 0;

    RecordedRow()
    {
        TestDatabase &db = TestDatabase::shared();
        group = db.scalar(QStringLiteral("insert into kav_felles.mediagruppe_enhet (tittel) values "
                                         "('Posttest') returning mediagruppe_enhets_id"))
                    .toLongLong();
        objekt =
            db.scalar(QStringLiteral("insert into kav_felles.media_objekt (mediagruppe_enhets_id, "
                                     "format, tittel, mediatype) values (%1, 'PNG', 'Posttest', "
                                     "'Digitalt foto') returning media_objekt_id")
                          .arg(group))
                .toLongLong();
        recording = db.scalar(QStringLiteral("insert into kav_felles.opptak (media_objekt_id, "
                                             "opptaksdato, opptaksenhet, innholdstype) values (%1, "
                                             "date '2024-01-01', 'Demokamera', 'Digital_Foto') "
                                             "returning opptaks_id")
                                  .arg(objekt))
                        .toLongLong();
        db.exec(QStringLiteral("insert into kav_felles.opptak_person (opptaks_id, person_id, "
                               "personrolle_id) values (%1, 1, 1)")
                    .arg(recording));
        row = 700000 + group;
        link(group);
    }
    // Links Group to this row of the object table.
    void link(qlonglong Group) const
    {
        TestDatabase::shared().exec(
            QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                           "rad_id_beskrivelse, mediagruppe_enhets_id) values (%1, %2, %3)")
                .arg(kObjectTable)
                .arg(row)
                .arg(Group));
    }
};

struct RecordOnTable
{
    std::shared_ptr<TKAVDOADBServices> services;
    TKavMetaData_Table table{nullptr, QStringLiteral("DWH_KLASSIFIKASJON_MORLEND")};
    KavMediaGroupRecord record;

    explicit RecordOnTable(const QString &user, bool originalSource = true)
        : services(servicesFor(user))
    {
        table.SetTableID(kObjectTable);
        record.Init(services, &table, originalSource);
    }
};

QString text(DataSet *Data, const char *Field)
{
    return Data->fieldByName(QString::fromLatin1(Field))->asString();
}

} // namespace

// The groups of a row, or one group by its id: the recording, its
// photographer with the role's name, and the media object follow the group;
// only original-source mode has a current group for the group actions; an id
// that is no integer or names nothing shows no group.
TEST(MediaGroupRecord, ShowReadsTheGroupsAndTheirDetailsInEitherMode)
{
    const RecordedRow shown;
    const struct
    {
        const char *what;
        bool originalSource;
        QString id;
        int groups;
        qlonglong current;
    } cases[] = {
        {"the row's groups", true, QString::number(shown.row), 1, shown.group},
        {"one group", false, QString::number(shown.group), 1, 0},
        {"a row without groups", true, QStringLiteral("-1"), 0, 0},
        {"no integer", true, QStringLiteral("abc"), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecordOnTable on(QStringLiteral("kav_lesar"), c.originalSource);
        KavMediaGroupRecord &record = on.record;
        record.Show(c.id);
        ASSERT_EQ(record.Master()->rowCount(), c.groups);
        EXPECT_EQ(record.Master(),
                  c.originalSource ? record.OriginalKilde() : record.EnkeltGruppe());
        EXPECT_EQ(record.HasGroups(), c.groups > 0);
        EXPECT_EQ(record.CurrentMediaGroup(), c.current);
        EXPECT_FALSE(record.HasAnalogData());
        if (c.groups == 0) {
            EXPECT_EQ(record.OpptakMediaobjekt()->rowCount(), 0);
            EXPECT_EQ(record.OpptakPerson()->rowCount(), 0);
            continue;
        }
        EXPECT_EQ(text(record.Master(), "tittel"), "Posttest");
        ASSERT_EQ(record.OpptakMediaobjekt()->rowCount(), 1);
        EXPECT_EQ(record.CurrentMediaFile(), -1) << "a copy without a file";
        EXPECT_EQ(text(record.Opptak(), "opptaksenhet"), "Demokamera");
        EXPECT_EQ(
            record.MediaObjekt()->fieldByName(QStringLiteral("media_objekt_id"))->asLargeInt(),
            shown.objekt);
        ASSERT_EQ(record.OpptakPerson()->rowCount(), 1);
        EXPECT_EQ(text(record.OpptakPerson(), "navn"), "Kari Fotograf");
        EXPECT_EQ(text(record.OpptakPerson(), "RolleNavn"), "Fotograf");
    }
    RecordOnTable none(QStringLiteral("kav_lesar"));
    none.record.Show(QStringLiteral("-1"));
    try {
        none.record.CurrentMediaFile();
        ADD_FAILURE() << "no copy shown";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), "Ingen rad å vise.");
    }
}

namespace {

// Statements of the record's datasets other than the groups'.
std::atomic<int> g_detailReads{0};

void countDetailReads(const StatementTrace &trace)
{
    if (trace.origin.startsWith(QLatin1String("DataSet dset")) &&
        trace.origin != QLatin1String("DataSet dsetOriginalKilde"))
        ++g_detailReads;
}

} // namespace

// Shown with the details left for later, a row's groups are read alone, and
// the details left closed do not follow the groups; they are read when
// asked for, on the group current then (the first showing, and again once
// they have been read and follow the groups).
TEST(MediaGroupRecord, DetailsLeftForLaterAreReadOnTheGroupCurrentThen)
{
    const RecordedRow first, second;
    first.link(second.group);
    RecordOnTable on(QStringLiteral("kav_lesar"));
    KavMediaGroupRecord &record = on.record;
    const StatementTraceSink previous = setStatementTraceSink(&countDetailReads);
    const auto restore = qScopeGuard([&] { setStatementTraceSink(previous); });
    for (const char *showing : {"the first", "with the details read before"}) {
        SCOPED_TRACE(showing);
        g_detailReads = 0;
        record.Show(QString::number(first.row), -1, KavMediaGroupRecord::Details::Later);
        EXPECT_EQ(g_detailReads.load(), 0) << "the groups only";
        ASSERT_EQ(record.Master()->rowCount(), 2);
        EXPECT_TRUE(record.DetailsDue());
        for (DataSet *detail : {record.OpptakMediaobjekt(), record.Opptak(), record.MediaObjekt(),
                                record.AnalogtFoto()})
            EXPECT_FALSE(detail->isActive()) << detail->objectName().toStdString();
        EXPECT_FALSE(record.HasAnalogData());
        // The other group made current before the details are read.
        const int id =
            record.Master()->fieldByName(QStringLiteral("mediagruppe_enhets_id"))->index();
        const int other = record.Master()->valueAt(0, id).toLongLong() == second.group ? 0 : 1;
        record.Master()->moveTo(other);
        EXPECT_EQ(g_detailReads.load(), 0) << "no detail follows the group while left closed";
        record.ReadDetails();
        EXPECT_FALSE(record.DetailsDue());
        EXPECT_EQ(
            record.MediaObjekt()->fieldByName(QStringLiteral("media_objekt_id"))->asLargeInt(),
            second.objekt);
        EXPECT_EQ(text(record.Opptak(), "opptaksenhet"), "Demokamera");
        ASSERT_EQ(record.OpptakPerson()->rowCount(), 1);
        EXPECT_EQ(text(record.OpptakPerson(), "RolleNavn"), "Fotograf");
        record.Master()->moveTo(1 - other);
        EXPECT_EQ(
            record.MediaObjekt()->fieldByName(QStringLiteral("media_objekt_id"))->asLargeInt(),
            first.objekt)
            << "read details follow the group";
    }
}

// A row without groups after one with: the details under no group are open
// and empty, with their fields for the grids, and none of them is read (each
// would find nothing by a null key).
TEST(MediaGroupRecord, ARowWithoutGroupsReadsNoDetail)
{
    const RecordedRow shown;
    RecordOnTable on(QStringLiteral("kav_lesar"));
    KavMediaGroupRecord &record = on.record;
    record.Show(QString::number(shown.row));
    const StatementTraceSink previous = setStatementTraceSink(&countDetailReads);
    const auto restore = qScopeGuard([&] { setStatementTraceSink(previous); });
    g_detailReads = 0;
    record.Show(QStringLiteral("-1"));
    EXPECT_EQ(g_detailReads.load(), 0);
    for (DataSet *detail :
         {record.OpptakMediaobjekt(), record.Opptak(), record.OpptakPerson(), record.MediaObjekt(),
          record.MediaObjektPerson(), record.AnalogtFoto()}) {
        SCOPED_TRACE(detail->objectName().toStdString());
        ASSERT_TRUE(detail->isActive());
        EXPECT_TRUE(detail->isEmpty());
        EXPECT_GT(detail->fieldCount(), 0);
    }
}

// A person of a recording or a media object needs its person and its role:
// a row without either is refused under the name the grid shows.
TEST(MediaGroupRecord, APersonWithoutItsRoleOrPersonIsRefusedByItsShownName)
{
    const RecordedRow shown;
    RecordOnTable on(QStringLiteral("kav_bruker"));
    KavMediaGroupRecord &record = on.record;
    record.Show(QString::number(shown.row));
    const struct
    {
        const char *what;
        DataSet *persons;
        const char *set; // the one field given
        const char *refused;
    } cases[] = {
        {"recording, no role", record.OpptakPerson(), "person_id",
         "Feltet 'Rolle' må ha en verdi."},
        {"recording, no person", record.OpptakPerson(), "personrolle_id",
         "Feltet 'Navn' må ha en verdi."},
        {"media object, no role", record.MediaObjektPerson(), "person_id",
         "Feltet 'Rolle' må ha en verdi."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.persons->append();
        c.persons->fieldByName(QString::fromLatin1(c.set))->setValue(2);
        try {
            c.persons->post();
            ADD_FAILURE() << "posted";
        } catch (const EKavError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.refused));
        }
        EXPECT_TRUE(record.HasChanges());
        record.CancelEdits();
        EXPECT_FALSE(record.HasChanges());
    }
    EXPECT_EQ(TestDatabase::shared()
                  .scalar(QStringLiteral("select count(*) from kav_felles.opptak_person where "
                                         "opptaks_id = %1")
                              .arg(shown.recording))
                  .toInt(),
              1);
}

// Edits of the recording and its person are written by PostEdits into the
// session's transaction, and seen by others once the caller commits.
TEST(MediaGroupRecord, PostedEditsAreSavedWhenTheCallerCommits)
{
    const RecordedRow shown;
    RecordOnTable on(QStringLiteral("kav_bruker"));
    KavMediaGroupRecord &record = on.record;
    record.Show(QString::number(shown.row));
    record.Opptak()->edit();
    record.Opptak()->fieldByName(QStringLiteral("programvare"))->setValue(QStringLiteral("Lagret"));
    record.OpptakPerson()->edit();
    record.OpptakPerson()->fieldByName(QStringLiteral("kommentar"))->setValue(QStringLiteral("Ok"));
    EXPECT_TRUE(record.HasChanges());
    record.PostEdits();
    EXPECT_FALSE(record.HasChanges());
    const QString saved =
        QStringLiteral("select o.programvare || '/' || coalesce(op.kommentar, '-') from "
                       "kav_felles.opptak o join kav_felles.opptak_person op using (opptaks_id) "
                       "where o.opptaks_id = %1")
            .arg(shown.recording);
    EXPECT_EQ(TestDatabase::shared().scalar(saved), QString()) << "nothing committed yet";
    on.services->Commit();
    EXPECT_EQ(TestDatabase::shared().scalar(saved), "Lagret/Ok");
}

// The default photo and the unlink go through the package on the record's
// session, on the row's groups, uncommitted.
TEST(MediaGroupRecord, TheGroupActionsCallThePackageOnTheRecordsSession)
{
    const RecordedRow first;
    TestDatabase::shared().exec(
        QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                       "rad_id_beskrivelse, mediagruppe_enhets_id) select %1, %2, "
                       "mediagruppe_enhets_id from kav_felles.mediagruppe_enhet where "
                       "mediagruppe_enhets_id <> %3 order by 1 limit 1")
            .arg(kObjectTable)
            .arg(first.row)
            .arg(first.group));
    RecordOnTable on(QStringLiteral("kav_bruker"));
    KavMediaGroupRecord &record = on.record;
    record.Show(QString::number(first.row));
    ASSERT_EQ(record.Master()->rowCount(), 2);
    const auto inSession = [&](const QString &sql) {
        return on.services->SelectInteger(SqlStatement(sql.arg(first.row).arg(first.group)), -1);
    };
    record.SetDefaultGroup(first.group, first.row);
    EXPECT_EQ(inSession(QStringLiteral("select er_default from kav_felles.original_kilde where "
                                       "rad_id_beskrivelse = %1 and mediagruppe_enhets_id = %2")),
              1);
    record.UnlinkGroup(first.group, first.row);
    EXPECT_EQ(inSession(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                       "rad_id_beskrivelse = %1 and mediagruppe_enhets_id = %2")),
              0);
    EXPECT_EQ(TestDatabase::shared()
                  .scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                         "rad_id_beskrivelse = %1")
                              .arg(first.row))
                  .toInt(),
              2)
        << "nothing committed";
    on.services->Rollback();
}

// The groups of a row come by title, and each group's copies by their
// recording date.
TEST(MediaGroupRecord, GroupsComeByTitleAndCopiesByRecordingDate)
{
    TestDatabase &db = TestDatabase::shared();
    QStringList groups;
    for (const char *title : {"Cecilie", "Anna", "Berit"})
        groups << db.scalar(
            QStringLiteral("insert into kav_felles.mediagruppe_enhet (tittel) values "
                           "('%1') returning mediagruppe_enhets_id")
                .arg(QString::fromLatin1(title)));
    const qlonglong row = 700000 + groups.first().toLongLong();
    for (const QString &group : groups)
        db.exec(QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                               "rad_id_beskrivelse, mediagruppe_enhets_id) values (%1, %2, %3)")
                    .arg(kObjectTable)
                    .arg(row)
                    .arg(group));
    // Anna's copies, the later recorded first.
    const QString object = db.scalar(QStringLiteral("insert into kav_felles.media_objekt "
                                                    "(mediagruppe_enhets_id) values (%1) returning "
                                                    "media_objekt_id")
                                         .arg(groups[1]));
    for (const char *date : {"2020-05-01", "1999-12-31"})
        db.exec(
            QStringLiteral("insert into kav_felles.opptak (media_objekt_id, opptaksdato) values "
                           "(%1, '%2')")
                .arg(object, QString::fromLatin1(date)));

    RecordOnTable on(demo::kBruker);
    on.record.Show(QString::number(row));
    DataSet *master = on.record.Master();
    QStringList titles;
    for (int r = 0; r < master->rowCount(); ++r)
        titles << master->valueAt(r, master->fieldByName(QStringLiteral("tittel"))->index())
                      .toString();
    EXPECT_EQ(titles, (QStringList{"Anna", "Berit", "Cecilie"}));
    DataSet *copies = on.record.OpptakMediaobjekt();
    ASSERT_EQ(copies->rowCount(), 2);
    const int date = copies->fieldByName(QStringLiteral("opptaksdato"))->index();
    EXPECT_LT(copies->valueAt(0, date).toDate(), copies->valueAt(1, date).toDate());
    on.services->Rollback();
}

// The person universe of a table outside a model is the photo base's; the
// analog pick lists are read whole, by name.
TEST(MediaGroupRecord, PersonUniverseAndAnalogChoicesComeFromTheServer)
{
    RecordOnTable on(QStringLiteral("kav_lesar"));
    EXPECT_EQ(on.record.PersonUniverse(), 1);
    const QStringList formats =
        on.record.AnalogChoices(KavMediaGroupRecord::AnalogChoice::Filmformat);
    EXPECT_EQ(formats.size(),
              TestDatabase::shared()
                  .scalar(QStringLiteral("select count(*) from kav_felles.filmformat"))
                  .toInt());
    EXPECT_LT(formats.indexOf(QStringLiteral("13x18")), formats.indexOf(QStringLiteral("6x6")));
    EXPECT_FALSE(
        on.record.AnalogChoices(KavMediaGroupRecord::AnalogChoice::Basemateriale).isEmpty());
    EXPECT_FALSE(on.record.AnalogChoices(KavMediaGroupRecord::AnalogChoice::Bildeform).isEmpty());
}
