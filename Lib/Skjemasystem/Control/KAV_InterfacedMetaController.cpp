/*
 * Forwards each IKAVMetaController call unchanged to the meta controller set on the façade,
 * through the checked accessor controller(). Only GetImages is not forwarded: it asserts and
 * answers an empty list.
 */
#include "Lib/Skjemasystem/Control/KAV_InterfacedMetaController.h"

#include "Platform/KavExceptions.h"

namespace kav {

// The held pointer is a QPointer, so a destroyed controller reads as null and trips this assertion
// rather than being dereferenced. Every forwarding method goes through here.
TKAV_MetaController &TKAVInterfacedMetaController::controller() const
{
    KAV_ASSERT(m_metaController, "Ingen MetaController tilordna");
    return *m_metaController;
}

bool TKAVInterfacedMetaController::GetActive() const
{
    return controller().Active();
}

void TKAVInterfacedMetaController::SetActive(bool Value)
{
    controller().SetActive(Value);
}

TKAVGUIController *TKAVInterfacedMetaController::GetGUIController() const
{
    return controller().GUIController();
}

void TKAVInterfacedMetaController::SetGUIController(TKAVGUIController *Controller)
{
    controller().SetGUIController(Controller);
}

const QList<QImage> &TKAVInterfacedMetaController::GetImages() const
{
    KAV_ASSERT(false,
               "Egenskapen skal ikke brukes. Kontakt programleverandør for oppgradert versjon");
    // A function-local static gives the returned reference a lifetime beyond the call.
    static const QList<QImage> none;
    return none;
}

const QList<QImage> &TKAVInterfacedMetaController::GetSmallImages() const
{
    return controller().GetMetaTableSmallImages();
}

const QList<QImage> &TKAVInterfacedMetaController::GetLargeImages() const
{
    return controller().GetMetaTableLargeImages();
}

void TKAVInterfacedMetaController::BrowseTable(const IKavBrowseTableArgumentsPtr &Arguments)
{
    controller().BrowseTable(Arguments);
}

void TKAVInterfacedMetaController::BrowseTableByName(const QString &Name, const QString &Schema)
{
    controller().BrowseTableByName(Name, Schema);
}

// Argument is passed on as is; the controller's parameter is a shared pointer by value, so it may
// replace an empty one with a default argument there.
void TKAVInterfacedMetaController::BrowseObject(TKavMetaData_Table *Table, const QString &ObjectID,
                                                const IKAVObjectViewerArgumentPtr &Argument)
{
    controller().BrowseObject(Table, ObjectID, Argument);
}

void TKAVInterfacedMetaController::BrowseDBList(const IKavDBListPtr &List)
{
    controller().BrowseDBList(List);
}

} // namespace kav
