/*
 * Installs the two readers that the database explorer's entries use to learn what a drop carries.
 * One turns a table-rows drag object into its source table and row ids; the other turns an
 * explorer drag into the entries it holds, in the drag's order. Each answers false for any other
 * kind of drag object.
 */
#include "Lib/Explorer/DB/KAV_ExplorerDBDrops.h"

#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Explorer/KAV_ExplorerDragObjects.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"

namespace kav {

void KavInstallDBExplorerDropReaders()
{
    KavSetTableObjectsDropReader([](TKavDragControlObject *source, TKavTableObjectsDrop &drop) {
        // Any other kind of drag object is not table rows: the reader answers false and leaves
        // Drop as it was.
        auto *rows = dynamic_cast<TKavTableObjectsDragObject *>(source);
        if (!rows)
            return false;
        drop.SourceTable = rows->GetSourceTable();
        // A drag without an id list still counts as table rows, with ObjectIDs left as passed in.
        if (const QStringList *ids = rows->GetObjectIDs())
            drop.ObjectIDs = *ids;
        return true;
    });
    KavSetExplorerDropReader(
        [](TKavDragControlObject *source, QList<TKavDirectoryContentObject *> &entries) {
            TKavDirectoryObjectDragObject *drag = KavAsExplorerDragObject(source);
            if (!drag)
                return false;
            // Each handle gives its entry, or nullptr when the entry is gone, so Entries lines up
            // with the drag.
            for (const IKavDirectoryContentObjectPtr &handle : drag->Objects().AsList())
                entries.append(KavContentObjectOrNull(handle));
            return true;
        });
}

} // namespace kav
