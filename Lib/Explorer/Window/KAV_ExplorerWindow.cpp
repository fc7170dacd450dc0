/*
 * Builds the explorer widget and routes its list viewer's events: a menu, a tool panel with the
 * path combo and up button, a splitter with the tree and the content list, a dialog panel with
 * name field, type combo and OK/Cancel, and a status bar. The list viewer is the hub: the
 * navigators follow it, and its operation events go first to the owner's
 * OnOperation/OnObjectOperation and then, when no one has handled them, to runOnSelection.
 * m_options drives which parts show through applyOptions; inside an MDI sub-window of a main
 * window the menu moves into the main menu bar while the sub-window is active. Filters are owned
 * in m_filters and mirrored by index in the type combo, and OK/Cancel only record a result and
 * emit modalResultSet for a dialog to act on.
 */
#include "Lib/Explorer/Window/KAV_ExplorerWindow.h"

#include "Lib/Explorer/KAV_ExplorerDelete.h"
#include "Lib/Explorer/Views/KAV_ExplorerNavigators.h"
#include "Lib/Explorer/Views/KAV_ExplorerViews.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Platform/KavExceptions.h"

#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kav {

namespace {

// Dynamic property that orders menus in a main window's menu bar; the explorer's own menu carries
// group 30, and updateMergedMenu inserts it before the first item whose group is above 30.
const char *kMenuGroupProperty = "kavMenuGroup";

// A lowered header box with one label.
QLabel *headerBox(QWidget *Parent, QVBoxLayout *Layout)
{
    // Returns the label so the caller can change its text: the tree panel's label keeps "Alle
    // kataloger", while the content panel's label later shows the current path.
    auto *box = new QFrame(Parent);
    box->setFrameShape(QFrame::Panel);
    box->setFrameShadow(QFrame::Sunken);
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(4, 2, 4, 2);
    auto *label = new QLabel(QStringLiteral("Alle kataloger"), box);
    boxLayout->addWidget(label);
    Layout->addWidget(box);
    return label;
}

// Accepts either the MDI area itself or a main window whose central widget is one; for any other
// owner, including null, it returns null and CreateWindow falls back to a top-level window.
QMdiArea *mdiAreaOf(QWidget *Owner)
{
    if (auto *area = qobject_cast<QMdiArea *>(Owner))
        return area;
    if (auto *main = qobject_cast<QMainWindow *>(Owner))
        return qobject_cast<QMdiArea *>(main->centralWidget());
    return nullptr;
}

} // namespace

QString KavFilterNotFoundText()
{
    return QStringLiteral("Filteret eksisterer ikke");
}

TKavDirectoryExplorer::TKavDirectoryExplorer(QWidget *Parent)
    : QWidget(Parent), m_options(KavDefaultExplorerOptions()),
      m_explorerCaption(QStringLiteral("Utforsker"))
{
    // Parts must exist before applyOptions, which shows and hides them and sets the check marks;
    // the caption comes last so an existing sub-window would get it too.
    buildParts();
    applyOptions();
    applyCaption(m_explorerCaption);
}

TKavDirectoryExplorer::~TKavDirectoryExplorer() = default;

