// The edit actions driven through the focus, on the offscreen platform: which
// object an action acts on (handlers on the focused widget and its ancestors,
// a fixed target, registered handlers), the fallbacks on real Qt editors and
// a grid's in-place editor, and delete on the dataset of a view.

#include "Lib/Skjemasystem/Actions/Kav_Actions.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetModel.h"
#include "Platform/Grid/KavGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kav;

namespace {

// Shows the window and gives `widget` the focus.
void focusIn(QWidget *window, QWidget *widget)
{
    // QApplication::focusWidget() only reports a widget of the active window, so the window must
    // be shown and activated before setFocus. ASSERT_TRUE in a void helper returns from the
    // helper, not from the calling test.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    widget->setFocus();
    // The focus change arrives through events, so qWaitFor keeps processing events until the
    // widget has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }));
}

// What a handler was asked, in order: "handles", "update", "execute", each
// with the target's object name.
struct HandlerLog
{
    // Entries read like "handles edit" or "execute grid1", so a test can check both which call
    // happened and on which object.
    QStringList calls;
    // The answer the handler gives when asked whether it takes the action; tests set it to false
    // to make the handler decline.
    bool handles = true;
    // The enabled state that an update writes into the action, separate from whether the handler
    // takes it.
    bool enable = true;
};

// A line editor that answers actions itself.
class HandlingLineEdit : public QLineEdit, public IKavActionHandler
{
public:
    // Only a reference to the log is kept, so the log must outlive the editor; each test declares
    // its log before the window that owns the editor.
    explicit HandlingLineEdit(HandlerLog &log, QWidget *parent = nullptr)
        : QLineEdit(parent), m_log(log)
    {}
    // The action asks this to decide whether the editor is its target; with false the dispatch
    // test expects no target and a disabled action.
    bool HandlesAction(QAction *, QObject *Target) override
    {
        m_log.calls << QStringLiteral("handles ") + Target->objectName();
        return m_log.handles;
    }
    void UpdateAction(QAction *Action, QObject *Target) override
    {
        m_log.calls << QStringLiteral("update ") + Target->objectName();
        Action->setEnabled(m_log.enable);
    }
    // Only records the call, so any change to the clipboard after a trigger could only come from
    // the editor's own copy.
    void ExecuteAction(QAction *, QObject *Target) override
    {
        m_log.calls << QStringLiteral("execute ") + Target->objectName();
    }

private:
    HandlerLog &m_log;
};

// A registered handler for `component` that writes into `log`.
std::unique_ptr<TKavActionHandler> handlerFor(QObject *component, HandlerLog &log)
{
    // SetComponent ties the handler to the widget for FindKavActionHandler; freeing the returned
    // pointer takes it out of the registry again. The lambdas capture `log` by reference, so the
    // log must outlive the handler.
    auto handler = std::make_unique<TKavActionHandler>();
    handler->SetComponent(component);
    // The target arrives as Sender, and the answer goes out through the Handles reference.
    handler->OnHandlesAction = [&log](QAction *, QObject *Sender, bool &Handles) {
        log.calls << QStringLiteral("handles ") + Sender->objectName();
        Handles = log.handles;
    };
    handler->OnUpdate = [&log](QAction *Action, QObject *Sender) {
        log.calls << QStringLiteral("update ") + Sender->objectName();
        Action->setEnabled(log.enable);
    };
    handler->OnExecute = [&log](QAction *, QObject *Sender) {
        log.calls << QStringLiteral("execute ") + Sender->objectName();
    };
    return handler;
}

// Sets the object name that the log entries carry and hands back the same pointer, so a widget can
// be made and named in one expression.
QWidget *named(QWidget *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TEST(KavActionDispatch, AHandlerOnTheFocusedWidgetNeverReachesTheFallbacks)
{
    // Runs once with a handler that takes the action and once with one that declines; in both runs
    // the editor's own copy must stay untouched.
    for (const bool handles : {true, false}) {
        SCOPED_TRACE(handles ? "handles" : "declines");
        HandlerLog log;
        log.handles = handles;
        QWidget window;
        auto *edit = new HandlingLineEdit(log, &window);
        edit->setObjectName(QStringLiteral("edit"));
        edit->setText(QStringLiteral("tekst"));
        edit->selectAll();
        focusIn(&window, edit);
        // A known clipboard value, so a fallback copy of "tekst" would show up as a change.
        QGuiApplication::clipboard()->setText(QStringLiteral("før"));

        TKavActionCopy copy;
        copy.UpdateState();
        EXPECT_EQ(copy.FindTarget(), handles ? edit : nullptr);
        EXPECT_EQ(copy.isEnabled(), handles);
        // Drops the calls made by UpdateState and FindTarget, so only what trigger() causes is
        // checked.
        log.calls.clear();
        copy.trigger();
        // The editor's own copy (the fallback) never ran.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("før"));
        EXPECT_EQ(log.calls.contains(QStringLiteral("execute edit")), handles);
    }
}

TEST(KavActionDispatch, AFixedTargetServesOnlyThatObject)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Plain tree views with no handler of their own; handlerFor gives each one a registered
    // handler.
    QWidget *grid1 = named(new QTreeView, "grid1");
    QWidget *grid2 = named(new QTreeView, "grid2");
    layout->addWidget(grid1);
    layout->addWidget(grid2);
    HandlerLog log1, log2;
    auto handler1 = handlerFor(grid1, log1);
    auto handler2 = handlerFor(grid2, log2);
    // With grid2 focused, a lookup that went by focus would find grid2; the fixed target must
    // override this.
    focusIn(&window, grid2);

    TKavActionDelete action;
    action.SetTarget(grid1);
    // Cleared so the check below proves that grid2's handler was not even asked.
    log2.calls.clear();
    // The focused grid has a handler that would answer, but it is not the target.
    EXPECT_FALSE(action.HandlesTarget(grid2));
    EXPECT_EQ(action.FindTarget(), grid1);
    action.trigger();
    EXPECT_TRUE(log1.calls.contains(QStringLiteral("execute grid1")));
    EXPECT_FALSE(log2.calls.contains(QStringLiteral("handles grid2")));
    EXPECT_FALSE(log2.calls.contains(QStringLiteral("execute grid2")));

    // When the target declines, nothing is done, not even on the focused grid.
    log1.handles = false;
    log2.calls.clear();
    // UpdateState is needed after log1.handles changes, because the enabled state is only read
    // from the handler during an update.
    action.UpdateState();
    EXPECT_EQ(action.FindTarget(), nullptr);
    EXPECT_FALSE(action.isEnabled());
    action.trigger();
    EXPECT_FALSE(log2.calls.contains(QStringLiteral("execute grid2")));

    // Without a fixed target the focused grid's handler serves it.
    action.SetTarget(nullptr);
    EXPECT_EQ(action.FindTarget(), grid2);
    // A target that goes away is forgotten.
    action.SetTarget(grid1);
    // Deleting the target must clear it, after which the lookup falls back to the focused grid2.
    delete grid1;
    EXPECT_EQ(action.Target(), nullptr);
    EXPECT_EQ(action.FindTarget(), grid2);
}

TEST(KavActionDispatch, AncestorsUpToTheWindowAreReachedFromAChild)
{
    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    auto *form = named(new QWidget(&window), "form");
    auto *inner = named(new QWidget(form), "inner");
    // The chain is grid in inner in form in window; only form has a handler at first, so the walk
    // has to pass two widgets to reach it.
    auto *grid = named(new QTreeView(inner), "grid");
    HandlerLog formLog;
    auto formHandler = handlerFor(form, formLog);
    focusIn(&window, grid);

    TKavActionSelectAll action;
    action.UpdateState();
    EXPECT_EQ(action.FindTarget(), form);
    EXPECT_TRUE(action.isEnabled());
    action.trigger();
    EXPECT_TRUE(formLog.calls.contains(QStringLiteral("execute form")));

    // The nearest handling ancestor wins over one further out.
    HandlerLog innerLog;
    auto innerHandler = handlerFor(inner, innerLog);
    EXPECT_EQ(action.FindTarget(), inner);
    // When inner declines, the walk goes on outward and finds form.
    innerLog.handles = false;
    EXPECT_EQ(action.FindTarget(), form);

    // The handler's own state decides, and a freed handler leaves the registry.
    formLog.enable = false;
    action.UpdateState();
    EXPECT_FALSE(action.isEnabled());
    formHandler.reset();
    EXPECT_EQ(FindKavActionHandler(form), nullptr);
    EXPECT_EQ(action.FindTarget(), nullptr);

    // The walk stops at the focused widget's window: a handler for a widget
    // that holds the window (an MDI host, say) is not reached.
    QWidget outer;
    outer.setObjectName(QStringLiteral("outer"));
    HandlerLog outerLog;
    auto outerHandler = handlerFor(&outer, outerLog);
    // A separate top-level window that is a child of outer: field's window() is popup, so the walk
    // ends there and never reaches outer's handler.
    QWidget popup(&outer, Qt::Window);
    auto *field = new QTreeView(&popup);
    focusIn(&popup, field);
    EXPECT_EQ(action.FindTarget(), nullptr);
}

TEST(KavActionDispatch, RegisteredHandlerAnswersOnlyForItsComponentWithItsEvents)
{
    QWidget component, other;
    struct Case
    {
        const char *name;
        QObject *target;
        bool withExecute, withHandles, withUpdate;
        bool handles, updated, executed;
    };
    // Used only as a marker address for the case where the target is the handler object itself; it
    // is never called.
    TKavActionHandler probe;
    const Case cases[] = {
        {"all events", &component, true, true, true, true, true, true},
        {"another component", &other, true, true, true, false, false, false},
        {"the handler itself", &probe, true, true, true, false, true, true},
        {"no OnExecute", &component, false, true, true, false, false, false},
        {"no OnHandlesAction", &component, true, false, true, false, true, true},
        {"no OnUpdate", &component, true, true, false, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TKavActionHandler handler;
        // In the "handler itself" case the handler is registered for itself, so its component and
        // the target are the same object.
        handler.SetComponent(c.target == &probe ? static_cast<QObject *>(&handler) : &component);
        QObject *target = c.target == &probe ? static_cast<QObject *>(&handler) : c.target;
        bool updated = false, executed = false;
        if (c.withExecute)
            handler.OnExecute = [&](QAction *, QObject *) { executed = true; };
        if (c.withHandles)
            handler.OnHandlesAction = [](QAction *, QObject *, bool &Handles) { Handles = true; };
        if (c.withUpdate)
            handler.OnUpdate = [&](QAction *, QObject *) { updated = true; };
        QAction action;
        // By the table, an unset OnHandlesAction gives false and an unset OnExecute gives false,
        // and a target that is the handler itself also gives false. In that last case update and
        // execute still run when they are called directly.
        EXPECT_EQ(handler.HandlesAction(&action, target), c.handles);
        handler.UpdateAction(&action, target);
        EXPECT_EQ(updated, c.updated);
        // Without an update of its own the action is disabled.
        if (!c.updated) {
            EXPECT_FALSE(action.isEnabled());
        }
        handler.ExecuteAction(&action, target);
        EXPECT_EQ(executed, c.executed);
    }
    // Found by its component; the first registered wins.
    TKavActionHandler first, second;
    // Both handlers are registered for the same component, so the lookup has to pick one of them.
    first.SetComponent(&other);
    second.SetComponent(&other);
    EXPECT_EQ(FindKavActionHandler(&other), &first);
    EXPECT_EQ(KavActionHandlerOf(&other), &first);
    // A null component finds no handler.
    EXPECT_EQ(FindKavActionHandler(nullptr), nullptr);
}

// ------------------------------------------------------------------ Qt editors

namespace {

// One editor of each kind in a window, one at a time.
struct EditorKind
{
    // Each field takes the editor as created by make. select with length 0 only places the cursor.
    const char *name;
    std::function<QWidget *(QWidget *parent)> make;
    std::function<void(QWidget *, const QString &)> setText;
    std::function<QString(QWidget *)> text;
    std::function<void(QWidget *, int start, int length)> select;
    std::function<void(QWidget *, bool)> setReadOnly;
};

// QSpinBox keeps its text in a child QLineEdit that its public API does not expose, so text and
// selection for the spin box go through findChild.
QLineEdit *spinLine(QWidget *w)
{
    return w->findChild<QLineEdit *>();
}

const std::vector<EditorKind> &editorKinds()
{
    // Built once on first use; the lambdas capture nothing, so sharing them across tests is
    // harmless.
    static const std::vector<EditorKind> kinds = {
        {"line", [](QWidget *p) { return new QLineEdit(p); },
         [](QWidget *w, const QString &t) { static_cast<QLineEdit *>(w)->setText(t); },
         [](QWidget *w) { return static_cast<QLineEdit *>(w)->text(); },
         [](QWidget *w, int s, int n) {
             auto *e = static_cast<QLineEdit *>(w);
             if (n > 0)
                 e->setSelection(s, n);
             else
                 e->setCursorPosition(s);
         },
         [](QWidget *w, bool on) { static_cast<QLineEdit *>(w)->setReadOnly(on); }},
        {"plain text", [](QWidget *p) { return new QPlainTextEdit(p); },
         [](QWidget *w, const QString &t) { static_cast<QPlainTextEdit *>(w)->setPlainText(t); },
         [](QWidget *w) { return static_cast<QPlainTextEdit *>(w)->toPlainText(); },
         [](QWidget *w, int s, int n) {
             auto *e = static_cast<QPlainTextEdit *>(w);
             QTextCursor c = e->textCursor();
             // The anchor stays at s and the position moves to s + n, so (1, 2) on "12345" selects
             // "23", and n = 0 leaves a bare cursor at s.
             c.setPosition(s);
             c.setPosition(s + n, QTextCursor::KeepAnchor);
             e->setTextCursor(c);
         },
         [](QWidget *w, bool on) { static_cast<QPlainTextEdit *>(w)->setReadOnly(on); }},
        {"rich text", [](QWidget *p) { return new QTextEdit(p); },
         [](QWidget *w, const QString &t) { static_cast<QTextEdit *>(w)->setPlainText(t); },
         [](QWidget *w) { return static_cast<QTextEdit *>(w)->toPlainText(); },
         [](QWidget *w, int s, int n) {
             auto *e = static_cast<QTextEdit *>(w);
             QTextCursor c = e->textCursor();
             c.setPosition(s);
             c.setPosition(s + n, QTextCursor::KeepAnchor);
             e->setTextCursor(c);
         },
         [](QWidget *w, bool on) { static_cast<QTextEdit *>(w)->setReadOnly(on); }},
        {"spin box",
         [](QWidget *p) {
             auto *s = new QSpinBox(p);
             // The default maximum of 99 would clamp 12345. The text passes through toInt, so only
             // digit strings such as "12345" and "9145" survive.
             s->setRange(0, 1000000);
             return s;
         },
         [](QWidget *w, const QString &t) { static_cast<QSpinBox *>(w)->setValue(t.toInt()); },
         [](QWidget *w) { return spinLine(w)->text(); },
         [](QWidget *w, int s, int n) {
             if (n > 0)
                 spinLine(w)->setSelection(s, n);
             else
                 spinLine(w)->setCursorPosition(s);
         },
         [](QWidget *w, bool on) { static_cast<QSpinBox *>(w)->setReadOnly(on); }},
    };
    return kinds;
}

} // namespace

TEST(KavEditActions, WorkOnTheQtEditorsAsTheirOwnSlotsDo)
{
    for (const EditorKind &kind : editorKinds()) {
        SCOPED_TRACE(kind.name);
        QWidget window;
        QWidget *editor = kind.make(&window);
        focusIn(&window, editor);
        TKavActionCopy copy;
        TKavActionCut cut;
        TKavActionPaste paste;
        TKavActionSelectAll selectAll;
        TKavActionUndo undo;
        TKavActionRedo redo;

        kind.setText(editor, QStringLiteral("12345"));
        // Puts the cursor after the last of the five characters with nothing selected.
        kind.select(editor, 5, 0);
        // Brings every action's state up to date at once, before the first checks rely on it.
        TKavAction::UpdateAll();
        // No selection: nothing to copy or cut.
        EXPECT_FALSE(copy.isEnabled());
        EXPECT_FALSE(cut.isEnabled());
        EXPECT_TRUE(selectAll.isEnabled());

        // Selects "23"; no UpdateAll follows, so the checks below rest on the editor's own
        // signals.
        kind.select(editor, 1, 2);
        // The editor's own signals bring the states up to date.
        EXPECT_TRUE(copy.isEnabled());
        EXPECT_TRUE(cut.isEnabled());
        copy.trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("23"));

        // Cutting "23" out of "12345" leaves "145", and the clipboard keeps "23".
        cut.trigger();
        EXPECT_EQ(kind.text(editor), QStringLiteral("145"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("23"));
        EXPECT_TRUE(undo.isEnabled());
        undo.trigger();
        EXPECT_EQ(kind.text(editor), QStringLiteral("12345"));
        EXPECT_TRUE(redo.isEnabled());
        redo.trigger();
        EXPECT_EQ(kind.text(editor), QStringLiteral("145"));

        QGuiApplication::clipboard()->setText(QStringLiteral("9"));
        // Cursor at the start, so pasting "9" gives "9145".
        kind.select(editor, 0, 0);
        EXPECT_TRUE(paste.isEnabled());
        paste.trigger();
        EXPECT_EQ(kind.text(editor), QStringLiteral("9145"));
        selectAll.trigger();
        copy.trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("9145"));

        // A clipboard without text has nothing to paste.
        QGuiApplication::clipboard()->clear();
        EXPECT_FALSE(paste.isEnabled());

        // Read-only: copy stays, nothing that changes the text.
        QGuiApplication::clipboard()->setText(QStringLiteral("7"));
        kind.setReadOnly(editor, true);
        // Selects "91" in the read-only editor, so copy has something to act on while cut and
        // paste must stay disabled.
        kind.select(editor, 0, 2);
        TKavAction::UpdateAll();
        EXPECT_TRUE(copy.isEnabled());
        EXPECT_FALSE(cut.isEnabled());
        EXPECT_FALSE(paste.isEnabled());
        EXPECT_FALSE(undo.isEnabled());
        // Triggering a disabled paste must leave the text as it is.
        paste.trigger();
        EXPECT_EQ(kind.text(editor), QStringLiteral("9145"));
    }
}

TEST(KavEditActions, ClearDeletesTheCharacterAtTheCursor)
{
    struct Case
    {
        const char *name;
        // start is the cursor position when length is 0; otherwise it starts a selection of that
        // many characters.
        int start, length; // cursor, selection
        bool readOnly;
        bool enabled;
        const char *after;
    };
    // Traced on "12345": a cursor at 4 removes "5"; (1, 3) removes "234" and leaves "15"; (3, 2)
    // removes "45" and leaves "123". A cursor at 5 has nothing after it, so the action is
    // disabled.
    const Case cases[] = {
        {"cursor at the end", 5, 0, false, false, "12345"},
        {"cursor before the last", 4, 0, false, true, "1234"},
        {"cursor at the start", 0, 0, false, true, "2345"},
        {"a selection", 1, 3, false, true, "15"},
        {"a selection up to the end", 3, 2, false, true, "123"},
        {"read-only", 0, 0, true, false, "12345"},
    };
    for (const EditorKind &kind : editorKinds()) {
        QWidget window;
        QWidget *editor = kind.make(&window);
        focusIn(&window, editor);
        TKavActionClear clear;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            // Read-only is set first, and then the text is reset through the programmatic setter,
            // so every case starts from "12345".
            kind.setReadOnly(editor, c.readOnly);
            kind.setText(editor, QStringLiteral("12345"));
            kind.select(editor, c.start, c.length);
            // Explicit update so that the enabled check reflects the case just set up.
            clear.UpdateState();
            EXPECT_EQ(clear.isEnabled(), c.enabled);
            clear.trigger();
            EXPECT_EQ(kind.text(editor), QString::fromLatin1(c.after));
        }
    }
}

