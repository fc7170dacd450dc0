#pragma once

// "Rediger museumsnummer": a new identifier assignment for every selected
// object, the numbers edited in the dialog, all in one transaction of the
// operation's own session: "Lagre" commits it, "Angre" (or the close box)
// rolls it back. The viewer that bound the handler owns the dialog; the
// handler holds it weakly, since the operation system may keep the handler
// after the viewer is gone.

#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kav {

class TRedigerMnrOperasjon : public TKavMorlendOperasjonBase
{
public:
    // Services asserted; Viewer may be null (the dialog then has no owner).
    TRedigerMnrOperasjon(QWidget *Viewer, const IKavDBServicesPtr &Services);
    void Execute(const IKavOperationArgumentsPtr &Arguments) override;

    // Test seam: runs the dialog instead of exec() (answers its result).
    std::function<int(QDialog &)> RunDialog;
    // The texts of the last run.
    QStringList OldEvents, NewEvents, Ids;

private:
    QPointer<QWidget> m_viewer;
};

// For the viewer's Init: a new handler on the viewer's services, owned
// dialogs under Viewer.
IKavOperationHandlerPtr KavCreateRedigerMnrOperasjon(QWidget *Viewer,
                                                     const IKavDBServicesPtr &Services);

} // namespace kav
