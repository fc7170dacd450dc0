/*
 * Provides actions that follow the focus. A TKavAction starts at its fixed target, or else at the
 * focus widget and its parents up to the window. It then lets the target's action handler decide,
 * update and execute; that handler is the target itself or a registered TKavActionHandler bound to
 * it. When there is no handler, up to two fallback objects act on Qt editors or dataset views.
 * Static registries track live handlers and actions, and a watcher calls UpdateAll on focus,
 * editor and clipboard changes. TKavObjectLockAction reads and toggles a row's lock flag through
 * the database services, and a window hook adds the shared edit actions to every window as it is
 * shown.
 */
#include "Lib/Skjemasystem/Actions/Kav_Actions.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/DataSet/DataSetModel.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <thread>
#include <vector>

namespace kav {

namespace {

// ------------------------------------------------------------------ registries

std::vector<TKavActionHandler *> &handlers()
{
    // Handlers in order of construction; FindKavActionHandler returns the first one whose
    // Component matches.
    static std::vector<TKavActionHandler *> list;
    return list;
}

std::vector<TKavAction *> &liveActions()
{
    // Every TKavAction from its constructor to its destructor; UpdateAll walks a guarded copy of
    // this list.
    static std::vector<TKavAction *> list;
    return list;
}

void showError(const std::exception &Error)
{
    // EKavAbort counts as a silent cancel, so no message is shown for it.
    if (dynamic_cast<const EKavAbort *>(&Error))
        return;
    KavShowError(Error);
}

// ------------------------------------------------------------------ Qt editors

// The editor a target stands for: the line, text and plain-text editors
// themselves (a grid's in-place editor is one of them, inside the view's
// viewport), and the line editor inside a spin box.
QWidget *editorOf(QObject *Target)
{
    if (!Target || !Target->isWidgetType())
        return nullptr;
    if (qobject_cast<QLineEdit *>(Target) || qobject_cast<QTextEdit *>(Target) ||
        qobject_cast<QPlainTextEdit *>(Target))
        return static_cast<QWidget *>(Target);
    // For a spin box only its direct child line edit counts, so the edit operations act on the
    // spin box's text.
    if (qobject_cast<QAbstractSpinBox *>(Target))
        return Target->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    return nullptr;
}

bool clipboardHasText()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasText();
}

bool readOnlyEditor(QWidget *Editor)
{
    if (auto *line = qobject_cast<QLineEdit *>(Editor))
        return line->isReadOnly() || !line->isEnabled();
    if (auto *text = qobject_cast<QTextEdit *>(Editor))
        return text->isReadOnly() || !text->isEnabled();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(Editor))
        return plain->isReadOnly() || !plain->isEnabled();
    // Any other widget counts as read-only, which keeps Paste, Cut, Undo and Redo disabled for it.
    return true;
}

// The editor's text cursor (text and plain-text editors).
QTextCursor textCursorOf(QWidget *Editor)
{
    if (auto *text = qobject_cast<QTextEdit *>(Editor))
        return text->textCursor();
    // Callers pass only text or plain-text editors, so anything that is not a QTextEdit is taken
    // to be a QPlainTextEdit.
    return static_cast<QPlainTextEdit *>(Editor)->textCursor();
}

QTextDocument *documentOf(QWidget *Editor)
{
    if (auto *text = qobject_cast<QTextEdit *>(Editor))
        return text->document();
    return static_cast<QPlainTextEdit *>(Editor)->document();
}

// The edit operations of the Qt editors: what the editor's own slot does,
// enabled by the editor's state.
class TKavEditFallback : public TKavFallbackAction
{
public:
    // The operation chooses both the editor slot that ExecuteTarget calls and the state rule that
    // enables it.
    enum class Operation { Copy, Cut, Paste, SelectAll, Undo, Redo };
    explicit TKavEditFallback(Operation Op) : m_op(Op) {}

    bool HandlesTarget(QObject *Target) const override { return editorOf(Target) != nullptr; }

    void UpdateTarget(QObject *Target) override
    {
        QWidget *editor = editorOf(Target);
        // QLineEdit has no QTextDocument and gets its own rules; text and plain-text editors share
        // textEnabled.
        Enabled = editor &&
                  (qobject_cast<QLineEdit *>(editor) ? lineEnabled(editor) : textEnabled(editor));
    }

