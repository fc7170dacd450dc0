/*
 * Registers the handlers of the three storage-revision operations with the model's operation
 * system. Each new handler first takes over the windows of the handler already bound under the
 * same name, so the operation still runs from an older search window after the newer one that
 * bound it closes. The count answered is the sum of what each registration returns.
 */
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjoner.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Morlend/Operasjoner/AvsluttMagasinRevisjonOperasjon.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "Viewers/Morlend/Operasjoner/OverstyrSokIKolonner.h"
#include "Viewers/Morlend/Operasjoner/RedigerMnrOperasjon.h"
#include "Viewers/Morlend/Operasjoner/U_SlaaSammenOperasjon.h"

namespace kav {

int KavBindMorlendOperasjoner(IKavOperationSystem &System, QWidget *Viewer,
                              const IKavDBServicesPtr &Services, TKavMetaData_Table *Table)
{
    const QString schema = QStringLiteral("KAV_MUSEUM");
    const QString view = QString::fromLatin1(KavMagasinRevView);
    IKavOperationsPtr operations;
    try {
        operations = System.GetOperations();
    } catch (const EKavError &) {
        // A model without operations binds nothing either (it warns).
    }
    int bound = 0;
    const auto bind = [&](const char *Name, const IKavOperationHandlerPtr &Handler) {
        const QString name = QString::fromLatin1(Name);
        // The windows that bound the handler before stay its sources while
        // they are open.
        const IKavOperationPtr operation =
            operations ? operations->FindByNames(schema, view, name) : nullptr;
        // Only an earlier handler of the base class has windows to hand on; the first binding, or
        // a handler of another kind, leaves the new one with its own services alone.
        const auto *earlier =
            operation
                ? dynamic_cast<const TKavMorlendOperasjonBase *>(operation->GetHandler().get())
                : nullptr;
        if (auto *handler = dynamic_cast<TKavMorlendOperasjonBase *>(Handler.get());
            handler && earlier)
            handler->InheritServices(*earlier);
        // Registration is tried even when no operations were found.
        bound += System.RegisterHandler(schema, view, name, Handler);
    };
    bind(KavOpSlaaSammen, KavCreateSlaaSammenOperasjon(Services, Table));
    bind(KavOpRedigerMnr, KavCreateRedigerMnrOperasjon(Viewer, Services));
    bind(KavOpAvsluttRevisjon, KavCreateAvsluttMagasinRevisjonOperasjon(Services));
    return bound;
}

} // namespace kav
