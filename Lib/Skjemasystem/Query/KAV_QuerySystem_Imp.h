#pragma once

// The implementation of the query system, gathered: table nodes and joins,
// constraints with their handlers, readers and registries, the query
// builder, search-tree layouts, path expressions.

#include "Lib/Skjemasystem/Query/KAV_PathExpression.h"
#include "Lib/Skjemasystem/Query/KAV_QueryBuilder.h"
#include "Lib/Skjemasystem/Query/KAV_QueryConstraints.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"
#include "Lib/Skjemasystem/Query/KAV_SearchTreeLayout.h"