    void ExecuteTarget(QObject *Target) override
    {
        QWidget *editor = editorOf(Target);
        if (!editor)
            return;
        // editorOf returns only these three widget types, so once the two casts fail the editor
        // must be a QPlainTextEdit.
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            switch (m_op) {
            case Operation::Copy: line->copy(); break;
            case Operation::Cut: line->cut(); break;
            case Operation::Paste: line->paste(); break;
            case Operation::SelectAll: line->selectAll(); break;
            case Operation::Undo: line->undo(); break;
            case Operation::Redo: line->redo(); break;
            }
            return;
        }
        if (auto *text = qobject_cast<QTextEdit *>(editor)) {
            switch (m_op) {
            case Operation::Copy: text->copy(); break;
            case Operation::Cut: text->cut(); break;
            case Operation::Paste: text->paste(); break;
            case Operation::SelectAll: text->selectAll(); break;
            case Operation::Undo: text->undo(); break;
            case Operation::Redo: text->redo(); break;
            }
            return;
        }
        auto *plain = static_cast<QPlainTextEdit *>(editor);
        switch (m_op) {
        case Operation::Copy: plain->copy(); break;
        case Operation::Cut: plain->cut(); break;
        case Operation::Paste: plain->paste(); break;
        case Operation::SelectAll: plain->selectAll(); break;
        case Operation::Undo: plain->undo(); break;
        case Operation::Redo: plain->redo(); break;
        }
    }

private:
    bool lineEnabled(QWidget *Editor) const
    {
        auto *line = static_cast<QLineEdit *>(Editor);
        const bool writable = !readOnlyEditor(line);
        // A password is never copied out, as QLineEdit itself refuses.
        const bool plainEcho = line->echoMode() == QLineEdit::Normal;
        switch (m_op) {
        case Operation::Copy: return line->hasSelectedText() && plainEcho;
        case Operation::Cut: return line->hasSelectedText() && plainEcho && writable;
        // Paste needs text on the clipboard; the watcher updates all actions again whenever the
        // clipboard changes.
        case Operation::Paste: return writable && clipboardHasText();
        // Select all on an empty line would do nothing, so it is disabled there.
        case Operation::SelectAll: return !line->text().isEmpty();
        case Operation::Undo: return writable && line->isUndoAvailable();
        case Operation::Redo: return writable && line->isRedoAvailable();
        }
        return false;
    }

    bool textEnabled(QWidget *Editor) const
    {
        const bool writable = !readOnlyEditor(Editor);
        const bool selection = textCursorOf(Editor).hasSelection();
        QTextDocument *document = documentOf(Editor);
        switch (m_op) {
        case Operation::Copy: return selection;
        case Operation::Cut: return selection && writable;
        case Operation::Paste: return writable && clipboardHasText();
        case Operation::SelectAll: return !document->isEmpty();
        case Operation::Undo:
            // Undo also needs the document to keep an undo history at all, not just to have a step
            // available.
            return writable && document->isUndoRedoEnabled() && document->isUndoAvailable();
        case Operation::Redo:
            return writable && document->isUndoRedoEnabled() && document->isRedoAvailable();
        }
        return false;
    }

    Operation m_op;
};

// ------------------------------------------------------------------ datasets

// The dataset a view or grid shows: a KavGrid's, or that of an item view
// whose model is a DataSetModel.
DataSet *dataSetOf(QObject *Target)
{
    // A grid is asked directly for its dataset; any other item view counts only when its model is
    // a DataSetModel.
    if (auto *grid = qobject_cast<KavGrid *>(Target))
        return grid->dataSet();
    if (auto *view = qobject_cast<QAbstractItemView *>(Target))
        if (auto *model = qobject_cast<DataSetModel *>(view->model()))
            return model->dataSet();
    return nullptr;
}

// The view's in-place editor has the focus: the key and the action belong to
// the cell being edited, not to the row.
bool editingInPlace(QObject *Target)
{
    QWidget *viewport = nullptr;
    if (auto *grid = qobject_cast<KavGrid *>(Target))
        viewport = grid->view()->viewport();
    else if (auto *view = qobject_cast<QAbstractItemView *>(Target))
        viewport = view->viewport();
    QWidget *focus = QApplication::focusWidget();
    // True only when the focus lies inside the viewport, that is on the cell editor rather than on
    // the view itself.
    return viewport && focus && viewport->isAncestorOf(focus);
}

// Delete on the dataset of a view: the current row (the view's current row
// first, for a bare view over a DataSetModel).
class TKavDataSetDeleteFallback : public TKavFallbackAction
{
public:
    bool HandlesTarget(QObject *Target) const override { return dataSetOf(Target) != nullptr; }

    void UpdateTarget(QObject *Target) override
    {
        DataSet *data = dataSetOf(Target);
        // While a cell is being edited the action is disabled, so the Delete key reaches the cell
        // editor instead of removing the row.
        Enabled = data && data->isActive() && !data->isEmpty() && !data->readOnly() &&
                  !editingInPlace(Target);
    }

