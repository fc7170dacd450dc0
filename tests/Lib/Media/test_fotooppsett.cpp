// The photo-import settings: the elements written, what is read back, the
// texts refused whole (nothing taken from them), both groups after loading
// whichever root the text has, and the control mappings.

#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Foundation/Kav_ManualXMLWriter.h"
#include "Lib/Media/U_BildeInnlegging.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/TestFiles.h"

#include <QDate>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

QDomElement rootOf(const QString &xml)
{
    return KavParseXML(xml).documentElement();
}

// SaveToXML leaves the IMAGE element open, so the helper closes it before taking the text.
QString elementXML(const TFotoOppsett &s)
{
    TKavManualXMLWriter w;
    s.SaveToXML(w);
    w.EndTag(QStringLiteral("IMAGE"), false, false);
    return w.AsString();
}

QStringList attributeNames(const QString &xml)
{
    // Collects the names of the root's attributes.
    const QDomNamedNodeMap attrs = rootOf(xml).attributes();
    QStringList names;
    for (int i = 0; i < attrs.count(); ++i)
        names.append(attrs.item(i).nodeName());
    // Sorted so the comparison does not depend on the order of attributes after parsing.
    names.sort();
    return names;
}

QString refusal(const QString &text)
{
    // Both groups get a marker value first, so any partial load of a refused text would show as a
    // changed field.
    TFotoOppsett digital(true), analog(false);
    digital.Hardware = QStringLiteral("før");
    analog.BaseMaterial = QStringLiteral("før");
    try {
        KavLoadFotoOppsett(text, digital, analog);
    } catch (const EKavError &e) {
        // Nothing of a refused text is taken.
        EXPECT_EQ(digital.Hardware, QStringLiteral("før"));
        EXPECT_EQ(analog.BaseMaterial, QStringLiteral("før"));
        return e.message();
    }
    // An empty string means the text was accepted.
    return QString();
}

} // namespace

TEST(FotoOppsett, ElementsCarryOnlyTheirOwnAttributes)
{
    TFotoOppsett camera(true);
    camera.Hardware = QStringLiteral("Nikon");
    EXPECT_EQ(attributeNames(elementXML(camera)),
              (QStringList{"er_digital_master", "hardware", "rec_process", "subpath", "type"}));
    EXPECT_EQ(rootOf(elementXML(camera)).attribute("type"), QStringLiteral("Digital_Foto"));

    TFotoOppsett analog(false);
    analog.Software = QStringLiteral("Fremkalt i D76");
    analog.PersonId = 0;
    // Both 0 and -1 count as no value: neither person_id nor rolle_id is written.
    analog.RoleId = -1;
    const QDomElement e = rootOf(elementXML(analog));
    EXPECT_EQ(e.attribute("type"), QStringLiteral("Analog_Foto"));
    // For an analog element the Software field is written under filmopplysninger, not under
    // software.
    EXPECT_EQ(e.attribute("filmopplysninger"), QStringLiteral("Fremkalt i D76"));
    for (const char *absent : {"er_digital_master", "subpath", "software", "person_id", "rolle_id"})
        EXPECT_FALSE(e.hasAttribute(absent)) << absent;

    TFotoOppsett copy(true);
    copy.IsDigitalCopy = true;
    // A digital copy is written with rec_process 2.
    EXPECT_EQ(rootOf(elementXML(copy)).attribute("rec_process"), QStringLiteral("2"));
}

TEST(FotoOppsett, WhatIsSavedReadsBackExceptTheDate)
{
    TFotoOppsett s(false);
    s.Format = "6x6";
    // Formatted in the current locale's short format, which is the form the save accepts.
    s.Date = QLocale().toString(QDate(2024, 5, 17), QLocale::ShortFormat);
    s.Hardware = "Hasselblad";
    // The ampersand, quotes and angle brackets here and in Collection check that escaping survives
    // the round trip.
    s.Settings = "f/8 & 1/125 \"sol\"";
    s.Software = "D76";
    s.Collection = "Samling <A>";
    s.PersonId = 7;
    s.RoleId = 2;
    s.Colour = "1";
    s.Positive = "0";
    s.ReflexCopy = "";
    s.BaseMaterial = "Glass";
    // The target starts digital, so the analog result must come from the type attribute.
    TFotoOppsett back(true);
    back.ReadXMLValues(rootOf(elementXML(s)));
    TFotoOppsett expected = s;
    // The date is the one field that does not come back: it is expected to be empty after reading.
    expected.Date.clear();
    for (auto [a, b] : {std::pair{back.Format, expected.Format},
                        {back.Hardware, expected.Hardware},
                        {back.Settings, expected.Settings},
                        {back.Software, expected.Software},
                        {back.Collection, expected.Collection},
                        {back.Colour, expected.Colour},
                        {back.Positive, expected.Positive},
                        {back.ReflexCopy, expected.ReflexCopy},
                        {back.BaseMaterial, expected.BaseMaterial},
                        {back.Date, expected.Date}})
        EXPECT_EQ(a, b);
    EXPECT_FALSE(back.IsDigital);
    EXPECT_EQ(back.PersonId, 7);
    EXPECT_EQ(back.RoleId, 2);
}

