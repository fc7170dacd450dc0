#pragma once

// Interfaces of the byte writer, its indenting variant and the XML writer.
// The classes live in KAV_Writer_Imp and Kav_ManualXMLWriter; callers hold
// them through these interfaces in a std::shared_ptr.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace kav {

// Collects output of open-ended length in a chain of fixed chunks. Text is
// written as UTF-8; Size and TrimTrailing count bytes.
class IkavWriter
{
public:
    virtual ~IkavWriter() = default;

    // Everything written, decoded from UTF-8.
    virtual QString AsString() const = 0;
    // Everything written, as the bytes themselves.
    virtual QByteArray AsUtf8() const = 0;
    virtual qsizetype Size() const = 0;
    virtual void WriteBuffer(const char *Buffer, qsizetype Count) = 0;
    virtual void Write(const QString &S) = 0;
    // Writes the content to FileName, replacing the file only once the new
    // content is complete on disk. An empty writer leaves the file alone.
    virtual void SaveToFile(const QString &FileName) const = 0;
    // Removes the trailing run of bytes that occur in Chars; returns how many.
    virtual qsizetype TrimTrailing(QByteArrayView Chars) = 0;
    // Empties the writer and releases all chunks but the first.
    virtual void Clear() = 0;
    // Empties the writer and keeps its chunks for reuse.
    virtual void Reset() = 0;
};

// A writer with a current indentation for line-oriented output.
class IkavWriterWithIndentHandling : public virtual IkavWriter
{
public:
    virtual QString GetIndentString() const = 0;
    virtual void SetIndentString(const QString &S) = 0;
    virtual void Indent() = 0;
    virtual void Unindent() = 0;
    // Indentation + S + CR LF.
    virtual void WriteLine(const QString &S) = 0;
    // Indentation + S.
    virtual void WriteIndented(const QString &S) = 0;
};

// Writes XML element by element. The caller matches start and end tags; the
// writer places line breaks from the two flags of each tag. Text, attribute
// values, CDATA and comments are made safe by the writer: callers pass plain,
// unescaped text.
class IKavManualXMLWriter : public virtual IkavWriterWithIndentHandling
{
public:
    virtual void WriteXMLDeclaration() = 0;
    virtual void WriteDocType(const QString &S) = 0;
    virtual void WriteProcessingInstruction(const QString &Target, const QString &Data) = 0;
    virtual void WriteComment(const QString &S) = 0;
    virtual void StartTagWithAttributes(const QString &Name, const QStringList &NameAndValues,
                                        bool BreakBefore, bool BreakAfter) = 0;
    virtual void StartTag(const QString &Name, bool BreakBefore, bool BreakAfter) = 0;
    virtual void OpenStartTag(const QString &Name, bool BreakBefore, bool BreakAfter) = 0;
    virtual void CloseStartTag(bool Empty) = 0;
    virtual void EmptyTagWithAttributes(const QString &Name, const QStringList &NameAndValues,
                                        bool BreakBefore, bool BreakAfter) = 0;
    virtual void EmptyTag(const QString &Name, bool BreakBefore, bool BreakAfter) = 0;
    virtual void EndTag(const QString &Name, bool BreakBefore, bool BreakAfter) = 0;
    virtual void Element(const QString &Name, const QString &Text, bool LineBreak) = 0;
    // Name, value, name, value ...; pairs with an empty value are left out.
    virtual void Attributes(const QStringList &NameAndValues) = 0;
    virtual void Attribute(const QString &Name, const QString &Value) = 0;
    virtual void Text(const QString &S) = 0;
    virtual void CData(const QString &S) = 0;
};

} // namespace kav
