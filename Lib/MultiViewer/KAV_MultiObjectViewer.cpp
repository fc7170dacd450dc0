/*
 * Shows objects of many tables in one area by keeping one viewer per table in a map keyed by table
 * id, each on its own stacked panel. ShowObjectOfTable clears the front viewer, then finds or
 * builds the table's slot: the GUI controller makes the viewer, its control goes into a new panel,
 * the entry is attached to the shared browser, and the control's destroyed signal is watched.
 * controlDestroyed drops a slot whose control was freed elsewhere. DestroyViewers frees the
 * controls and panels itself and sets m_destroying so those signals are ignored. SetMetaData and
 * SetMetaController must come before objects are shown, while SetBrowser may come at any time and
 * reaches the existing entries too.
 */
#include "Lib/MultiViewer/KAV_MultiObjectViewer.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/Skjemasystem/Control/KAV_InterfacedMetaController.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Platform/KavExceptions.h"

#include <QVBoxLayout>

#include <memory>

namespace kav {

namespace {

// One text for all three dummy-browser calls.
QString noBrowserText()
{
    return QStringLiteral("Ingen \"Browser\" definert");
}

} // namespace

// ---------------------------------------------------------------------------
// The dummy browser

bool TKavMultiObjectViewerDummyBrowser::NextObject(bool)
{
    L1ShowInformation(noBrowserText());
    // False tells the caller there was no object to move to.
    return false;
}

bool TKavMultiObjectViewerDummyBrowser::PreviousObject(bool)
{
    L1ShowInformation(noBrowserText());
    return false;
}

void TKavMultiObjectViewerDummyBrowser::BrowseObjects(const QStringList &)
{
    L1ShowInformation(noBrowserText());
}

std::shared_ptr<IKAVObjectViewerBrowser> KavMultiObjectViewerDummyBrowser()
{
    // A function-local static, made on the first call (C++ makes that initialisation thread-safe);
    // later calls return the same shared_ptr.
    static const std::shared_ptr<IKAVObjectViewerBrowser> dummy =
        std::make_shared<TKavMultiObjectViewerDummyBrowser>();
    return dummy;
}

// ---------------------------------------------------------------------------
// An entry: one viewer and the real browser

TKavMultiObjectViewerBrowserAndViewer::TKavMultiObjectViewerBrowserAndViewer(
    const TKavMetaData_Table *Table)
    : m_table(Table)
{}

void TKavMultiObjectViewerBrowserAndViewer::Attach(IKAVObjectViewer *Viewer,
                                                   std::shared_ptr<IKAVObjectViewerBrowser> Browser)
{
    KAV_ASSERT(Viewer, QStringLiteral("TKavMultiObjectViewerBrowserAndViewer: no viewer"));
    KAV_ASSERT(Browser, QStringLiteral("TKavMultiObjectViewerBrowserAndViewer: no browser"));
    SetViewer(Viewer);
    SetBrowser(std::move(Browser));
    // The viewer is given the entry rather than the real browser, so its database services carry
    // the table's schema and roles. shared_from_this needs a shared_ptr owner; with none it throws
    // std::bad_weak_ptr, which ShowObjectOfTable catches to free the new panel.
    Viewer->SetBrowser(shared_from_this());
}

void TKavMultiObjectViewerBrowserAndViewer::ClearObject(bool CreateNew)
{
    if (IKAVObjectViewer *viewer = GetViewer())
        viewer->ClearObject(CreateNew);
}

void TKavMultiObjectViewerBrowserAndViewer::CloseQuery(bool &CanClose)
{
    if (IKAVObjectViewer *viewer = GetViewer())
        viewer->CloseQuery(CanClose);
}

IKAVObjectViewer *TKavMultiObjectViewerBrowserAndViewer::GetViewer() const
{
    // m_control is a QPointer that goes null when the control widget is freed, so a stale m_viewer
    // is never handed out even though m_viewer itself is not cleared.
    return m_control ? m_viewer : nullptr;
}

void TKavMultiObjectViewerBrowserAndViewer::SetViewer(IKAVObjectViewer *Viewer)
{
    m_viewer = Viewer;
    // SetViewer(nullptr) clears both, which is how controlDestroyed detaches a dead viewer.
    m_control = Viewer ? Viewer->GetControl() : nullptr;
}

void TKavMultiObjectViewerBrowserAndViewer::SetBrowser(
    std::shared_ptr<IKAVObjectViewerBrowser> Browser)
{
    KAV_ASSERT(Browser, QStringLiteral("TKavMultiObjectViewerBrowserAndViewer: no browser"));
    m_browser = std::move(Browser);
    // Read only here: GetDBServices returns this pointer until SetBrowser runs again.
    m_dbServices = m_browser->GetDBServices();
    if (m_dbServices && m_table) {
        // The schema is set only when it is non-empty and the services are the Oracle kind; roles
        // are enabled for any services.
        if (!m_table->Schema().isEmpty())
            if (auto oracle = std::dynamic_pointer_cast<IKavOracleDBServices>(m_dbServices))
                oracle->SetCurrentSchema(m_table->Schema());
        EnableRolesForMetaTable(m_dbServices, m_table);
    }
}

bool TKavMultiObjectViewerBrowserAndViewer::NextObject(bool SkipSameObject)
{
    // m_browser is null only before the first SetBrowser, since SetBrowser asserts a browser.
    return m_browser && m_browser->NextObject(SkipSameObject);
}

bool TKavMultiObjectViewerBrowserAndViewer::PreviousObject(bool SkipSameObject)
{
    return m_browser && m_browser->PreviousObject(SkipSameObject);
}

void TKavMultiObjectViewerBrowserAndViewer::BrowseObjects(const QStringList &Ids)
{
    if (m_browser)
        m_browser->BrowseObjects(Ids);
}

// ---------------------------------------------------------------------------
// The multi-object viewer

TKavMultiObjectViewer::TKavMultiObjectViewer(QWidget *Parent)
    : TKavStackedPanelControl(Parent), m_browser(KavMultiObjectViewerDummyBrowser())
{
    setFocusPolicy(Qt::NoFocus);
}

TKavMultiObjectViewer::~TKavMultiObjectViewer()
{
    L1TraceBlock trace(QStringLiteral("TKavMultiObjectViewer.Destroy"));
    DestroyViewers();
}

void TKavMultiObjectViewer::SetBrowser(std::shared_ptr<IKAVObjectViewerBrowser> Browser)
{
    // A null argument becomes the dummy, so m_browser is never null; each entry then re-applies
    // its table's schema and roles to the new browser's services.
    m_browser = Browser ? std::move(Browser) : KavMultiObjectViewerDummyBrowser();
    for (auto &[tableId, slot] : m_entries)
        slot.Entry->SetBrowser(m_browser);
}

void TKavMultiObjectViewer::SetMetaController(std::shared_ptr<IKAVMetaController> Controller)
{
    m_metaController = std::move(Controller);
}

void TKavMultiObjectViewer::SetMetaData(std::shared_ptr<IKAVMetaData> MetaData)
{
    m_metaData = std::move(MetaData);
}

void TKavMultiObjectViewer::ShowObject(int TableId, const QString &ObjectId,
                                       std::shared_ptr<IKAVObjectViewerArgument> Argument)
{
    KAV_ASSERT(m_metaData, QStringLiteral("TKavMultiObjectViewer.ShowObject: no metadata"));
    TKavMetaData_Table *table = m_metaData->FindTableByID(TableId);
    // An unknown id is ignored silently, with no message.
    if (!table)
        return;
    ShowObjectOfTable(table, ObjectId, std::move(Argument));
}

void TKavMultiObjectViewer::clearShownViewer()
{
    const IKavMultiObjectViewerEntryPtr shown = ActiveEntry();
    if (!shown)
        return;
    try {
        // False as CreateNew, so no new object is started. Any exception other than
        // EKavViewerNotImplemented propagates and stops the switch before any panel changes.
        shown->ClearObject(false);
    } catch (const EKavViewerNotImplemented &) {
        // A viewer that cannot clear holds nothing that needs clearing.
    }
}

void TKavMultiObjectViewer::ShowObjectOfTable(TKavMetaData_Table *Table, const QString &ObjectId,
                                              std::shared_ptr<IKAVObjectViewerArgument> Argument)
{
    KAV_ASSERT(m_metaController,
               QStringLiteral("TKavMultiObjectViewer.ShowObjectOfTable: no meta controller"));
    KAV_ASSERT(Table, QStringLiteral("TKavMultiObjectViewer.ShowObjectOfTable: no table"));
    // Only the object on view is cleared (its save question may stop the
    // switch); the hidden viewers were cleared when they were hidden.
    clearShownViewer();

    const int tableId = Table->TableID();
    auto found = m_entries.find(tableId);
    // A slot whose control is gone is dropped, so a fresh viewer is made for it below.
    if (found != m_entries.end() && !found->second.Entry->GetViewer()) {
        m_entries.erase(found);
        found = m_entries.end();
    }
    if (found == m_entries.end()) {
        TKAVGUIController *gui = m_metaController->GetGUIController();
        KAV_ASSERT(gui,
                   QStringLiteral("TKavMultiObjectViewer.ShowObjectOfTable: no GUI controller"));
        // Owned here until its control is placed on a panel, which owns it from then on.
        std::unique_ptr<IKAVObjectViewer> made(gui->CreateViewer(Table, ovsDefault));
        // Creation failed: a message is shown, and nothing is stored or shown.
        if (!made) {
            L1ShowInformation(QStringLiteral("Unknown viewer"));
            return;
        }
        QWidget *control = made->GetControl();
        KAV_ASSERT(control, QStringLiteral("TKavMultiObjectViewer: the viewer has no control"));
        // Constructing the panel with this control joins it through panelAdded, which adds it to
        // the stack and makes it active at once.
        auto *panel = new TKavStackedPanel(this);
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        control->setParent(panel);
        // Released only after the control has a parent, so an earlier throw still frees the viewer
        // through made.
        IKAVObjectViewer *viewer = made.release();
        layout->addWidget(control);
        control->show();

        Slot slot;
        slot.Entry = std::make_shared<TKavMultiObjectViewerBrowserAndViewer>(Table);
        slot.Panel = panel;
        slot.Control = control;
        try {
            // If Attach throws, deleting the panel also frees its child control, and no slot is
            // stored.
            slot.Entry->Attach(viewer, m_browser);
        } catch (...) {
            delete panel;
            throw;
        }
        // Connected only after Attach succeeded. The connection is kept so DestroyViewers can cut
        // it before deleting the control.
        slot.Watch = connect(control, &QObject::destroyed, this,
                             [this](QObject *Freed) { controlDestroyed(Freed); });
        // found was end here, so this always inserts.
        found = m_entries.emplace(tableId, std::move(slot)).first;
    }

    Slot &slot = found->second;
    // GetViewer is non-null here: the slot is either new or passed the check above.
    slot.Entry->GetViewer()->ShowObject(ObjectId, std::move(Argument));
    // Panel is a QPointer and may already be null if the panel was freed.
    if (slot.Panel)
        SetActivePanel(slot.Panel);
}

bool TKavMultiObjectViewer::CloseQuery()
{
    for (auto &[tableId, slot] : m_entries) {
        // Each slot starts as closable; a refusal stops the loop. With table ids 3 and 7 in
        // ascending map order, if 3 refuses then 7 is never asked.
        bool canClose = true;
        slot.Entry->CloseQuery(canClose);
        if (!canClose)
            return false;
    }
    return true;
}

void TKavMultiObjectViewer::DestroyViewers()
{
    L1TraceBlock trace(QStringLiteral("DestroyViewers"));
    // The swap leaves m_entries empty while the widgets die, and m_destroying makes
    // controlDestroyed ignore their destroyed signals.
    m_destroying = true;
    std::map<int, Slot> freed;
    freed.swap(m_entries);
    for (auto &[tableId, slot] : freed) {
        QObject::disconnect(slot.Watch);
        // Control() and Panel are QPointers, so an already freed widget yields null and delete
        // does nothing. The control goes first while its parent panel still lives.
        delete slot.Entry->Control();
        delete slot.Panel.data();
    }
    m_destroying = false;
}

void TKavMultiObjectViewer::controlDestroyed(QObject *Control)
{
    if (m_destroying)
        return;
    DebugWindow().Print(QStringLiteral("TKavMultiObjectViewer.Notification"));
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Only addresses are compared; the freed control is never dereferenced.
        if (it->second.Control != Control) {
            ++it;
            continue;
        }
        // Anyone still holding this entry (from Entry or ActiveEntry) now sees no viewer.
        it->second.Entry->SetViewer(nullptr);
        // The panel stays until the events run, so a panel that is itself
        // being freed (with the control) is not freed twice.
        if (it->second.Panel)
            it->second.Panel->deleteLater();
        // erase returns the next iterator, so the loop continues without invalidation.
        it = m_entries.erase(it);
    }
}

IKavMultiObjectViewerEntryPtr TKavMultiObjectViewer::Entry(int TableId) const
{
    const auto found = m_entries.find(TableId);
    // A slot with a freed viewer counts as no entry.
    if (found == m_entries.end() || !found->second.Entry->GetViewer())
        return nullptr;
    return found->second.Entry;
}

IKavMultiObjectViewerEntryPtr TKavMultiObjectViewer::ActiveEntry() const
{
    TKavStackedPanel *active = ActivePanel();
    if (!active)
        return nullptr;
    // Linear search: matches the front panel's pointer against each slot's panel.
    for (const auto &[tableId, slot] : m_entries)
        if (slot.Panel == active && slot.Entry->GetViewer())
            return slot.Entry;
    return nullptr;
}

IKAVObjectViewer *TKavMultiObjectViewer::ActiveViewer() const
{
    const IKavMultiObjectViewerEntryPtr entry = ActiveEntry();
    return entry ? entry->GetViewer() : nullptr;
}

} // namespace kav
