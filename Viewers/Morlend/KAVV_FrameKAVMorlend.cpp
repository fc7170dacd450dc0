#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/Kav_Misc.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Media/F_KAVFelles_ImageViewer.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Media/Fra_MiniBilde.h"
#include "Lib/Media/U_PackageWrapper_GeneriskFoto_Imp.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"
#include "Lib/Skjemasystem/TreeList/Fra_MetaTreeview.h"
#include "Lib/Skjemasystem/TreeList/KAV_Treeview_DXTreeList.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/KavSessionComponents.h"
#include "Viewers/Common/KavSearchDialogLookup.h"
#include "Viewers/Morlend/FellesUnitMorlend.h"
#include "Viewers/Morlend/KavLabels.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/KavRevisionDetails.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjoner.h"
#include "Viewers/Morlend/Strekkoder.h"
#include "Viewers/Morlend/Windows/F_MorlendCRMTreeview.h"
#include "Viewers/Morlend/Windows/KavTagMenu.h"
#include "Viewers/Morlend/Windows/Strekkodeform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kav {

namespace {

const QString kRootNodeType = QStringLiteral("Morlend#Sted");
const QString kObjectNodeType = QStringLiteral("Morlend#Sted#Gjenstand");
const QString kPlaceNodeTypes[] = {QStringLiteral("Morlend#Sted#Sted"),
                                   QStringLiteral("Morlend#Sted#Boks")};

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
const QString kSameNumberSql =
    QStringLiteral("select objectid, museumsnr, unr, gjenstandsterm, mediagruppe_enhets_id\n"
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

QString shortHint(const QString &Hint)
{
    return Hint.section(QLatin1Char('|'), 0, 0);
}
QString longHint(const QString &Hint)
{
    const qsizetype bar = Hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? Hint : Hint.mid(bar + 1);
}

[[noreturn]] void raiseError(const QString &Text, const char *Where)
{
    throw EKavError(Text, QStringLiteral("TKAVMorlend.") + QString::fromLatin1(Where));
}

bool truthy(const QVariant &Value)
{
    if (Value.isNull() || !Value.isValid())
        return false;
    const QString text = Value.toString().trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") ||
           text == QLatin1String("t") || text == QLatin1String("y") || text == QLatin1String("j");
}

} // namespace

// ===========================================================================
// The tree's events

void TMyLocalTreeEvents::OnStartDrag(const IKavTreeviewPtr &, QObject *,
                                     const IKavTreeview_StartDragEventArgsPtr &Args)
{
    if (m_viewer)
        m_viewer->TreeStartDrag(Args);
}

void TMyLocalTreeEvents::OnDragDrop(const IKavTreeviewPtr &, QObject *,
                                    const IKavTreeview_DragDropEventArgsPtr &Args)
{
    if (m_viewer)
        m_viewer->TreeDragDrop(Args);
}

// ===========================================================================
// The viewer

TKAVMorlend::TKAVMorlend(QWidget *Owner) : TKavCommonBasicObjectViewer(Owner, staticMetaObject)
{
    m_museumPackage = new TKavMuseumPackage(this);
    m_museumPackage->setObjectName(QStringLiteral("MuseumPackage"));
    m_barcodes = new TStrekkoder(this);
    m_barcodes->setObjectName(QStringLiteral("Barcodes"));
    OnShowMediaFiles = [](const IKavDBServicesPtr &Services, const QString &Ids) {
        ShowMediaFilesInImageViewer(Services, Ids);
    };
    BuildDataSets();
    BuildActions();
    BuildUi();
    setReadOnlyState(true);

    m_actionTimer = new QTimer(this);
    m_actionTimer->setInterval(CheckInterval());
    connect(m_actionTimer, &QTimer::timeout, this, &TKAVMorlend::UpdateActions);
    m_actionTimer->start();
    UpdateActions();
    // A merge or split run from any window ends its sources: shown here, the
    // object becomes read-only with what became of it.
    m_endedListener = KavAddObjectsEndedListener([this](const QStringList &Ids) {
        if (!ObjectID().isEmpty() && Ids.contains(ObjectID().trimmed()))
            guarded([this] { showIfEnded(); });
    });
}

TKAVMorlend::~TKAVMorlend()
{
    KavRemoveObjectsEndedListener(m_endedListener);
    m_actionTimer->stop();
    // The focus leaves the comment as the frame's children go.
    disconnect(m_commentFocus);
    // The grids go with the frame's children; the memory datasets after them.
    for (KavGrid *grid : m_grids)
        grid->setDataSet(nullptr);
    // The tree's handler must not reach a viewer that is going.
    m_treeEvents.reset();
}

QString TKAVMorlend::EditRole()
{
    return QStringLiteral("kavr_morlend_rediger");
}

QStringList TKAVMorlend::RevisionAttributeNames()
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

QStringList TKAVMorlend::WarehouseAttributeNames()
{
    return {QStringLiteral("gjenstandsterm"), QStringLiteral("materiale_trippel"),
            QStringLiteral("maal"),           QStringLiteral("gjenstandstype"),
            QStringLiteral("ocmkode"),        QStringLiteral("tilstandsbeskrivelse"),
            QStringLiteral("behandling")};
}

// ---------------------------------------------------------------- datasets

DataSet *TKAVMorlend::newDataSet(const QString &Name, const QString &Sql)
{
    DataSet *data = CreateDataSet(Sql);
    data->setObjectName(Name);
    data->setCommitOnPost(false);
    // Small result sets: everything at open, so no cursor is left behind.
    data->setFetchOnDemand(false);
    // The viewer's own texts are plain SELECTs (one calls a STABLE look-up);
    // none writes, so an open outside the viewer's transaction is one plain
    // statement, with no question to the server before its commit.
    data->setSqlOnlyReads(true);
    m_dataSets << data;
    connect(data, &DataSet::stateChanged, this, &TKAVMorlend::UpdateActions);
    return data;
}

DataSet *TKAVMorlend::newAttributeDataSet(const QString &Name, const QString &Attribute,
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

void TKAVMorlend::BuildDataSets()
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
    m_dsAlleGjenstander->setReadOnly(true);
    m_dsAlleGjenstander->setFetchOnDemand(true);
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
    // They hold nothing of the database's, so they stay out of the frame's
    // session components and pending-edit walks.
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
    BindDetailHooks();
}

void TKAVMorlend::BindDetailHooks()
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
                KavInsertRevisionComment(*m_museumPackage, shownObjectId(), m_revisionHid, comment);
            Rows.fieldByName(QStringLiteral("id"))->setValue(sid);
            Event.newKey = {sid};
            Event.applied = true;
            break;
        }
        case ApplyAction::Update:
            Event.applied = KavUpdateRevisionComment(*m_museumPackage, shownObjectId(),
                                                     m_revisionHid, id(Rows, "id"), comment);
            break;
        case ApplyAction::Delete:
            KavUpdateRevisionComment(*m_museumPackage, shownObjectId(), m_revisionHid,
                                     id(Rows, "id", true), QString());
            Event.applied = true;
            break;
        default: break; // not a write (above)
        }
        ensureStorage();
        m_storage->AddClassifierToEvent();
        m_writesPending = true;
    });
    // The reviser: the chosen person (by id, never by name) is linked; a
    // deleted row removes the link.
    m_dsRevidertAv->setApplyHandler([=, this](DataSet &Rows, DataSet::ApplyEvent &Event) {
        switch (Event.action) {
        case ApplyAction::Lock:
        case ApplyAction::Check:
        case ApplyAction::Refresh:
            // Left to the dataset: the reviser's link row is locked at the
            // edit like any other row.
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
            ensureStorage();
            m_storage->AddClassifierToEvent();
            KavRemoveMaterialTriple(
                *m_museumPackage, shownObjectId(), m_revisionHid,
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
    // The date travels as a date.
    m_dsDato->setApplyHandler([=, this](DataSet &Rows, DataSet::ApplyEvent &Event) {
        if (Event.action != ApplyAction::Update)
            return;
        KavSetRevisionDate(*m_museumPackage, id(Rows, "tp_id"),
                           Rows.fieldByName(QStringLiteral("date_start"))->value().toDate());
        Event.applied = true;
        m_writesPending = true;
    });
    // Closing sets the end date to today; opening again clears it. The flag
    // itself is written by the dataset.
    m_dsAvsluttet->setApplyHandler([=, this](DataSet &Rows, DataSet::ApplyEvent &Event) {
        if (Event.action != ApplyAction::Update)
            return;
        // The flag is a column of the warehouse row, with or without a date.
        m_writesPending = true;
        if (!m_dsDato->isActive() || m_dsDato->isEmpty())
            return;
        KavSetRevisionClosed(
            *m_museumPackage,
            m_dsDato->fieldByName(QStringLiteral("timespanid"))->value().toLongLong(),
            text(Rows, "avsluttet") == QLatin1String("1"));
    });
}

void TKAVMorlend::UsageFlagChanged(DataSet *Memory, DataSetField *Field)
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
    guarded([&] {
        QString message;
        const KavUsageOutcome outcome = KavToggleUsageFlag(
            *m_museumPackage, places ? KavUsageGrid::Places : KavUsageGrid::EthnicGroups, column,
            state, other, f, b, &message);
        if (outcome == KavUsageOutcome::Refused) {
            // Nothing stored: the flag goes back, and the user is told why.
            m_usageFlagReset = true;
            Field->setValue(QStringLiteral("0"));
            m_usageFlagReset = false;
            ensureDialogPresenter();
            presentDialog(kavDialogRequest(TMsgDlgType::mtInformation, message));
        } else if (outcome != KavUsageOutcome::Ignored) {
            m_writesPending = true;
        }
    });
    UpdateActions();
}

DataSet *TKAVMorlend::DataSetNamed(const QString &Name) const
{
    for (DataSet *data : m_dataSets)
        if (data->objectName().compare(Name, Qt::CaseInsensitive) == 0)
            return data;
    if (Name.compare(m_memBruksted->objectName(), Qt::CaseInsensitive) == 0)
        return m_memBruksted;
    if (Name.compare(m_memFolkegruppe->objectName(), Qt::CaseInsensitive) == 0)
        return m_memFolkegruppe;
    return nullptr;
}

QList<DataSet *> TKAVMorlend::AttributeDataSets() const
{
    QList<DataSet *> list;
    for (const char *name : kOpenOrder)
        list << DataSetNamed(QString::fromLatin1(name));
    return list;
}

// ---------------------------------------------------------------- actions

QAction *TKAVMorlend::newAction(const QString &Name, const QString &Caption, const QString &Hint,
                                const QKeySequence &Shortcut)
{
    auto *action = new QAction(Caption, this);
    action->setObjectName(Name);
    if (!Hint.isEmpty()) {
        action->setToolTip(shortHint(Hint).isEmpty() ? Hint : shortHint(Hint));
        action->setStatusTip(longHint(Hint));
    }
    if (!Shortcut.isEmpty()) {
        action->setShortcut(Shortcut);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    addAction(action);
    m_actions.insert(Name, action);
    return action;
}

void TKAVMorlend::connectAction(QAction *Action, void (TKAVMorlend::*Work)())
{
    connect(Action, &QAction::triggered, this, [this, Action, Work] {
        UpdateActions();
        if (!Action->isEnabled())
            return;
        guarded([this, Work] { (this->*Work)(); });
        UpdateActions();
    });
}

void TKAVMorlend::guarded(const std::function<void()> &Work)
{
    KavGuarded(Work, [](const std::exception &e) {
        ensureDialogPresenter();
        KavShowError(e);
    });
}

QAction *TKAVMorlend::ActionNamed(const QString &Name) const
{
    return m_actions.value(Name);
}

void TKAVMorlend::BuildActions()
{
    // The texts the editing viewers share, then the viewer's own.
    const auto shared = [this](const char *Name, const QString &Caption, const QString &Hint,
                               const QKeySequence &Shortcut = QKeySequence()) {
        return newAction(QString::fromLatin1(Name), Caption, Hint, Shortcut);
    };
    QAction *previous = shared("ActionPrevious", QStringLiteral("Forrige"),
                               QStringLiteral("Forrige|Vis forrige fra søkeresultat"));
    QAction *next = shared("ActionNext", QStringLiteral("Neste"),
                           QStringLiteral("Neste|Vis neste fra søkeresultat"));
    QAction *newAction_ =
        shared("ActionNew", QStringLiteral("Ny"), QStringLiteral("Ny|Opprett nytt objekt"));
    QAction *commit =
        shared("ActionCommit", QStringLiteral("Lagre"),
               QStringLiteral("Lagre|Lagre gjeldene objekt"), QKeySequence(Qt::CTRL | Qt::Key_S));
    QAction *rollback = shared("ActionRollback", QStringLiteral("Angre"),
                               QStringLiteral("Angre|Angre alle endringer på gjeldene objekt"));
    QAction *remove =
        shared("ActionDelete", QStringLiteral("Slett"), QStringLiteral("Slett|Slett objekt"));
    QAction *refresh = shared(
        "ac_RefreshObjekt", QStringLiteral("Oppfrisk"),
        QStringLiteral(
            "Laster inn objektet på nytt fra databasen, for å kunne se evt. nylige endringer"));
    QAction *card = shared("acVisMorlendkort", QStringLiteral("Morlendkort"),
                           QStringLiteral("Vis morlendkort for denne gjenstanden"));
    QAction *copyPrevious = shared("ac_Kopierforrigepost", QStringLiteral("Kopier forrige post"),
                                   QString(), QKeySequence(Qt::Key_F3));
    QAction *newRevision = shared("acNyMagasinrevisjon", QStringLiteral("Ny magasinrevisjon"),
                                  QStringLiteral("Ny|Opprett ny post i databasen"),
                                  QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction *accession = shared("acSeITilveksten", QStringLiteral("Se i tilveksten"), QString(),
                                QKeySequence(Qt::CTRL | Qt::Key_T));
    QAction *boxes = shared("acOpprettBokser", QStringLiteral("Opprette bokser"), QString(),
                            QKeySequence(Qt::CTRL | Qt::Key_L));
    QAction *objectLabel =
        shared("acSkrivStrekkodeGjenstand", QStringLiteral("Skriv strekkode"), QString());
    QAction *placeLabel =
        shared("acSkrivStrekkodeSted", QStringLiteral("Skriv strekkode"), QString());
    QAction *treeview = shared("acVisITreeview", QStringLiteral("Vis i treeview"), QString());
    QAction *refreshTree =
        shared("acRefreshTree", QStringLiteral("Refresh"),
               QStringLiteral("Bygger magasintreet på nytt, og viser gjeldende gjenstands "
                              "plassering (om noen)"));
    QAction *expand = shared("acFullEkspandering", QStringLiteral("Full ekspandering"),
                             QStringLiteral("Ekspanderer/åpner alle subnoder (rekursivt)"));
    QAction *collapse = shared("acFullLukking", QStringLiteral("Full lukking"),
                               QStringLiteral("Lukker alle subnodene til gjeldende node"));
    QAction *placement = shared("acVisPlassering", QStringLiteral("Vis plassering"),
                                QStringLiteral("Vis hvor i magasinet gjenstanden er"));
    QAction *removeFromStorage = shared("acFjernFraMagasin", QStringLiteral("-"), QString());

    connect(previous, &QAction::triggered, this, [this] {
        guarded([this] {
            if (GetBrowser())
                ShowPreviousObject();
        });
        UpdateActions();
    });
    connect(next, &QAction::triggered, this, [this] {
        guarded([this] {
            if (GetBrowser())
                ShowNextObject();
        });
        UpdateActions();
    });
    connectAction(newAction_, &TKAVMorlend::NewStorageRevision);
    connectAction(newRevision, &TKAVMorlend::NewStorageRevision);
    connectAction(commit, &TKAVMorlend::CommitChanges);
    connectAction(rollback, &TKAVMorlend::Rollback);
    connect(remove, &QAction::triggered, this, [this] {
        ensureDialogPresenter();
        presentDialog(
            kavDialogRequest(TMsgDlgType::mtCustom, QStringLiteral("Ikke implementert ennå.")));
    });
    connect(refresh, &QAction::triggered, this, [this] {
        guarded([this] { ShowObject(ObjectID(), nullptr); });
        UpdateActions();
    });
    connectAction(card, &TKAVMorlend::ShowMorlendCard);
    // F3 copies nothing: it is kept for the hand that presses it.
    connect(copyPrevious, &QAction::triggered, this, [] {});
    accession->setToolTip(
        QStringLiteral("Åpner tilvekstkatalogen i brukerens default HTML fremviser"));
    boxes->setToolTip(QStringLiteral("Oppretter bokser/flyttekontainere"));
    objectLabel->setToolTip(
        QStringLiteral("Oppretter og skriver ut strekkode for denne gjenstanden"));
    placeLabel->setToolTip(QStringLiteral("Skriv ut strekkode for boks/flyttekontainer"));
    connectAction(accession, &TKAVMorlend::OpenAccessionPageOfObject);
    connectAction(boxes, &TKAVMorlend::CreateBoxes);
    connectAction(objectLabel, &TKAVMorlend::PrintObjectLabel);
    connectAction(placeLabel, &TKAVMorlend::PrintPlaceLabel);
    connectAction(treeview, &TKAVMorlend::ShowInTreeview);
    connectAction(refreshTree, &TKAVMorlend::RefreshTree);
    connectAction(expand, &TKAVMorlend::FullExpand);
    connectAction(collapse, &TKAVMorlend::FullCollapse);
    connectAction(placement, &TKAVMorlend::ShowPlacement);
    connectAction(removeFromStorage, &TKAVMorlend::RemoveFromStorage);
}

void TKAVMorlend::UpdateActions()
{
    if (!m_actionTimer)
        return;
    m_actionTimer->setInterval(CheckInterval());
    const bool busy = SessionBusy();
    const bool browsing = !busy && GetBrowser() != nullptr;
    const bool connected = !busy && Connected() && GetDBServices() != nullptr;
    bool editing = false;
    for (DataSet *data : m_dataSets)
        if (data->state() == DataSetState::Edit || data->state() == DataSetState::Insert)
            editing = true;
    // The throttled question: the database is asked at most once per
    // CheckInterval; what the viewer wrote itself is known without asking.
    const bool pending = connected && (editing || m_writesPending || IsModified());
    const bool hasObject = !ObjectID().isEmpty();

    const auto set = [this](const char *Name, bool On) {
        if (QAction *action = m_actions.value(QString::fromLatin1(Name)))
            action->setEnabled(On);
    };
    set("ActionPrevious", browsing);
    set("ActionNext", browsing);
    // An object a merge or split has ended takes no new work.
    const bool current = hasObject && !m_ended;
    set("ActionNew", connected && !pending && m_canEdit && current);
    set("ActionCommit", connected && pending);
    set("ActionRollback", connected && pending);
    set("ActionDelete", !busy && m_dsGjenstandsterm->isActive() && !m_dsGjenstandsterm->isEmpty() &&
                            !m_dsGjenstandsterm->readOnly());
    set("ac_RefreshObjekt", connected);
    set("acVisMorlendkort", connected && hasObject);
    set("ac_Kopierforrigepost", true);
    set("acNyMagasinrevisjon", connected && m_canEdit && current);
    set("acSeITilveksten", connected && hasObject);
    set("acOpprettBokser", connected && m_canEdit);
    set("acSkrivStrekkodeGjenstand", connected && m_canEdit && current);
    set("acSkrivStrekkodeSted", connected && m_canEdit);
    set("acVisITreeview", connected && hasObject);
    set("acRefreshTree", connected && m_storageTree != nullptr);
    set("acFullEkspandering", connected && m_storageTree != nullptr);
    set("acFullLukking", connected && m_storageTree != nullptr);
    set("acVisPlassering", connected && m_storageTree != nullptr && hasObject);
    set("acFjernFraMagasin", connected && m_canEdit && m_storageTree != nullptr && current);
    if (m_btnKnytt)
        m_btnKnytt->setEnabled(connected && m_canEdit && current && m_storageTree != nullptr);
}

// ---------------------------------------------------------------- layout

KavGrid *TKAVMorlend::newGrid(const QString &Name, DataSet *Data,
                              const QList<QPair<QString, QString>> &Columns,
                              const QString &ButtonField)
{
    auto *grid = new KavGrid(this);
    grid->setObjectName(Name);
    // A refused edit or post in the grid is shown, not lost.
    connect(grid, &KavGrid::errorOccurred, this, [this](const QString &Message) {
        ensureDialogPresenter();
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, Message));
    });
    grid->beginUpdate();
    for (const auto &column : Columns) {
        KavGridColumn *c = grid->addColumn(column.first == ButtonField ? KavGridColumnKind::Button
                                                                       : KavGridColumnKind::Text);
        c->setFieldName(column.first);
        c->setCaption(column.second);
        c->setReadOnly(Data->readOnly());
    }
    grid->endUpdate();
    grid->setDataSet(Data);
    grid->setMinimumHeight(60);
    m_grids << grid;
    return grid;
}

// ---------------------------------------------------------------- lookups

SqlStatement TKAVMorlend::LookupStatement(const QString &Kind, const QString &SearchText)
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
                   "TKAVMorlend.LookupStatement: unknown kind");
        sql = QStringLiteral("select typeverdi, typeid from typer where avtype = :avtype and %1%2 "
                             "order by typeverdi")
                  .arg(like("typeverdi"), Kind == QLatin1String("tilstandsbeskrivelse")
                                              ? QStringLiteral(" and skjule is null")
                                              : QString());
    }
    SqlStatement statement(sql, QStringLiteral("TKAVMorlend.LookupStatement"));
    statement.bind(QStringLiteral("s"), SearchText.trimmed());
    if (sql.contains(QLatin1String(":avtype")))
        statement.bind(QStringLiteral("avtype"), Kind);
    return statement;
}