TEST(FotoOppsett, ADateThatIsNoneRefusesTheSave)
{
    TFotoOppsett s(true);
    s.Date = QStringLiteral("i fjor sommer");
    // Saving throws when the date cannot be read.
    EXPECT_THROW(elementXML(s), EKavError);
}

TEST(FotoOppsett, TypeIsReadWithoutRegardToCase)
{
    TFotoOppsett s(false);
    s.ReadXMLValues(rootOf(QStringLiteral("<IMAGE type=\"digital_kopi\"/>")));
    EXPECT_TRUE(s.IsDigital);
    // digital_kopi in lower case sets both IsDigital and IsDigitalCopy.
    EXPECT_TRUE(s.IsDigitalCopy);
    s.ReadXMLValues(rootOf(QStringLiteral("<IMAGE type=\"ANALOG_FOTO\"/>")));
    EXPECT_FALSE(s.IsDigital);
}

TEST(FotoOppsett, TextsThatCannotBeReadWholeAreRefusedWithTheirReason)
{
    const QString deep = QString("<IMAGE type=\"Digital_Foto\">").repeated(1) +
                         QString("<a>").repeated(20) + QString("</a>").repeated(20) + "</IMAGE>";
    const QString large = "<IMAGE type=\"Digital_Foto\" hardware=\"" +
                          QString(kKavFotoOppsettMaxSize, QLatin1Char('x')) + "\"/>";
    const struct
    {
        const char *name;
        QString text;
        QString messagePart;
    } cases[] = {
        {"not xml", "dette er ikke XML", ""},
        {"dtd",
         "<!DOCTYPE IMAGE [<!ENTITY x \"y\">]><IMAGE type=\"Digital_Foto\" hardware=\"&x;\"/>", ""},
        {"too deep", deep, ""},
        {"too large", large, ""},
        {"unknown type", "<IMAGE type=\"Polaroid\"/>",
         "Typen er verken 'digital_foto' eller 'digital_kopi' eller 'analog': Polaroid"},
        {"tri-state", "<IMAGE type=\"Analog_Foto\" fargebilde=\"2\"/>", "fargebilde: '2'"},
        {"tri-state nested",
         "<IMAGE type=\"Analog_Foto\"><IMAGE type=\"Digital_Kopi\" reflekskopi=\"ja\"/></IMAGE>",
         "reflekskopi: 'ja'"},
        {"person id", "<IMAGE type=\"Digital_Foto\" person_id=\"sju\"/>", "person_id: 'sju'"},
        {"root", "<BILDE type=\"Digital_Foto\"/>", "IMAGE-element som rot"},
        {"two digital", "<IMAGE type=\"Digital_Foto\"><IMAGE type=\"Digital_Kopi\"/></IMAGE>",
         "digitalt IMAGE-element inne i et analogt"},
    };
    for (const auto &c : cases) {
        const QString message = refusal(c.text);
        EXPECT_FALSE(message.isEmpty()) << c.name;
        // The message is printed on failure so that a wrong reason is visible.
        EXPECT_TRUE(message.contains(c.messagePart)) << c.name << ": " << message.toStdString();
    }
}

TEST(FotoOppsett, AFileIsRefusedBeforeItIsReadWhenTooLarge)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("stor.KAV_Settings");
    // Ten bytes over the limit.
    writeFile(path, QByteArray(kKavFotoOppsettMaxSize + 10, ' '));
    EXPECT_THROW(KavReadFotoOppsettFile(path), EKavError);
}

