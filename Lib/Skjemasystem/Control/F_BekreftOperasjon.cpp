/*
 * Asks the user, through the dialog presenter, to confirm an operation before it runs. The normal
 * question keeps its opt-out as the operation's id in the process-wide list
 * KavSkippedConfirmationIDs, which lasts only for the run. The drastic question offers no suppress
 * box and consults no list, so it is asked each time.
 */
#include "Lib/Skjemasystem/Control/F_BekreftOperasjon.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"

namespace kav {

namespace {

const QString kQuestion = QStringLiteral("Er du sikker på at du ønsker å utføre operasjonen:");

} // namespace

QStringList &KavSkippedConfirmationIDs()
{
    // A function-local static made on first use, so every caller shares one list until the program
    // ends.
    static QStringList ids;
    return ids;
}

bool TfrmBekreftOperasjon::Confirm(const IKavOperationPtr &Operation)
{
    KAV_ASSERT(Operation, "TfrmBekreftOperasjon.Confirm: no operation");
    // Ids are kept as decimal text, so operation 42 is stored and looked up as "42".
    const QString id = QString::number(Operation->GetID());
    if (KavSkippedConfirmationIDs().contains(id))
        return true;

    // OK (button 0) is the default here; the suppress box's tick comes back in answer.suppress.
    const KavDialogAnswer answer = presentDialog(
        kavDialogRequest(TMsgDlgType::mtConfirmation,
                         kQuestion + QLatin1Char('\n') + Operation->GetTitle())
            .withStyle(KavDialogStyle::SuppressibleMessage)
            .withCaption(QStringLiteral("Bekreft operasjon"))
            .withButtons({kavOkCaption(), kavCancelCaption()}, 0, 1)
            .withSuppressBox(true, QStringLiteral("Ikke be om bekreftelse neste gang")));
    // Any other answer, closing the dialog included, counts as a refusal.
    const bool ok = answer.button == 0;
    // Only a confirmed run may switch the question off: a tick followed by
    // Avbryt must not make the next run go ahead unasked.
    if (ok && answer.suppress)
        KavSkippedConfirmationIDs().append(id);
    return ok;
}

bool TfrmBekreftDrastiskOperasjon::Confirm(const IKavOperationPtr &Operation)
{
    // The skip list is neither read nor written here, so a tick given to the normal question never
    // skips this one.
    KAV_ASSERT(Operation, "TfrmBekreftDrastiskOperasjon.Confirm: no operation");
    // Enter alone must not run a drastic operation: Avbryt is the default.
    return presentDialog(kavDialogRequest(TMsgDlgType::mtWarning,
                                          QStringLiteral("Drastisk operasjon!") +
                                              QStringLiteral("\n\n") + kQuestion +
                                              QLatin1Char('\n') + Operation->GetTitle())
                             .withStyle(KavDialogStyle::SuppressibleMessage)
                             .withCaption(QStringLiteral("Bekreft *DRASTISK* operasjon"))
                             .withButtons({kavOkCaption(), kavCancelCaption()}, 1, 1))
               .button == 0;
}

} // namespace kav
