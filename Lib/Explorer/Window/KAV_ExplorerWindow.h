#pragma once

// The explorer window: a directory tree, a path combo and an up button that
// follow a content list viewer, all over one directory controller. The main
// window opens explorers as sub-windows of its MDI area to browse the data
// sources, directories, lists and tools; the open and save dialogs hold one
// inside them. The explorer itself only explores and deletes; every other
// operation goes to its owner through OnOperation and OnObjectOperation.
//
// The explorer is a widget. CreateWindow puts one in a window of its own (a
// sub-window of the owner's MDI area, or a top-level window), freed when it
// is closed. While its sub-window is the active one, its "Utforsker" menu
// stands in the main window's menu bar (with eoMenu); elsewhere the explorer
// shows the menu in a menu bar of its own.

#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Explorer/Window/KAV_ExplorerWindowRules.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMdiArea;
class QMenu;
class QMenuBar;
class QPushButton;
class QSplitter;
class QStatusBar;

namespace kav {

class TKavDirectoryContentListViewer;
class TKavDirectoryNavigatorComboBox;
class TKavDirectoryNavigatorTreeView;
class TKavDirectoryNavigatorUpBtn;

// The raised text of SetFilter for a filter the explorer was not given.
QString KavFilterNotFoundText(); // "Filteret eksisterer ikke"

class TKavDirectoryExplorer : public QWidget
{
    Q_OBJECT

public:
    explicit TKavDirectoryExplorer(QWidget *Parent = nullptr);
    ~TKavDirectoryExplorer() override;

    // A new explorer in a window of its own, shown, freed when closed: a
    // sub-window of Owner's MDI area when Owner is (or is a main window whose
    // central widget is) a QMdiArea, else a top-level window with Owner as
    // its parent.
    static TKavDirectoryExplorer *CreateWindow(QWidget *Owner);
    // What CreateWindow was given (new windows of this one go there too).
    QWidget *Owner() const { return m_owner; }
    // The sub-window holding the explorer, null when it is not in one.
    QMdiSubWindow *SubWindow() const { return m_subWindow; }

    TKavDirectoryController *DirectoryController() const;
    // Registers the list viewer with the controller, which shows the root.
    void SetDirectoryController(TKavDirectoryController *Value);
    TKavDirectoryObject *Directory() const;
    void SetDirectory(TKavDirectoryObject *Value);

    TKavDirectoryExplorerOptions Options() const { return m_options; }
    // Stores the set and shows or hides the parts it names (see the rules).
    void SetOptions(TKavDirectoryExplorerOptions Value);

    QString ExplorerCaption() const { return m_explorerCaption; }
    // Stores the text and makes it the window caption.
    void SetExplorerCaption(const QString &Value);

    bool MultiSelect() const;
    void SetMultiSelect(bool Value);

    // The filters of the type combo, owned by the explorer. The first one
    // added is chosen.
    TKavDirectoryFilter *AddFilter(std::unique_ptr<TKavDirectoryFilter> Filter);
    // Raises "Filteret eksisterer ikke" for a filter the explorer does not hold.
    void SetFilter(TKavDirectoryFilter *Filter);
    // The chosen filter, null before the first one is added.
    TKavDirectoryFilter *GetFilter() const;
    int FilterCount() const;
    TKavDirectoryFilter *GetFilterByIndex(int Index) const;

    // The list viewer's.
    int SelectedCount() const;
    TKavDirectoryContentObject *GetSelected(int Index) const;
    // The same, null for an entry freed meanwhile.
    TKavDirectoryContentObject *SelectedOrNull(int Index) const;
    bool SelectObject(TKavDirectoryContentObject *Obj);
    void Refresh();
    // "Oppdater": the shown directory read again (TKavDirectoryObject::Reread).
    void Reread();

    // The owner's events (Sender: the explorer).
    TKavOperationEvent OnOperation;
    TKavOperationObjectEvent OnObjectOperation;
    // The list viewer's event: run whenever the popup of the selected
    // entries is built.
    void SetOnBuildObjectOperationList(TBuildObjectOperationListEvent Value);

