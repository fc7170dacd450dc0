#pragma once

// The "Database" actions of an editing viewer: new, save, discard, delete,
// previous and next, with a tool bar that shows them in that order. The
// viewer owns them (they are children of its frame).
//
// Enabling:
// - "Forrige", "Neste": a browser is attached;
// - "Ny": nothing is pending on the viewer's session (HasPendingChanges of
//   the frame, an open transaction included);
// - "Lagre", "Angre": something is pending;
// - "Slett": the main dataset is open, holds a row and is not read-only.
// While a search (or the commit of its read transaction) holds the viewer's
// session, nothing is asked of the session and every action is disabled, so
// none sends anything on it. The state is updated when the main dataset
// changes, after each action and on a timer (the session's transaction may
// change from elsewhere), never once per idle cycle.
//
// An action's error is shown as an error message; the silent abort (the user
// cancelled a question) shows nothing.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QTimer;
class QToolBar;
class QWidget;

namespace kav {

class DataSet;
class TKavCommonBasicObjectViewer;

class TKavDatabaseActions : public QObject
{
    Q_OBJECT

public:
    enum class Kind { New, Commit, Rollback, Delete, Previous, Next };

    // One action's texts: its object name, caption and hint (short text,
    // "|", the longer text of the status line).
    struct Texts
    {
        Kind kind;
        const char *objectName;
        QString caption;
        QString hint;
    };
    // Every action's texts, in tool-bar order.
    static const QList<Texts> &TextTable();
    // The category the actions carry (the QAction property "category").
    static QString Category();

    // Makes the actions and their tool bar (parented to the viewer) and starts
    // the update timer.
    explicit TKavDatabaseActions(TKavCommonBasicObjectViewer *Viewer);
    ~TKavDatabaseActions() override;

    // The dataset of the object shown: "Slett" deletes its current row, and
    // its changes update the actions. Null: none (delete stays disabled).
    void SetMainDataSet(DataSet *Data);
    DataSet *MainDataSet() const;

    // Sets captions, hints and the category from the text table.
    void ApplyTexts();
    // Sets the enabled state of every action.
    void UpdateActions();

    QAction *Action(Kind Which) const;
    QList<QAction *> Actions() const;
    QToolBar *ToolBar() const { return m_toolBar; }
    // Milliseconds between two timed updates (500).
    int UpdateInterval() const;
    void SetUpdateInterval(int Milliseconds);

    // The operations behind the actions (they do nothing while the session is
    // held by a search, or when the action is not enabled).
    void New();
    void Commit();
    void Rollback();
    void Delete();
    void Previous();
    void Next();

private:
    bool sessionBusy() const;
    void run(Kind Which, void (TKavDatabaseActions::*Work)());

    QPointer<TKavCommonBasicObjectViewer> m_viewer;
    QPointer<DataSet> m_dataSet;
    QList<QMetaObject::Connection> m_dataSetConnections;
    QList<QAction *> m_actions;
    QToolBar *m_toolBar = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace kav