void TKavDirectoryExplorer::buildParts()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The menu: "Utforsker" with the two view items.
    m_menuBar = new QMenuBar(this);
    m_menu = new QMenu(QStringLiteral("Utforsker"), this);
    m_menu->menuAction()->setProperty(kMenuGroupProperty, 30);
    m_toolBarItem = m_menu->addAction(QStringLiteral("Knapperad"));
    m_toolBarItem->setCheckable(true);
    m_statusBarItem = m_menu->addAction(QStringLiteral("Statuslinje"));
    m_statusBarItem->setCheckable(true);
    connect(m_toolBarItem, &QAction::triggered, this, [this] {
        // The toggled option set goes through SetOptions so the panels, check marks and merged
        // menu all follow in one place.
        KavGuarded([this] { SetOptions(KavToggleExplorerOption(m_options, eoToolBar)); });
    });
    connect(m_statusBarItem, &QAction::triggered, this, [this] {
        KavGuarded([this] { SetOptions(KavToggleExplorerOption(m_options, eoStatusBar)); });
    });
    // "Oppdater" (F5) reads the shown directory again: what others have
    // changed since it was read. The key works wherever the focus is in the
    // explorer, also while its menu stands in a main window's menu bar.
    m_menu->addSeparator();
    m_refreshItem = m_menu->addAction(QStringLiteral("Oppdater"));
    m_refreshItem->setShortcut(QKeySequence(Qt::Key_F5));
    m_refreshItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_refreshItem);
    connect(m_refreshItem, &QAction::triggered, this, [this] { KavGuarded([this] { Reread(); }); });
    m_menuBar->addMenu(m_menu);
    layout->setMenuBar(m_menuBar);

    // The list viewer first: the navigators follow it.
    m_viewer = new TKavDirectoryContentListViewer(this);

    // Tool panel: the path combo, and 10 pixels to its right the up button.
    m_toolPanel = new QWidget(this);
    auto *toolLayout = new QHBoxLayout(m_toolPanel);
    toolLayout->setContentsMargins(0, 2, 0, 2);
    toolLayout->setSpacing(10);
    m_comboNavigator = new TKavDirectoryNavigatorComboBox(m_toolPanel);
    m_upButton = new TKavDirectoryNavigatorUpBtn(m_toolPanel);
    toolLayout->addWidget(m_comboNavigator, 1);
    toolLayout->addWidget(m_upButton);
    toolLayout->addStretch(1);
    layout->addWidget(m_toolPanel);

    // The tree panel at the left, the content panel filling the rest.
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_treePanel = new QWidget(m_splitter);
    auto *treeLayout = new QVBoxLayout(m_treePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    headerBox(m_treePanel, treeLayout);
    m_treeNavigator = new TKavDirectoryNavigatorTreeView(m_treePanel);
    treeLayout->addWidget(m_treeNavigator, 1);

    auto *contentPanel = new QWidget(m_splitter);
    auto *contentLayout = new QVBoxLayout(contentPanel);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_contentHeader = headerBox(contentPanel, contentLayout);
    m_viewer->setParent(contentPanel);
    contentLayout->addWidget(m_viewer, 1);
    m_splitter->addWidget(m_treePanel);
    m_splitter->addWidget(contentPanel);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 2);
    layout->addWidget(m_splitter, 1);

    // Dialog panel: name field and type combo at the left, the buttons at the right.
    m_dialogPanel = new QWidget(this);
    auto *dialogLayout = new QGridLayout(m_dialogPanel);
    auto *nameLabel = new QLabel(QStringLiteral("Navn"), m_dialogPanel);
    auto *typeLabel = new QLabel(QStringLiteral("Type"), m_dialogPanel);
    const QFontMetrics metrics(nameLabel->font());
    // Both labels get the width of the wider text plus 20 pixels, so the name field and type combo
    // start in the same column whatever the label texts are.
    const int labelWidth = std::max(metrics.horizontalAdvance(nameLabel->text()),
                                    metrics.horizontalAdvance(typeLabel->text())) +
                           20;
    nameLabel->setMinimumWidth(labelWidth);
    typeLabel->setMinimumWidth(labelWidth);
    m_nameField = new QLineEdit(m_dialogPanel);
    m_nameField->setReadOnly(true);
    m_typeCombo = new QComboBox(m_dialogPanel);
    m_okButton = new QPushButton(QStringLiteral("Åpne"), m_dialogPanel);
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Avbryt"), m_dialogPanel);
    dialogLayout->addWidget(nameLabel, 0, 0);
    dialogLayout->addWidget(m_nameField, 0, 1);
    dialogLayout->addWidget(typeLabel, 1, 0);
    dialogLayout->addWidget(m_typeCombo, 1, 1);
    dialogLayout->addWidget(m_okButton, 0, 2);
    dialogLayout->addWidget(m_cancelButton, 1, 2);
    dialogLayout->setColumnStretch(1, 1);
    dialogLayout->setHorizontalSpacing(10);
    layout->addWidget(m_dialogPanel);
    // The buttons only record the result and emit modalResultSet; whether and when a window closes
    // is left to whoever listens to that signal.
    connect(m_okButton, &QPushButton::clicked, this, [this] { SetModalResult(QDialog::Accepted); });
    connect(m_cancelButton, &QPushButton::clicked, this,
            [this] { SetModalResult(QDialog::Rejected); });
    // The combo index equals the m_filters index because AddFilter appends to both in the same
    // order; activated fires only on a user choice, not on setCurrentIndex in SetFilter.
    connect(m_typeCombo, &QComboBox::activated, this, [this](int Index) {
        KavGuarded([this, Index] { SetFilter(GetFilterByIndex(Index)); });
    });

    // Status bar with its size grip and two panels (the first 150 pixels wide).
    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(true);
    auto *first = new QLabel(m_statusBar);
    first->setFixedWidth(150);
    m_statusBar->addWidget(first);
    m_statusBar->addWidget(new QLabel(m_statusBar), 1);
    layout->addWidget(m_statusBar);

    // The navigators follow the list viewer; the tree's own events stay unassigned.
    m_treeNavigator->SetContentViewer(m_viewer);
    m_comboNavigator->SetContentViewer(m_viewer);
    m_upButton->SetContentViewer(m_viewer);

    m_viewer->SetOnOperation(
        [this](QObject *Sender, TKavDirectoryOperation *Operation, bool &Handled) {
            viewerOperation(Sender, Operation, Handled);
        });
    m_viewer->SetOnObjectOperation(
        [this](QObject *Sender, TKavDirectoryContentObject *Obj, TKavDirectoryOperation *Operation,
               bool &Handled) { viewerObjectOperation(Sender, Obj, Operation, Handled); });
    m_viewer->SetOnDirectoryChanged([this](QObject *Sender) { viewerDirectoryChanged(Sender); });
    m_viewer->OnSelectObject = [this](QObject *Sender, TKavDirectoryContentObject *Obj,
                                      bool Selected) { viewerSelectObject(Sender, Obj, Selected); };

    resize(600, 400);
    // 200 plus 400 fills the 600-pixel width from resize, in the same 1:2 ratio as the stretch
    // factors.
    m_splitter->setSizes({200, 400});
}

