#pragma once

// The main window: the MDI area that holds every other window, the menus
// (with the active child's menus merged in), the start menu of the data
// sources on a tool button, the navigator groups at the left, the task bar of
// open windows and the status bar. It opens what the user picks in the
// navigator, the explorer or the open dialog, keeps the recently used lists
// and search forms, stores its layout per user in the settings register, and
// closes every child window (and unregisters the viewers) before it closes.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QMimeData;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;

namespace kav {

class TKAVFdmMain;
class TKavDBSelectionDirectoryObject;
class TKavDBSelectionObject;
class TKavDBSelectionRootDirectoryObject;
class TKavDirectoryContentObject;
class TKavDirectoryExplorer;
class TKavDirectoryOpenDialog;
class TKavDirectorySaveDialog;
class TKavDirectoryObject;
class TKavDirectoryOperation;
class TKavMetaData_Table;
class TKavMetaData_TableCategory;
class TKavMainNavigator;

// The settings the main window keeps per user.
struct TKavMainWindowSettings
{
    bool Maximized = false;
    bool ViewStatusBar = true;
    bool ViewToolButtons = true;
    bool ViewNavigator = true;
    // The extra navigator groups: each directory id preceded by "#".
    QString NavigatorDirectories;
    // Where the window stood and how large it was when not maximised, as
    // QWidget::saveGeometry gives it (empty: the window's own size).
    QByteArray Geometry;
};

// The directory ids of a stored navigator setting, in order: the parts
// between "#" that are non-negative whole numbers (others are skipped).
QList<int> KavParseNavigatorDirectories(const QString &Stored);
// The stored form of directory ids: "#" before each.
QString KavFormatNavigatorDirectories(const QList<int> &DirectoryIds);

class TFormMain : public QMainWindow
{
    Q_OBJECT

public:
    // FormCreate: menus and actions, the start menu and the navigator groups
    // (left out when start-up was reduced), the settings read and applied,
    // the open and save dialogs. Installs its MDI area as the MDI host.
    explicit TFormMain(TKAVFdmMain &DataModule, QWidget *Parent = nullptr);
    ~TFormMain() override;

    TKAVFdmMain &DataModule() const { return m_dataModule; }
    QMdiArea *MdiArea() const { return m_mdiArea; }
    // The start menu of the data sources and the tool button that opens it.
    QMenu *StartMenu() const { return m_startMenu; }
    QToolButton *StartButton() const { return m_startButton; }
    // A menu-bar or tool-bar action by its object name ("ActionExit", ...).
    QAction *Action(const QString &Name) const;
    // The status bar panels: 0 the hint, 1 free, 2 "user@database".
    QLabel *StatusPanel(int Index) const;
    void SetLogonText(const QString &Text);

    // How long the parts of creation that read the database took (name,
    // milliseconds): "Innstillinger", "Startmeny", "Navigator".
    const QList<QPair<QString, double>> &StepTimes() const { return m_stepTimes; }

    // The settings as they were read at creation.
    const TKavMainWindowSettings &ReadSettings() const { return m_readSettings; }
    // The settings as the window stands now (what closing writes).
    TKavMainWindowSettings CurrentSettings() const;

    // The user's directories found at creation (null when start-up was reduced
    // or the navigator could not be built).
    TKavDBSelectionRootDirectoryObject *SelectionRoot() const { return m_selectionRoot; }
    TKavDBSelectionDirectoryObject *NavigatorDirectory() const { return m_navigatorDirectory; }
    TKavDBSelectionDirectoryObject *LastUsedDirectory() const { return m_lastUsedDirectory; }
    TKavDBSelectionDirectoryObject *UserRoot() const { return m_userRoot; }

    // The navigator groups' directories, in order (empty without navigator).
    QList<TKavDirectoryObject *> NavigatorDirectories() const;
    // Adds a group for a saved-list directory not yet shown (false when it is
    // shown already or no navigator is there).
    bool AddNavigatorDirectory(TKavDBSelectionDirectoryObject *Directory);
    bool RemoveNavigatorDirectory(TKavDirectoryObject *Directory);
    // The saved-list directories a drag carries when it may be dropped on the
    // navigator (every dragged entry a saved-list directory); empty otherwise.
    QList<TKavDBSelectionDirectoryObject *> NavigatorDropDirectories(const QMimeData *Data) const;
    // A drop of those on the navigator: each one not yet shown gets a group,
    // from the active group's place on (the place after the first group when
    // that is active); the first new place becomes the active group.
    void DropOnNavigator(const QList<TKavDBSelectionDirectoryObject *> &Directories);

