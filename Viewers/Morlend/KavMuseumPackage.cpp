/*
 * Turns a fixed table of server package routines into checked calls through the viewer's session.
 * makeRoutines builds the table once, Routines keeps it for the program's life, and FindRoutine
 * looks names up in it without regard to case. Call checks the routine name, the argument count
 * and the session. It converts each argument with ToServer by its declared type, marks reading
 * routines read-only, sends one ServerCall and turns the answer into a value by the routine's
 * result type. The named methods at the end pass their arguments in order to Call through the
 * KAV_MP_PROC macro, and any conversion or lookup failure surfaces as an exception.
 */
#include "Viewers/Morlend/KavMuseumPackage.h"

#include "Platform/KavExceptions.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kav {

namespace {

using P = TKavMuseumPackage::ParamType;
using K = TKavMuseumPackage::RoutineKind;
using R = TKavMuseumPackage::ResultType;

// Call sends each argument under this name, so it must be spelled as the server routine's
// parameter; the type only picks the conversion in ToServer.
TKavMuseumPackage::Param id(const char *name)
{
    return {QString::fromLatin1(name), P::Id};
}
TKavMuseumPackage::Param text(const char *name)
{
    return {QString::fromLatin1(name), P::Text};
}
TKavMuseumPackage::Param date(const char *name)
{
    return {QString::fromLatin1(name), P::Date};
}
TKavMuseumPackage::Param truth(const char *name)
{
    return {QString::fromLatin1(name), P::Boolean};
}

// A procedure returns nothing to the caller, so Call yields a null QVariant for it; it is never
// marked read-only.
TKavMuseumPackage::Routine proc(const char *name, QList<TKavMuseumPackage::Param> params)
{
    return {QString::fromLatin1(name), K::Procedure, std::move(params), R::None, QString(), false};
}
// A function whose value Call reads from the out value "result" and converts by the given result
// type; it is not marked read-only.
TKavMuseumPackage::Routine func(const char *name, QList<TKavMuseumPackage::Param> params, R result)
{
    return {QString::fromLatin1(name), K::Function, std::move(params), result, QString(), false};
}
// A function that only reads.
TKavMuseumPackage::Routine reader(const char *name, QList<TKavMuseumPackage::Param> params,
                                  R result)
{
    // Differs from func only in the last field (ReadsOnly), which Call passes to setReadOnly on
    // the server call.
    return {QString::fromLatin1(name), K::Function, std::move(params), result, QString(), true};
}

// The package's routines. The two id parameters of OPPDATER_DWH_MNR are
// texts and HARMUSEUMSNR_RELASJON names its parameters without "i_": both
// are the server's signature.
QList<TKavMuseumPackage::Routine> makeRoutines()
{
    // Lookup goes by name, so the order here does not matter, but names must be unique without
    // regard to case: FindRoutine returns the first match and would hide a later one.
    // SLAA_SAMMEN_OBJEKTER is written out because it is a procedure whose answer comes back in the
    // out parameter o_harlaget (OutText), which Call reads by the OutName field.
    QList<TKavMuseumPackage::Routine> r{
        proc("AVSLUTT_HENDELSE", {id("i_hid")}),
        proc("AVSLUTTHENDELSEORNOT", {id("i_hid"), truth("i_avslutt")}),
        func("BRUKAR_PERSON", {text("i_navn")}, R::Id),
        proc("DELETEHENDKOMMENTAR", {id("i_stringid"), id("i_hid")}),
        reader("DWH_ALLEHENDELSER_FOR_OBJEKT", {id("i_oid"), text("i_hendelsetype")}, R::Text),
        reader("DWH_FINNHENDELSE_FOR_OBJEKT", {id("i_oid"), text("i_hendelsetype")}, R::Id),
        reader("DWH_FINNHENDELSE_TIL_ATTRIBUTT", {id("i_oid"), text("i_attributtnavn")}, R::Id),
        reader("ERTOPPSTEDNODE", {id("i_stedid")}, R::Text),
        proc("FINN_APPID_TIL_HID", {id("i_hid")}),
        reader("FINNATTRIBUTTIDTILHID", {id("i_hid"), text("i_verdi"), text("i_attributt")}, R::Id),
        reader("FINNMORLENDKORTMEDIAFILER", {text("i_musnr")}, R::Text),
        func("FINN_LAG_ACTORTYPES", {text("i_actortype")}, R::Id),
        func("FINNLAGUNIKIDFOROBJEKT", {text("i_objektid"), text("i_samling"), id("i_hid")},
             R::Text),
        reader("FINNSTEDSTI", {id("i_stedid")}, R::Text),
        proc("FJERNATTRIBUTT", {id("i_hid"), id("i_attrid"), text("i_gmlverdi")}),
        proc("FJERN_RELASJON", {id("i_fra_id"), id("i_til_id"), text("i_typerelasjon")}),
        proc("HARMUSEUMSNR_RELASJON", {id("fra_id"), id("til_id")}),
        proc("KOPIERATTRIBUTTTILHID",
             {id("i_frahid"), id("i_tilhid"), text("i_attributtnavn"), id("i_oid")}),
        proc("KOPIERHASNOTESTILHID",
             {id("i_frahid"), id("i_tilhid"), text("i_hasnotetype"), id("i_oid")}),
        func("LAG_ATTRIBUTT_I_HENDELSE", {id("i_hid"), text("i_attr"), text("i_value")}, R::Id),
        func("LAG_IDENTIFIERASSIGM_HENDELSE", {id("i_objectid")}, R::Id),
        func("LAG_MUSEUMSNUMMER", {text("i_museumsnummer"), text("i_undernummer")}, R::Id),
        func("LAAS_REVISJONSRAD", {id("i_hid"), text("i_tabell"), id("i_id")}, R::Id),
        reader("LAGSTREKKODELAPP", {text("i_strekkodeid")}, R::Text),
        func("LAG_STRINGS", {text("i_tekst"), text("i_type")}, R::Id),
        proc("LEGGTILACTORPAAHENDELSE", {id("i_hid"), text("i_typerelasjon")}),
        func("NY_KLASSIFIKASJON", {id("i_objectid")}, R::Id),
        func("NY_PERSON", {id("i_objectid"), text("i_navn"), id("i_actortypeid")}, R::Id),
        proc("NY_RELASJON", {id("i_fra_id"), id("i_til_id"), text("i_typerelasjon")}),
        proc("OPPDATER_DWH", {id("i_objid"), id("i_hid"), text("i_attr")}),
        proc("OPPDATER_DWH_KLASSKOMMENTAR",
             {id("i_objectid"), text("i_klass_kommentar"), id("i_hid")}),
        proc("OPPDATER_DWH_MED_VERDIER",
             {id("i_objid"), id("i_hid"), text("i_attr"), text("i_valuestr")}),
        proc("OPPDATER_DWH_MNR", {text("i_objectid"), text("i_hid")}),
        func("POSTMATERIALTRIPPELFRAMORLENDMAG",
             {id("i_hid"), text("i_materiale"), text("i_matrtype"), text("i_matelement")}, R::Id),
        proc("SETTSLUTTDATO", {id("i_timespanid"), date("i_sluttdato")}),
        {QStringLiteral("SLAA_SAMMEN_OBJEKTER"),
         K::Procedure,
         {text("i_kilder"), text("i_skallage")},
         R::OutText,
         QStringLiteral("o_harlaget"),
         false},
        proc("UPDATEATTRIBUTTVERDI", {id("i_attributtid"), text("i_verdi"), text("i_attributtnavn"),
                                      id("i_hid"), text("i_gmlverdi")}),
        proc("UPDATETIMEPRIMITIV", {id("i_tpid"), text("i_typedato"), date("i_dato")}),
    };
    return r;
}

// Throws EKavError naming the kind of value and its text; being noreturn lets toDate end on it
// with no return after.
[[noreturn]] void badValue(const QString &what, const QVariant &value)
{
    throw EKavError(QStringLiteral("Ugyldig %1: %2").arg(what, value.toString()),
                    QStringLiteral("TKavMuseumPackage"));
}

// Invalid, null and blank-after-trim strings all count as no value; every other type counts as a
// value, so 0 and false are kept. Example: "  " gives true, 0 gives false.
bool isNullOrEmpty(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    return v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty();
}

// Yields a null QVariant for no value and otherwise a qint64, or throws through badValue;
// ToServer, toBoolean, fromServer and IdOrNone all rely on it.
QVariant toId(const QVariant &v)
{
    if (isNullOrEmpty(v))
        return QVariant();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    // Every signed integer type fits in qint64, so it is widened with no check.
    case QMetaType::LongLong: return QVariant(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // An unsigned value above the qint64 maximum cannot be kept, so it throws: 2^63 is
        // rejected, 2^63 - 1 passes.
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            badValue(QStringLiteral("id"), v);
        return QVariant(qint64(u));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // A whole number only; 2^63 and beyond do not fit.
        const double d = v.toDouble();
        // 9.2233720368547758e18 is 2^63 as a double. Example: 3.0 gives 3, 3.5 throws, NaN and
        // infinity throw, and any magnitude of 2^63 or more throws on either sign.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2233720368547758e18)
            badValue(QStringLiteral("id"), v);
        return QVariant(qint64(d));
    }
    default: {
        bool ok = false;
        // Strings and any other type are read through their text after trimming: " 42 " gives 42,
        // while "4a" or a type with no number text throws.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            badValue(QStringLiteral("id"), v);
        return QVariant(n);
    }
    }
}

