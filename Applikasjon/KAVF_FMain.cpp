/*
 * Builds and runs the program's main window: a navigator beside an MDI area with a task bar above
 * it, plus menus, tool bars and three status panels, all built from actions that are later found
 * by object name. The constructor works in a fixed order. It lays out the widgets, builds actions,
 * menus, tool bars and the status bar, and asks for the user's roles. It then reads the settings,
 * builds the start menu and the navigator (skipped when start-up was reduced), wires the save
 * action and applies the settings. When a child window becomes active, its menus are merged into
 * the menu bar by each menu's group number. Closing asks every child window first, then closes
 * them all, unregisters the viewers and writes the settings to the register; lists and search
 * forms that are opened are recorded in the "Sist brukt" directory.
 */
#include "Applikasjon/KAVF_FMain.h"

#include "Applikasjon/Chrome/KAVF_FVersionInfo.h"
#include "Applikasjon/Chrome/KAV_MDITaskBar.h"
#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/KAVF_FMainNavigator.h"
#include "Applikasjon/KAVF_UApplicationUnits.h"
#include "Applikasjon/SqlWindow/KAVF_FSQL.h"
#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Explorer/DB/KAV_DBContentController.h"
#include "Lib/Explorer/DB/KAV_DBUserAdminDialog.h"
#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Explorer/KAV_ExplorerDelete.h"
#include "Lib/Explorer/KAV_ExplorerDragObjects.h"
#include "Lib/Explorer/Window/KAV_ExplorerDialogs.h"
#include "Lib/Explorer/Window/KAV_ExplorerWindow.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/KAV_DBList/KAV_ListActions.h"
#include "Lib/Services/Kav_DBregister.h"
#include "Lib/Skjemasystem/Actions/Kav_Actions.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Control/KAV_InterfacedMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kav {

namespace {

// Where the menus stand in the menu bar; a child's menus (and the explorer's
// "Utforsker", group 30) go before the first menu of a later group.
const char *kMenuGroupProperty = "kavMenuGroup";
// mergeChildMenus inserts a child's menus before the first bar menu whose group is above 30. With
// the groups set in buildMenus, that menu is "Inn&stillinger" (40), so child menus stand after
// "V&is" (20) and ahead of administration, developer, window and help.
constexpr int kChildMenuGroup = 30;

// Keys in the settings register: readSettings fetches all six in one call, and writeSettings
// writes each one on its own.
const QString kKeyMaximized = QStringLiteral("kavapplicationmaximized");
const QString kKeyStatusBar = QStringLiteral("kavapplicationviewstatusbar");
const QString kKeyToolButtons = QStringLiteral("kavapplicationviewtoolbuttons");
const QString kKeyNavigator = QStringLiteral("kavapplicationviewnavigator");
// Stored as "#id#id..." text made by KavFormatNavigatorDirectories and read back by
// KavParseNavigatorDirectories.
const QString kKeyNavigatorDirectories = QStringLiteral("kavapplicationnavigatordirectories");
// The window's place and size, base64 of QWidget::saveGeometry.
const QString kKeyGeometry = QStringLiteral("kavapplicationgeometry");

// A navigator narrower than this counts as collapsed: toggleNavigator widens it instead of hiding
// it.
constexpr int kNavigatorMinimumWidth = 30;
// Width the navigator gets when toggleNavigator widens it; the constructor starts it at twice
// this.
constexpr int kNavigatorWidenedWidth = 134;
// recordLastUsed deletes the oldest entry only when there are more than nine before a new one is
// made. Example: nine entries grow to ten; at ten, the oldest goes and a new one comes in, so a
// full directory stays at ten.
constexpr int kLastUsedLimit = 9; // more entries than this: the oldest goes

// Gives a null icon for an index outside the list, such as -1 for a table without a picture, so
// callers need not check.
QIcon iconOf(const QList<QImage> &Images, int Index)
{
    if (Index < 0 || Index >= Images.size())
        return {};
    return QIcon(QPixmap::fromImage(Images.at(Index)));
}

// The widget a sub-window holds.
template<class T>
T *childOf(QMdiSubWindow *Sub)
{
    // Null for a null sub-window or for one whose widget is not a T.
    return Sub ? qobject_cast<T *>(Sub->widget()) : nullptr;
}

// Lays the child windows that are open (not minimised) edge to edge over the
// whole area in the order they were opened: one above the other at full width
// (Qt::Vertical, "Ordne horisontalt") or side by side at full height
// (Qt::Horizontal, "Ordne vertikalt").
void tileChildren(QMdiArea *Area, Qt::Orientation Along)
{
    // Only sub-windows that are shown and not minimised are laid out; with none, nothing moves.
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *sub : Area->subWindowList(QMdiArea::CreationOrder))
        if (!sub->isHidden() && !sub->isMinimized())
            windows.append(sub);
    if (windows.isEmpty())
        return;
    // The viewport's rectangle is the part of the area that can actually be seen, excluding its
    // scroll bars.
    const QRect all = Area->viewport()->rect();
    const int n = int(windows.size());
    const int extent = Along == Qt::Vertical ? all.height() : all.width();
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *sub = windows[i];
        // A maximised window would ignore setGeometry, so it is restored first.
        if (sub->isMaximized())
            sub->showNormal();
        // Integer division spreads the rounding over the windows. Example: height 100 with three
        // windows gives bands 0–33, 33–66 and 66–100, that is heights 33, 33 and 34, and the last
        // band always ends exactly at the edge.
        const int from = extent * i / n;
        const int to = extent * (i + 1) / n;
        sub->setGeometry(Along == Qt::Vertical
                             ? QRect(all.left(), all.top() + from, all.width(), to - from)
                             : QRect(all.left() + from, all.top(), to - from, all.height()));
    }
}

// The task bar of the child windows, above the MDI area.
QWidget *KavCreateMainTaskBar(QMdiArea *Area, QWidget *Parent)
{
    // The bar is given to the window's layout, which takes ownership; the destructor detaches the
    // bar from the area before either is destroyed.
    auto *bar = new TKavMDITaskBar(Parent);
    bar->setObjectName(QStringLiteral("TaskBar"));
    bar->SetAlign(TKavTaskBarAlign::Top);
    bar->SetFlat(true);
    // While the bar shows, minimised windows leave the area and the bar's buttons stand for them;
    // the "Vis vindusknapper" toggle switches this together with the bar.
    bar->SetHideMinimizedMDI(true);
    bar->SetMdiArea(Area);
    return bar;
}

// The save dialog's filter of one table's lists of a list kind.
std::unique_ptr<TKavDirectoryFilter> saveInListFilter(quint8 ListKind)
{
    // The list kind chooses which lists the save dialog offers: saveDialog uses kinds 0 and 2, and
    // saveNew gives kind 2 a query.
    auto filter = std::make_unique<TKavDirectoryFilterSaveInListOfTableType>();
    filter->SetListKind(ListKind);
    return filter;
}

// True for selection directories (and anything derived from them); the navigator's popup offers
// removal only for these.
bool isSelectionDirectory(TKavDirectoryObject *Directory)
{
    return dynamic_cast<TKavDBSelectionDirectoryObject *>(Directory) != nullptr;
}

} // namespace

