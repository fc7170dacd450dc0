/*
 * Drives the program as a registrar would, through simulated clicks, keys and menu choices,
 * pictures each stage, and reads every saved value back on a session of its own to check it. Walk
 * carries the shared state: the picture folder, that checking session, the pass flag, and timers
 * that answer expected modal dialogs and close unexpected ones while a step blocks in a dialog's
 * event loop. Each step runs through Walk::run, which records a raised error as that step's
 * failure so the next step still runs. RegistrarWalkThrough uses the running program;
 * EditingRoleWalkThrough makes a one-role user, starts a second program as it and drops the user
 * afterwards.
 */
#include "Walkthrough.h"

#include "../../tests/support/GuiTestHelpers.h"
#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/KAVF_FMain.h"
#include "Applikasjon/KAVF_UApplicationUnits.h"
#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/DBServices/KavLogonDialog.h"
#include "Lib/DBServices/KavLogonSupport.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Control/KAV_OperationMenus.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "ShotSupport.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "Viewers/Morlend/Operasjoner/F_SlaaSammenGjenstander.h"
#include "Viewers/Morlend/Operasjoner/RedigerMnrForm.h"
#include "Viewers/NerbInfo/KAVV_NerbInfo_FotoKort.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUuid>

#include <functional>
#include <memory>

namespace kav::shots {

namespace {

// A button's text as read, without its mnemonic.
QString plain(QString Text)
{
    // The text arrives by value, so remove() changes only this copy and the caller's text stays as
    // it was: "&Lagre" becomes "Lagre". A doubled "&&" loses both ampersands, because every '&' is
    // removed.
    return Text.remove(QLatin1Char('&'));
}

// The texts a dialog shows (its labels), in one line.
QString dialogText(QWidget *Dialog)
{
    QStringList texts;
    // Hidden and empty labels are left out, and simplified() turns line breaks and runs of spaces
    // into single spaces. A message that wraps over two lines therefore still contains a phrase
    // searched for across the break.
    for (QLabel *label : Dialog->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text().simplified();
    return texts.join(QLatin1String(" / "));
}

// The grid's open line editor, or null.
QLineEdit *openEditor(KavGrid *Grid)
{
    // An open cell editor is a QLineEdit child of the view, and the first visible one in
    // findChildren order is returned; a view with no editor open gives null, which typeCells turns
    // into an error.
    for (QLineEdit *e : Grid->view()->findChildren<QLineEdit *>())
        if (e->isVisible())
            return e;
    return nullptr;
}

// The row of the dataset whose key field holds Id, or -1.
int rowOf(TfrmObjektRedigering *Window, const QString &Id)
{
    // Each row is scanned in order, and the key field's value is compared as text. Id must
    // therefore read exactly as the value converts to text: "42" finds the row, but "042" does
    // not.
    DataSet *rows = Window->GetDataSet();
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->valueAt(row, Window->KeyField()->index()).toString() == Id)
            return row;
    return -1;
}

// Makes the page of every tab widget under Root that holds Widget current,
// as the user clicks the tabs to reach it.
void showPageOf(QWidget *Root, QWidget *Widget)
{
    // Every tab widget under Root is visited, outer and nested alike, and each page that is Widget
    // or contains it becomes current. A widget two tab levels deep is therefore reached in one
    // call.
    for (QTabWidget *tabs : Root->findChildren<QTabWidget *>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i) == Widget || tabs->widget(i)->isAncestorOf(Widget))
                tabs->setCurrentIndex(i);
}

// Scrolls every scrolled page that holds Widget so that it shows, as the
// user scrolls to reach it.
void scrollTo(QWidget *Widget)
{
    QApplication::processEvents(); // the pages laid out at their heights
    // Each enclosing scroll area, from the innermost outward, is asked to bring Widget into view,
    // so nested scrolled pages all move.
    for (QWidget *w = Widget->parentWidget(); w; w = w->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(w))
            scroll->ensureWidgetVisible(Widget);
}

// A session on the program's database as User, whose password libpq takes
// from the password file, as psql's does; an empty User is the libpq
// environment's (PGUSER), the database administrator where the demo runs.
std::unique_ptr<PgSession> connectedAs(const LogonData &Program, const QString &User)
{
    // Only the user and the password differ from the program's logon. The host, database and other
    // settings are copied as they stand, so the session reaches the same database.
    LogonData logon = Program;
    logon.user = User;
    logon.password.clear();
    auto session = std::make_unique<PgSession>(logon);
    // The session is connected before it is handed back, and the caller owns it through the
    // unique_ptr.
    session->connect();
    return session;
}

// One walk through the registrar's steps: its pictures, its failures and a
// session of its own that reads back what each step saved.
class Walk
{
public:
    // The checking session copies the main session's logon, so it reads as the same database user,
    // but over a connection of its own. Under PostgreSQL it therefore sees only what the program
    // has committed. Folder is held by reference and must outlive the walk.
    Walk(TKavProgram &Program, const QDir &Folder)
        : m_folder(Folder), m_check(Program.DataModule->MainSession().logon())
    {
        m_check.connect();
    }

    // Starts true and is only ever set to false, by a failed step, check or picture, so one
    // failure anywhere makes the whole walk fail.
    bool ok() const { return m_ok; }

    // Runs a step; an error it raises is a failure of the step.
    void run(const QString &Step, const std::function<void()> &Work)
    {
        // The step name is kept so that fail() can label every message with it, including failures
        // that dialog timers report while the step is still running.
        m_step = Step;
        QTextStream(stdout) << "walk-through: " << Step << '\n';
        // Three kinds of error are caught, each reported with its own message; an exception of any
        // other type passes out of run() uncaught.
        try {
            Work();
        } catch (const EKavAbort &) {
            fail(QStringLiteral("the step was stopped by an abort"));
        } catch (const EKavError &e) {
            fail(e.message());
        } catch (const std::exception &e) {
            fail(QString::fromUtf8(e.what()));
        }
        // This runs after success and failure alike, so a dialog that a failed step left open
        // cannot block the steps after it.
        closeUnexpectedDialogs();
    }

    void fail(const QString &What)
    {
        // A failure doesn't stop the walk; it clears the pass flag and prints the step's name and
        // the message on stderr.
        m_ok = false;
        QTextStream(stderr) << "kav_screenshots: walk-through: " << m_step << ": " << What << '\n';
    }

    // The condition is returned, so a caller can end a step early when a check fails, as the
    // quitting step does after "Avbryt".
    bool check(bool Condition, const QString &What)
    {
        if (!Condition)
            fail(What);
        return Condition;
    }

    void picture(QWidget *Window, const QString &Name)
    {
        // The 200 ms wait handles events so that repaints finish before the grab.
        QTest::qWait(200);
        // save() already prints its own message when the write fails, so only the pass flag is
        // cleared here.
        if (!save(Window, m_folder, Name))
            m_ok = false;
    }

    // The picture of the screen where Window is, with what shows above it
    // (an open menu, which is a window of its own).
    void screenPicture(QWidget *Window, const QString &Name)
    {
        QTest::qWait(200);
        // frameGeometry is in screen coordinates and includes the title bar. Grabbing that
        // rectangle of the whole screen (window id 0) also catches a pop-up menu drawn over the
        // window.
        const QRect area = Window->frameGeometry();
        const QString path = m_folder.filePath(Name);
        if (!Window->screen()
                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                 .save(path)) {
            fail(QStringLiteral("could not write %1").arg(path));
            return;
        }
        QTextStream(stdout) << "wrote " << path << '\n';
    }

    // The picture of a window made as tall as the scrolled Page needs to
    // show all of it, scrolled to its top.
    void tallPicture(QWidget *Window, QScrollArea *Page, const QString &Name)
    {
        const QSize size = Window->size();
        // Example: a page whose content is 1500 px tall in an 800 px viewport lacks 700 px, so a
        // 1400×900 window grows to 1400×1610 for the picture. A page that already fits gives zero
        // or less, and the window keeps its size.
        const int lacking = Page->widget()->height() - Page->viewport()->height();
        // The page is scrolled to its top first, so the grown viewport shows the content from its
        // start.
        Page->verticalScrollBar()->setValue(0);
        if (lacking > 0)
            Window->resize(size.width(), size.height() + lacking + 10);
        picture(Window, Name);
        // The old size is put back whether or not the window grew, so later pictures and steps see
        // the window as before.
        Window->resize(size);
    }

    // One value read on the walk's own session (an empty text for null).
    QString read(const SqlStatement &Statement)
    {
        // Only the first column of the first row is used. A query that returns no row also gives
        // an empty text, so callers treat an empty result as "none found".
        const PgResult result = m_check.execute(Statement);
        return result.rowCount() > 0 ? result.text(0, 0) : QString();
    }

    // Ends every server process of the program's user (the walk's own
    // session aside), as the database administrator does with
    // pg_terminate_backend, or as a network that drops does; answers how
    // many were ended.
    int endUsersSessions()
    {
        // The administrator's session is made on the first call and kept for later ones; the empty
        // user name makes it the libpq environment's user.
        if (!m_dba)
            m_dba = connectedAs(m_check.logon(), QString());
        PgSession &dba = *m_dba;
        // pg_terminate_backend with 20000 waits up to 20 s for each process to end, and the filter
        // counts only those it reports as ended. The user is the check session's session_user, and
        // the check session's own pid is excluded, so the walk can still read afterwards.
        const PgResult ended = dba.execute(
            SqlStatement(QStringLiteral("select count(*) filter (where pg_terminate_backend(pid, "
                                        "20000)) from pg_stat_activity where usename = :u and "
                                        "datname = current_database() and pid <> :p"))
                .bind(QStringLiteral("u"),
                      read(SqlStatement(QStringLiteral("select session_user"))))
                .bind(QStringLiteral("p"), m_check.backendPid()));
        // The count is read from the result after the commit, so the administrator's work is ended
        // before the number is returned.
        dba.commit();
        return ended.text(0, 0).toInt();
    }

    // What was saved, read back, against what the user typed.
    void expectSaved(const QString &What, const QString &Stored, const QString &Typed)
    {
        // The values are compared as exact text, so a value the database holds in another form
        // (trimmed, another case, another number format) counts as not saved.
        check(Stored == Typed, QStringLiteral("%1 was not saved: the database holds \"%2\", "
                                              "the registrar typed \"%3\"")
                                   .arg(What, Stored, Typed));
    }

    // Clicks the visible button under Root whose text is Text.
    void click(QWidget *Root, const QString &Text)
    {
        // Mnemonic ampersands are removed on both sides, so "&OK" matches "OK". When several
        // visible buttons share the text, the last one found is clicked.
        QAbstractButton *found = nullptr;
        for (QAbstractButton *b : Root->findChildren<QAbstractButton *>())
            if (b->isVisible() && plain(b->text()) == plain(Text))
                found = b;
        if (!found)
            throw EKavError(
                QStringLiteral("no button \"%1\" in %2").arg(Text, Root->windowTitle()));
        // A disabled button is raised as an error, because a mouse click on it would do nothing
        // and the step would go on as if the button had been pressed.
        if (!found->isEnabled())
            throw EKavError(QStringLiteral("the button \"%1\" is disabled").arg(Text));
        QTest::mouseClick(found, Qt::LeftButton);
    }

    // Clicks the tool button of Action under Root, once it is enabled.
    void press(QWidget *Root, QAction *Action)
    {
        // The action may be null when a viewer has no action of that name, which makes this a step
        // failure rather than a crash.
        if (!Action)
            throw EKavError(QStringLiteral("a button's action is missing"));
        const QString text = plain(Action->text());
        QToolButton *found = nullptr;
        // Only a tool button whose default action is this exact action counts; if the action shows
        // on several visible buttons, the last one found is pressed.
        for (QToolButton *b : Root->findChildren<QToolButton *>())
            if (b->defaultAction() == Action && b->isVisible())
                found = b;
        if (!found)
            throw EKavError(QStringLiteral("no visible button \"%1\"").arg(text));
        // Events are handled while waiting, up to 10 s, so an enable that follows from the
        // previous step can arrive before the click.
        if (!QTest::qWaitFor([&] { return found->isEnabled(); }, 10000))
            throw EKavError(QStringLiteral("the button \"%1\" stays disabled").arg(text));
        QTest::mouseClick(found, Qt::LeftButton);
    }

