#include "Viewers/NerbInfo/KavPhotoCardRecord.h"

#include "Platform/DataSet/DataSetReopen.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"
#include "Viewers/NerbInfo/U_Package_FotoKortPakke.h"

#include <QDate>

namespace kav {

namespace {

// The id as the datasets take it: an integer, "0" for none; anything else is
// the conversion error, raised before any dataset is touched.
QVariant idVariable(const QString &ObjectID)
{
    if (ObjectID.trimmed().isEmpty())
        return QStringLiteral("0");
    bool ok = false;
    const qlonglong id = ObjectID.trimmed().toLongLong(&ok);
    if (!ok)
        throw EKavError(QStringLiteral("'%1' er ikke et gyldig heltall").arg(ObjectID));
    return id;
}

// The link tables have unique keys: a person, place, theme or genre the
// classification has already is refused by the server and said so; other
// refusals keep the server's words.
[[noreturn]] void rethrowWorded(const DatabaseError &Error)
{
    if (Error.oracleCode() != 1)
        throw Error;
    DatabaseError::Data d;
    d.kind = Error.kind();
    d.sqlState = Error.sqlState();
    d.serverMessage = QStringLiteral("Er registrert fra før.");
    d.statement = Error.statement();
    d.origin = Error.origin();
    d.clientText = true;
    throw DatabaseError(std::move(d));
}

// Writes a row of a classification's link table: the link's own columns only
// (the joined names are for showing), all values bound, the row's key ID.
// The dataset reads an inserted row back by the key given. While *Pasting,
// a link the classification has already is left as it is: the row inserted
// for it is written nowhere and goes when the links are read again.
DataSet::ApplyHandler linkWriter(const QString &Table, const QStringList &Columns,
                                 const bool *Pasting)
{
    return [Table, Columns, Pasting](DataSet &Data, DataSet::ApplyEvent &Event) {
        const QString origin = QStringLiteral("KAVV_NerbInfo_FotoKort.") + Data.objectName();
        SqlStatement sql;
        switch (Event.action) {
        case ApplyAction::Insert: {
            QStringList params;
            for (const QString &c : Columns)
                params << QLatin1Char(':') + c;
            sql = SqlStatement(
                QStringLiteral("insert into %1 (%2) values (%3) %4returning id")
                    .arg(Table, Columns.join(QStringLiteral(", ")),
                         params.join(QStringLiteral(", ")),
                         *Pasting ? QStringLiteral("on conflict do nothing ") : QString()),
                origin);
            break;
        }
        case ApplyAction::Update: {
            QStringList sets;
            for (const QString &c : Columns)
                sets << c + QStringLiteral(" = :") + c;
            sql = SqlStatement(QStringLiteral("update %1 set %2 where id = :old_id")
                                   .arg(Table, sets.join(QStringLiteral(", "))),
                               origin);
            break;
        }
        case ApplyAction::Delete:
            // Through the server's delete routine: writers hold no right to
            // delete from the card's tables themselves.
            sql = SqlStatement(
                QStringLiteral("select kav_sletting.slett(:kav_table::regclass, 'id', :old_id)"),
                origin);
            sql.bind(QStringLiteral("kav_table"), Table).setTransactionUse(TransactionUse::Writes);
            break;
        default: return; // locks, checks and reads are the dataset's own
        }
        if (Event.action != ApplyAction::Delete)
            for (const QString &c : Columns)
                sql.bind(c, Data.fieldByName(c)->value());
        if (Event.action != ApplyAction::Insert)
            sql.bind(QStringLiteral("old_id"), Data.fieldByName(QStringLiteral("ID"))->oldValue());
        PgResult result;
        try {
            result = Data.GetSession()->execute(sql);
        } catch (const DatabaseError &e) {
            rethrowWorded(e);
        }
        if (Event.action == ApplyAction::Insert && result.rowCount() > 0)
            Event.newKey = {result.value(0, 0)};
        Event.applied = true;
    };
}

} // namespace

KavPhotoCardRecord::KavPhotoCardRecord(QObject *Owner) : QObject(Owner)
{
    m_kort = makeDataSet(
        "dsetKort",
        QStringLiteral("select foto_kort.* from foto_kort where foto_kort_id=:foto_kort_id"));
    m_kort->setUpdatingTable(QStringLiteral("foto_kort"));
    // The card is committed by "Lagre", the save question or a delete, never
    // by a post: a post would take every pending edit of its details along.
    m_kort->setCommitOnPost(false);

    m_klassifikasjon =
        makeDataSet("dsetKlassifikasjon",
                    QStringLiteral("select foto_klassifikasjon.* from foto_klassifikasjon "
                                   "where klassifikasjons_id=:klassifikasjons_id"));
    m_klassifikasjon->setUpdatingTable(QStringLiteral("foto_klassifikasjon"));
    m_klassifikasjon->setCommitOnPost(false);
    m_klassifikasjon->setMaster(m_kort, {QStringLiteral("SISTE_KLASSIFIKASJON")},
                                {QStringLiteral("KLASSIFIKASJONS_ID")});

    m_personRolle = makeDataSet("dsetPersonRolle", QStringLiteral("select * from personrolle "
                                                                  "order by navn"));
    m_personRolle->setReadOnly(true);
    m_sjanger = makeDataSet("dsetSjanger", QStringLiteral("select * from sjanger "
                                                          "order by sjanger_navn"));
    m_sjanger->setReadOnly(true);
    m_tema = makeDataSet("dsetTema", QStringLiteral("select tema.* from tema"));
    m_tema->setReadOnly(true);

    // The person's name and address come from PERSON for showing; the link
    // row's own PERSON_ID is the one written.
    m_personer = makeLink(
        "dsetKlassifikasjonsPersonForFoto",
        QStringLiteral("select t.id, t.klassifikasjons_id, t.personrolle_id, t.person_id, p.navn, "
                       "p.adresse from klassifikasjon_person_rolle t join person p on "
                       "t.person_id = p.person_id where t.klassifikasjons_id=:klassifikasjons_id "
                       "order by t.id"),
        QStringLiteral("klassifikasjon_person_rolle"),
        {QStringLiteral("person_id"), QStringLiteral("personrolle_id")});
    m_personer->addLookupField(QStringLiteral("RolleNavn"), FieldType::String, 30,
                               QStringLiteral("PERSONROLLE_ID"), m_personRolle,
                               QStringLiteral("PERSONROLLE_ID"), QStringLiteral("NAVN"));
    m_sjangre = makeLink("dsetSjangerForKlassifikasjon",
                         QStringLiteral("select t1.* from klassifikasjon_sjanger t1 "
                                        "where t1.klassifikasjons_id=:klassifikasjons_id "
                                        "order by t1.id"),
                         QStringLiteral("klassifikasjon_sjanger"), {QStringLiteral("sjanger_id")});
    m_sjangre->addLookupField(QStringLiteral("SjangerNavn"), FieldType::String, 100,
                              QStringLiteral("SJANGER_ID"), m_sjanger, QStringLiteral("SJANGER_ID"),
                              QStringLiteral("SJANGER_NAVN"));
    m_temaer = makeLink("dsetTemaForKlassifikasjon",
                        QStringLiteral("select kt.*, t.tema from klassifikasjon_tema kt "
                                       "left join tema t on kt.tema_id = t.tema_id "
                                       "where kt.klassifikasjons_id=:klassifikasjons_id "
                                       "order by kt.id"),
                        QStringLiteral("klassifikasjon_tema"), {QStringLiteral("tema_id")});
    m_steder = makeLink("dsetStedForKlassifikasjon",
                        QStringLiteral("select ks.*, s.nasjon, s.fylke, s.kommune, s.adresse, "
                                       "s.lokalitet, s.omraade from klassifikasjon_sted ks "
                                       "left join sted s on ks.sted_id = s.sted_id "
                                       "where ks.klassifikasjons_id=:klassifikasjons_id "
                                       "order by ks.id"),
                        QStringLiteral("klassifikasjon_sted"), {QStringLiteral("sted_id")});
    // A link refused for a missing value names it as the viewer shows it.
    const auto label = [this](DataSet *Data, const QList<std::pair<QString, QString>> &Labels) {
        connect(Data, &DataSet::dataReset, this, [Data, Labels] {
            for (const auto &[field, text] : Labels)
                if (DataSetField *f = Data->isActive() ? Data->findField(field) : nullptr)
                    f->setDisplayLabel(text);
        });
    };
    label(m_personer, {{QStringLiteral("PERSON_ID"), QStringLiteral("Navn")},
                       {QStringLiteral("PERSONROLLE_ID"), QStringLiteral("Rolle")}});
    label(m_sjangre, {{QStringLiteral("SJANGER_ID"), QStringLiteral("Sjangernavn")}});
    label(m_temaer, {{QStringLiteral("TEMA_ID"), QStringLiteral("Tema")}});
    label(m_steder, {{QStringLiteral("STED_ID"), QStringLiteral("Sted")}});

    m_originalKilde = makeDataSet("dsetOriginalKilde",
                                  QStringLiteral("select * from felles__original_kilde where "
                                                 "TABELL_ID_BESKRIVELSE=:TABELL_ID_BESKRIVELSE "
                                                 "and RAD_ID_BESKRIVELSE=:RAD_ID_BESKRIVELSE"));
    m_originalKilde->setReadOnly(true);

    // The users, read-only: the "Av" choosers pick among them. Read as any
    // dataset reads (a cursor, fetched on demand), once, with the first card.
    m_bruker = new DataSet(this);
    m_bruker->setObjectName(QStringLiteral("dsetBruker"));
    m_bruker->setSql(QStringLiteral("select * from bruker order by navn"));
    m_bruker->setReadOnly(true);
}

KavPhotoCardRecord::~KavPhotoCardRecord() = default;

DataSet *KavPhotoCardRecord::makeDataSet(const char *Name, const QString &Sql)
{
    auto *ds = new DataSet(this);
    ds->setObjectName(QString::fromLatin1(Name));
    ds->setSql(Sql);
    // The record's own texts are plain SELECTs: outside the viewer's
    // transaction each open is one short read, with no question to the
    // server before the read is committed ("Neste" opens seven of them).
    // One card, its classification with its genres, themes and places (a few
    // links each), its photo link and the short lists are read whole at
    // open: one statement each.
    ds->setSqlOnlyReads(true);
    ds->setFetchOnDemand(false);
    return ds;
}

DataSet *KavPhotoCardRecord::makeLink(const char *Name, const QString &Sql, const QString &Table,
                                      const QStringList &Columns)
{
    // Each writes only its link table; the joined names are for showing. No
    // commit on post.
    DataSet *ds = makeDataSet(Name, Sql);
    ds->setUpdatingTable(Table);
    ds->setCommitOnPost(false);
    ds->setApplyHandler(
        linkWriter(Table, QStringList{QStringLiteral("klassifikasjons_id")} + Columns, &m_pasting));
    ds->setMaster(m_klassifikasjon, {QStringLiteral("KLASSIFIKASJONS_ID")});
    // A new link row belongs to the classification shown.
    ds->setOnNewRecord([this](DataSet &Data) {
        DataSetField *own = Data.fieldByName(QStringLiteral("KLASSIFIKASJONS_ID"));
        if (own->isNull() && m_klassifikasjon->isActive() && !m_klassifikasjon->isEmpty())
            own->setValue(m_klassifikasjon->fieldValue(QStringLiteral("KLASSIFIKASJONS_ID")));
    });
    // A detail closes with its master and does not open by itself: when the
    // classification is read again (the card posted, say), so are its
    // details.
    connect(m_klassifikasjon, &DataSet::dataReset, ds, [this, ds] {
        if (m_klassifikasjon->isActive() && !ds->isActive())
            ds->open();
    });
    return ds;
}

void KavPhotoCardRecord::Init(IKavDBServicesPtr DBServices, int TableId)
{
    KAV_ASSERT(DBServices, QStringLiteral("KavPhotoCardRecord: mangler databasetjenester"));
    m_dbServices = std::move(DBServices);
    m_originalKilde->setVariable(QStringLiteral("TABELL_ID_BESKRIVELSE"), TableId);
    m_dbServices->AssignConnectionToAll(this);
}

void KavPhotoCardRecord::OpenCard(const QString &ObjectID)
{
    const QVariant id = idVariable(ObjectID);
    if (!m_bruker->isActive())
        m_bruker->open();
    KavReopen(*m_originalKilde, {{QStringLiteral("RAD_ID_BESKRIVELSE"), id}});
    KavReopen(*m_kort, {{QStringLiteral("FOTO_KORT_ID"), id}});
    if (!m_klassifikasjon->isActive())
        m_klassifikasjon->open();
}

int KavPhotoCardRecord::PhotoGroupCount() const
{
    return m_originalKilde->isActive() ? m_originalKilde->rowCount() : -1;
}

qlonglong KavPhotoCardRecord::ThumbnailGroup() const
{
    if (ShowsCard() && !m_kort->fieldByName(QStringLiteral("MEDIAGRUPPE_ENHETS_ID"))->isNull())
        return m_kort->fieldByName(QStringLiteral("MEDIAGRUPPE_ENHETS_ID"))->asLargeInt();
    if (m_originalKilde->isActive() && !m_originalKilde->isEmpty())
        return m_originalKilde->fieldByName(QStringLiteral("MEDIAGRUPPE_ENHETS_ID"))->asLargeInt();
    return 0;
}

void KavPhotoCardRecord::OpenLists()
{
    for (DataSet *data :
         {m_personRolle, m_sjanger, m_tema, m_personer, m_sjangre, m_temaer, m_steder})
        if (!data->isActive())
            data->open();
}

bool KavPhotoCardRecord::ShowsCard() const
{
    return m_kort->isActive() && !m_kort->isEmpty();
}

qlonglong KavPhotoCardRecord::CurrentCardId() const
{
    if (!m_kort->isActive())
        return 0;
    DataSetField *id = m_kort->findField(QStringLiteral("FOTO_KORT_ID"));
    if (!id || id->isNull())
        throw EKavNoCurrentRecordError(QStringLiteral("ingen gjeldende foto_kort_id"));
    return id->asLargeInt();
}

QVariant KavPhotoCardRecord::KlassifikasjonsId() const
{
    DataSetField *klassifikasjon =
        m_klassifikasjon->isActive() && !m_klassifikasjon->isEmpty()
            ? m_klassifikasjon->findField(QStringLiteral("KLASSIFIKASJONS_ID"))
            : nullptr;
    return klassifikasjon ? klassifikasjon->value() : QVariant();
}

TFotoKortPakke &KavPhotoCardRecord::pakke()
{
    if (!m_pakke)
        m_pakke = std::make_unique<TFotoKortPakke>();
    m_pakke->SetDBServices(m_dbServices);
    return *m_pakke;
}

qlonglong KavPhotoCardRecord::NewCard()
{
    QVariant id;
    pakke().NEW_EMPTY_KORT(id, QVariant());
    return id.toLongLong();
}

void KavPhotoCardRecord::DeleteCard(qlonglong CardId)
{
    pakke().FJERN_KORT(CardId);
}

void KavPhotoCardRecord::DateRegistration()
{
    if (!ShowsCard())
        return;
    DataSetField *date = m_kort->fieldByName(QStringLiteral("REGISTRERT_DATO"));
    if (date->isNull()) {
        if (m_kort->state() == DataSetState::Browse)
            m_kort->edit();
        date->setValue(QDate::currentDate());
    }
}

qlonglong KavPhotoCardRecord::NewPerson(const QString &Name)
{
    KAV_ASSERT(m_dbServices, QStringLiteral("KAVV_NerbInfo_FotoKort: mangler databasetjenester"));
    // Both in the viewer's schema, and in its transaction: "Lagre" or the
    // save question decides on the new person with the rest.
    const auto oracle = std::dynamic_pointer_cast<IKavOracleDBServices>(m_dbServices);
    KAV_ASSERT(oracle, QStringLiteral("KAVV_NerbInfo_FotoKort: tjenestene gir ingen sekvenser"));
    const qlonglong id = oracle->GetNextSequenceValue(QStringLiteral("PERSON_ID_SEQ"));
    m_dbServices->ExecSQL(SqlStatement(QStringLiteral("insert into person (person_id, navn) "
                                                      "values (:person_id, :navn)"),
                                       QStringLiteral("KAVV_NerbInfo_FotoKort.NyPerson"))
                              .bind(QStringLiteral("person_id"), id)
                              .bind(QStringLiteral("navn"), Name));
    return id;
}

void KavPhotoCardRecord::SetPerson(const QVariant &PersonId, const QString &Name)
{
    KAV_ASSERT(m_personer->isActive(),
               QStringLiteral("KAVV_NerbInfo_FotoKort: personene er ikke åpnet"));
    // The row takes the person only while edited: a browsing row is put into
    // edit, and an empty grid gets a row of its own.
    if (m_personer->isEmpty() && m_personer->state() == DataSetState::Browse)
        m_personer->append();
    else if (m_personer->state() == DataSetState::Browse)
        m_personer->edit();
    m_personer->fieldByName(QStringLiteral("PERSON_ID"))->setValue(PersonId);
    m_personer->fieldByName(QStringLiteral("NAVN"))->setValue(Name);
}

void KavPhotoCardRecord::LinkPlaces(const QStringList &PlaceIds)
{
    const QVariant id = KlassifikasjonsId();
    KAV_ASSERT(!id.isNull(), QStringLiteral("KAVV_NerbInfo_FotoKort: ingen klassifikasjon"));
    for (const QString &place : PlaceIds) {
        SqlStatement sql(QStringLiteral("insert into klassifikasjon_sted (klassifikasjons_id, "
                                        "sted_id) values (:klassifikasjons_id, :sted_id)"),
                         QStringLiteral("KAVV_NerbInfo_FotoKort.LeggTilSteder"));
        sql.bind(QStringLiteral("klassifikasjons_id"), id);
        sql.bind(QStringLiteral("sted_id"), place.toLongLong());
        try {
            m_steder->GetSession()->execute(sql);
        } catch (const DatabaseError &e) {
            m_steder->refresh();
            rethrowWorded(e);
        }
    }
    m_steder->refresh();
}

void KavPhotoCardRecord::AddTheme(qlonglong ThemeId)
{
    KAV_ASSERT(ThemeId != 0, QStringLiteral("KAVV_NerbInfo_FotoKort: temaet har ingen id"));
    if (!m_klassifikasjon->isActive() || m_klassifikasjon->isEmpty() ||
        m_klassifikasjon->fieldByName(QStringLiteral("KLASSIFIKASJONS_ID"))->isNull())
        throw EKavError(QStringLiteral("Kortet har ingen klassifikasjon å legge temaer til."));
    m_temaer->append();
    m_temaer->fieldByName(QStringLiteral("TEMA_ID"))->setValue(ThemeId);
    m_temaer->post(); // a theme the classification has: the row stays to be mended
    m_temaer->refresh();
}

void KavPhotoCardRecord::PasteLinks(const std::function<void()> &Paste)
{
    QList<DataSet *> links;
    for (DataSet *data : Links())
        if (data->isActive())
            links << data;
    // A link row the user is typing is written first: the paste adds its
    // rows beside it, never into it.
    for (DataSet *data : links)
        data->checkBrowseMode();
    // The new link rows are read back with their names; rows of links the
    // classification had already go.
    const auto readLinksAgain = [&] {
        for (DataSet *data : links)
            data->refresh();
    };
    m_pasting = true;
    try {
        Paste();
        // A single row is left being inserted: written like the others.
        for (DataSet *data : links)
            data->checkBrowseMode();
    } catch (...) {
        m_pasting = false;
        // A refused row left pending would refuse every "Lagre" after it.
        for (DataSet *data : links)
            if (data->state() == DataSetState::Insert)
                data->cancel();
        try {
            readLinksAgain();
        } catch (...) {
            // The paste's own error is the one to report.
        }
        throw;
    }
    m_pasting = false;
    readLinksAgain();
}

} // namespace kav