// Splits on '#' and drops empty parts, then keeps whole numbers that are zero or more, with spaces
// around them trimmed.
QList<int> KavParseNavigatorDirectories(const QString &Stored)
{
    QList<int> ids;
    for (const QString &part : Stored.split(QLatin1Char('#'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        // toInt accepts "+3" as 3, so the sign check is what rejects it. Example: "#12#+3#-1#x# 7"
        // gives [12, 7].
        if (ok && id >= 0 && !part.trimmed().startsWith(QLatin1Char('+')))
            ids.append(id);
    }
    return ids;
}

// Each id is preceded by '#': [12, 7] gives "#12#7", and an empty list gives an empty string. This
// round-trips through KavParseNavigatorDirectories.
QString KavFormatNavigatorDirectories(const QList<int> &DirectoryIds)
{
    QString stored;
    for (int id : DirectoryIds)
        stored += QLatin1Char('#') + QString::number(id);
    return stored;
}

// ---------------------------------------------------------------------------

TFormMain::TFormMain(TKAVFdmMain &DataModule, QWidget *Parent)
    : QMainWindow(Parent), m_dataModule(DataModule)
{
    // The block traces the whole of the window's construction as one step.
    L1TraceBlock block(QStringLiteral("TFormMain.FormCreate"));
    setObjectName(QStringLiteral("FormMain"));
    // Closing hides the window without deleting it; the code that made the window decides when it
    // goes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Any state other than Ready, Reduced included, skips the start menu, the navigator and the
    // writing back of the navigator's directories.
    m_reduced = m_dataModule.State() != TKavStartupState::Ready;

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("Splitter"));
    // The navigator widget gets this window as its event filter, so drops onto the navigator
    // itself land in eventFilter.
    m_navigator = KavCreateMainNavigator(m_splitter);
    m_splitter->addWidget(m_navigator->Widget());
    m_navigator->Widget()->setAcceptDrops(true);
    m_navigator->Widget()->installEventFilter(this);
    auto *right = new QWidget(m_splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    m_mdiArea = new QMdiArea(right);
    m_mdiArea->setObjectName(QStringLiteral("MdiArea"));
    // The null check allows a build without a task bar; every later use of m_taskBar checks it as
    // well.
    m_taskBar = KavCreateMainTaskBar(m_mdiArea, right);
    if (m_taskBar)
        rightLayout->addWidget(m_taskBar);
    rightLayout->addWidget(m_mdiArea, 1);
    m_splitter->addWidget(right);
    // Only the right side grows when the window is widened; the navigator keeps its width.
    m_splitter->setStretchFactor(1, 1);
    // The splitter shares these sizes out in proportion to the space it really has.
    m_splitter->setSizes({kNavigatorWidenedWidth * 2, 800});
    layout->addWidget(m_splitter);
    setCentralWidget(central);
    // Makes this area the process's host for child windows; the destructor clears that only while
    // it is still this area.
    KavSetMDIHost(m_mdiArea);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &TFormMain::subWindowActivated);

    // The order matters here. The actions must exist first, because menus and tool bars find them
    // by name through Action() and buildMenus uses m_recentLists. buildActions also connects
    // signals to m_mdiArea, so the area must already exist.
    buildActions();
    buildMenus();
    buildToolBars();
    buildStatusBar();

    // The roles that decide what the window offers, asked at once: the
    // administration menu for developers and local administrators, the users'
    // tool of the navigator for metadata administrators.
    QStringList roles;
    // When the session is not connected or the query fails, roles stays empty: the administration
    // menu is then hidden and the users' tool is not offered.
    KavRunGuarded([&] {
        if (m_dataModule.MainSession().isConnected())
            roles = m_dataModule.DBServices()->HeldRoles({QStringLiteral("DEVELOPER"),
                                                          QStringLiteral("KAVR_LOKALADM"),
                                                          QStringLiteral("KAV_METADATA_ADMIN")});
    });
    m_administrationMenu->menuAction()->setVisible(roles.contains(QStringLiteral("DEVELOPER")) ||
                                                   roles.contains(QStringLiteral("KAVR_LOKALADM")));
    // Must be set before initializeNavigator, which reads it to decide whether to hook the users'
    // tool.
    m_usersAdministrator = roles.contains(QStringLiteral("KAV_METADATA_ADMIN"));

    // The settings are read first (with the defaults where that fails): the
    // navigator's groups are among them.
    QElapsedTimer timer;
    // Each call records the milliseconds since the last call and restarts the timer; for example,
    // 2,500,000 ns elapsed is recorded as 2.5.
    auto step = [&](const QString &Name) {
        m_stepTimes.append({Name, double(timer.nsecsElapsed()) / 1e6});
        timer.restart();
    };
    timer.start();
    // Runs before the navigator, since initializeNavigator reads
    // m_readSettings.NavigatorDirectories.
    readSettings();
    step(QStringLiteral("Innstillinger"));
    if (!m_reduced) {
        KavRunGuarded([this] { addApplicationMenuItems(); });
        step(QStringLiteral("Startmeny"));
        // An error here is shown and leaves the groups out; the window opens.
        const bool built = KavRunGuarded([this] { initializeNavigator(); });
        step(QStringLiteral("Navigator"));
        // If the navigator failed part way, the groups added before the error are removed and
        // every directory pointer is cleared. Drops, last-used recording, the save dialog and
        // writeSettings then all behave as if there were no navigator, and the stored directory
        // list is not overwritten.
        if (!built) {
            while (m_navigator->GroupCount() > 0)
                m_navigator->RemoveGroup(0);
            m_selectionRoot = nullptr;
            m_navigatorDirectory = m_lastUsedDirectory = m_userRoot = nullptr;
        }
    }
    // The start menu is empty when start-up was reduced or the metadata has no root category; the
    // button is then disabled.
    m_startButton->setEnabled(!m_startMenu->isEmpty());
    // The save dialog is made when it is first needed (a search window asks
    // for it as it updates the action).
    auto *save =
        qobject_cast<TKavDirectoryContentObjectSaveAction *>(Action(QStringLiteral("ActionSave")));
    // Without a selection root there is nowhere to save into, so the action gets no dialog maker
    // and stays disabled.
    if (m_selectionRoot)
        save->MakeDialog = [this] { return saveDialog(); };
    save->setEnabled(m_selectionRoot != nullptr);
    // Applied last, because it shows or hides the tool bars, the navigator and the status bar made
    // above, and it sets the check state of the view actions.
    applySettings();
}

TFormMain::~TFormMain()
{
    // Another main window may have taken over as host in the meantime; only our own area is
    // cleared.
    if (KavMDIHost() == m_mdiArea)
        KavSetMDIHost(nullptr);
    // The area is made (and so destroyed) before the bar: the bar lets go of
    // it and its windows while all of them are whole.
    if (auto *bar = qobject_cast<TKavMDITaskBar *>(m_taskBar))
        bar->SetMdiArea(nullptr);
}

// ------------------------------------------------------------------ actions

namespace {

// Every action is a child of Owner, which is how Action() finds it later by name.
QAction *makeAction(QObject *Owner, const QString &Name, const QString &Caption,
                    const QString &Hint = QString(), const QKeySequence &Shortcut = {})
{
    auto *action = new QAction(Caption, Owner);
    action->setObjectName(Name);
    // Without a '|' the whole hint is both tool tip and status tip. Example: "Åpne|Åpne liste
    // eller søkeskjema" gives the tool tip "Åpne" and the status tip "Åpne liste eller
    // søkeskjema".
    if (!Hint.isEmpty()) {
        // "short|long": the tool tip is the short part, the status bar the long one.
        action->setToolTip(Hint.section(QLatin1Char('|'), 0, 0));
        action->setStatusTip(Hint.contains(QLatin1Char('|')) ? Hint.section(QLatin1Char('|'), 1)
                                                             : Hint);
    }
    if (!Shortcut.isEmpty())
        action->setShortcut(Shortcut);
    return action;
}

} // namespace

// findChild searches all descendants and gives null for an unknown name (the first match if a name
// were used twice). Callers here dereference the result, so every name asked for must have been
// made in buildActions.
QAction *TFormMain::Action(const QString &Name) const
{
    return findChild<QAction *>(Name);
}

void TFormMain::buildActions()
{
    // Actions run through KavRunGuarded, so an error in them is reported there and goes no
    // further.
    connect(makeAction(this, QStringLiteral("StartActionExplorer"), QStringLiteral("&Utforsker")),
            &QAction::triggered, this, [this] { KavRunGuarded([this] { NewExplorer(); }); });
    connect(makeAction(this, QStringLiteral("ActionOpen"), QStringLiteral("&Åpne..."),
                       QStringLiteral("Åpne|Åpne liste eller søkeskjema")),
            &QAction::triggered, this, [this] { KavRunGuarded([this] { openDialog(); }); });
    // "Lagre i liste ...": the save dialog, then the active window's own
    // handler saves into the chosen (or new) list.
    auto *save = new TKavDirectoryContentObjectSaveAction(this);
    // The constructor gives this action its dialog maker, and only when the navigator is built;
    // OnNew and OnOpen come from that save dialog.
    save->setObjectName(QStringLiteral("ActionSave"));
    save->setText(QStringLiteral("Lagre i liste ..."));
    save->setToolTip(QStringLiteral("Lagre i liste"));
    save->setStatusTip(QStringLiteral("Lagre data i ny eller eksisterende liste"));
    // saveNew makes the list that was typed in the dialog; saveOpen records what was chosen and
    // keeps the open dialog in the same directory.
    save->OnNew = [this](TKavDirectoryContentObjectAction *) { saveNew(); };
    save->OnOpen = [this](TKavDirectoryContentObjectAction *) { saveOpen(); };
    // Saving into a pick list or a search list through the list save dialog,
    // on the list session; each list saved into, and each reopened, stands at
    // the top of the recent-lists submenu, whose entries open it again.
    m_recentLists = new QMenu(QStringLiteral("Sist brukte lister"), this);
    // The same menu serves as both list menu and submenu for both list actions below, and
    // buildMenus places it under "&Arkiv".
    m_recentLists->setObjectName(QStringLiteral("MIRecentLists"));
    // The status tip is the part after '|'; both hints passed here carry one.
    auto listAction = [this](TKavListActionSaveInList *Action, const QString &Name,
                             const QString &Caption, const QString &Hint) {
        Action->setObjectName(Name);
        Action->setText(Caption);
        Action->setToolTip(Hint.section(QLatin1Char('|'), 0, 0));
        Action->setStatusTip(Hint.section(QLatin1Char('|'), 1));
        // The list session must be there when the window is built, because its address is taken
        // now.
        Action->SetSession(&m_dataModule.ListSession());
        Action->SetMetaController(&m_dataModule.MetaController());
        Action->SetListMenu(m_recentLists);
        Action->SetListSubmenu(m_recentLists);
        // A list saved into or reopened here belongs in "Sist brukt" too.
        Action->OnListUsed = [this](const IKavDBListPtr &List) {
            // Saving into a list or reopening one moves its shortcut to the top of "Sist brukt",
            // or creates that shortcut (see recordLastUsed).
            recordLastUsedList(List->GetListId(), List->GetName());
        };
    };
    // The actions are children of this window, so they live as long as it does and Action() finds
    // them by name.
    listAction(new TKavListActionSaveInPickList(this), QStringLiteral("ActionSaveInPickList"),
               QStringLiteral("Lagre i plukkliste ..."),
               QStringLiteral("Lagre i plukkliste|Lagre valgte objekter i ny eller eksisterende "
                              "plukkliste"));
    listAction(new TKavListActionSaveInSearchList(this), QStringLiteral("ActionSaveInSearchList"),
               QStringLiteral("Lagre i søkeliste ..."),
               QStringLiteral("Lagre i søkeliste|Lagre søket i ny søkeliste"));
    connect(makeAction(this, QStringLiteral("ActionSetPassword"), QStringLiteral("Endre &passord")),
            &QAction::triggered, this, [this] { KavRunGuarded([this] { setPassword(); }); });
    // Exit goes through close(), and so through closeEvent's asking of the child windows and its
    // writing of the settings.
    connect(makeAction(this, QStringLiteral("ActionExit"), QStringLiteral("&Avslutt")),
            &QAction::triggered, this, &QWidget::close);

    // The shared edit actions: they act on the focused control of the active
    // window.
    const std::pair<TKavAction *, QString> edits[] = {
        {new TKavActionUndo(this), QStringLiteral("Gjør om|Gjør om siste endring")},
        {new TKavActionRedo(this), QStringLiteral("Angre gjør om|Angre gjør om")},
        {new TKavActionCut(this), QStringLiteral("Klipp ut|Klipp ut")},
        {new TKavActionCopy(this), QStringLiteral("Kopier|Kopier")},
        {new TKavActionPaste(this), QStringLiteral("Lim inn|Lim inn")},
        {new TKavActionDelete(this), QStringLiteral("Slett|Slett eller blank ut feltet")},
        {new TKavActionSelectAll(this), QStringLiteral("Velg alle|Velg alle objekter")},
        {new TKavActionClear(this), QStringLiteral("Slett|Slett eller blank ut feltet")},
    };
    // The viewer's next and previous object, from anywhere in the window
    // that shows it.
    auto *nextObject = new TKavObjectViewerActionNextObject(this);
    // Added to the window as well, so Alt+Right and Alt+Left work anywhere in it; these two
    // actions are in no menu.
    nextObject->setObjectName(QStringLiteral("ActionNextObject"));
    nextObject->setText(QStringLiteral("&Neste objekt"));
    nextObject->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    addAction(nextObject);
    auto *previousObject = new TKavObjectViewerActionPreviousObject(this);
    previousObject->setObjectName(QStringLiteral("ActionPreviousObject"));
    previousObject->setText(QStringLiteral("&Forrige objekt"));
    previousObject->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    addAction(previousObject);

    // Index i of edits, names, captions and keys describes one action; the loop below runs over
    // eight, so a new edit action must go into all four arrays.
    const QString names[] = {QStringLiteral("ActionUndo"),      QStringLiteral("ActionRedo"),
                             QStringLiteral("ActionCut"),       QStringLiteral("ActionCopy"),
                             QStringLiteral("ActionPaste"),     QStringLiteral("ActionDelete"),
                             QStringLiteral("ActionSelectAll"), QStringLiteral("ActionClear")};
    const QString captions[] = {QStringLiteral("&Gjør om"),   QStringLiteral("&Angre gjør om"),
                                QStringLiteral("Klipp &ut"),  QStringLiteral("&Kopier"),
                                QStringLiteral("&Lim inn"),   QStringLiteral("&Slett"),
                                QStringLiteral("&Velg alle"), QStringLiteral("Blank ut")};
    const QKeySequence keys[] = {
        QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y),
        QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_C),
        QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::Key_Delete),
        QKeySequence(Qt::CTRL | Qt::Key_A), QKeySequence()};
    // The clear action's key sequence is empty, so it has no shortcut.
    for (int i = 0; i < 8; ++i) {
        TKavAction *action = edits[i].first;
        action->setObjectName(names[i]);
        action->setText(captions[i]);
        action->setToolTip(edits[i].second.section(QLatin1Char('|'), 0, 0));
        action->setStatusTip(edits[i].second.section(QLatin1Char('|'), 1));
        action->setShortcut(keys[i]);
    }

    // The hint is the caption without its '&' and has no '|': "Vis &navigator" gives "Vis
    // navigator" as both tool tip and status tip.
    auto toggle = [this](const QString &Name, const QString &Caption) {
        QAction *a = makeAction(this, Name, Caption, QString(Caption).remove(QLatin1Char('&')));
        a->setCheckable(true);
        return a;
    };
    // toggleNavigator sets the check mark itself from the navigator's visibility, which can differ
    // from the toggled state when a narrow navigator is widened.
    connect(toggle(QStringLiteral("ActionViewNavigator"), QStringLiteral("Vis &navigator")),
            &QAction::triggered, this, [this] { toggleNavigator(); });
    connect(
        toggle(QStringLiteral("ActionViewToolButtons"), QStringLiteral("Vis &funksjonsknapper")),
        &QAction::triggered, this, [this](bool On) {
            // All three tool bars follow the one check mark; CurrentSettings reads the state from
            // m_toolBar alone.
            m_toolBar->setVisible(On);
            m_listsToolBar->setVisible(On);
            m_windowsToolBar->setVisible(On);
        });
    connect(toggle(QStringLiteral("ActionViewWindowButtons"), QStringLiteral("Vis &vindusknapper")),
            &QAction::triggered, this, [this](bool On) {
                // The action stays in the menu even without a task bar; it then does nothing.
                if (!m_taskBar)
                    return;
                m_taskBar->setVisible(On);
                // Without the buttons a minimised window keeps its icon in
                // the area, or nothing would stand for it.
                if (auto *bar = qobject_cast<TKavMDITaskBar *>(m_taskBar))
                    bar->SetHideMinimizedMDI(On);
            });
    connect(toggle(QStringLiteral("ActionViewStatusBar"), QStringLiteral("Vis &statusfelt")),
            &QAction::triggered, this, [this](bool On) { statusBar()->setVisible(On); });

    // The window actions act on the area directly, or through tileChildren for the two that tile.
    connect(makeAction(this, QStringLiteral("ActionWindowCascade"), QStringLiteral("Over&lappe")),
            &QAction::triggered, m_mdiArea, &QMdiArea::cascadeSubWindows);
    // "Ordne horisontalt" stacks the windows one above the other (Qt::Vertical), and "Ordne
    // vertikalt" puts them side by side.
    connect(makeAction(this, QStringLiteral("ActionWindowTileHorizontal"),
                       QStringLiteral("Ordne &horisontalt")),
            &QAction::triggered, this, [this] { tileChildren(m_mdiArea, Qt::Vertical); });
    connect(makeAction(this, QStringLiteral("ActionWindowTileVertical"),
                       QStringLiteral("Ordne &vertikalt")),
            &QAction::triggered, this, [this] { tileChildren(m_mdiArea, Qt::Horizontal); });
    // "Ordne ikoner" uses Qt's own tiling, which also lays out minimised windows.
    connect(
        makeAction(this, QStringLiteral("ActionWindowArrange"), QStringLiteral("Ordne &ikoner")),
        &QAction::triggered, m_mdiArea, &QMdiArea::tileSubWindows);
    connect(makeAction(this, QStringLiteral("ActionWindowClose"), QStringLiteral("&Lukk")),
            &QAction::triggered, m_mdiArea, &QMdiArea::closeActiveSubWindow);
    connect(makeAction(this, QStringLiteral("ActionWindowMinimizeAll"),
                       QStringLiteral("&Minimaliser alle")),
            &QAction::triggered, this, [this] {
                for (QMdiSubWindow *sub : m_mdiArea->subWindowList())
                    sub->showMinimized();
            });

    QAction *users =
        makeAction(this, QStringLiteral("ActionAdminUsers"), QStringLiteral("&Brukere .."));
    Q_UNUSED(users);
    QAction *modules =
        makeAction(this, QStringLiteral("ActionAdminModules"), QStringLiteral("&Moduler .."));
    // Enabled only when a modules dialog has been installed through KavSetModulesDialog.
    modules->setEnabled(bool(KavModulesDialog()));
    // reloadQuestion(true) asks, closes every window (which also unregisters the viewers), and
    // only then opens the modules dialog.
    connect(modules, &QAction::triggered, this,
            [this] { KavRunGuarded([this] { reloadQuestion(true); }); });
    connect(makeAction(this, QStringLiteral("ActionDisplayDeveloperAid"),
                       QStringLiteral("ActionDisplayDeveloperAid")),
            &QAction::triggered, this, [] {});
    // reloadQuestion(false) only closes the windows after asking; CloseAllChildWindows unregisters
    // the viewers at its end.
    connect(makeAction(this, QStringLiteral("ActionReloadViewers"),
                       QStringLiteral("ActionReloadViewers"), QString(),
                       QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)),
            &QAction::triggered, this,
            [this] { KavRunGuarded([this] { reloadQuestion(false); }); });
    connect(makeAction(this, QStringLiteral("ActionResetMessages"),
                       QStringLiteral("ActionResetMessages"), QString(),
                       QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M)),
            &QAction::triggered, this, [this] { KavRunGuarded([this] { resetMessages(); }); });
    makeAction(this, QStringLiteral("ActionViewStopWatch"), QStringLiteral("ActionViewStopWatch"),
               QString(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    // The action has no caption and sits in no menu; adding it to the window makes Ctrl+Alt+D work
    // anywhere in the window.
    QAction *developer = makeAction(this, QStringLiteral("ActionToggleDeveloperMenu"), QString(),
                                    QString(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    // Each press shows or hides the "Utvikler" menu, which starts hidden.
    connect(developer, &QAction::triggered, this, [this] {
        m_developerMenu->menuAction()->setVisible(!m_developerMenu->menuAction()->isVisible());
    });
    addAction(developer);
    connect(makeAction(this, QStringLiteral("ActionRefreshNavigator"),
                       QStringLiteral("Oppdater navigator")),
            &QAction::triggered, this, [this] {
                // Every shortcut of the standard navigator that the user's
                // navigator lacks, however old (the start-up takes only the
                // new ones); what is added shows in the navigator's group.
                KavRunGuarded([this] {
                    if (m_navigatorDirectory)
                        m_navigatorDirectory->SyncNavigatorShortcuts(true);
                });
            });

    for (const QString &help : {QStringLiteral("&Innhold"), QStringLiteral("&Søk etter emne"),
                                QStringLiteral("Hjelp &for hjelp")}) {
        // Object names are made from the caption's length: "&Innhold" gives "ActionHelp8", "&Søk
        // etter emne" gives "ActionHelp15" and "Hjelp &for hjelp" gives "ActionHelp16". The three
        // lengths differ, so the names are unique, and buildMenus collects them by the
        // "ActionHelp" prefix.
        QAction *a =
            makeAction(this, QStringLiteral("ActionHelp") + QString::number(help.size()), help);
        a->setEnabled(false);
    }
    connect(makeAction(this, QStringLiteral("ActionVersionInfo"), QStringLiteral("&Om...")),
            &QAction::triggered, this, [this] { KavRunGuarded([this] { showAbout(); }); });
}

void TFormMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    // The group stored on each menu's action is what mergeChildMenus uses to find where a child's
    // menus go.
    auto menu = [bar](const QString &Name, const QString &Caption, int Group) {
        QMenu *m = bar->addMenu(Caption);
        m->setObjectName(Name);
        m->menuAction()->setProperty(kMenuGroupProperty, Group);
        return m;
    };

    QMenu *file = menu(QStringLiteral("MIFile"), QStringLiteral("&Arkiv"), 0);
    file->addAction(Action(QStringLiteral("StartActionExplorer")));
    file->addSeparator();
    file->addAction(Action(QStringLiteral("ActionOpen")));
    file->addAction(Action(QStringLiteral("ActionSave")));
    file->addAction(Action(QStringLiteral("ActionSaveInPickList")));
    file->addAction(Action(QStringLiteral("ActionSaveInSearchList")));
    file->addMenu(m_recentLists);
    file->addSeparator();
    file->addAction(Action(QStringLiteral("ActionSetPassword")));
    file->addSeparator();
    file->addAction(Action(QStringLiteral("ActionExit")));

    QMenu *edit = menu(QStringLiteral("MIEdit"), QStringLiteral("&Rediger"), 10);
    edit->addAction(Action(QStringLiteral("ActionUndo")));
    edit->addAction(Action(QStringLiteral("ActionRedo")));
    edit->addSeparator();
    for (const char *name : {"ActionCut", "ActionCopy", "ActionPaste", "ActionDelete"})
        edit->addAction(Action(QString::fromLatin1(name)));
    edit->addSeparator();
    edit->addAction(Action(QStringLiteral("ActionSelectAll")));

    QMenu *view = menu(QStringLiteral("MIView"), QStringLiteral("V&is"), 20);
    for (const char *name : {"ActionViewNavigator", "ActionViewToolButtons",
                             "ActionViewWindowButtons", "ActionViewStatusBar"})
        view->addAction(Action(QString::fromLatin1(name)));

    QMenu *settings = menu(QStringLiteral("MISettings"), QStringLiteral("Inn&stillinger"), 40);
    settings->addAction(Action(QStringLiteral("ActionRefreshNavigator")));
    // The settings menu is hidden, but it stays in the bar with group 40 and so remains the place
    // before which child menus are inserted.
    settings->menuAction()->setVisible(false);

    m_administrationMenu =
        menu(QStringLiteral("MIAdministration"), QStringLiteral("A&dministrasjon"), 50);
    m_administrationMenu->addAction(Action(QStringLiteral("ActionAdminUsers")));
    m_administrationMenu->addSeparator();
    m_administrationMenu->addAction(Action(QStringLiteral("ActionAdminModules")));

    m_developerMenu = menu(QStringLiteral("MIDeveloper"), QStringLiteral("Utvikler"), 60);
    m_developerMenu->addAction(Action(QStringLiteral("ActionDisplayDeveloperAid")));
    m_developerMenu->addSeparator();
    for (const char *name : {"ActionReloadViewers", "ActionResetMessages", "ActionViewStopWatch"})
        m_developerMenu->addAction(Action(QString::fromLatin1(name)));
    // The developer menu starts hidden; Ctrl+Alt+D toggles it.
    m_developerMenu->menuAction()->setVisible(false);
    // The developer entries' keys work while the menu is hidden.
    for (const char *name : {"ActionReloadViewers", "ActionResetMessages", "ActionViewStopWatch"})
        addAction(Action(QString::fromLatin1(name)));

    // The window menu is rebuilt each time it opens, so its list of windows and its check mark are
    // always current.
    m_windowMenu = menu(QStringLiteral("MIWindow"), QStringLiteral("&Vindu"), 90);
    connect(m_windowMenu, &QMenu::aboutToShow, this, [this] {
        // clear() deletes the per-window actions the menu owns; the shared actions belong to the
        // window and survive.
        m_windowMenu->clear();
        m_windowMenu->addAction(Action(QStringLiteral("ActionWindowCascade")));
        m_windowMenu->addAction(Action(QStringLiteral("ActionWindowTileHorizontal")));
        m_windowMenu->addAction(Action(QStringLiteral("ActionWindowTileVertical")));
        // The windows appear in the area's default order, creation order.
        const QList<QMdiSubWindow *> windows = m_mdiArea->subWindowList();
        if (!windows.isEmpty())
            m_windowMenu->addSeparator();
        for (QMdiSubWindow *sub : windows) {
            QAction *a = m_windowMenu->addAction(sub->windowTitle());
            a->setCheckable(true);
            a->setChecked(sub == m_mdiArea->activeSubWindow());
            // A window can close between the menu being built and an entry being chosen; the guard
            // then makes the entry do nothing.
            QPointer<QMdiSubWindow> guarded(sub);
            connect(a, &QAction::triggered, this, [this, guarded] {
                if (!guarded)
                    return;
                // A minimised window may be hidden (the task bar stands for
                // it, or nothing does while the bar is off): chosen, it comes back.
                if (guarded->isMinimized())
                    guarded->showNormal();
                else if (guarded->isHidden())
                    guarded->show();
                // Activating the window also causes subWindowActivated to merge its menus.
                m_mdiArea->setActiveSubWindow(guarded);
            });
        }
    });
    // Filled on opening; an empty menu would not open.
    m_windowMenu->addAction(Action(QStringLiteral("ActionWindowCascade")));

    QMenu *help = menu(QStringLiteral("MIHelp"), QStringLiteral("&Hjelp"), 100);
    // Collects the three help actions made in buildActions by their name prefix.
    for (QAction *a : findChildren<QAction *>()) {
        if (a->objectName().startsWith(QStringLiteral("ActionHelp")))
            help->addAction(a);
    }
    help->addSeparator();
    help->addAction(Action(QStringLiteral("ActionVersionInfo")));
}

void TFormMain::buildToolBars()
{
    m_toolBar = addToolBar(QStringLiteral("ToolBarButtons"));
    m_toolBar->setObjectName(QStringLiteral("ToolBarButtons"));
    m_toolBar->setMovable(false);

    // The start menu: every data source of the metadata, by category.
    m_startMenu = new QMenu(QStringLiteral("Start"), this);
    // Filled later by addApplicationMenuItems, and only when start-up was not reduced.
    m_startMenu->setObjectName(QStringLiteral("StartMenu"));
    m_startButton = new QToolButton(m_toolBar);
    m_startButton->setObjectName(QStringLiteral("StartButton"));
    m_startButton->setText(QStringLiteral("Start"));
    m_startButton->setToolTip(QStringLiteral("Datakilder"));
    m_startButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_startButton->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    // The whole button opens the menu; the button has no action of its own.
    m_startButton->setPopupMode(QToolButton::InstantPopup);
    m_startButton->setMenu(m_startMenu);
    m_toolBar->addWidget(m_startButton);
    m_toolBar->addSeparator();
    for (const char *name : {"ActionCut", "ActionCopy", "ActionPaste"})
        m_toolBar->addAction(Action(QString::fromLatin1(name)));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(QStringLiteral("ActionUndo")));
    m_toolBar->addAction(Action(QStringLiteral("ActionRedo")));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(QStringLiteral("ActionClear")));

    m_windowsToolBar = addToolBar(QStringLiteral("ToolBarWindows"));
    m_windowsToolBar->setObjectName(QStringLiteral("ToolBarWindows"));
    m_windowsToolBar->setMovable(false);
    m_windowsToolBar->addAction(Action(QStringLiteral("ActionWindowCascade")));
    m_windowsToolBar->addAction(Action(QStringLiteral("ActionWindowTileVertical")));
    m_windowsToolBar->addAction(Action(QStringLiteral("ActionWindowTileHorizontal")));

    m_listsToolBar = addToolBar(QStringLiteral("ToolBarLists"));
    m_listsToolBar->setObjectName(QStringLiteral("ToolBarLists"));
    m_listsToolBar->setMovable(false);
    m_openedLists = new QMenu(this);
    m_openedLists->setObjectName(QStringLiteral("PMOpenedLists"));
    m_savedLists = new QMenu(this);
    m_savedLists->setObjectName(QStringLiteral("PMSavedLists"));
    // Both drop-downs are rebuilt from "Sist brukt" each time they open, and errors are reported
    // through KavRunGuarded.
    connect(m_openedLists, &QMenu::aboutToShow, this,
            [this] { KavRunGuarded([this] { fillOpenedLists(); }); });
    connect(m_savedLists, &QMenu::aboutToShow, this,
            [this] { KavRunGuarded([this] { fillSavedLists(); }); });
    auto listButton = [this](QAction *Action, QMenu *Menu) {
        auto *button = new QToolButton(m_listsToolBar);
        button->setDefaultAction(Action);
        button->setMenu(Menu);
        // A click on the button runs its action (open or save); the arrow opens the drop-down.
        button->setPopupMode(QToolButton::MenuButtonPopup);
        m_listsToolBar->addWidget(button);
    };
    listButton(Action(QStringLiteral("ActionOpen")), m_openedLists);
    listButton(Action(QStringLiteral("ActionSave")), m_savedLists);
}