TKavDirectoryExplorer *TKavDirectoryExplorer::CreateWindow(QWidget *Owner)
{
    // Made without parent: in the MDI case the sub-window becomes its parent through setWidget;
    // otherwise setParent makes Owner its window parent.
    auto *explorer = new TKavDirectoryExplorer;
    // Kept so that windows opened from runOnSelection are placed the same way as this one.
    explorer->m_owner = Owner;
    if (QMdiArea *area = mdiAreaOf(Owner)) {
        auto *sub = new QMdiSubWindow;
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWidget(explorer);
        area->addSubWindow(sub);
        // Called after addSubWindow so that Sub->mdiArea() is known and the activation signal can
        // be connected.
        explorer->placeInSubWindow(sub);
        sub->show();
    } else {
        explorer->setParent(Owner, Qt::Window);
        explorer->setAttribute(Qt::WA_DeleteOnClose);
        explorer->show();
    }
    return explorer;
}

// Hooks subWindowActivated so the menu moves in and out of the main menu bar as activation
// changes, then reapplies the options because mainWindow() may now be non-null and the explorer's
// own menu bar must hide.
void TKavDirectoryExplorer::placeInSubWindow(QMdiSubWindow *Sub)
{
    m_subWindow = Sub;
    Sub->setWindowTitle(windowTitle());
    if (QMdiArea *area = Sub->mdiArea())
        connect(area, &QMdiArea::subWindowActivated, this, [this] { updateMergedMenu(); });
    applyOptions();
}

// Null unless the explorer sits in a sub-window of an MDI area whose top window is a QMainWindow.
QMainWindow *TKavDirectoryExplorer::mainWindow() const
{
    if (!m_subWindow || !m_subWindow->mdiArea())
        return nullptr;
    return qobject_cast<QMainWindow *>(m_subWindow->mdiArea()->window());
}

