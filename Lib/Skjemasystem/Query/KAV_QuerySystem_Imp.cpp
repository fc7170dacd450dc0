/*
 * Sets up, tears down and exposes two process-wide registries, one of constraint readers and one
 * of constraint handlers. KavStartQuerySystem fills them with the built-in readers and handlers,
 * and KavStopQuerySystem destroys them. The accessors return the raw registries, and the register
 * functions add further entries. Those functions need start to have run first.
 */
#include "Lib/Skjemasystem/Query/KAV_QuerySystem_Imp.h"

#include "Lib/Foundation/KAV_Basis.h"

namespace kav {

namespace {
// The process-wide registries: written at start-up on the main thread, read afterwards.
std::unique_ptr<TKAVQueryConstraintReaders> g_readers;
std::unique_ptr<TKAVQueryConstraintHandlers> g_handlers;

const QString kNotStarted =
    QStringLiteral("Prosjektet må ha med (use) KAv_QuerySystem_Imp på et tidligere tidspunkt");
} // namespace

void KavStartQuerySystem()
{
    // Start is skipped only when both registries exist; otherwise both are created afresh, and
    // entries registered earlier are lost.
    if (g_readers && g_handlers)
        return;
    g_readers = std::make_unique<TKAVQueryConstraintReaders>();
    g_handlers = std::make_unique<TKAVQueryConstraintHandlers>();
    g_readers->RegisterReader(std::make_shared<TKavSimpleRangeConstraintReader>());
    g_readers->RegisterReader(std::make_shared<TKavSimpleContextConstraintReader>());
    g_readers->RegisterReader(std::make_shared<TKavSimpleStringConstraintReader>());
    g_readers->RegisterReader(std::make_shared<TKavInSubQueryConstraintReader>());
    g_readers->RegisterReader(std::make_shared<TKavSimpleNormalConstraintReader>());
    g_readers->RegisterReader(std::make_shared<TKavNullConstraintReader>());
    g_handlers->RegisterHandler(std::make_shared<TKavQueryConstraintHandler_ContextConstraint>());
    g_handlers->RegisterHandler(
        std::make_shared<TKavQueryConstraintHandler_SimpleStringConstraint>());
    g_handlers->RegisterHandler(
        std::make_shared<TKavQueryConstraintHandler_SimpleRangeConstraint>());
    g_handlers->RegisterHandler(
        std::make_shared<TKavQueryConstraintHandler_SimpleNormalConstraint>());
    g_handlers->RegisterHandler(std::make_shared<TKavQueryConstraintHandler_NullConstraint>());
}

void KavStopQuerySystem()
{
    // After stop both accessors return null, and the register functions report that the system is
    // not started.
    g_readers.reset();
    g_handlers.reset();
}

IKavQueryConstraintReaders *KavConstraintReaders()
{
    return g_readers.get();
}

IKavQueryConstraintHandlers *KavConstraintHandlers()
{
    return g_handlers.get();
}

void KavRegisterConstraintReader(const IKavQueryConstraintReaderPtr &Reader)
{
    KAV_ASSERT(Reader, "KavRegisterConstraintReader: no reader");
    // Raises an internal error naming this function when start has not run, rather than
    // registering into a missing registry.
    if (!g_readers)
        KavRaiseInternalError(kNotStarted, QStringLiteral("KavRegisterConstraintReader"));
    g_readers->RegisterReader(Reader);
}

void KavRegisterConstraintHandler(const IKavQueryConstraintHandlerPtr &Handler)
{
    KAV_ASSERT(Handler, "KavRegisterConstraintHandler: no handler");
    if (!g_handlers)
        KavRaiseInternalError(kNotStarted, QStringLiteral("KavRegisterConstraintHandler"));
    g_handlers->RegisterHandler(Handler);
}

} // namespace kav
