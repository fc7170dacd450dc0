#include "Lib/Media/KavMediaGroupRecord.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetReopen.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <utility>

namespace kav {

namespace {

// An object's groups (hundreds, for some) about a screenful at a time.
constexpr int kGroupsPerPage = 25;

// Every statement names its key column: the media tables are read and
// written through views, which have no primary key, so an edited row is found
// by the view's rowid. The group rows name their stamp by the group's id
// (frimerke_id): the stamp's bytes are read off the GUI thread as its cell is
// painted (KavMediaStampReader).
const QString kOriginalKildeSql = QStringLiteral(
    "select mge.rowid, mge.mediagruppe_enhets_id, mge.mediagruppe_enhets_id frimerke_id, "
    "ok.kildetype, "
    "ok.er_default, "
    "ok.tabell_id_beskrivelse, ok.rad_id_beskrivelse, mge.tittel, "
    "media_file_utilities.get_mediagruppe_tittel(mge.mediagruppe_enhets_id) beregnet_tittel, "
    "mge.filmnr_negativnr, mge.sidenr "
    "from kav_felles.v_mediagruppe_eksterntobjekt ok, felles__mediagruppe_enhet mge "
    "where ok.mediagruppe_enhets_id = mge.mediagruppe_enhets_id "
    "and ok.tabell_id_beskrivelse = :tabell_id_beskrivelse "
    "and ok.rad_id_beskrivelse = :rad_id_beskrivelse "
    "order by mge.tittel, mge.mediagruppe_enhets_id");
const QString kEnkeltGruppeSql = QStringLiteral(
    "select mge.rowid, mge.mediagruppe_enhets_id, mge.mediagruppe_enhets_id frimerke_id, "
    "mge.tittel, "
    "media_file_utilities.get_mediagruppe_tittel(mge.mediagruppe_enhets_id) beregnet_tittel, "
    "mge.filmnr_negativnr, mge.sidenr from felles__mediagruppe_enhet mge "
    "where mge.mediagruppe_enhets_id = :mediagruppe_enhets_id");

} // namespace

KavMediaGroupRecord::KavMediaGroupRecord(QObject *Owner) : QObject(Owner)
{
    m_originalKilde = makeDataSet(QStringLiteral("dsetOriginalKilde"), kOriginalKildeSql);
    m_originalKilde->setUpdatingTable(QStringLiteral("felles__mediagruppe_enhet"));
    m_enkeltGruppe = makeDataSet(QStringLiteral("dsetEnkeltGruppe"), kEnkeltGruppeSql);
    m_enkeltGruppe->setUpdatingTable(QStringLiteral("felles__mediagruppe_enhet"));
    // An object's groups a page at a time, each row asking for its stamp as
    // it is painted; the single group is one row.
    m_originalKilde->setFetchOnDemand(true);
    m_originalKilde->setFetchBatchSize(kGroupsPerPage);
    m_mediagruppeEnhet = makeDataSet(
        QStringLiteral("dsetMediagruppeEnhet"),
        QStringLiteral("select me.rowid, me.mediagruppe_enhets_id, me.tittel, me.filmnr_negativnr "
                       "from felles__mediagruppe_enhet me "
                       "where me.mediagruppe_enhets_id = :mediagruppe_enhets_id"));
    m_mediagruppePerson =
        makeDataSet(QStringLiteral("dsetMediagruppePerson"),
                    QStringLiteral("select * from kav_felles.v_mediagruppe_person "
                                   "where mediagruppe_enhets_id = :mediagruppe_enhets_id"));
    m_mediagruppePerson->setReadOnly(true);
    m_opptakMediaobjekt =
        makeDataSet(QStringLiteral("dsetOpptak_Mediaobjekt"),
                    QStringLiteral("select * from kav_felles.v_opptak_media_objekt_fil "
                                   "where mediagruppe_enhets_id = :mediagruppe_enhets_id "
                                   "order by opptaksdato, mediafil_id"));
    m_opptakMediaobjekt->setReadOnly(true);
    m_opptak =
        makeDataSet(QStringLiteral("dsetOpptak"),
                    QStringLiteral("select o.rowid, o.opptaks_id, o.opptaksdato, o.opptaksenhet, "
                                   "o.enhetsinnstillinger, o.programvare from felles__opptak o "
                                   "where o.opptaks_id = :opptaks_id"));
    m_opptak->setUpdatingTable(QStringLiteral("felles__opptak"));
    m_opptakPerson = makeDataSet(
        QStringLiteral("dsetOpptakPerson"),
        QStringLiteral(
            "select op.rowid, op.opptaks_id, op.person_id, op.personrolle_id, p.navn, op.dato, "
            "op.periode, op.kommentar from felles__person p, felles__opptak_person op "
            "where op.opptaks_id = :opptaks_id and op.person_id = p.person_id"));
    m_opptakPerson->setUpdatingTable(QStringLiteral("felles__opptak_person"));
    m_mediaObjekt = makeDataSet(QStringLiteral("dsetMediaObjekt"),
                                QStringLiteral("select m.* from felles__media_objekt m "
                                               "where m.media_objekt_id = :media_objekt_id"));
    m_mediaObjekt->setUpdatingTable(QStringLiteral("felles__media_objekt"));
    m_mediaObjektPerson = makeDataSet(
        QStringLiteral("dsetMediaObjektPerson"),
        QStringLiteral(
            "select op.rowid, op.media_objekt_id, op.person_id, op.personrolle_id, p.navn, "
            "op.dato, op.periode, op.kommentar "
            "from felles__person p, felles__objekt_person op, felles__personrolle rolle "
            "where op.media_objekt_id = :media_objekt_id and op.person_id = p.person_id "
            "and op.personrolle_id = rolle.personrolle_id"));
    m_mediaObjektPerson->setUpdatingTable(QStringLiteral("felles__objekt_person"));
    m_analogtFoto = makeDataSet(QStringLiteral("dsetAnalogtFoto"),
                                QStringLiteral("select af.* from felles__analog_foto af "
                                               "where af.analog_foto_id = :analog_foto_id"));
    m_analogtFoto->setUpdatingTable(QStringLiteral("felles__analog_foto"));
    m_personRolle = makeDataSet(QStringLiteral("dsetPersonRolle"),
                                QStringLiteral("select * from felles__personrolle order by navn"));
    m_personRolle->setReadOnly(true);
    // A person's role is shown and chosen by its name. The person and the
    // role are required (the views carry no NOT NULL of their tables), and
    // a row without them is refused under the names the grid shows.
    for (DataSet *persons : {m_opptakPerson, m_mediaObjektPerson}) {
        persons->addLookupField(QStringLiteral("RolleNavn"), FieldType::String, 30,
                                QStringLiteral("PERSONROLLE_ID"), m_personRolle,
                                QStringLiteral("PERSONROLLE_ID"), QStringLiteral("NAVN"));
        connect(persons, &DataSet::dataReset, this, [persons] {
            for (const auto &[field, label] :
                 {std::pair{"PERSON_ID", "Navn"}, std::pair{"PERSONROLLE_ID", "Rolle"}})
                if (DataSetField *f = persons->isActive()
                                          ? persons->findField(QString::fromLatin1(field))
                                          : nullptr) {
                    f->setDisplayLabel(QString::fromLatin1(label));
                    f->setRequired(true);
                }
        });
    }

    m_opptak->setMaster(m_opptakMediaobjekt, {QStringLiteral("opptaks_id")});
    // The detail fields named, so that a person added belongs to the
    // recording or media object shown.
    m_opptakPerson->setMaster(m_opptakMediaobjekt, {QStringLiteral("opptaks_id")},
                              {QStringLiteral("opptaks_id")});
    m_mediaObjekt->setMaster(m_opptakMediaobjekt, {QStringLiteral("media_objekt_id")});
    m_mediaObjektPerson->setMaster(m_mediaObjekt, {QStringLiteral("media_objekt_id")},
                                   {QStringLiteral("media_objekt_id")});
    m_analogtFoto->setMaster(m_opptakMediaobjekt, {QStringLiteral("media_objekt_id")},
                             {QStringLiteral("analog_foto_id")});
}

KavMediaGroupRecord::~KavMediaGroupRecord() = default;

DataSet *KavMediaGroupRecord::makeDataSet(const QString &Name, const QString &Sql)
{
    auto *ds = new DataSet(this);
    ds->setObjectName(Name);
    ds->setSql(Sql);
    // The record's texts are its own plain SELECTs: outside a transaction of
    // the caller's each detail (one group's, one recording's, one media
    // object's rows, a few at most) is read whole as one short read, with no
    // cursor to declare and close and no question to the server before its
    // commit. An object's groups keep fetching on demand.
    ds->setSqlOnlyReads(true);
    ds->setFetchOnDemand(false);
    return ds;
}

void KavMediaGroupRecord::Init(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table,
                               bool OriginalKildeMode)
{
    KAV_ASSERT(Table, "KavMediaGroupRecord.Init: table required");
    KAV_ASSERT(DBServices, "KavMediaGroupRecord.Init: services required");
    KAV_ASSERT(!m_dbServices, "KavMediaGroupRecord.Init: called twice");
    m_table = Table;
    m_dbServices = std::move(DBServices);
    m_originalKildeMode = OriginalKildeMode;
    m_master = OriginalKildeMode ? m_originalKilde : m_enkeltGruppe;
    if (OriginalKildeMode)
        m_originalKilde->setVariable(QStringLiteral("tabell_id_beskrivelse"), Table->TableID());
    for (DataSet *detail : {m_opptakMediaobjekt, m_mediagruppePerson, m_mediagruppeEnhet})
        detail->setMaster(m_master, {QStringLiteral("mediagruppe_enhets_id")});
    // Each detail matches its master's key with "=": under an object without
    // photographs (or a group without a recording) none of them is read.
    for (DataSet *detail : {m_mediagruppeEnhet, m_opptakMediaobjekt, m_mediagruppePerson, m_opptak,
                            m_opptakPerson, m_mediaObjekt, m_mediaObjektPerson, m_analogtFoto})
        detail->setNoRowsForNullMasterKey(true);
    m_dbServices->AssignConnectionToAll(this);
}

int KavMediaGroupRecord::TableId() const
{
    KAV_ASSERT(m_table, "KavMediaGroupRecord: no table");
    return m_table->TableID();
}

void KavMediaGroupRecord::Show(const QString &ObjectID, int KnownGroups, Details When)
{
    KAV_ASSERT(m_master, "KavMediaGroupRecord.Show: Init must come first");
    // Details sent ahead for the rows shown before are not read now.
    if (std::exchange(m_detailsSent, false))
        if (PgSession *session = m_master->session())
            session->dropPrefetched();
    m_originalKilde->setFetchOnDemand(KnownGroups < 0 || KnownGroups > kGroupsPerPage);
    if (When == Details::Later) {
        // Closed by their owner, they do not follow the master's new rows;
        // the details under them close with them and open again with them.
        for (DataSet *ds : {m_mediagruppeEnhet, m_opptakMediaobjekt, m_mediagruppePerson})
            ds->close();
        m_detailsDue = true;
    }
    bool ok = false;
    const qlonglong id = ObjectID.trimmed().toLongLong(&ok);
    KavReopen(*m_master, {{m_originalKildeMode ? QStringLiteral("rad_id_beskrivelse")
                                               : QStringLiteral("mediagruppe_enhets_id"),
                           ok ? QVariant(id) : QVariant()}});
    if (When == Details::Now) {
        m_detailsDue = true;
        ReadDetails();
    }
}

void KavMediaGroupRecord::SendDetailsAhead()
{
    if (!m_detailsDue || m_detailsSent)
        return;
    // The role list and the current group's three details are sent together,
    // each read as its open would send it (in the groups' read transaction
    // when they are read a page at a time): one round trip for the four.
    // The details under the copy follow its current row, known only once
    // its rows are in.
    PgSession *session = m_master->session();
    QList<SqlStatement> ahead;
    for (DataSet *ds :
         {m_personRolle, m_mediagruppeEnhet, m_opptakMediaobjekt, m_mediagruppePerson})
        if (std::optional<SqlStatement> read = ds->openRead())
            ahead.append(std::move(*read));
    if (!session || ahead.size() < 2)
        return;
    session->prefetch(ahead);
    m_detailsSent = true;
}

void KavMediaGroupRecord::ReadDetails()
{
    if (!m_detailsDue)
        return;
    SendDetailsAhead();
    m_detailsDue = false;
    const bool sent = std::exchange(m_detailsSent, false);
    PgSession *session = m_master->session();
    try {
        if (!m_personRolle->isActive())
            m_personRolle->open();
        // Opened here the first time (and after Show left them); from then
        // on each follows its master.
        for (DataSet *ds : {m_mediagruppeEnhet, m_opptakMediaobjekt, m_opptak, m_opptakPerson,
                            m_mediaObjekt, m_mediaObjektPerson, m_mediagruppePerson, m_analogtFoto})
            if (!ds->isActive())
                ds->open();
    } catch (...) {
        // What an open that failed did not take is not left to answer a
        // later read; the open's own error is the one to report.
        if (sent)
            try {
                session->dropPrefetched();
            } catch (...) {
            }
        throw;
    }
    if (sent)
        session->dropPrefetched();
}

bool KavMediaGroupRecord::HasChanges()
{
    return m_dbServices && m_dbServices->HasPendingChanges(this, false);
}

void KavMediaGroupRecord::PostEdits()
{
    KAV_ASSERT(m_dbServices, "KavMediaGroupRecord: Init must come first");
    m_dbServices->PostPendingEdits(this);
}

void KavMediaGroupRecord::CancelEdits()
{
    if (m_dbServices)
        m_dbServices->CancelPendingEdits(this);
}

bool KavMediaGroupRecord::HasGroups() const
{
    return m_master && m_master->isActive() && !m_master->isEmpty();
}

qlonglong KavMediaGroupRecord::CurrentMediaGroup() const
{
    if (!m_originalKildeMode || !m_originalKilde->isActive() || m_originalKilde->isEmpty())
        return 0;
    const DataSetField *field = m_originalKilde->findField(QStringLiteral("mediagruppe_enhets_id"));
    return field && !field->isNull() ? field->asLargeInt() : 0;
}

qlonglong KavMediaGroupRecord::CurrentMediaFile()
{
    ReadDetails();
    if (!m_opptakMediaobjekt->isActive() || m_opptakMediaobjekt->isEmpty())
        throw EKavError(QStringLiteral("Ingen rad å vise."));
    const DataSetField *field = m_opptakMediaobjekt->findField(QStringLiteral("mediafil_id"));
    bool ok = false;
    const qlonglong id = field ? field->asString().toLongLong(&ok) : -1;
    return ok && id >= 0 ? id : -1;
}

bool KavMediaGroupRecord::HasAnalogData() const
{
    return m_analogtFoto->isActive() && !m_analogtFoto->isEmpty();
}

TMediaFileUtilities &KavMediaGroupRecord::MediaFileUtilities()
{
    if (!m_mediaFileUtilities)
        m_mediaFileUtilities = std::make_unique<TMediaFileUtilities>();
    m_mediaFileUtilities->SetDBServices(m_dbServices);
    return *m_mediaFileUtilities;
}

void KavMediaGroupRecord::SetDefaultGroup(qlonglong Group, qlonglong ObjectId)
{
    MediaFileUtilities().SET_DEF_MEDIAGRUPPE_EOBJEKT(Group, TableId(), ObjectId);
}

void KavMediaGroupRecord::UnlinkGroup(qlonglong Group, qlonglong ObjectId)
{
    MediaFileUtilities().FJERN_MEDIAGRUPPE_FRA_EOBJEKT(Group, TableId(), ObjectId);
}

void KavMediaGroupRecord::DeleteGroup(qlonglong Group, qlonglong ObjectId)
{
    MediaFileUtilities().SLETT_MEDIAGRUPPE(Group, TableId(), ObjectId);
}

int KavMediaGroupRecord::PersonUniverse()
{
    KAV_ASSERT(m_table && m_dbServices, "KavMediaGroupRecord: Init must come first");
    // The table's own answer when it belongs to a model; a table outside one
    // (the tests, the screenshot host) is asked for on the record's session.
    if (m_table->GetMetaData())
        return m_table->GetPersonUniverseID();
    return m_dbServices->SelectInteger(
        SqlStatement(QStringLiteral("select personunivers_id from kav_felles.fotobase "
                                    "where tabell_id = :tabell_id"))
            .bind(QStringLiteral("tabell_id"), m_table->TableID()),
        -1);
}

QStringList KavMediaGroupRecord::AnalogChoices(AnalogChoice List)
{
    KAV_ASSERT(m_dbServices, "KavMediaGroupRecord: Init must come first");
    QString sql;
    switch (List) {
    case AnalogChoice::Basemateriale:
        sql = QStringLiteral("select navn from kav_felles.basemateriale order by navn");
        break;
    case AnalogChoice::Filmformat:
        // The roll films first, then the sheet films.
        sql = QStringLiteral("select navn from kav_felles.filmformat where enhets_type in (1, 2) "
                             "order by enhets_type, navn");
        break;
    case AnalogChoice::Bildeform:
        sql = QStringLiteral("select navn from kav_felles.bildeform order by navn");
        break;
    }
    KavStringsWithObjects list;
    m_dbServices->SelectIntoStrings(SqlStatement(sql), &list, false, 0);
    QStringList names;
    names.reserve(list.size());
    for (const auto &item : std::as_const(list))
        names << item.first;
    return names;
}

} // namespace kav
