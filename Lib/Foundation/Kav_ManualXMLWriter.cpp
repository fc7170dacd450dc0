/*
 * Writes XML by hand through the inherited indenting writer, tracking two flags: m_started
 * (anything written yet) and m_lineBreakPending (the last item asked for a break after it). Tags
 * and elements go through itemStart; the declaration, doctype and CDATA go through pendingBreak.
 * Each start tag that stays open raises the indentation, and EndTag lowers it again. Escaping
 * comes from the Kav_XML helpers, and SetUseEntityQuoting picks which attribute quoting is used.
 */
#include "Lib/Foundation/Kav_ManualXMLWriter.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/Kav_XML.h"
#include "Platform/KavExceptions.h"

namespace kav {

// Clears both break flags after the base reset, so the next document again starts with no break
// before its first item.
void TKavManualXMLWriter::Reset()
{
    TkavWriterWithIndentHandlingImp::Reset();
    m_lineBreakPending = false;
    m_started = false;
}

// CRLF then the current indentation; Text uses a bare CRLF instead.
void TKavManualXMLWriter::newLine()
{
    WriteBytes("\r\n");
    WriteBytes(CurrentIndentation());
}

// Started is set by every item written, not only by items that asked for a
// break: otherwise the first break asked for after an unbroken first item
// would be swallowed.
void TKavManualXMLWriter::pendingBreak()
{
    if (m_lineBreakPending && m_started)
        newLine();
    m_started = true;
}

void TKavManualXMLWriter::itemStart(bool breakBefore, bool breakAfter)
{
    // Example: StartTag(a,false,true) then StartTag(b,false,false): the first writes <a> with
    // nothing before it, and the second breaks because the first left the pending flag set.
    if ((breakBefore || m_lineBreakPending) && m_started)
        newLine();
    m_started = true;
    m_lineBreakPending = breakAfter;
}

void TKavManualXMLWriter::WriteXMLDeclaration()
{
    pendingBreak();
    WriteBytes("<?xml version=\"1.0\"?>");
    // Sets the pending flag directly, so whatever follows the declaration starts on a new line.
    m_lineBreakPending = true;
    m_started = true;
}

void TKavManualXMLWriter::WriteDocType(const QString &S)
{
    pendingBreak();
    Write(QLatin1String("<!DOCTYPE ") + S + QLatin1Char('>'));
    m_lineBreakPending = true;
    m_started = true;
}

void TKavManualXMLWriter::WriteProcessingInstruction(const QString &Target, const QString &Data)
{
    // Processing instructions and comments use neither break rule and leave both flags untouched,
    // so they follow the previous item on the same line.
    Write(QLatin1String("<?") + Target + QLatin1Char(' ') + KavXMLProcessingInstructionData(Data) +
          QLatin1String("?>"));
}

void TKavManualXMLWriter::WriteComment(const QString &S)
{
    Write(QLatin1String("<!--") + KavXMLCommentText(S) + QLatin1String("-->"));
}

void TKavManualXMLWriter::StartTagWithAttributes(const QString &Name,
                                                 const QStringList &NameAndValues, bool BreakBefore,
                                                 bool BreakAfter)
{
    itemStart(BreakBefore, BreakAfter);
    Write(QLatin1Char('<') + Name);
    Attributes(NameAndValues);
    WriteBytes(">");
    Indent();
}

void TKavManualXMLWriter::StartTag(const QString &Name, bool BreakBefore, bool BreakAfter)
{
    itemStart(BreakBefore, BreakAfter);
    Write(QLatin1Char('<') + Name + QLatin1Char('>'));
    Indent();
}

void TKavManualXMLWriter::OpenStartTag(const QString &Name, bool BreakBefore, bool BreakAfter)
{
    itemStart(BreakBefore, BreakAfter);
    Write(QLatin1Char('<') + Name);
}

void TKavManualXMLWriter::CloseStartTag(bool Empty)
{
    // Only the non-empty form indents, so an EndTag belongs after that form alone.
    if (Empty) {
        WriteBytes("/>");
    } else {
        WriteBytes(">");
        Indent();
    }
}

void TKavManualXMLWriter::EmptyTagWithAttributes(const QString &Name,
                                                 const QStringList &NameAndValues, bool BreakBefore,
                                                 bool BreakAfter)
{
    itemStart(BreakBefore, BreakAfter);
    Write(QLatin1Char('<') + Name);
    Attributes(NameAndValues);
    WriteBytes("/>");
}

void TKavManualXMLWriter::EmptyTag(const QString &Name, bool BreakBefore, bool BreakAfter)
{
    itemStart(BreakBefore, BreakAfter);
    Write(QLatin1Char('<') + Name + QLatin1String("/>"));
}

void TKavManualXMLWriter::EndTag(const QString &Name, bool BreakBefore, bool BreakAfter)
{
    // Unindent first so the end tag lines up with its start tag.
    Unindent();
    itemStart(BreakBefore, BreakAfter);
    Write(QLatin1String("</") + Name + QLatin1Char('>'));
}

void TKavManualXMLWriter::Element(const QString &Name, const QString &Text, bool LineBreak)
{
    // One flag serves both sides: the element breaks before itself and leaves a break pending
    // after it.
    itemStart(LineBreak, LineBreak);
    Write(QLatin1Char('<') + Name + QLatin1Char('>') + KavEscapeXMLText(Text) +
          QLatin1String("</") + Name + QLatin1Char('>'));
}

void TKavManualXMLWriter::Attributes(const QStringList &NameAndValues)
{
    KAV_ASSERT(NameAndValues.size() <= 100, "At most 50 attribute name/value pairs");
    // An odd count is refused before anything is written; the loop's i + 1 bound would otherwise
    // drop the last name.
    if (NameAndValues.size() % 2 != 0)
        KavRaiseInternalError(
            QStringLiteral("AttributeNameAndValues must have an even number of elements/strings."),
            QStringLiteral("KavManualXMLWriter.Attributes"));
    for (qsizetype i = 0; i + 1 < NameAndValues.size(); i += 2)
        Attribute(NameAndValues[i], NameAndValues[i + 1]);
}

void TKavManualXMLWriter::Attribute(const QString &Name, const QString &Value)
{
    // An empty value writes no attribute at all.
    if (Value.isEmpty())
        return;
    Write(QLatin1Char(' ') + Name + QLatin1Char('=') +
          (m_useEntityQuoting ? KavEscapeXMLAttribute(Value) : KavQuoteXMLAttribute(Value)));
}

void TKavManualXMLWriter::Text(const QString &S)
{
    // A single blank between items keeps them on one line and leaves a
    // pending break for the next item.
    if (S == QLatin1String(" ")) {
        WriteBytes(" ");
        return;
    }
    // Breaks with a bare CRLF and no indentation, then clears the flag so the next item does not
    // break again.
    if (m_lineBreakPending) {
        if (m_started)
            WriteBytes("\r\n");
        m_lineBreakPending = false;
    }
    m_started = true;
    if (m_transliteratePCDataContent)
        throw EKavInternalError(QStringLiteral("Not implemented yet: TransliteratePCDataContent"),
                                QStringLiteral("TKavManualXMLWriter.Text"));
    Write(KavEscapeXMLText(S));
}

void TKavManualXMLWriter::CData(const QString &S)
{
    // pendingBreak leaves the pending flag as it was, so the item after this section also breaks
    // when a break was pending.
    pendingBreak();
    Write(KavXMLCDataSection(S));
}

} // namespace kav