// ------------------------------------------------------------------ datasets

namespace {

std::unique_ptr<DataSet> names(const QStringList &values)
{
    auto ds = std::make_unique<DataSet>();
    // One string field "navn" of width 40, held in memory only.
    ds->createInMemory({{QStringLiteral("navn"), FieldType::String, 40}});
    ds->open();
    for (const QString &v : values) {
        ds->append();
        ds->field(0)->setValue(v);
        ds->post();
    }
    // Moves back to the first row after the appends.
    ds->first();
    return ds;
}

QStringList rowsOf(const DataSet &ds)
{
    QStringList out;
    // Reads by row index with valueAt, so the current row of the dataset does not matter.
    for (int r = 0; r < ds.rowCount(); ++r)
        out << ds.valueAt(r, 0).toString();
    return out;
}

} // namespace

TEST(KavEditActions, DeleteRemovesTheCurrentRowOfAViewOverADataSet)
{
    // A bare view over a DataSetModel: the view's current row goes.
    {
        auto data = names({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        DataSetModel model(data.get());
        QTableView view;
        view.setModel(&model);
        // The view is its own top-level window here, so it is both the window and the focused
        // widget.
        focusIn(&view, &view);
        // Row 1 holds "b", which is the row the delete is expected to remove.
        view.setCurrentIndex(model.index(1, 0));
        TKavActionDelete del;
        del.UpdateState();
        EXPECT_EQ(del.FindTarget(), &view);
        EXPECT_TRUE(del.isEnabled());
        del.trigger();
        EXPECT_EQ(rowsOf(*data), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

        // Read-only or empty: nothing to delete.
        data->setReadOnly(true);
        del.UpdateState();
        EXPECT_FALSE(del.isEnabled());
        data->setReadOnly(false);
        del.UpdateState();
        // With write access back, two deletes remove the remaining "a" and "c"; an empty dataset
        // then disables the action.
        del.trigger();
        del.trigger();
        EXPECT_TRUE(data->isEmpty());
        EXPECT_FALSE(del.isEnabled());
    }
    // A grid: reached from its inner view; its focused row goes.
    {
        auto data = names({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        KavGrid grid;
        grid.setDataSet(data.get());
        grid.createDefaultColumns();
        // The focus goes to the grid's inner view, yet the target found is the grid itself.
        focusIn(&grid, grid.view());
        // Row 2 holds "c".
        ASSERT_TRUE(grid.focusDataSetRow(2));
        TKavActionDelete del;
        del.UpdateState();
        EXPECT_EQ(del.FindTarget(), &grid);
        EXPECT_TRUE(del.isEnabled());
        del.trigger();
        EXPECT_EQ(rowsOf(*data), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

        // A handler registered for the grid takes over from the fallback.
        HandlerLog log;
        auto handler = handlerFor(&grid, log);
        del.trigger();
        // The grid has no object name, so the handler's entry is "execute " followed by nothing,
        // and no row is removed.
        EXPECT_TRUE(log.calls.contains(QStringLiteral("execute ")));
        EXPECT_EQ(data->rowCount(), 2);
    }
    // Neither an editor nor a plain view offers delete.
    {
        QWidget window;
        // A line editor has no delete fallback: the lookup finds nothing and the action stays
        // disabled.
        auto *edit = new QLineEdit(QStringLiteral("tekst"), &window);
        focusIn(&window, edit);
        TKavActionDelete del;
        EXPECT_EQ(del.FindTarget(), nullptr);
        EXPECT_FALSE(del.isEnabled());
    }
}

TEST(KavEditActions, AGridsInPlaceEditorGetsTheEditActions)
{
    auto data = names({QStringLiteral("Ole"), QStringLiteral("Åse")});
    KavGrid grid;
    grid.setDataSet(data.get());
    grid.createDefaultColumns();
    // The grid and its column must both be writable for Return to open an in-place editor.
    grid.setEditable(true);
    grid.column(0)->setReadOnly(false);
    focusIn(&grid, grid.view());
    // Row 1 holds "Åse", so selecting the first two characters gives "Ås", and clearing at the
    // cursor from 0 leaves "se".
    ASSERT_TRUE(grid.focusDataSetRow(1));
    QTest::keyClick(grid.view(), Qt::Key_Return);
    auto *editor = grid.view()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor; }));
    // The editor lives inside the view's viewport, so a walk up from it would reach the view and
    // the grid. The edit actions must still go to the editor.
    ASSERT_TRUE(grid.view()->viewport()->isAncestorOf(editor));

    TKavActionCopy copy;
    TKavActionClear clear;
    TKavActionDelete del;
    editor->setSelection(0, 2);
    EXPECT_EQ(copy.FindTarget(), editor);
    EXPECT_TRUE(copy.isEnabled());
    copy.trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ås"));
    editor->setCursorPosition(0);
    clear.trigger();
    EXPECT_EQ(editor->text(), QStringLiteral("se"));
    // While a cell is edited, delete does not take the row.
    del.UpdateState();
    EXPECT_FALSE(del.isEnabled());
    del.trigger();
    EXPECT_EQ(data->rowCount(), 2);
}

// The shared set on every window: a key reaches the handler of the focused
// grid, while an editor keeps its own copy key.
TEST(KavEditActions, TheSharedSetWorksByItsKeysInEveryWindow)
{
    // The second call must add nothing; the size check below would catch a second set.
    KavAttachEditActionsToWindows();
    KavAttachEditActionsToWindows(); // once only
    ASSERT_EQ(KavWindowEditActions().size(), 7);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new QTreeView(&window);
    view->setObjectName(QStringLiteral("grid"));
    auto *edit = new QLineEdit(QStringLiteral("abc"), &window);
    layout->addWidget(view);
    layout->addWidget(edit);
    HandlerLog log;
    auto handler = handlerFor(view, log);
    focusIn(&window, view);
    // window was created after the attach, so the set also reaches windows made later.
    for (TKavAction *action : KavWindowEditActions())
        EXPECT_TRUE(window.actions().contains(action));

    // The Delete key reaches the grid's handler through the shortcut of the shared delete action.
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_TRUE(log.calls.contains(QStringLiteral("execute grid")))
        << log.calls.join(", ").toStdString();

    focusIn(&window, edit);
    log.calls.clear();
    edit->selectAll();
    // Ctrl+C in the editor copies its own selection and does not run the grid's handler.
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("abc"));
    EXPECT_FALSE(log.calls.contains(QStringLiteral("execute grid")));

    // A message box gets none of them.
    QMessageBox box;
    // A QMessageBox must come up without any of the shared actions.
    box.show();
    EXPECT_TRUE(box.actions().isEmpty());
}
