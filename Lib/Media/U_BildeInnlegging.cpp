/*
 * Reads and writes the photo-import settings as IMAGE elements. ReadXMLValues fills a scratch copy
 * and assigns it only when every attribute was accepted, while SaveToXML opens one element that
 * the caller closes. The text readers go through checkDocument, which parses within the size,
 * depth and node limits and test-reads both elements. KavFotoOppsettToXML nests the digital
 * element in the analog one when the analog side has values.
 */
#include "Lib/Media/U_BildeInnlegging.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_Writer.h"
#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Foundation/Kav_ManualXMLWriter.h"
#include "Platform/KavExceptions.h"

#include <QDate>
#include <QLocale>

namespace kav {

namespace {

const QString kImage = QStringLiteral("IMAGE");
const QString kAnalogType = QStringLiteral("Analog_Foto");
const QString kDigitalType = QStringLiteral("Digital_Foto");
const QString kCopyType = QStringLiteral("Digital_Kopi");

KavXMLLimits settingsLimits()
{
    KavXMLLimits limits;
    limits.maxSize = kKavFotoOppsettMaxSize;
    limits.maxDepth = kKavFotoOppsettMaxDepth;
    limits.maxNodes = kKavFotoOppsettMaxNodes;
    // Size, depth and node bounds come from the header; the attribute bound sits well above the
    // sixteen attributes SaveToXML can write.
    limits.maxAttributes = 64;
    return limits;
}

QString triState(const QDomElement &e, const QString &name)
{
    const QString v = KavGetAttributeDef(e, name, QString());
    // An absent attribute reads as empty and is accepted; anything but exactly "1" or "0", e.g. "
    // 1", refuses the element.
    if (!v.isEmpty() && v != QLatin1String("1") && v != QLatin1String("0"))
        throw EKavError(QStringLiteral("Ukjent verdi for %1: '%2' (ventet \"1\", \"0\" eller tom)."
                                       "\nKlarte ikke lese inn denne fila.")
                            .arg(name, v));
    return v;
}

qlonglong integerAttribute(const QDomElement &e, const QString &name)
{
    const QString v = KavGetAttributeDef(e, name, QStringLiteral("0")).trimmed();
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // A missing id defaults to "0"; blanks are trimmed, but other text or a value beyond int, e.g.
    // 3000000000, refuses the element.
    if (!ok || n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min())
        throw EKavError(QStringLiteral("Ugyldig verdi for %1: '%2' (ventet et heltall)."
                                       "\nKlarte ikke lese inn denne fila.")
                            .arg(name, v));
    return n;
}

void attr(IKavManualXMLWriter &w, const QString &name, const QString &value)
{
    // Empty values are omitted, so an unspecified value round-trips as an absent attribute that
    // reads back as empty.
    if (!value.isEmpty())
        w.Attribute(name, value);
}

} // namespace

// ---------------------------------------------------------------------------

void TFotoOppsett::Clear()
{
    Format.clear();
    Date.clear();
    Hardware.clear();
    Settings.clear();
    Software.clear();
    Collection.clear();
    PersonName.clear();
    PersonId = 0;
    RoleId = 0;
    Colour.clear();
    Positive.clear();
    ReflexCopy.clear();
    // A file without this value must not keep the one read before.
    BaseMaterial.clear();
}

bool TFotoOppsett::HasValues() const
{
    // Neither RoleId nor PersonName counts, so a side holding only a role is not written by
    // KavFotoOppsettToXML.
    return !Format.isEmpty() || !Date.isEmpty() || !Hardware.isEmpty() || !Settings.isEmpty() ||
           !Software.isEmpty() || !Collection.isEmpty() || !Colour.isEmpty() ||
           !Positive.isEmpty() || !ReflexCopy.isEmpty() || !BaseMaterial.isEmpty() || PersonId != 0;
}

void TFotoOppsett::ReadXMLValues(const QDomElement &Element)
{
    KAV_ASSERT(!Element.isNull(), QStringLiteral("TFotoOppsett.ReadXMLValues: mangler element"));
    // Everything is read into a copy first: a refused element changes nothing.
    TFotoOppsett v(IsDigital);
    v.IsDigitalCopy = IsDigitalCopy;
    // Clear also empties Date, and as the date is never read, every accepted read leaves Date
    // empty.
    v.Clear();
    v.PersonId = integerAttribute(Element, QStringLiteral("person_id"));
    v.RoleId = int(integerAttribute(Element, QStringLiteral("rolle_id")));
    const QString type = KavGetAttributeDef(Element, QStringLiteral("type"), QString());
    // The type alone decides the kind and the copy flag, e.g. "digital_kopi" makes a digital copy
    // whatever the object was; any other type, an absent one included, throws before anything is
    // assigned.
    if (type.compare(kCopyType, Qt::CaseInsensitive) == 0) {
        v.IsDigital = true;
        v.IsDigitalCopy = true;
    } else if (type.compare(kDigitalType, Qt::CaseInsensitive) == 0) {
        v.IsDigital = true;
        v.IsDigitalCopy = false;
    } else if (type.compare(kAnalogType, Qt::CaseInsensitive) == 0) {
        v.IsDigital = false;
        v.IsDigitalCopy = false;
    } else {
        throw EKavError(
            QStringLiteral("Typen er verken 'digital_foto' eller 'digital_kopi' eller 'analog': ") +
            type + QLatin1Char('\n') +
            QStringLiteral(
                "Klarte ikke lese inn denne fila, den er trolig for gammel for systemet."));
    }
    v.Hardware = KavGetAttributeDef(Element, QStringLiteral("hardware"), QString());
    v.Settings = KavGetAttributeDef(Element, QStringLiteral("settings"), QString());
    // One free-text field, stored as "software" for digital and "filmopplysninger" for analog,
    // matching SaveToXML.
    v.Software = KavGetAttributeDef(
        Element, v.IsDigital ? QStringLiteral("software") : QStringLiteral("filmopplysninger"),
        QString());
    v.Collection = KavGetAttributeDef(Element, QStringLiteral("samling"), QString());
    v.Format = KavGetAttributeDef(Element, QStringLiteral("format"), QString());
    v.Colour = triState(Element, QStringLiteral("fargebilde"));
    v.Positive = triState(Element, QStringLiteral("positiv"));
    v.ReflexCopy = triState(Element, QStringLiteral("reflekskopi"));
    v.BaseMaterial = KavGetAttributeDef(Element, QStringLiteral("basemateriale"), QString());
    // The date is not read back.
    *this = v;
}

void TFotoOppsett::SaveToXML(IKavManualXMLWriter &Writer) const
{
    QString date;
    // The date is re-emitted in the locale's short format; it is checked before OpenStartTag, so a
    // bad date throws with nothing written.
    if (!Date.trimmed().isEmpty()) {
        const QLocale locale;
        const QDate d = locale.toDate(Date.trimmed(), QLocale::ShortFormat);
        if (!d.isValid())
            throw EKavError(QStringLiteral("'%1' er ikke en gyldig dato.").arg(Date));
        date = locale.toString(d, QLocale::ShortFormat);
    }
    Writer.OpenStartTag(kImage, true, false);
    if (!IsDigital) {
        attr(Writer, QStringLiteral("type"), kAnalogType);
        // rec_process is "2" only for a digital copy and "1" for either original.
        attr(Writer, QStringLiteral("rec_process"), QStringLiteral("1"));
    } else if (IsDigitalCopy) {
        attr(Writer, QStringLiteral("type"), kCopyType);
        attr(Writer, QStringLiteral("rec_process"), QStringLiteral("2"));
    } else {
        attr(Writer, QStringLiteral("type"), kDigitalType);
        attr(Writer, QStringLiteral("rec_process"), QStringLiteral("1"));
    }
    // Every digital element, copy or not, gets the master flag and subpath; analog ones get
    // neither.
    if (IsDigital) {
        attr(Writer, QStringLiteral("er_digital_master"), QStringLiteral("1"));
        attr(Writer, QStringLiteral("subpath"), QStringLiteral("orig"));
    }
    if (PersonId > 0)
        attr(Writer, QStringLiteral("person_id"), QString::number(PersonId));
    if (RoleId > 0)
        attr(Writer, QStringLiteral("rolle_id"), QString::number(RoleId));
    attr(Writer, QStringLiteral("hardware"), Hardware);
    attr(Writer, QStringLiteral("settings"), Settings);
    attr(Writer, IsDigital ? QStringLiteral("software") : QStringLiteral("filmopplysninger"),
         Software);
    attr(Writer, QStringLiteral("samling"), Collection);
    attr(Writer, QStringLiteral("format"), Format);
    attr(Writer, QStringLiteral("fargebilde"), Colour);
    attr(Writer, QStringLiteral("positiv"), Positive);
    attr(Writer, QStringLiteral("reflekskopi"), ReflexCopy);
    attr(Writer, QStringLiteral("basemateriale"), BaseMaterial);
    attr(Writer, QStringLiteral("dato"), date);
    Writer.CloseStartTag(false);
}

// ---------------------------------------------------------------------------

TFotoOppsettDataObjekt::TFotoOppsettDataObjekt(bool IsDigital, IKavDBServicesPtr DBServices)
    : TFotoOppsett(IsDigital), m_dbServices(std::move(DBServices))
{
    KAV_ASSERT(m_dbServices, QStringLiteral("TFotoOppsettDataObjekt: mangler databasetjenester"));
}

void TFotoOppsettDataObjekt::LoadFromXML(const QDomElement &Element)
{
    ReadXMLValues(Element);
    LookupPersonName();
}

void TFotoOppsettDataObjekt::LookupPersonName()
{
    // An id of 0 or below, as for an absent attribute, clears the name without a query.
    if (PersonId < 1) {
        PersonName.clear();
        return;
    }
    SqlStatement st(QStringLiteral("SELECT Navn FROM FELLES__PERSON WHERE PERSON_ID=:id"));
    st.bind(QStringLiteral("id"), PersonId);
    PersonName = m_dbServices->SelectString(st, QString());
}

// ---------------------------------------------------------------------------

namespace {

KavFotoOppsettDocument checkDocument(QDomDocument doc)
{
    KavFotoOppsettDocument d;
    d.document = std::move(doc);
    d.root = d.document.documentElement();
    // A root that is missing or not IMAGE refuses the text before any attribute is read.
    if (d.root.isNull() || d.root.tagName() != kImage)
        throw EKavError(QStringLiteral("Oppsettet må ha et IMAGE-element som rot."));
    d.nested = KavFindChildElement(d.root, kImage);
    // Both elements are read once here, so a refused value is found before
    // anything takes them.
    TFotoOppsett root(true);
    root.ReadXMLValues(d.root);
    if (!d.nested.isNull()) {
        TFotoOppsett nested(true);
        nested.ReadXMLValues(d.nested);
        // Only an analog root may hold a nested element, and it must be digital: Analog_Foto
        // around Digital_Kopi passes, while a Digital_Foto root with anything nested is refused.
        if (root.IsDigital || !nested.IsDigital)
            throw EKavError(QStringLiteral(
                "Oppsettet kan bare ha et digitalt IMAGE-element inne i et analogt."));
    }
    return d;
}

} // namespace

KavFotoOppsettDocument KavReadFotoOppsettText(const QString &Text)
{
    return checkDocument(KavParseXML(Text, settingsLimits()));
}

KavFotoOppsettDocument KavReadFotoOppsettFile(const QString &FileName)
{
    return checkDocument(KavLoadXMLFile(FileName, settingsLimits()));
}

void KavLoadFotoOppsett(const QString &Text, TFotoOppsett &Digital, TFotoOppsett &Analog)
{
    // Everything is read into locals first, so Digital and Analog are touched only after every
    // element was accepted.
    const KavFotoOppsettDocument doc = KavReadFotoOppsettText(Text);
    TFotoOppsett root(true), nested(true);
    root.ReadXMLValues(doc.root);
    if (!doc.nested.isNull())
        nested.ReadXMLValues(doc.nested);
    auto take = [](TFotoOppsett &to, const TFotoOppsett &from) { to = from; };
    // A digital root stands alone and Analog is reset to an empty analog original; an analog root
    // fills Analog, and its nested element, if any, fills Digital, else Digital is reset to an
    // empty digital original.
    if (root.IsDigital) {
        take(Digital, root);
        Analog.Clear();
        Analog.IsDigital = false;
        Analog.IsDigitalCopy = false;
    } else {
        take(Analog, root);
        if (doc.nested.isNull()) {
            Digital.Clear();
            Digital.IsDigital = true;
            Digital.IsDigitalCopy = false;
        } else {
            take(Digital, nested);
        }
    }
}

QString KavFotoOppsettToXML(TFotoOppsett &Digital, const TFotoOppsett &Analog)
{
    TKavManualXMLWriter writer;
    const bool analog = Analog.HasValues();
    if (analog) {
        // With analog values the digital element is nested and always written as a copy, hence the
        // non-const Digital.
        Digital.IsDigitalCopy = true;
        Analog.SaveToXML(writer);
    }
    // The digital element is written when it has values or when nothing else would be, so the text
    // is never empty; with analog values and an empty digital side only the analog element
    // appears.
    if (Digital.HasValues() || !analog) {
        Digital.SaveToXML(writer);
        writer.EndTag(kImage, false, true);
    }
    if (analog)
        writer.EndTag(kImage, true, true);
    return writer.AsString();
}

QString KavTriStateFromIndex(int Index)
{
    // Index 0 and any other index give unspecified; e.g. index 2 gives "0".
    switch (Index) {
    case 1: return QStringLiteral("1");
    case 2: return QStringLiteral("0");
    default: return QString();
    }
}

int KavTriStateToIndex(const QString &Value)
{
    // Unlike the index mapping, an unknown value here raises rather than becoming unspecified.
    if (Value.isEmpty())
        return 0;
    if (Value == QLatin1String("1"))
        return 1;
    if (Value == QLatin1String("0"))
        return 2;
    throw EKavError(QStringLiteral("ukjent verdi: ") + Value);
}

QString KavReflexCopyFromCheckState(Qt::CheckState State)
{
    switch (State) {
    case Qt::Unchecked: return QStringLiteral("0");
    case Qt::Checked: return QStringLiteral("1");
    default: return QString();
    }
}

Qt::CheckState KavReflexCopyToCheckState(const QString &Value)
{
    if (Value.isEmpty())
        return Qt::PartiallyChecked;
    if (Value == QLatin1String("0"))
        return Qt::Unchecked;
    // Any non-empty value other than "0", e.g. "x", shows as checked; only "" gives the partly
    // checked state.
    return Qt::Checked;
}

} // namespace kav
