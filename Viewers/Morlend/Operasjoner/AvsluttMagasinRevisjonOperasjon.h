#pragma once

// "Avslutt magasinrevisjon": ends the storage revision (the classification
// event) of every selected object on the operation's own session and
// commits; an object without a revision is skipped. All or nothing: any
// error rolls back and is reported as "Fikk ikke redigert objektene. ...".

#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"

namespace kav {

class TAvsluttMagasinRevisjonOperasjon : public TKavMorlendOperasjonBase
{
public:
    using TKavMorlendOperasjonBase::TKavMorlendOperasjonBase;
    void Execute(const IKavOperationArgumentsPtr &Arguments) override;
};

// For the viewer's Init: a new handler on the viewer's services.
IKavOperationHandlerPtr KavCreateAvsluttMagasinRevisjonOperasjon(const IKavDBServicesPtr &Services);

} // namespace kav
