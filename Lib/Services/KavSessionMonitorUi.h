#pragma once

#include "Lib/Services/KAV_DoaSessionMonitor.h"

namespace kav {

// Starts the process-wide session monitor with its question on the screen:
// the Qt dialog presenter (unless one is installed), the question that is
// shown also while the GUI thread waits inside a blocked statement, and the
// monitor itself, connected to the database services. The application calls
// it at start-up, on the GUI thread, and the stop at shutdown.
TKavDoaSessionMonitor &KavStartSessionMonitorWithQuestion(KavSessionMonitorOptions options = {});
void KavStopSessionMonitorWithQuestion();

} // namespace kav