TKavSearchDialog *TKAVMorlend::newLookupDialog(const QString &Name, const QString &Kind,
                                               const QString &Caption,
                                               const QList<QPair<QString, QString>> &Headers,
                                               const QString &KeyField)
{
    auto *dialog = new TKavSessionSearchDialog(this);
    dialog->setObjectName(Name);
    dialog->SetCaption(Caption);
    QList<TKavSearchDialogHeader> headers;
    for (const auto &header : Headers)
        headers << TKavSearchDialogHeader{header.first, header.second};
    dialog->SetHeaders(headers);
    dialog->SetKeyField(KeyField);
    dialog->SetHiddenFields({KeyField});
    dialog->SetMultiSelect(false);
    dialog->SetAutoSearch(true);
    dialog->SetAutoReturn(true);
    dialog->SetSearchTextLabel(QStringLiteral("Søke&tekst"));
    dialog->OnQueryRequest = [Kind](QString &SearchString, SqlStatement &Query) {
        Query = LookupStatement(Kind, SearchString);
    };
    return dialog;
}

TKavSearchDialog *TKAVMorlend::LookupDialogOf(const QString &GridName) const
{
    for (auto it = m_lookupDialogs.begin(); it != m_lookupDialogs.end(); ++it)
        if (it.key().compare(GridName, Qt::CaseInsensitive) == 0)
            return it.value();
    return nullptr;
}