    // The object-operation handler given to every explorer, navigator group
    // and the open dialog.
    void OnObjectOperation(QObject *Sender, TKavDirectoryContentObject *AnObject,
                           TKavDirectoryOperation *Operation, bool &Handled);
    // Opens (or, with Reuse, brings forward) what the content object stands
    // for; answers whether something was opened or shown.
    bool OpenDirectoryContent(TKavDirectoryContentObject *AnObject, bool Reuse);
    // A new explorer as a child window on the data module's controller.
    TKavDirectoryExplorer *NewExplorer();

    // Asks every child window that may hold unsaved work (IKavCloseQuery),
    // last to first; false as soon as one says no.
    bool ChildWindowsMayClose();
    // Closes every child window, last to first, once all of them have said
    // yes (ChildWindowsMayClose); false, with every window left open, when
    // one says no. Then unregisters the viewers; raises "Kan ikke lukke alle
    // vindu" when a window stays open all the same.
    bool CloseAllChildWindows();

    // The lists saved into through the list actions ("Lagre i plukkliste ...",
    // "Lagre i søkeliste ...") and reopened from here, the newest on top.
    QMenu *RecentListsMenu() const { return m_recentLists; }

    // The last-used directory's entries that the saved-lists drop-down
    // offers: plain pick lists, shortcuts resolved (a shortcut whose list is
    // gone is skipped).
    QList<TKavDBSelectionObject *> SavedListsChoices();

protected:
    void closeEvent(QCloseEvent *Event) override;
    bool event(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolBars();
    void buildStatusBar();
    void addApplicationMenuItems();
    void addCategoryMenu(QMenu *Parent, TKavMetaData_TableCategory *Category,
                         const QList<QImage> &Images, const QIcon &Folder);
    void initializeNavigator();
    void readSettings();
    void applySettings();
    void writeSettings();
    bool closeQuery();
    void subWindowActivated(QMdiSubWindow *Window);
    void mergeChildMenus(QWidget *Child);
    void afterOperation(int ChildCountBefore);
    void recordLastUsedList(TKavDBSelectionObject *List);
    void recordLastUsedList(int listId, const QString &name);
    void recordLastUsedSearchForm(TKavMetaData_Table *Table);
    void recordLastUsed(const std::function<bool(TKavDBSelectionObject *)> &Matches,
                        const std::function<TKavDBSelectionObject *()> &Create);
    void openDialog();
    // The save dialog, made at the first call.
    TKavDirectorySaveDialog *saveDialog();
    void saveNew();
    void saveOpen();
    bool browseTable(TKavMetaData_Table *Table, bool Reuse);
    void reloadQuestion(bool Modules);
    void resetMessages();
    void showAbout();
    void openSqlWindow();
    void setPassword();
    void fillOpenedLists();
    void fillSavedLists();
    void toggleNavigator();

    TKAVFdmMain &m_dataModule;
    bool m_reduced = false;
    // The user may administer users (the navigator's users' tool).
    bool m_usersAdministrator = false;
    QMdiArea *m_mdiArea = nullptr;
    QWidget *m_taskBar = nullptr;
    QSplitter *m_splitter = nullptr;
    QToolBar *m_toolBar = nullptr;
    QToolBar *m_windowsToolBar = nullptr;
    QToolBar *m_listsToolBar = nullptr;
    QPointer<TKavDirectoryOpenDialog> m_openDialog;
    QPointer<TKavDirectorySaveDialog> m_saveDialog;
    QToolButton *m_startButton = nullptr;
    QMenu *m_startMenu = nullptr;
    QMenu *m_openedLists = nullptr;
    QMenu *m_savedLists = nullptr;
    QMenu *m_recentLists = nullptr;
    QMenu *m_developerMenu = nullptr;
    QMenu *m_administrationMenu = nullptr;
    QMenu *m_windowMenu = nullptr;
    QList<QPointer<QAction>> m_mergedChildMenus;
    QLabel *m_statusPanels[3] = {};
    std::unique_ptr<TKavMainNavigator> m_navigator;
    TKavDBSelectionRootDirectoryObject *m_selectionRoot = nullptr;
    TKavDBSelectionDirectoryObject *m_navigatorDirectory = nullptr;
    TKavDBSelectionDirectoryObject *m_lastUsedDirectory = nullptr;
    TKavDBSelectionDirectoryObject *m_userRoot = nullptr;
    int m_startMenuImageOffset = 0;
    TKavMainWindowSettings m_readSettings;
    QList<QPair<QString, double>> m_stepTimes;
    bool m_closing = false;
};

} // namespace kav
