#include "Lib/Skjemasystem/Control/F_BekreftOperasjon.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"

namespace kav {

namespace {

const QString kQuestion = QStringLiteral("Er du sikker på at du ønsker å utføre operasjonen:");

} // namespace

QStringList &KavSkippedConfirmationIDs()
{
    static QStringList ids;
    return ids;
}

bool TfrmBekreftOperasjon::Confirm(const IKavOperationPtr &Operation)
{
    KAV_ASSERT(Operation, "TfrmBekreftOperasjon.Confirm: no operation");
    const QString id = QString::number(Operation->GetID());
    if (KavSkippedConfirmationIDs().contains(id))
        return true;

    KavDialogRequest request;
    request.style = KavDialogStyle::SuppressibleMessage;
    request.caption = QStringLiteral("Bekreft operasjon");
    request.type = TMsgDlgType::mtConfirmation;
    request.text = kQuestion + QLatin1Char('\n') + Operation->GetTitle();
    request.buttons = {kavOkCaption(), kavCancelCaption()};
    request.defaultIndex = 0;
    request.cancelIndex = 1;
    request.offerSuppress = true;
    request.suppressCaption = QStringLiteral("Ikke be om bekreftelse neste gang");
    const KavDialogAnswer answer = presentDialog(request);
    const bool ok = answer.button == 0;
    // Only a confirmed run may switch the question off: a tick followed by
    // Avbryt must not make the next run go ahead unasked.
    if (ok && answer.suppress)
        KavSkippedConfirmationIDs().append(id);
    return ok;
}

bool TfrmBekreftDrastiskOperasjon::Confirm(const IKavOperationPtr &Operation)
{
    KAV_ASSERT(Operation, "TfrmBekreftDrastiskOperasjon.Confirm: no operation");
    KavDialogRequest request;
    request.style = KavDialogStyle::SuppressibleMessage;
    request.caption = QStringLiteral("Bekreft *DRASTISK* operasjon");
    request.type = TMsgDlgType::mtWarning;
    request.text = QStringLiteral("Drastisk operasjon!") + QStringLiteral("\n\n") + kQuestion +
                   QLatin1Char('\n') + Operation->GetTitle();
    request.buttons = {kavOkCaption(), kavCancelCaption()};
    // Enter alone must not run a drastic operation.
    request.defaultIndex = 1;
    request.cancelIndex = 1;
    request.offerSuppress = false;
    return presentDialog(request).button == 0;
}

} // namespace kav
