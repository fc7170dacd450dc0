#pragma once

// The edit actions of the menus and tool bars (copy, cut, paste, clear,
// delete, select all, undo, redo) and the action that shows and toggles the
// lock flag of the current object's row.
//
// An edit action acts on its fixed target when one is set, or else on the
// focus widget and then each of its ancestors up to its window: the first of
// them that the action handles. A widget (or a TKavActionHandler registered
// for it) that implements IKavActionHandler decides for itself; every other
// widget gets the fallback behaviour on the ordinary Qt editors (line, text,
// plain-text and spin-box editors, a grid's in-place editor included) and,
// for delete, on the dataset of a view over a DataSetModel.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QAction>
#include <QDateTime>
#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace kav {

class TKAV_MetaController;
class TKavMetaData_Table;

// What a widget answers to carry out an action aimed at it.
class IKavActionHandler
{
public:
    virtual ~IKavActionHandler() = default;
    virtual bool HandlesAction(QAction *Action, QObject *Target) = 0;
    virtual void UpdateAction(QAction *Action, QObject *Target) = 0;
    virtual void ExecuteAction(QAction *Action, QObject *Target) = 0;
};

// A handler for a widget that does not implement IKavActionHandler itself
// (the search window's grid, for instance). Every handler is registered
// while it lives; FindKavActionHandler finds it by its component.
class TKavActionHandler : public QObject, public IKavActionHandler
{
    Q_OBJECT

public:
    using TKavActionHandlerEvent = std::function<void(QAction *Action, QObject *Sender)>;
    using TKavActionHandlerHandlesEvent =
        std::function<void(QAction *Action, QObject *Sender, bool &Handles)>;

    explicit TKavActionHandler(QObject *Parent = nullptr);
    ~TKavActionHandler() override;

    QObject *Component() const { return m_component; }
    void SetComponent(QObject *Component) { m_component = Component; }

    TKavActionHandlerEvent OnUpdate;
    TKavActionHandlerEvent OnExecute;
    TKavActionHandlerHandlesEvent OnHandlesAction;

    // True only for Component, with OnExecute and OnHandlesAction set and
    // OnHandlesAction answering true.
    bool HandlesAction(QAction *Action, QObject *Target) override;
    // OnUpdate for Component (with OnExecute and OnUpdate set), else the
    // action is disabled. Never runs the event loop.
    void UpdateAction(QAction *Action, QObject *Target) override;
    void ExecuteAction(QAction *Action, QObject *Target) override;

private:
    QPointer<QObject> m_component;
};

// The first registered handler whose component is Component, else null.
TKavActionHandler *FindKavActionHandler(QObject *Component);
// The handler of a target: its own IKavActionHandler, else the registered
// one, else null.
IKavActionHandler *KavActionHandlerOf(QObject *Target);

// One fallback behaviour of an edit action on ordinary Qt widgets.
class TKavFallbackAction
{
public:
    virtual ~TKavFallbackAction() = default;
    virtual bool HandlesTarget(QObject *Target) const = 0;
    // Sets Enabled for the target.
    virtual void UpdateTarget(QObject *Target) = 0;
    virtual void ExecuteTarget(QObject *Target) = 0;
    bool Enabled = false;
};

class TKavAction : public QAction
{
    Q_OBJECT

public:
    explicit TKavAction(QObject *Parent = nullptr);
    ~TKavAction() override;

    // When set, the action serves only that object.
    QObject *Target() const { return m_target; }
    void SetTarget(QObject *Target) { m_target = Target; }

    virtual bool HandlesTarget(QObject *Target);
    virtual void UpdateTarget(QObject *Target);
    virtual void ExecuteTarget(QObject *Target);
    virtual QWidget *GetTargetControl(QObject *Target);

    // What the action acts on now: the fixed target when it handles it, else
    // the focus widget or the nearest of its ancestors (up to its window)
    // that the action handles; null when none.
    QObject *FindTarget();
    // Updates the state for FindTarget() (disabled when there is none). Runs
    // on focus changes; windows call it after a change of their own state.
    void UpdateState();
    // Updates every live TKavAction.
    static void UpdateAll();

protected:
    std::unique_ptr<TKavFallbackAction> m_fallback1;
    std::unique_ptr<TKavFallbackAction> m_fallback2;

private:
    // The trigger: executes on FindTarget(); an error is shown, not passed
    // into the event loop.
    void executeFound();

    QPointer<QObject> m_target;
};

