#pragma once

// The two confirmations of operations, shown through the dialog presenter:
// the normal one, which the user may switch off for the rest of the run, and
// the drastic one, asked every time.

#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"

#include <QStringList>

namespace kav {

class TfrmBekreftOperasjon
{
public:
    // "Bekreft operasjon": true on OK. Answers true at once for an operation
    // whose confirmation was switched off. Ticking "Ikke be om bekreftelse
    // neste gang" switches it off only when the user answers OK.
    static bool Confirm(const IKavOperationPtr &Operation);
};

class TfrmBekreftDrastiskOperasjon
{
public:
    // "Bekreft *DRASTISK* operasjon": true on OK; it cannot be switched off.
    static bool Confirm(const IKavOperationPtr &Operation);
};

// The run-time ids (decimal text) of the operations whose normal
// confirmation the user switched off for this run.
QStringList &KavSkippedConfirmationIDs();

} // namespace kav
