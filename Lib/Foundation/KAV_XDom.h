#pragma once

// Reading the system's XML formats: a guarded parser that turns a text into a
// QDomDocument, and the small lookups every XML reader uses.

#include "Platform/KavExceptions.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace kav {

// Malformed or unacceptable XML. line/column are 0 when unknown.
class EKavXMLError : public EKavError
{
public:
    EKavXMLError(const QString &message, qint64 line = 0, qint64 column = 0)
        : EKavError(message), m_line(line), m_column(column)
    {}

    qint64 line() const noexcept { return m_line; }
    qint64 column() const noexcept { return m_column; }

private:
    qint64 m_line;
    qint64 m_column;
};

// Bounds on what a document may cost before it is turned into a DOM. The
// system's own documents (layouts, queries, settings) stay far below them.
struct KavXMLLimits
{
    qsizetype maxSize = 8 * 1024 * 1024; // bytes (characters for a QString)
    int maxDepth = 256;                  // nesting of elements
    qsizetype maxNodes = 250000;         // elements, texts, comments, PIs
    int maxAttributes = 1024;            // per element
};

// Parses Data into a document. Entity declarations (and with them entity
// expansion) are refused, as are documents beyond the limits; every refusal
// and every syntax error is an EKavXMLError.
QDomDocument KavParseXML(const QByteArray &Data, const KavXMLLimits &Limits = {});
QDomDocument KavParseXML(const QString &Text, const KavXMLLimits &Limits = {});
// Reads and parses a file; the size limit is checked before reading.
QDomDocument KavLoadXMLFile(const QString &FileName, const KavXMLLimits &Limits = {});

// The element's attribute Name, Default when it has none (an attribute
// present but empty gives the empty string).
QString KavGetAttributeDef(const QDomElement &Element, const QString &Name, const QString &Default);

// The text and CDATA below Node, in document order, through all descendant
// elements. Comments and processing instructions are not text.
QString KavGetTextContent(const QDomNode &Node);

// The first child element of Node named exactly Name (case matters; only
// children, not grandchildren); a null element when there is none.
QDomElement KavFindChildElement(const QDomNode &Node, const QString &Name);

} // namespace kav
