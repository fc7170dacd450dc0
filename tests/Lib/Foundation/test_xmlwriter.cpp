/*
 * Tests TKavManualXMLWriter, which builds XML text from explicit calls. Each tag call takes flags
 * for line breaks. Attributes go either between OpenStartTag and CloseStartTag or in flat
 * name/value lists, and AsString or AsUtf8 return the text built so far. Line breaks are CR LF,
 * and each nesting level indents three spaces. The free functions KavQuoteXMLAttribute and
 * KavEscapeXMLAttribute are checked case by case. A last test parses the writer's output with
 * KavParseXML and expects every value back unchanged.
 */
#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Foundation/Kav_ManualXMLWriter.h"
#include "Lib/Foundation/Kav_XML.h"
#include "Platform/KavExceptions.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kav;

TEST(XMLWriter, TagsBreakAndIndentAsAsked)
{
    // Driven through the IKavManualXMLWriter interface, so the interface methods give the same
    // layout as direct calls.
    auto writer = std::make_shared<TKavManualXMLWriter>();
    std::shared_ptr<IKavManualXMLWriter> xml = writer;
    xml->StartTag(QStringLiteral("Query"), true, true);
    xml->EmptyTag(QStringLiteral("Constraints"), true, true);
    xml->EndTag(QStringLiteral("Query"), true, true);
    EXPECT_EQ(xml->AsString(), QStringLiteral("<Query>\r\n   <Constraints/>\r\n</Query>"));

    // Reset empties the buffer, so the second expectation holds only the new output.
    xml->Reset();
    xml->WriteXMLDeclaration();
    xml->StartTag(QStringLiteral("Root"), false, false);
    xml->EndTag(QStringLiteral("Root"), false, false);
    EXPECT_EQ(xml->AsString(), QStringLiteral("<?xml version=\"1.0\"?>\r\n<Root></Root>"));
}

TEST(XMLWriter, OpenTagAttributesAndElements)
{
    TKavManualXMLWriter xml;
    xml.OpenStartTag(QStringLiteral("IMAGE"), false, true);
    xml.Attribute(QStringLiteral("navn"), QStringLiteral("a.jpg"));
    // An attribute with an empty value is left out entirely, as is "b" in the list below.
    xml.Attribute(QStringLiteral("tom"), QString());
    xml.CloseStartTag(false);
    xml.Element(QStringLiteral("Felt"), QStringLiteral("1 < 2"), true);
    // The list alternates names and values. The F tag starts on a new indented line because Felt
    // left a break pending.
    xml.EmptyTagWithAttributes(QStringLiteral("F"), {"a", "1", "b", "", "c", "3"}, true, false);
    xml.StartTagWithAttributes(QStringLiteral("G"), {}, true, false);
    xml.Text(QStringLiteral("t"));
    xml.EndTag(QStringLiteral("G"), false, true);
    // The break before </IMAGE> comes from G's end tag, and the indentation drops back to column 0
    // at this level.
    xml.EndTag(QStringLiteral("IMAGE"), false, false);
    EXPECT_EQ(xml.AsString(), QStringLiteral("<IMAGE navn=\"a.jpg\">\r\n"
                                             "   <Felt>1 &lt; 2</Felt>\r\n"
                                             "   <F a=\"1\" c=\"3\"/>\r\n"
                                             "   <G>t</G>\r\n"
                                             "</IMAGE>"));
}

TEST(XMLWriter, SingleBlankStaysOnTheLineAndKeepsTheBreakPending)
{
    TKavManualXMLWriter xml;
    xml.StartTag(QStringLiteral("a"), false, true);
    // The single blank is written straight after <a>. The break pending from StartTag is held back
    // and written, with indentation, only before the next tag.
    xml.Text(QStringLiteral(" "));
    xml.EmptyTag(QStringLiteral("b"), false, false);
    xml.Text(QStringLiteral("x"));
    EXPECT_EQ(xml.AsString(), QStringLiteral("<a> \r\n   <b/>x"));
}

