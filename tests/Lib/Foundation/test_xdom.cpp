/*
 * Tests the XML helpers in KAV_XDom: parsing from bytes, text and files under KavXMLLimits,
 * attribute lookup with a default, child lookup one level deep, and gathering the text of
 * descendants. Every parse goes through KavParseXML. Input that the parser refuses fails with an
 * EKavXMLError, and the tests match a fragment of its message. A helper given a null node fails
 * with an EKavAssertion. The helpers in the anonymous namespace only build inputs: a parse of a
 * literal, chains of nested elements, and a document of entities that expand into one another.
 */
#include "Lib/Foundation/KAV_XDom.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Uses the default limits, so literal inputs are checked the same way production input is.
QDomDocument parse(const char *text)
{
    return KavParseXML(QByteArray(text));
}

QByteArray nested(int depth)
{
    // Writes depth opening tags and then depth closing tags, so depth 2 gives <a><a></a></a>.
    // Depth 0 gives an empty array, which is not a document.
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

QByteArray billionLaughs()
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i)
        xml += "<!ENTITY lol" + QByteArray::number(i) + " \"" +
               ("&lol" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    return xml + "]>\n<lolz>&lol9;</lolz>";
}

} // namespace

TEST(XDom, AttributeLookupWithDefault)
{
    const QDomElement e = parse("<e tom=\"\" navn=\"Gjenstand\"/>").documentElement();
    EXPECT_EQ(KavGetAttributeDef(e, QStringLiteral("navn"), QStringLiteral("d")),
              QStringLiteral("Gjenstand"));
    // An attribute that is present but empty returns "" and not the default.
    EXPECT_EQ(KavGetAttributeDef(e, QStringLiteral("tom"), QStringLiteral("d")), QString(""));
    EXPECT_EQ(KavGetAttributeDef(e, QStringLiteral("mangler"), QStringLiteral("d")),
              QStringLiteral("d"));
    // Lookup is case-sensitive, so NAVN misses and the default comes back.
    EXPECT_EQ(KavGetAttributeDef(e, QStringLiteral("NAVN"), QStringLiteral("d")),
              QStringLiteral("d"));
    // A null element does not fall back to the default; it is a precondition failure.
    EXPECT_THROW(KavGetAttributeDef(QDomElement(), QStringLiteral("x"), QString()), EKavAssertion);
}

TEST(XDom, FindChildElementIsExactAndOneLevelDeep)
{
    // Each part of this input is a trap. The Group under x is too deep, the lowercase group
    // differs in case, and of the two direct Group children the first must win.
    const QDomDocument doc =
        parse("<r><x><Group id=\"deep\"/></x><group/><Group id=\"1\"/><Group id=\"2\"/></r>");
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(KavFindChildElement(root, QStringLiteral("Group")).attribute(QStringLiteral("id")),
              QStringLiteral("1"));
    EXPECT_TRUE(KavFindChildElement(root, QStringLiteral("GROUP")).isNull());
    // The lowercase group has no children, so a search inside it finds nothing, even though a
    // Group exists further down the tree.
    EXPECT_TRUE(KavFindChildElement(KavFindChildElement(root, QStringLiteral("group")),
                                    QStringLiteral("Group"))
                    .isNull());
    // The document node works as a parent too: its one direct element child is the root.
    EXPECT_EQ(KavFindChildElement(doc, QStringLiteral("r")), root);
    EXPECT_THROW(KavFindChildElement(QDomNode(), QStringLiteral("r")), EKavAssertion);
}

TEST(XDom, TextContentJoinsTextThroughDescendants)
{
    // Text and CDATA count in document order. The comment, the processing instruction and the
    // empty g add nothing, which gives "abcd<e>f".
    const QDomDocument doc =
        parse("<r>a<b>b<c>c</c><!-- not text -->d</b><![CDATA[<e>]]><?pi x?>f<g/></r>");
    EXPECT_EQ(KavGetTextContent(doc.documentElement()), QStringLiteral("abcd<e>f"));
    EXPECT_EQ(KavGetTextContent(doc.documentElement().lastChild()), QString());
    EXPECT_EQ(KavGetTextContent(doc), QStringLiteral("abcd<e>f"));
}