void TKavDirectoryExplorer::updateMergedMenu()
{
    QMainWindow *main = mainWindow();
    if (!main)
        return;
    QAction *item = m_menu->menuAction();
    QMenuBar *bar = main->menuBar();
    // m_subWindow is known non-null here, since mainWindow returned a window only through it.
    const bool active = m_subWindow && m_subWindow->mdiArea()->activeSubWindow() == m_subWindow;
    const bool wanted = active && m_options.testFlag(eoMenu);
    const bool present = bar->actions().contains(item);
    // Example: bar items with groups 10, 20 and 40 give insertion before the group-40 item; items
    // without the property are skipped; when none is above 30, before stays null and insertAction
    // appends.
    if (wanted && !present) {
        // In menu-group order among the items that name their group.
        QAction *before = nullptr;
        for (QAction *a : bar->actions()) {
            const QVariant group = a->property(kMenuGroupProperty);
            if (group.isValid() && group.toInt() > 30) {
                before = a;
                break;
            }
        }
        bar->insertAction(before, item);
    } else if (!wanted && present) {
        bar->removeAction(item);
    }
}

TKavDirectoryController *TKavDirectoryExplorer::DirectoryController() const
{
    return m_viewer->GetDirectoryController();
}

void TKavDirectoryExplorer::SetDirectoryController(TKavDirectoryController *Value)
{
    m_viewer->SetDirectoryController(Value);
}

TKavDirectoryObject *TKavDirectoryExplorer::Directory() const
{
    return m_viewer->GetDirectory();
}

void TKavDirectoryExplorer::SetDirectory(TKavDirectoryObject *Value)
{
    m_viewer->SetDirectory(Value);
}

void TKavDirectoryExplorer::SetOptions(TKavDirectoryExplorerOptions Value)
{
    m_options = Value;
    applyOptions();
}

void TKavDirectoryExplorer::applyOptions()
{
    // KavExplorerParts turns the option flags into the visible parts and check states, so the
    // check marks may differ from the panels' visibility.
    const TKavExplorerParts parts = KavExplorerParts(m_options);
    m_treePanel->setVisible(parts.TreePanel);
    m_statusBar->setVisible(parts.StatusBar);
    m_statusBarItem->setChecked(parts.StatusBarChecked);
    m_toolPanel->setVisible(parts.ToolPanel);
    m_toolBarItem->setChecked(parts.ToolBarChecked);
    // In a main window's menu bar the menu comes and goes with the sub-window.
    m_menuBar->setVisible(parts.Menu && !mainWindow());
    // The action itself also hides when the menu option is off, so a merged menu does not show in
    // the main bar either.
    m_menu->menuAction()->setVisible(parts.Menu);
    updateMergedMenu();
    m_dialogPanel->setVisible(parts.DialogPanel);
}

void TKavDirectoryExplorer::SetExplorerCaption(const QString &Value)
{
    m_explorerCaption = Value;
    applyCaption(Value);
}

void TKavDirectoryExplorer::applyCaption(const QString &Caption)
{
    setWindowTitle(Caption);
    if (m_subWindow)
        m_subWindow->setWindowTitle(Caption);
}

bool TKavDirectoryExplorer::MultiSelect() const
{
    return m_viewer->MultiSelect();
}

void TKavDirectoryExplorer::SetMultiSelect(bool Value)
{
    m_viewer->SetMultiSelect(Value);
}

TKavDirectoryFilter *TKavDirectoryExplorer::AddFilter(std::unique_ptr<TKavDirectoryFilter> Filter)
{
    // A null filter fails the assertion; otherwise ownership moves into a shared_ptr so the
    // closure made in SetFilter can keep the filter alive.
    KAV_ASSERT(Filter, "Assertion failure");
    TKavDirectoryFilter *filter = Filter.get();
    m_filters.push_back(std::shared_ptr<TKavDirectoryFilter>(std::move(Filter)));
    m_typeCombo->addItem(filter->Caption);
    // The first filter added becomes the current one, so a list with filters always has one
    // applied.
    if (!m_filter)
        SetFilter(filter);
    return filter;
}