    // Makes Act run on the first modal dialog that Matches once it shows.
    // Call before the click that opens it; `answered` says afterwards
    // whether it came.
    struct Expected
    {
        // Set by the poll once the matching dialog has been found, before Act runs on it.
        bool answered = false;
        // Set by came(); a poll still queued then returns without acting, so it cannot take a
        // later dialog that happens to match.
        bool stop = false;
    };
    std::shared_ptr<Expected> onDialog(std::function<bool(QWidget *)> Matches,
                                       std::function<void(QWidget *)> Act)
    {
        // The state is shared with the timer lambdas, so it stays alive while they run even if the
        // caller drops its copy.
        auto expected = std::make_shared<Expected>();
        // The first poll plus 1500 further tries at 20 ms each make about 30 s of watching; after
        // that the dialog counts as never shown.
        poll(expected, std::move(Matches), std::move(Act), 1500);
        return expected;
    }
    // The same, for a question of the program whose text holds Text: the
    // dialog pictured (when Picture is given), then Button clicked.
    std::shared_ptr<Expected> answer(const QString &Text, const QString &Button,
                                     const QString &Picture = QString())
    {
        // Text is matched against the dialog's visible label texts after whitespace is collapsed,
        // so it must be a part of the message's wording. The button is then found by its shown
        // text.
        return onDialog([Text](QWidget *d) { return dialogText(d).contains(Text); },
                        [this, Button, Picture](QWidget *d) {
                            if (!Picture.isEmpty())
                                picture(d, Picture);
                            click(d, Button);
                        });
    }
    // After the click that should have opened it.
    void came(const std::shared_ptr<Expected> &Dialog, const QString &What)
    {
        // A modal dialog runs its own event loop inside the click that opened it. By the time that
        // click returns, the poll has already acted on the dialog and set answered.
        Dialog->stop = true;
        if (!Dialog->answered)
            fail(QStringLiteral("%1 did not show").arg(What));
    }

    // A dialog nobody expected (an error, a question) is pictured, said and
    // closed, so that the walk goes on and reports it.
    void closeUnexpectedDialogs()
    {
        // At most five modal widgets are closed per call, so a dialog that keeps reopening cannot
        // hold the walk in this loop forever.
        for (int tries = 0; tries < 5; ++tries) {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            unexpected(modal);
        }
    }
    // Watches for such dialogs while the walk goes on (a step waits in its
    // dialog's own event loop).
    void watch()
    {
        // The check re-arms itself after each tick until finish() is called. Its timers belong to
        // m_timers, so no tick outlives the walk.
        QTimer::singleShot(250, &m_timers, [this] {
            if (m_done)
                return;
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal == m_lastModal) {
                if (++m_modalTicks > 40) // ten seconds untouched
                    unexpected(modal);
            } else {
                // A new modal widget, or none, restarts the count. QPointer makes m_lastModal null
                // once the dialog it names is deleted, so a later dialog at the same address is
                // not mistaken for it.
                m_lastModal = modal;
                m_modalTicks = 0;
            }
            watch();
        });
    }
    // Only the watch stops at its next tick. Polls still queued run on until their own stop flag
    // is set or their tries are used up.
    void finish() { m_done = true; }

private:
    void poll(std::shared_ptr<Expected> State, std::function<bool(QWidget *)> Matches,
              std::function<void(QWidget *)> Act, int TriesLeft)
    {
        // Each poll is a fresh single shot on m_timers. The lambda holds copies of the functions
        // and the shared state, so nothing it uses dangles once onDialog has returned.
        QTimer::singleShot(20, &m_timers, [this, State, Matches, Act, TriesLeft] {
            if (State->stop)
                return;
            QWidget *modal = QApplication::activeModalWidget();
            // Only the active modal widget is offered to Matches, so a dialog shown without
            // modality is never answered here.
            if (modal && Matches(modal)) {
                // answered is set before Act runs, so a dialog whose handling throws still counts
                // as shown, and the failure is reported on its own.
                State->answered = true;
                try {
                    Act(modal);
                } catch (const std::exception &e) {
                    fail(QString::fromUtf8(e.what()));
                    if (auto *dialog = qobject_cast<QDialog *>(modal))
                        dialog->reject();
                }
                return;
            }
            // When the tries run out, the poll simply ends, and came() reports the dialog as not
            // shown.
            if (TriesLeft > 0)
                poll(State, Matches, Act, TriesLeft - 1);
        });
    }
    void unexpected(QWidget *Modal)
    {
        // Pictures are numbered walk-unexpected-1.png, walk-unexpected-2.png and so on, counted
        // over the whole walk, so several unexpected dialogs keep apart.
        const QString name = QStringLiteral("walk-unexpected-%1.png").arg(++m_unexpected);
        picture(Modal, name);
        fail(QStringLiteral("an unexpected dialog \"%1\": %2 (pictured in %3)")
                 .arg(Modal->windowTitle(), dialogText(Modal), name));
        // A message box is closed with its escape button, the answer the Escape key gives; other
        // dialogs are rejected, and any other modal widget is closed.
        if (auto *box = qobject_cast<QMessageBox *>(Modal); box && box->escapeButton())
            box->escapeButton()->click();
        else if (auto *dialog = qobject_cast<QDialog *>(Modal))
            dialog->reject();
        else
            Modal->close();
        // This lets the closed dialog's event loop return and the widget go away before the next
        // look for a modal widget.
        QApplication::processEvents();
    }

    // The context of the walk's polls: they end with the walk.
    QObject m_timers;
    // A reference: the QDir given to the constructor must outlive the walk.
    const QDir &m_folder;
    // Its pid is excluded from endUsersSessions, so it keeps reading after the program's own
    // connections have been ended.
    PgSession m_check;
    std::unique_ptr<PgSession> m_dba; // the database administrator's
    QString m_step;
    bool m_ok = true;
    bool m_done = false;
    QPointer<QWidget> m_lastModal;
    // The number of consecutive watch ticks that have seen the same modal widget; at 250 ms a
    // tick, 41 ticks close it.
    int m_modalTicks = 0;
    // The count of unexpected dialogs so far, which numbers their pictures.
    int m_unexpected = 0;
};

// Types Text over what the line or memo editor holds, the editor focused as
// a click leaves it.
void typeInto(QWidget *Editor, const QString &Text)
{
    // The editor is focused first, so the key presses below reach it. For a line or memo editor,
    // its whole text is then selected, so the new text replaces the old one entirely.
    Editor->setFocus();
    if (auto *line = qobject_cast<QLineEdit *>(Editor))
        line->selectAll();
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(Editor))
        memo->selectAll();
    // Delete empties the selection by a key the program receives, as a user's would, before the
    // new text is typed.
    QTest::keyClick(Editor, Qt::Key_Delete);
    QTest::keyClicks(Editor, Text);
}

// Focuses a grid's cell of its current row (by field), as a click does.
void focusCell(KavGrid *Grid, int Row, const QString &Field)
{
    KavGridColumn *column = Grid->columnByFieldName(Field);
    if (!column)
        throw EKavError(QStringLiteral("the grid has no column %1").arg(Field));
    Grid->view()->setFocus();
    // Row is a dataset row, mapped to its model index and moved over to the field's column, so it
    // counts rows of the data, not rows on screen.
    Grid->view()->setCurrentIndex(Grid->indexOfDataSetRow(Row).siblingAtColumn(column->index()));
}

// Return opens the focused cell's editor, each text is typed over what it
// holds and Tab goes on to the next cell; the last editor is left open.
void typeCells(KavGrid *Grid, const QStringList &Texts)
{
    // Return on the view opens the current cell's editor, and each later editor is opened by Tab
    // from the previous one. Example: {"A-001", "1"} types into one cell, tabs on and types "1",
    // leaving that last editor open for the caller.
    QTest::keyClick(Grid->view(), Qt::Key_Return);
    for (int i = 0; i < Texts.size(); ++i) {
        QLineEdit *editor = openEditor(Grid);
        if (!editor)
            throw EKavError(QStringLiteral("no cell editor opened for \"%1\"").arg(Texts[i]));
        // selectAll makes the typed text replace the cell's old value instead of joining it.
        editor->selectAll();
        QTest::keyClicks(editor, Texts[i]);
        // There is no Tab after the last text, so that cell's editor stays open for the caller to
        // commit or leave.
        if (i + 1 < Texts.size())
            QTest::keyClick(editor, Qt::Key_Tab);
    }
}

// A click into the editor: its window made active, as the click makes it
// where a window manager runs, and the editor focused.
void clickInto(QWidget *Editor)
{
    // QApplication::focusWidget, which typeCtrlS relies on, names only a widget of the active
    // window, so the window is activated and waited for before focus is given.
    QWidget *window = Editor->window();
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            throw EKavError(QStringLiteral("the window did not become active"));
    }
    Editor->setFocus();
}

// Ctrl+S typed where the keyboard's focus is, as the user types it.
void typeCtrlS(QWidget *Main)
{
    // The shortcut is sent to the focused widget, not to Main, so it takes the path a real key
    // press takes. It is refused when the focus lies outside the main window, for example in a
    // dialog or with no window active.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !Main->isAncestorOf(focus))
        throw EKavError(QStringLiteral("no editor of the main window has the keyboard's focus, so "
                                       "Ctrl+S reaches none"));
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
}

// The operation of the search window's pop-up menu whose text begins with
// Text, on the rows of the Ids chosen.
QAction *rowOperation(TfrmObjektRedigering *Window, const QStringList &Ids, const QString &Text)
{
    // The rows of the Ids are selected as whole rows, replacing any earlier selection, and the
    // menu is rebuilt after that, so its entries are those offered for exactly these rows.
    KavGrid *grid = Window->Grid();
    QItemSelection chosen;
    for (const QString &id : Ids) {
        const QModelIndex row = grid->indexOfDataSetRow(rowOf(Window, id));
        chosen.select(row, row);
    }
    grid->view()->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    Window->BuildOperationsOnRowsMenu();
    // An entry with the all-rows suffix is skipped even when its text begins with Text, so the
    // operation chosen works on the selected rows only.
    for (QAction *a : Window->OperationsOnRowsMenu()->actions())
        if (a->text().startsWith(Text) && !a->text().endsWith(kavAllRowsSuffix()))
            return a;
    throw EKavError(QStringLiteral("the menu has no \"%1\"").arg(Text));
}

// Shows the search window's row of Id in its viewer, as a double click does.
void showRow(TfrmObjektRedigering *Window, const QString &Id)
{
    // A row that is not in the result ends the step here, before anything is focused.
    const int row = rowOf(Window, Id);
    if (row < 0)
        throw EKavError(QStringLiteral("object %1 is not in the search result").arg(Id));
    Window->Grid()->focusDataSetRow(row);
    Window->ShowCurrentRowInViewer();
    if (!QTest::qWaitFor([&] { return !Window->ShowQueued(); }, 30000))
        throw EKavError(QStringLiteral("object %1 was not shown").arg(Id));
    // A further 200 ms lets the viewer's pages paint before a picture or a check.
    QTest::qWait(200);
}

