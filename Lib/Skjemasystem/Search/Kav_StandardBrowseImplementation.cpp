/*
 * Chooses which window a browse request opens. A table of type 0 opens the search window. A table
 * of type 1 goes to a reference-table browser, and a single-table list goes to a list browser.
 * Both browsers are function-local std::function seams that start empty and are set later through
 * KavSetReferenceTableBrowser and KavSetListBrowser. While a seam is empty, the request is only
 * traced or reported to the user. KavRegisterStandardBrowseImplementation installs this
 * implementation, and KavInstallListWindow points the list seam at the search window's list view.
 */
#include "Lib/Skjemasystem/Search/Kav_StandardBrowseImplementation.h"

#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/KavExceptions.h"

namespace kav {

namespace {

// Seam: the reference-table editor fills it.
TKavReferenceTableBrowser &referenceTableBrowser()
{
    // Starts empty; KavSetReferenceTableBrowser replaces it, and an empty function clears it
    // again.
    static TKavReferenceTableBrowser browser;
    return browser;
}

// Seam: the list window fills it.
TKavListBrowser &listBrowser()
{
    static TKavListBrowser browser;
    return browser;
}

} // namespace

void TKAVStandardBrowseImplementation::BrowseTable(TKAV_MetaController *MetaController,
                                                   const IKavBrowseTableArgumentsPtr &Arguments)
{
    KAV_ASSERT(MetaController, "TKAVStandardBrowseImplementation.BrowseTable: MetaController");
    KAV_ASSERT(Arguments, "TKAVStandardBrowseImplementation.BrowseTable: Arguments");
    TKavMetaData_Table *table = Arguments->GetTable();
    KAV_ASSERT(table, "TKAVStandardBrowseImplementation.BrowseTable: Table");

    // Dispatch is by the table's numeric type alone; every type other than 0 and 1 is quietly
    // ignored.
    switch (table->TableType()) {
    case 0: TfrmObjektRedigering::BrowseTable(MetaController, Arguments); break;
    case 1:
        // The seam is copied before the call, so the browser being run stays alive even if it
        // replaces the seam while it runs.
        if (const TKavReferenceTableBrowser browser = referenceTableBrowser())
            browser(MetaController, Arguments);
        else
            DebugWindow().Warning(
                QStringLiteral("TKAVStandardBrowseImplementation.BrowseTable: no reference-table "
                               "browser is set; %1 is not opened")
                    .arg(table->Name()));
        break;
    default:
        // Tables of other kinds have no window.
        break;
    }
}

void TKAVStandardBrowseImplementation::BrowseList(TKAV_MetaController *MetaController,
                                                  const IKavDBListPtr &List)
{
    KAV_ASSERT(List, "TKAVStandardBrowseImplementation.BrowseList: List");
    // A list with table id 0 throws before any browser is asked, so callers see an error rather
    // than an empty window.
    if (List->GetTableId() == 0)
        throw EKavError(QStringLiteral("Heterogene lister er ikke støttet ennå"),
                        QStringLiteral("TKAVStandardBrowseImplementation.BrowseList"));
    if (const TKavListBrowser browser = listBrowser()) {
        browser(MetaController, List);
        return;
    }
    // Reached only while no list browser is set; the user is told, and nothing is thrown.
    L1ShowInformation(QStringLiteral("Kunne ikke vise lista: ") + List->GetName() +
                      QStringLiteral("\n\nListevinduer er ikke tilgjengelige ennå."));
}

void KavRegisterStandardBrowseImplementation()
{
    // Each call creates a fresh instance and hands it to the controller.
    KavSetStandardBrowseImplementation(std::make_shared<TKAVStandardBrowseImplementation>());
}

void KavSetReferenceTableBrowser(TKavReferenceTableBrowser Browser)
{
    referenceTableBrowser() = std::move(Browser);
}

void KavSetListBrowser(TKavListBrowser Browser)
{
    listBrowser() = std::move(Browser);
}

void KavInstallListWindow()
{
    // Opens the list through the search window's static BrowseList.
    KavSetListBrowser([](TKAV_MetaController *MetaController, const IKavDBListPtr &List) {
        TfrmObjektRedigering::BrowseList(MetaController, List);
    });
}

} // namespace kav
