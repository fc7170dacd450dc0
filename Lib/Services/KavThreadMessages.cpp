/*
 * Hands a message to the dialog presenter as a request of the given type.
 */
#include "Lib/Services/KavThreadMessages.h"

#include "Platform/KavExceptions.h"

#include <QCoreApplication>

namespace kav {

void KavShowThreadMessage(const QString &text, TMsgDlgType type)
{
    presentDialog(kavDialogRequest(type, text));
}

} // namespace kav