    void ExecuteTarget(QObject *Target) override
    {
        DataSet *data = dataSetOf(Target);
        if (!data)
            return;
        // A bare view's current index can differ from the dataset's row. Example: the view is at
        // row 4 and the dataset at row 2, so moveTo(4) runs first and remove() takes the row the
        // user sees.
        if (auto *view = qobject_cast<QAbstractItemView *>(Target)) {
            const QModelIndex current = view->currentIndex();
            if (current.isValid() && current.row() != data->currentRow())
                data->moveTo(current.row());
        }
        data->remove();
    }
};

// ------------------------------------------------------------------ live states

// Brings every edit action up to date when the focus moves, when the focused
// editor's text, selection or undo state changes, and when the clipboard does.
class TKavActionStateWatcher : public QObject
{
public:
    static void Ensure()
    {
        // There is one watcher per application. The QPointer turns null if the watcher is
        // destroyed, and a later call then creates a new one.
        static QPointer<TKavActionStateWatcher> watcher;
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        // Without a QApplication no watcher is made, and action states change only through
        // explicit updates.
        if (watcher || !app)
            return;
        watcher = new TKavActionStateWatcher(app);
    }

private:
    // Parented to the application, so the watcher and its connections live as long as the
    // application object.
    explicit TKavActionStateWatcher(QApplication *App) : QObject(App)
    {
        connect(App, &QApplication::focusChanged, this,
                [this](QWidget *, QWidget *now) { follow(now); });
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                [] { TKavAction::UpdateAll(); });
    }

    void follow(QWidget *Focus)
    {
        // Connections to the editor that had the focus before are dropped, so only the current
        // editor's changes trigger updates.
        for (const auto &c : m_editorConnections)
            disconnect(c);
        m_editorConnections.clear();
        const auto update = [] { TKavAction::UpdateAll(); };
        if (QWidget *editor = editorOf(Focus)) {
            // A line edit signals on the widget itself; text editors signal content and undo
            // changes through their document, and cursor and selection changes through the widget.
            if (auto *line = qobject_cast<QLineEdit *>(editor)) {
                m_editorConnections
                    << connect(line, &QLineEdit::selectionChanged, this, update)
                    << connect(line, &QLineEdit::textChanged, this, update)
                    << connect(line, &QLineEdit::cursorPositionChanged, this, update);
            } else {
                QTextDocument *document = documentOf(editor);
                m_editorConnections
                    << connect(document, &QTextDocument::contentsChanged, this, update)
                    << connect(document, &QTextDocument::undoAvailable, this, update)
                    << connect(document, &QTextDocument::redoAvailable, this, update);
                if (auto *text = qobject_cast<QTextEdit *>(editor))
                    m_editorConnections
                        << connect(text, &QTextEdit::cursorPositionChanged, this, update)
                        << connect(text, &QTextEdit::selectionChanged, this, update);
                else if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
                    m_editorConnections
                        << connect(plain, &QPlainTextEdit::cursorPositionChanged, this, update)
                        << connect(plain, &QPlainTextEdit::selectionChanged, this, update);
            }
        }
        // This update runs even when the focus moved to a non-editor, so the edit actions turn off
        // at once.
        TKavAction::UpdateAll();
    }

    QList<QMetaObject::Connection> m_editorConnections;
};

} // namespace

// ====================================================================== handlers

TKavActionHandler::TKavActionHandler(QObject *Parent) : QObject(Parent)
{
    // Registered on construction and removed in the destructor, so lookups see only live handlers.
    handlers().push_back(this);
}

