#pragma once

// The version maintenance dialog "Applikasjonsvedlikahald": the administrators'
// window over the stored versions of the running executable and of the
// packages (with the package versions each one requires), and over the viewer
// tables the viewer registry is read from. Everything is read and written on
// the session of the version control it is made with; each row written is
// committed at once.
//
// Pages and datasets:
//   "Applikasjon"  ApplicationDataSet (the versions of the running
//                  executable) and its detail ApplicationRequiredPackagesDataSet;
//   "Pakker"       PackagesDataSet (chosen by the radio buttons "Pakker med
//                  framvisarar" / "Alle pakker"), its detail
//                  PackageVersionDataSet and that one's detail
//                  PackageRequiredPackagesDataSet, with the package folder;
//   "Framvisarar"  ViewerDataSet with its tables (ViewerTableDataSet), and
//                  TableDataSet with its viewers (TableViewerDataSet).
// Version rows only change their access role or are deleted; a package row is
// only deleted (with everything that names it, KavVersionTableWrites.h);
// viewer rows are added, changed and deleted freely. Adding or changing what
// may not be: "Du kan ikke legge til eller fjerne rader".
//
// Main thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace kav {

class DataSet;
class DataSetNavigator;
class KavGrid;
class PgSession;
class TKavModuleVersionControl;

class TVersionControlDlg : public QDialog
{
    Q_OBJECT

public:
    // Refused with "Versjonskontroll initialisert med feil constructor": the
    // dialog needs a version control.
    explicit TVersionControlDlg(QWidget *Owner);
    // Works on Control's session (asserted), opens every dataset and shows
    // the package folder.
    TVersionControlDlg(QWidget *Owner, TKavModuleVersionControl *Control);
    ~TVersionControlDlg() override;

    // Refreshes every dataset and shows the dialog modally; true when closed
    // with "OK".
    bool Execute();

    // "&Frisk opp": the executable's versions, the package list (by the
    // radio buttons) with its details, the lookups, the viewers and the tables.
    void RefreshAll();
    // "Registrer &applikasjon": the running executable as a new version.
    void RegisterApplication();
    // "Registrer &pakker": the files chosen (ChooseFiles) as new package
    // versions, each with the viewers its package holds.
    void RegisterPackages();
    // Registers the files and records their viewers (what "Registrer &pakker"
    // does once files are chosen).
    void RegisterPackageFiles(const QStringList &Files);
    // "Synkroniser pakker": every module downloaded, then the program restarts
    // through the updater with the logon "-u user/@database".
    void SynchronizePackages();
    // "Velg...": the package folder.
    void ChooseBplDirectory();

    // How files are chosen for "Registrer &pakker" (caption, start folder,
    // filter in Qt's form); the default is the file dialog. Tests replace it.
    using TFileChooser = std::function<QStringList(QWidget *Parent, const QString &Caption,
                                                   const QString &Start, const QString &Filter)>;
    void SetFileChooser(TFileChooser Chooser) { m_chooseFiles = std::move(Chooser); }
    // The viewer names (comma-separated) of the package registered at
    // start-up under an entry name; the default asks the host's package list.
    using TViewerNamesOf = std::function<QString(const QString &EntryName)>;
    void SetViewerNamesOf(TViewerNamesOf ViewerNamesOf)
    {
        m_viewerNamesOf = std::move(ViewerNamesOf);
    }

    // The parts, for the main window and tests.
    TKavModuleVersionControl &VersionControl() const { return *m_control; }
    PgSession &Session() const { return *m_session; }
    DataSet *ApplicationDataSet() const { return m_application; }
    DataSet *ApplicationRequiredPackagesDataSet() const { return m_applicationRequired; }
    DataSet *PackagesDataSet() const { return m_packages; }
    DataSet *PackageVersionDataSet() const { return m_packageVersions; }
    DataSet *PackageRequiredPackagesDataSet() const { return m_packageRequired; }
    DataSet *ViewerDataSet() const { return m_viewers; }
    DataSet *ViewerTableDataSet() const { return m_viewerTables; }
    DataSet *TableDataSet() const { return m_tables; }
    DataSet *TableViewerDataSet() const { return m_tableViewers; }
    DataSet *TableLookupDataSet() const { return m_tableLookup; }
    DataSet *ViewerLookupDataSet() const { return m_viewerLookup; }
    // The grid showing a dataset (null for the lookups).
    KavGrid *GridOf(const DataSet *Data) const;
    // The navigator over a dataset (null where there is none).
    DataSetNavigator *NavigatorOf(const DataSet *Data) const;
    // The chooser that sets the looked-up key of the current row of a viewer's
    // tables (by table name) or of a table's viewers (by viewer name).
    QComboBox *LookupChooserOf(const DataSet *Data) const;
    QTabWidget *Pages() const { return m_pages; }
    QString BplDirectoryText() const;

    // The text shown for an error of the dialog's work: a refusal of the
    // server for want of rights says so first.
    static QString ErrorText(const std::exception &Error);

private:
    void buildForm();
    void makeDataSets();
    void openAll();
    void reopenPackages();
    void showError(const QString &Text) const;
    QComboBox *lookupChooser(QWidget *Parent, DataSet *Data, const QString &KeyField,
                             DataSet *Lookup, const QString &LookupKey, const QString &LookupText);
    void fillChoosers();
    void followChoosers();
    bool guarded(const std::function<void()> &Work) const;
    // After registering: commit, the message, refresh; an error rolls back
    // and is shown.
    void registerAndCommit(const std::function<void()> &Work);
    QString executableName() const;

    TKavModuleVersionControl *m_control = nullptr;
    PgSession *m_session = nullptr;
    TFileChooser m_chooseFiles;
    TViewerNamesOf m_viewerNamesOf;
    QString m_fileFolder;

    DataSet *m_application = nullptr;
    DataSet *m_applicationRequired = nullptr;
    DataSet *m_packages = nullptr;
    DataSet *m_packageVersions = nullptr;
    DataSet *m_packageRequired = nullptr;
    DataSet *m_viewers = nullptr;
    DataSet *m_viewerTables = nullptr;
    DataSet *m_tables = nullptr;
    DataSet *m_tableViewers = nullptr;
    DataSet *m_tableLookup = nullptr;
    DataSet *m_viewerLookup = nullptr;

    QTabWidget *m_pages = nullptr;
    QRadioButton *m_withViewers = nullptr;
    QRadioButton *m_allPackages = nullptr;
    QLineEdit *m_bplDirectory = nullptr;
    QList<QPair<KavGrid *, DataSet *>> m_grids;
    QList<QPair<DataSetNavigator *, DataSet *>> m_navigators;
    struct LookupChooser
    {
        QComboBox *combo;
        DataSet *data;
        QString keyField;
        DataSet *lookup;
        QString lookupKey;
        QString lookupText;
    };
    QList<LookupChooser> m_choosers;
};

// The viewer names of the package the host registered at start-up under
// EntryName (upper-cased); empty when there is none.
QString KavRegisteredPackageViewerNames(const QString &EntryName);

// Installs the dialog as what the main window's "&Moduler .." opens
// (KavSetModulesDialog): one dialog over the program's version control, made
// at its first opening and kept; each opening refreshes it.
void KavInstallModulesDialog();

} // namespace kav
