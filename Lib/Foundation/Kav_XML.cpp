/*
 * Escapes and quotes text for hand-written XML. All output passes through forEachXmlChar, which
 * keeps valid surrogate pairs and characters XML 1.0 allows and puts U+FFFD in place of the rest.
 * escaped then maps markup characters to references, with flags for the double quote and for
 * whitespace in attributes.
 */
#include "Lib/Foundation/Kav_XML.h"

namespace kav {

namespace {

constexpr QChar replacementChar(0xFFFD);

bool isXmlChar(char16_t c)
{
    // The XML 1.0 Char ranges within one UTF-16 unit; supplementary characters arrive as surrogate
    // pairs.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD);
}

// Calls put(ch) for every character XML can carry, U+FFFD for the others;
// surrogate pairs pass as two calls.
template<typename Put>
void forEachXmlChar(const QString &s, Put &&put)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = s[i];
        // A high surrogate followed by a low one passes as a pair; a lone surrogate of either kind
        // becomes U+FFFD.
        if (ch.isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate()) {
            put(ch);
            put(s[++i]);
        } else if (ch.isSurrogate() || !isXmlChar(ch.unicode())) {
            put(replacementChar);
        } else {
            put(ch);
        }
    }
}

QString sanitized(const QString &s)
{
    QString out;
    out.reserve(s.size());
    forEachXmlChar(s, [&](QChar ch) { out += ch; });
    return out;
}

QString escaped(const QString &s, bool escapeQuote, bool attribute)
{
    QString out;
    // Reserves an eighth extra for entity growth; longer output only reallocates.
    out.reserve(s.size() + s.size() / 8);
    forEachXmlChar(s, [&](QChar ch) {
        switch (ch.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"':
            if (escapeQuote)
                out += QLatin1String("&quot;");
            else
                out += ch;
            break;
        // CR becomes a character reference in text and attributes alike.
        case '\r': out += QLatin1String("&#13;"); break;
        // Attribute-value normalisation would turn these into blanks.
        case '\n':
            if (attribute)
                out += QLatin1String("&#10;");
            else
                out += ch;
            break;
        case '\t':
            if (attribute)
                out += QLatin1String("&#9;");
            else
                out += ch;
            break;
        default: out += ch;
        }
    });
    return out;
}

void replaceAll(QString &s, QLatin1String what, QLatin1String with)
{
    // Repeats because one pass can form a new match: "---" becomes "- --" after the first pass and
    // "- - -" after the second.
    while (s.contains(what))
        s.replace(what, with);
}

} // namespace

QString KavQuoteXMLAttribute(const QString &Value)
{
    // Example: a value holding both quote kinds, such as He said "it's", falls to double quotes
    // with &quot; inside.
    const bool hasDouble = Value.contains(QLatin1Char('"'));
    if (!hasDouble)
        return QLatin1Char('"') + escaped(Value, false, true) + QLatin1Char('"');
    if (!Value.contains(QLatin1Char('\'')))
        return QLatin1Char('\'') + escaped(Value, false, true) + QLatin1Char('\'');
    return QLatin1Char('"') + escaped(Value, true, true) + QLatin1Char('"');
}

QString KavEscapeXMLAttribute(const QString &Value)
{
    return QLatin1Char('"') + escaped(Value, true, true) + QLatin1Char('"');
}

QString KavEscapeXMLText(const QString &S)
{
    return escaped(S, true, false);
}

QString KavXMLCDataSection(const QString &S)
{
    QString body = sanitized(S);
    // Each "]]>" is split so that "]]" ends one section and ">" starts the next.
    body.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
    return QLatin1String("<![CDATA[") + body + QLatin1String("]]>");
}

QString KavXMLCommentText(const QString &S)
{
    QString body = sanitized(S);
    replaceAll(body, QLatin1String("--"), QLatin1String("- -"));
    // A trailing blank keeps a final '-' from joining the closing "-->".
    if (body.endsWith(QLatin1Char('-')))
        body += QLatin1Char(' ');
    return body;
}

QString KavXMLProcessingInstructionData(const QString &S)
{
    QString body = sanitized(S);
    replaceAll(body, QLatin1String("?>"), QLatin1String("? >"));
    return body;
}

} // namespace kav
