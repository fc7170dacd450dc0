/*
 * Runs the museum-number edit for the target objects. For each object it looks up the current
 * identifier-assignment event and creates a new one, records both id lists, then shows the edit
 * dialog on the operation's own session. Accepting the dialog commits; any other result cancels
 * the dialog's pending edits and rolls back; an exception rolls back and is raised again.
 */
#include "Viewers/Morlend/Operasjoner/RedigerMnrOperasjon.h"

#include "Viewers/Morlend/Operasjoner/RedigerMnrForm.h"

namespace kav {

TRedigerMnrOperasjon::TRedigerMnrOperasjon(QWidget *Viewer, const IKavDBServicesPtr &Services)
    : TKavMorlendOperasjonBase(Services), m_viewer(Viewer)
{}

void TRedigerMnrOperasjon::Execute(const IKavOperationArgumentsPtr &Arguments)
{
    const QStringList ids = TargetIDs(Arguments);
    if (ids.isEmpty())
        return;
    const RunSession run = EnsureSession();
    OldEvents.clear();
    NewEvents.clear();
    Ids.clear();
    try {
        for (const QString &id : ids) {
            // Only an old event id above zero is kept, so OldEvents can be shorter than Ids, while
            // NewEvents gets one entry per id, in step with Ids.
            const qint64 old = TKavMuseumPackage::IdOrNone(
                Package().DWH_FINNHENDELSE_FOR_OBJEKT(id, QStringLiteral("IDENTIFIERASSIGNMENT")));
            if (old > 0)
                OldEvents << QString::number(old);
            Ids << id;
            NewEvents << QString::number(
                TKavMuseumPackage::IdOrNone(Package().LAG_IDENTIFIERASSIGM_HENDELSE(id)));
        }
        // The viewer may be gone by now: the dialog then stands alone.
        TFrm_redigerMnr form(m_viewer.data(), OldEvents, NewEvents, Ids, m_own);
        const int result = RunDialog ? RunDialog(form) : form.exec();
        if (result == QDialog::Accepted) {
            m_own->Commit();
        } else {
            m_own->CancelPendingEdits(&form);
            // The new events are in the transaction whatever was edited.
            m_own->Rollback();
        }
    } catch (...) {
        RollbackAndRaise();
    }
}

IKavOperationHandlerPtr KavCreateRedigerMnrOperasjon(QWidget *Viewer,
                                                     const IKavDBServicesPtr &Services)
{
    return std::make_shared<TRedigerMnrOperasjon>(Viewer, Services);
}

} // namespace kav
