#pragma once

#include <QString>

namespace kav {

// Quoting and escaping for XML written by hand. Every function makes its
// input safe: markup characters become entity references, and characters
// that XML 1.0 cannot carry at all (most control characters, lone
// surrogates, U+FFFE/U+FFFF) become U+FFFD.

// The default attribute quoting: the value in double quotes, or in single
// quotes when it holds a double quote but no single quote; "&", "<", ">" and
// the double quote inside double quotes are written as entity references,
// tab and line ends as character references.
QString KavQuoteXMLAttribute(const QString &Value);

// Attribute quoting with entities: always double quotes, every markup
// character as an entity reference.
QString KavEscapeXMLAttribute(const QString &Value);

// Character data: "&", "<", ">" and the double quote as entity references,
// CR as a character reference (a reader would turn a bare CR into LF).
QString KavEscapeXMLText(const QString &S);

// A complete CDATA section of S; a "]]>" inside S is split over two sections.
QString KavXMLCDataSection(const QString &S);

// S made fit for a comment body: no "--" inside and no "-" at the end.
QString KavXMLCommentText(const QString &S);

// S made fit for processing-instruction data: no "?>" inside.
QString KavXMLProcessingInstructionData(const QString &S);

} // namespace kav
