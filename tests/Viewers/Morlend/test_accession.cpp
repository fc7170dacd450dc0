// The accession catalogue address of a museum number, and opening it in the
// user's browser.

#include "Viewers/Morlend/FellesUnitMorlend.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QSettings>
#include <QUrl>

using namespace kav;

namespace {

struct AddressCase
{
    const char *base;
    const char *number;
    AccessionCase mode;
    const char *expected; // empty: refused
};

const AddressCase kAddressCases[] = {
    // Upper-cased, and a leading KTW loses its K.
    {"http://tilvekst", "ktw123", AccessionCase::Upper,
     "http://tilvekst/perl/arkeologi/visetekst.cgi?mnr=TW123"},
    {"http://tilvekst", "c12345/2", AccessionCase::Upper,
     "http://tilvekst/perl/arkeologi/visetekst.cgi?mnr=C12345%2F2"},
    // "KTW" elsewhere in the number is left alone.
    {"http://tilvekst", "C1KTW2", AccessionCase::Upper,
     "http://tilvekst/perl/arkeologi/visetekst.cgi?mnr=C1KTW2"},
    {"http://tilvekst", "ktwktw", AccessionCase::Upper,
     "http://tilvekst/perl/arkeologi/visetekst.cgi?mnr=TWKTW"},
    // Kept as typed: a lower-case ktw is no KTW.
    {"http://tilvekst", "ktw123", AccessionCase::Keep,
     "http://tilvekst/perl/arkeologi/visetekst.cgi?mnr=ktw123"},
    {"http://tilvekst", "KTW12", AccessionCase::Keep,
     "http://tilvekst/perl/arkeologi/visetekst.cgi?mnr=TW12"},
    // Delimiters of the query travel encoded.
    {"https://t.example.no:8443", "A&B#C+D E=F?", AccessionCase::Keep,
     "https://t.example.no:8443/perl/arkeologi/visetekst.cgi?mnr=A%26B%23C%2BD%20E%3DF%3F"},
    {"http://t/", "æ%", AccessionCase::Upper,
     "http://t/perl/arkeologi/visetekst.cgi?mnr=%C3%86%25"},
    {"http://t/katalog/", "1", AccessionCase::Upper,
     "http://t/katalog/perl/arkeologi/visetekst.cgi?mnr=1"},
    // Only http and https servers.
    {"file:///etc", "1", AccessionCase::Upper, ""},
    {"ftp://t", "1", AccessionCase::Upper, ""},
    {"tilvekst", "1", AccessionCase::Upper, ""},
    {"", "1", AccessionCase::Upper, ""},
};

} // namespace

TEST(AccessionAddress, TableOfNumbers)
{
    for (const AddressCase &c : kAddressCases) {
        SCOPED_TRACE(std::string(c.base) + " " + c.number);
        const QUrl url =
            AccessionAddress(QString::fromUtf8(c.base), QString::fromUtf8(c.number), c.mode);
        if (*c.expected == 0) {
            EXPECT_FALSE(url.isValid()) << url.toString().toStdString();
            continue;
        }
        EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(), c.expected);
    }
}

// Catches what the desktop would be asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

TEST(AccessionAddress, OpenAccessionPageHandsTheAddressToTheBrowser)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QSettings settings;
    const QVariant before = settings.value(QLatin1String(kAccessionServerSettingKey));
    settings.setValue(QLatin1String(kAccessionServerSettingKey),
                      QStringLiteral("https://tilvekst.example.no"));

    EXPECT_TRUE(OpenAccessionPage(QStringLiteral("ktw5+1")));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(
        catcher.opened[0].toString(QUrl::FullyEncoded),
        QStringLiteral("https://tilvekst.example.no/perl/arkeologi/visetekst.cgi?mnr=TW5%2B1"));

    // A server that is no web server opens nothing.
    settings.setValue(QLatin1String(kAccessionServerSettingKey), QStringLiteral("file:///etc"));
    EXPECT_FALSE(OpenAccessionPage(QStringLiteral("C1")));
    EXPECT_EQ(catcher.opened.size(), 1);

    if (before.isValid())
        settings.setValue(QLatin1String(kAccessionServerSettingKey), before);
    else
        settings.remove(QLatin1String(kAccessionServerSettingKey));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

#include "test_accession.moc"
