#include "Lib/Services/KavSessionMonitorUi.h"

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Services/KavBlockedSessionQuestion.h"

namespace kav {

namespace {

// Made and dropped on the GUI thread only.
std::shared_ptr<KavBlockedSessionQuestion> theQuestion;

} // namespace

TKavDoaSessionMonitor &KavStartSessionMonitorWithQuestion(KavSessionMonitorOptions options)
{
    ensureDialogPresenter();
    theQuestion = KavBlockedSessionQuestion::install();
    return KavStartSessionMonitor(std::move(options), theQuestion);
}

void KavStopSessionMonitorWithQuestion()
{
    KavStopSessionMonitor();
    if (theQuestion) {
        theQuestion->uninstall();
        theQuestion.reset();
    }
}

} // namespace kav