// The table's search window from the start menu, searched for the objects.
TfrmObjektRedigering *searchWindow(TFormMain &Main, TKavMetaData_Table *Table,
                                   const QStringList &Ids)
{
    TfrmObjektRedigering *window = openFromStartMenu(Main, Table);
    // The first search's read transaction stays open while its rows may
    // still be paged to (a second after the last batch taken), and a new
    // search is refused until it has ended, as a user's would be.
    if (!QTest::qWaitFor(
            [&] { return !window->GetDataSet() || !window->GetDataSet()->sessionOnLoan(); }, 60000))
        throw EKavError(QStringLiteral("the first search's read transaction did not end"));
    // The window is searched again for just the walk's objects, so its result holds only those
    // rows, and rowOf finds them in a short scan. The wait covers both the search and the viewer's
    // queued show.
    window->SearchForObjects(Ids, 1);
    if (!QTest::qWaitFor([&] { return !window->IsSearching() && !window->ShowQueued(); }, 60000))
        throw EKavError(QStringLiteral("the search did not end"));
    // The few rows above the viewer given as little room as they need.
    QWidget *viewer = window->Viewer() ? window->Viewer()->GetControl() : nullptr;
    // Walking up from the viewer to the window, every vertical splitter gets sizes 70 and 1000.
    // QSplitter shares its real height in that proportion, so at 900 px the rows get about 59 px
    // and the viewer about 841 px.
    for (QWidget *w = viewer ? viewer->parentWidget() : nullptr; w && w != window;
         w = w->parentWidget())
        if (auto *split = qobject_cast<QSplitter *>(w);
            split && split->orientation() == Qt::Vertical)
            split->setSizes({70, 1000});
    return window;
}

template<class T>
T *viewerOf(TfrmObjektRedigering *Window)
{
    // dynamic_cast gives null when the viewer is of another class, which becomes the error below
    // instead of a wrong cast.
    auto *viewer = Window->Viewer() ? dynamic_cast<T *>(Window->Viewer()->GetControl()) : nullptr;
    if (!viewer)
        throw EKavError(QStringLiteral("the search window shows no viewer of its kind"));
    return viewer;
}

// The card's link grid of that name, its page shown and a new row begun
// with its navigator's "+".
KavGrid *newLinkRow(Walk &W, TframeNERBInfoFotoKort *Viewer, const QString &Name)
{
    auto *grid = Viewer->findChild<KavGrid *>(Name);
    // The navigator is found by the grid's name with "nav" in front, so "grdPersoner" pairs with
    // "navgrdPersoner".
    auto *navigator = Viewer->findChild<DataSetNavigator *>(QStringLiteral("nav") + Name);
    if (!grid || !navigator)
        throw EKavError(QStringLiteral("the card has no grid %1").arg(Name));
    // The grid's page is made current first, because press() finds only visible buttons.
    showPageOf(Viewer, grid);
    W.press(navigator, navigator->action(DataSetNavigator::Insert));
    return grid;
}

// Picks Text from the pick list of the current row's cell of Field, whose
// column the user knows as Label.
void pick(Walk &W, KavGrid *Grid, const QString &Field, const QString &Label, const QString &Text)
{
    KavGridColumn *column = Grid->columnByFieldName(Field);
    // A missing column or a failed pick is recorded by check(), and the step goes on. The pick is
    // made in the cell of the dataset's current row, which is the new row begun by newLinkRow.
    W.check(column && test::pickInCell(Grid->view(),
                                       Grid->indexOfDataSetRow(Grid->dataSet()->currentRow())
                                           .siblingAtColumn(column->index()),
                                       Text),
            QStringLiteral("\"%1\" offers no \"%2\"").arg(Label, Text));
}

constexpr int kPhotoCards = 630; // the photo archive's cards

