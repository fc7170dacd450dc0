/*
 * Runs a tool bar of seven actions that drive one DataSet: move to the prior or next row, insert,
 * delete, post, cancel and refresh. The constructor makes one action per entry of navigatorButtons
 * and routes each trigger to run(). setDataSet connects the dataset's change signals to
 * updateButtons(), so the enabled states follow the dataset; the connections are kept so that a
 * new dataset or the destructor can drop them. run() calls the dataset method for the button and
 * passes any failure other than the silent abort to reportError(). reportError() uses the
 * navigator's own handler first, then the process-wide default, then a message box.
 */
#include "Platform/DataSet/DataSetNavigator.h"

#include "Platform/DataSet/DataSet.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMutex>
#include <QStyle>
#include <QTimer>

#include <iterator>

namespace kav {

namespace {

// Guards defaultHandler, which every navigator shares and setDefaultErrorHandler may replace from
// any thread.
QMutex defaultHandlerMutex;
std::function<void(const QString &)> defaultHandler;

struct NavigatorButton
{
    const char *objectName;
    const char *text;
    QStyle::StandardPixmap icon;
};

// The order must match the Button enum: the constructor and buttonIcon index this table by the
// enum value, so Prior is entry 0 and Refresh entry 6.
const NavigatorButton navigatorButtons[] = {
    {"navPrior", "Forrige", QStyle::SP_ArrowUp},
    {"navNext", "Neste", QStyle::SP_ArrowDown},
    {"navInsert", "Sett inn", QStyle::SP_FileDialogNewFolder},
    {"navDelete", "Slett", QStyle::SP_TrashIcon},
    {"navPost", "Bekreft endring", QStyle::SP_DialogApplyButton},
    {"navCancel", "Avbryt endring", QStyle::SP_DialogCancelButton},
    {"navRefresh", "Oppdater", QStyle::SP_BrowserReload},
};

// The buttons' icons, made once for each style: a style makes a standard
// icon anew from its picture files at every call, decoding each file (about
// a millisecond a navigator, and a viewer has many). Kept by the style, so
// that they go with it.
class NavigatorIcons : public QObject
{
public:
    explicit NavigatorIcons(QStyle *style) : QObject(style)
    {
        setObjectName(QStringLiteral("kavNavigatorIcons"));
        for (size_t b = 0; b < std::size(navigatorButtons); ++b)
            icons[b] = style->standardIcon(navigatorButtons[b].icon);
    }
    // One icon per table entry, indexed by the Button value just like navigatorButtons.
    QIcon icons[std::size(navigatorButtons)];
};

// Finds the holder among the style's direct children by its object name, and makes it only on
// first use. Later navigators on the same style then reuse the decoded icons, and the holder is
// deleted together with its parent style.
const QIcon &buttonIcon(QStyle *style, int button)
{
    const auto *kept = style->findChild<QObject *>(QStringLiteral("kavNavigatorIcons"),
                                                   Qt::FindDirectChildrenOnly);
    if (!kept)
        kept = new NavigatorIcons(style);
    // The cast relies on the object of that name always being a NavigatorIcons, and button must
    // lie in 0..6.
    return static_cast<const NavigatorIcons *>(kept)->icons[button];
}

} // namespace

DataSetNavigator::DataSetNavigator(QWidget *parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("DataSetNavigator"));
    // Relies on Prior..Refresh being the consecutive values 0..6.
    for (int b = Prior; b <= Refresh; ++b) {
        const NavigatorButton &button = navigatorButtons[b];
        QAction *a = addAction(buttonIcon(style(), b), QString::fromUtf8(button.text));
        a->setObjectName(QString::fromLatin1(button.objectName));
        a->setToolTip(QString::fromUtf8(button.text));
        // b is captured by value, so each action keeps its own button.
        connect(a, &QAction::triggered, this, [this, b] { run(Button(b)); });
        m_actions[b] = a;
    }
    // No dataset is set yet, so this leaves every action disabled.
    updateButtons();
}

DataSetNavigator::~DataSetNavigator()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
}

void DataSetNavigator::setDataSet(DataSet *dataSet)
{
    // Setting the same dataset again keeps its connections and does nothing else.
    if (m_dataSet == dataSet)
        return;
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    // m_dataSet is a QPointer, so it reads as null once the dataset is destroyed; the destroyed
    // connection below refreshes the buttons at that moment.
    m_dataSet = dataSet;
    if (dataSet) {
        const auto update = [this] { updateButtons(); };
        m_connections << connect(dataSet, &DataSet::stateChanged, this, update)
                      << connect(dataSet, &DataSet::currentRowChanged, this, update)
                      << connect(dataSet, &DataSet::rowsInserted, this, update)
                      << connect(dataSet, &DataSet::rowsRemoved, this, update)
                      << connect(dataSet, &DataSet::sessionReturned, this, update)
                      << connect(dataSet, &DataSet::fetchFailed, this, update)
                      << connect(dataSet, &DataSet::destroyed, this, update)
                      << connect(dataSet, &DataSet::dataReset, this, [this] {
                             updateButtons();
                             // The read transaction of an open is committed with
                             // the session lent once control is back in the event
                             // loop: look again then.
                             QTimer::singleShot(0, this, [this] { updateButtons(); });
                         });
    }
    updateButtons();
}