    // The dialog panel's result: set by its buttons (QDialog::Accepted for
    // the OK button, Rejected for "Avbryt") or by the owner; each setting is
    // announced by modalResultSet. The explorer never closes itself on it.
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int Result);

    // The parts, for the owner and for tests.
    TKavDirectoryContentListViewer *ListViewer() const { return m_viewer; }
    TKavDirectoryNavigatorTreeView *TreeNavigator() const { return m_treeNavigator; }
    TKavDirectoryNavigatorComboBox *ComboNavigator() const { return m_comboNavigator; }
    TKavDirectoryNavigatorUpBtn *UpButton() const { return m_upButton; }
    QWidget *ToolPanel() const { return m_toolPanel; }
    QWidget *TreePanel() const { return m_treePanel; }
    QLabel *ContentHeader() const { return m_contentHeader; }
    QWidget *DialogPanel() const { return m_dialogPanel; }
    QLineEdit *NameField() const { return m_nameField; }
    QComboBox *TypeCombo() const { return m_typeCombo; }
    QPushButton *OkButton() const { return m_okButton; }
    QPushButton *CancelButton() const { return m_cancelButton; }
    QStatusBar *StatusBar() const { return m_statusBar; }
    QMenu *ExplorerMenu() const { return m_menu; }
    QAction *ToolBarItem() const { return m_toolBarItem; }
    QAction *StatusBarItem() const { return m_statusBarItem; }
    QAction *RefreshItem() const { return m_refreshItem; }
    // The explorer's own menu bar (hidden while the menu stands in a main
    // window's menu bar).
    QMenuBar *OwnMenuBar() const { return m_menuBar; }

signals:
    void modalResultSet(int Result);

private:
    void buildParts();
    void applyOptions();
    void applyCaption(const QString &Caption);
    // Puts the menu in the main window's menu bar while the sub-window is
    // active (with eoMenu), takes it out otherwise.
    void updateMergedMenu();
    QMainWindow *mainWindow() const;
    void placeInSubWindow(QMdiSubWindow *Sub);

    // The list viewer's events.
    void viewerOperation(QObject *Sender, TKavDirectoryOperation *Operation, bool &Handled);
    void viewerObjectOperation(QObject *Sender, TKavDirectoryContentObject *Obj,
                               TKavDirectoryOperation *Operation, bool &Handled);
    void viewerDirectoryChanged(QObject *Sender);
    void viewerSelectObject(QObject *Sender, TKavDirectoryContentObject *Obj, bool Selected);
    // The explorer's own part of an operation on the selection.
    bool runOnSelection(TKavDirectoryOperation *Operation);

    TKavDirectoryExplorerOptions m_options;
    QString m_explorerCaption;
    int m_modalResult = 0;
    QPointer<QWidget> m_owner;
    QPointer<QMdiSubWindow> m_subWindow;
    std::vector<std::shared_ptr<TKavDirectoryFilter>> m_filters;
    TKavDirectoryFilter *m_filter = nullptr;

    QMenuBar *m_menuBar = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_toolBarItem = nullptr;
    QAction *m_statusBarItem = nullptr;
    QAction *m_refreshItem = nullptr;
    QWidget *m_toolPanel = nullptr;
    TKavDirectoryNavigatorComboBox *m_comboNavigator = nullptr;
    TKavDirectoryNavigatorUpBtn *m_upButton = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_treePanel = nullptr;
    TKavDirectoryNavigatorTreeView *m_treeNavigator = nullptr;
    QLabel *m_contentHeader = nullptr;
    TKavDirectoryContentListViewer *m_viewer = nullptr;
    QWidget *m_dialogPanel = nullptr;
    QLineEdit *m_nameField = nullptr;
    QComboBox *m_typeCombo = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QStatusBar *m_statusBar = nullptr;
};

} // namespace kav
