#include "Viewers/Morlend/KavMorlendRecord.h"

#include "Lib/Foundation/L1DebugWindow.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetReopen.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Viewers/Common/KavLookupDialog.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/Strekkoder.h"

namespace kav {

namespace {

// The joins from the object through the revision to its attributes of one
// name (the name is one of the viewer's own constants, quoted here).
QString attributeSql(const QString &Attribute, const QString &ExtraColumns = QString())
{
    QString name = Attribute;
    name.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral(
               "select t1.objectid, t5.attributtverdi, t5.attributtnavn, t5.attributtid%1\n"
               "from attributter t5, object t1, relasjon t2, hendelser t3, relasjon t4\n"
               "where t1.objectid = :ID\n"
               "and t1.objectid = t2.fra_id\n"
               "and t2.til_id = t3.hid\n"
               "and t3.hid = :HID\n"
               "and t3.hid = t4.fra_id\n"
               "and t4.til_id = t5.attributtid\n"
               "and t5.attributtnavn = '%2'\n"
               "order by t5.attributtid")
        .arg(ExtraColumns, name);
}

// Every object the revision view lists opens with its id and term, of
// whatever object type (deposits and loans are in the view too).
const QString kGjenstandstermSql = attributeSql(QStringLiteral("gjenstandsterm"));

const QString kMaterialSql =
    QStringLiteral("select m.matrid, materiale, materialtype, materialelement\n"
                   "from materialer m, object o, relasjon r1, relasjon r, typer\n"
                   "where o.objectid = :ID\n"
                   "and o.objectid = r1.fra_id\n"
                   "and r1.til_id = :HID\n"
                   "and r1.til_id = r.til_id\n"
                   "and r.fra_id = typer.typeid\n"
                   "and typer.avtype = 'materiale_trippel'\n"
                   "and typer.typeid = m.matrid\n"
                   "order by m.matrid");

const QString kMnrSql =
    QStringLiteral("select distinct objectid, appid, museumsnr, unr, t2.fra_id apphid\n"
                   "from appelations, object, relasjon t1, relasjon t2\n"
                   "where objectid = :ID\n"
                   "and objectid = t1.fra_id\n"
                   "and t1.til_id = :HID\n"
                   "and t1.til_id = t2.fra_id\n"
                   "and t2.til_id = appid\n"
                   "order by museumsnr, unr, appid");

// Exact match on the number: a "%" or "_" in it is a character like any other.
// With each object's photo groups counted, so that the photo frame can read
// a few of them whole rather than page through them with a cursor.
const QString kSameNumberSql = QStringLiteral(
    "select objectid, museumsnr, unr, gjenstandsterm, mediagruppe_enhets_id,\n"
    "(select count(*) from kav_felles.v_mediagruppe_eksterntobjekt ok\n"
    " where ok.tabell_id_beskrivelse = :T and ok.rad_id_beskrivelse = t.objectid) fotogrupper\n"
    "from dwh_klassifikasjon_morlend t\n"
    "where museumsnr = :M\n"
    "order by unr, objectid");

// With what became of an object a merge or split has ended (null: current),
// so a load needs no statement of its own for it.
const QString kOidSql = QStringLiteral(
    "select t1.objectid,\n"
    "  (select e.melding from erstattet_gjenstand e where e.objectid = t1.objectid) as erstattet\n"
    "from object t1\n"
    "where t1.objectid = :ID");
// The same, asked again when a merge or split tells the open viewers (no row: current).
const QString kEndedSql =
    QStringLiteral("select melding from erstattet_gjenstand where objectid = :id");

const QString kEventSql =
    QStringLiteral("select hid, hendelsetekst\nfrom hendelser\nwhere hid = :HID");
const QString kClosedSql =
    QStringLiteral("select hid, avsluttet\nfrom hendelser\nwhere hid = :HID");
const QString kDateSql =
    QStringLiteral("select tp.date_start, tp.string_start, t.timespanid, tp.tp_id\n"
                   "from time_primitive tp, time_span t, relasjon r, hendelser h, relasjon r1\n"
                   "where h.hid = :HID\n"
                   "and r.fra_id = h.hid\n"
                   "and r.til_id = t.timespanid\n"
                   "and t.timespanid = r1.fra_id\n"
                   "and r1.til_id = tp.tp_id");
const QString kReviserSql =
    QStringLiteral("select t2.navn attributtverdi, t1.relasjontypeid, t2.objectid\n"
                   "from relasjon t1, person t2\n"
                   "where t1.til_id = :HID\n"
                   "and t1.fra_id = t2.objectid\n"
                   "and t1.typerelasjon = 'ble klassifisert av'");
const QString kCommentSql = QStringLiteral("select stringverdi, stringtype, s.id\n"
                                           "from strings s, hendelser h, relasjon r\n"
                                           "where h.hid = :HID\n"
                                           "and h.hid = r.fra_id\n"
                                           "and r.til_id = s.id\n"
                                           "and s.stringtype = 'hend_kommentar'");
const QString kPlacesOfUseSql =
    QStringLiteral("select * from v_app_objekt_gyldig_sted t where oid = :ID");
const QString kEthnicGroupsSql =
    QStringLiteral("select * from v_app_objekt_gyldig_folk t where oid = :ID");

const QString kNoRevision =
    QStringLiteral("Det finnes ingen revisjon på denne gjenstanden. Det må opprettes.");
const QString kRevisionClosed =
    QStringLiteral("Revisjonen er avsluttet. Ingen endringer kan gjøres");

// The eleven measurements: dataset, attribute, caption; the last two hidden.
struct Measure
{
    const char *name;
    const char *attribute;
    const char *caption;
};
const Measure kMeasures[] = {
    {"Dset_lengde", "lengde", "L:"},     {"dset_bredde", "bredde", "B:"},
    {"dset_tykkelse", "tykkelse", "T:"}, {"dset_hoyde", "høyde", "H:"},
    {"dset_stl", "stl", "Stl:"},         {"dset_stb", "stb", "Stb:"},
    {"dset_stt", "stt", "Stt:"},         {"dset_sth", "sth", "Sth:"},
    {"dset_diam", "diameter", "Diam:"},  {"dset_tverrm", "tverrmål", "Tvm:"},
    {"dset_stm", "stm", "Stm:"},
};

// The order in which the attribute datasets are opened on a revision.
const char *const kOpenOrder[] = {
    "OracleDataSet",   "Dset_maal",     "Dset_lengde",  "dset_tilstandskode", "dset_bredde",
    "dset_hoyde",      "dset_tykkelse", "dset_stl",     "dset_stb",           "dset_sth",
    "dset_stt",        "dset_diam",     "dset_tverrm",  "dset_stm",           "dset_tilstandbeskr",
    "dset_behandling", "dset_gjtype",   "dset_ocmkode",
};

} // namespace

TKavMorlendRecord::TKavMorlendRecord(QObject *Parent) : QObject(Parent)
{
    m_museumPackage = new TKavMuseumPackage(this);
    m_museumPackage->setObjectName(QStringLiteral("MuseumPackage"));
    m_barcodes = new TStrekkoder(this);
    m_barcodes->setObjectName(QStringLiteral("Barcodes"));
    Guard = [](const std::function<void()> &Work) { Work(); };
    buildDataSets();
}

TKavMorlendRecord::~TKavMorlendRecord() = default;

QString TKavMorlendRecord::EditRole()
{
    return QStringLiteral("kavr_morlend_rediger");
}

QStringList TKavMorlendRecord::RevisionAttributeNames()
{
    return {QStringLiteral("gjenstandsterm"),
            QStringLiteral("materiale_trippel"),
            QStringLiteral("maal"),
            QStringLiteral("tilstandskode"),
            QStringLiteral("lengde"),
            QStringLiteral("bredde"),
            QStringLiteral("høyde"),
            QStringLiteral("tykkelse"),
            QStringLiteral("stl"),
            QStringLiteral("stb"),
            QStringLiteral("sth"),
            QStringLiteral("stt"),
            QStringLiteral("diameter"),
            QStringLiteral("tverrmål"),
            QStringLiteral("stm"),
            QStringLiteral("gjenstandstype"),
            QStringLiteral("ocmkode"),
            QStringLiteral("tilstandsbeskrivelse"),
            QStringLiteral("behandling")};
}

QStringList TKavMorlendRecord::WarehouseAttributeNames()
{
    return {QStringLiteral("gjenstandsterm"), QStringLiteral("materiale_trippel"),
            QStringLiteral("maal"),           QStringLiteral("gjenstandstype"),
            QStringLiteral("ocmkode"),        QStringLiteral("tilstandsbeskrivelse"),
            QStringLiteral("behandling")};
}

QString TKavMorlendRecord::NoRevisionText()
{
    return kNoRevision;
}

// ---------------------------------------------------------------- datasets

DataSet *TKavMorlendRecord::newDataSet(const QString &Name, const QString &Sql)
{
    auto *data = new DataSet(this);
    if (!Sql.isEmpty())
        data->setSql(Sql);
    data->setObjectName(Name);
    data->setCommitOnPost(false);
    // Small result sets: everything at open, so no cursor is left behind.
    data->setFetchOnDemand(false);
    // The record's own texts are plain SELECTs (one calls a STABLE look-up);
    // none writes, so an open outside the viewer's transaction is one plain
    // statement, with no question to the server before its commit.
    data->setSqlOnlyReads(true);
    m_dataSets << data;
    return data;
}

DataSet *TKavMorlendRecord::newAttributeDataSet(const QString &Name, const QString &Attribute,
                                                const QString &Sql)
{
    DataSet *data = newDataSet(Name, Sql);
    data->setUpdatingTable(QStringLiteral("attributter"));
    // A second viewer editing the same value is told at once.
    data->setLockingMode(LockingMode::Immediate);
    data->setApplyHandler([this](DataSet &Rows, DataSet::ApplyEvent &Event) {
        if (m_storage)
            m_storage->ApplyAttributeRecord(Rows, Event);
        if (Event.applied && Event.action != ApplyAction::Lock &&
            Event.action != ApplyAction::Check && Event.action != ApplyAction::Refresh)
            m_writesPending = true;
    });
    data->setOnNewRecord([this, Attribute](DataSet &Rows) {
        if (m_storage)
            m_storage->InitNewAttributeRecord(Rows, Attribute);
    });
    m_attributeDataSets.append({data, Attribute, Attribute});
    return data;
}

void TKavMorlendRecord::buildDataSets()
{
    m_dsGjenstandsterm = newAttributeDataSet(QStringLiteral("OracleDataSet"),
                                             QStringLiteral("gjenstandsterm"), kGjenstandstermSql);
    newAttributeDataSet(QStringLiteral("Dset_maal"), QStringLiteral("maal"),
                        attributeSql(QStringLiteral("maal")));
    newAttributeDataSet(QStringLiteral("dset_tilstandskode"), QStringLiteral("tilstandskode"),
                        attributeSql(QStringLiteral("tilstandskode")));
    for (const Measure &measure : kMeasures)
        newAttributeDataSet(QString::fromUtf8(measure.name), QString::fromUtf8(measure.attribute),
                            attributeSql(QString::fromUtf8(measure.attribute)));
    newAttributeDataSet(QStringLiteral("dset_tilstandbeskr"),
                        QStringLiteral("tilstandsbeskrivelse"),
                        attributeSql(QStringLiteral("tilstandsbeskrivelse")));
    newAttributeDataSet(QStringLiteral("dset_behandling"), QStringLiteral("behandling"),
                        attributeSql(QStringLiteral("behandling")));
    newAttributeDataSet(QStringLiteral("dset_gjtype"), QStringLiteral("gjenstandstype"),
                        attributeSql(QStringLiteral("gjenstandstype")));
    newAttributeDataSet(
        QStringLiteral("dset_ocmkode"), QStringLiteral("ocmkode"),
        attributeSql(
            QStringLiteral("ocmkode"),
            QStringLiteral(", kav_museum_package.finn_ocmtekst(t5.attributtverdi) ocmtekst")));
    // Without a revision the code is looked for under its older name.
    m_attributeDataSets.last().OtherEventName = QStringLiteral("ocm-kode");

    m_dsVisMateriale = newDataSet(QStringLiteral("Dset_visMateriale"), kMaterialSql);
    m_dsVisMateriale->setUpdatingTable(QStringLiteral("materialer"));
    m_dsVisMateriale->setLockingMode(LockingMode::Immediate);
    m_dsMateriale = newDataSet(QStringLiteral("Dset_materiale"), kMaterialSql);
    m_dsMateriale->setReadOnly(true);
    m_dsMnr = newDataSet(QStringLiteral("Dset_mnr"), kMnrSql);
    m_dsMnr->setReadOnly(true);
    m_dsAlleGjenstander = newDataSet(QStringLiteral("Dset_allegjenstander"), kSameNumberSql);
    // The objects of one museum number are a handful (the parts of one
    // object): read whole like the rest, one statement with no cursor to
    // commit.
    m_dsAlleGjenstander->setReadOnly(true);
    // No photo table until the viewer gives one: nothing counted.
    m_dsAlleGjenstander->setVariable(QStringLiteral("T"), QVariant());
    m_dsOid = newDataSet(QStringLiteral("dset_oid"), kOidSql);
    m_dsOid->setReadOnly(true);
    m_dsMagasinhendelse = newDataSet(QStringLiteral("Dset_magasinhendelse"), kEventSql);
    m_dsMagasinhendelse->setUpdatingTable(QStringLiteral("hendelser"));
    m_dsAvsluttet = newDataSet(QStringLiteral("Dset_avsluttet"), kClosedSql);
    m_dsAvsluttet->setUpdatingTable(QStringLiteral("hendelser"));
    m_dsDato = newDataSet(QStringLiteral("Dset_dato"), kDateSql);
    m_dsDato->setUpdatingTable(QStringLiteral("time_primitive"));
    m_dsRevidertAv = newDataSet(QStringLiteral("dset_revidertav"), kReviserSql);
    m_dsRevidertAv->setUpdatingTable(QStringLiteral("relasjon"));
    m_dsHendKommentar = newDataSet(QStringLiteral("dset_hendKommentar"), kCommentSql);
    m_dsHendKommentar->setUpdatingTable(QStringLiteral("strings"));
    for (DataSet *data : {m_dsVisMateriale, m_dsMagasinhendelse, m_dsAvsluttet, m_dsDato,
                          m_dsRevidertAv, m_dsHendKommentar})
        data->setLockingMode(LockingMode::Immediate);
    m_dsBruksted = newDataSet(QStringLiteral("Dset_bruksted"), kPlacesOfUseSql);
    m_dsBruksted->setReadOnly(true);
    m_dsFolkegruppebruk = newDataSet(QStringLiteral("Dset_folkegruppebruk"), kEthnicGroupsSql);
    m_dsFolkegruppebruk->setReadOnly(true);
    m_dsCopyField = newDataSet(QStringLiteral("dset_copyField"), QString());
    m_dsCopyField->setReadOnly(true);

    // The usage grids show copies in memory, so their flags can be ticked
    // without touching the views.
    // They hold nothing of the database's, so they stay out of the session
    // components and pending-edit walks.
    using F = DataSet::FieldDef;
    m_memoryOwner = std::make_unique<QObject>();
    m_memBruksted = new DataSet(m_memoryOwner.get());
    m_memBruksted->setObjectName(QStringLiteral("dxMemBruksted"));
    m_memBruksted->createInMemory({
        F{QStringLiteral("owc"), FieldType::String, 10},
        F{QStringLiteral("Nasjon"), FieldType::String, 100},
        F{QStringLiteral("Region1"), FieldType::String, 100},
        F{QStringLiteral("Region2"), FieldType::String, 100},
        F{QStringLiteral("feil"), FieldType::String, 1},
        F{QStringLiteral("strekkode"), FieldType::String, 1},
        F{QStringLiteral("Stedtekst"), FieldType::String, 200},
        F{QStringLiteral("HendType"), FieldType::String, 50},
        F{QStringLiteral("Stedsrolle"), FieldType::String, 100},
        F{QStringLiteral("bruksid"), FieldType::LargeInt, 0},
        F{QStringLiteral("stedid"), FieldType::LargeInt, 0},
    });
    m_memFolkegruppe = new DataSet(m_memoryOwner.get());
    m_memFolkegruppe->setObjectName(QStringLiteral("dxMemFolkegruppe"));
    m_memFolkegruppe->createInMemory({
        F{QStringLiteral("folkegruppe"), FieldType::String, 100},
        F{QStringLiteral("feil"), FieldType::String, 1},
        F{QStringLiteral("strekkode"), FieldType::String, 1},
        F{QStringLiteral("aktorrolle"), FieldType::String, 100},
        F{QStringLiteral("bruksid"), FieldType::LargeInt, 0},
        F{QStringLiteral("folkegruppeid"), FieldType::LargeInt, 0},
    });
    m_memBruksted->open();
    m_memFolkegruppe->open();
    for (DataSet *memory : {m_memBruksted, m_memFolkegruppe})
        connect(memory, &DataSet::fieldChanged, this,
                [this, memory](DataSetField *Field) { UsageFlagChanged(memory, Field); });
    for (const char *name : kOpenOrder)
        for (const AttributeDataSet &attribute : m_attributeDataSets)
            if (attribute.Data->objectName() == QLatin1String(name))
                m_openOrder << attribute.Data;
    bindDetailHooks();
}

void TKavMorlendRecord::bindDetailHooks()
{
    const auto text = [](DataSet &Rows, const char *Name) {
        return Rows.fieldByName(QString::fromLatin1(Name))->value().toString();
    };
    const auto id = [](DataSet &Rows, const char *Name, bool Old = false) {
        DataSetField *field = Rows.fieldByName(QString::fromLatin1(Name));
        return (Old ? field->oldValue() : field->value()).toLongLong();
    };
    // The comment: a new text is linked to the revision, an emptied one
    // removed, and the warehouse row follows.
    m_dsHendKommentar->setOnNewRecord([](DataSet &Rows) {
        Rows.fieldByName(QStringLiteral("stringtype"))->setValue(QStringLiteral("hend_kommentar"));
    });
    m_dsHendKommentar->setApplyHandler([=, this](DataSet &Rows, DataSet::ApplyEvent &Event) {
        const QString comment = text(Rows, "stringverdi");
        switch (Event.action) {
        case ApplyAction::Lock:
        case ApplyAction::Check:
        case ApplyAction::Refresh:
            // The dataset locks, checks and reads the row again itself; an
            // edit begun writes nothing yet.
            return;
        case ApplyAction::Insert: {
            const qint64 sid =
                KavInsertRevisionComment(*m_museumPackage, ShownObjectId(), m_revisionHid, comment);
            Rows.fieldByName(QStringLiteral("id"))->setValue(sid);
            Event.newKey = {sid};
            Event.applied = true;
            break;
        }
        case ApplyAction::Update:
            Event.applied = KavUpdateRevisionComment(*m_museumPackage, ShownObjectId(),
                                                     m_revisionHid, id(Rows, "id"), comment);
            break;
        case ApplyAction::Delete:
            KavUpdateRevisionComment(*m_museumPackage, ShownObjectId(), m_revisionHid,
                                     id(Rows, "id", true), QString());
            Event.applied = true;
            break;
        default: break; // not a write (above)
        }
        EnsureStorage().AddClassifierToEvent();
        m_writesPending = true;
    });
    // The reviser: the chosen person (by id, never by name) is linked; a
    // deleted row removes the link.
    m_dsRevidertAv->setApplyHandler([=, this](DataSet &Rows, DataSet::ApplyEvent &Event) {
        switch (Event.action) {
        case ApplyAction::Lock:
            // The reviser's link row is locked at the edit like any other
            // row, through the package (a writer may not lock it himself).
            KavLockRevisionRow(*m_museumPackage, m_revisionHid, QStringLiteral("relasjon"),
                               id(Rows, "relasjontypeid", true), Rows.objectName());
            Event.applied = true;
            return;
        case ApplyAction::Check:
        case ApplyAction::Refresh:
            // Left to the dataset: it checks the row and reads it again.
            return;
        case ApplyAction::Insert:
            KavAddReviser(*m_museumPackage, id(Rows, "objectid"), m_revisionHid);
            break;
        case ApplyAction::Update:
            if (id(Rows, "objectid") != id(Rows, "objectid", true)) {
                KavRemoveReviser(*m_museumPackage, id(Rows, "objectid", true), m_revisionHid);
                KavAddReviser(*m_museumPackage, id(Rows, "objectid"), m_revisionHid);
            }
            break;
        case ApplyAction::Delete:
            KavRemoveReviser(*m_museumPackage, id(Rows, "objectid", true), m_revisionHid);
            break;
        }
        Event.applied = true;
        m_writesPending = true;
    });
    // A material triple is taken off the revision; they are added only
    // through the material dialog, and the reference rows are never written.
    m_dsVisMateriale->setApplyHandler([=, this](DataSet &Rows, DataSet::ApplyEvent &Event) {
        switch (Event.action) {
        case ApplyAction::Delete:
            EnsureStorage().AddClassifierToEvent();
            KavRemoveMaterialTriple(
                *m_museumPackage, ShownObjectId(), m_revisionHid,
                KavMaterialTriple{id(Rows, "matrid", true), text(Rows, "materiale"),
                                  text(Rows, "materialtype"), text(Rows, "materialelement")});
            m_writesPending = true;
            break;
        case ApplyAction::Insert:
        case ApplyAction::Update:
        case ApplyAction::Lock:
        case ApplyAction::Check:
        case ApplyAction::Refresh: break;
        }
        Event.applied = true;
    });
    // The date travels as a date; its row is locked through the package.
    m_dsDato->setApplyHandler([=, this](DataSet &Rows, DataSet::ApplyEvent &Event) {
        if (Event.action == ApplyAction::Lock) {
            KavLockRevisionRow(*m_museumPackage, m_revisionHid, QStringLiteral("time_primitive"),
                               id(Rows, "tp_id", true), Rows.objectName());
            Event.applied = true;
            return;
        }
        if (Event.action != ApplyAction::Update)
            return;
        KavSetRevisionDate(*m_museumPackage, id(Rows, "tp_id"),
                           Rows.fieldByName(QStringLiteral("date_start"))->value().toDate());
        Event.applied = true;
        m_writesPending = true;
    });
    // Closing sets the end date to today; the flag itself is written by the
    // dataset. A closed revision refuses a writer's own statement (the
    // server holds it closed), so opening one again goes through the
    // package, which clears the end date as well.
    m_dsAvsluttet->setApplyHandler([=, this](DataSet &Rows, DataSet::ApplyEvent &Event) {
        if (Event.action != ApplyAction::Update)
            return;
        // The flag is a column of the warehouse row, with or without a date.
        m_writesPending = true;
        const DataSetField *flag = Rows.fieldByName(QStringLiteral("avsluttet"));
        if (flag->oldValue().toString() == QLatin1String("1") &&
            flag->value().toString() != QLatin1String("1")) {
            m_museumPackage->AVSLUTTHENDELSEORNOT(id(Rows, "hid"), false);
            Event.applied = true;
            return;
        }
        // A closed revision posted closed again changes nothing, and its
        // end date is the server's to keep (a closed revision's dates refuse
        // any change).
        if (flag->oldValue().toString() == QLatin1String("1") &&
            flag->value().toString() == QLatin1String("1"))
            return;
        if (!m_dsDato->isActive() || m_dsDato->isEmpty())
            return;
        KavSetRevisionClosed(
            *m_museumPackage,
            m_dsDato->fieldByName(QStringLiteral("timespanid"))->value().toLongLong(),
            text(Rows, "avsluttet") == QLatin1String("1"));
    });
}

void TKavMorlendRecord::UsageFlagChanged(DataSet *Memory, DataSetField *Field)
{
    const QString name = Field->name().toLower();
    if (m_usageFlagReset || (name != QLatin1String("feil") && name != QLatin1String("strekkode")))
        return;
    const bool places = Memory == m_memBruksted;
    const KavUsageColumn column =
        name == QLatin1String("feil") ? KavUsageColumn::Wrong : KavUsageColumn::Label;
    const QString value = Field->value().toString();
    const Qt::CheckState state = value == QLatin1String("1")   ? Qt::Checked
                                 : value == QLatin1String("0") ? Qt::Unchecked
                                                               : Qt::PartiallyChecked;
    const QString other =
        Memory
            ->fieldByName(column == KavUsageColumn::Wrong ? QStringLiteral("strekkode")
                                                          : QStringLiteral("feil"))
            ->value()
            .toString();
    const qint64 f =
        Memory->fieldByName(places ? QStringLiteral("stedid") : QStringLiteral("folkegruppeid"))
            ->value()
            .toLongLong();
    const qint64 b = Memory->fieldByName(QStringLiteral("bruksid"))->value().toLongLong();
    Guard([&] {
        QString message;
        const KavUsageOutcome outcome = KavToggleUsageFlag(
            *m_museumPackage, places ? KavUsageGrid::Places : KavUsageGrid::EthnicGroups, column,
            state, other, f, b, &message);
        if (outcome == KavUsageOutcome::Refused) {
            // Nothing stored: the flag goes back, and the user is told why.
            m_usageFlagReset = true;
            Field->setValue(QStringLiteral("0"));
            m_usageFlagReset = false;
            emit usageFlagRefused(message);
        } else if (outcome != KavUsageOutcome::Ignored) {
            m_writesPending = true;
        }
    });
    emit usageFlagHandled();
}

// ---------------------------------------------------------------- the datasets

DataSet *TKavMorlendRecord::Attribute(const QString &AttributeName) const
{
    for (const AttributeDataSet &attribute : m_attributeDataSets)
        if (attribute.AttributeName == AttributeName)
            return attribute.Data;
    return nullptr;
}

QList<TKavMorlendRecord::AttributeDataSet> TKavMorlendRecord::Measures() const
{
    QList<AttributeDataSet> list;
    for (const Measure &measure : kMeasures)
        for (const AttributeDataSet &attribute : m_attributeDataSets)
            if (attribute.Data->objectName() == QString::fromUtf8(measure.name))
                list << attribute;
    return list;
}

// The datasets of the revision itself, read-only with it.
QList<DataSet *> TKavMorlendRecord::revisionDataSets() const
{
    return {m_dsVisMateriale,  m_dsAvsluttet, m_dsMagasinhendelse,
            m_dsHendKommentar, m_dsDato,      m_dsRevidertAv};
}

// ---------------------------------------------------------------- binding

void TKavMorlendRecord::Bind(const IKavDBServicesPtr &Services)
{
    KAV_ASSERT(Services, "TKavMorlendRecord.Bind: no database services");
    m_services = Services;
    // Without the role the record is read-only throughout.
    m_canEdit = Services->HasRole(EditRole());
    // Photo work changes the collection's media, which takes the writers'
    // role, the editing role or not.
    m_canWriteCollection = Services->HasRole(QStringLiteral("kav_skriv"));
    Services->AssignConnectionToAll(this);
    m_dsGjenstandsterm->setVariable(QStringLiteral("ID"), QVariant());
    m_dsGjenstandsterm->setVariable(QStringLiteral("HID"), QVariant());
    m_dsGjenstandsterm->open();
}

Tmagasinhaandtering &TKavMorlendRecord::EnsureStorage()
{
    if (!m_storage) {
        m_storage = Tmagasinhaandtering::Create(m_services, m_museumPackage);
        // Only an editing user gets a person row (the reviser of his revisions).
        if (m_canEdit)
            m_storage->EnsureUserIsPerson();
    }
    return *m_storage;
}

qint64 TKavMorlendRecord::ShownObjectId() const
{
    if (m_dsOid->isActive() && !m_dsOid->isEmpty())
        return m_dsOid->fieldByName(QStringLiteral("objectid"))->value().toLongLong();
    return m_objectId;
}

void TKavMorlendRecord::SetReadOnly(bool ReadOnly)
{
    m_readOnly = ReadOnly;
    // Only a dataset whose state changes is told: each tells its grid and
    // edits to build themselves again, which at every object shown (most
    // of them as read-only as the one before) was a second refresh of every
    // attribute grid.
    for (const QList<DataSet *> &list : {AttributeDataSets(), revisionDataSets()})
        for (DataSet *data : list)
            if (data->readOnly() != ReadOnly)
                data->setReadOnly(ReadOnly);
    emit readOnlyChanged(ReadOnly);
}

// ---------------------------------------------------------------- loading

namespace {

QList<QPair<QString, QVariant>> idAndHid(const QVariant &Id, const QVariant &Hid)
{
    QList<QPair<QString, QVariant>> variables;
    if (Id.isValid())
        variables.append({QStringLiteral("ID"), Id});
    variables.append({QStringLiteral("HID"), Hid});
    return variables;
}

void reopen(DataSet *Data, const QVariant &Id, const QVariant &Hid)
{
    KavReopen(*Data, idAndHid(Id, Hid));
}

// The attributes of several names of one event, in the columns and order of
// attributeSql(), grouped by name.
QString attributesSql(const QStringList &Names)
{
    QStringList quoted;
    for (QString name : Names)
        quoted << QLatin1Char('\'') + name.replace(QLatin1Char('\''), QLatin1String("''")) +
                      QLatin1Char('\'');
    QString sql = attributeSql(QString());
    sql.replace(
        QLatin1String("and t5.attributtnavn = ''"),
        QStringLiteral("and t5.attributtnavn in (%1)").arg(quoted.join(QLatin1String(", "))));
    sql.replace(QLatin1String("order by t5.attributtid"),
                QLatin1String("order by t5.attributtnavn, t5.attributtid"));
    return sql;
}

// Every field of the memory dataset is copied from the source's field of
// that name, where it has one.
void copyIntoMemory(DataSet *Source, DataSet *Target)
{
    QStringList fields;
    for (int i = 0; i < Target->fieldCount(); ++i)
        fields << Target->field(i)->name();
    Target->disableControls();
    Target->setReadOnly(false);
    while (!Target->isEmpty()) {
        Target->first();
        Target->remove();
    }
    for (int row = 0; row < Source->rowCount(); ++row) {
        Source->moveTo(row);
        Target->append();
        for (const QString &field : fields) {
            DataSetField *from = Source->findField(field);
            if (from)
                Target->fieldByName(field)->setValue(from->value());
        }
        Target->post();
    }
    Target->first();
    Target->setReadOnly(Target->isEmpty());
    Target->enableControls();
}

} // namespace

bool TKavMorlendRecord::openAttributesTogether(qint64 ObjectId, const QVariant &Hid)
{
    // The datasets of the plain shape (all but the one with a column of its
    // own), each still reading its own text at a refresh.
    QList<const AttributeDataSet *> together;
    QStringList names;
    for (const AttributeDataSet &attribute : m_attributeDataSets)
        if (attribute.Data->sql() == attributeSql(attribute.AttributeName)) {
            together << &attribute;
            names << attribute.AttributeName;
        }
    PgSession *session = m_dsGjenstandsterm->session();
    // Work of the user's own in the transaction: each reads on its own, as
    // a dataset reads there.
    if (together.size() < 2 || Hid.isNull() || !session ||
        (session->inTransaction() && !session->inReaderTransaction()))
        return false;
    SqlStatement statement(attributesSql(names),
                           QStringLiteral("TKavMorlendRecord.setDatasetMedMagasinHid"));
    statement.bind(QStringLiteral("ID"), ObjectId).bind(QStringLiteral("HID"), Hid);
    statement.setTransactionUse(TransactionUse::Reads);
    statement.setResultFormat(ResultFormat::Text);
    statement.setOnlyReads(true);
    const PgResult rows = session->execute(statement);
    const int name = rows.columnIndex(QStringLiteral("attributtnavn"));
    for (const AttributeDataSet *attribute : std::as_const(together)) {
        int first = 0;
        while (first < rows.rowCount() && rows.text(first, name) != attribute->AttributeName)
            ++first;
        int count = 0;
        while (first + count < rows.rowCount() &&
               rows.text(first + count, name) == attribute->AttributeName)
            ++count;
        attribute->Data->reopenWithRows(idAndHid(ObjectId, Hid), rows, count > 0 ? first : 0,
                                        count);
    }
    for (const AttributeDataSet &attribute : m_attributeDataSets)
        if (!together.contains(&attribute))
            reopen(attribute.Data, ObjectId, Hid);
    return true;
}

void TKavMorlendRecord::openOnRevision(qint64 ObjectId)
{
    L1TraceBlock trace(QStringLiteral("TKavMorlendRecord.setDatasetMedMagasinHid"));
    const QVariant hid = m_revisionHid > 0 ? QVariant(m_revisionHid) : QVariant();
    // One statement reads the attributes of the revision for every dataset
    // of the plain shape; each takes the rows of its name.
    if (!openAttributesTogether(ObjectId, hid))
        for (DataSet *data : AttributeDataSets())
            reopen(data, ObjectId, hid);
    reopen(m_dsVisMateriale, ObjectId, hid);
    reopen(m_dsOid, ObjectId, QVariant());
    for (DataSet *data :
         {m_dsMagasinhendelse, m_dsHendKommentar, m_dsDato, m_dsAvsluttet, m_dsRevidertAv})
        reopen(data, QVariant(), hid);
}

void TKavMorlendRecord::openOnOtherEvents(qint64 ObjectId)
{
    L1TraceBlock trace(QStringLiteral("TKavMorlendRecord.setDatasetMedAnnenHid"));
    const QString id = QString::number(ObjectId);
    for (const AttributeDataSet &attribute : m_attributeDataSets) {
        const qint64 hid = m_storage->FindEventOfAttribute(id, attribute.OtherEventName);
        reopen(attribute.Data, ObjectId, hid > 0 ? QVariant(hid) : QVariant());
    }
    const qint64 material =
        m_storage->FindEventOfAttribute(id, QStringLiteral("materiale_trippel"));
    reopen(m_dsVisMateriale, ObjectId, material > 0 ? QVariant(material) : QVariant());
    reopen(m_dsOid, ObjectId, QVariant());
    for (DataSet *data :
         {m_dsMagasinhendelse, m_dsHendKommentar, m_dsDato, m_dsAvsluttet, m_dsRevidertAv})
        reopen(data, QVariant(), QVariant());
}

void TKavMorlendRecord::SetPhotoTable(int TableId)
{
    m_dsAlleGjenstander->setVariable(QStringLiteral("T"), TableId);
    m_photoTableSet = true;
}

void TKavMorlendRecord::Clear()
{
    m_objectId = 0;
    m_thumbnailGroup = QVariant();
    m_photoGroups = -1;
    m_endedText.clear();
    for (DataSet *data : m_dataSets)
        data->close();
    m_revisionHid = -1;
    m_revisionClosed = false;
    SetReadOnly(true);
}

void TKavMorlendRecord::Load(qint64 ObjectId)
{
    m_objectId = ObjectId;
    m_thumbnailGroup = QVariant();
    m_photoGroups = -1;
    EnsureStorage();
    if (m_storage->HasClassification(ObjectId)) {
        m_revisionHid = m_storage->GetCurrentHid();
        m_revisionClosed = m_storage->IsRevisionClosed(m_revisionHid);
        SetReadOnly(!m_canEdit || m_revisionClosed);
        openOnRevision(ObjectId);
    } else {
        m_revisionHid = -1;
        m_revisionClosed = false;
        SetReadOnly(true);
        openOnOtherEvents(ObjectId);
    }

    // Museum numbers hang on the identifier event ("0" when there is none).
    QString identifier;
    m_storage->FindIdentifierAssignment(QString::number(ObjectId), identifier);
    reopen(m_dsMnr, ObjectId,
           identifier.isEmpty() ? QVariant(qint64(0)) : QVariant(identifier.toLongLong()));

    loadSameNumber(ObjectId);
    loadUsage(ObjectId);
    m_endedText = m_dsOid->isActive() && !m_dsOid->isEmpty()
                      ? m_dsOid->fieldByName(QStringLiteral("erstattet"))->asString()
                      : QString();
}

void TKavMorlendRecord::loadSameNumber(qint64 ObjectId)
{
    const QString number =
        m_dsMnr->isEmpty() ? QString()
                           : m_dsMnr->fieldByName(QStringLiteral("museumsnr"))->value().toString();
    // No number: nothing to compare, and nothing is asked.
    if (number.isEmpty()) {
        m_dsAlleGjenstander->close();
        return;
    }
    KavReopen(*m_dsAlleGjenstander, {{QStringLiteral("M"), number}});
    if (m_dsAlleGjenstander->locate(QStringLiteral("objectid"), {ObjectId})) {
        m_thumbnailGroup =
            m_dsAlleGjenstander->fieldByName(QStringLiteral("mediagruppe_enhets_id"))->value();
        if (m_photoTableSet)
            m_photoGroups =
                m_dsAlleGjenstander->fieldByName(QStringLiteral("fotogrupper"))->asInteger();
    }
}

void TKavMorlendRecord::loadUsage(qint64 ObjectId)
{
    KavReopen(*m_dsBruksted, {{QStringLiteral("ID"), ObjectId}});
    copyIntoMemory(m_dsBruksted, m_memBruksted);
    KavReopen(*m_dsFolkegruppebruk, {{QStringLiteral("ID"), ObjectId}});
    copyIntoMemory(m_dsFolkegruppebruk, m_memFolkegruppe);
}

QString TKavMorlendRecord::AskEnded()
{
    if (m_objectId <= 0 || !m_services) {
        m_endedText.clear();
        return m_endedText;
    }
    SqlStatement statement(kEndedSql, QStringLiteral("TKavMorlendRecord.showIfEnded"));
    statement.bind(QStringLiteral("id"), m_objectId);
    m_endedText = m_services->SelectString(statement, QString());
    return m_endedText;
}

// ---------------------------------------------------------------- editing

void TKavMorlendRecord::NewRevision()
{
    EnsureStorage();
    const qint64 object = ShownObjectId();
    if (object <= 0)
        return;
    const QString old = m_storage->HasClassification(m_objectId)
                            ? QString::number(m_storage->GetCurrentHid())
                            : QString();
    const qint64 created = m_storage->NewClassification(object);
    m_revisionHid = created;
    m_revisionClosed = false;
    m_writesPending = true;
    for (const QString &attribute : RevisionAttributeNames())
        m_museumPackage->KOPIERATTRIBUTTTILHID(old.isEmpty() ? QStringLiteral("0") : old,
                                               QString::number(created), attribute, object);
    if (!old.isEmpty())
        m_museumPackage->KOPIERHASNOTESTILHID(old, QString::number(created),
                                              QStringLiteral("hend_kommentar"), object);
    SetReadOnly(!m_canEdit);
    openOnRevision(object);
}

void TKavMorlendRecord::BeforeCommit()
{
    const qint64 hid =
        m_dsMagasinhendelse->isActive() && !m_dsMagasinhendelse->isEmpty()
            ? m_dsMagasinhendelse->fieldByName(QStringLiteral("hid"))->value().toLongLong()
            : 0;
    // The warehouse row follows the revision, so it is refreshed only when
    // the record wrote to it. Other work on the session (the photo frame's)
    // leaves it alone, and a user without the editing role, whom the server
    // refuses the refresh, can still save that work.
    if (hid != 0 && m_writesPending && m_canEdit) {
        const QVariant id = m_dsGjenstandsterm->variable(QStringLiteral("ID"));
        for (const QString &attribute : WarehouseAttributeNames())
            m_museumPackage->OPPDATER_DWH(id, m_revisionHid, attribute);
    }
    // The deferred checks run now, so that a refusal leaves the work pending
    // in the transaction instead of failing the commit, which ends it.
    m_services->ExecSQL(SqlStatement(QStringLiteral("set constraints all immediate"),
                                     QStringLiteral("TKavMorlendRecord.BeforeCommit")),
                        false);
}

// ---------------------------------------------------------------- lookups

SqlStatement TKavMorlendRecord::LookupStatement(const QString &Kind, const QString &SearchText)
{
    // ESCAPE '' keeps a backslash a plain character; % and _ stay wildcards.
    const auto like = [](const char *Column) {
        return QStringLiteral("upper(%1) like upper(:s) escape ''").arg(QLatin1String(Column));
    };
    QString sql;
    if (Kind == QLatin1String("person")) {
        sql = QStringLiteral("select navn, objectid from person where %1 order by navn")
                  .arg(like("navn"));
    } else if (Kind == QLatin1String("materiale")) {
        sql = QStringLiteral("select materiale, materialtype, materialelement, matrid from "
                             "materialer where (%1 or %2 or %3) and (skjule is null or skjule = "
                             "0) order by materiale")
                  .arg(like("materiale"), like("materialtype"), like("materialelement"));
    } else if (Kind == QLatin1String("ocmkode")) {
        sql = QStringLiteral("select typeverdi, app_verdi \"ocm-tekst\", typeid from relasjon r, "
                             "typer t, appellation a where r.typerelasjon = 'har ocmtekst' and "
                             "t.avtype = 'ocmkode' and r.fra_id = t.typeid and r.til_id = a.appid "
                             "and (%1 or %2) order by typeverdi")
                  .arg(like("typeverdi"), like("app_verdi"));
    } else {
        KAV_ASSERT(Kind == QLatin1String("gjenstandsterm") ||
                       Kind == QLatin1String("gjenstandstype") ||
                       Kind == QLatin1String("behandling") ||
                       Kind == QLatin1String("tilstandsbeskrivelse"),
                   "TKavMorlendRecord.LookupStatement: unknown kind");
        sql = QStringLiteral("select typeverdi, typeid from typer where avtype = :avtype and %1%2 "
                             "order by typeverdi")
                  .arg(like("typeverdi"), Kind == QLatin1String("tilstandsbeskrivelse")
                                              ? QStringLiteral(" and skjule is null")
                                              : QString());
    }
    SqlStatement statement(sql, QStringLiteral("TKavMorlendRecord.LookupStatement"));
    statement.bind(QStringLiteral("s"), SearchText.trimmed());
    if (sql.contains(QLatin1String(":avtype")))
        statement.bind(QStringLiteral("avtype"), Kind);
    return statement;
}

bool TKavMorlendRecord::LookupButton(DataSet &Data, IKavLookupDialog &Dialog,
                                     const QString &ResultField)
{
    EnsureStorage();
    if (!m_storage->HasClassification(ShownObjectId()))
        return false;
    m_storage->LookupButtonClick(Data, Dialog, ResultField);
    return true;
}

bool TKavMorlendRecord::LookupTyped(DataSet &Data, const QString &Typed, IKavLookupDialog &Dialog,
                                    const QString &ResultField)
{
    EnsureStorage();
    bool accept = true;
    m_storage->LookupValidate(accept, Typed, Data, ResultField, Dialog);
    return accept;
}

void TKavMorlendRecord::CheckMaterialsEditable()
{
    EnsureStorage();
    if (!m_storage->HasClassification(ShownObjectId()))
        throw EKavError(kNoRevision);
    if (m_storage->IsRevisionClosed(m_revisionHid))
        throw EKavError(kRevisionClosed);
}

void TKavMorlendRecord::AddMaterialTriples(const QList<KavMaterialTriple> &Triples)
{
    KAV_ASSERT(m_dsMagasinhendelse->isActive() && !m_dsMagasinhendelse->isEmpty() &&
                   m_dsMagasinhendelse->fieldByName(QStringLiteral("hid"))->value().toLongLong() ==
                       m_revisionHid,
               "TKavMorlendRecord.AddMaterialTriples: the revision shown is not the viewer's");
    KavAddMaterialTriples(*m_museumPackage, *m_services, ShownObjectId(), m_revisionHid, Triples);
    EnsureStorage().AddClassifierToEvent();
    m_writesPending = true;
    m_dsVisMateriale->refresh();
}

} // namespace kav
