/*
 * Turns a drag object into a TKavDBDragSource and installs that reader through
 * KavSetDBDragSourceReader. An explorer drag yields its entries that still exist. A table-objects
 * drag yields its source table id and a copy of its object ids. Any other source yields a
 * default-built TKavDBDragSource.
 */
#include "Lib/Explorer/DB/Lists/KAV_DBSelectionDrag.h"

#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/KAV_ExplorerDragObjects.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"

namespace kav {

namespace {

TKavDBDragSource readDragSource(TKavDragControlObject *source)
{
    TKavDBDragSource read;
    if (TKavDirectoryObjectDragObject *entries = KavAsExplorerDragObject(source)) {
        read.IsEntries = true;
        for (const IKavDirectoryContentObjectPtr &handle : entries->Objects().AsList())
            // An entry freed since the drag began is left out.
            if (TKavDirectoryContentObject *entry = KavContentObjectOrNull(handle))
                read.Entries.append(entry);
    } else if (auto *objects = dynamic_cast<TKavTableObjectsDragObject *>(source)) {
        read.IsTableObjects = true;
        // A drag without a source table reports table id 0.
        read.TableId = objects->GetSourceTable() ? objects->GetSourceTable()->TableID() : 0;
        if (const QStringList *ids = objects->GetObjectIDs())
            read.IDs = *ids;
    }
    return read;
}

} // namespace

void KavInstallDBSelectionDragReader()
{
    KavSetDBDragSourceReader(readDragSource);
}

} // namespace kav
