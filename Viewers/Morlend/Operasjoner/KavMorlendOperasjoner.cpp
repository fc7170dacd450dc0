#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjoner.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Viewers/Morlend/Operasjoner/AvsluttMagasinRevisjonOperasjon.h"
#include "Viewers/Morlend/Operasjoner/OverstyrSokIKolonner.h"
#include "Viewers/Morlend/Operasjoner/RedigerMnrOperasjon.h"
#include "Viewers/Morlend/Operasjoner/U_SlaaSammenOperasjon.h"

namespace kav {

int KavBindMorlendOperasjoner(IKavOperationSystem &System, QWidget *Viewer,
                              const IKavDBServicesPtr &Services, TKavMetaData_Table *Table)
{
    const QString schema = QStringLiteral("KAV_MUSEUM");
    const QString view = QString::fromLatin1(KavMagasinRevView);
    int bound = 0;
    bound += System.RegisterHandler(schema, view, QString::fromLatin1(KavOpSlaaSammen),
                                    KavCreateSlaaSammenOperasjon(Services, Table));
    bound += System.RegisterHandler(schema, view, QString::fromLatin1(KavOpRedigerMnr),
                                    KavCreateRedigerMnrOperasjon(Viewer, Services));
    bound += System.RegisterHandler(schema, view, QString::fromLatin1(KavOpAvsluttRevisjon),
                                    KavCreateAvsluttMagasinRevisjonOperasjon(Services));
    return bound;
}

} // namespace kav
