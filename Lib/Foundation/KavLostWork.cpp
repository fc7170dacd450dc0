#include "Lib/Foundation/KavLostWork.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Platform/PgSession.h"

namespace kav {

bool KavDropLostWork(IKavLostWork &Window, KavAfterLoss Then)
{
    PgSession *session = Window.LostWorkSession();
    if (!session || !session->uncommittedWorkLost())
        return false;
    try {
        Window.DropLostEdits();
    } catch (const std::exception &) {
        // Nothing of it is on the server any more; the read again shows what is.
    }
    try {
        // Ends the transaction that went with the connection (no round trip).
        session->rollback();
    } catch (const std::exception &) {
        // As above.
    }
    if (Then != KavAfterLoss::Discard) {
        QString text = QStringLiteral(
            "Forbindelsen til databasen ble brutt, og endringene som ikke var lagret, er tapt.");
        if (Then == KavAfterLoss::ReadAgain)
            text += QLatin1Char(' ') + Window.ReadAgainWords();
        presentDialog(kavDialogRequest(TMsgDlgType::mtWarning, text));
    }
    if (Then != KavAfterLoss::Leave)
        KavGuarded([&Window] { Window.ReadAgainAfterLoss(); });
    return true;
}

} // namespace kav
