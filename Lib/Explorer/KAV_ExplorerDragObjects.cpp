/*
 * Packs selected explorer entries into a drag object and reads them back when they are dropped.
 * The drag object keeps interface handles of the entries and the shift state from when the drag
 * began. TKavDragObjectMimeData carries it inside QMimeData, and a drop maps the mime data back to
 * it. A dynamic_cast then tells explorer drags apart from other drag sources.
 */
#include "Lib/Explorer/KAV_ExplorerDragObjects.h"

#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"

namespace kav {

// With no state given, this uses KavGetAsyncShiftState at construction, so it records the buttons
// held when the drag starts.
TKavDirectoryObjectDragObject::TKavDirectoryObjectDragObject(QWidget *control)
    : TKavDirectoryObjectDragObject(control, KavGetAsyncShiftState())
{}

TKavDirectoryObjectDragObject::TKavDirectoryObjectDragObject(QWidget *control,
                                                             TShiftState shiftState)
    : TKavDragControlObject(control), m_shiftState(shiftState)
{}

void TKavDirectoryObjectDragObject::AddObjects(const QList<TKavDirectoryContentObject *> &objects)
{
    // Null pointers are skipped. Storing handles lets the drop notice entries that were freed in
    // the meantime.
    for (TKavDirectoryContentObject *o : objects)
        if (o)
            m_objects.Add(o->AsInterface());
}

TKavDirectoryObjectDragObject *KavAsExplorerDragObject(TKavDragControlObject *source)
{
    // Returns null for a null source or for a drag object of any other type.
    return dynamic_cast<TKavDirectoryObjectDragObject *>(source);
}

TKavDirectoryObjectDragObject *
KavStartExplorerDrag(QWidget *control, const QList<TKavDirectoryContentObject *> &objects)
{
    auto *drag = TKavDragControlObject::Create<TKavDirectoryObjectDragObject>(control);
    drag->AddObjects(objects);
    return drag;
}

std::unique_ptr<QMimeData> KavExplorerDragMimeData(TKavDragControlObject *dragObject)
{
    return std::make_unique<TKavDragObjectMimeData>(dragObject);
}

TKavDragControlObject *KavDragObjectOf(const QMimeData *data)
{
    return TKavDragObjectMimeData::DragObjectOf(data);
}

TKavDirectoryObjectDragObject *KavExplorerDragObjectOf(const QMimeData *data)
{
    return KavAsExplorerDragObject(KavDragObjectOf(data));
}

TShiftState KavDropShiftState(TKavDragControlObject *source, TShiftState shift)
{
    if (TKavDirectoryObjectDragObject *drag = KavAsExplorerDragObject(source)) {
        // Mouse buttons come from the start of the drag and keys from the moment of the drop. For
        // example, a drag started with the right button and dropped with Ctrl held gives Ctrl plus
        // right.
        const TShiftState buttons =
            TShiftStateFlag::ssLeft | TShiftStateFlag::ssRight | TShiftStateFlag::ssMiddle;
        return shift | (drag->ShiftState() & buttons);
    }
    // Drags from other sources are treated as left-button drags.
    return shift | TShiftStateFlag::ssLeft;
}

TKavDropped KavDroppedOf(TKavDragControlObject *source, TKavDirectoryContentObjectList &entries)
{
    // The caller owns entries, and dropped.Objects points at it, so the list must outlive the
    // result.
    entries.Clear();
    TKavDropped dropped;
    if (TKavDirectoryObjectDragObject *drag = KavAsExplorerDragObject(source)) {
        for (const IKavDirectoryContentObjectPtr &handle : drag->Objects().AsList())
            if (TKavDirectoryContentObject *o = KavContentObjectOrNull(handle))
                entries.Add(o);
        dropped.Objects = &entries;
    } else {
        // Non-explorer drags set only Source and leave Objects at its default.
        dropped.Source = source;
    }
    return dropped;
}

} // namespace kav
