#pragma once

// The comment tag menu of the revision comment: one menu for the whole run,
// made on first use and filled from kav_museum.kommentar_tag the first time
// it is about to show (tags added later appear after a restart). Choosing a
// tag wraps the selected text of the memo the menu was opened for in that
// tag, "<tag>...</tag>" (an empty element at the caret without a selection).

#include <QAction>
#include <QMenu>
#include <QPointer>

class QPlainTextEdit;
class QTextEdit;

namespace kav {

class TTagPopupMenu;

class TTagMenuItem : public QAction
{
    Q_OBJECT

public:
    TTagMenuItem(const QString &Caption, const QString &Hint, TTagPopupMenu *Menu);
    // Wraps the memo's selection in the tag (the caption without "&").
    void Click();

private:
    TTagPopupMenu *m_menu;
};

class TTagPopupMenu : public QMenu
{
    Q_OBJECT

public:
    // The menu of the run.
    static TTagPopupMenu &Instance();

    bool Filled() const { return m_filled; }
    // Fills the menu through the host's database services (asserted).
    void Fill();

    // Opens the menu for the memo at the global position.
    void PopupFor(QWidget *Memo, const QPoint &GlobalPos);
    // The memo the menu was opened for (null when none, or when it is gone).
    QWidget *Memo() const { return m_memo; }
    void SetMemo(QWidget *Memo) { m_memo = Memo; }

private:
    TTagPopupMenu();

    bool m_filled = false;
    QPointer<QWidget> m_memo;
};

// Gives the memo (a QPlainTextEdit or QTextEdit) the tag menu as its context menu.
void KavUseTagMenu(QWidget *Memo);

} // namespace kav
