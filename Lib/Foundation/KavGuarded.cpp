/*
 * Runs a piece of work and catches its exceptions: the silent abort returns false without a word,
 * and any other std::exception goes to a show callback. By default that callback is KavShowError,
 * which opens an error dialog.
 */
#include "Lib/Foundation/KavGuarded.h"

#include "Lib/Foundation/KavDialogPresenter.h"

namespace kav {

bool KavGuarded(const std::function<void()> &work)
{
    return KavGuarded(work, KavShowError);
}

bool KavGuarded(const std::function<void()> &work,
                const std::function<void(const std::exception &)> &show)
{
    // Exceptions not derived from std::exception are not caught here and propagate.
    try {
        work();
        return true;
    } catch (const EKavAbort &) {
        // The user chose to stop: nothing to say.
    } catch (const std::exception &e) {
        show(e);
    }
    return false;
}

void KavShowError(const std::exception &error)
{
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, KavErrorText(error)));
}

} // namespace kav