// The edit actions: each only makes its fallbacks (and its text and key).
class TKavActionCopy : public TKavAction
{
    Q_OBJECT
public:
    explicit TKavActionCopy(QObject *Parent = nullptr);
};
class TKavActionCut : public TKavAction
{
    Q_OBJECT
public:
    explicit TKavActionCut(QObject *Parent = nullptr);
};
class TKavActionPaste : public TKavAction
{
    Q_OBJECT
public:
    explicit TKavActionPaste(QObject *Parent = nullptr);
};
class TKavActionClear : public TKavAction
{
    Q_OBJECT
public:
    explicit TKavActionClear(QObject *Parent = nullptr);
};
class TKavActionDelete : public TKavAction
{
    Q_OBJECT
public:
    explicit TKavActionDelete(QObject *Parent = nullptr);
};
class TKavActionSelectAll : public TKavAction
{
    Q_OBJECT
public:
    explicit TKavActionSelectAll(QObject *Parent = nullptr);
};
class TKavActionUndo : public TKavAction
{
    Q_OBJECT
public:
    explicit TKavActionUndo(QObject *Parent = nullptr);
};
class TKavActionRedo : public TKavAction
{
    Q_OBJECT
public:
    explicit TKavActionRedo(QObject *Parent = nullptr);
};

// Puts one shared set of the edit actions (copy, cut, paste, delete with the
// Delete key, select all, undo, redo) on every top-level window that is shown
// from now on, so that their keys work in each window until a main window's
// menus hold them. Message boxes and the standard file and input dialogs are
// left alone. Calling it again does nothing; the set lives with the
// application.
void KavAttachEditActionsToWindows();
// The shared set (empty before KavAttachEditActionsToWindows).
QList<TKavAction *> KavWindowEditActions();

// Clear deletes the character at the cursor when nothing is selected, like
// the Delete key.
class TKavDxEditClearFix : public TKavFallbackAction
{
public:
    bool HandlesTarget(QObject *Target) const override;
    void UpdateTarget(QObject *Target) override;
    void ExecuteTarget(QObject *Target) override;
};

// Shows whether the current object's row is locked ("logg#laast" = 'J') and
// toggles the flag. A table without the lock columns hides the action.
class TKavObjectLockAction : public QAction
{
    Q_OBJECT

public:
    explicit TKavObjectLockAction(QObject *Parent = nullptr);
    ~TKavObjectLockAction() override;

    // Each setter re-reads the lock state when the value changes.
    IKavDBServicesPtr DBServices() const { return m_dbServices; }
    void SetDBServices(const IKavDBServicesPtr &Services);
    TKAV_MetaController *MetaController() const;
    void SetMetaController(TKAV_MetaController *Controller);
    int TableID() const { return m_tableID; }
    void SetTableID(int TableID);
    QString ObjectID() const { return m_objectID; }
    void SetObjectID(const QString &ObjectID);

    // Milliseconds between automatic refreshes; -1 (the default) is off.
    int AutoRefreshInterval = -1;
    int UnlockedImageIndex = -1;
    int LockedImageIndex = -1;
    // The pictures the image indexes name; the action shows the one of its
    // state (none when the index is outside the list).
    QList<QIcon> Images;
    // The index of the picture for the state last read.
    int ImageIndex() const { return m_imageIndex; }
    std::function<void(TKavObjectLockAction *)> OnRefresh;
    std::function<void(TKavObjectLockAction *)> BeforeUnLock;
    std::function<void(TKavObjectLockAction *)> AfterUnLock;
    // The ordinary idle-time update, after the automatic refresh.
    std::function<void(TKavObjectLockAction *)> OnUpdate;

    // The state last read.
    QString LockedBy() const { return m_lockedBy; }
    QDateTime LockDate() const { return m_lockDate; }

    // Re-reads the lock state now.
    void RefreshLockState();
    // The toggle behind the action.
    void ToggleLock();
    // The idle-time update: the automatic refresh when it is due and the
    // session is free. False while the action is hidden. A timer of the
    // action calls it while AutoRefreshInterval is positive.
    bool UpdateIdle();

private:
    void findTable();
    void setImage(int Index);
    // Whether another thread has the services' session now (a search on the
    // dataset thread, or the commit of a dataset's read transaction).
    bool sessionBusy() const;
    // The trigger: toggles; an error is shown, not passed into the event loop.
    void toggleFromTrigger();

    IKavDBServicesPtr m_dbServices;
    QPointer<TKAV_MetaController> m_metaController;
    int m_tableID = 0;
    QString m_objectID;
    TKavMetaData_Table *m_table = nullptr;
    QString m_lockedBy;
    QDateTime m_lockDate;
    bool m_locked = false;
    int m_imageIndex = -1;
    QElapsedTimer m_sinceAutoRefresh;
    QTimer *m_idleTimer = nullptr;
};

} // namespace kav
