#pragma once

// The drag object of explorer entries and the drop rules that test a drag
// object's class.
//
// A drag inside the process carries the current drag object
// (TKavDragControlObject::Current) in a TKavDragObjectMimeData; the drop side
// finds it again with KavExplorerDragObjectOf or TKavDragObjectMimeData::DragObjectOf.

#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Foundation/KAV_BasisUi.h"

#include <QMimeData>

#include <memory>

namespace kav {

// The dragged entries, held by their handles (a drop stays safe when an entry
// disappears during the drag), and the keys and mouse buttons held when the
// drag began.
class TKavDirectoryObjectDragObject : public TKavDragControlObject
{
public:
    // Takes the shift state with KavGetAsyncShiftState.
    explicit TKavDirectoryObjectDragObject(QWidget *control);
    TKavDirectoryObjectDragObject(QWidget *control, TShiftState shiftState);

    TKavDirectoryContentInterfaceList &Objects() { return m_objects; }
    const TKavDirectoryContentInterfaceList &Objects() const { return m_objects; }
    TShiftState ShiftState() const { return m_shiftState; }

    // Adds the handle of every entry, in order.
    void AddObjects(const QList<TKavDirectoryContentObject *> &objects);

private:
    TKavDirectoryContentInterfaceList m_objects;
    TShiftState m_shiftState;
};

// The explorer drag object behind a drag source, or nullptr for any other source.
TKavDirectoryObjectDragObject *KavAsExplorerDragObject(TKavDragControlObject *source);

// Makes the drag object of these entries current in the process (freeing the
// previous one) and answers it.
TKavDirectoryObjectDragObject *
KavStartExplorerDrag(QWidget *control, const QList<TKavDirectoryContentObject *> &objects);

// Mime data that carries the drag object (Qt drag inside the process).
std::unique_ptr<QMimeData> KavExplorerDragMimeData(TKavDragControlObject *dragObject);
// The current drag object that the mime data carries, or nullptr (another
// process, or a drag that another drag replaced).
TKavDragControlObject *KavDragObjectOf(const QMimeData *data);
// The same, only when it is an explorer drag object.
TKavDirectoryObjectDragObject *KavExplorerDragObjectOf(const QMimeData *data);

// The shift state a drop works with: `shift` plus, for an explorer drag, the
// mouse buttons held when it began; for any other source the left button.
TShiftState KavDropShiftState(TKavDragControlObject *source, TShiftState shift);

// Fills `entries` (cleared first) with the entries behind an explorer drag's
// handles, in order, skipping those that are gone, and answers what the drop
// carries: the entries for an explorer drag, else the source itself.
TKavDropped KavDroppedOf(TKavDragControlObject *source, TKavDirectoryContentObjectList &entries);

} // namespace kav