void TFormMain::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    // Three permanent panels with stretch 3, 2 and 1: hints go in panel 0 (see event), and panel 2
    // shows the logon text.
    for (int i = 0; i < 3; ++i) {
        m_statusPanels[i] = new QLabel(bar);
        m_statusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        bar->addPermanentWidget(m_statusPanels[i], i == 0 ? 3 : (i == 1 ? 2 : 1));
    }
}

// Null for any index outside 0 to 2.
QLabel *TFormMain::StatusPanel(int Index) const
{
    return Index >= 0 && Index < 3 ? m_statusPanels[Index] : nullptr;
}

// Called by code outside this window; the panel stays empty until then.
void TFormMain::SetLogonText(const QString &Text)
{
    m_statusPanels[2]->setText(Text);
}

bool TFormMain::event(QEvent *Event)
{
    // The application's hints: panel 0 shows the long part of the hint.
    if (Event->type() == QEvent::StatusTip) {
        // The hint goes to panel 0 instead of the status bar's message area, and returning true
        // stops QMainWindow from handling it as well.
        m_statusPanels[0]->setText(static_cast<QStatusTipEvent *>(Event)->tip());
        return true;
    }
    return QMainWindow::event(Event);
}

// ------------------------------------------------------------ child menus

void TFormMain::subWindowActivated(QMdiSubWindow *Window)
{
    // The previous child's menus are taken out first; the QPointer skips any whose menu has since
    // been destroyed. A null Window, as when the last child closes, leaves only the window's own
    // menus.
    QMenuBar *bar = menuBar();
    for (const QPointer<QAction> &item : std::as_const(m_mergedChildMenus)) {
        if (item)
            bar->removeAction(item);
    }
    m_mergedChildMenus.clear();
    if (Window)
        mergeChildMenus(Window->widget());
}