DataSet *DataSetNavigator::dataSet() const
{
    return m_dataSet;
}

QAction *DataSetNavigator::action(Button button) const
{
    return m_actions[button];
}

void DataSetNavigator::setVisibleButtons(QList<Button> buttons)
{
    // A button missing from the list is hidden, listing one twice changes nothing, and an empty
    // list hides all seven.
    for (int b = Prior; b <= Refresh; ++b)
        m_actions[b]->setVisible(buttons.contains(Button(b)));
}

void DataSetNavigator::setConfirmDelete(std::function<bool()> confirm)
{
    m_confirmDelete = std::move(confirm);
}

void DataSetNavigator::setBeforeAction(std::function<bool(Button button)> hook)
{
    m_beforeAction = std::move(hook);
}

void DataSetNavigator::setErrorHandler(std::function<void(const QString &)> handler)
{
    m_errorHandler = std::move(handler);
}

void DataSetNavigator::setDefaultErrorHandler(std::function<void(const QString &)> handler)
{
    QMutexLocker lock(&defaultHandlerMutex);
    defaultHandler = std::move(handler);
}

void DataSetNavigator::updateButtons()
{
    DataSet *ds = m_dataSet;
    const bool active = ds && ds->isActive();
    // While the session is lent for the commit of the read transaction any
    // operation would wait for it on this thread: nothing is offered then.
    const bool usable = active && !ds->sessionOnLoan();
    const DataSetState state = active ? ds->state() : DataSetState::Inactive;
    const bool editing = state == DataSetState::Edit || state == DataSetState::Insert;
    const bool writable = usable && !ds->readOnly();
    // When inactive, row is -1 and rows 0, so no row test below can pass.
    const int row = active ? ds->currentRow() : -1;
    const int rows = active ? ds->rowCount() : 0;

    // Prior needs a row before the current one: on row 0 it is disabled.
    m_actions[Prior]->setEnabled(usable && row > 0 && !ds->bof());
    // Next needs a loaded row after the current one or more to fetch. With 10 rows loaded and row
    // 9 current, it is enabled only if canFetchMore().
    m_actions[Next]->setEnabled(usable && row >= 0 && !ds->eof() &&
                                (row < rows - 1 || ds->canFetchMore()));
    m_actions[Insert]->setEnabled(writable);
    // Delete also needs a current row; an empty dataset leaves it disabled.
    m_actions[Delete]->setEnabled(writable && row >= 0 && rows > 0);
    m_actions[Post]->setEnabled(usable && editing);
    m_actions[Cancel]->setEnabled(usable && editing);
    // Post and Cancel are offered only in Edit or Insert, and Refresh only outside them.
    m_actions[Refresh]->setEnabled(usable && !editing);
}

void DataSetNavigator::run(Button button)
{
    DataSet *ds = m_dataSet;
    // Repeats the checks that disable every button, because action() exposes the actions and they
    // can be triggered directly. When a check fails, the buttons are only refreshed.
    if (!ds || !ds->isActive() || ds->sessionOnLoan()) {
        updateButtons();
        return;
    }
    try {
        // The hook runs inside the try, so anything it throws is reported like an action's error
        // and the action is skipped.
        if (m_beforeAction && !m_beforeAction(button)) {
            updateButtons();
            return;
        }
        switch (button) {
        case Prior: ds->prior(); break;
        case Next: ds->next(); break;
        case Insert: ds->insert(); break;
        case Delete:
            // A refused confirmation leaves the row in place, and the buttons are still refreshed.
            if (m_confirmDelete && !m_confirmDelete())
                break;
            ds->remove();
            break;
        case Post: ds->post(); break;
        case Cancel: ds->cancel(); break;
        case Refresh: ds->refresh(); break;
        }
    } catch (const EKavAbort &) {
        // the silent abort: nothing to say
    } catch (const std::exception &e) {
        reportError(KavErrorText(e));
    }
    // Reached after success, after the silent abort and after a reported error alike.
    updateButtons();
}

void DataSetNavigator::reportError(const QString &message)
{
    // The navigator's own handler takes precedence, and the default handler is not consulted then.
    if (m_errorHandler) {
        m_errorHandler(message);
        return;
    }
    std::function<void(const QString &)> handler;
    {
        QMutexLocker lock(&defaultHandlerMutex);
        // The handler is copied under the lock and called outside it. A handler that itself calls
        // setDefaultErrorHandler therefore does not block on the non-recursive mutex.
        handler = defaultHandler;
    }
    if (handler)
        handler(message);
    else
        QMessageBox::critical(this, QApplication::applicationName(), message);
}

} // namespace kav