TEST(XMLWriter, AttributeQuoting)
{
    struct Case
    {
        // Quoting picks single quotes for a value that holds double quotes but no single quote,
        // and otherwise uses double quotes with &quot;. Escaping always uses double quotes. Tab,
        // LF and CR become character references so a parser's attribute normalization cannot turn
        // them into spaces. The control character and the lone surrogate both become U+FFFD.
        QString value, quoted, escaped;
    } cases[] = {
        {"plain", "\"plain\"", "\"plain\""},
        {"say \"hi\"", "'say \"hi\"'", "\"say &quot;hi&quot;\""},
        {"it's \"x\"", "\"it's &quot;x&quot;\"", "\"it's &quot;x&quot;\""},
        {"a&b<c>d", "\"a&amp;b&lt;c&gt;d\"", "\"a&amp;b&lt;c&gt;d\""},
        {"1\t2\n3\r", "\"1&#9;2&#10;3&#13;\"", "\"1&#9;2&#10;3&#13;\""},
        {QString("x") + QChar(0x01) + QChar(0xD800), "\"x\uFFFD\uFFFD\"", "\"x\uFFFD\uFFFD\""},
        {"æ😀", "\"æ😀\"", "\"æ😀\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KavQuoteXMLAttribute(c.value), c.quoted);
        EXPECT_EQ(KavEscapeXMLAttribute(c.value), c.escaped);
    }
    TKavManualXMLWriter xml;
    // Entity quoting makes the writer use the escaped form instead of switching to single quotes.
    xml.SetUseEntityQuoting(true);
    xml.EmptyTagWithAttributes(QStringLiteral("a"), {"v", "say \"hi\""}, false, false);
    EXPECT_EQ(xml.AsString(), QStringLiteral("<a v=\"say &quot;hi&quot;\"/>"));
}

TEST(XMLWriter, AttributeListRules)
{
    TKavManualXMLWriter xml;
    xml.Attributes({});
    // An empty list writes nothing. The failed calls below also leave the buffer empty.
    EXPECT_EQ(xml.Size(), 0);
    try {
        xml.Attributes({"a", "1", "b"});
        FAIL() << "no exception";
    } catch (const EKavInternalError &e) {
        // The message gets a fixed prefix, and place() names the method that raised it.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Intern feil: ")));
        EXPECT_TRUE(e.message().contains(QStringLiteral(
            "AttributeNameAndValues must have an even number of elements/strings.")));
        EXPECT_EQ(e.place(), QStringLiteral("KavManualXMLWriter.Attributes"));
    }
    QStringList tooMany;
    // 51 name/value pairs, 102 strings, are over the writer's allowed count.
    for (int i = 0; i < 51; ++i)
        tooMany << QStringLiteral("n%1").arg(i) << QStringLiteral("v");
    EXPECT_THROW(xml.Attributes(tooMany), EKavAssertion);
    EXPECT_EQ(xml.Size(), 0);

    // With transliteration of PCDATA turned on, Text fails instead of writing.
    xml.SetTransliteratePCDataContent(true);
    EXPECT_THROW(xml.Text(QStringLiteral("x")), EKavError);
}

// Whatever the values hold, the document parses and gives them back.
TEST(XMLWriter, HostileValuesRoundTrip)
{
    const QString nasty =
        QStringLiteral("a & b < c > d \" ' ]]> -- \t tab\nlinje æøå 😀 &amp; <x/>");
    TKavManualXMLWriter xml;
    xml.WriteXMLDeclaration();
    // The w value tests that CR LF inside an attribute survives the round trip.
    xml.StartTagWithAttributes(QStringLiteral("Root"), {"v", nasty, "w", "x\r\ny"}, true, true);
    // "a--b-" must come out as "<!--a- -b- -->". XML forbids "--" inside a comment, and a comment
    // may not end with "-".
    xml.WriteComment(QStringLiteral("a--b-"));
    xml.WriteProcessingInstruction(QStringLiteral("pi"), QStringLiteral("x?>y"));
    xml.Element(QStringLiteral("E"), nasty + QStringLiteral("\r"), true);
    xml.OpenStartTag(QStringLiteral("C"), true, false);
    xml.CloseStartTag(false);
    // The value holds "]]>", which cannot appear unchanged inside one CDATA section, yet the
    // parsed text must equal nasty.
    xml.CData(nasty);
    xml.EndTag(QStringLiteral("C"), false, true);
    xml.OpenStartTag(QStringLiteral("T"), true, false);
    xml.CloseStartTag(false);
    // The BEL character is not allowed in XML, so the text comes back with U+FFFD in its place.
    xml.Text(nasty + QChar(0x07));
    xml.EndTag(QStringLiteral("T"), false, true);
    xml.EndTag(QStringLiteral("Root"), true, false);
    EXPECT_TRUE(xml.AsUtf8().contains("\xc3\xa6\xc3\xb8\xc3\xa5")); // UTF-8
    EXPECT_TRUE(xml.AsString().contains(QStringLiteral("<!--a- -b- -->")));

    const QDomDocument doc = KavParseXML(xml.AsUtf8());
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.attribute(QStringLiteral("v")), nasty);
    EXPECT_EQ(root.attribute(QStringLiteral("w")), QStringLiteral("x\r\ny"));
    // The trailing CR comes back. XML line-end normalization in the parser would drop a raw CR, so
    // the writer must encode it.
    EXPECT_EQ(KavGetTextContent(KavFindChildElement(root, QStringLiteral("E"))),
              nasty + QStringLiteral("\r"));
    EXPECT_EQ(KavGetTextContent(KavFindChildElement(root, QStringLiteral("C"))), nasty);
    EXPECT_EQ(KavGetTextContent(KavFindChildElement(root, QStringLiteral("T"))),
              nasty + QChar(0xFFFD));
}
