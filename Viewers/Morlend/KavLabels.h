#pragma once

// Barcode labels of objects and storage places. The server composes the
// label; the client asks it for the code and the label text and sends the
// text raw to the label printer (U_KavDataMax.h).
//
// A new code is made and committed on a session of its own (a clone of the
// viewer's) before anything is printed, so the viewer's "Angre" never takes
// away a code that is already on a label, and the viewer's unsaved edits are
// neither committed nor waited for.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QString>

namespace kav {

class IKavRawPrinter;

// The collection the codes belong to.
inline constexpr char kBarcodeCollection[] = "morlend kvim";

// The code the object or place has, "-1" when it has none.
QString KavExistingBarcode(IKavDBServices &Services, qint64 Id);

// Prints the label of the object or place: at once when it has no code yet;
// else after the question "Det finnes allerede en strekkode. Vil du skrive ut
// en ny?" (No prints nothing). Printer null: the label printer of the run.
// Errors of the server and of the printer reach the caller.
void KavPrintBarcode(const IKavDBServicesPtr &Services, qint64 Id,
                     IKavRawPrinter *Printer = nullptr);

// Prints the label of Code (empty: the code is found or made first, and
// committed). Code "-1" is an internal error.
void KavPrintLabel(const IKavDBServicesPtr &Services, const QString &Code, qint64 Id,
                   IKavRawPrinter *Printer = nullptr);

// The settings key of the storage's top place text (stedtekst).
inline constexpr char kTopPlaceSettingKey[] = "Morlend/Toppsted";
QString KavTopPlaceText();
// The id of the top place, -1 when no place has that text.
int KavTopPlaceId(IKavDBServices &Services);

} // namespace kav
