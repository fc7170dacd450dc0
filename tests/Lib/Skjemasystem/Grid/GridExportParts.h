#pragma once

// What a grid export test stands on: a grid over a dataset, the exporter, a
// presenter that answers the export's dialogs, and a folder to save into.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Grid/D_L1ExpressGridExport.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgSession.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QTemporaryDir>

#include <memory>

namespace kav::test {

struct GridExportParts
{
    QTemporaryDir dir;
    // Set when the dataset reads from the server; made before the dataset, so
    // that it outlives it.
    std::unique_ptr<PgSession> session;
    DataSet data;
    KavGrid grid;
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped{presenter};
    TdmExpressGridExport exporter;
};

} // namespace kav::test