TEST(FotoOppsett, AfterLoadingGroupOneIsDigitalAndGroupTwoAnalog)
{
    TFotoOppsett digital(true), analog(false);
    // Values of an earlier file must not survive a file that lacks them.
    analog.BaseMaterial = QStringLiteral("Nitrat");
    digital.Hardware = QStringLiteral("gammel");

    // An analog root fills the analog group.
    KavLoadFotoOppsett(QStringLiteral("<IMAGE type=\"Analog_Foto\" hardware=\"Leica\"/>"), digital,
                       analog);
    EXPECT_FALSE(analog.IsDigital);
    EXPECT_EQ(analog.Hardware, QStringLiteral("Leica"));
    // The field absent from the text is cleared, not kept.
    EXPECT_TRUE(analog.BaseMaterial.isEmpty());
    EXPECT_TRUE(digital.IsDigital);
    // The digital group becomes an empty digital group.
    EXPECT_FALSE(digital.HasValues());

    // What the user then enters in group 1 is written as the digital copy.
    digital.Hardware = QStringLiteral("Epson");
    // With analog values present, the text has an analog root, and the digital group is nested
    // inside it as a Digital_Kopi element.
    const QDomElement root = rootOf(KavFotoOppsettToXML(digital, analog));
    EXPECT_EQ(root.attribute("type"), QStringLiteral("Analog_Foto"));
    const QDomElement nested = KavFindChildElement(root, QStringLiteral("IMAGE"));
    EXPECT_EQ(nested.attribute("type"), QStringLiteral("Digital_Kopi"));
    EXPECT_EQ(nested.attribute("hardware"), QStringLiteral("Epson"));

    // A digital root leaves group 2 empty and analog.
    analog.BaseMaterial = QStringLiteral("Glass");
    KavLoadFotoOppsett(QStringLiteral("<IMAGE type=\"Digital_Foto\" hardware=\"Nikon\"/>"), digital,
                       analog);
    EXPECT_EQ(digital.Hardware, QStringLiteral("Nikon"));
    EXPECT_FALSE(analog.IsDigital);
    // A digital root resets the analog group to no values.
    EXPECT_FALSE(analog.HasValues());

    // An analog root holding the digital element fills both.
    KavLoadFotoOppsett(QStringLiteral("<IMAGE type=\"Analog_Foto\" basemateriale=\"Glass\">"
                                      "<IMAGE type=\"Digital_Kopi\" hardware=\"Epson\"/></IMAGE>"),
                       digital, analog);
    EXPECT_EQ(analog.BaseMaterial, QStringLiteral("Glass"));
    EXPECT_EQ(digital.Hardware, QStringLiteral("Epson"));
    EXPECT_TRUE(digital.IsDigitalCopy);
}

TEST(FotoOppsett, TextWithoutAnalogValuesIsTheDigitalElementAlone)
{
    TFotoOppsett digital(true), analog(false);
    const QDomElement root = rootOf(KavFotoOppsettToXML(digital, analog));
    EXPECT_EQ(root.attribute("type"), QStringLiteral("Digital_Foto"));
    // With no analog values, the digital element is written alone, with no nested IMAGE.
    EXPECT_TRUE(KavFindChildElement(root, QStringLiteral("IMAGE")).isNull());
    analog.Colour = QStringLiteral("0");
    digital = TFotoOppsett(true);
    // An analog group with a value and an empty digital group give an analog root with no nested
    // element.
    const QDomElement analogOnly = rootOf(KavFotoOppsettToXML(digital, analog));
    EXPECT_EQ(analogOnly.attribute("type"), QStringLiteral("Analog_Foto"));
    EXPECT_TRUE(KavFindChildElement(analogOnly, QStringLiteral("IMAGE")).isNull());
}

TEST(FotoOppsett, ControlMappings)
{
    const struct
    {
        int index;
        QString value;
    } tri[] = {{0, ""}, {1, "1"}, {2, "0"}};
    for (const auto &c : tri) {
        EXPECT_EQ(KavTriStateFromIndex(c.index), c.value);
        EXPECT_EQ(KavTriStateToIndex(c.value), c.index);
    }
    // Any value outside the three throws.
    EXPECT_THROW(KavTriStateToIndex(QStringLiteral("2")), EKavError);

    const struct
    {
        Qt::CheckState state;
        QString value;
    } box[] = {{Qt::Unchecked, "0"}, {Qt::Checked, "1"}, {Qt::PartiallyChecked, ""}};
    for (const auto &c : box) {
        EXPECT_EQ(KavReflexCopyFromCheckState(c.state), c.value);
        EXPECT_EQ(KavReflexCopyToCheckState(c.value), c.state);
    }
}

TEST(FotoOppsettDataObjekt, PersonNameIsLookedUpOnlyForAnId)
{
    auto services = servicesFor(demo::kBruker);
    TFotoOppsettDataObjekt s(true, services);
    s.LoadFromXML(rootOf(QStringLiteral("<IMAGE type=\"Digital_Foto\" person_id=\"1\"/>")));
    // For a person id the name is looked up, and it is compared against the person table directly.
    EXPECT_EQ(s.PersonName, TestDatabase::shared().scalar(
                                "select navn from kav_felles.person where person_id=1"));
    s.LoadFromXML(rootOf(QStringLiteral("<IMAGE type=\"Digital_Foto\" person_id=\"0\"/>")));
    // Id 0 yields an empty name.
    EXPECT_TRUE(s.PersonName.isEmpty());
}