// The photo cards: a photograph's title edited in the card's media-group
// frame, a person and a genre put on another card by name, and a copy
// set-up pasted onto it.
void photoCardSteps(Walk &W, TFormMain &Main, TKAV_DOAMetaController &Controller)
{
    TKavMetaData_Table *cards = Controller.MetaData()->FindTableByID(kPhotoCards);
    // The first demo card (photographs, persons, genre, theme and place) is
    // the one left; the other is the first without the person added here.
    const QString first = W.read(
        SqlStatement(QStringLiteral("select min(foto_kort_id) from kav_hvelfotoadm.foto_kort")));
    // The other card must have a classification and must lack the person that the second step
    // adds, so every round adds a new link there. min takes the lowest such id.
    const QString other = W.read(
        SqlStatement(
            QStringLiteral("select min(k.foto_kort_id) from kav_hvelfotoadm.foto_kort k where "
                           "k.foto_kort_id <> :a and k.siste_klassifikasjon is not null and not "
                           "exists (select 1 from kav_hvelfotoadm.klassifikasjon_person_rolle l "
                           "join kav_hvelfotoadm.person p using (person_id) where "
                           "l.klassifikasjons_id = k.siste_klassifikasjon and p.navn = :p)"))
            .bind(QStringLiteral("a"), first.toLongLong())
            .bind(QStringLiteral("p"), QStringLiteral("Hans Hansen")));
    // A missing table, or no card to use, ends the whole part with one error before any window
    // opens.
    if (!cards || first.isEmpty() || other.isEmpty())
        throw EKavError(QStringLiteral("the demo has no cards to walk through "
                                       "(scripts/devdb reset makes it anew)"));
    // Both cards are in one search window, so the steps switch between them with showRow alone.
    TfrmObjektRedigering *window = searchWindow(Main, cards, {first, other});
    auto *viewer = viewerOf<TframeNERBInfoFotoKort>(window);

    W.run(QStringLiteral("a photograph's title"), [&] {
        showRow(window, first);
        TfraMediaGruppeEnhet_Enkel *frame = viewer->MediaFrame();
        showPageOf(viewer, frame);
        KavGrid *groups = frame->GroupGrid();
        // The frame's photographs load after the card is shown, so the wait is for at least one
        // group row, up to 10 s.
        if (!QTest::qWaitFor([&] { return frame->Master()->rowCount() > 0; }, 10000))
            throw EKavError(QStringLiteral("the card's photographs are not listed"));
        groups->focusDataSetRow(0);
        DataSet *rows = groups->dataSet();
        const QString group = rows->fieldValue(QStringLiteral("mediagruppe_enhets_id")).toString();
        const QString before = rows->fieldValue(QStringLiteral("tittel")).toString();
        // The title alternates between two texts by which one is stored, so every run really
        // changes the title and Lagre has something to save.
        const QString title = before == QLatin1String("Bryggen sett fra Nordnes")
                                  ? QStringLiteral("Bryggen sett fra Nordnes, 1910")
                                  : QStringLiteral("Bryggen sett fra Nordnes");
        focusCell(groups, 0, QStringLiteral("tittel"));
        typeCells(groups, {title});
        // Return on the still-open editor commits the typed title to the row before Lagre is
        // pressed.
        if (QLineEdit *editor = openEditor(groups))
            QTest::keyClick(editor, Qt::Key_Return);
        W.press(frame, frame->Action(QStringLiteral("acLagre")));
        W.picture(&Main, QStringLiteral("walk-photo-title-saved.png"));
        // No changes left in the frame after Lagre shows that the edited row was posted and
        // written.
        W.check(!frame->HasChanges(), QStringLiteral("the frame still has changes after Lagre"));
        W.expectSaved(QStringLiteral("the title"),
                      W.read(SqlStatement(QStringLiteral("select tittel from "
                                                         "kav_felles.mediagruppe_enhet where "
                                                         "mediagruppe_enhets_id = :g"))
                                 .bind(QStringLiteral("g"), group.toLongLong())),
                      title);
    });

    // What the cards hold, as "person:role, ... | genres".
    const auto links = [&](const QString &Card) {
        // The result reads, for example, "A:Owner, B:Shown | Genre1, Genre2" for the card's latest
        // classification. coalesce keeps an empty side empty, so a card with no links reads " | ".
        return W.read(
            SqlStatement(
                QStringLiteral(
                    "select (select coalesce(string_agg(p.navn || ':' || r.navn, ', ' order by "
                    "p.navn, r.navn), '') from kav_hvelfotoadm.klassifikasjon_person_rolle l join "
                    "kav_hvelfotoadm.person p using (person_id) join kav_hvelfotoadm.personrolle "
                    "r using (personrolle_id) where l.klassifikasjons_id = k.siste_klassifikasjon) "
                    "|| ' | ' || (select coalesce(string_agg(s.sjanger_navn, ', ' order by "
                    "s.sjanger_navn), '') from kav_hvelfotoadm.klassifikasjon_sjanger l join "
                    "kav_hvelfotoadm.sjanger s using (sjanger_id) where l.klassifikasjons_id = "
                    "k.siste_klassifikasjon) from kav_hvelfotoadm.foto_kort k where "
                    "k.foto_kort_id = :k"))
                .bind(QStringLiteral("k"), Card.toLongLong()));
    };

    W.run(QStringLiteral("a person and a genre on a photo card"), [&] {
        // The copy set-up chosen on the first card, whose values it takes
        // when the registrar goes on to the next.
        QComboBox *setups = viewer->KopiOppsettComboBox();
        // findText gives -1 when no entry has that text, which ends the step with an error.
        const int album = setups->findText(QStringLiteral("Samme album"));
        if (album < 0)
            throw EKavError(QStringLiteral("no copy set-up \"Samme album\""));
        setups->setCurrentIndex(album);
        showRow(window, other);

        KavGrid *persons = newLinkRow(W, viewer, QStringLiteral("grdPersoner"));
        TKavSearchDialog *search = viewer->ClassificationPage()->PersonSearchDialog();
        // The poll is set up before Ctrl+Return opens the dialog, because the dialog's event loop
        // blocks the key press until Act closes it with "Velge".
        auto found =
            W.onDialog([search](QWidget *d) { return d->isAncestorOf(search->SearchEdit()); },
                       [&](QWidget *d) {
                           typeInto(search->SearchEdit(), QStringLiteral("hans h"));
                           search->UpdateSearchAction();
                           search->SearchAction()->trigger();
                           KavGrid *result = search->ResultGrid();
                           if (result->dataSet()->rowCount() < 1)
                               throw EKavError(QStringLiteral("the person search found "
                                                              "no \"hans h\""));
                           result->focusDataSetRow(0);
                           W.click(d, QStringLiteral("Velge"));
                       });
        focusCell(persons, viewer->Record()->Personer()->currentRow(), QStringLiteral("NAVN"));
        // Ctrl+Return on the new row's name cell is what opens the person search, which the poll
        // above then fills and closes.
        QTest::keyClick(persons->view(), Qt::Key_Return, Qt::ControlModifier);
        W.came(found, QStringLiteral("the person search"));
        // The name is read from the record's dataset, not from the grid, so the check shows that
        // the pick reached the data.
        W.check(viewer->Record()->Personer()->fieldValue(QStringLiteral("NAVN")).toString() ==
                    QLatin1String("Hans Hansen"),
                QStringLiteral("the person picked in the search is not on the row"));
        pick(W, persons, QStringLiteral("RolleNavn"), QStringLiteral("Rolle"),
             QStringLiteral("Avbildet"));

        // A genre the card lacks.
        const QString genre = W.read(
            SqlStatement(QStringLiteral(
                             "select min(s.sjanger_navn) from kav_hvelfotoadm.sjanger s where not "
                             "exists (select 1 from kav_hvelfotoadm.klassifikasjon_sjanger l join "
                             "kav_hvelfotoadm.foto_kort k on l.klassifikasjons_id = "
                             "k.siste_klassifikasjon where k.foto_kort_id = :b and l.sjanger_id = "
                             "s.sjanger_id)"))
                .bind(QStringLiteral("b"), other.toLongLong()));
        // The genre query takes, by min, the alphabetically first genre not yet on the other card,
        // so each round adds a new one; when none is left, the result is empty.
        if (genre.isEmpty())
            throw EKavError(QStringLiteral("the card has every genre already"));
        KavGrid *genres = newLinkRow(W, viewer, QStringLiteral("grdSjanger"));
        pick(W, genres, QStringLiteral("SjangerNavn"), QStringLiteral("Sjangernavn"), genre);
        // The scrolled page must contain the genre grid, because the tall picture shows that page
        // in full.
        auto *page = viewer->findChild<QScrollArea *>(QStringLiteral("sbKlassifikasjon"));
        if (!page || !page->isAncestorOf(genres))
            throw EKavError(QStringLiteral("the card's classification page is missing"));
        W.tallPicture(&Main, page, QStringLiteral("walk-photo-card-person-genre.png"));
        W.press(viewer, viewer->Action(QStringLiteral("acLagre")));
        // No pending changes after Lagre means that both new link rows were posted and written.
        W.check(!viewer->GetDBServices()->HasPendingChanges(viewer, true),
                QStringLiteral("the card still has changes after Lagre"));
        // This is read on the walk's own session, so it shows only what the save committed.
        const QString stored = links(other);
        W.check(stored.contains(QLatin1String("Hans Hansen:Avbildet")) && stored.contains(genre),
                QStringLiteral("the person and the genre were not saved (the card holds %1)")
                    .arg(stored));
    });

    W.run(QStringLiteral("a copy set-up pasted"), [&] {
        // acKopier is pressed on the other card, which is the one shown, with the copy set-up
        // chosen while the first card was shown.
        W.press(viewer, viewer->Action(QStringLiteral("acKopier")));
        auto *page = viewer->findChild<QScrollArea *>(QStringLiteral("sbKlassifikasjon"));
        if (!page)
            throw EKavError(QStringLiteral("the card's classification page is missing"));
        W.tallPicture(&Main, page, QStringLiteral("walk-photo-card-pasted.png"));
        W.press(viewer, viewer->Action(QStringLiteral("acLagre")));
        W.check(!viewer->GetDBServices()->HasPendingChanges(viewer, true),
                QStringLiteral("the card still has changes after Lagre"));
        // Every person, genre, theme and place of the first card is on the
        // other one now.
        const QString missing = W.read(
            SqlStatement(
                QStringLiteral(
                    "with a as (select siste_klassifikasjon k from kav_hvelfotoadm.foto_kort "
                    "where foto_kort_id = :a), b as (select siste_klassifikasjon k from "
                    "kav_hvelfotoadm.foto_kort where foto_kort_id = :b) select "
                    "(select count(*) from kav_hvelfotoadm.klassifikasjon_person_rolle x, a "
                    "where x.klassifikasjons_id = a.k and not exists (select 1 from "
                    "kav_hvelfotoadm.klassifikasjon_person_rolle y, b where "
                    "y.klassifikasjons_id = b.k and y.person_id = x.person_id)) + (select "
                    "count(*) from kav_hvelfotoadm.klassifikasjon_sjanger x, a where "
                    "x.klassifikasjons_id = a.k and not exists (select 1 from "
                    "kav_hvelfotoadm.klassifikasjon_sjanger y, b where y.klassifikasjons_id = "
                    "b.k and y.sjanger_id = x.sjanger_id)) + (select count(*) from "
                    "kav_hvelfotoadm.klassifikasjon_tema x, a where x.klassifikasjons_id = a.k "
                    "and not exists (select 1 from kav_hvelfotoadm.klassifikasjon_tema y, b "
                    "where y.klassifikasjons_id = b.k and y.tema_id = x.tema_id)) + (select "
                    "count(*) from kav_hvelfotoadm.klassifikasjon_sted x, a where "
                    "x.klassifikasjons_id = a.k and not exists (select 1 from "
                    "kav_hvelfotoadm.klassifikasjon_sted y, b where y.klassifikasjons_id = b.k "
                    "and y.sted_id = x.sted_id))"))
                .bind(QStringLiteral("a"), first.toLongLong())
                .bind(QStringLiteral("b"), other.toLongLong()));
        // The query adds up, over persons, genres, themes and places, the links of the first card
        // that the other card lacks, so "0" means every one was copied. Links that only the other
        // card has are not counted.
        W.check(missing == QLatin1String("0"),
                QStringLiteral("%1 of the left card's links were not pasted and saved (the card "
                               "holds %2)")
                    .arg(missing, links(other)));
    });
    W.run(QStringLiteral("a note on the card's places"), [&] {
        auto *note = viewer->findChild<QPlainTextEdit *>(QStringLiteral("memSTEDKOMMENTAR"));
        if (!note)
            throw EKavError(QStringLiteral("the card has no \"Stedkommentar\""));
        showPageOf(viewer, note);
        scrollTo(note);
        QAction *save = viewer->Action(QStringLiteral("acLagre"));
        // Lagre must start disabled, so that its being enabled after the typing shows that the
        // typing alone made a change.
        W.check(!save->isEnabled(), QStringLiteral("\"Lagre\" is on with nothing to save"));
        // The note alternates between two texts by what the memo holds, so the save always has a
        // change to write.
        const QString typed = note->toPlainText() == QLatin1String("Ved kaia, fra sjøsiden")
                                  ? QStringLiteral("Ved kaia")
                                  : QStringLiteral("Ved kaia, fra sjøsiden");
        // No Return or Tab follows, so the save is pressed with the memo still focused, and the
        // typed text must reach the record without leaving the field.
        typeInto(note, typed);
        W.check(save->isEnabled(), QStringLiteral("\"Lagre\" stays off after typing"));
        auto *page = viewer->findChild<QScrollArea *>(QStringLiteral("sbKlassifikasjon"));
        if (!page)
            throw EKavError(QStringLiteral("the card's classification page is missing"));
        W.tallPicture(&Main, page, QStringLiteral("walk-photo-card-place-note.png"));
        W.press(viewer, save);
        W.expectSaved(
            QStringLiteral("the note on the places"),
            W.read(SqlStatement(QStringLiteral("select f.stedkommentar from "
                                               "kav_hvelfotoadm.foto_kort k join "
                                               "kav_hvelfotoadm.foto_klassifikasjon f on "
                                               "f.klassifikasjons_id = k.siste_klassifikasjon "
                                               "where k.foto_kort_id = :k"))
                       .bind(QStringLiteral("k"), other.toLongLong())),
            typed);
    });

    W.run(QStringLiteral("Ctrl+S after a pick from the person search's list"), [&] {
        // A person the card lacks, found by the first word of the name.
        const QString name = W.read(
            SqlStatement(
                QStringLiteral("select p.navn from kav_hvelfotoadm.person p where p.navn in "
                               "('Kari 50% Nordmann', 'Anders Beer Wilse', 'Mittet & Co.', "
                               "'Ingrid O''Brien') and not exists (select 1 from "
                               "kav_hvelfotoadm.klassifikasjon_person_rolle l join "
                               "kav_hvelfotoadm.foto_kort k on l.klassifikasjons_id = "
                               "k.siste_klassifikasjon where k.foto_kort_id = :b and l.person_id = "
                               "p.person_id) order by p.navn desc limit 1"))
                .bind(QStringLiteral("b"), other.toLongLong()));
        // The name query takes one of a fixed set of demo names that contain a percent sign, an
        // ampersand, an apostrophe or several words; ordered descending, it takes the last one not
        // yet on the card.
        if (name.isEmpty())
            throw EKavError(QStringLiteral("the card has every person of the demo already"));
        // A second new person row on the same card; this time the role is picked before the name.
        KavGrid *persons = newLinkRow(W, viewer, QStringLiteral("grdPersoner"));
        DataSet *rows = viewer->Record()->Personer();
        pick(W, persons, QStringLiteral("RolleNavn"), QStringLiteral("Rolle"),
             QStringLiteral("Eier"));
        TKavSearchDialog *search = viewer->ClassificationPage()->PersonSearchDialog();
        auto found = W.onDialog(
            [search](QWidget *d) { return d->isAncestorOf(search->SearchEdit()); },
            [&](QWidget *d) {
                // section(' ', 0, 0) keeps the text before the first space, so only the name's
                // first word is typed and the search must find the person from it.
                typeInto(search->SearchEdit(), name.section(QLatin1Char(' '), 0, 0));
                search->UpdateSearchAction();
                search->SearchAction()->trigger();
                KavGrid *result = search->ResultGrid();
                if (result->dataSet()->rowCount() < 1)
                    throw EKavError(QStringLiteral("the person search found no \"%1\"").arg(name));
                result->focusDataSetRow(0);
                W.click(d, QStringLiteral("Velge"));
            });
        // The current row is the new row, so Ctrl+Return opens the search for it.
        focusCell(persons, rows->currentRow(), QStringLiteral("NAVN"));
        QTest::keyClick(persons->view(), Qt::Key_Return, Qt::ControlModifier);
        W.came(found, QStringLiteral("the person search"));
        W.check(rows->fieldValue(QStringLiteral("NAVN")).toString() == name,
                QStringLiteral("the person picked in the search is not on the row"));
        auto *page = viewer->findChild<QScrollArea *>(QStringLiteral("sbKlassifikasjon"));
        if (!page)
            throw EKavError(QStringLiteral("the card's classification page is missing"));
        W.tallPicture(&Main, page, QStringLiteral("walk-photo-card-picked.png"));
        // Ctrl+S goes to whatever holds the focus after the pick, instead of Lagre being pressed.
        // The keyboard save must therefore post the row still being edited and write it.
        typeCtrlS(&Main);
        W.check(QTest::qWaitFor(
                    [&] {
                        // The Browse state shows that the edited row was posted, and no pending
                        // changes show that it was also written.
                        return rows->state() == DataSetState::Browse &&
                               !viewer->GetDBServices()->HasPendingChanges(viewer, true);
                    },
                    10000),
                QStringLiteral("the card's rows are still unsaved (marked *) after Ctrl+S"));
        W.tallPicture(&Main, page, QStringLiteral("walk-photo-card-ctrl-s.png"));
        const QString stored = links(other);
        W.check(stored.contains(name + QStringLiteral(":Eier")),
                QStringLiteral("the person was not saved (the card holds %1)").arg(stored));
    });
    // The photo cards' sub-window is closed, so the next part starts with none of its windows
    // left.
    window->parentWidget()->close();
}

