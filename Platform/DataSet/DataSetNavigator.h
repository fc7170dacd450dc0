#pragma once

// A tool bar that moves through and edits any dataset: prior, next, insert,
// delete, post, cancel and refresh. Its buttons follow the dataset (state,
// current row, first/last row, read-only, session on loan); an action that
// fails leaves the dataset as the failure left it and reports the message
// through the error handler. While the dataset's session is lent for the
// commit of its read transaction nothing is enabled (any action would wait
// for that commit). Like a grid, a navigator over a dataset that a worker
// opens is given the dataset only when the worker has finished.

#include <QList>
#include <QPointer>
#include <QToolBar>

#include <functional>

namespace kav {

class DataSet;

class DataSetNavigator : public QToolBar
{
    Q_OBJECT
public:
    enum Button { Prior, Next, Insert, Delete, Post, Cancel, Refresh };

    explicit DataSetNavigator(QWidget *parent = nullptr);
    ~DataSetNavigator() override;

    // Null detaches.
    void setDataSet(DataSet *dataSet);
    DataSet *dataSet() const;

    // Object names "navPrior", "navNext", "navInsert", "navDelete", "navPost",
    // "navCancel", "navRefresh".
    QAction *action(Button button) const;
    void setVisibleButtons(QList<Button> buttons);

    // Asked before Delete; false cancels. Default: no question.
    void setConfirmDelete(std::function<bool()> confirm);
    // Runs before every action with its button; false stops the action
    // silently (the hook has done what the button stands for in its own
    // way). What it raises is reported as an action's error, and the action
    // does not run. Default: none.
    void setBeforeAction(std::function<bool(Button button)> hook);
    // Errors of an action (a failed post, ...) go to this; default: the
    // process-wide handler below.
    void setErrorHandler(std::function<void(const QString &)> handler);

    // The handler of navigators without their own. The application installs
    // one that shows the program's error box; with none a plain critical
    // message box is shown.
    static void setDefaultErrorHandler(std::function<void(const QString &)> handler);

    // Sets every button's enabled state from the dataset now (done on every
    // change the dataset reports; for callers that changed something it does
    // not report, such as readOnly).
    void updateButtons();

private:
    void run(Button button);
    void reportError(const QString &message);

    QPointer<DataSet> m_dataSet;
    QList<QMetaObject::Connection> m_connections;
    QAction *m_actions[Refresh + 1] = {};
    std::function<bool()> m_confirmDelete;
    std::function<bool(Button)> m_beforeAction;
    std::function<void(const QString &)> m_errorHandler;
};

} // namespace kav
