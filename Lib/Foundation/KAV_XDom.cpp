/*
 * Parses XML text into a QDomDocument only after three guard passes, and offers small DOM lookups.
 * KavParseXML first checks the length against the size limit. A lexical scan then refuses internal
 * DTD subsets and elements with too many attributes. Next, a QXmlStreamReader walks the whole
 * input to bound depth and node count and to refuse entities, and only then does QDomDocument
 * build the tree. KavLoadXMLFile checks the file size before reading and sends the bytes down the
 * same path; every refusal is an EKavXMLError.
 */
#include "Lib/Foundation/KAV_XDom.h"

#include <QFile>
#include <QXmlStreamReader>

namespace kav {

namespace {

// Compares code unit by code unit, so one template serves both UTF-8 bytes and UTF-16 units; the
// literals passed are ASCII, where a byte and its char16_t value agree.
template<typename Ch>
bool matchesAt(const Ch *p, qsizetype n, qsizetype i, QLatin1String lit)
{
    // A literal that would run past the end never matches, so no read goes beyond n.
    if (i + lit.size() > n)
        return false;
    for (qsizetype k = 0; k < lit.size(); ++k)
        if (char16_t(p[i + k]) != char16_t(uchar(lit[k].toLatin1())))
            return false;
    return true;
}

// Position just after the next occurrence of lit from i, or n when missing.
template<typename Ch>
qsizetype skipPast(const Ch *p, qsizetype n, qsizetype i, QLatin1String lit)
{
    // For an unterminated comment, CDATA or PI this returns n and ends the scan; the real parser
    // then reports the syntax error.
    for (; i < n; ++i)
        if (matchesAt(p, n, i, lit))
            return i + lit.size();
    return n;
}

template<typename Ch>
qint64 lineAt(const Ch *p, qsizetype i)
{
    qint64 line = 1;
    for (qsizetype k = 0; k < i; ++k)
        if (p[k] == Ch('\n'))
            ++line;
    return line;
}

// A quick lexical pass before the real parser sees the text: it refuses DTD
// internal subsets (where entities are declared) and elements with more
// attributes than the limit (the parser checks duplicate attributes in
// quadratic time). It only needs to agree with the parser on well-formed
// input; the parser rejects the rest.
template<typename Ch>
void scanMarkup(const Ch *p, qsizetype n, const KavXMLLimits &limits)
{
    qsizetype i = 0;
    while (i < n) {
        if (p[i] != Ch('<')) {
            ++i;
            continue;
        }
        // The comment and CDATA forms must be tested before the plain "<!" branch, or a '[' inside
        // them would be taken for a DTD internal subset.
        if (matchesAt(p, n, i, QLatin1String("<!--"))) {
            i = skipPast(p, n, i + 4, QLatin1String("-->"));
        } else if (matchesAt(p, n, i, QLatin1String("<![CDATA["))) {
            i = skipPast(p, n, i + 9, QLatin1String("]]>"));
        } else if (matchesAt(p, n, i, QLatin1String("<?"))) {
            i = skipPast(p, n, i + 2, QLatin1String("?>"));
        } else if (matchesAt(p, n, i, QLatin1String("<!"))) {
            // Tracks quotes so that a '[' or '>' inside a quoted public or system identifier is
            // not counted; the first unquoted '[' opens an internal subset.
            Ch quote = 0;
            qsizetype j = i + 2;
            for (; j < n; ++j) {
                const Ch c = p[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == Ch('"') || c == Ch('\'')) {
                    quote = c;
                } else if (c == Ch('[')) {
                    throw EKavXMLError(
                        QStringLiteral(
                            "XML-dokumentet har egne DTD-deklarasjoner; det godtas ikke."),
                        lineAt(p, j));
                } else if (c == Ch('>')) {
                    break;
                }
            }
            // With no closing '>', j is n, so i becomes n + 1 and the loop ends.
            i = j + 1;
        } else {
            // Any other '<' is treated as a tag, and each unquoted '=' counts as one attribute;
            // with maxAttributes 1024 the 1025th '=' throws, reporting the line of the tag's '<'.
            Ch quote = 0;
            int equals = 0;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                const Ch c = p[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == Ch('"') || c == Ch('\'')) {
                    quote = c;
                } else if (c == Ch('=')) {
                    if (++equals > limits.maxAttributes)
                        throw EKavXMLError(
                            QStringLiteral("Et XML-element har for mange attributter (høyst %1).")
                                .arg(limits.maxAttributes),
                            lineAt(p, i));
                } else if (c == Ch('>')) {
                    break;
                }
            }
            i = j + 1;
        }
    }
}

// Puts the position into the message and also keeps it in the error's line and column.
EKavXMLError syntaxError(const QString &reason, qint64 line, qint64 column)
{
    return EKavXMLError(
        QStringLiteral("Ugyldig XML på linje %1, kolonne %2: %3").arg(line).arg(column).arg(reason),
        line, column);
}

// The streaming parser walks the whole document without building anything,
// so depth, node count and entities are checked before the DOM is made (the
// DOM builder recurses and would overflow the stack on deep nesting).
void checkStream(QXmlStreamReader &reader, const KavXMLLimits &limits)
{
    // Namespaces stay off here as in setContent(input, false, ...), so both passes read names
    // alike.
    reader.setNamespaceProcessing(false);
    // depth counts open elements; nodes counts elements, texts, comments and PIs, not attributes.
    int depth = 0;
    qsizetype nodes = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // With maxDepth 256, the 257th nested start tag throws before the recursive DOM
            // builder is reached.
            if (++depth > limits.maxDepth)
                throw EKavXMLError(QStringLiteral("XML-dokumentet har for mange nivåer (høyst %1).")
                                       .arg(limits.maxDepth),
                                   reader.lineNumber(), reader.columnNumber());
            ++nodes;
            break;
        case QXmlStreamReader::EndElement: --depth; break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction: ++nodes; break;
        case QXmlStreamReader::DTD:
            // A second guard against entity declarations, after scanMarkup's check for the '['.
            if (!reader.entityDeclarations().isEmpty())
                throw EKavXMLError(
                    QStringLiteral("XML-dokumentet har egne DTD-deklarasjoner; det godtas ikke."),
                    reader.lineNumber(), reader.columnNumber());
            break;
        // Any entity reference the reader hands back is refused, since no declarations are allowed
        // to define one.
        case QXmlStreamReader::EntityReference:
            throw EKavXMLError(
                QStringLiteral("XML-dokumentet viser til den ukjente entiteten \"%1\".")
                    .arg(reader.name().toString()),
                reader.lineNumber(), reader.columnNumber());
        default: break;
        }
        // Checked after every token, so the walk stops as soon as the count passes the limit.
        if (nodes > limits.maxNodes)
            throw EKavXMLError(QStringLiteral("XML-dokumentet har for mange noder (høyst %1).")
                                   .arg(limits.maxNodes),
                               reader.lineNumber(), reader.columnNumber());
    }
    // Syntax errors, including a premature end, surface only once the loop stops.
    if (reader.hasError())
        throw syntaxError(reader.errorString(), reader.lineNumber(), reader.columnNumber());
}