void TKAVMorlend::bindLookup(KavGrid *Grid, DataSet *Data, TKavSearchDialog *Dialog,
                             const QString &ResultField)
{
    KAV_ASSERT(Dialog, "TKAVMorlend.bindLookup: no dialog");
    KavGridColumn *column = Grid->columnByFieldName(QStringLiteral("attributtverdi"));
    KAV_ASSERT(column, "TKAVMorlend.bindLookup: no value column");
    connect(Grid, &KavGrid::buttonClicked, this,
            [this, Data, Dialog, ResultField](int, KavGridColumn *) {
                // Without the role nothing is offered; without an open
                // revision the user is told why.
                if (!m_canEdit)
                    return;
                guarded([&] {
                    ensureStorage();
                    if (!m_storage->HasClassification(shownObjectId())) {
                        ensureDialogPresenter();
                        presentDialog(kavDialogRequest(TMsgDlgType::mtCustom, kNoRevision));
                        return;
                    }
                    TKavSearchDialogLookup lookup(Dialog);
                    m_storage->LookupButtonClick(*Data, lookup, ResultField);
                });
                UpdateActions();
            });
    // A typed value is looked up (one hit is taken at once, else the dialog
    // shows with the text); the row is written by the lookup, and a cancel
    // leaves it as it was.
    column->setOnValidate([this, Data, Dialog, ResultField](KavGridValidateEvent &Event) {
        ensureStorage();
        const QString typed = Event.value.toString().trimmed();
        TKavSearchDialogLookup lookup(Dialog);
        bool accept = true;
        m_storage->LookupValidate(accept, typed, *Data, ResultField, lookup);
        Event.accept = accept;
        Event.handled = !typed.isEmpty();
        UpdateActions();
    });
}

void TKAVMorlend::AddMaterialTriples()
{
    ensureStorage();
    if (!m_storage->HasClassification(shownObjectId()))
        throw EKavError(kNoRevision);
    if (m_storage->IsRevisionClosed(m_revisionHid))
        throw EKavError(kRevisionClosed);
    KAV_ASSERT(!m_materialDialog->AutoReturn(),
               "TKAVMorlend.AddMaterialTriples: the material dialog returns by itself");
    m_materialDialog->SetSearchText(QStringLiteral("%"));
    if (!m_materialDialog->Execute() || m_materialDialog->SelectedCount() < 1)
        return;
    KAV_ASSERT(m_dsMagasinhendelse->isActive() && !m_dsMagasinhendelse->isEmpty() &&
                   m_dsMagasinhendelse->fieldByName(QStringLiteral("hid"))->value().toLongLong() ==
                       m_revisionHid,
               "TKAVMorlend.AddMaterialTriples: the revision shown is not the viewer's");
    QList<KavMaterialTriple> triples;
    for (int i = 0; i < m_materialDialog->SelectedCount(); ++i) {
        const auto field = [&](const char *Name) {
            return m_materialDialog->GetSelectedFieldValue(i, QString::fromLatin1(Name));
        };
        triples << KavMaterialTriple{field("matrid").toLongLong(), field("materiale").toString(),
                                     field("materialtype").toString(),
                                     field("materialelement").toString()};
    }
    KavAddMaterialTriples(*m_museumPackage, *GetDBServices(), shownObjectId(), m_revisionHid,
                          triples);
    m_storage->AddClassifierToEvent();
    m_writesPending = true;
    m_dsVisMateriale->refresh();
}

void TKAVMorlend::postMeasure(DataSet *Data)
{
    if (m_postingMeasure || !Data->isActive() ||
        (Data->state() != DataSetState::Edit && Data->state() != DataSetState::Insert))
        return;
    m_postingMeasure = true;
    guarded([Data] { Data->post(); });
    m_postingMeasure = false;
    UpdateActions();
}

KavGrid *TKAVMorlend::GridNamed(const QString &Name) const
{
    for (KavGrid *grid : m_grids)
        if (grid->objectName().compare(Name, Qt::CaseInsensitive) == 0)
            return grid;
    return nullptr;
}

DataSetNavigator *TKAVMorlend::newNavigator(DataSet *Data)
{
    auto *navigator = new DataSetNavigator(this);
    navigator->setObjectName(QStringLiteral("nav_") + Data->objectName());
    navigator->setVisibleButtons({DataSetNavigator::Insert, DataSetNavigator::Delete});
    navigator->setDataSet(Data);
    m_navigators << navigator;
    return navigator;
}

