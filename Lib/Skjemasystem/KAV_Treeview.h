#pragma once

// The tree-view system: the node types of the metadata-driven trees, loaded
// from the meta tables. One system per model; the most recently made one is
// the process-wide system.

#include "Lib/KAV_DBServices.h"

#include <memory>

namespace kav {

class TKAVMetaData;

class IKavTreeViewSystem
{
public:
    virtual ~IKavTreeViewSystem() = default;
    // Reads the node types and their relations.
    virtual void LoadNodeTypes(const IKavDBServicesPtr &DBServices) = 0;
};

using IKavTreeViewSystemPtr = std::shared_ptr<IKavTreeViewSystem>;

// Makes the tree-view system of the model (asserted) and makes it the
// process-wide one.
IKavTreeViewSystemPtr KavTreeview_CreateTreeViewSystem(TKAVMetaData *MetaData);
void KavTreeview_SetTreeViewSystem(IKavTreeViewSystemPtr System);
// The process-wide system; a failed precondition when none was ever set.
IKavTreeViewSystemPtr KavTreeview_GetTreeViewSystem();

} // namespace kav