// The storage revision view: a new museum number typed in "Rediger
// Museumsnr", "Ny magasinrevisjon" after typing a measurement, and the
// program closed with a comment being typed.
void revisionSteps(Walk &W, TFormMain &Main, TKAV_DOAMetaController &Controller)
{
    TKavMetaData_Table *revisions =
        Controller.MetaData()->FindTableByName(QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"));
    // Objects the other pictures do not show (they take the first ones),
    // and no object an earlier round merged away.
    const QString numbered = W.read(SqlStatement(QStringLiteral(
        "select max(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d where d.avsluttet = "
        "'0' and d.museumsnr is not null and not exists (select 1 from "
        "kav_museum.erstattet_gjenstand e where e.objectid = d.objectid)")));
    // The second object is another one with an open classification, never the numbered one, and
    // not replaced by a merge. The steps on the number and on the measurement therefore touch
    // different objects.
    const QString measured = W.read(
        SqlStatement(
            QStringLiteral(
                "select max(r.fra_id) from kav_museum.relasjon r join kav_museum.hendelser h on "
                "h.hid = r.til_id and h.hendelsetype = 'KLASSIFIKASJON' join kav_museum.object "
                "o on o.objectid = r.fra_id join kav_museum.objecttyper t on t.objecttypeid = "
                "o.objecttypeid where h.avsluttet = '0' and t.objecttype = 'morlendgjenstand' "
                "and r.fra_id <> :n and not exists (select 1 from "
                "kav_museum.erstattet_gjenstand e where e.objectid = r.fra_id)"))
            .bind(QStringLiteral("n"), numbered.toLongLong()));
    // A missing view, or either object not found, ends the whole part with one error before any
    // window opens.
    if (!revisions || numbered.isEmpty() || measured.isEmpty())
        throw EKavError(QStringLiteral("the demo has no objects to walk through"));
    TfrmObjektRedigering *window = searchWindow(Main, revisions, {numbered, measured});
    // Columns is an SQL expression pasted into the query text; every call here passes a fixed
    // literal, and the object id is bound.
    const auto dwh = [&](const QString &Columns, const QString &Id) {
        return W.read(SqlStatement(QStringLiteral("select %1 from "
                                                  "kav_museum.dwh_klassifikasjon_morlend where "
                                                  "objectid = :o")
                                       .arg(Columns))
                          .bind(QStringLiteral("o"), Id.toLongLong()));
    };

    // The next of the walk's own numbers with the prefix: no object has
    // had it.
    const auto nextNumber = [&](const QString &Prefix) {
        // Takes the highest number already after "Prefix-" among museum numbers of exactly that
        // form and adds one, padded to three digits. With "P-007" stored, "P" gives "P-008"; with
        // none, it gives "P-001".
        return QStringLiteral("%1-%2").arg(Prefix).arg(
            W.read(SqlStatement(QStringLiteral("select coalesce(max(substr(museumsnr, "
                                               "length(:p) + 2)::int), 0) + 1 from "
                                               "kav_museum.appelations where museumsnr ~ ('^' "
                                               "|| :p || '-[0-9]+$')"))
                       .bind(QStringLiteral("p"), Prefix))
                .toInt(),
            3, 10, QLatin1Char('0'));
    };
    // The museum-number dialog is told apart by its class alone.
    const auto isNumberDialog = [](QWidget *d) {
        return qobject_cast<TFrm_redigerMnr *>(d) != nullptr;
    };

    W.run(QStringLiteral("a new museum number"), [&] {
        // A fresh number each round, so the save always writes a number that no object has had.
        const QString number = nextNumber(QStringLiteral("RV-2026"));
        showRow(window, numbered);
        // The operation on the chosen row, from the grid's pop-up menu.
        QAction *edit = rowOperation(window, {numbered}, QStringLiteral("Rediger museumsnummer"));
        // The poll is set up before trigger(), because the dialog's event loop blocks inside
        // trigger() until Act clicks Lagre.
        auto dialog = W.onDialog(isNumberDialog, [&](QWidget *d) {
            auto *form = static_cast<TFrm_redigerMnr *>(d);
            auto *numbers = form->findChild<KavGrid *>(QStringLiteral("gridMnr"));
            if (!numbers || form->Mnr()->rowCount() < 1)
                throw EKavError(QStringLiteral("the dialog shows no number to edit"));
            // The number and its sub-number typed over the copied ones.
            focusCell(numbers, form->Mnr()->currentRow(), QStringLiteral("museumsnr"));
            // The number is typed over the current row's number, then Tab moves to its sub-number.
            // The last editor stays open, so Lagre must take the sub-number from it.
            typeCells(numbers, {number, QStringLiteral("1")});
            W.picture(form, QStringLiteral("walk-museum-number-typed.png"));
            W.click(form, QStringLiteral("Lagre"));
        });
        edit->trigger();
        W.came(dialog, QStringLiteral("\"Rediger Museumsnr\""));
        // The view gives "number/sub-number", so the expected "P-008/1" checks both values at
        // once.
        W.expectSaved(QStringLiteral("the museum number"),
                      dwh(QStringLiteral("museumsnr || '/' || coalesce(unr, '')"), numbered),
                      number + QStringLiteral("/1"));
    });

    W.run(QStringLiteral("a museum number posted with the check mark while it is typed"), [&] {
        const QString number = nextNumber(QStringLiteral("RV-2026"));
        showRow(window, numbered);
        QAction *edit = rowOperation(window, {numbered}, QStringLiteral("Rediger museumsnummer"));
        auto dialog = W.onDialog(isNumberDialog, [&](QWidget *d) {
            auto *form = static_cast<TFrm_redigerMnr *>(d);
            auto *numbers = form->findChild<KavGrid *>(QStringLiteral("gridMnr"));
            auto *navigator = form->findChild<DataSetNavigator *>();
            if (!numbers || !navigator || form->Mnr()->rowCount() < 1)
                throw EKavError(QStringLiteral("the dialog shows no number to edit"));
            // A further number: "+" and the number typed into the new row.
            W.press(navigator, navigator->action(DataSetNavigator::Insert));
            // After "+" the current row is the new, empty row, so the number is typed into that
            // row and not over the copied one.
            focusCell(numbers, form->Mnr()->currentRow(), QStringLiteral("museumsnr"));
            typeCells(numbers, {number});
            if (!openEditor(numbers))
                throw EKavError(QStringLiteral("the cell's editor closed before the check mark"));
            // The navigator's buttons take no focus: the editor is still
            // open when the check mark is pressed.
            W.press(navigator, navigator->action(DataSetNavigator::Post));
            // The value is read from the dataset after Post. A closed editor, the Browse state and
            // the typed number in the row together show that Post took the editor's text.
            const QString posted = form->Mnr()->fieldValue(QStringLiteral("museumsnr")).toString();
            W.check(!openEditor(numbers) && form->Mnr()->state() == DataSetState::Browse &&
                        posted == number,
                    QStringLiteral("after the check mark the row holds \"%1\", not the typed "
                                   "\"%2\"")
                        .arg(posted, number));
            W.picture(form, QStringLiteral("walk-museum-number-posted.png"));
            W.click(form, QStringLiteral("Lagre"));
        });
        edit->trigger();
        W.came(dialog, QStringLiteral("\"Rediger Museumsnr\""));
        // The query counts number links of the object's identifier-assignment event that carry
        // this exact number; exactly "1" means it was saved once, on this object.
        W.check(W.read(SqlStatement(
                           QStringLiteral("select count(*) from kav_museum.relasjon r join "
                                          "kav_museum.appelations a on a.appid = r.til_id where "
                                          "r.typerelasjon = 'har museumsnummer' and a.museumsnr = "
                                          ":m and r.fra_id = kav_museum_package."
                                          "dwh_finnhendelse_for_objekt(:o, "
                                          "'IDENTIFIERASSIGNMENT')"))
                           .bind(QStringLiteral("m"), number)
                           .bind(QStringLiteral("o"), numbered.toLongLong())) == QLatin1String("1"),
                QStringLiteral("the number %1 posted with the check mark was not saved on the "
                               "object")
                    .arg(number));
    });

    // The first search window's viewer; the later revision steps reuse it and the object measured
    // in it.
    auto *viewer = viewerOf<TKAVMorlend>(window);
    // On each try, the viewer is first asked to update its actions and then the named action's
    // enabled state is read, for up to 10 s.
    const auto enabled = [&](const char *Name) {
        return QTest::qWaitFor(
            [&] {
                viewer->UpdateActions();
                return viewer->ActionNamed(QString::fromLatin1(Name))->isEnabled();
            },
            10000);
    };

    W.run(QStringLiteral("a new storage revision after a measurement"), [&] {
        // The viewer alone in the window: its page has room for the
        // measurements.
        window->SetVisningsmodus(0);
        // The measured object is shown, so its revision is the one the new revision starts from.
        showRow(window, measured);
        QWidget *page = viewer->findChild<QWidget *>(QStringLiteral("tsKlassifisering"));
        auto *length = viewer->findChild<QLineEdit *>(QStringLiteral("ed_lengde"));
        if (!page || !length)
            throw EKavError(QStringLiteral("the viewer has no \"Klassifisering\" with a length"));
        viewer->Pages()->setCurrentWidget(page);
        scrollTo(length);
        // An action that stays disabled would make pressing it below fail anyway, so the step ends
        // here with a clearer message.
        if (!enabled("acNyMagasinrevisjon"))
            throw EKavError(QStringLiteral("\"Ny magasinrevisjon\" stays disabled"));
        // The revision's event id before the press; a different id afterwards shows that a new
        // revision was made.
        const qint64 before = viewer->Record()->RevisionHid();
        // The length alternates between 42 and 43 by what the field holds, so the typed value
        // always differs from the stored one.
        const QString typed =
            length->text() == QLatin1String("42") ? QStringLiteral("43") : QStringLiteral("42");
        typeInto(length, typed);
        W.press(viewer, viewer->ActionNamed(QStringLiteral("acNyMagasinrevisjon")));
        // The length typed before the new revision must carry over into it, not stay behind with
        // the old revision.
        W.check(viewer->Record()->RevisionHid() != before,
                QStringLiteral("no new revision was made"));
        W.check(length->text() == typed,
                QStringLiteral("the new revision shows \"%1\", not the typed \"%2\"")
                    .arg(length->text(), typed));
        W.picture(&Main, QStringLiteral("walk-new-revision.png"));
        // ActionCommit saves, and the read-back joins the revision id and the length, for example
        // "5123 43", so both the new revision and its length must have been stored.
        W.press(viewer, viewer->ActionNamed(QStringLiteral("ActionCommit")));
        W.expectSaved(QStringLiteral("the new revision with its length"),
                      dwh(QStringLiteral("klass_hid || ' ' || coalesce(lengde, '')"), measured),
                      QStringLiteral("%1 %2").arg(viewer->Record()->RevisionHid()).arg(typed));
    });

    W.run(QStringLiteral("a move in the storage tree"), [&] {
        showRow(window, measured);
        // This step runs on the page that holds the storage tree.
        QWidget *page = viewer->findChild<QWidget *>(QStringLiteral("tsMagasin"));
        if (!page || !viewer->StorageTree())
            throw EKavError(QStringLiteral("the viewer has no \"Magasin\" with its tree"));
        viewer->Pages()->setCurrentWidget(page);
        // A box the object does not lie in, opened down to in the tree.
        const QString box = W.read(
            SqlStatement(
                QStringLiteral("select min(s.stedid) from kav_museum.sted s where s.stedstype = "
                               "'BOKS' and s.stedid is distinct from (select r.fra_id from "
                               "kav_museum.relasjon r where r.typerelasjon = 'til_sted' and "
                               "r.til_id = kav_museum_package.dwh_finnhendelse_for_objekt(:o, "
                               "'FLYTTING'))"))
                .bind(QStringLiteral("o"), measured.toLongLong()));
        // The box id comes from a query that takes the lowest box that is not the object's current
        // place; "is distinct from" also admits every box when the object has no place yet. The
        // box's ancestors come as ids split on '#', with empty parts dropped, so "1#7" gives 1 and
        // 7.
        QStringList path = W.read(SqlStatement(QStringLiteral("select coalesce(kav_museum_package."
                                                              "finnstedsti(:b), '')"))
                                      .bind(QStringLiteral("b"), box.toLongLong()))
                               .split(QLatin1Char('#'), Qt::SkipEmptyParts);
        // The box itself is the last level, so the tree is opened from the root down to the box,
        // one level at a time.
        path << box;
        IKavTreeNodePtr node = viewer->StorageTree()->GetRootNode();
        for (const QString &id : path) {
            // Once a level is not found, the node stays null for the rest of the path, and the
            // step fails just below.
            node = node ? node->FindChildByID(id, nullptr, 1, true) : nullptr;
            if (node)
                node->SetExpanded(true);
        }
        if (!node)
            throw EKavError(QStringLiteral("the tree does not show box %1").arg(box));
        viewer->StorageTree()->SetFocusedNode(node);
        // The poll is set up before the click, because the message about the move opens inside it.
        auto attached = W.answer(QStringLiteral("i magasinet når du lagrer"), QStringLiteral("OK"),
                                 QStringLiteral("walk-storage-move-message.png"));
        W.click(viewer, QStringLiteral("Knytt gjenstand til magasin."));
        W.came(attached, QStringLiteral("the message of the move"));
        // Unsaved work like any other: "Lagre" comes on by itself.
        QAction *save = viewer->ActionNamed(QStringLiteral("ActionCommit"));
        // The move must show as unsaved work, waited for up to 10 s.
        W.check(QTest::qWaitFor([&] { return save->isEnabled(); }, 10000),
                QStringLiteral("\"Lagre\" stays off after the move"));
        W.picture(&Main, QStringLiteral("walk-storage-move-pending.png"));
        // Reading the object again with the move unsaved asks whether to save; "Lagre" saves the
        // move, which the read-back then checks.
        auto question = W.answer(QStringLiteral("Vil du lagre endringer?"), QStringLiteral("Lagre"),
                                 QStringLiteral("walk-storage-move-question.png"));
        viewer->ActionNamed(QStringLiteral("ac_RefreshObjekt"))->trigger();
        W.came(question, QStringLiteral("the save question before the object is read again"));
        W.expectSaved(
            QStringLiteral("the move"),
            W.read(SqlStatement(QStringLiteral("select r.fra_id from kav_museum.relasjon r where "
                                               "r.typerelasjon = 'til_sted' and r.til_id = "
                                               "kav_museum_package.dwh_finnhendelse_for_objekt(:o, "
                                               "'FLYTTING')"))
                       .bind(QStringLiteral("o"), measured.toLongLong())),
            box);
    });

    W.run(QStringLiteral("a merged-away object"), [&] {
        // A current object with photographs and another, neither the one
        // the next steps use, merged into one under a new number from the
        // search window's menu, as a registrar merges two parts of a find
        // (the made object takes the photographs over, so the next round
        // finds one again).
        const QString current = QStringLiteral(
            "from kav_museum.dwh_klassifikasjon_morlend d join kav_museum.hendelser h on h.hid = "
            "d.klass_hid and h.avsluttet = '0' where d.objectid <> :m and not exists "
            "(select 1 from kav_museum.erstattet_gjenstand e where e.objectid = d.objectid)");
        // For the source, a link in original_kilde for this view's table id marks an object with
        // photographs, which the merged-away object must keep for the photo checks below.
        const QString source = W.read(
            SqlStatement(QStringLiteral("select max(d.objectid) ") + current +
                         QStringLiteral(" and exists (select 1 from kav_felles.original_kilde k "
                                        "where k.tabell_id_beskrivelse = :t and "
                                        "k.rad_id_beskrivelse = d.objectid)"))
                .bind(QStringLiteral("m"), measured.toLongLong())
                .bind(QStringLiteral("t"), revisions->TableID()));
        // The partner is any other current object, not the source, taken as the highest remaining
        // id.
        const QString partner =
            W.read(SqlStatement(QStringLiteral("select max(d.objectid) ") + current +
                                QStringLiteral(" and d.objectid <> :s"))
                       .bind(QStringLiteral("m"), measured.toLongLong())
                       .bind(QStringLiteral("s"), source.toLongLong()));
        // Either object missing ends this step only; the revision steps after it still run.
        if (source.isEmpty() || partner.isEmpty())
            throw EKavError(QStringLiteral("the demo has no two current objects to merge, one "
                                           "with photographs (scripts/devdb reset makes it anew)"));
        // A search window of its own, with just the two objects, so selecting both rows for the
        // merge is simple.
        TfrmObjektRedigering *merging = searchWindow(Main, revisions, {source, partner});
        auto *shown = viewerOf<TKAVMorlend>(merging);
        showRow(merging, source);
        // A new number under its own prefix, so the merge and the split never take each other's
        // numbers.
        const QString number = nextNumber(QStringLiteral("SL-2026"));
        QAction *merge = rowOperation(merging, {source, partner},
                                      QStringLiteral("Slå sammen eller del gjenstander"));
        // The four polls run side by side and each answers only its own dialog, so the order in
        // which they are checked with came() need not follow the order in which the dialogs show.
        auto numbers = W.onDialog(
            [](QWidget *d) { return qobject_cast<TFrmSlaaSammenGjenstander *>(d) != nullptr; },
            [&](QWidget *d) {
                auto *grid = d->findChild<KavGrid *>(QStringLiteral("gridNyMnr"));
                if (!grid || grid->dataSet()->rowCount() < 1)
                    throw EKavError(QStringLiteral("the merge dialog has no row for the number"));
                focusCell(grid, 0, QStringLiteral("Museumsnr"));
                typeCells(grid, {number, QStringLiteral("1")});
                W.click(d, QStringLiteral("Lagre"));
            });
        // The numbers to be made, shown before anything is sent.
        auto made = W.answer(QStringLiteral("Ett nytt objekt blir laget"), QStringLiteral("Ja"),
                             QStringLiteral("walk-merge-numbers-made.png"));
        auto sure = W.answer(QStringLiteral("Drastisk operasjon"), QStringLiteral("OK"));
        // The made object is not put in a list.
        auto list = W.onDialog(
            [](QWidget *d) {
                return d->windowTitle() == QLatin1String("Lagre nyopprettede objekter til liste");
            },
            [&](QWidget *d) { W.click(d, QStringLiteral("Avbryt")); });
        // Everything the merge asks is answered inside this one trigger(), by the polls set up
        // above.
        merge->trigger();
        W.came(sure, QStringLiteral("the question whether to merge"));
        W.came(numbers, QStringLiteral("the merge dialog"));
        W.came(made, QStringLiteral("the numbers the merge makes"));
        W.came(list, QStringLiteral("the question of a list for the made object"));
        // A row in erstattet_gjenstand for the source shows that the merge replaced it.
        W.check(!W.read(SqlStatement(QStringLiteral("select 1 from "
                                                    "kav_museum.erstattet_gjenstand where "
                                                    "objectid = :o"))
                            .bind(QStringLiteral("o"), source.toLongLong()))
                     .isEmpty(),
                QStringLiteral("the merge was not saved"));
        // The viewer that showed the object is told at once; opened again
        // from the rows, the merged-away object is read-only with the red
        // line, and no photo work is offered on it.
        W.check(shown->ObjectID() == source && shown->Record()->IsEnded(),
                QStringLiteral("the viewer was not told that the object it shows is merged away"));
        // The partner and then the source are shown, so the source is read anew, as it would be
        // when opened again from the rows.
        showRow(merging, partner);
        showRow(merging, source);
        TfraMediaGruppeEnhet_Enkel *photos = shown->MediaFrame();
        showPageOf(shown, photos);
        W.check(QTest::qWaitFor(
                    [&] {
                        return shown->ObjectID() == source && shown->Record()->IsEnded() &&
                               shown->EndedLine()->isVisible() && photos->Master()->rowCount() > 0;
                    },
                    30000),
                QStringLiteral("the viewer does not show the object %1 as ended with its "
                               "photographs")
                    .arg(source));
        W.check(shown->Record()->IsReadOnly(),
                QStringLiteral("the merged-away object is not read-only"));
        // All four photo actions must be off on the ended object; each one still enabled is
        // reported on its own.
        for (const char *name : {"acNyttFoto", "acSettDefaultMediagruppe",
                                 "acFjernMediagruppeKobling", "acSlettMediagruppe"}) {
            QAction *work = photos->Action(QString::fromLatin1(name));
            W.check(!work->isEnabled(), QStringLiteral("\"%1\" is offered on the merged-away "
                                                       "object")
                                            .arg(plain(work->text())));
        }
        W.picture(&Main, QStringLiteral("walk-merged-away-object.png"));
        merging->parentWidget()->close();
    });

    W.run(QStringLiteral("a split into two objects"), [&] {
        // A current object without photographs, none the other steps use,
        // split in two under one new number with the sub-numbers 1 and 2,
        // as a registrar parts a find counted as one.
        const QString source = W.read(
            SqlStatement(
                QStringLiteral(
                    "select max(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d join "
                    "kav_museum.hendelser h on h.hid = d.klass_hid and h.avsluttet = '0' where "
                    "d.objectid not in (:m, :n) and d.museumsnr is not null and not exists "
                    "(select 1 from kav_museum.erstattet_gjenstand e where e.objectid = "
                    "d.objectid) and not exists (select 1 from kav_felles.original_kilde k "
                    "where k.tabell_id_beskrivelse = :t and k.rad_id_beskrivelse = d.objectid)"))
                .bind(QStringLiteral("m"), measured.toLongLong())
                .bind(QStringLiteral("n"), numbered.toLongLong())
                .bind(QStringLiteral("t"), revisions->TableID()));
        // The split source has no photographs, is neither the measured nor the numbered object,
        // and has a number; when none is left, only this step fails.
        if (source.isEmpty())
            throw EKavError(QStringLiteral("the demo has no current object to split "
                                           "(scripts/devdb reset makes it anew)"));
        // A search window of its own with the one object, closed at the end of the step.
        TfrmObjektRedigering *splitting = searchWindow(Main, revisions, {source});
        showRow(splitting, source);
        const QString number = nextNumber(QStringLiteral("DL-2026"));
        QAction *split =
            rowOperation(splitting, {source}, QStringLiteral("Slå sammen eller del gjenstander"));
        auto numbers = W.onDialog(
            [](QWidget *d) { return qobject_cast<TFrmSlaaSammenGjenstander *>(d) != nullptr; },
            [&](QWidget *d) {
                auto *grid = d->findChild<KavGrid *>(QStringLiteral("gridNyMnr"));
                auto *navigator = d->findChild<DataSetNavigator *>();
                if (!grid || !navigator || grid->dataSet()->rowCount() < 1)
                    throw EKavError(QStringLiteral("the split dialog has no row for the number"));
                focusCell(grid, 0, QStringLiteral("Museumsnr"));
                // The first row gets the new number with sub-number 1, typed over the row the
                // dialog gives.
                typeCells(grid, {number, QStringLiteral("1")});
                // The second object: "+" puts its row after the first.
                W.press(navigator, navigator->action(DataSetNavigator::Insert));
                typeCells(grid, {number, QStringLiteral("2")});
                // Return commits the second row's sub-number that is still in its editor.
                if (QLineEdit *editor = openEditor(grid))
                    QTest::keyClick(editor, Qt::Key_Return);
                // The second row is still being edited: "Lagre" takes it.
                W.check(grid->dataSet()->rowCount() == 2,
                        QStringLiteral("the dialog does not hold the two rows typed"));
                W.picture(d, QStringLiteral("walk-split-typed.png"));
                W.click(d, QStringLiteral("Lagre"));
            });
        // The numbers to be made, shown before anything is sent.
        auto made = W.answer(QStringLiteral("2 nye objekter blir laget"), QStringLiteral("Ja"),
                             QStringLiteral("walk-split-numbers-made.png"));
        auto sure = W.answer(QStringLiteral("Drastisk operasjon"), QStringLiteral("OK"));
        auto list = W.onDialog(
            [](QWidget *d) {
                return d->windowTitle() == QLatin1String("Lagre nyopprettede objekter til liste");
            },
            [&](QWidget *d) { W.click(d, QStringLiteral("Avbryt")); });
        split->trigger();
        W.came(numbers, QStringLiteral("the split dialog"));
        W.came(made, QStringLiteral("the numbers the split makes"));
        W.came(sure, QStringLiteral("the question whether to split"));
        W.came(list, QStringLiteral("the question of a list for the made objects"));
        // The query joins "number/sub-number" ordered by sub-number, so success reads exactly
        // "P-001/1 P-001/2" for the fresh number and nothing more.
        W.check(
            W.read(SqlStatement(QStringLiteral("select string_agg(d.museumsnr || '/' || d.unr, ' ' "
                                               "order by d.unr) from "
                                               "kav_museum.dwh_klassifikasjon_morlend d where "
                                               "d.museumsnr = :n"))
                       .bind(QStringLiteral("n"), number)) ==
                QStringLiteral("%1/1 %1/2").arg(number),
            QStringLiteral("the split did not make the two objects %1/1 and %1/2").arg(number));
        splitting->parentWidget()->close();
    });

    W.run(QStringLiteral("a closed revision"), [&] {
        // A current object without photographs, none the other steps use:
        // its revision closed with "Avsluttet" and saved, after which the
        // viewer says why nothing more can be changed.
        const QString closing = W.read(
            SqlStatement(
                QStringLiteral(
                    "select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d join "
                    "kav_museum.hendelser h on h.hid = d.klass_hid and h.avsluttet = '0' where "
                    "d.objectid not in (:m, :n) and not exists (select 1 from "
                    "kav_museum.erstattet_gjenstand e where e.objectid = d.objectid) and not "
                    "exists (select 1 from kav_felles.original_kilde k where "
                    "k.tabell_id_beskrivelse = :t and k.rad_id_beskrivelse = d.objectid)"))
                .bind(QStringLiteral("m"), measured.toLongLong())
                .bind(QStringLiteral("n"), numbered.toLongLong())
                .bind(QStringLiteral("t"), revisions->TableID()));
        // An object with an open revision, no photographs and neither of the two main objects;
        // when none is left, only this step fails.
        if (closing.isEmpty())
            throw EKavError(QStringLiteral("the demo has no open revision left to close "
                                           "(scripts/devdb reset makes it anew)"));
        TfrmObjektRedigering *closingWindow = searchWindow(Main, revisions, {closing});
        auto *shown = viewerOf<TKAVMorlend>(closingWindow);
        // Display mode 0 is set, as in the measurement step, before the object is shown.
        closingWindow->SetVisningsmodus(0);
        showRow(closingWindow, closing);
        QWidget *page = shown->findChild<QWidget *>(QStringLiteral("tsKlassifisering"));
        auto *closed = shown->findChild<QCheckBox *>(QStringLiteral("cbAvsluttet"));
        if (!page || !closed)
            throw EKavError(QStringLiteral("the viewer has no \"Avsluttet\""));
        shown->Pages()->setCurrentWidget(page);
        scrollTo(closed);
        // The closed-revision line must be hidden before the click, so that it shows later only
        // because of the save.
        W.check(!shown->ClosedLine()->isVisible(),
                QStringLiteral("an open revision says it is closed"));
        // A real mouse click on "Avsluttet", so the viewer takes the change as the user's.
        QTest::mouseClick(closed, Qt::LeftButton);
        QAction *save = shown->ActionNamed(QStringLiteral("ActionCommit"));
        // On each try the viewer updates its actions before Lagre is read, up to 10 s.
        if (!QTest::qWaitFor(
                [&] {
                    shown->UpdateActions();
                    return save->isEnabled();
                },
                10000))
            throw EKavError(QStringLiteral("\"Lagre\" stays off after \"Avsluttet\""));
        W.press(shown, save);
        // An avsluttet value other than '0' on the object's current classification event shows
        // that the close was stored.
        W.check(!W.read(SqlStatement(
                            QStringLiteral("select 1 from kav_museum.dwh_klassifikasjon_morlend d "
                                           "join kav_museum.hendelser h on h.hid = d.klass_hid "
                                           "where d.objectid = :o and h.avsluttet <> '0'"))
                            .bind(QStringLiteral("o"), closing.toLongLong()))
                     .isEmpty(),
                QStringLiteral("the closed revision was not saved"));
        // The saved close is said at once, and again when the object is
        // read anew, as the next registrar opens it.
        W.check(QTest::qWaitFor([&] { return shown->ClosedLine()->isVisible(); }, 10000),
                QStringLiteral("after the save the closed revision does not say why it takes "
                               "no changes"));
        // Read anew from the database, the object must show the line again, as it would for the
        // next registrar.
        shown->ActionNamed(QStringLiteral("ac_RefreshObjekt"))->trigger();
        W.check(QTest::qWaitFor([&] { return shown->ClosedLine()->isVisible(); }, 10000),
                QStringLiteral("read again, the closed revision does not say why it takes no "
                               "changes"));
        W.check(shown->Record()->IsRevisionClosed() && shown->Record()->IsReadOnly(),
                QStringLiteral("the closed revision still takes changes"));
        W.picture(&Main, QStringLiteral("walk-closed-revision.png"));
        closingWindow->parentWidget()->close();
    });

    W.run(QStringLiteral("a comment when the connection is lost"), [&] {
        // Back to the first search window, whose viewer the other revision steps used, made the
        // active sub-window as a click on it would.
        Main.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(window->parentWidget()));
        showRow(window, measured);
        QWidget *page = viewer->findChild<QWidget *>(QStringLiteral("tsKlassifisering"));
        auto *memo = viewer->findChild<QPlainTextEdit *>(QStringLiteral("mmKommentar"));
        auto *length = viewer->findChild<QLineEdit *>(QStringLiteral("ed_lengde"));
        if (!page || !memo || !length)
            throw EKavError(QStringLiteral("the viewer has no \"Klassifisering\" with a comment"));
        viewer->Pages()->setCurrentWidget(page);
        scrollTo(memo);
        QAction *save = viewer->ActionNamed(QStringLiteral("ActionCommit"));
        // The stored comment is read first; after the lost connection the memo must show exactly
        // this text again.
        const QString stored = dwh(QStringLiteral("coalesce(klass_kommentar, '')"), measured);
        // The comment alternates between two texts by what is stored, so the typing always makes a
        // change.
        const QString lost = stored == QLatin1String("Tapt med forbindelsen")
                                 ? QStringLiteral("Tapt med forbindelsen, igjen")
                                 : QStringLiteral("Tapt med forbindelsen");
        // The main window is made active and the memo focused, so that Ctrl+S later finds its
        // focus inside the main window.
        clickInto(memo);
        typeInto(memo, lost);
        length->setFocus(); // the comment left: written into the revision
        if (!QTest::qWaitFor([&] { return save->isEnabled(); }, 10000))
            throw EKavError(QStringLiteral("\"Lagre\" stays off after typing"));
        // The program's own server processes are ended while the comment is unsaved, so the next
        // save meets a connection that has gone.
        if (W.endUsersSessions() < 1)
            throw EKavError(QStringLiteral("no server process of the user was ended"));
        // The box opens inside Ctrl+S and is answered by the poll set up here.
        auto box = W.answer(QStringLiteral("Forbindelsen til databasen ble brutt"),
                            QStringLiteral("OK"), QStringLiteral("walk-lost-connection-box.png"));
        typeCtrlS(&Main);
        // The checks that follow expect the typed comment to be gone: the viewer on the same
        // object, its session idle, the memo showing the stored text and Lagre off, within 30 s.
        W.came(box, QStringLiteral("the box that the unsaved work is lost"));
        // The viewer shows its object as stored, and nothing is unsaved.
        W.check(QTest::qWaitFor(
                    [&] {
                        viewer->UpdateActions();
                        return viewer->ObjectID() == measured && !viewer->SessionBusy() &&
                               memo->toPlainText() == stored && !save->isEnabled();
                    },
                    30000),
                QStringLiteral("after the box the viewer shows the comment \"%1\" (the database "
                               "holds \"%2\"), \"Lagre\" %3")
                    .arg(memo->toPlainText(), stored,
                         save->isEnabled() ? QStringLiteral("on") : QStringLiteral("off")));
        // Nothing is left to undo, so "Angre" must be off as well.
        W.check(!viewer->ActionNamed(QStringLiteral("ActionRollback"))->isEnabled(),
                QStringLiteral("\"Angre\" is on with nothing to undo"));
        W.picture(&Main, QStringLiteral("walk-lost-connection-read-again.png"));
        // It goes on: the next comment, typed after a click into the field
        // (no window is active once the box has gone where no window
        // manager gives the activation back), is saved with Ctrl+S.
        const QString again = stored == QLatin1String("Skrevet igjen etter bruddet")
                                  ? QStringLiteral("Skrevet igjen etter bruddet, to ganger")
                                  : QStringLiteral("Skrevet igjen etter bruddet");
        // The click into the field makes the main window active again, so Ctrl+S finds its focus.
        clickInto(memo);
        typeInto(memo, again);
        length->setFocus();
        if (!QTest::qWaitFor([&] { return save->isEnabled(); }, 10000))
            throw EKavError(QStringLiteral("\"Lagre\" stays off after typing again"));
        typeCtrlS(&Main);
        W.check(QTest::qWaitFor([&] { return !save->isEnabled(); }, 30000),
                QStringLiteral("\"Lagre\" stays on after Ctrl+S"));
        // Read on the walk's own session, which endUsersSessions spared, so the reconnected
        // program's save is what is checked.
        W.expectSaved(QStringLiteral("the comment typed after the box"),
                      dwh(QStringLiteral("coalesce(klass_kommentar, '')"), measured), again);
        W.picture(&Main, QStringLiteral("walk-lost-connection-saved.png"));
    });

    W.run(QStringLiteral("quitting with a comment being typed"), [&] {
        auto *memo = viewer->findChild<QPlainTextEdit *>(QStringLiteral("mmKommentar"));
        if (!memo)
            throw EKavError(QStringLiteral("the viewer has no comment"));
        // The comment alternates between two texts by what the memo holds, so closing always meets
        // unsaved work.
        const QString typed = memo->toPlainText() == QLatin1String("Skår i kanten")
                                  ? QStringLiteral("Skår i kanten, limt")
                                  : QStringLiteral("Skår i kanten");
        typeInto(memo, typed);
        const QString question = QStringLiteral("Vil du lagre endringer?");
        // The first close is answered with "Avbryt", which must keep the program open with the
        // typed text still in the memo.
        auto cancel =
            W.answer(question, QStringLiteral("Avbryt"), QStringLiteral("walk-quit-question.png"));
        Main.close();
        W.came(cancel, QStringLiteral("the save question"));
        // When "Avbryt" let the window close, nothing is left to picture or to close again, so the
        // step ends here.
        if (!W.check(Main.isVisible() && !Main.MdiArea()->subWindowList().isEmpty(),
                     QStringLiteral("\"Avbryt\" did not keep the window")))
            return;
        W.check(
            memo->toPlainText() == typed,
            QStringLiteral("after \"Avbryt\" the comment reads \"%1\"").arg(memo->toPlainText()));
        scrollTo(memo);
        W.picture(&Main, QStringLiteral("walk-quit-cancelled.png"));
        // The second close is answered with "Lagre": the comment is saved and the main window
        // closes. This is why the revision steps run last.
        auto save = W.answer(question, QStringLiteral("Lagre"));
        Main.close();
        W.came(save, QStringLiteral("the save question"));
        // The check reads the main window's visibility after the close has returned.
        W.check(!Main.isVisible(), QStringLiteral("the program did not close after \"Lagre\""));
        W.expectSaved(QStringLiteral("the comment"),
                      dwh(QStringLiteral("coalesce(klass_kommentar, '')"), measured), typed);
    });
}

