#pragma once

// IKavDBList for the explorer's list entries.
//
// KAV_DBList.h also declares the directory dialogs' own entry interface under
// the name the explorer's handle interface has (IKavDirectoryContentObject);
// the explorer's handle must answer IKavDBList, so the two meet here. The
// dialogs' entry interface is renamed for this translation unit only, and
// this header must be included before anything else that includes
// KAV_DBList.h.

#define IKavDirectoryContentObject IKavDirectoryDialogEntry
#define IKavDirectoryContentObjectPtr IKavDirectoryDialogEntryPtr
#include "Lib/Skjemasystem/Control/KAV_DBList.h"
#undef IKavDirectoryContentObject
#undef IKavDirectoryContentObjectPtr