QWidget *TKAVMorlend::BuildHeader()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("pnlHeader"));
    auto *layout = new QGridLayout(panel);

    auto *oid = new QLineEdit(panel);
    oid->setObjectName(QStringLiteral("edObjectid"));
    oid->setReadOnly(true);
    new LineEditBinding(m_dsOid, QStringLiteral("objectid"), oid);
    layout->addWidget(new QLabel(QStringLiteral("Objectid:"), panel), 0, 0);
    layout->addWidget(oid, 0, 1);

    KavGrid *numbers = newGrid(QStringLiteral("grdMnr"), m_dsMnr,
                               {{QStringLiteral("museumsnr"), QStringLiteral("Museumsnr:")},
                                {QStringLiteral("unr"), QStringLiteral("Unr:")}});
    layout->addWidget(numbers, 1, 0, 1, 2);

    auto *sameLabel = new QLabel(QStringLiteral("Gjenstander i samme mnr:"), panel);
    layout->addWidget(sameLabel, 0, 2);
    KavGrid *same = newGrid(QStringLiteral("grdAlleGjenstander"), m_dsAlleGjenstander,
                            {{QStringLiteral("museumsnr"), QStringLiteral("Mnr:")},
                             {QStringLiteral("unr"), QStringLiteral("Unr:")},
                             {QStringLiteral("gjenstandsterm"), QStringLiteral("Gjenstand:")},
                             {QStringLiteral("objectid"), QStringLiteral("Objectid")}});
    layout->addWidget(same, 1, 2);

    m_thumbnailPanel = new QFrame(panel);
    m_thumbnailPanel->setObjectName(QStringLiteral("pnlMiniBilde"));
    // Room for a stamp as an upload makes it (160 pixels at most).
    m_thumbnailPanel->setMinimumSize(160, 120);
    auto *thumbLayout = new QVBoxLayout(m_thumbnailPanel);
    thumbLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_thumbnailPanel, 0, 3, 2, 1);

    // What became of an object a merge or split has ended.
    m_lblEnded = new QLabel(panel);
    m_lblEnded->setObjectName(QStringLiteral("lblErstattet"));
    m_lblEnded->setWordWrap(true);
    m_lblEnded->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    m_lblEnded->setVisible(false);
    layout->addWidget(m_lblEnded, 2, 1, 1, 3);

    m_btnVisITreeview = new QPushButton(QStringLiteral("Vis i treeview"), panel);
    m_btnVisITreeview->setObjectName(QStringLiteral("btnVisITreeview"));
    m_btnVisITreeview->setVisible(false);
    connect(m_btnVisITreeview, &QPushButton::clicked,
            m_actions.value(QStringLiteral("acVisITreeview")), &QAction::trigger);
    layout->addWidget(m_btnVisITreeview, 2, 0);
    // The two lists take the height the thumbnail needs, not their own
    // (a table's wish would keep the header scrolling); the width beyond the
    // design goes to the lists and the thumbnail.
    for (KavGrid *grid : {numbers, same})
        grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(2, 2);
    layout->setColumnStretch(3, 1);
    return panel;
}