void TKavDirectoryExplorer::SetFilter(TKavDirectoryFilter *Filter)
{
    // Linear search by pointer; a null or foreign filter leaves index at -1, and the throw below
    // then leaves the current filter and combo unchanged.
    int index = -1;
    for (size_t i = 0; i < m_filters.size(); ++i)
        if (Filter && m_filters[i].get() == Filter)
            index = int(i);
    if (index < 0)
        throw EKavError(KavFilterNotFoundText(), QStringLiteral("TKavDirectoryExplorer.SetFilter"));
    m_filter = Filter;
    m_typeCombo->setCurrentIndex(index);
    // The filter's test as it stands when the list asks (a filter may set it
    // late); the list keeps the filter alive as long as it may ask.
    m_viewer->SetObjectFilter([Filter = m_filters[size_t(index)]](
                                  QObject *Sender, TKavDirectoryContentObject *Obj, bool &Accept) {
        if (Filter->OnFilter)
            Filter->OnFilter(Sender, Obj, Accept);
    });
}

TKavDirectoryFilter *TKavDirectoryExplorer::GetFilter() const
{
    return m_filter;
}

int TKavDirectoryExplorer::FilterCount() const
{
    return int(m_filters.size());
}

TKavDirectoryFilter *TKavDirectoryExplorer::GetFilterByIndex(int Index) const
{
    // Callers must pass 0 to FilterCount()-1; there is no null answer for a bad index.
    KAV_ASSERT(Index >= 0 && Index < FilterCount(), "Assertion failure");
    return m_filters[size_t(Index)].get();
}

int TKavDirectoryExplorer::SelectedCount() const
{
    return m_viewer->SelectedCount();
}

TKavDirectoryContentObject *TKavDirectoryExplorer::GetSelected(int Index) const
{
    return m_viewer->GetSelected(Index);
}

// Same as GetSelected but turns an EKavError from the viewer into null, for callers that must not
// throw, such as selection-signal handlers.
TKavDirectoryContentObject *TKavDirectoryExplorer::SelectedOrNull(int Index) const
{
    try {
        return m_viewer->GetSelected(Index);
    } catch (const EKavError &) {
        return nullptr;
    }
}

bool TKavDirectoryExplorer::SelectObject(TKavDirectoryContentObject *Obj)
{
    return m_viewer->SelectObject(Obj);
}

void TKavDirectoryExplorer::Refresh()
{
    m_viewer->Refresh();
}

// Without a shown directory F5 does nothing; the viewer is expected to show the reread content
// through its own updates.
void TKavDirectoryExplorer::Reread()
{
    if (TKavDirectoryObject *directory = m_viewer->GetDirectory())
        directory->Reread();
}

void TKavDirectoryExplorer::SetOnBuildObjectOperationList(TBuildObjectOperationListEvent Value)
{
    m_viewer->OnBuildObjectOperationList = std::move(Value);
}

// Emits on every call, also when the same result is set twice, so each click reaches the listener.
void TKavDirectoryExplorer::SetModalResult(int Result)
{
    m_modalResult = Result;
    emit modalResultSet(Result);
}

// ------------------------------------------------------------- viewer events

void TKavDirectoryExplorer::viewerOperation(QObject *Sender, TKavDirectoryOperation *Operation,
                                            bool &Handled)
{
    KAV_ASSERT(Sender == m_viewer, "Assertion failure");
    // Reset before asking the owner, so an owner that never sets the flag leaves the operation
    // unhandled.
    Handled = false;
    if (OnOperation)
        OnOperation(this, Operation, Handled);
    // With a null operation or an empty selection the viewer goes on with its own pass; the
    // explorer has nothing to plan.
    if (Handled || !Operation || m_viewer->SelectedCount() == 0)
        return;
    // What the explorer carried out here ends the operation, and so does a
    // failure (shown to the user): the viewer's pass over the selection must
    // not run it a second time.
    bool ran = true;
    KavGuarded([&] { ran = runOnSelection(Operation); });
    Handled = ran;
}

