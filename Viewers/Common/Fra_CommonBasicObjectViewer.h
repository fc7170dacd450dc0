#pragma once

// The base frame of every viewer that edits data (the main object viewer,
// the storage, system-case and translation viewers). What they share:
//
// - the id of the object shown (empty: none);
// - saving (commit) and discarding (rollback) of everything the viewer did on
//   its session, with an error dialog when the server refuses;
// - the save question whenever the shown object is left (another object, a
//   new one, the window closes);
// - a throttled "is anything unsaved?" for action-update handlers.
//
// The viewer's edits stay in its session's transaction until a save, the
// save question or a delete commits them: the datasets do not commit on post.
// The pending-edit walks look for datasets among the frame's QObject
// children, so a descendant makes its datasets children of the frame
// (CreateDataSet does).
//
// Descendants fill in CreateNewObject and LoadObject; BrowserAssigned binds
// the frame's session components to the viewer's session and descendants
// call it first before opening their datasets.

#include "Lib/Foundation/KavLostWork.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Viewers/Common/KavModifiedCheck.h"

#include <QString>

#include <functional>
#include <memory>

namespace kav {

class DataSet;

class TKavCommonBasicObjectViewer : public TKavObjectViewerFrame, private IKavLostWork
{
    Q_OBJECT

public:
    explicit TKavCommonBasicObjectViewer(QWidget *Owner = nullptr);
    ~TKavCommonBasicObjectViewer() override;

    // --- IKAVObjectViewer -------------------------------------------------
    // Leaves the shown object (asking about its changes), then loads the
    // given one. The argument is readable through ViewerArgument() while
    // this runs. A cancel in the save question reaches the caller as the
    // silent abort, and the old object stays shown.
    void ShowObject(const QString &ObjectID,
                    std::shared_ptr<IKAVObjectViewerArgument> Argument) override;
    // Leaves the shown object (asking), then shows a new object (CreateNew)
    // or none.
    void ClearObject(bool CreateNew) override;
    // Leaves the shown object, asking about its changes. A cancel refuses
    // silently; another error is shown ("Kan ikke lukke objektet. [..]") with
    // Avbryt (refuse) and Ignorer (close anyway). Once answered the object is
    // left, so a second question (the window's own close after the main
    // window asked) finds nothing to ask about.
    void CloseQuery(bool &CanClose) override;

    // --- the editing steps -------------------------------------------------
    // Nothing without an object. Otherwise asks (Ask) or discards (not Ask),
    // then clears the id; an error on the way keeps it.
    virtual void CloseObject(bool Ask);
    // Posts the frame's pending edits; when anything is unsaved (the open
    // transaction counts) asks "Objektet er endret. Vil du lagre endringer?"
    // with "&Lagre" (commit), "&Forkast" (rollback) and "&Avbryt" (the silent
    // abort).
    virtual void AskSaveChanges();
    // The new object's id; the base makes none (empty).
    virtual void CreateNewObject(QString &ObjectID);
    // Posts, runs BeforeCommit, commits the session when anything is
    // pending, and clears Modified. A refusal is shown with Avbryt (the
    // silent abort goes on) and Ignorer (carry on, the changes still pending).
    virtual void CommitChanges();
    // Cancels the frame's edits and rolls the session back, guarded the same way.
    virtual void RollbackChanges();
    // The throttled modified check (see TKavModifiedCheck): the database is
    // asked at most once per CheckInterval. A connection lost under a session
    // that logs on again (a killed backend, a server restart, a failover)
    // drops the lost work (DropLostWork); a session that cannot log on again
    // disconnects the viewer ("Er ikke koblet til databasen. ..."). A search
    // that holds the session does neither.
    virtual bool IsModified();
    // Opens the descendant's data for ObjectID (or closes it for none). Empty here.
    virtual void LoadObject();
    // Discards without a question and loads the same object again.
    virtual void ReloadObject();

