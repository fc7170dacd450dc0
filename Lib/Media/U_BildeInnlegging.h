#pragma once

// The photo-import settings: how the photos of a batch were made (digital
// original or copy, camera or scanner, settings, software, date, collection,
// person and role, and for an analog original its film data). One IMAGE
// element per original; the text travels as the process string of every
// server-side image load and is kept in ".KAV_Settings" files.
//
// TFotoOppsett holds the values and reads and writes them as XML without a
// database; TFotoOppsettDataObjekt adds the person-name lookup. A settings
// text is read only through the guarded parser, and a text that cannot be
// read whole is refused: nothing is taken from a half-read file.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QDomElement>
#include <QString>

namespace kav {

class IKavManualXMLWriter;

// The bounds of a settings text: a few elements, never large or deep.
inline constexpr qsizetype kKavFotoOppsettMaxSize = 256 * 1024;
inline constexpr int kKavFotoOppsettMaxDepth = 8;
inline constexpr qsizetype kKavFotoOppsettMaxNodes = 200;

class TFotoOppsett
{
public:
    explicit TFotoOppsett(bool IsDigital) : IsDigital(IsDigital) {}
    virtual ~TFotoOppsett() = default;
    TFotoOppsett(const TFotoOppsett &) = default;
    TFotoOppsett &operator=(const TFotoOppsett &) = default;

    bool IsDigital;
    bool IsDigitalCopy = false;
    QString Format;
    QString Date;
    QString Hardware;
    QString Settings;
    QString Software;
    QString Collection;
    QString PersonName;
    qlonglong PersonId = 0;
    int RoleId = 0;
    QString Colour;     // "1" colour, "0" black and white, "" unspecified
    QString Positive;   // "1" positive, "0" negative, "" unspecified
    QString ReflexCopy; // "1", "0", ""
    QString BaseMaterial;

    // Empties every value (the base material too); the kind and the copy
    // flag stay.
    void Clear();
    // Any value given (the role alone does not count).
    bool HasValues() const;

    // Reads one IMAGE element; the person name is left empty. Refuses (with
    // EKavError) an unknown type, a tri-state value other than "", "1" or
    // "0", and ids that are no integers; the values are then cleared.
    void ReadXMLValues(const QDomElement &Element);
    // Writes the start of one IMAGE element with its attributes and leaves it
    // open; the caller writes the end tag. A date that is not one refuses.
    void SaveToXML(IKavManualXMLWriter &Writer) const;
};

class TFotoOppsettDataObjekt : public TFotoOppsett
{
public:
    // DBServices must be set (asserted).
    TFotoOppsettDataObjekt(bool IsDigital, IKavDBServicesPtr DBServices);

    // ReadXMLValues, then the person's name from the database.
    void LoadFromXML(const QDomElement &Element);
    // The name of the person (empty for an id below 1, without a query).
    void LookupPersonName();

private:
    IKavDBServicesPtr m_dbServices;
};

// A settings text read whole: the root IMAGE element and the element nested
// in it (null when there is none). The root is either an original alone or
// the analog original holding the digital element. Refuses (EKavError) a text
// that is not XML, has a DTD, is too large or too deep, whose root is no
// IMAGE, or whose elements carry values the reader refuses.
struct KavFotoOppsettDocument
{
    QDomDocument document;
    QDomElement root;
    QDomElement nested;
};
KavFotoOppsettDocument KavReadFotoOppsettText(const QString &Text);
// The file's size is checked before it is read.
KavFotoOppsettDocument KavReadFotoOppsettFile(const QString &FileName);

// Reads a whole settings text into the two objects: afterwards Digital is
// digital and Analog analog, whichever the file's root was; a side the text
// does not describe is cleared. Nothing changes when the text is refused.
void KavLoadFotoOppsett(const QString &Text, TFotoOppsett &Digital, TFotoOppsett &Analog);

// The settings as one text: the analog original (when it has values) holding
// the digital element, which is then a copy; or the digital element alone.
// Digital's copy flag is set when the analog side has values.
QString KavFotoOppsettToXML(TFotoOppsett &Digital, const TFotoOppsett &Analog);

// The control mappings. A three-item list ("<Uspesifisert>", yes, no): item 0
// is "", 1 is "1", 2 is "0". A value other than "", "1" or "0" raises.
QString KavTriStateFromIndex(int Index);
int KavTriStateToIndex(const QString &Value);
// The reflex-copy box: unchecked "0", checked "1", partly checked "".
QString KavReflexCopyFromCheckState(Qt::CheckState State);
Qt::CheckState KavReflexCopyToCheckState(const QString &Value);

} // namespace kav
