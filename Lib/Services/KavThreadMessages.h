#pragma once

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavErrorText.h" // the text a worker reports for an error

#include <QString>

#include <exception>

namespace kav {

// Shows a message box with an OK button through the dialog presenter (GUI
// thread only). Plain messages (no icon) carry the application's name.
void KavShowThreadMessage(const QString &text, TMsgDlgType type = TMsgDlgType::mtCustom);

} // namespace kav
