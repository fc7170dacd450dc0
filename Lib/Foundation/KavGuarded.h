#pragma once

// The one doorway between a user's action and the exceptions it may raise,
// for slots and event handlers: nothing is thrown into Qt's event loop.

#include "Platform/KavErrorText.h"

#include <exception>
#include <functional>

namespace kav {

// Runs `work`; the silent abort (EKavAbort) ends it without a word, any other
// exception is handed to `show`. Answers whether `work` ran to its end. A
// window passes its own `show` where it shows errors its own way (another
// text, another box); the default is KavShowError.
bool KavGuarded(const std::function<void()> &work);
bool KavGuarded(const std::function<void()> &work,
                const std::function<void(const std::exception &)> &show);

// An error message box with KavErrorText(error), through the installed presenter.
void KavShowError(const std::exception &error);

} // namespace kav