    // Work of the viewer's transaction that went with a lost connection is
    // dropped (KavDropLostWork): the frame's edits cancelled, what the
    // descendant kept of them forgotten (ForgetLostWork) and, with Tell, the
    // user told, "... Objektet leses inn på nytt slik det er lagret; gjør
    // endringene igjen.". Unless the object is being left, it is read again,
    // as stored, on the next turn of the event loop (a load before then makes
    // that needless). Answers whether work was dropped. The steps where the
    // viewer's work meets the server call it: saving, discarding, the save
    // question, the modified check.
    bool DropLostWork(bool Tell = true);

    QString ObjectID() const { return m_objectID; }
    bool Connected() const { return m_connected; }
    bool Modified() const { return m_check.Modified(); }
    int TableID() const { return m_tableID; }
    TKAV_MetaController *MetaController() const { return m_metaController; }

    // The throttle: interval (2000 ms) and the clock it reads (tests give a
    // fake one; null puts the steady clock back). Setting the clock starts
    // the interval anew.
    int CheckInterval() const { return int(m_check.Interval().count()); }
    void SetCheckInterval(int Milliseconds);
    void SetClock(TKavModifiedCheck::Clock Clock);

    // Whether the viewer's session is out with a search just now. Null puts
    // back the default, which asks the dataset thread about the session of
    // the viewer's services.
    void SetSessionBusyProbe(std::function<bool()> Probe);
    // Whether a search (or the commit of its read transaction) holds the
    // viewer's session just now: then nothing may be sent on it.
    bool SessionBusy() { return sessionBusy(); }

protected:
    TKavCommonBasicObjectViewer(QWidget *Owner, const QMetaObject &Class);

    void InitForTable(TKAV_MetaController *MetaController, int TableID) override;
    // Binds every session component of the frame to the viewer's session and
    // marks the viewer connected, when the browser has services.
    void BrowserAssigned() override;

    // Runs in CommitChanges after the pending edits are posted and before the
    // commit, under the same error dialog. Empty here.
    virtual void BeforeCommit();
    // Forgets what the descendant keeps of unsaved work that went with a
    // lost connection (DropLostWork). Empty here.
    virtual void ForgetLostWork();

    // The argument of the running ShowObject (null outside it).
    std::shared_ptr<IKAVObjectViewerArgument> ViewerArgument() const { return m_viewerArgument; }
    void SetObjectID(const QString &ObjectID) { m_objectID = ObjectID; }

    // A dataset owned by the frame, so the pending-edit walks find it; bound
    // to the viewer's session when one is attached already.
    DataSet *CreateDataSet(const QString &Sql = QString());

private:
    // Shows "<prefix>\r\nFeilmelding fra basen: \r\n[<message>]" with Avbryt
    // and Ignorer; Avbryt raises the silent abort.
    static void showSaveError(const QString &Prefix, const std::exception &Error);
    bool sessionBusy();
    // IKavLostWork: the viewer's session (none while a search holds it).
    PgSession *LostWorkSession() override;
    void DropLostEdits() override;
    // Asks for the reload (reloadAfterLoss) unless the object is being left.
    void ReadAgainAfterLoss() override;
    QString ReadAgainWords() const override;
    // The reload DropLostWork asks for, from the event loop, once no search
    // holds the session.
    void reloadAfterLoss(const QString &ID);
    // The viewer's session lost its connection and logs on again at its next
    // statement.
    bool sessionLogsOnAgain();

    TKAV_MetaController *m_metaController = nullptr;
    int m_tableID = 0;
    QString m_objectID;
    bool m_connected = false;
    TKavModifiedCheck m_check;
    bool m_leaving = false;
    // A reload asked for by DropLostWork and not yet done by anyone.
    bool m_reloadAfterLoss = false;
    std::shared_ptr<IKAVObjectViewerArgument> m_viewerArgument;
    std::function<bool()> m_sessionBusyProbe;
};

} // namespace kav
