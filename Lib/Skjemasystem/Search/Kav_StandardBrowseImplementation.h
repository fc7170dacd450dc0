#pragma once

// The standard browse implementation: which window a browse request of the
// standard GUI controller opens when no OnBrowseTable handler is set. An
// object table opens the search and result window; a reference table goes to
// the reference-table browser; a saved list of one table goes to the list
// browser. Start-up registers it once with
// KavRegisterStandardBrowseImplementation(); until then browsing a table opens
// nothing.

#include "Lib/Skjemasystem/Control/KAV_MetaController.h"

#include <functional>

namespace kav {

class TKAVStandardBrowseImplementation : public IKavBrowseImplementation
{
public:
    // Controller, arguments and table asserted. Table type 0 opens the search
    // window, 1 the reference-table browser; any other type opens nothing.
    void BrowseTable(TKAV_MetaController *MetaController,
                     const IKavBrowseTableArgumentsPtr &Arguments) override;
    // List asserted. A list of several tables (table id 0) is refused before
    // anything opens; a list of one table goes to the list browser.
    void BrowseList(TKAV_MetaController *MetaController, const IKavDBListPtr &List) override;
};

// Registers one TKAVStandardBrowseImplementation as the meta controller's
// standard browse implementation (replacing any registered before).
void KavRegisterStandardBrowseImplementation();

// The window that browses a reference table. The reference-table editor sets
// it; until then a reference table opens nothing and the request is traced.
// An empty function clears it.
using TKavReferenceTableBrowser =
    std::function<void(TKAV_MetaController *MetaController, const IKavBrowseTableArgumentsPtr &)>;
void KavSetReferenceTableBrowser(TKavReferenceTableBrowser Browser);

// The window that shows a saved list of one table. The list window sets it;
// until then browsing a list only tells the user that list windows are not
// available yet. An empty function clears it.
using TKavListBrowser =
    std::function<void(TKAV_MetaController *MetaController, const IKavDBListPtr &List)>;
void KavSetListBrowser(TKavListBrowser Browser);
// Sets the list browser to the search window's list window
// (TfrmObjektRedigering::BrowseList).
void KavInstallListWindow();

} // namespace kav
