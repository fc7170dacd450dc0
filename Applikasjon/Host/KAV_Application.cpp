/*
 * Holds the process-wide pointer to the host interface and the shared host code the data module
 * delegates to. KavSetKavApplication sets the pointer, and GetKavApplication and KavHasApplication
 * read it. The idle-handler list keeps an ordered list of object and method pairs with no
 * duplicates. KavRegisterOperationHandler finds the operations of the loaded model by name and
 * binds the handler to them.
 */
#include "Applikasjon/Host/KAV_Application.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Platform/KavExceptions.h"

namespace kav {

namespace {

// The single registered host: null until the data module sets itself and again once it clears
// itself.
IKAVApplication *g_application = nullptr;

} // namespace

// ---------------------------------------------------------------- idle handlers

void TKavIdleHandlerList::Add(const TKavIdleEvent &Handler)
{
    KAV_ASSERT(Handler, "TKavIdleHandlerList.Add: handler mangler");
    if (!m_handlers.contains(Handler))
        m_handlers.append(Handler);
}

void TKavIdleHandlerList::Remove(const TKavIdleEvent &Handler)
{
    // Walks from the end so that removeAt does not shift entries not yet visited, which lets
    // adjacent duplicates all be removed.
    for (qsizetype i = m_handlers.size() - 1; i >= 0; --i)
        if (m_handlers.at(i) == Handler)
            m_handlers.removeAt(i);
}

bool TKavIdleHandlerList::Run() const
{
    // A copy: a handler may add or remove handlers while the list runs.
    const QList<TKavIdleEvent> handlers = m_handlers;
    bool done = true;
    for (const TKavIdleEvent &handler : handlers) {
        bool handlerDone = true;
        handler(handlerDone);
        // The flag is combined after each call, so every handler still runs after one answers
        // false; flags true, false, true give false.
        done = done && handlerDone;
    }
    return done;
}

// ---------------------------------------------------------------- the host

IKAVApplication &GetKavApplication()
{
    KAV_ASSERT(g_application, "GetKavApplication: hovudmodulen er ikke laget");
    return *g_application;
}

bool KavHasApplication()
{
    return g_application != nullptr;
}

IKAVApplication *KavSetKavApplication(IKAVApplication *Application)
{
    IKAVApplication *previous = g_application;
    g_application = Application;
    return previous;
}

bool KavRegisterOperationHandler(IKAVMetaData &MetaData, const QString &OperationName,
                                 const std::shared_ptr<IKavOperationHandler> &Handler)
{
    // Without an operation system or an operation list nothing is bound and the answer is false.
    bool result = false;
    const IKavOperationSystemPtr system = MetaData.GetOperationSystem();
    if (!system)
        return false;
    const IKavOperationsPtr operations = system->GetOperations();
    if (!operations)
        return false;
    // The loop goes on after a match, so several operations of the same name all get the handler.
    for (int i = 0; i < operations->GetCount(); ++i) {
        const IKavOperationPtr operation = operations->GetOperation(i);
        if (operation && operation->GetName() == OperationName) {
            operation->SetHandler(Handler);
            result = true;
        }
    }
    return result;
}

} // namespace kav