// Yields a null QVariant for no value, a QDate otherwise, or throws.
QVariant toDate(const QVariant &v)
{
    if (isNullOrEmpty(v))
        return QVariant();
    if (v.typeId() == QMetaType::QDate)
        return v;
    // A date-time keeps only its date part; the time of day is dropped.
    if (v.typeId() == QMetaType::QDateTime)
        return QVariant(v.toDateTime().date());
    const QString s = v.toString().trimmed();
    // The ISO form is tried first, then the day.month.year form; a string matching neither, or
    // naming a day that does not exist, falls through to the throw.
    for (const QString &format : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd.MM.yyyy")}) {
        const QDate d = QDate::fromString(s, format);
        if (d.isValid())
            return QVariant(d);
    }
    badValue(QStringLiteral("dato"), v);
}

// Yields null, true or false, or throws; a string is read as a word, any other non-bool value as a
// number.
QVariant toBoolean(const QVariant &v)
{
    if (isNullOrEmpty(v))
        return QVariant();
    if (v.typeId() == QMetaType::Bool)
        return v;
    if (v.typeId() == QMetaType::QString) {
        // Case is ignored after trimming, so " TRUE " and "T" both give true; any other word, such
        // as "ja", throws.
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("t"))
            return QVariant(true);
        if (s == QLatin1String("0") || s == QLatin1String("false") || s == QLatin1String("f"))
            return QVariant(false);
        badValue(QStringLiteral("sannhetsverdi"), v);
    }
    // Numbers go through toId, so 2 gives true and 0 gives false, while 0.5 throws because toId
    // rejects fractions.
    return QVariant(toId(v).toLongLong() != 0);
}

