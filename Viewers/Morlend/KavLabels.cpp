/*
 * Looks up, creates and prints barcode labels for an object or place, and finds the storage's top
 * place. KavPrintBarcode asks KavExistingBarcode for the code reached through relation rows. With
 * no code it prints at once; otherwise it asks the user first, and on the first button
 * KavPrintLabel prints the existing code. KavPrintLabel makes a missing code on a cloned session
 * that it commits or rolls back, has the server build the label text on the caller's session, and
 * sends that text raw to a printer. The top place text comes from settings with a default, and its
 * id comes from the sted table.
 */
#include "Viewers/Morlend/KavLabels.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/U_KavDataMax.h"

#include <QSettings>

namespace kav {

namespace {
const QString kSource = QStringLiteral("KavLabels");
}

QString KavExistingBarcode(IKavDBServices &Services, qint64 Id)
{
    // Two relation hops: from Id to an intermediate node, then that node's 'har strekkodeid'
    // relation to an appellation row; "-1" is returned when nothing matches.
    return Services.SelectString(
        SqlStatement("select app_verdi from relasjon t, relasjon r, appellation where t.fra_id = "
                     ":id and t.til_id = r.fra_id and r.typerelasjon = 'har strekkodeid' and "
                     "r.til_id = appid order by appid")
            .bind(QStringLiteral("id"), Id),
        QStringLiteral("-1"));
}

void KavPrintBarcode(const IKavDBServicesPtr &Services, qint64 Id, IKavRawPrinter *Printer)
{
    KAV_ASSERT(Services, "KavPrintBarcode: services");
    const QString existing = KavExistingBarcode(*Services, Id);
    // "-1" means no code, and an empty code makes KavPrintLabel find or make one.
    if (existing == QLatin1String("-1")) {
        KavPrintLabel(Services, QString(), Id, Printer);
        return;
    }
    const KavDialogAnswer answer = presentDialog(
        kavDialogRequest(
            TMsgDlgType::mtConfirmation,
            QStringLiteral("Det finnes allerede en strekkode. Vil du skrive ut en ny?"))
            .withButtons({kavYesCaption(), kavNoCaption()}, 0, 1));
    // Only button 0, the yes caption, prints; any other answer prints nothing.
    if (answer.button == 0)
        KavPrintLabel(Services, existing, Id, Printer);
}

void KavPrintLabel(const IKavDBServicesPtr &Services, const QString &Code, qint64 Id,
                   IKavRawPrinter *Printer)
{
    KAV_ASSERT(Services, "KavPrintLabel: services");
    // "-1" would otherwise be printed as if it were a code, so callers turn it into an empty
    // string first.
    KAV_ASSERT(Code != QLatin1String("-1"), "KavPrintLabel: Code <> -1");
    QString code = Code;
    if (code.isEmpty()) {
        // The clone's Commit covers only the new code, not the viewer's pending edits.
        const IKavDBServicesPtr own = Services->Clone();
        TKavMuseumPackage package;
        own->AssignConnectionTo(&package);
        try {
            code = package
                       .FINNLAGUNIKIDFOROBJEKT(QString::number(Id),
                                               QString::fromLatin1(kBarcodeCollection), QVariant())
                       .toString();
            own->Commit();
        } catch (...) {
            // The failed code is rolled back on the clone, and the error still reaches the caller.
            own->Rollback();
            throw;
        }
    }
    TKavMuseumPackage reader;
    Services->AssignConnectionTo(&reader);
    const QString label = reader.LAGSTREKKODELAPP(code).toString();
    // configured keeps the label printer alive until PrintRaw returns, because Printer then points
    // into it.
    std::shared_ptr<IKavRawPrinter> configured;
    if (!Printer) {
        configured = KavLabelPrinter();
        Printer = configured.get();
    }
    TKavDataMaxPrinter().PrintRaw(label, *Printer);
}

QString KavTopPlaceText()
{
    const QString text = QSettings().value(QLatin1String(kTopPlaceSettingKey)).toString();
    // Both an unset key and an empty value give the default.
    return text.isEmpty() ? QStringLiteral("Magasinbygg Nord") : text;
}

int KavTopPlaceId(IKavDBServices &Services)
{
    return Services.SelectInteger(SqlStatement("select stedid from sted where stedtekst = :t")
                                      .bind(QStringLiteral("t"), KavTopPlaceText()),
                                  -1);
}

} // namespace kav
