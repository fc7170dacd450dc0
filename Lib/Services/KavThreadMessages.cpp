#include "Lib/Services/KavThreadMessages.h"

#include "Platform/KavExceptions.h"

#include <QCoreApplication>

namespace kav {

void KavShowThreadMessage(const QString &text, TMsgDlgType type)
{
    presentDialog(kavDialogRequest(type, text));
}

QString KavErrorText(const std::exception &error)
{
    if (const auto *kavError = dynamic_cast<const EKavError *>(&error))
        return kavError->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace kav