// Only search windows and reference-table editors contribute menus; any other child leaves the bar
// as it is.
void TFormMain::mergeChildMenus(QWidget *Child)
{
    // The search window's menus ("Søk", "Eksport", "Rapporter") and the
    // reference-table editor's ("Søk", "Eksportere resultat"); the explorer
    // puts its "Utforsker" menu in by itself.
    QList<QMenu *> menus;
    if (auto *search = qobject_cast<TfrmObjektRedigering *>(Child))
        menus = search->MergeMenus();
    else if (auto *table = qobject_cast<TfrmReferanseTabellRedigering *>(Child))
        menus = table->MergeMenus();
    if (menus.isEmpty())
        return;
    QMenuBar *bar = menuBar();
    QAction *before = nullptr;
    // Actions without a group property are skipped, among them the merged menus themselves. If no
    // menu has a group above 30, before stays null and insertAction appends at the end.
    for (QAction *a : bar->actions()) {
        const QVariant group = a->property(kMenuGroupProperty);
        if (group.isValid() && group.toInt() > kChildMenuGroup) {
            before = a;
            break;
        }
    }
    // All the menus are inserted before the same anchor, so they keep their order.
    for (QMenu *menu : menus) {
        QAction *item = menu->menuAction();
        bar->insertAction(before, item);
        m_mergedChildMenus.append(item);
    }
}

// -------------------------------------------------------------- start menu

