/*
 * Looks up each target object's classification event in the warehouse and ends it with
 * AVSLUTTHENDELSEORNOT(true), all inside one run session.
 */
#include "Viewers/Morlend/Operasjoner/AvsluttMagasinRevisjonOperasjon.h"

namespace kav {

void TAvsluttMagasinRevisjonOperasjon::Execute(const IKavOperationArgumentsPtr &Arguments)
{
    const RunSession run = EnsureSession();
    try {
        for (const QString &id : TargetIDs(Arguments)) {
            const qint64 hid = TKavMuseumPackage::IdOrNone(
                Package().DWH_FINNHENDELSE_FOR_OBJEKT(id, QStringLiteral("KLASSIFIKASJON")));
            // 0 (or NULL) is "no revision": nothing to end.
            if (hid > 0)
                Package().AVSLUTTHENDELSEORNOT(hid, true);
        }
        // The single commit after the loop means a failure on any object rolls back the ones
        // already ended.
        m_own->Commit();
    } catch (...) {
        RollbackAndRaise();
    }
}

IKavOperationHandlerPtr KavCreateAvsluttMagasinRevisjonOperasjon(const IKavDBServicesPtr &Services)
{
    return std::make_shared<TAvsluttMagasinRevisjonOperasjon>(Services);
}

} // namespace kav