TEST(XDom, DoctypeWithoutDeclarationsIsAccepted)
{
    // A DOCTYPE that holds only a name is accepted. The predefined &amp; and the numeric reference
    // &#65; still resolve.
    const QDomDocument doc =
        parse("<?xml version=\"1.0\"?><!DOCTYPE Query><Query a='1'>x &amp; &#65;</Query>");
    EXPECT_EQ(KavGetTextContent(doc.documentElement()), QStringLiteral("x & A"));
    // 256 levels are within the default depth limit, while 100000 levels are refused below.
    EXPECT_NO_THROW(KavParseXML(nested(256)));
}

TEST(XDom, BadInputGivesAClearError)
{
    // Small limits let the size and node-count checks fire on short inputs.
    KavXMLLimits small;
    small.maxSize = 1000;
    small.maxNodes = 20;
    QByteArray manyAttributes = "<a";
    for (int i = 0; i < 100000; ++i)
        manyAttributes += " b" + QByteArray::number(i) + "=\"\"";
    manyAttributes += "/>";
    struct Case
    {
        const char *name;
        QByteArray xml;
        KavXMLLimits limits;
        const char *expected;
    } cases[] = {
        {"empty", "", {}, "Ugyldig XML"},
        {"unclosed", "<a>\n<b>\n</a>", {}, "Ugyldig XML på linje 3"},
        {"two roots", "<a/><b/>", {}, "Ugyldig XML"},
        {"undeclared entity", "<a>&nbsp;</a>", {}, "Ugyldig XML"},
        {"billion laughs", billionLaughs(), {}, "egne DTD-deklarasjoner"},
        {"external entity",
         "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
         {},
         "egne DTD-deklarasjoner"},
        {"external DTD entity",
         "<!DOCTYPE a SYSTEM \"http://example.com/a.dtd\"><a>&x;</a>",
         {},
         "entiteten \"x\""},
        {"deep nesting", nested(100000), {}, "for mange nivåer"},
        {"many attributes", manyAttributes, {}, "for mange attributter"},
        {"too big", QByteArray("<a>") + QByteArray(2000, 'x') + "</a>", small, "for stort"},
        {"many nodes", QByteArray("<a>") + QByteArray("<b/>").repeated(30) + "</a>", small,
         "for mange noder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case passes only when the message contains its fragment. Accepted input fails the
        // case, and so does an exception of another type, which propagates.
        try {
            KavParseXML(c.xml, c.limits);
            ADD_FAILURE() << "accepted";
        } catch (const EKavXMLError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.what();
        }
        // The same through the text entry point.
        EXPECT_THROW(KavParseXML(QString::fromUtf8(c.xml), c.limits), EKavError);
    }
}

TEST(XDom, LoadFileChecksTheSizeFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.xml"));
    {
        // Scoped so the file is closed before KavLoadXMLFile reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<Query><Node navn=\"Gjenstand\"/></Query>");
    }
    // QTemporaryDir removes the directory and the file when the test ends.
    const QDomDocument doc = KavLoadXMLFile(path);
    EXPECT_EQ(KavGetAttributeDef(KavFindChildElement(doc.documentElement(), QStringLiteral("Node")),
                                 QStringLiteral("navn"), QString()),
              QStringLiteral("Gjenstand"));
    KavXMLLimits tiny;
    tiny.maxSize = 10;
    // The file holds 39 bytes, over the maxSize of 10. A missing file gives the same exception
    // type as an oversized one.
    EXPECT_THROW(KavLoadXMLFile(path, tiny), EKavXMLError);
    EXPECT_THROW(KavLoadXMLFile(dir.filePath(QStringLiteral("missing.xml"))), EKavXMLError);
}