// The reference-table editor in the main window: its menus "Søk" and
// "Eksportere resultat" in the main window's menu bar, with the column
// widths and the four exports in them.
void referenceTableSteps(Walk &W, TFormMain &Main, TKAV_DOAMetaController &Controller)
{
    TKavMetaData_Table *types =
        Controller.MetaData()->FindTableByName(QStringLiteral("OBJECTTYPER"));
    // The editor is opened from the start menu as openStartMenuEntry does, but the window is cast
    // to the reference-table editor, not to a search window.
    QAction *entry = types ? Main.StartMenu()->findChild<QAction *>(
                                 QStringLiteral("StartTable%1").arg(types->TableID()))
                           : nullptr;
    if (!entry)
        throw EKavError(QStringLiteral("the start menu has no entry of the object types"));
    entry->trigger();
    QMdiSubWindow *sub = Main.MdiArea()->activeSubWindow();
    auto *editor = sub ? qobject_cast<TfrmReferanseTabellRedigering *>(sub->widget()) : nullptr;
    if (!editor)
        throw EKavError(QStringLiteral("the reference-table editor did not open"));
    // The sub-window is maximized before the search, so the pictures show the editor at full size.
    sub->showMaximized();
    editor->ExecuteSearch();
    if (!QTest::qWaitFor([&] { return !editor->IsSearching(); }, 60000))
        throw EKavError(QStringLiteral("the search of the reference table did not end"));
    // The menus as the user finds them, by their titles in the main bar.
    const auto menuOfBar = [&](const QString &Title) -> QMenu * {
        // Only visible entries of the main menu bar with a menu behind them count, matched on
        // their text without mnemonics.
        for (QAction *a : Main.menuBar()->actions())
            if (a->isVisible() && plain(a->text()) == Title && a->menu())
                return a->menu();
        throw EKavError(QStringLiteral("the main window's menu bar has no \"%1\"").arg(Title));
    };
    // Separators and disabled entries are left out, so the export check counts only entries a user
    // can choose.
    const auto entries = [](QMenu *Menu) {
        QStringList texts;
        for (QAction *a : Menu->actions())
            if (!a->isSeparator() && a->isEnabled())
                texts << plain(a->text());
        return texts;
    };
    // Opens a menu as a click on its title would, pictures the screen with the menu open, then
    // hides it and clears the bar's active entry, so the next step starts with no menu open.
    const auto pictureOpen = [&](QMenu *Menu, const QString &Name) {
        Main.menuBar()->setActiveAction(Menu->menuAction());
        if (!QTest::qWaitFor([&] { return Menu->isVisible(); }, 10000))
            throw EKavError(QStringLiteral("the menu \"%1\" did not open").arg(Menu->title()));
        W.screenPicture(&Main, Name);
        Menu->hide();
        Main.menuBar()->setActiveAction(nullptr);
    };

    W.run(QStringLiteral("the reference-table editor's search menu"), [&] {
        QMenu *search = menuOfBar(QStringLiteral("Søk"));
        W.check(entries(search).contains(QStringLiteral("Tilpass kolonnebredder")),
                QStringLiteral("\"Søk\" offers no \"Tilpass kolonnebredder\" (it offers %1)")
                    .arg(entries(search).join(QStringLiteral(", "))));
        pictureOpen(search, QStringLiteral("walk-reference-table-search-menu.png"));
    });
    W.run(QStringLiteral("the reference-table editor's exports"), [&] {
        QMenu *exports = menuOfBar(QStringLiteral("Eksportere resultat"));
        // Exactly four enabled entries are expected; a different count is reported with the
        // entries actually found.
        W.check(entries(exports).size() == 4,
                QStringLiteral("\"Eksportere resultat\" offers %1, not the four exports")
                    .arg(entries(exports).join(QStringLiteral(", "))));
        pictureOpen(exports, QStringLiteral("walk-reference-table-export-menu.png"));
    });
    // The editor's sub-window is closed, so the revision part starts without it.
    sub->close();
}

