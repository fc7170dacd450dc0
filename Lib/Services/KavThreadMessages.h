#pragma once

#include "Lib/Foundation/KavDialogPresenter.h"

#include <QString>

#include <exception>

namespace kav {

// Shows a message box with an OK button through the dialog presenter (GUI
// thread only). Plain messages (no icon) carry the application's name.
void KavShowThreadMessage(const QString &text, TMsgDlgType type = TMsgDlgType::mtCustom);

// The text a worker thread reports for an error it caught: the user-facing
// message of the system's own errors (database errors included), what() of
// other exceptions.
QString KavErrorText(const std::exception &error);

} // namespace kav