QWidget *TKAVMorlend::BuildClassificationPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsKlassifisering"));
    auto *layout = new QVBoxLayout(page);

    m_classificationBar = new QToolBar(page);
    m_classificationBar->setObjectName(QStringLiteral("tbKlassifisering"));
    m_classificationBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char *name :
         {"acNyMagasinrevisjon", "ActionCommit", "ActionRollback", "ActionDelete"})
        m_classificationBar->addAction(m_actions.value(QString::fromLatin1(name)));
    // Takes the object off its place (kept hidden, as the form has it).
    auto *remove = new QToolButton(page);
    remove->setObjectName(QStringLiteral("sbFjernFraMagasin"));
    remove->setDefaultAction(m_actions.value(QStringLiteral("acFjernFraMagasin")));
    remove->setVisible(false);
    layout->addWidget(m_classificationBar);

    // The attributes scroll below the tool bar: on a small screen the
    // measurements and the places of use are reached by scrolling instead of
    // being cut off.
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("sbKlassifisering"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("pnlKlassifisering"));
    auto *columns = new QHBoxLayout(content);
    columns->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // Left: terms, types, codes, materials, measurements.
    auto *left = new QVBoxLayout;
    columns->addLayout(left, 1);
    const QString attributeValue = QStringLiteral("attributtverdi");
    // The reference lookups, one per lookup grid, and the material dialog.
    const auto typeLookup = [&](const char *Grid, const char *Kind, const char *Header) {
        QList<QPair<QString, QString>> headers{
            {QStringLiteral("typeverdi"), QString::fromUtf8(Header)}};
        if (qstrcmp(Kind, "ocmkode") == 0)
            headers << qMakePair(QStringLiteral("ocm-tekst"), QStringLiteral("ocm-tekst"));
        m_lookupDialogs.insert(QString::fromLatin1(Grid),
                               newLookupDialog(QStringLiteral("dlg_") + QString::fromLatin1(Kind),
                                               QString::fromLatin1(Kind),
                                               QStringLiteral("Referanseliste:"), headers,
                                               QStringLiteral("typeid")));
    };
    typeLookup("grdGjenstand", "gjenstandsterm", "Gjenstandsterm");
    typeLookup("grdGjenstandstype", "gjenstandstype", "Gjenstandstype");
    typeLookup("grdOcmkode", "ocmkode", "ocm-kode");
    typeLookup("grdTilstandsbeskrivelse", "tilstandsbeskrivelse", "tilstandsbeskrivelse");
    typeLookup("grdBehandling", "behandling", "Behandling");
    m_lookupDialogs.insert(QStringLiteral("grdRevidertAv"),
                           newLookupDialog(QStringLiteral("dlg_person"), QStringLiteral("person"),
                                           QStringLiteral("Personliste:"),
                                           {{QStringLiteral("navn"), QStringLiteral("Navn")}},
                                           QStringLiteral("objectid")));
    m_materialDialog =
        newLookupDialog(QStringLiteral("dlg_materiale"), QStringLiteral("materiale"),
                        QStringLiteral("Referanseliste:"),
                        {{QStringLiteral("materiale"), QStringLiteral("Materiale")},
                         {QStringLiteral("materialtype"), QStringLiteral("Materialtype")},
                         {QStringLiteral("materialelement"), QStringLiteral("Materialeelement")}},
                        QStringLiteral("matrid"));
    m_materialDialog->SetAutoReturn(false);

    const auto gridWithNavigator =
        [&](QBoxLayout *Into, const QString &Caption, const QString &Name, DataSet *Data,
            const QList<QPair<QString, QString>> &Cols, bool Lookup = true) {
            auto *box = new QGroupBox(Caption, page);
            auto *boxLayout = new QVBoxLayout(box);
            KavGrid *grid = newGrid(Name, Data, Cols, Lookup ? attributeValue : QString());
            grid->setEditable(true);
            boxLayout->addWidget(newNavigator(Data));
            boxLayout->addWidget(grid);
            Into->addWidget(box);
            if (Lookup)
                bindLookup(grid, Data, m_lookupDialogs.value(Name), QStringLiteral("typeverdi"));
            return grid;
        };
    gridWithNavigator(left, QStringLiteral("Gjenstand:"), QStringLiteral("grdGjenstand"),
                      m_dsGjenstandsterm, {{attributeValue, QStringLiteral("Gjenstand:")}});
    gridWithNavigator(left, QStringLiteral("Gjenstandstype:"), QStringLiteral("grdGjenstandstype"),
                      DataSetNamed(QStringLiteral("dset_gjtype")),
                      {{attributeValue, QStringLiteral("Gjenstandstype:")}});
    gridWithNavigator(left, QStringLiteral("OCM-kode:"), QStringLiteral("grdOcmkode"),
                      DataSetNamed(QStringLiteral("dset_ocmkode")),
                      {{attributeValue, QStringLiteral("OCM-kode:")},
                       {QStringLiteral("ocmtekst"), QStringLiteral("OCM-Tekst")}});
    // The triples are chosen in the material dialog, never typed: the
    // navigator's insert runs the dialog instead of adding an empty row.
    KavGrid *material = gridWithNavigator(
        left, QStringLiteral("Materiale"), QStringLiteral("grdMateriale"), m_dsVisMateriale,
        {{QStringLiteral("materiale"), QStringLiteral("Materiale")},
         {QStringLiteral("materialtype"), QStringLiteral("Materialtype")},
         {QStringLiteral("materialelement"), QStringLiteral("Materialelement")}},
        false);
    material->setEditable(false);
    m_navigators.last()->setBeforeAction([this](DataSetNavigator::Button Button) {
        if (Button != DataSetNavigator::Insert)
            return true;
        AddMaterialTriples();
        UpdateActions();
        return false;
    });
    KavGrid *hiddenMaterial = newGrid(QStringLiteral("grdMaterialeSkjult"), m_dsMateriale,
                                      {{QStringLiteral("materiale"), QStringLiteral("Materiale")}});
    hiddenMaterial->setVisible(false);

    auto *measures = new QGroupBox(QStringLiteral("Mål (i cm):"), page);
    auto *measureLayout = new QGridLayout(measures);
    DataSet *maalData = DataSetNamed(QStringLiteral("Dset_maal"));
    KavGrid *maal =
        newGrid(QStringLiteral("grdMaal"), maalData, {{attributeValue, QStringLiteral("Mål:")}});
    maal->setEditable(true);
    // A measure typed in the grid is posted at once, as the edits below are.
    maal->column(0)->setOnValidate([this, maalData](KavGridValidateEvent &Event) {
        if (maalData->state() == DataSetState::Browse)
            maalData->edit();
        maalData->fieldByName(QStringLiteral("attributtverdi"))->setValue(Event.value);
        maalData->post();
        Event.handled = true;
    });
    measureLayout->addWidget(newNavigator(DataSetNamed(QStringLiteral("Dset_maal"))), 0, 0, 1, 6);
    measureLayout->addWidget(maal, 1, 0, 1, 6);
    int index = 0;
    for (const Measure &measure : kMeasures) {
        auto *edit = new QLineEdit(measures);
        edit->setObjectName(QStringLiteral("ed_") + QString::fromUtf8(measure.attribute));
        DataSet *measureData = DataSetNamed(QString::fromUtf8(measure.name));
        auto *binding = new LineEditBinding(measureData, QStringLiteral("attributtverdi"), edit);
        connect(binding, &FieldBinding::errorOccurred, this, [this](const QString &Message) {
            ensureDialogPresenter();
            presentDialog(kavDialogRequest(TMsgDlgType::mtError, Message));
        });
        // After the binding has written the value (connected after it).
        connect(edit, &QLineEdit::editingFinished, this,
                [this, measureData] { postMeasure(measureData); });
        auto *label = new QLabel(QString::fromUtf8(measure.caption), measures);
        const int row = 2 + index / 3;
        const int col = (index % 3) * 2;
        measureLayout->addWidget(label, row, col);
        measureLayout->addWidget(edit, row, col + 1);
        // "Tvm:" and "Stm:" are kept but not shown.
        if (index >= 9) {
            label->setVisible(false);
            edit->setVisible(false);
        }
        m_revisionEditors << edit;
        ++index;
    }
    left->addWidget(measures);

    // Right: condition, treatment, the revision, its reviser and comment, uses.
    auto *right = new QVBoxLayout;
    columns->addLayout(right, 1);
    auto *revision = new QGroupBox(QStringLiteral("Magasinrevisjon"), page);
    auto *revisionLayout = new QGridLayout(revision);
    auto *hid = new QLineEdit(revision);
    hid->setObjectName(QStringLiteral("edRevisjonsID"));
    hid->setReadOnly(true);
    new LineEditBinding(m_dsMagasinhendelse, QStringLiteral("hid"), hid);
    revisionLayout->addWidget(new QLabel(QStringLiteral("RevisjonsID:"), revision), 0, 0);
    revisionLayout->addWidget(hid, 0, 1);
    auto *closed = new QCheckBox(QStringLiteral("Avslutt magasinrevisjon:"), revision);
    closed->setObjectName(QStringLiteral("cbAvsluttet"));
    new CheckBoxBinding(m_dsAvsluttet, QStringLiteral("avsluttet"), closed);
    revisionLayout->addWidget(closed, 0, 2);
    auto *date = new QDateEdit(revision);
    date->setObjectName(QStringLiteral("edDato"));
    date->setCalendarPopup(true);
    new DateEditBinding(m_dsDato, QStringLiteral("date_start"), date);
    revisionLayout->addWidget(new QLabel(QStringLiteral("Dato:"), revision), 1, 0);
    revisionLayout->addWidget(date, 1, 1);
    m_cbTilstandskode = new QComboBox(revision);
    m_cbTilstandskode->setObjectName(QStringLiteral("cbTilstandskode"));
    m_cbTilstandskode->addItems(
        {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    new ComboBoxBinding(DataSetNamed(QStringLiteral("dset_tilstandskode")),
                        QStringLiteral("attributtverdi"), m_cbTilstandskode);
    revisionLayout->addWidget(new QLabel(QStringLiteral("Tilstandskode:"), revision), 1, 2);
    revisionLayout->addWidget(m_cbTilstandskode, 1, 3);
    KavGrid *reviser = newGrid(QStringLiteral("grdRevidertAv"), m_dsRevidertAv,
                               {{attributeValue, QStringLiteral("Revidert av:")}}, attributeValue);
    reviser->setEditable(true);
    bindLookup(reviser, m_dsRevidertAv, m_lookupDialogs.value(QStringLiteral("grdRevidertAv")),
               QStringLiteral("navn"));
    revisionLayout->addWidget(newNavigator(m_dsRevidertAv), 2, 0, 1, 4);
    revisionLayout->addWidget(reviser, 3, 0, 1, 4);
    auto *comment = new QPlainTextEdit(revision);
    comment->setObjectName(QStringLiteral("mmKommentar"));
    new MemoBinding(m_dsHendKommentar, QStringLiteral("stringverdi"), comment);
    KavUseTagMenu(comment);
    // Leaving the comment posts it, as leaving a measurement does (the tag
    // menu's popup leaves the focus where it is).
    m_commentFocus = connect(qApp, &QApplication::focusChanged, comment,
                             [this, comment](QWidget *Old, QWidget *) {
                                 if (Old == comment)
                                     postMeasure(m_dsHendKommentar);
                             });
    revisionLayout->addWidget(new QLabel(QStringLiteral("Kommentar:"), revision), 4, 0);
    revisionLayout->addWidget(comment, 5, 0, 1, 4);
    m_revisionEditors << closed << date << comment;
    right->addWidget(revision);

    gridWithNavigator(right, QStringLiteral("Tilstandsbeskrivelse"),
                      QStringLiteral("grdTilstandsbeskrivelse"),
                      DataSetNamed(QStringLiteral("dset_tilstandbeskr")),
                      {{attributeValue, QStringLiteral("Tilstandsbeskrivelse")}});
    gridWithNavigator(right, QStringLiteral("Behandling:"), QStringLiteral("grdBehandling"),
                      DataSetNamed(QStringLiteral("dset_behandling")),
                      {{attributeValue, QStringLiteral("Behandling:")}});

    const auto usageGrid = [&](const QString &Caption, const QString &Name, DataSet *Data,
                               const QList<QPair<QString, QString>> &Cols) {
        auto *box = new QGroupBox(Caption, page);
        auto *boxLayout = new QVBoxLayout(box);
        KavGrid *grid = newGrid(Name, Data, Cols);
        grid->setEditable(true);
        for (const QString &flag : {QStringLiteral("feil"), QStringLiteral("strekkode")}) {
            KavGridColumn *check = grid->addColumn(KavGridColumnKind::Check);
            check->setFieldName(flag);
            check->setCaption(flag == QLatin1String("feil") ? QStringLiteral("Feil")
                                                            : QStringLiteral("Strekkode"));
            check->setCheckValues(QStringLiteral("1"), QStringLiteral("0"));
            m_usageCheckColumns << check;
        }
        boxLayout->addWidget(grid);
        right->addWidget(box);
    };
    usageGrid(QStringLiteral("Steder relatert til gjenstanden:"), QStringLiteral("grdBruksted"),
              m_memBruksted,
              {{QStringLiteral("Stedtekst"), QStringLiteral("Sted")},
               {QStringLiteral("Nasjon"), QStringLiteral("Nasjon")},
               {QStringLiteral("Region1"), QStringLiteral("Region1")},
               {QStringLiteral("Region2"), QStringLiteral("Region2")},
               {QStringLiteral("Stedsrolle"), QStringLiteral("Stedsrolle")}});
    usageGrid(QStringLiteral("Folkegrupper knyttet til bruk:"), QStringLiteral("grdFolkegruppe"),
              m_memFolkegruppe,
              {{QStringLiteral("folkegruppe"), QStringLiteral("Folkegruppe")},
               {QStringLiteral("aktorrolle"), QStringLiteral("Aktørrolle")}});
    return page;
}

QWidget *TKAVMorlend::BuildStoragePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsMagasin"));
    auto *layout = new QVBoxLayout(page);
    auto *buttons = new QHBoxLayout;
    m_btnKnytt = new QPushButton(QStringLiteral("Knytt gjenstand til magasin."), page);
    m_btnKnytt->setObjectName(QStringLiteral("btnKnyttTilMagasin"));
    connect(m_btnKnytt, &QPushButton::clicked, this, [this] {
        guarded([this] { AttachToStorage(); });
        UpdateActions();
    });
    buttons->addWidget(m_btnKnytt);
    for (const char *name : {"acRefreshTree", "acFullEkspandering", "acFullLukking",
                             "acVisPlassering", "acOpprettBokser", "acSkrivStrekkodeSted"}) {
        auto *button = new QToolButton(page);
        button->setObjectName(QStringLiteral("btn_") + QString::fromLatin1(name));
        button->setDefaultAction(m_actions.value(QString::fromLatin1(name)));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        if (qstrcmp(name, "acFullLukking") == 0)
            button->setVisible(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    m_treeFrame = new TfraMetaTreeview(page);
    m_treeFrame->setObjectName(QStringLiteral("fraMagasinTre"));
    layout->addWidget(m_treeFrame, 1);
    return page;
}

void TKAVMorlend::BuildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_topBar = new QToolBar(this);
    m_topBar->setObjectName(QStringLiteral("tbTopp"));
    m_topBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char *name : {"ActionPrevious", "ActionNext", "acSeITilveksten", "acVisMorlendkort",
                             "acSkrivStrekkodeGjenstand"})
        m_topBar->addAction(m_actions.value(QString::fromLatin1(name)));
    m_btnOppfrisk = new QToolButton(this);
    m_btnOppfrisk->setObjectName(QStringLiteral("btnOppfrisk"));
    m_btnOppfrisk->setDefaultAction(m_actions.value(QStringLiteral("ac_RefreshObjekt")));
    m_btnOppfrisk->setVisible(false);
    layout->addWidget(m_topBar);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(splitter, 1);

    m_scroll = new QScrollArea(splitter);
    m_scroll->setObjectName(QStringLiteral("sbHeader"));
    m_scrollPanel = BuildHeader();
    m_scroll->setWidget(m_scrollPanel);
    m_scroll->setWidgetResizable(true);
    // Room for the numbers, the same-number list and the thumbnail.
    m_scroll->setMinimumHeight(190);
    splitter->addWidget(m_scroll);

    m_pages = new QTabWidget(splitter);
    m_pages->setObjectName(QStringLiteral("pcMorlend"));
    m_pages->addTab(BuildClassificationPage(), QStringLiteral("Klassifisering"));
    m_photoPage = new QWidget;
    m_photoPage->setObjectName(QStringLiteral("tsFotografier"));
    auto *photoLayout = new QVBoxLayout(m_photoPage);
    photoLayout->setContentsMargins(0, 0, 0, 0);
    // The photo frame wants more height than a small screen leaves below the
    // header: it scrolls rather than make every page (and the window) that high.
    auto *photoScroll = new QScrollArea;
    photoScroll->setObjectName(QStringLiteral("sbFotografier"));
    photoScroll->setWidgetResizable(true);
    photoScroll->setFrameShape(QFrame::NoFrame);
    photoScroll->setWidget(m_photoPage);
    m_pages->addTab(photoScroll, QStringLiteral("Fotografier"));
    m_pages->addTab(BuildStoragePage(), QStringLiteral("Magasin"));
    m_pages->setCurrentIndex(0);
    splitter->addWidget(m_pages);
    splitter->setStretchFactor(1, 1);

    // The popup menu, one entry per action.
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("pmMorlend"));
    for (const char *name : {"ActionCommit", "ActionRollback", "acSeITilveksten",
                             "acNyMagasinrevisjon", "acOpprettBokser"})
        m_popup->addAction(m_actions.value(QString::fromLatin1(name)));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
        UpdateActions();
        m_popup->popup(mapToGlobal(At));
    });
}