// The revision view as a user given only "Kan redigere gjenstander i
// magasinet" sees it: the revision open to him, and no photo work offered
// (it takes the right to change the collection, which he lacks).
void editingRoleSteps(Walk &W, TFormMain &Main, TKAV_DOAMetaController &Controller)
{
    TKavMetaData_Table *revisions =
        Controller.MetaData()->FindTableByName(QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"));
    // The view is looked up in the meta data the new user's program read, so the error means the
    // view isn't there for that user.
    if (!revisions)
        throw EKavError(QStringLiteral("the user has no revision view"));
    // A current object with photographs and an open revision.
    const QString id = W.read(
        SqlStatement(
            QStringLiteral(
                "select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d join "
                "kav_museum.hendelser h on h.hid = d.klass_hid and h.avsluttet = '0' where exists "
                "(select 1 from kav_felles.original_kilde k where k.tabell_id_beskrivelse = :t "
                "and k.rad_id_beskrivelse = d.objectid) and not exists (select 1 from "
                "kav_museum.erstattet_gjenstand e where e.objectid = d.objectid)"))
            .bind(QStringLiteral("t"), revisions->TableID()));
    // The object is the lowest id with photographs and an open revision, not replaced by a merge;
    // with none, the part ends before any window opens.
    if (id.isEmpty())
        throw EKavError(QStringLiteral("the demo has no object with photographs"));
    TfrmObjektRedigering *window = searchWindow(Main, revisions, {id});
    auto *viewer = viewerOf<TKAVMorlend>(window);
    W.run(QStringLiteral("the viewer offers the revision and no photo work"), [&] {
        showRow(window, id);
        // Both the revision being editable and "Avsluttet" being enabled are checked, so the role
        // is seen to change the revision.
        W.check(viewer->Record()->CanEdit(),
                QStringLiteral("the revision is not open to the editing role"));
        auto *closed = viewer->findChild<QCheckBox *>(QStringLiteral("cbAvsluttet"));
        W.check(closed && closed->isEnabled(),
                QStringLiteral("closing the revision is not offered to the editing role"));
        TfraMediaGruppeEnhet_Enkel *photos = viewer->MediaFrame();
        showPageOf(viewer, photos);
        // The wait lasts until the photographs are listed, so the photo actions are checked with
        // photos present.
        if (!QTest::qWaitFor([&] { return photos->Master()->rowCount() > 0; }, 30000))
            throw EKavError(QStringLiteral("the object's photographs are not listed"));
        // All four photo actions must be off; each one still enabled is reported on its own.
        for (const char *name : {"acNyttFoto", "acSettDefaultMediagruppe",
                                 "acFjernMediagruppeKobling", "acSlettMediagruppe"}) {
            QAction *work = photos->Action(QString::fromLatin1(name));
            W.check(!work->isEnabled(),
                    QStringLiteral("\"%1\" is offered to the editing role alone")
                        .arg(plain(work->text())));
        }
        W.picture(&Main, QStringLiteral("walk-editing-role-no-photo-work.png"));
    });
    window->parentWidget()->close();
}

} // namespace