TKavActionHandler::~TKavActionHandler()
{
    auto &list = handlers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool TKavActionHandler::HandlesAction(QAction *Action, QObject *Target)
{
    // A handler answers only for its own component and only when both callbacks are set. handles
    // starts false, so a callback that leaves it alone declines.
    if (!Target || Target == this || Target != m_component || !OnExecute || !OnHandlesAction)
        return false;
    bool handles = false;
    OnHandlesAction(Action, Target, handles);
    return handles;
}

// Without a matching component or callbacks the action is disabled rather than left in its last
// state.
void TKavActionHandler::UpdateAction(QAction *Action, QObject *Target)
{
    // The event queue is not run here: an event could close the window or
    // free the very object being updated.
    if (Target && Target == m_component && OnExecute && OnUpdate)
        OnUpdate(Action, Target);
    else if (Action)
        Action->setEnabled(false);
}

void TKavActionHandler::ExecuteAction(QAction *Action, QObject *Target)
{
    // Runs only for the handler's own component with OnExecute set; in any other case nothing
    // happens.
    if (Target && Target == m_component && OnExecute)
        OnExecute(Action, Target);
}

TKavActionHandler *FindKavActionHandler(QObject *Component)
{
    if (!Component)
        return nullptr;
    for (TKavActionHandler *handler : handlers())
        if (handler->Component() == Component)
            return handler;
    return nullptr;
}

IKavActionHandler *KavActionHandlerOf(QObject *Target)
{
    if (!Target)
        return nullptr;
    // An object that implements IKavActionHandler itself takes precedence over a registered
    // handler for it.
    if (auto *own = dynamic_cast<IKavActionHandler *>(Target))
        return own;
    return FindKavActionHandler(Target);
}

// ====================================================================== TKavAction

TKavAction::TKavAction(QObject *Parent) : QAction(Parent)
{
    // The watcher is ensured here, so later focus and clipboard changes also update this action.
    liveActions().push_back(this);
    TKavActionStateWatcher::Ensure();
    // Each trigger, whether from a menu, a button or a shortcut, goes to executeFound, which looks
    // up the target again.
    connect(this, &QAction::triggered, this, &TKavAction::executeFound);
    // The action starts disabled until an UpdateState finds a target that enables it.
    setEnabled(false);
}

TKavAction::~TKavAction()
{
    auto &list = liveActions();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool TKavAction::HandlesTarget(QObject *Target)
{
    if (!Target)
        return false;
    if (IKavActionHandler *handler = KavActionHandlerOf(Target)) {
        // With a fixed m_target, any other handler-backed object is refused, so it cannot take the
        // action over through the focus.
        if (m_target && m_target != Target)
            return false;
        return handler->HandlesAction(this, Target);
    }
    // Without a first fallback the second is never consulted.
    if (!m_fallback1)
        return false;
    if (m_fallback1->HandlesTarget(Target))
        return true;
    return m_fallback2 && m_fallback2->HandlesTarget(Target);
}

void TKavAction::UpdateTarget(QObject *Target)
{
    if (!Target)
        return;
    if (IKavActionHandler *handler = KavActionHandlerOf(Target)) {
        handler->UpdateAction(this, Target);
        return;
    }
    if (!m_fallback1 || !m_fallback1->HandlesTarget(Target)) {
        setEnabled(false);
        return;
    }
    // Only m_fallback1 is updated here; m_fallback2 counts with whatever Enabled value it already
    // holds.
    m_fallback1->UpdateTarget(Target);
    if (m_fallback1->Enabled)
        setEnabled(true);
    else
        setEnabled(m_fallback2 && m_fallback2->HandlesTarget(Target) && m_fallback2->Enabled);
}

void TKavAction::ExecuteTarget(QObject *Target)
{
    if (!Target)
        return;
    if (IKavActionHandler *handler = KavActionHandlerOf(Target)) {
        handler->ExecuteAction(this, Target);
        return;
    }
    // The first enabled fallback runs. The Enabled values come from the UpdateTarget call that
    // executeFound makes just before.
    if (m_fallback1 && m_fallback1->Enabled)
        m_fallback1->ExecuteTarget(Target);
    else if (m_fallback2 && m_fallback2->Enabled)
        m_fallback2->ExecuteTarget(Target);
}

QWidget *TKavAction::GetTargetControl(QObject *Target)
{
    return qobject_cast<QWidget *>(Target);
}

QObject *TKavAction::FindTarget()
{
    // A fixed target wins when it handles the action; otherwise the search starts at the focus
    // widget.
    if (m_target && HandlesTarget(m_target))
        return m_target;
    for (QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (HandlesTarget(widget))
            return widget;
        // The walk stops at the window of the focus widget, so an object in a parent window never
        // gets the action.
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

void TKavAction::UpdateState()
{
    if (QObject *target = FindTarget())
        UpdateTarget(target);
    else
        setEnabled(false);
}

void TKavAction::UpdateAll()
{
    // A handler may free actions while it updates one; each is looked at
    // only while it lives.
    std::vector<QPointer<TKavAction>> actions;
    for (TKavAction *action : liveActions())
        actions.emplace_back(action);
    for (const QPointer<TKavAction> &action : actions)
        if (action)
            action->UpdateState();
}

void TKavAction::executeFound()
{
    try {
        QObject *target = FindTarget();
        if (!target)
            return;
        // The fallbacks carry out what their last update allowed.
        UpdateTarget(target);
        if (isEnabled())
            ExecuteTarget(target);
    } catch (const std::exception &e) {
        showError(e);
    }
    // UpdateAll runs even after an error, so every action reflects the state that the execution
    // left behind.
    UpdateAll();
}

// ------------------------------------------------------------------ the edit actions

namespace {
// Each edit action gets its own fallback instance.
std::unique_ptr<TKavFallbackAction> editFallback(TKavEditFallback::Operation Op)
{
    return std::make_unique<TKavEditFallback>(Op);
}
} // namespace

TKavActionCopy::TKavActionCopy(QObject *Parent) : TKavAction(Parent)
{
    setText(QStringLiteral("Kopier"));
    setToolTip(QStringLiteral("Kopier"));
    setShortcut(QKeySequence::Copy);
    // The fallback is set before UpdateState, so the first computed state already takes the editor
    // into account.
    m_fallback1 = editFallback(TKavEditFallback::Operation::Copy);
    UpdateState();
}

TKavActionCut::TKavActionCut(QObject *Parent) : TKavAction(Parent)
{
    setText(QStringLiteral("Klipp ut"));
    setToolTip(QStringLiteral("Klipp ut"));
    setShortcut(QKeySequence::Cut);
    m_fallback1 = editFallback(TKavEditFallback::Operation::Cut);
    UpdateState();
}

TKavActionPaste::TKavActionPaste(QObject *Parent) : TKavAction(Parent)
{
    setText(QStringLiteral("Lim inn"));
    setToolTip(QStringLiteral("Lim inn"));
    setShortcut(QKeySequence::Paste);
    m_fallback1 = editFallback(TKavEditFallback::Operation::Paste);
    UpdateState();
}

TKavActionClear::TKavActionClear(QObject *Parent) : TKavAction(Parent)
{
    setText(QStringLiteral("Slett"));
    setToolTip(QStringLiteral("Slett"));
    setStatusTip(QStringLiteral("Slett eller blank ut feltet"));
    // Clear deletes text from the cursor or the selection onward; it does not delete a dataset
    // row.
    m_fallback1 = std::make_unique<TKavDxEditClearFix>();
    UpdateState();
}

TKavActionDelete::TKavActionDelete(QObject *Parent) : TKavAction(Parent)
{
    setText(QStringLiteral("Slett"));
    setToolTip(QStringLiteral("Slett"));
    setStatusTip(QStringLiteral("Slett eller blank ut feltet"));
    // Delete removes the current row of a view's dataset. The Delete key is given only to the
    // window-wide copy made by TKavWindowEditActions.
    m_fallback1 = std::make_unique<TKavDataSetDeleteFallback>();
    UpdateState();
}

TKavActionSelectAll::TKavActionSelectAll(QObject *Parent) : TKavAction(Parent)
{
    setText(QStringLiteral("Velg alle"));
    setToolTip(QStringLiteral("Velg alle"));
    setStatusTip(QStringLiteral("Velg alle objekter"));
    setShortcut(QKeySequence::SelectAll);
    m_fallback1 = editFallback(TKavEditFallback::Operation::SelectAll);
    UpdateState();
}

TKavActionUndo::TKavActionUndo(QObject *Parent) : TKavAction(Parent)
{
    setText(QStringLiteral("Gjør om"));
    setToolTip(QStringLiteral("Gjør om"));
    setStatusTip(QStringLiteral("Gjør om siste endring"));
    setShortcut(QKeySequence::Undo);
    m_fallback1 = editFallback(TKavEditFallback::Operation::Undo);
    UpdateState();
}

TKavActionRedo::TKavActionRedo(QObject *Parent) : TKavAction(Parent)
{
    setText(QStringLiteral("Angre gjør om"));
    setToolTip(QStringLiteral("Angre gjør om"));
    setShortcut(QKeySequence::Redo);
    m_fallback1 = editFallback(TKavEditFallback::Operation::Redo);
    UpdateState();
}

// ------------------------------------------------------------------ clear

namespace {
// Where the text after the cursor starts: the selection's start when there
// is a selection, else the cursor.
int clearStart(QWidget *Editor, int *Length)
{
    // Example: text "abcd" with the cursor at 4 and no selection gives start 4 and length 4, so
    // Clear is off. With the cursor at 1, 1 < 4 and Clear is on.
    if (auto *line = qobject_cast<QLineEdit *>(Editor)) {
        *Length = int(line->text().size());
        return line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
    }
    const QTextCursor cursor = textCursorOf(Editor);
    // The document's last position is the end of the text.
    *Length = documentOf(Editor)->characterCount() - 1;
    return cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
}

// An editor bound to a field: the row goes into edit state before the text
// changes, as when the user types.
void editBoundRow(QWidget *Editor)
{
    // Only a FieldBinding that is a direct child of the editor is found.
    const auto *binding = Editor->findChild<FieldBinding *>(QString(), Qt::FindDirectChildrenOnly);
    DataSet *data = binding ? binding->dataSet() : nullptr;
    // Only a browsing dataset is put into edit; a row already in edit or insert state is left as
    // it is.
    if (data && data->isActive() && data->state() == DataSetState::Browse)
        data->edit();
}
} // namespace

bool TKavDxEditClearFix::HandlesTarget(QObject *Target) const
{
    return editorOf(Target) != nullptr;
}

void TKavDxEditClearFix::UpdateTarget(QObject *Target)
{
    QWidget *editor = editorOf(Target);
    if (!editor)
        return;
    int length = 0;
    const int start = clearStart(editor, &length);
    // Enabled when at least one character lies at or after the start and the editor is writable.
    // If no editor is found, Enabled is left unchanged.
    Enabled = start < length && !readOnlyEditor(editor);
}

void TKavDxEditClearFix::ExecuteTarget(QObject *Target)
{
    QWidget *editor = editorOf(Target);
    if (!editor)
        return;
    editBoundRow(editor);
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        // Without a selection this takes the character at the cursor.
        line->del();
        return;
    }
    QTextCursor cursor = textCursorOf(editor);
    if (!cursor.hasSelection())
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The changed cursor is set back on the widget, so its visible cursor sits where the text was
    // removed.
    if (auto *text = qobject_cast<QTextEdit *>(editor))
        text->setTextCursor(cursor);
    else
        static_cast<QPlainTextEdit *>(editor)->setTextCursor(cursor);
}

// ====================================================================== the row lock

namespace {
const QString kLockText = QStringLiteral("Lås");
const QString kLockHint = QStringLiteral("Klikk for å låse objektet");
const QString kLockedBy = QStringLiteral("Objektet er låst av %1");
// Error code that both RefreshLockState and ToggleLock treat as a table without lock columns; the
// action is hidden then instead of failing.
constexpr int kNoSuchColumn = 904;
} // namespace

TKavObjectLockAction::TKavObjectLockAction(QObject *Parent) : QAction(Parent)
{
    setText(kLockText);
    setToolTip(kLockHint);
    setStatusTip(kLockHint);
    // The check mark shows the lock state read last from the database.
    setCheckable(true);
    connect(this, &QAction::triggered, this, &TKavObjectLockAction::toggleFromTrigger);
    // The idle-time update runs on a timer of its own while there is an
    // automatic refresh to do; it starts with the first refresh or update.
    m_idleTimer = new QTimer(this);
    // The timer ticks every 100 ms; UpdateIdle decides whether AutoRefreshInterval has passed
    // since the last refresh.
    m_idleTimer->setInterval(100);
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        // An interval of zero or less stops the timer at the next tick.
        if (AutoRefreshInterval <= 0) {
            m_idleTimer->stop();
            return;
        }
        try {
            UpdateIdle();
        } catch (const std::exception &) {
            // The action is disabled, which shows the failure; the next
            // refresh tries again. A message box each interval would help
            // no one.
        }
    });
}

TKavObjectLockAction::~TKavObjectLockAction() = default;

void TKavObjectLockAction::SetDBServices(const IKavDBServicesPtr &Services)
{
    // Each setter returns early on an unchanged value, so the query and OnRefresh run only on a
    // real change.
    if (Services == m_dbServices)
        return;
    m_dbServices = Services;
    RefreshLockState();
}

TKAV_MetaController *TKavObjectLockAction::MetaController() const
{
    return m_metaController;
}

void TKavObjectLockAction::SetMetaController(TKAV_MetaController *Controller)
{
    if (Controller == m_metaController)
        return;
    m_metaController = Controller;
    RefreshLockState();
}

void TKavObjectLockAction::SetTableID(int TableID)
{
    if (TableID == m_tableID)
        return;
    m_tableID = TableID;
    RefreshLockState();
}

void TKavObjectLockAction::SetObjectID(const QString &ObjectID)
{
    if (ObjectID == m_objectID)
        return;
    m_objectID = ObjectID;
    RefreshLockState();
}

void TKavObjectLockAction::findTable()
{
    m_table = nullptr;
    if (!m_metaController)
        return;
    if (IKAVMetaDataPtr model = m_metaController->MetaData())
        m_table = model->FindTableByID(m_tableID);
}

void TKavObjectLockAction::setImage(int Index)
{
    m_imageIndex = Index;
    // An index out of range, including a negative one, clears the icon.
    setIcon(Index >= 0 && Index < Images.size() ? Images.at(Index) : QIcon());
}

void TKavObjectLockAction::RefreshLockState()
{
    // Found again each time: the controller may have loaded a new model
    // (or gone) since the last setter.
    findTable();
    if (AutoRefreshInterval > 0 && !m_idleTimer->isActive())
        m_idleTimer->start();
    // An object id of "-1" counts as no object, just like an empty one.
    const bool idle = !isVisible() || !m_table || m_objectID.isEmpty() ||
                      m_objectID == QLatin1String("-1") || !m_dbServices;
    if (idle) {
        setEnabled(false);
    } else {
        // A table without a schema fails here, before any SQL and before the
        // state changes.
        const QString table = m_table->GetSchemaQualifiedName();
        const QString key = m_table->PrimaryKeyFieldName();
        try {
            SqlStatement select(
                QStringLiteral("select \"logg#laast\", \"logg#bruker\", \"logg#dato\" from ") +
                table + QStringLiteral(" where ") + key + QStringLiteral(" = :object_id"));
            select.bind(QStringLiteral("object_id"), m_objectID);
            const QVariant row = m_dbServices->SelectRow(select);
            const QVariantList values = row.toList();
            // A missing row, or fewer than three columns, leaves the action disabled and its check
            // mark, tooltip and icon unchanged.
            if (row.isNull() || values.size() < 3) {
                setEnabled(false);
            } else {
                const QString flag = values.at(0).toString();
                // Only "J" counts as locked; any other value, null included, means unlocked.
                m_locked = !flag.isEmpty() && flag == QLatin1String("J");
                m_lockedBy = values.at(1).isNull() ? QString() : values.at(1).toString();
                m_lockDate = values.at(2).isNull() ? QDateTime() : values.at(2).toDateTime();
                setChecked(m_locked);
                // A locked row can be toggled only by the user who locked it. The comparison uses
                // the upper-cased user name against the stored name as it stands, so a stored name
                // must be upper case to match.
                setEnabled(!m_locked || m_lockedBy == m_dbServices->GetUsername().toUpper());
                if (m_locked) {
                    setToolTip(kLockedBy.arg(m_lockedBy));
                    setStatusTip(kLockedBy.arg(m_lockedBy));
                    setImage(LockedImageIndex);
                } else {
                    setToolTip(kLockHint);
                    setStatusTip(kLockHint);
                    setImage(UnlockedImageIndex);
                }
            }
        } catch (const DatabaseError &e) {
            // Any other database error disables the action and is passed on; the missing-column
            // code hides the action instead.
            if (e.oracleCode() != kNoSuchColumn) {
                setEnabled(false);
                throw;
            }
            // The table has no lock columns: nothing to show.
            setVisible(false);
        } catch (...) {
            setEnabled(false);
            throw;
        }
    }
    // OnRefresh runs after every refresh that did not throw, including the disabled cases.
    if (OnRefresh)
        OnRefresh(this);
}

void TKavObjectLockAction::ToggleLock()
{
    findTable();
    // Besides the refresh conditions the action must be enabled, which keeps a row locked by
    // another user from being toggled.
    if (!isVisible() || !isEnabled() || !m_table || m_objectID.isEmpty() || !m_dbServices)
        return;
    // The state read last decides the direction, not the check mark, which Qt has already flipped.
    const bool unlocking = m_locked;
    if (unlocking && BeforeUnLock)
        BeforeUnLock(this);
    const QString table = m_table->GetSchemaQualifiedName();
    const QString key = m_table->PrimaryKeyFieldName();
    // One statement, so the row lock and the change are one unit: the row is
    // taken without waiting (another session holding it fails at once) and
    // the flag set. The session's transaction keeps both; nothing here
    // commits, and a failure undoes only this statement.
    SqlStatement toggle(
        QStringLiteral("update ") + table + QStringLiteral(" set \"logg#laast\" = :flag where ") +
        key + QStringLiteral(" = :object_id and ") + key + QStringLiteral(" in (select ") + key +
        QStringLiteral(" from ") + table + QStringLiteral(" where ") + key +
        QStringLiteral(" = :object_id for update nowait)"));
    // "J" locks the row and "N" unlocks it, matching the flag that RefreshLockState reads.
    toggle.bind(QStringLiteral("flag"), unlocking ? QStringLiteral("N") : QStringLiteral("J"));
    toggle.bind(QStringLiteral("object_id"), m_objectID);
    try {
        m_dbServices->ExecSQL(toggle, true);
    } catch (const DatabaseError &e) {
        if (e.oracleCode() != kNoSuchColumn) {
            setEnabled(false);
            throw;
        }
        // Hidden like in RefreshLockState; execution then goes on to AfterUnLock and to the
        // refresh.
        setVisible(false);
    }
    if (unlocking && AfterUnLock)
        AfterUnLock(this);
    // The flag is read again, so the check mark, tooltip and icon show what the database holds
    // now.
    RefreshLockState();
}

bool TKavObjectLockAction::sessionBusy() const
{
    // Only services backed directly by a session can be checked; any others are never considered
    // busy.
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(m_dbServices);
    if (!direct)
        return false;
    PgSession &session = direct->GetSession();
    if (KavIsDataSetThreadRunning(&session))
        return true;
    const std::thread::id owner = session.ownerThread();
    // The session is busy when another thread owns it; a default thread id means it has no owner.
    return owner != std::thread::id() && owner != std::this_thread::get_id();
}

bool TKavObjectLockAction::UpdateIdle()
{
    if (!isVisible())
        return false;
    if (AutoRefreshInterval > 0 && !m_idleTimer->isActive())
        m_idleTimer->start();
    // Example: with an interval of 5000 and 4900 ms elapsed, nothing happens; a tick after 5000
    // refreshes. The first call, with the elapsed timer not yet valid, refreshes at once. A busy
    // session skips the refresh, and a later tick tries again.
    if (AutoRefreshInterval > 0 &&
        (!m_sinceAutoRefresh.isValid() || m_sinceAutoRefresh.elapsed() >= AutoRefreshInterval) &&
        !sessionBusy()) {
        m_sinceAutoRefresh.start();
        RefreshLockState();
    }
    if (OnUpdate)
        OnUpdate(this);
    return true;
}

void TKavObjectLockAction::toggleFromTrigger()
{
    // Qt has flipped the check mark already; the state read last decides.
    setChecked(m_locked);
    try {
        ToggleLock();
    } catch (const std::exception &e) {
        // After a failure the check mark is restored from m_locked, which ToggleLock's refresh may
        // already have changed.
        setChecked(m_locked);
        showError(e);
    }
}

namespace {

// Adds the shared edit actions to each top-level window as it is shown.
class TKavWindowEditActions : public QObject
{
public:
    explicit TKavWindowEditActions(QObject *Parent) : QObject(Parent)
    {
        // The order matters: index 3 is the delete action, which gets the Delete key next.
        m_actions = {new TKavActionCopy(this),      new TKavActionCut(this),
                     new TKavActionPaste(this),     new TKavActionDelete(this),
                     new TKavActionSelectAll(this), new TKavActionUndo(this),
                     new TKavActionRedo(this)};
        m_actions.at(3)->setShortcut(QKeySequence::Delete);
        for (TKavAction *action : m_actions)
            action->setShortcutContext(Qt::WindowShortcut);
        // Windows already visible get the actions now; windows shown later get them through the
        // Show event.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible())
                attach(window);
        // The application-wide filter sees every Show event; returning false lets each event carry
        // on as usual.
        qApp->installEventFilter(this);
    }
    const QList<TKavAction *> &actions() const { return m_actions; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Show && Watched->isWidgetType())
            attach(static_cast<QWidget *>(Watched));
        return false;
    }

private:
    void attach(QWidget *Widget)
    {
        // Menus, message boxes and the standard Qt dialogs are skipped and keep their own key
        // handling.
        if (!Widget->isWindow() || qobject_cast<QMenu *>(Widget) ||
            qobject_cast<QMessageBox *>(Widget) || qobject_cast<QFileDialog *>(Widget) ||
            qobject_cast<QInputDialog *>(Widget) || qobject_cast<QProgressDialog *>(Widget))
            return;
        const Qt::WindowType type = Widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
            return;
        for (TKavAction *action : m_actions)
            if (!Widget->actions().contains(action))
                Widget->addAction(action);
    }

    QList<TKavAction *> m_actions;
};

QPointer<TKavWindowEditActions> &windowEditActions()
{
    static QPointer<TKavWindowEditActions> actions;
    return actions;
}

} // namespace

void KavAttachEditActionsToWindows()
{
    // Creates the single hook only once, parented to the application.
    if (!windowEditActions())
        windowEditActions() = new TKavWindowEditActions(qApp);
}

QList<TKavAction *> KavWindowEditActions()
{
    // Empty until KavAttachEditActionsToWindows has run, or after the hook has been destroyed.
    return windowEditActions() ? windowEditActions()->actions() : QList<TKavAction *>();
}

} // namespace kav
