#pragma once

// Helpers the collection viewers share: the address of a museum number's page
// in the accession catalogue, and opening it in the user's web browser.

#include <QString>
#include <QUrl>

namespace kav {

// The settings key (QSettings) of the accession server's base address,
// scheme and host, e.g. "https://tilvekst.museum.no".
inline constexpr char kAccessionServerSettingKey[] = "Morlend/Tilvekstserver";
// The base address used while the setting is empty.
inline constexpr char kAccessionServerDefault[] = "http://tilvekst";
// The catalogue page of one number under the base address.
inline constexpr char kAccessionPagePath[] = "/perl/arkeologi/visetekst.cgi";

// The accession server's base address from the settings (or the default).
QString AccessionServerAddress();

enum class AccessionCase { Keep, Upper };

// The catalogue address of MuseumNumber under BaseAddress: the number
// upper-cased when asked, a leading "KTW" written "TW" (the catalogue files
// those numbers without the K), and sent as the query item "mnr", encoded so
// that "&", "#", "+" and blanks reach the server as typed. An empty (invalid)
// URL when the base address is not http or https.
QUrl AccessionAddress(const QString &BaseAddress, const QString &MuseumNumber, AccessionCase Case);

// Opens the number's catalogue page (upper-cased, on the configured server) in
// the user's default web browser. False when nothing was opened; the caller
// tells the user (KavShellOpenFailedText).
[[nodiscard]] bool OpenAccessionPage(const QString &MuseumNumber);

} // namespace kav