void TFormMain::addApplicationMenuItems()
{
    // Requires an active meta controller; the constructor calls this only when start-up is not
    // reduced.
    TKAV_DOAMetaController &controller = m_dataModule.MetaController();
    KAV_ASSERT(controller.Active(), "TFormMain.AddApplicationMenuItems: meta controller active");
    const IKAVMetaDataPtr model = controller.MetaData();
    const QList<QImage> &images = controller.GetMetaTableSmallImages();
    TKavMetaData_TableCategory *root = model->GetRootCategory();
    if (!root)
        return;
    // The style makes a standard icon anew, decoding its pictures, at every
    // call: the categories share one.
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    // One submenu per top-level category that holds tables; the fixed entries follow them.
    for (int i = 0; i < root->GetSubCategoryCount(); ++i)
        addCategoryMenu(m_startMenu, root->GetSubCategory(i), images, folder);
    // The fixed entries after the data sources.
    m_startMenu->addSeparator();
    // This entry triggers the shared explorer action rather than opening an explorer itself.
    QAction *explorer = m_startMenu->addAction(QStringLiteral("Utforskar"));
    connect(explorer, &QAction::triggered, Action(QStringLiteral("StartActionExplorer")),
            &QAction::trigger);
    m_startMenu->addSeparator();
    QMenu *maintenance = m_startMenu->addMenu(QStringLiteral("Vedlikehald"));
    maintenance->addAction(QStringLiteral("Registrer applikasjon"))->setEnabled(false);
    maintenance->addAction(QStringLiteral("Registrer modul..."))->setEnabled(false);
    m_startMenu->addAction(Action(QStringLiteral("ActionSetPassword")));
    m_startMenu->addSeparator();
    m_startMenu->addAction(Action(QStringLiteral("ActionExit")));
}

// Categories with no tables are left out and their subcategories are not searched; the tables come
// before the nested categories.
void TFormMain::addCategoryMenu(QMenu *Parent, TKavMetaData_TableCategory *Category,
                                const QList<QImage> &Images, const QIcon &Folder)
{
    if (!Category || !Category->ContainsTables())
        return;
    QMenu *menu = Parent->addMenu(Folder, Category->Name);
    menu->setObjectName(QStringLiteral("Category%1").arg(Category->CategoryID));
    for (int i = 0; i < Category->GetTableCount(); ++i) {
        TKavMetaData_Table *table = Category->GetTable(i);
        if (!table)
            continue;
        QAction *entry = menu->addAction(iconOf(Images, table->ImageIndex()), table->DisplayName());
        // The table id is kept on the entry and in the handler instead of the pointer, so the
        // table is looked up again when chosen and an error is raised if it is gone.
        entry->setData(table->TableID());
        entry->setObjectName(QStringLiteral("StartTable%1").arg(table->TableID()));
        const int tableId = table->TableID();
        connect(entry, &QAction::triggered, this, [this, tableId] {
            KavRunGuarded([this, tableId] {
                // The window count before opening lets afterOperation maximise the first window
                // opened into an empty area.
                const int before = int(m_mdiArea->subWindowList().size());
                TKavMetaData_Table *t =
                    m_dataModule.MetaController().MetaData()->FindTableByID(tableId);
                if (!t)
                    throw EKavError(QStringLiteral("Finner ikke tabellen %1").arg(tableId));
                m_dataModule.MetaController().BrowseTable(
                    std::make_shared<TKavBrowseTableArguments>(t, nullptr));
                afterOperation(before);
            });
        });
    }
    for (int i = 0; i < Category->GetSubCategoryCount(); ++i)
        addCategoryMenu(menu, Category->GetSubCategory(i), Images, Folder);
}

// --------------------------------------------------------------- navigator

void TFormMain::initializeNavigator()
{
    // Any error thrown here makes the constructor remove the groups added so far and clear the
    // directory pointers.
    TKavDirectoryObject *root = m_dataModule.DirectoryController().GetRootDirectory();
    if (!root)
        throw EKavError(QStringLiteral("Utforskeren har ingen rotkatalog"));
    if (auto *dbRoot = dynamic_cast<TKavDBRootDirectoryObject *>(root)) {
        // Hooks the DB root's tools to this window's own handlers: exploring, changing the
        // password, the SQL window and, for administrators only, the users' dialog.
        dbRoot->SetToolHook(KavDirectoryOperationExplore(),
                            [this](QObject *, TKavDBToolsObject *) { NewExplorer(); });
        dbRoot->SetToolHook(KavExplorerSetDBPassword(),
                            [this](QObject *, TKavDBToolsObject *) { setPassword(); });
        dbRoot->SetToolHook(KavExplorerOpenSQLWindow(),
                            [this](QObject *, TKavDBToolsObject *) { openSqlWindow(); });
        // Users and groups are offered to administrators only (the server
        // refuses everybody else whatever the client offers).
        if (m_usersAdministrator)
            dbRoot->SetToolHook(KavExplorerAdministerUsers(),
                                [this](QObject *, TKavDBToolsObject *) {
                                    KavShowDBUserAdminDialog(this, m_dataModule.ListSession());
                                });
    }
    // The sub-directories must be read before they are scanned for the selection root and, further
    // down, for the tool directories.
    root->EnsureSubDirectories();
    for (int i = 0; i < root->SubDirectories().Count(); ++i) {
        if (auto *sel =
                dynamic_cast<TKavDBSelectionRootDirectoryObject *>(root->GetSubDirectory(i))) {
            m_selectionRoot = sel;
            break;
        }
    }
    if (!m_selectionRoot)
        throw EKavError(QStringLiteral("Utforskeren har ingen katalog for utvalg"));
    // Each found once: the user's root, his navigator in it, "Sist brukt" in that.
    m_userRoot = m_selectionRoot->FindUserRoot();
    m_navigatorDirectory = m_selectionRoot->GetNavigatorDirectory(m_userRoot);
    m_lastUsedDirectory = m_selectionRoot->GetLastUsedDirectory(m_navigatorDirectory);
    if (!m_navigatorDirectory || !m_lastUsedDirectory)
        throw EKavError(QStringLiteral("Finner ikke katalogene «Navigator» og «Sist brukt»"));

    // One handler is shared by all groups: every operation in the navigator ends in
    // OnObjectOperation.
    const TKavOperationObjectEvent handler =
        [this](QObject *Sender, TKavDirectoryContentObject *Obj, TKavDirectoryOperation *Operation,
               bool &Handled) { OnObjectOperation(Sender, Obj, Operation, Handled); };
    TKavDirectoryController *controller = &m_dataModule.DirectoryController();
    QList<TKavDBSelectionDirectoryObject *> kept;
    // Stored directory ids that are no longer found are dropped without a message, so the next
    // writeSettings no longer stores them.
    for (int id : KavParseNavigatorDirectories(m_readSettings.NavigatorDirectories)) {
        if (TKavDBSelectionDirectoryObject *dir = m_selectionRoot->FindDirectory(id))
            kept.append(dir);
    }
    // Each group reads its directory's parts as it is added: sent ahead
    // together, they cost one wait.
    m_selectionRoot->ReadAhead(QList<TKavDBSelectionDirectoryObject *>{m_navigatorDirectory}
                               << kept << m_lastUsedDirectory);
    // The group order is fixed: Navigator first, then the stored directories (the only groups
    // added with true here), then "Sist brukt", then each tool directory. DropOnNavigator relies
    // on Navigator being group 0.
    m_navigator->AddGroup(m_navigatorDirectory, false, -1, controller, handler);
    for (TKavDBSelectionDirectoryObject *dir : std::as_const(kept))
        m_navigator->AddGroup(dir, true, -1, controller, handler);
    m_navigator->AddGroup(m_lastUsedDirectory, false, -1, controller, handler);
    for (int i = 0; i < root->SubDirectories().Count(); ++i) {
        if (auto *tools = dynamic_cast<TKavDBToolsDirectoryObject *>(root->GetSubDirectory(i)))
            m_navigator->AddGroup(tools, false, -1, controller, handler);
    }
    // The popup offers removal for every selection directory group except Navigator and "Sist
    // brukt". Tool groups are not offered.
    m_navigator->SetPopupBuilder([this](QMenu *Menu) {
        for (int i = 0; i < m_navigator->GroupCount(); ++i) {
            TKavDirectoryObject *dir = m_navigator->GroupDirectory(i);
            if (!dir || !isSelectionDirectory(dir) || dir == m_navigatorDirectory ||
                dir == m_lastUsedDirectory)
                continue;
            QAction *a =
                Menu->addAction(QStringLiteral("&Fjern «%1» fra navigator").arg(dir->GetName()));
            // Holding the interface rather than the pointer lets a directory deleted before the
            // entry is chosen come back as null, which RemoveNavigatorDirectory then refuses.
            const IKavDirectoryContentObjectPtr handle = dir->AsInterface();
            connect(a, &QAction::triggered, this, [this, handle] {
                RemoveNavigatorDirectory(
                    dynamic_cast<TKavDirectoryObject *>(KavContentObjectOrNull(handle)));
            });
        }
    });
}

// One entry per group, in the navigator's order.
QList<TKavDirectoryObject *> TFormMain::NavigatorDirectories() const
{
    QList<TKavDirectoryObject *> list;
    for (int i = 0; i < m_navigator->GroupCount(); ++i)
        list.append(m_navigator->GroupDirectory(i));
    return list;
}

// False for null, when there is no navigator, or when the directory is already a group; otherwise
// it is added as DropOnNavigator would add it.
bool TFormMain::AddNavigatorDirectory(TKavDBSelectionDirectoryObject *Directory)
{
    if (!Directory || !m_selectionRoot || NavigatorDirectories().contains(Directory))
        return false;
    DropOnNavigator({Directory});
    return true;
}

QList<TKavDBSelectionDirectoryObject *>
TFormMain::NavigatorDropDirectories(const QMimeData *Data) const
{
    QList<TKavDBSelectionDirectoryObject *> directories;
    TKavDirectoryObjectDragObject *drag =
        KavAsExplorerDragObject(TKavDragObjectMimeData::DragObjectOf(Data));
    if (!drag || !m_selectionRoot)
        return directories;
    // All or nothing: a single dragged object that is not a selection directory refuses the whole
    // drop, so a mixed drag adds nothing.
    for (const IKavDirectoryContentObjectPtr &handle : drag->Objects().AsList()) {
        auto *dir = dynamic_cast<TKavDBSelectionDirectoryObject *>(KavContentObjectOrNull(handle));
        if (!dir)
            return {};
        directories.append(dir);
    }
    return directories;
}