// Runs three parts in a fixed order: photo cards, reference-table editor, storage revision. The
// last part ends by closing the main window, so it must come last.
bool RegistrarWalkThrough(TKavProgram &Program, const QDir &Folder)
{
    Walk walk(Program, Folder);
    // The dialog watch is started before any window opens, so a dialog that appears at startup is
    // also caught.
    walk.watch();
    TFormMain &main = *Program.MainWindow;
    KavSetMDIHost(main.MdiArea());
    // A fixed window size of 1400×900, so the pictures have the same size from run to run.
    main.resize(1400, 900);
    main.show();
    (void)QTest::qWaitForWindowExposed(&main);
    // The meta controller supplies the meta data that each part uses to find its table.
    TKAV_DOAMetaController &controller = Program.DataModule->MetaController();
    // Each part runs in run(), so a part whose setup throws, for example when the demo data has no
    // object left, is recorded as a failure and the next part still runs.
    walk.run(QStringLiteral("the photo cards"), [&] { photoCardSteps(walk, main, controller); });
    walk.run(QStringLiteral("the reference-table editor"),
             [&] { referenceTableSteps(walk, main, controller); });
    walk.run(QStringLiteral("the storage revision"),
             [&] { revisionSteps(walk, main, controller); });
    // The watch is stopped before the pass flag is read.
    walk.finish();
    return walk.ok();
}

bool EditingRoleWalkThrough(const LogonData &Registrar, const QDir &Folder)
{
    const QString step = QStringLiteral("a user with the editing role alone");
    // Prints in the form Walk::fail uses and returns false, so "ok = fail(...)" both reports the
    // failure and records it.
    const auto fail = [&](const QString &What) {
        QTextStream(stderr) << "kav_screenshots: walk-through: " << step << ": " << What << '\n';
        return false;
    };
    LogonData user = Registrar;
    // The user name carries this process's id, so runs started at the same time on one cluster
    // make different users.
    user.user = QStringLiteral("kav_magasin_%1").arg(QCoreApplication::applicationPid());
    // A random password, held only in memory; the new program gets it only through the logon
    // dialog.
    user.password = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        // Made by the demo's administrator as "Brukere og grupper" makes a
        // user: the password leaves the client only as its verifier.
        const auto admin = connectedAs(Registrar, QStringLiteral("kav_admin"));
        // The user is made inside one transaction, so a failing call leaves no half-made user
        // behind.
        admin->transaction([&] {
            admin->execute(
                SqlStatement(QStringLiteral("call kav_brukar_admin.ny_brukar(null, :u, 'Magnus "
                                            "Magasin', :p, array['kavr_morlend_rediger'], '{}')"))
                    .bind(QStringLiteral("u"), user.user)
                    .bind(QStringLiteral("p"),
                          KavScramSha256Verifier(user.password, QUuid::createUuid().toRfc4122())));
        });
    } catch (const EKavError &e) {
        return fail(QStringLiteral("the user was not made: ") + e.message());
    }

    // He starts the program as a user does whose password is in no
    // password file: the logon dialog asks for it, and says nothing else.
    bool ok = true;
    // Set once the logon dialog has shown; a dialog that never comes is a failure of its own.
    bool asked = false;
    // Every 20 ms the timer looks for the logon dialog, for up to 3000 ticks without it, which is
    // about 60 s. The dialog blocks KavStartProgram in its own event loop, so only a timer can
    // fill it in.
    QTimer logon;
    logon.setInterval(20);
    int tries = 0;
    QObject::connect(&logon, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<TKavLogonDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (++tries > 3000)
                logon.stop();
            return;
        }
        // The timer is stopped at once, so the dialog is handled only once even if handling it
        // takes longer than a tick.
        logon.stop();
        asked = true;
        auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("password"));
        auto *okButton = dialog->findChild<QAbstractButton *>(QStringLiteral("okButton"));
        // The 200 ms wait lets the dialog paint before its picture is taken.
        QTest::qWait(200);
        if (!save(dialog, Folder, QStringLiteral("walk-logon-asks-password.png")))
            ok = false;
        // A dialog already showing an error text before anything is typed counts as a failure.
        if (!dialog->ErrorText().isEmpty())
            ok = fail(QStringLiteral("the logon dialog opens saying \"%1\" before anything is "
                                     "typed")
                          .arg(dialog->ErrorText()));
        if (!password || !okButton) {
            ok = fail(QStringLiteral("the logon dialog has no password field or OK"));
            dialog->reject();
            return;
        }
        // The dialog must open with an empty password field that holds the focus.
        if (!password->text().isEmpty() || dialog->focusWidget() != password)
            ok = fail(QStringLiteral("the logon dialog does not wait in an empty password "
                                     "field"));
        // The password is set directly and then OK is clicked with the mouse.
        password->setText(user.password);
        QTest::mouseClick(okButton, Qt::LeftButton);
        // A dialog still visible after OK means the logon was refused. Rejecting it lets
        // KavStartProgram return.
        if (dialog->isVisible()) {
            ok = fail(QStringLiteral("the logon with the typed password failed: %1")
                          .arg(dialog->ErrorText()));
            dialog->reject();
        }
    });
    logon.start();
    // The password is left out of the logon text, so the program has to ask for it.
    LogonData withoutPassword = user;
    withoutPassword.password.clear();
    {
        // This call blocks until the program has started or given up, while the logon timer above
        // answers its dialog.
        TKavProgram program = KavStartProgram({QStringLiteral("-u"), withoutPassword.toString()});
        // Stopped here as well, in case the dialog never came and the timer is still running.
        logon.stop();
        if (!asked)
            ok = fail(QStringLiteral("the logon dialog did not ask for the password"));
        if (!program.MainWindow) {
            ok = fail(QStringLiteral("the program did not start for the new user"));
        } else {
            {
                // The walk lives in its own block, so it and its database sessions end before the
                // program window is closed and the program ended.
                Walk walk(program, Folder);
                walk.watch();
                TFormMain &main = *program.MainWindow;
                KavSetMDIHost(main.MdiArea());
                main.resize(1400, 900);
                main.show();
                (void)QTest::qWaitForWindowExposed(&main);
                walk.run(step, [&] {
                    editingRoleSteps(walk, main, program.DataModule->MetaController());
                });
                walk.finish();
                // Either the walk's failure or an earlier logon failure makes the result false.
                ok = walk.ok() && ok;
            }
            // Closing the main window here ends the new user's program view before KavEndProgram
            // runs.
            program.MainWindow->close();
        }
        // The program is ended and the MDI host reset even when no main window came.
        KavEndProgram(program);
        KavSetMDIHost(nullptr);
    }

    // Roles belong to the cluster: the database administrator drops the
    // user again.
    try {
        // The database administrator, from the libpq environment, ends every session still open as
        // the new user, waiting up to 20 s for each.
        const auto dba = connectedAs(Registrar, QString());
        dba->execute(SqlStatement(QStringLiteral("select pg_terminate_backend(pid, 20000) from "
                                                 "pg_stat_activity where usename = :u"))
                         .bind(QStringLiteral("u"), user.user));
        const QString drop =
            dba->execute(SqlStatement(QStringLiteral("select format('drop role if exists %I', "
                                                     ":u::text)"))
                             .bind(QStringLiteral("u"), user.user))
                .text(0, 0);
        // The drop is executed and then committed on the administrator's session; an error is
        // reported, but the result already reached stays as it is.
        dba->execute(drop);
        dba->commit();
    } catch (const EKavError &e) {
        fail(QStringLiteral("the user %1 was not dropped: %2").arg(user.user, e.message()));
    }
    return ok;
}

} // namespace kav::shots