// The size is in the caller's unit: bytes for a QByteArray or file, UTF-16 units for a QString.
void checkSize(qsizetype size, const KavXMLLimits &limits)
{
    if (size > limits.maxSize)
        throw EKavXMLError(QStringLiteral("XML-dokumentet er for stort: %1 byte (høyst %2).")
                               .arg(size)
                               .arg(limits.maxSize));
}

// The input is read twice, by the reader for the checks and by setContent for the tree; the DOM is
// built only when every check has passed.
template<typename Input>
QDomDocument parse(const Input &input, const KavXMLLimits &limits)
{
    QXmlStreamReader reader(input);
    checkStream(reader, limits);
    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    // setContent can still reject input; its own line and column go into the error.
    if (!doc.setContent(input, false, &error, &line, &column))
        throw syntaxError(error, line, column);
    return doc;
}

} // namespace

QDomDocument KavParseXML(const QByteArray &Data, const KavXMLLimits &Limits)
{
    checkSize(Data.size(), Limits);
    scanMarkup(Data.constData(), Data.size(), Limits);
    return parse(Data, Limits);
}

QDomDocument KavParseXML(const QString &Text, const KavXMLLimits &Limits)
{
    checkSize(Text.size(), Limits);
    // Hands the UTF-16 units to the same scanner template used for bytes.
    scanMarkup(reinterpret_cast<const char16_t *>(Text.utf16()), Text.size(), Limits);
    return parse(Text, Limits);
}

QDomDocument KavLoadXMLFile(const QString &FileName, const KavXMLLimits &Limits)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EKavXMLError(
            QStringLiteral("Kan ikke lese XML-filen %1: %2").arg(FileName, file.errorString()));
    // Refuses an oversized file before any of it is read.
    checkSize(file.size(), Limits);
    // Read one byte past the limit so a file that grew meanwhile is caught too.
    return KavParseXML(file.read(Limits.maxSize + 1), Limits);
}

QString KavGetAttributeDef(const QDomElement &Element, const QString &Name, const QString &Default)
{
    // A null element asserts rather than yielding Default.
    KAV_ASSERT(!Element.isNull(), "KavGetAttributeDef: Element is missing");
    // hasAttribute separates an absent attribute (Default) from an empty one ("").
    return Element.hasAttribute(Name) ? Element.attribute(Name) : Default;
}

QString KavGetTextContent(const QDomNode &Node)
{
    KAV_ASSERT(!Node.isNull(), "KavGetTextContent: Node is missing");
    // Walk without recursion: a DOM built in code has no depth limit.
    QString text;
    // Iterative pre-order walk; e.g. <a>x<b>y</b>z</a> gives "xyz".
    QDomNode n = Node.firstChild();
    while (!n.isNull()) {
        if (n.isText() || n.isCDATASection())
            text += n.nodeValue();
        // Descends only into elements and entity references; the text of comments and PIs is
        // skipped.
        if ((n.isElement() || n.isEntityReference()) && n.hasChildNodes()) {
            n = n.firstChild();
            continue;
        }
        // Climbs while there is no next sibling and stops at Node itself, so Node's own siblings
        // are never read.
        while (n.nextSibling().isNull()) {
            n = n.parentNode();
            if (n.isNull() || n == Node)
                return text;
        }
        n = n.nextSibling();
    }
    return text;
}

QDomElement KavFindChildElement(const QDomNode &Node, const QString &Name)
{
    KAV_ASSERT(!Node.isNull(), "KavFindChildElement: Node is missing");
    // Exact tag-name match among direct children only.
    return Node.firstChildElement(Name);
}

} // namespace kav
