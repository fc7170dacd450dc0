#pragma once

// The widget side of KAV_Basis: the Qt dialog presenter and the forms it
// builds, the confirmation, button and hideable message dialogs, the control
// disabler, the base drag object and the next/previous actions of viewers.

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_Cursors.h"

#include <QAction>
#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;

namespace kav {

// ---------------------------------------------------------------- dialogs

// The form of KavButtonDialog and KavSuppressibleMessageDlg, laid out in code.
// It has no close box; Escape presses the cancel button, and without one it
// does nothing, so the answer is always one of the buttons.
class TKavMessageForm : public QDialog
{
    Q_OBJECT

public:
    explicit TKavMessageForm(const KavDialogRequest &request, QWidget *parent = nullptr);

    KavDialogAnswer answer() const;

    QLabel *textLabel() const { return m_text; }
    QLabel *iconLabel() const { return m_icon; }          // null without an icon
    QCheckBox *suppressBox() const { return m_suppress; } // null unless offered
    const QList<QPushButton *> &buttons() const { return m_buttons; }

public slots:
    void reject() override;

private:
    QLabel *m_text = nullptr;
    QLabel *m_icon = nullptr;
    QCheckBox *m_suppress = nullptr;
    QList<QPushButton *> m_buttons;
    int m_cancelIndex = -1;
    int m_pressed = -1;
};

// Shows the requests as real Qt dialogs, modal, centred on the main window.
class TKavQtDialogPresenter : public IKavDialogPresenter
{
public:
    KavDialogAnswer present(const KavDialogRequest &request) override;
    std::optional<QString> selectDirectory(const QString &caption, const QString &start) override;
    std::optional<QString> selectSaveFile(const QString &caption, const QString &start,
                                          const QStringList &filters, const QString &defaultSuffix,
                                          QString *chosenFilter) override;
    std::optional<QString> selectOpenFile(const QString &caption, const QString &start,
                                          const QStringList &filters) override;
    QStringList selectOpenFiles(const QString &caption, const QString &start,
                                const QStringList &filters) override;
    std::optional<QString> inputText(const QString &caption, const QString &prompt,
                                     const QString &initial) override;
};

// Installs the Qt presenter (the application does this at start-up).
void installQtDialogPresenter();
// Installs the Qt presenter unless a presenter is installed already.
void ensureDialogPresenter();

// Yes/No/Cancel question: Yes true, No false, Cancel raises the silent abort.
bool KavConfirm(const QString &msg);

// A dialog with the text and one button per caption (at least one); answers
// the index of the pressed button. Escape presses the button at cancelIndex.
int KavButtonDialog(const QString &caption, const QString &text, const QStringList &buttons,
                    int cancelIndex);

// The answers to the question asked before unsaved changes are left.
enum class KavSaveAnswer { Save, Discard, Cancel };

// Asks whether to save the changes, with the buttons "&Lagre" (Save),
// "&Forkast" (Discard) and "&Avbryt" (Cancel, which Escape presses too).
// Enter presses the button of `preselected` when one is given.
KavSaveAnswer KavAskSaveChanges(const QString &caption, const QString &text,
                                std::optional<KavSaveAnswer> preselected = std::nullopt);

// A message that the user may hide for good when regKey is given (see the
// hidden-message routines of KAV_Basis.h). `format` is formatted with `args`
// (KavFormat). A hidden message answers, without being shown, the button the
// user pressed when hiding it.
int KavSuppressibleMessageDlg(const QString &caption, TMsgDlgType dlgType, const QString &format,
                              const QVariantList &args, const QStringList &buttons,
                              int defaultIndex, int cancelIndex, const QString &regKey);

// ---------------------------------------------------------------- MDI host

// The main window's MDI area, into which document windows (the search and
// result windows) go as sub-windows. The application installs it when the
// main window is made; without one such windows are top-level windows of
// their own (as in tests). Held weakly: a destroyed area reads as none.
void KavSetMDIHost(QMdiArea *Area);
QMdiArea *KavMDIHost();
// Moves (and, when it is larger, shrinks) a sub-window that is neither
// maximised nor minimised so that it lies inside its area's visible part.
// The host set with KavSetMDIHost does this for every window it shows.
void KavFitSubWindowInArea(QMdiSubWindow *Window);

// ---------------------------------------------------------------- control disabler

// Disables every control of the form except `control` and its parents while
// a long operation runs, and enables that path. RestoreControls enables again
// those it disabled (and only those: a control disabled before stays
// disabled) and disables again the controls of the path that it enabled.
// The keyboard focus goes back to the control of the form that had it, when
// disabling took it away, so a user working with the keyboard can go on.
//
// With `holdLook` the controls refuse input at once, but are not painted
// disabled until ShowDisabledLook: an operation that ends within a frame
// then repaints only what it changed, and a longer one shows the controls
// disabled from its first frame on (the caller's timer).
class TKAVControlDisabler : public IKAVControlDisabler
{
public:
    TKAVControlDisabler(QWidget *form, QWidget *control, bool holdLook = false);
    static std::shared_ptr<IKAVControlDisabler> Create(QWidget *form, QWidget *control);