// A null from the server stays null whatever the type. Id results go through toId, so a
// non-numeric answer throws; all other results are returned as text.
QVariant fromServer(TKavMuseumPackage::ResultType type, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    if (type == R::Id)
        return toId(v);
    return QVariant(v.toString());
}

} // namespace

// Every ServerCall goes to this package; Call lower-cases the routine name before sending it.
QString TKavMuseumPackage::PackageName()
{
    return QStringLiteral("kav_museum_package");
}

// The static local is built once, on first use, and never changes, so references and the pointers
// FindRoutine hands out stay valid for the program's life.
const QList<TKavMuseumPackage::Routine> &TKavMuseumPackage::Routines()
{
    static const QList<Routine> routines = makeRoutines();
    return routines;
}

// Linear search without regard to case: "ertoppstednode" finds ERTOPPSTEDNODE. A miss returns
// nullptr, which Call turns into EKavInternalError.
const TKavMuseumPackage::Routine *TKavMuseumPackage::FindRoutine(const QString &Name)
{
    for (const Routine &r : Routines())
        if (r.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

// Text is passed on without trimming, but a blank or null string becomes null rather than an empty
// text; the other types throw on bad input through their converters. The final return is reached
// only for a value outside the enum.
QVariant TKavMuseumPackage::ToServer(ParamType Type, const QVariant &Value)
{
    switch (Type) {
    case ParamType::Id: return toId(Value);
    case ParamType::Text: return isNullOrEmpty(Value) ? QVariant() : QVariant(Value.toString());
    case ParamType::Date: return toDate(Value);
    case ParamType::Boolean: return toBoolean(Value);
    }
    return QVariant();
}

// Never throws: gives a non-negative id or 0 for none. Example: null gives 0, -5 gives 0, "12"
// gives 12, "x" gives 0 through the catch.
qint64 TKavMuseumPackage::IdOrNone(const QVariant &Value)
{
    try {
        const QVariant v = toId(Value);
        return v.isNull() ? 0 : std::max<qint64>(v.toLongLong(), 0);
    } catch (const EKavError &) {
        // Anything that is no id names no event.
        return 0;
    }
}

TKavMuseumPackage::TKavMuseumPackage(QObject *parent) : QObject(parent) {}

TKavMuseumPackage::~TKavMuseumPackage() = default;

// Runs one routine by name with its arguments in the table's parameter order and returns its
// converted result, or null for a procedure.
QVariant TKavMuseumPackage::Call(const QString &RoutineName, const QVariantList &Args)
{
    const Routine *routine = FindRoutine(RoutineName);
    // An unknown name is a programming error, not bad user input, hence the internal error rather
    // than EKavError.
    if (!routine)
        throw EKavInternalError(
            QStringLiteral("Ukjent rutine i museumspakken: %1").arg(RoutineName),
            QStringLiteral("TKavMuseumPackage.Call"));
    // The count must match exactly; a missing trailing argument is not filled in with null.
    if (Args.size() != routine->Params.size())
        throw EKavInternalError(QStringLiteral("%1 tar %2 argumenter, ikke %3")
                                    .arg(routine->Name)
                                    .arg(routine->Params.size())
                                    .arg(Args.size()),
                                QStringLiteral("TKavMuseumPackage.Call"));
    // Checked after name and count, so a wrong call is reported as such even without a session.
    KAV_ASSERT(m_session, QStringLiteral("TKavMuseumPackage.%1: ingen sesjon").arg(routine->Name));

    // The server routine name is sent lower-case; the third argument is a label for the call
    // carrying the table's own spelling.
    ServerCall call(PackageName(), routine->Name.toLower(),
                    QStringLiteral("TKavMuseumPackage.") + routine->Name);
    call.setReadOnly(routine->ReadsOnly);
    // Arguments are converted one by one before anything is sent, so a bad value throws with no
    // server call made.
    for (int i = 0; i < Args.size(); ++i)
        call.arg(routine->Params[i].Name, ToServer(routine->Params[i].Type, Args[i]));
    // Any server error comes from the session call; the result is read only after it returns.
    const PgResult result = m_session->call(call);
    switch (routine->Result) {
    case ResultType::None: return QVariant();
    // For OutText the value is read from the routine's named out parameter rather than "result"
    // and always returned as text.
    case ResultType::OutText:
        return fromServer(ResultType::Text, result.outValue(routine->OutName));
    case ResultType::Id:
    case ResultType::Text:
        return fromServer(routine->Result, result.outValue(QStringLiteral("result")));
    }
    return QVariant();
}

// ---------------------------------------------------------------------------

#define KAV_MP_PROC(NAME, ...) Call(QStringLiteral(#NAME), QVariantList{__VA_ARGS__})

// Each wrapper stringizes its own name through KAV_MP_PROC, so the name must match a table entry
// or Call throws; procedures drop Call's null result.
void TKavMuseumPackage::AVSLUTT_HENDELSE(const QVariant &Hid)
{
    KAV_MP_PROC(AVSLUTT_HENDELSE, Hid);
}
void TKavMuseumPackage::AVSLUTTHENDELSEORNOT(const QVariant &Hid, const QVariant &Avslutt)
{
    KAV_MP_PROC(AVSLUTTHENDELSEORNOT, Hid, Avslutt);
}
// Returns the id as a qint64 QVariant, or null when the server returns null.
QVariant TKavMuseumPackage::BRUKAR_PERSON(const QVariant &Navn)
{
    return KAV_MP_PROC(BRUKAR_PERSON, Navn);
}
void TKavMuseumPackage::DELETEHENDKOMMENTAR(const QVariant &Stringid, const QVariant &Hid)
{
    KAV_MP_PROC(DELETEHENDKOMMENTAR, Stringid, Hid);
}
QVariant TKavMuseumPackage::DWH_ALLEHENDELSER_FOR_OBJEKT(const QVariant &Oid,
                                                         const QVariant &Hendelsetype)
{
    return KAV_MP_PROC(DWH_ALLEHENDELSER_FOR_OBJEKT, Oid, Hendelsetype);
}
QVariant TKavMuseumPackage::DWH_FINNHENDELSE_FOR_OBJEKT(const QVariant &Oid,
                                                        const QVariant &Hendelsetype)
{
    return KAV_MP_PROC(DWH_FINNHENDELSE_FOR_OBJEKT, Oid, Hendelsetype);
}
QVariant TKavMuseumPackage::DWH_FINNHENDELSE_TIL_ATTRIBUTT(const QVariant &Oid,
                                                           const QVariant &Attributtnavn)
{
    return KAV_MP_PROC(DWH_FINNHENDELSE_TIL_ATTRIBUTT, Oid, Attributtnavn);
}
// A reader: the call is sent read-only and the text answer is returned as it comes.
QVariant TKavMuseumPackage::ERTOPPSTEDNODE(const QVariant &Stedid)
{
    return KAV_MP_PROC(ERTOPPSTEDNODE, Stedid);
}
void TKavMuseumPackage::FINN_APPID_TIL_HID(const QVariant &Hid)
{
    KAV_MP_PROC(FINN_APPID_TIL_HID, Hid);
}
QVariant TKavMuseumPackage::FINNATTRIBUTTIDTILHID(const QVariant &Hid, const QVariant &Verdi,
                                                  const QVariant &Attributt)
{
    return KAV_MP_PROC(FINNATTRIBUTTIDTILHID, Hid, Verdi, Attributt);
}
QVariant TKavMuseumPackage::FINNMORLENDKORTMEDIAFILER(const QVariant &Musnr)
{
    return KAV_MP_PROC(FINNMORLENDKORTMEDIAFILER, Musnr);
}
QVariant TKavMuseumPackage::FINN_LAG_ACTORTYPES(const QVariant &Actortype)
{
    return KAV_MP_PROC(FINN_LAG_ACTORTYPES, Actortype);
}
QVariant TKavMuseumPackage::FINNLAGUNIKIDFOROBJEKT(const QVariant &Objektid,
                                                   const QVariant &Samling, const QVariant &Hid)
{
    return KAV_MP_PROC(FINNLAGUNIKIDFOROBJEKT, Objektid, Samling, Hid);
}
QVariant TKavMuseumPackage::FINNSTEDSTI(const QVariant &Stedid)
{
    return KAV_MP_PROC(FINNSTEDSTI, Stedid);
}
void TKavMuseumPackage::FJERNATTRIBUTT(const QVariant &Hid, const QVariant &Attrid,
                                       const QVariant &Gmlverdi)
{
    KAV_MP_PROC(FJERNATTRIBUTT, Hid, Attrid, Gmlverdi);
}
void TKavMuseumPackage::FJERN_RELASJON(const QVariant &FraId, const QVariant &TilId,
                                       const QVariant &Typerelasjon)
{
    KAV_MP_PROC(FJERN_RELASJON, FraId, TilId, Typerelasjon);
}
void TKavMuseumPackage::HARMUSEUMSNR_RELASJON(const QVariant &FraId, const QVariant &TilId)
{
    KAV_MP_PROC(HARMUSEUMSNR_RELASJON, FraId, TilId);
}
void TKavMuseumPackage::KOPIERATTRIBUTTTILHID(const QVariant &Frahid, const QVariant &Tilhid,
                                              const QVariant &Attributtnavn, const QVariant &Oid)
{
    KAV_MP_PROC(KOPIERATTRIBUTTTILHID, Frahid, Tilhid, Attributtnavn, Oid);
}
void TKavMuseumPackage::KOPIERHASNOTESTILHID(const QVariant &Frahid, const QVariant &Tilhid,
                                             const QVariant &Hasnotetype, const QVariant &Oid)
{
    KAV_MP_PROC(KOPIERHASNOTESTILHID, Frahid, Tilhid, Hasnotetype, Oid);
}
QVariant TKavMuseumPackage::LAG_ATTRIBUTT_I_HENDELSE(const QVariant &Hid, const QVariant &Attr,
                                                     const QVariant &Value)
{
    return KAV_MP_PROC(LAG_ATTRIBUTT_I_HENDELSE, Hid, Attr, Value);
}
QVariant TKavMuseumPackage::LAG_IDENTIFIERASSIGM_HENDELSE(const QVariant &Objectid)
{
    return KAV_MP_PROC(LAG_IDENTIFIERASSIGM_HENDELSE, Objectid);
}
QVariant TKavMuseumPackage::LAG_MUSEUMSNUMMER(const QVariant &Museumsnummer,
                                              const QVariant &Undernummer)
{
    return KAV_MP_PROC(LAG_MUSEUMSNUMMER, Museumsnummer, Undernummer);
}
QVariant TKavMuseumPackage::LAGSTREKKODELAPP(const QVariant &Strekkodeid)
{
    return KAV_MP_PROC(LAGSTREKKODELAPP, Strekkodeid);
}
QVariant TKavMuseumPackage::LAAS_REVISJONSRAD(const QVariant &Hid, const QVariant &Tabell,
                                              const QVariant &Id)
{
    return KAV_MP_PROC(LAAS_REVISJONSRAD, Hid, Tabell, Id);
}
QVariant TKavMuseumPackage::LAG_STRINGS(const QVariant &Tekst, const QVariant &Type)
{
    return KAV_MP_PROC(LAG_STRINGS, Tekst, Type);
}
void TKavMuseumPackage::LEGGTILACTORPAAHENDELSE(const QVariant &Hid, const QVariant &Typerelasjon)
{
    KAV_MP_PROC(LEGGTILACTORPAAHENDELSE, Hid, Typerelasjon);
}
QVariant TKavMuseumPackage::NY_KLASSIFIKASJON(const QVariant &Objectid)
{
    return KAV_MP_PROC(NY_KLASSIFIKASJON, Objectid);
}
QVariant TKavMuseumPackage::NY_PERSON(const QVariant &Objectid, const QVariant &Navn,
                                      const QVariant &Actortypeid)
{
    return KAV_MP_PROC(NY_PERSON, Objectid, Navn, Actortypeid);
}
void TKavMuseumPackage::NY_RELASJON(const QVariant &FraId, const QVariant &TilId,
                                    const QVariant &Typerelasjon)
{
    KAV_MP_PROC(NY_RELASJON, FraId, TilId, Typerelasjon);
}
void TKavMuseumPackage::OPPDATER_DWH(const QVariant &Objid, const QVariant &Hid,
                                     const QVariant &Attr)
{
    KAV_MP_PROC(OPPDATER_DWH, Objid, Hid, Attr);
}
void TKavMuseumPackage::OPPDATER_DWH_KLASSKOMMENTAR(const QVariant &Objectid,
                                                    const QVariant &KlassKommentar,
                                                    const QVariant &Hid)
{
    KAV_MP_PROC(OPPDATER_DWH_KLASSKOMMENTAR, Objectid, KlassKommentar, Hid);
}
void TKavMuseumPackage::OPPDATER_DWH_MED_VERDIER(const QVariant &Objid, const QVariant &Hid,
                                                 const QVariant &Attr, const QVariant &Valuestr)
{
    KAV_MP_PROC(OPPDATER_DWH_MED_VERDIER, Objid, Hid, Attr, Valuestr);
}
// Both ids are converted as text here, because the table declares them as text parameters.
void TKavMuseumPackage::OPPDATER_DWH_MNR(const QVariant &Objectid, const QVariant &Hid)
{
    KAV_MP_PROC(OPPDATER_DWH_MNR, Objectid, Hid);
}
QVariant TKavMuseumPackage::POSTMATERIALTRIPPELFRAMORLENDMAG(const QVariant &Hid,
                                                             const QVariant &Materiale,
                                                             const QVariant &Matrtype,
                                                             const QVariant &Matelement)
{
    return KAV_MP_PROC(POSTMATERIALTRIPPELFRAMORLENDMAG, Hid, Materiale, Matrtype, Matelement);
}
void TKavMuseumPackage::SETTSLUTTDATO(const QVariant &Timespanid, const QVariant &Sluttdato)
{
    KAV_MP_PROC(SETTSLUTTDATO, Timespanid, Sluttdato);
}
// Harlaget is set only when the call succeeds; on an exception it keeps its old value.
void TKavMuseumPackage::SLAA_SAMMEN_OBJEKTER(const QVariant &Kilder, const QVariant &Skallage,
                                             QVariant &Harlaget)
{
    // Takes the o_harlaget out value as text, or null when the server returns none.
    Harlaget = KAV_MP_PROC(SLAA_SAMMEN_OBJEKTER, Kilder, Skallage);
}
void TKavMuseumPackage::UPDATEATTRIBUTTVERDI(const QVariant &Attributtid, const QVariant &Verdi,
                                             const QVariant &Attributtnavn, const QVariant &Hid,
                                             const QVariant &Gmlverdi)
{
    KAV_MP_PROC(UPDATEATTRIBUTTVERDI, Attributtid, Verdi, Attributtnavn, Hid, Gmlverdi);
}
void TKavMuseumPackage::UPDATETIMEPRIMITIV(const QVariant &Tpid, const QVariant &Typedato,
                                           const QVariant &Dato)
{
    KAV_MP_PROC(UPDATETIMEPRIMITIV, Tpid, Typedato, Dato);
}

#undef KAV_MP_PROC

} // namespace kav
