#include "Lib/Explorer/DB/KAV_ExplorerDBDrops.h"

#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"

namespace kav {

void KavInstallDBExplorerDropReaders()
{
    KavSetTableObjectsDropReader([](TKavDragControlObject *source, TKavTableObjectsDrop &drop) {
        auto *rows = dynamic_cast<TKavTableObjectsDragObject *>(source);
        if (!rows)
            return false;
        drop.SourceTable = rows->GetSourceTable();
        if (const QStringList *ids = rows->GetObjectIDs())
            drop.ObjectIDs = *ids;
        return true;
    });
}

} // namespace kav
