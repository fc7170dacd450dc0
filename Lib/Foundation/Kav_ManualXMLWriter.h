#pragma once

#include "Lib/Foundation/KAV_Writer_Imp.h"

namespace kav {

// Hand-written XML on the indenting writer. Line breaks follow two rules:
// a "pending break" (declaration, doctype, CDATA) breaks when the previous
// item asked for a break after it; an "item start" (every tag and element)
// breaks when it asks for a break before it or the previous item asked for
// one after it. Nothing ever breaks before the first item of a document.
// Text content breaks without indentation, so the text itself is unchanged;
// a text of one blank is written as it is and leaves a pending break alone.
class TKavManualXMLWriter : public TkavWriterWithIndentHandlingImp,
                            public virtual IKavManualXMLWriter
{
public:
    TKavManualXMLWriter() = default;

    void Reset() override;

    void WriteXMLDeclaration() override;
    void WriteDocType(const QString &S) override;
    void WriteProcessingInstruction(const QString &Target, const QString &Data) override;
    void WriteComment(const QString &S) override;
    void StartTagWithAttributes(const QString &Name, const QStringList &NameAndValues,
                                bool BreakBefore, bool BreakAfter) override;
    void StartTag(const QString &Name, bool BreakBefore, bool BreakAfter) override;
    void OpenStartTag(const QString &Name, bool BreakBefore, bool BreakAfter) override;
    void CloseStartTag(bool Empty) override;
    void EmptyTagWithAttributes(const QString &Name, const QStringList &NameAndValues,
                                bool BreakBefore, bool BreakAfter) override;
    void EmptyTag(const QString &Name, bool BreakBefore, bool BreakAfter) override;
    void EndTag(const QString &Name, bool BreakBefore, bool BreakAfter) override;
    void Element(const QString &Name, const QString &Text, bool LineBreak) override;
    void Attributes(const QStringList &NameAndValues) override;
    void Attribute(const QString &Name, const QString &Value) override;
    void Text(const QString &S) override;
    void CData(const QString &S) override;

    // Attribute values always in double quotes with entity references
    // (KavEscapeXMLAttribute) instead of the default quoting.
    bool UseEntityQuoting() const noexcept { return m_useEntityQuoting; }
    void SetUseEntityQuoting(bool on) noexcept { m_useEntityQuoting = on; }
    // Transliteration of text content is not available; Text refuses when set.
    bool TransliteratePCDataContent() const noexcept { return m_transliteratePCDataContent; }
    void SetTransliteratePCDataContent(bool on) noexcept { m_transliteratePCDataContent = on; }

private:
    void newLine();
    void pendingBreak();
    void itemStart(bool breakBefore, bool breakAfter);

    bool m_useEntityQuoting = false;
    bool m_transliteratePCDataContent = false;
    bool m_started = false;
    bool m_lineBreakPending = false;
};

} // namespace kav
