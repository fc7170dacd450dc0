/*
 * Builds the accession catalogue address of a museum number and opens it in the default browser.
 * AccessionServerAddress reads the base address from QSettings. AccessionAddress checks that
 * address, appends the page path and adds the number in encoded form. OpenAccessionPage joins the
 * two and returns false when the address is invalid or the shell open fails.
 */
#include "Viewers/Morlend/FellesUnitMorlend.h"

#include "Lib/Foundation/Kav_Misc.h"

#include <QSettings>
#include <QUrlQuery>

namespace kav {

QString AccessionServerAddress()
{
    const QString value =
        QSettings().value(QLatin1String(kAccessionServerSettingKey)).toString().trimmed();
    return value.isEmpty() ? QString::fromLatin1(kAccessionServerDefault) : value;
}

QUrl AccessionAddress(const QString &BaseAddress, const QString &MuseumNumber, AccessionCase Case)
{
    QUrl url(BaseAddress.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();

    QString number = Case == AccessionCase::Upper ? MuseumNumber.toUpper() : MuseumNumber;
    // The check is case-sensitive: with Keep, "ktw12" stays as it is, while Upper makes it "KTW12"
    // and then "TW12".
    if (number.startsWith(QLatin1String("KTW")))
        number.remove(0, 1);

    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String(kAccessionPagePath));
    // QUrlQuery leaves "+" as it is, which a server reads as a blank: encode
    // it (and every other delimiter) here, and hand the text over as encoded.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mnr"), QString::fromLatin1(QUrl::toPercentEncoding(number)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

bool OpenAccessionPage(const QString &MuseumNumber)
{
    const QUrl url = AccessionAddress(AccessionServerAddress(), MuseumNumber, AccessionCase::Upper);
    if (!url.isValid())
        return false;
    return KavShellOpen(url.toString(QUrl::FullyEncoded));
}

} // namespace kav