// ---------------------------------------------------------------- Init

void TKAVMorlend::BrowserAssigned()
{
    TKavCommonBasicObjectViewer::BrowserAssigned();
    if (!m_initialised && GetDBServices())
        Init();
    UpdateActions();
}

void TKAVMorlend::Init()
{
    L1TraceBlock trace(QStringLiteral("TKAVMorlend.Init"));
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "TKAVMorlend.Init: no database services");

    // Without the role the viewer is read-only throughout.
    m_canEdit = services->HasRole(EditRole());
    // The header fills its box in each direction where the box is larger
    // than designed, and keeps its designed size (with a scroll bar) where it
    // is smaller; the box starts as high as designed.
    m_designSize = m_scrollPanel->sizeHint();
    m_scrollPanel->setMinimumSize(m_designSize);
    if (auto *splitter = qobject_cast<QSplitter *>(m_scroll->parentWidget()))
        splitter->setSizes({m_designSize.height() + 2 * m_scroll->frameWidth(),
                            qMax(splitter->height(), 2 * m_designSize.height())});

    // The photo frames record their captures in the photo archive's table.
    IKAVMetaData *metaData = Table() ? Table()->GetMetaData() : nullptr;
    KAV_ASSERT(metaData, "TKAVMorlend.Init: no metadata");
    TKavMetaData_Table *photoTable =
        metaData->TableByName(QStringLiteral("FOTOARK"), QStringLiteral("KAV_KVIMFOTOADM"));
    KAV_ASSERT(photoTable, "TKAVMorlend.Init: no FOTOARK table");

    // The thumbnail in the header and the photo frame on "Fotografier".
    m_thumbnail = TfraMiniBilde::CreateMiniBilde(m_thumbnailPanel, services, Table(), this);
    m_mediaFrame = new TfraMediaGruppeEnhet_Enkel(m_photoPage);
    m_mediaFrame->setObjectName(QStringLiteral("MediaFrame"));
    m_photoPage->layout()->addWidget(m_mediaFrame);
    // Photos developed by the tethered capture become cards of the photo
    // archive, linked to the object shown; the frame listens once Init has
    // run (and only when the capture is set up on this machine).
    if (m_captureSettings)
        m_mediaFrame->SetCaptureSettings(m_captureSettings);
    m_mediaFrame->SetCaptureTarget(photoTable,
                                   std::make_shared<TFotoPakkeWrapper>(services, photoTable));
    m_mediaFrame->Init(services, Table(), true, nullptr, this);

    services->AssignConnectionToAll(this);
    m_dsGjenstandsterm->setVariable(QStringLiteral("ID"), QVariant());
    m_dsGjenstandsterm->setVariable(QStringLiteral("HID"), QVariant());
    m_dsGjenstandsterm->open();
    services->AssignConnectionTo(m_museumPackage);
    services->AssignConnectionTo(m_barcodes);

    // The storage tree.
    {
        L1TraceBlock show(QStringLiteral("fTreeview.ShowHierarchy"));
        m_storageTree = m_treeFrame->CreateTreeview(services, QStringLiteral("kav_museum"));
        m_storageTree->SetRootNodeType(nodeType(kRootNodeType));
    }
    m_treeEvents = std::make_shared<TMyLocalTreeEvents>(this);
    m_storageTree->GetEventSystem()->AddHandler(m_treeEvents);
    // Only an editing user moves things in the storage.
    m_treeFrame->dxTreeList1()->setDragEnabled(m_canEdit);

    bindOperationHandlers();

    m_btnVisITreeview->setVisible(
        QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
    m_initialised = true;
    setReadOnlyState(true);
}

void TKAVMorlend::bindOperationHandlers()
{
    IKAVMetaData *metaData = Table() ? Table()->GetMetaData() : nullptr;
    KAV_ASSERT(metaData && metaData->GetOperationSystem(), "TKAVMorlend.Init: no operation system");
    // The three object operations of the revision view: each handler holds
    // the services and the frame only weakly, and makes its own session at
    // its first run.
    KavBindMorlendOperasjoner(*metaData->GetOperationSystem(), this, GetDBServices(), Table());
}

IKavTreeNodeTypePtr TKAVMorlend::nodeType(const QString &Name) const
{
    IKAVMetaData *metaData = Table() ? Table()->GetMetaData() : nullptr;
    KAV_ASSERT(metaData, "TKAVMorlend: no metadata");
    return metaData->GetTreeViewSystem()->FindNodeTypeByName(Name, true);
}

// ---------------------------------------------------------------- loading

void TKAVMorlend::OpenAccessionPageOfObject()
{
    const QString number =
        m_dsMnr->isActive() && !m_dsMnr->isEmpty()
            ? m_dsMnr->fieldByName(QStringLiteral("museumsnr"))->value().toString()
            : QString();
    if (number.trimmed().isEmpty())
        throw EKavError(QStringLiteral("Gjenstanden har ikke noe museumsnummer."),
                        QStringLiteral("KAVMorlend"));
    if (!OpenAccessionPage(number))
        throw EKavError(KavShellOpenFailedText(
                            AccessionAddress(AccessionServerAddress(), number, AccessionCase::Upper)
                                .toString()),
                        QStringLiteral("KAVMorlend"));
}

void TKAVMorlend::CreateBoxes()
{
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "KAVMorlend: database services");
    Tfrm_strekkoder dialog(this, services);
    if (dialog.exec() != QDialog::Accepted || !m_storageTree)
        return;
    const int top = KavTopPlaceId(*services);
    if (top <= 0)
        return;
    const IKavTreeNodePtr node =
        m_storageTree->GetRootNode()->FindChildByID(QString::number(top), nullptr, 2, false);
    if (!node)
        return;
    const TKavTreeviewShownState shown = KavTreeview_ShownState(*m_storageTree);
    node->ReloadChildren();
    node->SetExpanded(true);
    KavTreeview_RestoreShownState(*m_storageTree, shown);
    m_storageTree->SetFocusedNode(node);
}

void TKAVMorlend::PrintObjectLabel()
{
    const qint64 id = shownObjectId();
    if (id <= 0)
        throw EKavError(QStringLiteral("Ingen gjenstand er vist."), QStringLiteral("KAVMorlend"));
    KavPrintBarcode(GetDBServices(), id, LabelPrinter);
}

void TKAVMorlend::PrintPlaceLabel()
{
    KAV_ASSERT(m_storageTree, "KAVMorlend: storage tree");
    const IKavTreeNodePtr node = m_storageTree->GetFocusedNode();
    if (!node || node == m_storageTree->GetRootNode())
        throw EKavError(QStringLiteral("Ingen boks/flyttkontainer node valgt i treet"),
                        QStringLiteral("KAVMorlend"));
    KavPrintBarcode(GetDBServices(), node->GetID().toLongLong(), LabelPrinter);
}

void TKAVMorlend::ShowInTreeview()
{
    TfrmMorlendCRMTreeview::ShowObjectTree(GetDBServices(), shownObjectId());
}

