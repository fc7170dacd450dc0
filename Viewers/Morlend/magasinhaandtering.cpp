/*
 * Carries out the storage viewer's changes through the museum package and a barcode package, both
 * on the caller's session. Most of these calls rely on m_currentHid, the classification event that
 * HasClassification or NewClassification last set. So one of those must run before
 * InsertAttribute, AddClassifierToEvent or LookupButtonClick. Each attribute change is followed by
 * OPPDATER_DWH_MED_VERDIER, which gets the value with kWarehouseEnd appended. Server application
 * errors raised by inserts come out cut to their first sentence. Lookups write the chosen value
 * into the row and post it.
 */
#include "Viewers/Morlend/magasinhaandtering.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/SqlStatement.h"
#include "Viewers/Common/KavLookupDialog.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/KavRevisionDetails.h"
#include "Viewers/Morlend/Strekkoder.h"

namespace kav {

namespace {

// Prefix of each statement's name: statement(Sql, "IsRevisionClosed") is named
// "magasinhaandtering.IsRevisionClosed".
const QString kOrigin = QStringLiteral("magasinhaandtering");
const QString kClassifiedBy = QStringLiteral("ble klassifisert av");
// Appended to every value sent to the warehouse refresh, including the empty value of a delete.
const QString kWarehouseEnd = QStringLiteral("<v/>");
// Compared case-insensitively with the dataset's objectName to tell the reviser rows from plain
// attribute rows.
const QString kReviserDataSet = QStringLiteral("dset_revidertav");

SqlStatement statement(const QString &Sql, const QString &Operation)
{
    return SqlStatement(Sql, kOrigin + QLatin1Char('.') + Operation);
}

QString fieldText(DataSet &Rows, const QString &Field)
{
    return Rows.fieldByName(Field)->value().toString();
}

QString oldFieldText(DataSet &Rows, const QString &Field)
{
    // The field's old value rather than its current one; UpdateAttribute and DeleteAttribute pass
    // it to the package.
    return Rows.fieldByName(Field)->oldValue().toString();
}

// Runs Work; a server application error comes out cut after its first sentence.
template<class F>
void withApplicationErrorsCut(F &&Work)
{
    try {
        Work();
    } catch (const EKavAbort &) {
        // An abort is rethrown unchanged.
        throw;
    } catch (const EKavError &e) {
        const QString &text = e.message();
        // Only these two codes are rewritten; any other EKavError, such as InsertAttribute's own
        // "allerede registrert" message, is rethrown as it came, with its place kept.
        if (text.contains(QLatin1String("ORA-20004")) || text.contains(QLatin1String("ORA-20005")))
            throw EKavError(KavApplicationErrorText(text), e.place());
        throw;
    }
}

} // namespace

QString KavApplicationErrorText(const QString &Message)
{
    if (!Message.contains(QLatin1String("ORA-20004")) &&
        !Message.contains(QLatin1String("ORA-20005")))
        return Message;
    // The first full stop anywhere in the message: "ORA-20005: Feil i verdi. Detaljer" becomes
    // "ORA-20005: Feil i verdi."; stop + 1 keeps the stop itself.
    const qsizetype stop = Message.indexOf(QLatin1Char('.'));
    // Without a full stop the whole message is the sentence.
    return stop < 0 ? Message : Message.left(stop + 1);
}

std::shared_ptr<Tmagasinhaandtering> Tmagasinhaandtering::Create(IKavDBServicesPtr DBServices,
                                                                 TKavMuseumPackage *MuseumPackage)
{
    // Built with new because the constructor is private, which std::make_shared cannot reach.
    return std::shared_ptr<Tmagasinhaandtering>(
        new Tmagasinhaandtering(std::move(DBServices), MuseumPackage));
}

Tmagasinhaandtering::Tmagasinhaandtering(IKavDBServicesPtr DBServices,
                                         TKavMuseumPackage *MuseumPackage)
    : m_services(std::move(DBServices)), m_package(MuseumPackage)
{
    KAV_ASSERT(m_services, "Tmagasinhaandtering.Create: no database services");
    KAV_ASSERT(m_package, "Tmagasinhaandtering.Create: no museum package");
    m_barcodes = std::make_unique<TStrekkoder>();
    // The barcode package shares the viewer's connection, so MoveToPlace's FLYTTOBJECT runs in the
    // same transaction as the attribute writes.
    m_services->AssignConnectionTo(m_barcodes.get());
}

Tmagasinhaandtering::~Tmagasinhaandtering() = default;

TKavMuseumPackage &Tmagasinhaandtering::package() const
{
    return *m_package;
}

qint64 Tmagasinhaandtering::variableId(DataSet &Rows, const QString &Name) const
{
    return Rows.variable(Name).toLongLong();
}

// ---------------------------------------------------------------- events

bool Tmagasinhaandtering::HasClassification(qint64 ObjectId)
{
    // The current event is replaced on every call, found or not, so a lookup that finds nothing
    // also clears what later writes would use.
    m_currentHid = TKavMuseumPackage::IdOrNone(
        package().DWH_FINNHENDELSE_FOR_OBJEKT(ObjectId, QStringLiteral("KLASSIFIKASJON")));
    return m_currentHid != 0;
}

qint64 Tmagasinhaandtering::NewClassification(qint64 ObjectId)
{
    // A result that does not convert to a number becomes 0 through toLongLong.
    m_currentHid = package().NY_KLASSIFIKASJON(ObjectId).toLongLong();
    return m_currentHid;
}

bool Tmagasinhaandtering::IsRevisionClosed(qint64 Hid)
{
    SqlStatement s = statement(QStringLiteral("select avsluttet from hendelser where hid = :hid"),
                               QStringLiteral("IsRevisionClosed"));
    s.bind(QStringLiteral("hid"), Hid);
    // Only the exact text "1" counts as closed; an empty answer or any other value means open.
    return m_services->SelectString(s, QString()) == QLatin1String("1");
}

void Tmagasinhaandtering::FindIdentifierAssignment(const QString &ObjectId, QString &Hid)
{
    const qint64 hid = TKavMuseumPackage::IdOrNone(package().DWH_FINNHENDELSE_FOR_OBJEKT(
        ObjectId.toLongLong(), QStringLiteral("IDENTIFIERASSIGNMENT")));
    // Only a positive id is given back as text; anything else leaves Hid empty.
    Hid = hid > 0 ? QString::number(hid) : QString();
}

qint64 Tmagasinhaandtering::FindEventOfAttribute(const QString &ObjectId,
                                                 const QString &AttributeName)
{
    return TKavMuseumPackage::IdOrNone(
        package().DWH_FINNHENDELSE_TIL_ATTRIBUTT(ObjectId.toLongLong(), AttributeName));
}

void Tmagasinhaandtering::AddClassifierToEvent()
{
    package().LEGGTILACTORPAAHENDELSE(m_currentHid, kClassifiedBy);
}

// ---------------------------------------------------------------- attribute rows

void Tmagasinhaandtering::InitNewAttributeRecord(DataSet &Rows, const QString &AttributeName)
{
    // The object id comes from the dataset's ID variable, not from a field of another row.
    Rows.fieldByName(QStringLiteral("objectid"))->setValue(Rows.variable(QStringLiteral("ID")));
    Rows.fieldByName(QStringLiteral("attributtnavn"))->setValue(AttributeName);
}

void Tmagasinhaandtering::ApplyAttributeRecord(DataSet &Rows, DataSet::ApplyEvent &Event)
{
    switch (Event.action) {
    // A lock only marks the event applied and returns before the classifier link, as does the
    // default case.
    case ApplyAction::Lock:
        // Through the package: a writer may not lock the row himself.
        KavLockRevisionRow(package(), variableId(Rows, QStringLiteral("HID")),
                           QStringLiteral("attributter"),
                           Rows.fieldByName(QStringLiteral("attributtid"))->oldValue().toLongLong(),
                           Rows.objectName());
        Event.applied = true;
        return;
    case ApplyAction::Insert:
        Event.applied = true;
        // The name and value are taken from the row's own fields, not from any parameter of the
        // handler.
        InsertAttribute(Rows, fieldText(Rows, QStringLiteral("attributtnavn")),
                        fieldText(Rows, QStringLiteral("attributtverdi")), Event.newKey);
        break;
    case ApplyAction::Update:
        // An update whose value has been emptied turns into a delete inside UpdateAttribute.
        UpdateAttribute(Rows);
        Event.applied = true;
        break;
    case ApplyAction::Delete:
        DeleteAttribute(Rows, false);
        Event.applied = true;
        break;
    default: return;
    }
    // Reached only after an insert, update or delete, and it links the user to m_currentHid, not
    // to the row's HID variable.
    AddClassifierToEvent();
}

void Tmagasinhaandtering::InsertAttribute(DataSet &Rows, const QString &AttributeName,
                                          const QString &Value, QVariantList &NewKey)
{
    KAV_ASSERT(!AttributeName.isEmpty(), "Tmagasinhaandtering.InsertAttribute: no attribute name");
    withApplicationErrorsCut([&] {
        const qint64 id = TKavMuseumPackage::IdOrNone(
            package().LAG_ATTRIBUTT_I_HENDELSE(m_currentHid, AttributeName, Value));
        // Stored before the check, so LastAttributeId also reports a refused insert.
        m_lastAttributeId = id;
        // A non-positive id means the package made no row; the cancel drops only the row being
        // inserted.
        if (id <= 0) {
            // The server has this kind on the revision already: the new row
            // goes, the rest of the dataset stays as it was.
            if (Rows.state() == DataSetState::Insert)
                Rows.cancel();
            throw EKavError(QStringLiteral("Denne typen er allerede registrert."),
                            kOrigin + QStringLiteral(".InsertAttribute"));
        }
        package().OPPDATER_DWH_MED_VERDIER(variableId(Rows, QStringLiteral("ID")), m_currentHid,
                                           AttributeName, Value + kWarehouseEnd);
        // The key serves to read the new row again.
        NewKey = QVariantList{id};
    });
}

// Updates read the event from the row's HID variable, while inserts use m_currentHid.
void Tmagasinhaandtering::UpdateAttribute(DataSet &Rows)
{
    const QString value = fieldText(Rows, QStringLiteral("attributtverdi"));
    if (value.isEmpty()) {
        // The current value is empty, so the old value is the one that finds the server's row.
        DeleteAttribute(Rows, true);
        return;
    }
    const qint64 hid = variableId(Rows, QStringLiteral("HID"));
    const QString name = fieldText(Rows, QStringLiteral("attributtnavn"));
    package().UPDATEATTRIBUTTVERDI(
        Rows.fieldByName(QStringLiteral("attributtid"))->oldValue().toLongLong(), value, name, hid,
        oldFieldText(Rows, QStringLiteral("attributtverdi")));
    package().OPPDATER_DWH_MED_VERDIER(variableId(Rows, QStringLiteral("ID")), hid, name,
                                       value + kWarehouseEnd);
}

void Tmagasinhaandtering::DeleteAttribute(DataSet &Rows, bool UseOldValue)
{
    const qint64 hid = variableId(Rows, QStringLiteral("HID"));
    const QString name = fieldText(Rows, QStringLiteral("attributtnavn"));
    const QString value = UseOldValue ? oldFieldText(Rows, QStringLiteral("attributtverdi"))
                                      : fieldText(Rows, QStringLiteral("attributtverdi"));
    // The row is found by event, value and name, so two rows with the same name and value on one
    // event cannot be told apart here.
    const qint64 id =
        TKavMuseumPackage::IdOrNone(package().FINNATTRIBUTTIDTILHID(hid, value, name));
    if (id <= 0)
        return; // gone already
    package().FJERNATTRIBUTT(hid, id, value);
    package().OPPDATER_DWH_MED_VERDIER(variableId(Rows, QStringLiteral("ID")), hid, name,
                                       value + kWarehouseEnd);
}

// ---------------------------------------------------------------- lookups

void Tmagasinhaandtering::LookupButtonClick(DataSet &Rows, IKavLookupDialog &Dialog,
                                            const QString &ResultField)
{
    // The check uses m_currentHid, so the current event must be set before the button is used.
    if (IsRevisionClosed(m_currentHid)) {
        presentDialog(kavDialogRequest(
            TMsgDlgType::mtCustom,
            QStringLiteral("Revisjonen er avsluttet. Ingen endringer kan gjøres")));
        return;
    }
    // "%" matches everything, so the dialog opens with the full list.
    Dialog.SetSearchText(QStringLiteral("%"));
    const bool autoReturn = Dialog.AutoReturn();
    Dialog.SetAutoReturn(false);
    bool chosen = false;
    try {
        chosen = Dialog.Execute();
    } catch (...) {
        // The saved auto-return setting is put back on both paths, so a failing Execute does not
        // leave the dialog changed.
        Dialog.SetAutoReturn(autoReturn);
        throw;
    }
    Dialog.SetAutoReturn(autoReturn);
    if (chosen)
        ApplyLookupResult(Rows, Dialog, ResultField);
}

void Tmagasinhaandtering::LookupValidate(bool &Accept, const QString &TypedText, DataSet &Rows,
                                         const QString &ResultField, IKavLookupDialog &Dialog)
{
    // Empty text returns before Accept is touched, so the caller's own default stands.
    if (TypedText.isEmpty())
        return;
    // Set to false first, so a throw from Execute or from writing the row leaves the value
    // refused.
    Accept = false;
    Dialog.SetSearchText(TypedText);
    if (!Dialog.Execute())
        KavAbortOperation();
    ApplyLookupResult(Rows, Dialog, ResultField);
    Accept = true;
}

void Tmagasinhaandtering::ApplyLookupResult(DataSet &Rows, IKavLookupDialog &Dialog,
                                            const QString &ResultField)
{
    // Only a browsing dataset is switched; one that is already inserting or editing keeps its row.
    // An empty dataset gets a new row rather than an edit.
    if (Rows.state() == DataSetState::Browse) {
        if (Rows.isEmpty())
            Rows.append(); // its new-record hook fills objectid and attributtnavn
        else
            Rows.edit();
    }
    Rows.fieldByName(QStringLiteral("attributtverdi"))->setValue(Dialog.FieldValue(ResultField));
    if (Rows.objectName().compare(kReviserDataSet, Qt::CaseInsensitive) == 0) {
        // The reviser is the chosen person, by id (a namesake is another
        // person): the row's apply hook links it in the place of the one it
        // replaces, and the rows are read again with the relation made.
        if (DataSetField *person = Rows.findField(QStringLiteral("objectid")))
            person->setValue(Dialog.FieldValue(QStringLiteral("objectid")));
        // The reviser row is posted and then refreshed, so the rows shown are read back after the
        // apply hook has run.
        Rows.post();
        Rows.refresh();
        return;
    }
    Rows.post();
}

// ---------------------------------------------------------------- places

void Tmagasinhaandtering::MoveToPlace(qint64 TargetPlaceId, qint64 ItemId, bool ItemIsPlace)
{
    KAV_ASSERT(TargetPlaceId > 0, "Tmagasinhaandtering.MoveToPlace: no target place");
    // The item's current place comes first from its moving event; failing that, a place is looked
    // up through its "del av" relation to a parent place.
    const qint64 moveHid = TKavMuseumPackage::IdOrNone(
        package().DWH_FINNHENDELSE_FOR_OBJEKT(ItemId, QStringLiteral("FLYTTING")));
    qint64 current = 0;
    if (moveHid > 0) {
        current = FindPlaceOfMoveEvent(moveHid);
    } else if (ItemIsPlace) {
        SqlStatement s =
            statement(QStringLiteral("select til_id from sted, relasjon where stedid = :id "
                                     "and fra_id = stedid and typerelasjon = :type"),
                      QStringLiteral("MoveToPlace"));
        s.bind(QStringLiteral("id"), ItemId);
        s.bind(QStringLiteral("type"), QStringLiteral("del av"));
        current = m_services->SelectVariant(s, -1).toLongLong();
    }
    // A missing place (-1) becomes 0, which is what FLYTTOBJECT receives for "nowhere": an object
    // with no moving event moves from 0 to the target.
    if (current < 0)
        current = 0;
    // Example: an item on place 12 moved to 12 does nothing; moved to 15 it calls
    // FLYTTOBJECT(item, 12, 15, ItemIsPlace).
    if (current == TargetPlaceId)
        return;
    m_barcodes->FLYTTOBJECT(ItemId, current, TargetPlaceId, ItemIsPlace);
}

void Tmagasinhaandtering::RemoveFromPlace(qint64 MoveHid, qint64 PlaceId)
{
    package().FJERN_RELASJON(PlaceId, MoveHid, QStringLiteral("til_sted"));
}

qint64 Tmagasinhaandtering::FindPlaceOfMoveEvent(qint64 MoveHid)
{
    SqlStatement s = statement(
        QStringLiteral("select s.stedid from hendelser h, relasjon r, sted s where h.hid = :hid "
                       "and h.hid = r.til_id and r.fra_id = s.stedid and r.typerelasjon = :type"),
        QStringLiteral("FindPlaceOfMoveEvent"));
    s.bind(QStringLiteral("hid"), MoveHid);
    s.bind(QStringLiteral("type"), QStringLiteral("til_sted"));
    return m_services->SelectVariant(s, -1).toLongLong();
}

qint64 Tmagasinhaandtering::FindPersonByName(const QString &Name)
{
    SqlStatement s = statement(QStringLiteral("select objectid from person where navn = :navn"),
                               QStringLiteral("FindPersonByName"));
    s.bind(QStringLiteral("navn"), Name);
    return m_services->SelectVariant(s, -1).toLongLong();
}

// ---------------------------------------------------------------- the user's person

void Tmagasinhaandtering::EnsureUserIsPerson()
{
    // User names are compared in upper case, both in person.username and against upper(usr) in the
    // user register.
    const QString user = m_services->GetUsername().toUpper();
    SqlStatement known = statement(QStringLiteral("select navn from person where username = :usr"),
                                   QStringLiteral("EnsureUserIsPerson"));
    known.bind(QStringLiteral("usr"), user);
    // Any non-empty name means a person already stands for the user, and nothing is made.
    if (!m_services->SelectString(known, QString()).isEmpty())
        return;

    // A session of its own: the new person is committed at once without
    // committing (or showing) what the viewer has pending.
    const IKavDBServicesPtr own = m_services->Clone();
    KAV_ASSERT(own, "Tmagasinhaandtering.EnsureUserIsPerson: no clone of the services");
    TKavMuseumPackage ownPackage;
    own->AssignConnectionTo(&ownPackage);
    try {
        SqlStatement fullName =
            statement(QStringLiteral("select namn from lister__brukarar where upper(usr) = :usr"),
                      QStringLiteral("EnsureUserIsPerson"));
        fullName.bind(QStringLiteral("usr"), user);
        QString name = own->SelectString(fullName, QString());
        // A blank or whitespace-only register name falls back to the upper-case user name.
        if (name.trimmed().isEmpty())
            name = user;
        ownPackage.BRUKAR_PERSON(name);
        // Only the clone commits; the viewer's own session keeps its pending work uncommitted.
        own->Commit();
    } catch (...) {
        // Any failure rolls the clone back before rethrowing, so no partial person is left on that
        // session.
        own->Rollback();
        throw;
    }
}

} // namespace kav