// Turns the selection into handles and name/is-directory pairs, asks KavPlanExplorerOperation
// which indexes to open in new windows, delete or show here, and carries these out in that order;
// returns whether the viewer should stop.
bool TKavDirectoryExplorer::runOnSelection(TKavDirectoryOperation *Operation)
{
    // The selection as handles, so that nothing below reaches a freed entry.
    std::vector<IKavDirectoryContentObjectPtr> handles;
    QList<TKavSelectedEntry> selection;
    for (int i = 0; i < m_viewer->SelectedCount(); ++i) {
        TKavDirectoryContentObject *entry = m_viewer->GetSelected(i);
        handles.push_back(entry->AsInterface());
        selection.append({entry->GetName(), dynamic_cast<TKavDirectoryObject *>(entry) != nullptr});
    }
    const TKavExplorerOperationPlan plan =
        KavPlanExplorerOperation(Operation->Name, m_options, selection);

    for (int index : plan.NewWindows) {
        auto *directory =
            dynamic_cast<TKavDirectoryObject *>(handles[size_t(index)]->GetContentObject());
        TKavDirectoryExplorer *window = CreateWindow(m_owner);
        // Each new window copies the owner's events, the options and the controller before its
        // directory is set, so the first directory change already sees them.
        window->OnOperation = OnOperation;
        window->OnObjectOperation = OnObjectOperation;
        window->SetOptions(m_options);
        window->SetDirectoryController(DirectoryController());
        window->SetDirectory(directory);
    }

    bool handled = plan.Handled;
    if (!plan.Deletes.isEmpty()) {
        QList<TKavDirectoryContentObject *> doomed;
        for (int index : plan.Deletes)
            doomed.append(handles[size_t(index)]->GetContentObject());
        // The controller comes from the root of the first entry to delete, falling back to the
        // explorer's own; with no controller at all nothing is deleted, yet the operation still
        // counts as handled.
        TKavDirectoryController *controller = nullptr;
        if (auto *root = dynamic_cast<TKavDirectoryObject *>(doomed.first()->GetRoot()))
            controller = root->GetDirectoryController();
        if (!controller)
            controller = DirectoryController();
        // One question for the whole command; "Avbryt" deletes nothing.
        if (controller)
            KavDeleteObjectsAsked(controller, doomed);
        handled = true;
    }

    // A negative ShowHere means the plan keeps the current directory.
    if (plan.ShowHere >= 0)
        m_viewer->SetDirectory(dynamic_cast<TKavDirectoryObject *>(
            handles[size_t(plan.ShowHere)]->GetContentObject()));
    return handled;
}

// Only forwards to the owner; the explorer adds no behaviour of its own for per-object operations,
// and Sender is not checked here.
void TKavDirectoryExplorer::viewerObjectOperation(QObject *Sender, TKavDirectoryContentObject *Obj,
                                                  TKavDirectoryOperation *Operation, bool &Handled)
{
    Q_UNUSED(Sender);
    Handled = false;
    if (OnObjectOperation)
        OnObjectOperation(this, Obj, Operation, Handled);
}

void TKavDirectoryExplorer::viewerDirectoryChanged(QObject *Sender)
{
    KAV_ASSERT(Sender == m_viewer, "Assertion failure");
    TKavDirectoryObject *directory = m_viewer->GetDirectory();
    // Without a directory the header and caption keep their last text.
    if (!directory)
        return;
    const QString path = directory->GetPath();
    m_contentHeader->setText(path);
    // The window title is derived from the base caption, the options and the path, while
    // m_explorerCaption itself stays unchanged for the next directory.
    applyCaption(KavExplorerWindowCaption(m_explorerCaption, m_options, path));
}

// Rebuilds the name field from the whole current selection on each event, so Obj and Selected are
// not needed.
void TKavDirectoryExplorer::viewerSelectObject(QObject *Sender, TKavDirectoryContentObject *Obj,
                                               bool Selected)
{
    Q_UNUSED(Obj);
    Q_UNUSED(Selected);
    KAV_ASSERT(Sender == m_viewer, "Assertion failure");
    // Called from the list's selection signals: an entry freed meanwhile is
    // left out rather than raised into the event loop.
    QList<TKavSelectedEntry> selection;
    for (int i = 0; i < m_viewer->SelectedCount(); ++i)
        if (TKavDirectoryContentObject *entry = SelectedOrNull(i))
            selection.append(
                {entry->GetName(), dynamic_cast<TKavDirectoryObject *>(entry) != nullptr});
    m_nameField->setText(KavSelectedNamesText(selection));
}

} // namespace kav
