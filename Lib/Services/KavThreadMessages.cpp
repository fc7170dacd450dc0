#include "Lib/Services/KavThreadMessages.h"

#include "Platform/KavExceptions.h"

#include <QCoreApplication>

namespace kav {

void KavShowThreadMessage(const QString &text, TMsgDlgType type)
{
    KavDialogRequest request;
    request.style = KavDialogStyle::MessageBox;
    request.type = type;
    request.caption = type == TMsgDlgType::mtCustom ? QCoreApplication::applicationName()
                                                    : kavMessageBoxCaption(type);
    request.text = text;
    request.buttons = {kavOkCaption()};
    request.defaultIndex = 0;
    request.cancelIndex = 0;
    presentDialog(request);
}

QString KavErrorText(const std::exception &error)
{
    if (const auto *kavError = dynamic_cast<const EKavError *>(&error))
        return kavError->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace kav
