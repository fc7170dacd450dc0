/*
 * Holds the process-wide tree-view system in a function-local static: setting replaces any earlier
 * one, and getting asserts that one was set.
 */
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"

#include "Platform/KavExceptions.h"

namespace kav {

namespace {

IKavTreeViewSystemPtr &processTreeViewSystem()
{
    static IKavTreeViewSystemPtr system;
    return system;
}

} // namespace

void KavTreeview_SetTreeViewSystem(IKavTreeViewSystemPtr System)
{
    // Moved in; the previous system is released here.
    processTreeViewSystem() = std::move(System);
}

IKavTreeViewSystemPtr KavTreeview_GetTreeViewSystem()
{
    KAV_ASSERT(processTreeViewSystem(),
               "KavTreeview_GetTreeViewSystem: no tree-view system has been made");
    return processTreeViewSystem();
}

} // namespace kav