qint64 TKAVMorlend::objectId() const
{
    bool ok = false;
    const qint64 id = ObjectID().trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

qint64 TKAVMorlend::shownObjectId() const
{
    if (m_dsOid->isActive() && !m_dsOid->isEmpty())
        return m_dsOid->fieldByName(QStringLiteral("objectid"))->value().toLongLong();
    return objectId();
}

void TKAVMorlend::ensureStorage()
{
    if (m_storage)
        return;
    m_storage = Tmagasinhaandtering::Create(GetDBServices(), m_museumPackage);
    // Only an editing user gets a person row (the reviser of his revisions).
    if (m_canEdit)
        m_storage->EnsureUserIsPerson();
}

void TKAVMorlend::reopen(DataSet *Data, const QVariant &Id, const QVariant &Hid)
{
    Data->disableControls();
    try {
        Data->close();
        if (Id.isValid())
            Data->setVariable(QStringLiteral("ID"), Id);
        Data->setVariable(QStringLiteral("HID"), Hid);
        Data->open();
    } catch (...) {
        Data->enableControls();
        throw;
    }
    Data->enableControls();
}

void TKAVMorlend::openOnRevision(qint64 ObjectId)
{
    L1TraceBlock trace(QStringLiteral("TKAVMorlend.setDatasetMedMagasinHid"));
    const QVariant hid = m_revisionHid > 0 ? QVariant(m_revisionHid) : QVariant();
    for (DataSet *data : AttributeDataSets())
        reopen(data, ObjectId, hid);
    reopen(m_dsVisMateriale, ObjectId, hid);
    reopen(m_dsOid, ObjectId, QVariant());
    for (DataSet *data :
         {m_dsMagasinhendelse, m_dsHendKommentar, m_dsDato, m_dsAvsluttet, m_dsRevidertAv})
        reopen(data, QVariant(), hid);
}

void TKAVMorlend::openOnOtherEvents(qint64 ObjectId)
{
    L1TraceBlock trace(QStringLiteral("TKAVMorlend.setDatasetMedAnnenHid"));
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

void TKAVMorlend::LoadObject()
{
    if (ObjectID().isEmpty()) {
        for (DataSet *data : m_dataSets)
            data->close();
        m_revisionHid = -1;
        setEnded(QString());
        setReadOnlyState(true);
        UpdateActions();
        return;
    }
    const qint64 id = objectId();
    ensureStorage();
    if (m_storage->HasClassification(id)) {
        m_revisionHid = m_storage->GetCurrentHid();
        setReadOnlyState(!m_canEdit || m_storage->IsRevisionClosed(m_revisionHid));
        openOnRevision(id);
    } else {
        m_revisionHid = -1;
        setReadOnlyState(true);
        openOnOtherEvents(id);
    }

    // Museum numbers hang on the identifier event ("0" when there is none).
    QString identifier;
    m_storage->FindIdentifierAssignment(QString::number(id), identifier);
    reopen(m_dsMnr, id,
           identifier.isEmpty() ? QVariant(qint64(0)) : QVariant(identifier.toLongLong()));

    loadSameNumber(id);
    loadUsage(id);
    showPhotos(id);
    setEnded(m_dsOid->isActive() && !m_dsOid->isEmpty()
                 ? m_dsOid->fieldByName(QStringLiteral("erstattet"))->asString()
                 : QString());
    UpdateActions();
}

void TKAVMorlend::showIfEnded()
{
    const qint64 id = objectId();
    QString ended;
    if (id > 0 && GetDBServices()) {
        SqlStatement statement(kEndedSql, QStringLiteral("TKAVMorlend.showIfEnded"));
        statement.bind(QStringLiteral("id"), id);
        ended = GetDBServices()->SelectString(statement, QString());
    }
    setEnded(ended);
    UpdateActions();
}

void TKAVMorlend::setEnded(const QString &Text)
{
    m_ended = !Text.isEmpty();
    m_lblEnded->setText(Text);
    m_lblEnded->setVisible(m_ended);
    // The server refuses every change to an ended object: nothing is offered.
    if (m_ended)
        setReadOnlyState(true);
}

void TKAVMorlend::loadSameNumber(qint64 ObjectId)
{
    const QString number =
        m_dsMnr->isEmpty() ? QString()
                           : m_dsMnr->fieldByName(QStringLiteral("museumsnr"))->value().toString();
    m_dsAlleGjenstander->close();
    // No number: nothing to compare, and nothing is asked.
    if (number.isEmpty()) {
        showThumbnail(QVariant());
        return;
    }
    m_dsAlleGjenstander->setVariable(QStringLiteral("M"), number);
    m_dsAlleGjenstander->open();
    if (m_dsAlleGjenstander->locate(QStringLiteral("objectid"), {ObjectId}))
        showThumbnail(
            m_dsAlleGjenstander->fieldByName(QStringLiteral("mediagruppe_enhets_id"))->value());
    else
        showThumbnail(QVariant());
}

void TKAVMorlend::copyIntoMemory(DataSet *Source, DataSet *Target, const QStringList &Fields)
{
    Target->disableControls();
    Target->setReadOnly(false);
    while (!Target->isEmpty()) {
        Target->first();
        Target->remove();
    }
    for (int row = 0; row < Source->rowCount(); ++row) {
        Source->moveTo(row);
        Target->append();
        for (const QString &field : Fields) {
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

void TKAVMorlend::loadUsage(qint64 ObjectId)
{
    m_dsBruksted->close();
    m_dsBruksted->setVariable(QStringLiteral("ID"), ObjectId);
    m_dsBruksted->open();
    copyIntoMemory(m_dsBruksted, m_memBruksted,
                   {QStringLiteral("owc"), QStringLiteral("Nasjon"), QStringLiteral("Region1"),
                    QStringLiteral("Region2"), QStringLiteral("feil"), QStringLiteral("strekkode"),
                    QStringLiteral("Stedtekst"), QStringLiteral("HendType"),
                    QStringLiteral("Stedsrolle"), QStringLiteral("bruksid"),
                    QStringLiteral("stedid")});
    m_dsFolkegruppebruk->close();
    m_dsFolkegruppebruk->setVariable(QStringLiteral("ID"), ObjectId);
    m_dsFolkegruppebruk->open();
    copyIntoMemory(m_dsFolkegruppebruk, m_memFolkegruppe,
                   {QStringLiteral("folkegruppe"), QStringLiteral("feil"),
                    QStringLiteral("strekkode"), QStringLiteral("aktorrolle"),
                    QStringLiteral("bruksid"), QStringLiteral("folkegruppeid")});
    // The flags stay as the revision's state says.
    for (KavGridColumn *column : m_usageCheckColumns)
        column->setReadOnly(m_readOnly);
}

void TKAVMorlend::showThumbnail(const QVariant &MediaGroupId)
{
    if (m_thumbnail)
        m_thumbnail->ShowMediaGroup(MediaGroupId.isNull() ? 0 : MediaGroupId.toLongLong());
}

void TKAVMorlend::showPhotos(qint64 ObjectId)
{
    if (m_mediaFrame)
        m_mediaFrame->ShowMediaGroupsForRow(QString::number(ObjectId));
}

void TKAVMorlend::setReadOnlyState(bool ReadOnly)
{
    m_readOnly = ReadOnly;
    for (DataSet *data : AttributeDataSets())
        data->setReadOnly(ReadOnly);
    for (DataSet *data : {m_dsVisMateriale, m_dsAvsluttet, m_dsMagasinhendelse, m_dsHendKommentar,
                          m_dsDato, m_dsRevidertAv})
        data->setReadOnly(ReadOnly);
    m_cbTilstandskode->setEnabled(!ReadOnly);
    for (DataSetNavigator *navigator : m_navigators) {
        navigator->setEnabled(!ReadOnly);
        navigator->updateButtons();
    }
    for (KavGridColumn *column : m_usageCheckColumns)
        column->setReadOnly(ReadOnly);
    for (KavGrid *grid : m_grids)
        for (int i = 0; i < grid->columnCount(); ++i)
            if (grid->dataSet() && !grid->dataSet()->inMemory() &&
                (grid->column(i)->kind() == KavGridColumnKind::Text ||
                 grid->column(i)->kind() == KavGridColumnKind::Button))
                grid->column(i)->setReadOnly(grid->dataSet()->readOnly());
}

// ---------------------------------------------------------------- saving

void TKAVMorlend::BeforeCommit()
{
    const IKavDBServicesPtr services = GetDBServices();
    if (!services || !services->HasPendingChanges(this, true))
        return;
    const qint64 hid =
        m_dsMagasinhendelse->isActive() && !m_dsMagasinhendelse->isEmpty()
            ? m_dsMagasinhendelse->fieldByName(QStringLiteral("hid"))->value().toLongLong()
            : 0;
    // The warehouse row follows the revision, so it is refreshed only when
    // the viewer wrote to it. Other work on the session (the photo frame's)
    // leaves it alone, and a user without the editing role, whom the server
    // refuses the refresh, can still save that work.
    if (hid != 0 && m_writesPending && m_canEdit) {
        const QVariant id = m_dsGjenstandsterm->variable(QStringLiteral("ID"));
        for (const QString &attribute : WarehouseAttributeNames())
            m_museumPackage->OPPDATER_DWH(id, m_revisionHid, attribute);
    }
    // The deferred checks run now, so that a refusal leaves the work pending
    // in the transaction instead of failing the commit, which ends it.
    services->ExecSQL(SqlStatement(QStringLiteral("set constraints all immediate"),
                                   QStringLiteral("TKAVMorlend.BeforeCommit")),
                      false);
}

void TKAVMorlend::CommitChanges()
{
    TKavCommonBasicObjectViewer::CommitChanges();
    const IKavDBServicesPtr services = GetDBServices();
    // A refused save (answered Ignore) keeps everything as it is, pending.
    if (!services || services->HasPendingChanges(this, true))
        return;
    m_writesPending = false;
    LoadObject();
}

void TKAVMorlend::RollbackChanges()
{
    TKavCommonBasicObjectViewer::RollbackChanges();
    const IKavDBServicesPtr services = GetDBServices();
    // A refused discard (answered Ignore) keeps everything as it is, pending.
    if (services && !services->HasPendingChanges(this, true))
        m_writesPending = false;
}

void TKAVMorlend::Rollback()
{
    const QString id = ObjectID();
    CloseObject(false);
    SetObjectID(id);
    RefreshTree();
    LoadObject();
}

void TKAVMorlend::CreateNewObject(QString &ObjectID)
{
    ensureDialogPresenter();
    presentDialog(
        kavDialogRequest(TMsgDlgType::mtCustom, QStringLiteral("Metoden er ikke implementert")));
    ObjectID.clear();
}

void TKAVMorlend::OnViewerBecomesInvisible(bool &Allow)
{
    TKavCommonBasicObjectViewer::OnViewerBecomesInvisible(Allow);
    AskSaveChanges();
}

// ---------------------------------------------------------------- photo frames

void TKAVMorlend::RefreshObject()
{
    m_actions.value(QStringLiteral("ac_RefreshObjekt"))->trigger();
}

bool TKAVMorlend::HasCurrentObject()
{
    return !ObjectID().isEmpty();
}

QString TKAVMorlend::GetCurrentObjectId()
{
    return ObjectID();
}

void TKAVMorlend::SaveObject()
{
    // The photo frames ask right after posting their own edits, which the
    // throttled check behind "Lagre" may not have seen yet: the save runs
    // whenever "Lagre" could, pending work seen or not.
    if (SessionBusy() || !Connected() || !GetDBServices())
        return;
    CommitChanges();
    UpdateActions();
}

void TKAVMorlend::ShowMorlendCard()
{
    KAV_ASSERT(m_museumPackage, "TKAVMorlend.ShowMorlendCard: no museum package");
    const QString number =
        m_dsMnr->isActive() && !m_dsMnr->isEmpty()
            ? m_dsMnr->fieldByName(QStringLiteral("museumsnr"))->value().toString()
            : QString();
    const QString ids = m_museumPackage->FINNMORLENDKORTMEDIAFILER(number).toString();
    if (ids.trimmed().isEmpty())
        raiseError(QStringLiteral("Vi fant ingen bildefiler å vise for musnr: ") + number,
                   "ShowMorlendCard");
    if (OnShowMediaFiles)
        OnShowMediaFiles(GetDBServices(), ids);
}

// ---------------------------------------------------------------- revisions

void TKAVMorlend::NewStorageRevision()
{
    // What is typed belongs to the revision shown, and is copied from it to
    // the new one; opening the datasets on the new one would drop it.
    GetDBServices()->PostPendingEdits(this);
    ensureStorage();
    const qint64 object = shownObjectId();
    if (object <= 0)
        return;
    const QString old = m_storage->HasClassification(objectId())
                            ? QString::number(m_storage->GetCurrentHid())
                            : QString();
    const qint64 created = m_storage->NewClassification(object);
    m_revisionHid = created;
    m_writesPending = true;
    for (const QString &attribute : RevisionAttributeNames())
        m_museumPackage->KOPIERATTRIBUTTTILHID(old.isEmpty() ? QStringLiteral("0") : old,
                                               QString::number(created), attribute, object);
    if (!old.isEmpty())
        m_museumPackage->KOPIERHASNOTESTILHID(old, QString::number(created),
                                              QStringLiteral("hend_kommentar"), object);
    setReadOnlyState(!m_canEdit);
    openOnRevision(object);
}

// ---------------------------------------------------------------- the storage tree

bool TKAVMorlend::isObjectNode(const IKavTreeNodePtr &Node) const
{
    return Node && Node->GetNodeType() &&
           Node->GetNodeType()->GetName().compare(kObjectNodeType, Qt::CaseInsensitive) == 0;
}

namespace {
bool isPlaceNode(const IKavTreeNodePtr &Node)
{
    if (!Node || !Node->GetNodeType())
        return false;
    const QString type = Node->GetNodeType()->GetName();
    for (const QString &place : kPlaceNodeTypes)
        if (type.compare(place, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
// The place a node stands for: itself, or the place above an object (or an
// event of an object). Null when there is none (the root).
IKavTreeNodePtr placeOf(IKavTreeNodePtr Node)
{
    while (Node && !isPlaceNode(Node))
        Node = Node->GetParent();
    return Node;
}
} // namespace

bool TKAVMorlend::liesInPlace(const IKavTreeNodePtr &Node, const QString &PlaceId)
{
    for (IKavTreeNodePtr node = Node; node; node = node->GetParent())
        if (isPlaceNode(node) && node->GetID() == PlaceId)
            return true;
    return false;
}

void TKAVMorlend::RefreshTree()
{
    if (!m_storageTree)
        return;
    // Read again from the database, and shown as the user left it.
    const TKavTreeviewShownState shown = KavTreeview_ShownState(*m_storageTree);
    m_storageTree->SetRootNodeType(nodeType(kRootNodeType));
    KavTreeview_RestoreShownState(*m_storageTree, shown);
}

void TKAVMorlend::FullExpand()
{
    const IKavTreeNodePtr node = m_storageTree ? m_storageTree->GetSelectedNode() : nullptr;
    if (!node)
        raiseError(QStringLiteral("Velg en node først for ekspandering"), "FullExpand");
    node->FullExpand();
}

void TKAVMorlend::FullCollapse()
{
    const IKavTreeNodePtr node = m_storageTree ? m_storageTree->GetSelectedNode() : nullptr;
    if (!node)
        raiseError(QStringLiteral("Velg en node først for lukking"), "FullCollapse");
    node->FullCollapse();
}

void TKAVMorlend::AttachToStorage()
{
    ensureStorage();
    const IKavTreeNodePtr selected = m_storageTree ? m_storageTree->GetSelectedNode() : nullptr;
    if (!selected)
        raiseError(QStringLiteral("Ingen stedsnode valgt"), "AttachToStorage");
    const IKavTreeNodePtr place = placeOf(selected);
    if (!place)
        raiseError(QStringLiteral("Ingen stedsnode valgt"), "AttachToStorage");
    m_storage->MoveToPlace(place->GetID().toLongLong(), shownObjectId(), false);
    m_writesPending = true;
    RefreshTree();
    ensureDialogPresenter();
    presentDialog(kavDialogRequest(TMsgDlgType::mtInformation,
                                   QStringLiteral("Gjenstanden er nå knyttet til magasinet")));
}

void TKAVMorlend::ShowPlacement()
{
    ensureStorage();
    KAV_ASSERT(m_storageTree, "TKAVMorlend.ShowPlacement: no storage tree");
    const qint64 move = TKavMuseumPackage::IdOrNone(
        m_museumPackage->DWH_FINNHENDELSE_FOR_OBJEKT(shownObjectId(), QStringLiteral("FLYTTING")));
    const qint64 place = move > 0 ? m_storage->FindPlaceOfMoveEvent(move) : -1;
    if (place <= 0)
        raiseError(QStringLiteral(
                       "Det synes ikke som om denne gjenstanden har noen plassering i magasinet"),
                   "ShowPlacement");
    const QString path = m_museumPackage->FINNSTEDSTI(place).toString();
    if (path.trimmed().isEmpty() && !truthy(m_museumPackage->ERTOPPSTEDNODE(place)))
        raiseError(
            QStringLiteral("Fant ingen stedsti for dette stedet (forventet derfor at det var en "
                           "toppnode, men det var det ikke)"),
            "ShowPlacement");
    QStringList ids = path.split(QLatin1Char('#'));
    if (!ids.isEmpty() && ids.last().trimmed().isEmpty())
        ids.removeLast();
    ids << QString::number(place);
    IKavTreeNodePtr node = m_storageTree->GetRootNode();
    KAV_ASSERT(node, "TKAVMorlend.ShowPlacement: no root node");
    for (const QString &id : ids) {
        node = node->FindChildByID(id.trimmed(), nullptr, 1, true);
        KAV_ASSERT(node, "TKAVMorlend.ShowPlacement: no node");
    }
    m_storageTree->SetFocusedNode(node);
}

void TKAVMorlend::RemoveFromStorage()
{
    ensureStorage();
    const qint64 object = shownObjectId();
    const IKavTreeNodePtr node = m_storageTree ? m_storageTree->GetFocusedNode() : nullptr;
    if (!isObjectNode(node))
        return;
    if (node->GetID() != QString::number(object))
        raiseError(
            QStringLiteral("Kan Ikke fjerne gjenstanden. Den hører ikke til denne revisjonen."),
            "RemoveFromStorage");
    const qint64 move = TKavMuseumPackage::IdOrNone(
        m_museumPackage->DWH_FINNHENDELSE_FOR_OBJEKT(object, QStringLiteral("FLYTTING")));
    // No moving event: the object lies nowhere, and nothing is removed.
    if (move <= 0)
        raiseError(QStringLiteral(
                       "Det synes ikke som om denne gjenstanden har noen plassering i magasinet"),
                   "RemoveFromStorage");
    const IKavTreeNodePtr parent = node->GetParent();
    m_storage->RemoveFromPlace(move, parent->GetID().toLongLong());
    m_writesPending = true;
    node->Delete();
    m_storageTree->SetFocusedNode(parent);
}

void TKAVMorlend::TreeStartDrag(const IKavTreeview_StartDragEventArgsPtr &Args)
{
    KAV_ASSERT(m_storageTree, "TKAVMorlend.TreeStartDrag: no storage tree");
    const IKavTreeNodePtr node = m_storageTree->GetFocusedNode();
    if (!node)
        return;
    QWidget *control = m_treeFrame->dxTreeList1();
    if (isObjectNode(node)) {
        if (node->GetID() != QString::number(shownObjectId()))
            raiseError(QStringLiteral("Kan Ikke flytte denne gjenstanden. Den hører ikke til denne "
                                      "revisjonen."),
                       "TreeStartDrag");
        auto *drag = TKavDragControlObject::Create<TmyDragObject>(control);
        drag->ParentId = node->GetParent() ? node->GetParent()->GetID() : QString();
        Args->SetDragObject(drag);
        return;
    }
    if (!isPlaceNode(node))
        raiseError(QStringLiteral("Kan ikke flytte denne noden"), "TreeStartDrag");
    const QString kind =
        node->GetProperties()
            ? node->GetProperties()->GetValue(QStringLiteral("Stedstype")).toString()
            : QString();
    if (kind.compare(QLatin1String("BOKS"), Qt::CaseInsensitive) != 0)
        raiseError(QStringLiteral("Kan ikke flytte stedsnoder av type: ") + kind, "TreeStartDrag");
    auto *drag = TKavDragControlObject::Create<TmyDragObject>(control);
    drag->PlaceId = node->GetID();
    drag->ParentId = node->GetParent() ? node->GetParent()->GetID() : QString();
    Args->SetDragObject(drag);
}

void TKAVMorlend::TreeDragDrop(const IKavTreeview_DragDropEventArgsPtr &Args)
{
    KAV_ASSERT(Args, " Finner ikke i_arg. ");
    auto *source = dynamic_cast<TmyDragObject *>(Args->GetSource());
    KAV_ASSERT(source, " Finner ikke i_args.source. ");
    ensureStorage();
    // The target is the node under the drop point (the focused node is often
    // the dragged one).
    QTreeWidgetItem *item = m_treeFrame->dxTreeList1()->itemAt(Args->GetX(), Args->GetY());
    const IKavTreeNodePtr target = placeOf(KavTreeListNodePtrOf(item));
    if (!target)
        return;
    const QString targetId = target->GetID();
    if (!source->PlaceId.isEmpty()) {
        if (liesInPlace(target, source->PlaceId))
            raiseError(
                QStringLiteral("Kan ikke flytte en boks inn i seg selv eller i et sted under den."),
                "TreeDragDrop");
        m_storage->MoveToPlace(targetId.toLongLong(), source->PlaceId.toLongLong(), true);
    } else {
        m_storage->MoveToPlace(targetId.toLongLong(), shownObjectId(), false);
    }
    m_writesPending = true;
    if (const IKavDBServicesPtr services = GetDBServices())
        services->PostPendingEdits(this);
    RefreshTree();
    LoadObject();
}

} // namespace kav