    void RestoreControls() override;
    void DisableOtherControls(QWidget *form, QWidget *control) override;

    // Paints the controls still disabled as they are.
    void ShowDisabledLook();
    // Enables one of the controls it disabled before the others.
    void EnableControl(QWidget *control);

    // The controls it disabled.
    const QList<QPointer<QWidget>> &Controls() const { return m_controls; }

private:
    void showLookOf(QWidget *control);

    bool m_holdLook = false;
    QList<QPointer<QWidget>> m_held; // disabled, not yet painted so
    QList<QPointer<QWidget>> m_controls;
    // The controls of the path that were disabled before.
    QList<QPointer<QWidget>> m_reenabled;
    QPointer<QWidget> m_form;
    QPointer<QWidget> m_focus; // the form's control that had the focus
};

// ---------------------------------------------------------------- drag object

// The base of every drag object. One drag object is current at a time: making
// one (Create) frees the previous one. A target's drag-over handler calls
// SetDragOverTarget when it accepts; GetDragCursor gives the cursor by the
// keys held (modes 1 none, 2 Shift, 3 Ctrl, 4 Shift and Ctrl; 0 not over an
// accepting target).
class TKavDragControlObject
{
public:
    // Sender, target, position, new mode; `accept` false keeps the old mode.
    using TModeChangeEvent = std::function<void(TKavDragControlObject *sender, QObject *target,
                                                int x, int y, quint8 newMode, bool &accept)>;

    explicit TKavDragControlObject(QWidget *control);
    virtual ~TKavDragControlObject();
    TKavDragControlObject(const TKavDragControlObject &) = delete;
    TKavDragControlObject &operator=(const TKavDragControlObject &) = delete;

    // Makes a drag object of type T, frees the current one and makes the new
    // one current; it stays alive until the next drag or the end of the program.
    template<class T = TKavDragControlObject, class... Args>
    static T *Create(Args &&...args)
    {
        auto object = std::make_unique<T>(std::forward<Args>(args)...);
        T *raw = object.get();
        setCurrent(std::move(object));
        return raw;
    }
    static TKavDragControlObject *Current();
    static void FreeCurrent();

    QWidget *Control() const { return m_control; }
    QObject *DragOverTarget() const { return m_dragOverTarget; }
    void SetDragOverTarget(QObject *target) { m_dragOverTarget = target; }

    quint8 GetKeyDragMode() const;
    virtual TCursor GetDragCursor(bool accepted, int x, int y);
    virtual void Finished(QObject *target, int x, int y, bool accepted);

    quint8 Mode = 0;
    TCursor CtrlCursor = crDrag;
    TCursor ShiftCursor = crDrag;
    TCursor ShiftCtrlCursor = crDrag;
    bool UseKeyModes = false;
    bool DropFailed = false; // set by drop handlers when a drop fails
    TModeChangeEvent OnModeChange;

protected:
    // The keys held now (the synchronous key state).
    virtual Qt::KeyboardModifiers keyboardModifiers() const;

private:
    static void setCurrent(std::unique_ptr<TKavDragControlObject> object);

    QPointer<QWidget> m_control;
    QPointer<QObject> m_dragOverTarget;
};

// ---------------------------------------------------------------- viewer actions

// A window that shows the object of its current row in a viewer of its own
// (the search window): with the focus anywhere in it, the viewer actions act
// on that viewer.
class IKavObjectViewerOwner
{
public:
    virtual ~IKavObjectViewerOwner() = default;
    virtual IKAVObjectViewer *OwnedObjectViewer() const = 0;
};

// An action that works on the object viewer holding the focus: the first
// widget from the focus widget upwards that implements IKAVObjectViewer, or
// whose window owns one (IKavObjectViewerOwner), and has a browser. Without
// one the action is disabled.
class TKavObjectViewerAction : public QAction
{
    Q_OBJECT

public:
    explicit TKavObjectViewerAction(QObject *parent = nullptr);

    static IKAVObjectViewer *FindViewer(QObject *target);
    bool HandlesTarget(QObject *target) const;
    void UpdateTarget(QObject *target);
    virtual void ExecuteTarget(QObject *target) = 0;

    // Enables the action when the focus widget has a viewer to act on.
    void update();

private:
    void executeOnFocus();
};

// Shows the viewer's next object (Alt+Down; the main window binds Alt+Right);
// beeps when there is none.
class TKavObjectViewerActionNextObject : public TKavObjectViewerAction
{
    Q_OBJECT

public:
    explicit TKavObjectViewerActionNextObject(QObject *parent = nullptr);
    void ExecuteTarget(QObject *target) override;
};

// Shows the viewer's previous object (Alt+Up; the main window binds
// Alt+Left); beeps when there is none.
class TKavObjectViewerActionPreviousObject : public TKavObjectViewerAction
{
    Q_OBJECT

public:
    explicit TKavObjectViewerActionPreviousObject(QObject *parent = nullptr);
    void ExecuteTarget(QObject *target) override;
};

} // namespace kav