void TFormMain::DropOnNavigator(const QList<TKavDBSelectionDirectoryObject *> &Directories)
{
    if (!m_selectionRoot)
        return;
    // New groups go at the active group but never before index 1, so Navigator stays first.
    // Example: with group 0 active they go in at 1, 2 and so on; with group 3 active they go in at
    // 3, 4 and so on.
    int at = m_navigator->ActiveGroup();
    if (at <= 0 && m_navigator->GroupCount() > 0)
        at = 1;
    const int first = at;
    // Presence is checked again for each directory, so duplicates within Directories are also
    // added only once.
    for (TKavDBSelectionDirectoryObject *dir : Directories) {
        if (!dir || NavigatorDirectories().contains(dir))
            continue;
        m_navigator->AddGroup(dir, true, at++, &m_dataModule.DirectoryController(),
                              [this](QObject *Sender, TKavDirectoryContentObject *Obj,
                                     TKavDirectoryOperation *Operation, bool &Handled) {
                                  OnObjectOperation(Sender, Obj, Operation, Handled);
                              });
    }
    // The first inserted place becomes active, even when every directory was skipped.
    m_navigator->SetActiveGroup(first);
}

bool TFormMain::eventFilter(QObject *Watched, QEvent *Event)
{
    // Drops on the navigator itself (the groups' lists take their own).
    if (m_navigator && Watched == m_navigator->Widget()) {
        switch (Event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
            auto *drag = static_cast<QDragMoveEvent *>(Event);
            if (NavigatorDropDirectories(drag->mimeData()).isEmpty())
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(Event);
            const QList<TKavDBSelectionDirectoryObject *> dirs =
                NavigatorDropDirectories(drop->mimeData());
            if (dirs.isEmpty()) {
                drop->ignore();
            } else {
                // Both drag and drop return true, so the events go no further than this filter.
                KavRunGuarded([&] { DropOnNavigator(dirs); });
                drop->acceptProposedAction();
            }
            return true;
        }
        default: break;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// Only the Navigator and "Sist brukt" groups are refused; every other group can be removed this
// way.
bool TFormMain::RemoveNavigatorDirectory(TKavDirectoryObject *Directory)
{
    const int index = NavigatorDirectories().indexOf(Directory);
    if (!Directory || index < 0 || Directory == m_navigatorDirectory ||
        Directory == m_lastUsedDirectory)
        return false;
    m_navigator->RemoveGroup(index);
    return true;
}

void TFormMain::toggleNavigator()
{
    QWidget *nav = m_navigator->Widget();
    // A navigator dragged almost shut counts as narrow: it is widened instead of being hidden.
    const bool narrow = nav->width() < kNavigatorMinimumWidth;
    if (!nav->isVisible() || narrow) {
        nav->show();
        if (narrow) {
            QList<int> sizes = m_splitter->sizes();
            const int total = sizes.value(0) + sizes.value(1);
            // The navigator gets its widened width and the right side keeps the rest of the total.
            // Example: {10, 990} becomes {134, 866}.
            m_splitter->setSizes(
                {kNavigatorWidenedWidth, std::max(0, total - kNavigatorWidenedWidth)});
        }
    } else {
        nav->hide();
    }
    // The check mark follows the real visibility, whichever branch was taken.
    Action(QStringLiteral("ActionViewNavigator"))->setChecked(nav->isVisible());
}

// ---------------------------------------------------------------- settings

void TFormMain::readSettings()
{
    // Starts from the defaults, so any key the register lacks keeps its default value.
    TKavMainWindowSettings s;
    try {
        // All six in one round trip; a setting the user has none of keeps
        // its default.
        const QHash<QString, QVariant> stored = m_dataModule.DBRegister()->ReadExisting(
            {kKeyNavigatorDirectories, kKeyGeometry},
            {kKeyMaximized, kKeyStatusBar, kKeyToolButtons, kKeyNavigator});
        // The first list given to ReadExisting holds the keys read as text below, and the second
        // those read as booleans.
        auto readBool = [&stored](const QString &Key, bool &Value) {
            if (stored.contains(Key))
                Value = stored.value(Key).toBool();
        };
        readBool(kKeyMaximized, s.Maximized);
        readBool(kKeyStatusBar, s.ViewStatusBar);
        readBool(kKeyToolButtons, s.ViewToolButtons);
        readBool(kKeyNavigator, s.ViewNavigator);
        if (stored.contains(kKeyNavigatorDirectories))
            s.NavigatorDirectories = stored.value(kKeyNavigatorDirectories).toString();
        if (stored.contains(kKeyGeometry))
            s.Geometry = QByteArray::fromBase64(stored.value(kKeyGeometry).toString().toLatin1());
    } catch (const std::exception &e) {
        // The window opens with the defaults; the reason goes to the trace.
        DebugWindow().Warning(
            QStringLiteral("TFormMain: innstillingene kunne ikke leses: %1").arg(KavErrorText(e)));
        // Everything is reset to the defaults, so nothing half-read is kept.
        s = TKavMainWindowSettings();
    }
    // Kept for applySettings and for initializeNavigator's stored directories.
    m_readSettings = s;
}

void TFormMain::applySettings()
{
    const TKavMainWindowSettings &s = m_readSettings;
    // A stored place that no screen shows any more is moved onto one; one
    // that cannot be read leaves the window as it is.
    if (!s.Geometry.isEmpty())
        restoreGeometry(s.Geometry);
    // The geometry is restored first, so the window keeps its normal place beneath the maximised
    // state.
    if (s.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    statusBar()->setVisible(s.ViewStatusBar);
    for (QToolBar *bar : {m_toolBar, m_windowsToolBar, m_listsToolBar})
        bar->setVisible(s.ViewToolButtons);
    m_navigator->Widget()->setVisible(s.ViewNavigator);
    Action(QStringLiteral("ActionViewStatusBar"))->setChecked(s.ViewStatusBar);
    Action(QStringLiteral("ActionViewToolButtons"))->setChecked(s.ViewToolButtons);
    Action(QStringLiteral("ActionViewNavigator"))->setChecked(s.ViewNavigator);
    // The window buttons are not stored; the check mark follows the task bar's present state.
    Action(QStringLiteral("ActionViewWindowButtons"))
        ->setChecked(!m_taskBar || !m_taskBar->isHidden());
}

TKavMainWindowSettings TFormMain::CurrentSettings() const
{
    TKavMainWindowSettings s;
    // isHidden reports what was set even while the window itself is not shown, as during closing.
    s.Maximized = windowState().testFlag(Qt::WindowMaximized);
    s.Geometry = saveGeometry();
    s.ViewStatusBar = !statusBar()->isHidden();
    s.ViewToolButtons = !m_toolBar->isHidden();
    s.ViewNavigator = !m_navigator->Widget()->isHidden();
    QList<int> ids;
    // Only the groups added besides the fixed two are stored; tool directories are not selection
    // directories and are left out. Example: groups with ids 12 and 7 give "#12#7".
    for (TKavDirectoryObject *dir : NavigatorDirectories()) {
        auto *sel = dynamic_cast<TKavDBSelectionDirectoryObject *>(dir);
        if (sel && dir != m_navigatorDirectory && dir != m_lastUsedDirectory)
            ids.append(sel->GetDirectoryId());
    }
    s.NavigatorDirectories = KavFormatNavigatorDirectories(ids);
    return s;
}

void TFormMain::writeSettings()
{
    const TKavMainWindowSettings s = CurrentSettings();
    const std::shared_ptr<IKav_DBregister> reg = m_dataModule.DBRegister();
    // Best effort: a lost connection must not keep the window open.
    auto guarded = [](const QString &Key, const std::function<void()> &Write) {
        try {
            Write();
        } catch (const std::exception &e) {
            DebugWindow().Warning(QStringLiteral("TFormMain: innstillingen %1 ble ikke lagret: %2")
                                      .arg(Key, KavErrorText(e)));
        }
    };
    // Each key is written under its own guard, so one failed write does not stop the others and is
    // only traced.
    guarded(kKeyMaximized, [&] { reg->writeAsBoolean(kKeyMaximized, s.Maximized); });
    guarded(kKeyNavigator, [&] { reg->writeAsBoolean(kKeyNavigator, s.ViewNavigator); });
    guarded(kKeyStatusBar, [&] { reg->writeAsBoolean(kKeyStatusBar, s.ViewStatusBar); });
    guarded(kKeyToolButtons, [&] { reg->writeAsBoolean(kKeyToolButtons, s.ViewToolButtons); });
    guarded(kKeyGeometry,
            [&] { reg->writeAsString(kKeyGeometry, QString::fromLatin1(s.Geometry.toBase64())); });
    // Without a built navigator, CurrentSettings would give an empty list, and writing that would
    // wipe the user's stored directories.
    if (!m_reduced && m_selectionRoot) {
        guarded(kKeyNavigatorDirectories,
                [&] { reg->writeAsString(kKeyNavigatorDirectories, s.NavigatorDirectories); });
    }
}

// ------------------------------------------------------------------ closing

bool TFormMain::ChildWindowsMayClose()
{
    // Asks the newest window first, as subWindowList gives creation order and this walks it
    // backwards, and stops at the first refusal.
    const QList<QMdiSubWindow *> windows = m_mdiArea->subWindowList();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        QPointer<QMdiSubWindow> sub(*it);
        // The guard covers a window that went away while an earlier question showed its dialog.
        auto *query = sub ? dynamic_cast<IKavCloseQuery *>(sub->widget()) : nullptr;
        if (query && !query->CloseQuery())
            return false;
    }
    return true;
}

bool TFormMain::CloseAllChildWindows()
{
    // Every window is asked before any is closed: a cancel at the third
    // question must not find the first two windows gone.
    if (!ChildWindowsMayClose())
        return false;
    const QList<QMdiSubWindow *> windows = m_mdiArea->subWindowList();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        QPointer<QMdiSubWindow> sub(*it);
        // close() can delete the window itself, so the pointer is checked again before it is
        // deleted here.
        if (sub && sub->close() && sub && sub->testAttribute(Qt::WA_DeleteOnClose))
            delete sub.data();
    }
    // Windows closed through deleteLater are only gone once the deferred deletions run; without
    // this they would still be listed below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // A window that said yes but is still open makes this an error, which closeQuery and
    // KavRunGuarded report.
    if (!m_mdiArea->subWindowList().isEmpty())
        throw EKavError(QStringLiteral("Kan ikke lukke alle vindu"));
    // The viewers are unregistered only after every window is gone.
    m_dataModule.UnRegisterViewers();
    return true;
}

bool TFormMain::closeQuery()
{
    try {
        if (!CloseAllChildWindows())
            return false;
    } catch (...) {
        KavShowEscapedError(std::current_exception());
        return false;
    }
    // Closing goes on only when the area is really empty.
    return m_mdiArea->subWindowList().isEmpty();
}

void TFormMain::closeEvent(QCloseEvent *Event)
{
    if (!closeQuery()) {
        Event->ignore();
        return;
    }
    // The settings are written only when closing goes ahead.
    writeSettings();
    Event->accept();
}

// -------------------------------------------------------- object operations

void TFormMain::afterOperation(int ChildCountBefore)
{
    // Falls back to the last window in creation order when none is active.
    QMdiSubWindow *active = m_mdiArea->activeSubWindow();
    if (!active) {
        const QList<QMdiSubWindow *> windows = m_mdiArea->subWindowList();
        active = windows.isEmpty() ? nullptr : windows.last();
    }
    if (!active)
        return;
    // The first window opened into an empty area is maximised; in a busy area a minimised result
    // is brought back to normal size.
    if (ChildCountBefore == 0)
        active->showMaximized();
    else if (active->isMinimized())
        active->showNormal();
}

TKavDirectoryExplorer *TFormMain::NewExplorer()
{
    // Each call makes a new explorer window in the area; the callers decide whether to reuse one.
    TKavDirectoryExplorer *explorer = TKavDirectoryExplorer::CreateWindow(m_mdiArea);
    explorer->SetDirectoryController(&m_dataModule.DirectoryController());
    explorer->OnObjectOperation = [this](QObject *Sender, TKavDirectoryContentObject *Obj,
                                         TKavDirectoryOperation *Operation, bool &Handled) {
        OnObjectOperation(Sender, Obj, Operation, Handled);
    };
    explorer->SetOptions(TKavDirectoryExplorerOptions(eoStatusBar) | eoToolBar | eoTreeView |
                         eoSingleWindowBrowsing | eoMenu);
    return explorer;
}

// Handled stays false for any operation not named here, so the sender can deal with it itself;
// afterOperation runs in every case.
void TFormMain::OnObjectOperation(QObject *Sender, TKavDirectoryContentObject *AnObject,
                                  TKavDirectoryOperation *Operation, bool &Handled)
{
    Q_UNUSED(Sender);
    Handled = false;
    if (!Operation)
        return;
    const int before = int(m_mdiArea->subWindowList().size());
    const QString &name = Operation->Name;
    if (name == KavDirectoryOperationOpen()) {
        Handled = OpenDirectoryContent(AnObject, true);
    } else if (name == KavDirectoryOperationOpenNew()) {
        Handled = OpenDirectoryContent(AnObject, false);
    } else if (name == KavDirectoryOperationExplore()) {
        TKavDirectoryExplorer *explorer = nullptr;
        // Exploring reuses the first explorer found in creation order.
        for (QMdiSubWindow *sub : m_mdiArea->subWindowList()) {
            if ((explorer = childOf<TKavDirectoryExplorer>(sub)))
                break;
        }
        if (!explorer)
            explorer = NewExplorer();
        Handled = true;
        auto *dir = dynamic_cast<TKavDirectoryObject *>(AnObject);
        // A tools object only brings up the explorer and is not opened as a directory in it.
        if (dir && !dynamic_cast<TKavDBToolsObject *>(AnObject))
            explorer->SetDirectory(dir);
        if (explorer->SubWindow()) {
            explorer->SubWindow()->show();
            m_mdiArea->setActiveSubWindow(explorer->SubWindow());
        }
    } else if (name == KavDirectoryOperationDelete()) {
        if (AnObject) {
            // Deletion goes through the parent's controller and falls back to the data module's
            // when there is no parent or it has none.
            TKavDirectoryObject *parent = AnObject->Parent();
            TKavDirectoryController *controller =
                parent ? parent->GetDirectoryController() : &m_dataModule.DirectoryController();
            KavDeleteObjectsAsked(controller ? controller : &m_dataModule.DirectoryController(),
                                  {AnObject});
        }
        Handled = true;
    } else if (name == KavExplorerSetDBPassword()) {
        setPassword();
        Handled = true;
    } else if (name == KavExplorerOpenSQLWindow()) {
        openSqlWindow();
        Handled = true;
    }
    afterOperation(before);
}

bool TFormMain::OpenDirectoryContent(TKavDirectoryContentObject *AnObject, bool Reuse)
{
    if (!AnObject)
        return false;
    const int before = int(m_mdiArea->subWindowList().size());
    bool result = false;
    // Opening a list reuses a search window already showing that list id; only a newly opened
    // window is recorded in "Sist brukt".
    auto openList = [&](TKavDBSelectionObject *Entry) {
        const IKavDBListPtr list = std::dynamic_pointer_cast<IKavDBList>(Entry->AsInterface());
        if (!list)
            return false;
        if (Reuse) {
            for (QMdiSubWindow *sub : m_mdiArea->subWindowList()) {
                auto *window = childOf<TfrmObjektRedigering>(sub);
                if (window && window->List() && window->List()->GetListId() == list->GetListId()) {
                    m_mdiArea->setActiveSubWindow(sub);
                    return true;
                }
            }
        }
        m_dataModule.MetaController().BrowseDBList(list);
        recordLastUsedList(Entry);
        return true;
    };
    if (auto *entry = dynamic_cast<TKavDBSelectionObject *>(AnObject)) {
        const QString type = entry->GetShortcutType();
        // An entry with no shortcut type is itself a list.
        if (type.isEmpty()) {
            result = openList(entry);
        } else if (type == KavShortcutTypeDirectory()) {
            TKavDBSelectionDirectoryObject *dir =
                m_selectionRoot ? m_selectionRoot->FindDirectory(entry->GetShortcutDirectoryId())
                                : nullptr;
            if (!dir)
                throw EKavError(QStringLiteral("Kan ikke finne katalogen som snarvegen peker på"));
            TKavDirectoryExplorer *explorer = nullptr;
            if (Reuse) {
                for (QMdiSubWindow *sub : m_mdiArea->subWindowList()) {
                    if ((explorer = childOf<TKavDirectoryExplorer>(sub)))
                        break;
                }
            }
            if (!explorer)
                explorer = NewExplorer();
            explorer->SetDirectory(dir);
            if (explorer->SubWindow()) {
                explorer->SubWindow()->show();
                m_mdiArea->setActiveSubWindow(explorer->SubWindow());
            }
            result = true;
        } else if (type == KavShortcutTypeList()) {
            TKavDBSelectionObject *target =
                m_selectionRoot ? m_selectionRoot->FindList(entry->GetShortcutListId()) : nullptr;
            if (target)
                result = openList(target);
        } else if (type == KavShortcutTypeSearchForm()) {
            // A search-form shortcut is opened from its table id; an unknown id makes browseTable
            // return false.
            result = browseTable(
                m_dataModule.MetaController().MetaData()->FindTableByID(entry->GetTableId()),
                Reuse);
        }
    } else if (auto *source = dynamic_cast<TKavDBSearchSystemDirectoryContentObject *>(AnObject)) {
        result = browseTable(source->GetTable(), Reuse);
    }
    // OnObjectOperation counts its own "before", so the afterOperation calls here and there see
    // the same count for one open.
    afterOperation(before);
    return result;
}

bool TFormMain::browseTable(TKavMetaData_Table *Table, bool Reuse)
{
    if (!Table)
        return false;
    // Reuse takes a search window with no list showing this table, or a reference-table editor of
    // it. Reusing records nothing; only a new window is recorded.
    if (Reuse) {
        for (QMdiSubWindow *sub : m_mdiArea->subWindowList()) {
            auto *search = childOf<TfrmObjektRedigering>(sub);
            auto *reference = childOf<TfrmReferanseTabellRedigering>(sub);
            if ((search && !search->List() && search->GetTable() == Table) ||
                (reference && reference->GetTable() == Table)) {
                m_mdiArea->setActiveSubWindow(sub);
                return true;
            }
        }
    }
    m_dataModule.MetaController().BrowseTable(
        std::make_shared<TKavBrowseTableArguments>(Table, nullptr));
    recordLastUsedSearchForm(Table);
    return true;
}

// ---------------------------------------------------------------- last used

void TFormMain::recordLastUsedList(TKavDBSelectionObject *List)
{
    // Nothing happens without a list; both overloads end in recordLastUsed.
    if (List)
        recordLastUsedList(List->GetListId(), List->GetName());
}

void TFormMain::recordLastUsedList(int listId, const QString &name)
{
    // With no "Sist brukt", as when start-up was reduced or the navigator failed, nothing is
    // recorded.
    if (!m_lastUsedDirectory)
        return;
    recordLastUsed(
        [listId](TKavDBSelectionObject *E) {
            return E->GetShortcutType() == KavShortcutTypeList() &&
                   E->GetShortcutListId() == listId;
        },
        [this, listId, name] { return m_lastUsedDirectory->CreateListShortcut(listId, name); });
}

// The shortcut found or made is matched by table id and named with the table's display name.
void TFormMain::recordLastUsedSearchForm(TKavMetaData_Table *Table)
{
    if (!m_lastUsedDirectory || !Table)
        return;
    const int tableId = Table->TableID();
    const QString name = Table->DisplayName();
    recordLastUsed(
        [tableId](TKavDBSelectionObject *E) {
            return E->GetShortcutType() == KavShortcutTypeSearchForm() &&
                   E->GetTableId() == tableId;
        },
        [this, tableId, name] {
            return m_lastUsedDirectory->CreateSearchFormShortcut(tableId, name);
        });
}

void TFormMain::recordLastUsed(const std::function<bool(TKavDBSelectionObject *)> &Matches,
                               const std::function<TKavDBSelectionObject *()> &Create)
{
    // The contents must be read before they are searched.
    m_lastUsedDirectory->EnsureContents();
    TKavDBSelectionObject *match = nullptr;
    TKavDBSelectionObject *oldest = nullptr;
    const QList<TKavDirectoryContentObject *> entries = m_lastUsedDirectory->Contents().AsList();
    for (TKavDirectoryContentObject *obj : entries) {
        auto *entry = dynamic_cast<TKavDBSelectionObject *>(obj);
        if (!entry)
            continue;
        // The first matching entry is used, and the oldest entry is found by modification time.
        if (!match && Matches(entry))
            match = entry;
        if (!oldest || entry->GetModified() < oldest->GetModified())
            oldest = entry;
    }
    // When an entry already matches, nothing is deleted or created.
    if (!match) {
        // The pruning asks nothing: the oldest entry goes quietly.
        if (entries.size() > kLastUsedLimit && oldest)
            m_dataModule.DirectoryController().DeleteObject(oldest);
        // A Create that yields null leaves nothing to mark.
        match = Create();
    }
    // Marking it modified is what makes the entry the newest, at the top of "Sist brukt".
    if (match)
        match->MarkModified();
}

void TFormMain::fillOpenedLists()
{
    // The drop-down is rebuilt on every opening, one entry per object in "Sist brukt".
    m_openedLists->clear();
    if (!m_lastUsedDirectory)
        return;
    m_lastUsedDirectory->EnsureContents();
    const QList<QImage> &images = m_dataModule.MetaController().GetMetaTableSmallImages();
    for (TKavDirectoryContentObject *obj : m_lastUsedDirectory->Contents().AsList()) {
        QAction *a = m_openedLists->addAction(iconOf(images, obj->ImageIndex()), obj->GetName());
        // The entry holds the interface, so an object deleted before it is chosen yields null and
        // is skipped.
        const IKavDirectoryContentObjectPtr handle = obj->AsInterface();
        connect(a, &QAction::triggered, this, [this, handle] {
            KavRunGuarded([this, handle] {
                if (TKavDirectoryContentObject *entry = KavContentObjectOrNull(handle))
                    OpenDirectoryContent(entry, true);
            });
        });
    }
}

QList<TKavDBSelectionObject *> TFormMain::SavedListsChoices()
{
    QList<TKavDBSelectionObject *> choices;
    if (!m_lastUsedDirectory || !m_selectionRoot)
        return choices;
    m_lastUsedDirectory->EnsureContents();
    for (TKavDirectoryContentObject *obj : m_lastUsedDirectory->Contents().AsList()) {
        auto *entry = dynamic_cast<TKavDBSelectionObject *>(obj);
        if (!entry)
            continue;
        // List shortcuts are resolved to the lists they point at, and shortcuts of search forms
        // fall out at the next test.
        if (entry->GetShortcutType() == KavShortcutTypeList()) {
            // A shortcut whose list is gone (deleted here or elsewhere) is
            // left out, so the drop-down still opens.
            entry = m_selectionRoot->FindList(entry->GetShortcutListId());
            if (!entry)
                continue;
        }
        // Only real lists of kind 0 are kept, each once, even when the list and a shortcut to it
        // are both there.
        if (entry->GetShortcutType().isEmpty() && entry->GetListKind() == 0 &&
            !choices.contains(entry))
            choices.append(entry);
    }
    return choices;
}

void TFormMain::fillSavedLists()
{
    m_savedLists->clear();
    const QList<QImage> &images = m_dataModule.MetaController().GetMetaTableSmallImages();
    for (TKavDBSelectionObject *entry : SavedListsChoices()) {
        // The actions belong to the menu, so the next clear() deletes them.
        auto *action = new TKavDirectoryContentObjectSaveInObjectAction(m_savedLists);
        action->SetContentObject(entry->AsInterface());
        action->setText(entry->GetName());
        action->setIcon(iconOf(images, entry->ImageIndex()));
        m_savedLists->addAction(action);
    }
}

// ------------------------------------------------------ open and save dialogs

void TFormMain::openDialog()
{
    // Made once and kept with its filter and directory for later openings; the known-objects
    // filter is chosen at the start.
    if (!m_openDialog) {
        m_openDialog = new TKavDirectoryOpenDialog(this);
        m_openDialog->SetDirectoryController(&m_dataModule.DirectoryController());
        m_openDialog->SetMultiSelect(false);
        m_openDialog->AddFilter(std::make_unique<TKavDirectoryFilterDisplayAllObjects>());
        TKavDirectoryFilter *known =
            m_openDialog->AddFilter(std::make_unique<TKavDirectoryFilterDisplayKnownObjects>());
        m_openDialog->AddFilter(std::make_unique<TKavDirectoryFilterDisplayKnownLists>());
        m_openDialog->AddFilter(std::make_unique<TKavDirectoryFilterDisplayAllSearchObjects>());
        m_openDialog->SetFilter(known);
        m_openDialog->OnObjectOperation = [this](QObject *Sender, TKavDirectoryContentObject *Obj,
                                                 TKavDirectoryOperation *Operation, bool &Handled) {
            OnObjectOperation(Sender, Obj, Operation, Handled);
        };
        if (m_userRoot)
            m_openDialog->SetDirectory(m_userRoot);
    }
    if (!m_openDialog->Execute())
        return;
    // The choices are taken as interfaces before anything is opened, since opening can change the
    // directories; a choice gone by then is skipped.
    QList<IKavDirectoryContentObjectPtr> chosen;
    for (int i = 0; i < m_openDialog->SelectedCount(); ++i)
        chosen.append(m_openDialog->GetSelected(i)->AsInterface());
    for (const IKavDirectoryContentObjectPtr &handle : chosen) {
        if (TKavDirectoryContentObject *obj = KavContentObjectOrNull(handle))
            OpenDirectoryContent(obj, true);
    }
}

TKavDirectorySaveDialog *TFormMain::saveDialog()
{
    if (m_saveDialog)
        return m_saveDialog;
    // Made on first use and kept, with the kind-0 list filter chosen at the start.
    m_saveDialog = new TKavDirectorySaveDialog(this);
    m_saveDialog->SetDirectoryController(&m_dataModule.DirectoryController());
    m_saveDialog->SetMultiSelect(false);
    m_saveDialog->OnCanCreateObject = &KavDBCanCreateObject;
    TKavDirectoryFilter *first = m_saveDialog->AddFilter(saveInListFilter(0));
    m_saveDialog->AddFilter(saveInListFilter(2));
    m_saveDialog->SetFilter(first);
    if (m_userRoot)
        m_saveDialog->SetDirectory(m_userRoot);
    return m_saveDialog;
}

void TFormMain::saveNew()
{
    // A new name typed in a saved-list directory: the list is made there for
    // the filter's table (a search list starts as an empty saved search).
    auto *directory = dynamic_cast<TKavDBSelectionDirectoryObject *>(m_saveDialog->GetDirectory());
    // This runs from the save dialog's own handler, so m_saveDialog already exists.
    auto *filter =
        dynamic_cast<TKavDirectoryFilterSaveInListOfTableType *>(m_saveDialog->GetFilter());
    if (!directory || !filter)
        return;
    // The name typed is trimmed before it is set on the new list.
    TKavDBSelectionObject *list = directory->CreateList(filter->TableId(), nullptr);
    KAV_ASSERT(list, "TFormMain.ActionSaveNew: the new list");
    list->SetName(m_saveDialog->GetObjectName().trimmed());
    // The query text is a fixed placeholder.
    if (filter->ListKind() == 2)
        list->SetQuery(QStringLiteral("<QUERY>"));
    // The new list is committed on the list session, so it is stored before the dialog selects it.
    m_dataModule.ListServices()->Commit();
    // Refreshed and then selected, so that the save action gets the new list as its content
    // object, which the assertion checks.
    m_saveDialog->Refresh();
    m_saveDialog->SelectObject(list);
    auto *save =
        qobject_cast<TKavDirectoryContentObjectSaveAction *>(Action(QStringLiteral("ActionSave")));
    KAV_ASSERT(save && save->GetContentObject(), "TFormMain.ActionSaveNew: content object");
}

void TFormMain::saveOpen()
{
    auto *save =
        qobject_cast<TKavDirectoryContentObjectSaveAction *>(Action(QStringLiteral("ActionSave")));
    // Only a list is recorded in "Sist brukt".
    const IKavDirectoryContentObjectPtr chosen = save ? save->GetContentObject() : nullptr;
    if (auto *entry = dynamic_cast<TKavDBSelectionObject *>(KavContentObjectOrNull(chosen))) {
        if (std::dynamic_pointer_cast<IKavDBList>(entry->AsInterface()))
            recordLastUsedList(entry);
    }
    // The open dialog, when it exists, follows to the directory the user saved in.
    if (m_openDialog && m_saveDialog->GetDirectory())
        m_openDialog->SetDirectory(m_saveDialog->GetDirectory());
}

// -------------------------------------------------------------- the rest

void TFormMain::reloadQuestion(bool Modules)
{
    // "&Avbryt" is the cancel button: Escape never closes the windows.
    const int answer = KavSuppressibleMessageDlg(
        QStringLiteral("Initialiser fremviserer"), TMsgDlgType::mtConfirmation,
        QStringLiteral("Denne operasjonen vil lukke alle vindu."), {},
        {QStringLiteral("&Avbryt"), QStringLiteral("&Lukk vindu")}, 0, 0, QString());
    // Button 1 is "&Lukk vindu"; any other answer, or a window that refuses to close, stops here.
    if (answer != 1 || !CloseAllChildWindows())
        return;
    // The modules dialog opens only after every window is closed, and only when one is installed.
    if (Modules) {
        if (const auto dialog = KavModulesDialog())
            dialog(this);
    }
}

void TFormMain::resetMessages()
{
    // Button 0 is "&Vis meldinger"; only that answer makes every hidden message show again.
    const int answer = KavSuppressibleMessageDlg(
        QStringLiteral("Vis meldinger"), TMsgDlgType::mtConfirmation,
        QStringLiteral("Vil du vise alle tidlegere skjulte meldinger?"), {},
        {QStringLiteral("&Vis meldinger"), QStringLiteral("&Avbryt")}, 0, 1, QString());
    if (answer == 0)
        KavResetSuppressedMessages(kavHiddenMessagesKey());
}

void TFormMain::showAbout()
{
    KavShowAboutBox(this);
}

void TFormMain::openSqlWindow()
{
    // Its own session: the main session's logon, the password from libpq's
    // password file, else the window's own logon dialog.
    LogonData logon = m_dataModule.MainSession().logon();
    // The password is cleared, so the SQL window's session finds it the way the comment above
    // describes.
    logon.password.clear();
    const int before = int(m_mdiArea->subWindowList().size());
    TKAVFormSQL::Open(m_mdiArea, logon);
    afterOperation(before);
}

// The password change goes through the DB services' logon dialog.
void TFormMain::setPassword()
{
    m_dataModule.DBServices()->ShowLogonDialog();
}

} // namespace kav
