/*
 * Maintains the version registry for the running executable and its packages, and the viewers with
 * the tables they show, all through the version control's database session. makeDataSets builds
 * one dataset per list and links details to masters. Each dataset commits every posted row, and
 * its apply handler turns an insert, update, delete or lock into SQL, or into a refusal. buildForm
 * lays out three tabs of grids, navigators and lookup combo boxes and records which dataset each
 * one belongs to; openAll then reopens the datasets, masters before details, binds the widgets and
 * fills the combo boxes. Registration runs its work in one transaction that is committed or rolled
 * back, and every button reaches the user's screen through guarded, which shows any exception as
 * an error dialog.
 */
#include "Applikasjon/VersionDialog/KAVF_FDynamicVersionControl.h"

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/VersionDialog/KavVersionTableWrites.h"
#include "Applikasjon/Versions/KAV_DynamicModuleVersionControl.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavFileVersion.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kav {

namespace {

// Thrown by refuse for every insert a version or package list does not allow, and for updates of
// the package list.
const QString kRefused = QStringLiteral("Du kan ikke legge til eller fjerne rader");
const QString kRegistered = QStringLiteral("Registrering av moduler er utført");
const QString kRoleField = QStringLiteral("ktrl#les_rolle");
// Name of the calculated field that versionText adds to the version lists; the grids name the same
// field by its literal text.
const QString kVersionText = QStringLiteral("versjon_tekst");

// Declared [[noreturn]], so a switch case that calls it never falls through into the case below
// it.
[[noreturn]] void refuse()
{
    throw EKavError(kRefused, QStringLiteral("TVersionControlDlg"));
}

// A write of the dialog: a refusal of the server for want of rights becomes
// the dialog's own text.
template<class F>
void written(F &&Work)
{
    // Only a DatabaseError of kind Privilege is replaced, with ErrorText's explanation and the
    // error's own place; any other exception leaves unchanged.
    try {
        Work();
    } catch (const DatabaseError &e) {
        if (e.kind() == DbErrorKind::Privilege)
            throw EKavError(TVersionControlDlg::ErrorText(e), e.place());
        // Rethrows the original DatabaseError object, so its kind and place reach the caller.
        throw;
    }
}

// A row's write from a dataset. Each row is committed as it is written, so a
// write that fails leaves nothing behind: the transaction it began (and the
// lock it took) is rolled back.
template<class F>
void writtenRow(PgSession &Session, F &&Work)
{
    // The work goes through written, so a refusal for want of rights reaches the dataset already
    // in the dialog's own words.
    try {
        written(std::forward<F>(Work));
    } catch (...) {
        // Any exception, not only a database error, rolls back the session before it is rethrown.
        try {
            Session.rollback();
        } catch (...) {
            // The first error is the one to report.
        }
        // A bare throw rethrows the exception that was caught, not one raised by the rollback.
        throw;
    }
}

// Builds a statement from UTF-8 text, with the same place name that the dialog's errors carry.
SqlStatement statement(const char *Text)
{
    return SqlStatement(QString::fromUtf8(Text), QStringLiteral("TVersionControlDlg"));
}

// The value the row holds now, which is what the INSERT and UPDATE statements write.
QVariant newValue(DataSet &Data, const char *Field)
{
    return Data.fieldByName(QString::fromLatin1(Field))->value();
}

// The value before the edit. The WHERE clauses use it for the key, so a row whose key was changed
// in the edit is still found.
QVariant oldValue(DataSet &Data, const char *Field)
{
    return Data.fieldByName(QString::fromLatin1(Field))->oldValue();
}

// The version is read as a 64-bit integer; the callers send it as decimal text, and the SQL casts
// it back with ::bigint (4295032833 goes as "4295032833").
qint64 oldVersion(DataSet &Data, const char *Field = "versjon")
{
    return oldValue(Data, Field).toLongLong();
}

// Locks the row by its key, as "select ... for update nowait".
void lockRow(PgSession &Session, const QString &Sql, const QList<QPair<QString, QVariant>> &Key)
{
    // Binds every key pair by its parameter name; the caller's SQL must name each of them.
    SqlStatement s(Sql, QStringLiteral("TVersionControlDlg"));
    for (const auto &[name, value] : Key)
        s.bind(name, value);
    // An empty result means no row has that key any more. With "nowait", a row that another
    // session has locked makes the server raise an error at once instead of waiting.
    if (Session.execute(s).rowCount() == 0)
        throw EKavError(QStringLiteral("Rada er sletta av ein annan brukar."),
                        QStringLiteral("TVersionControlDlg"));
}

// A version table: the executable's versions (app__app_versjonar by app_id)
// or a package's (app__pakke_versjonar by pakke_id).
struct VersionTable
{
    // Table and key column names. They are put into the SQL text with arg, not bound as
    // parameters.
    const char *table;
    const char *key;
    // Deletes one version, given the key as text and the version number.
    void (*remove)(PgSession &, const QString &, qint64);
};

// Used by the executable's own version list.
const VersionTable kApplicationVersions{"app__app_versjonar", "app_id",
                                        &KavDeleteApplicationVersion};
// Used by all three lists of package versions, including the packages that the executable
// requires.
const VersionTable kPackageVersions{"app__pakke_versjonar", "pakke_id", &KavDeletePackageVersion};

// A version row: the role changes, a version is deleted with its links,
// nothing is added. The table and key names are the constants above.
void applyVersion(const VersionTable &Table, PgSession &Session, DataSet &Data,
                  DataSet::ApplyEvent &Event)
{
    // Both names come from the two VersionTable constants; the same key name also serves as the
    // parameter name in the SQL.
    const QString table = QString::fromLatin1(Table.table);
    const QString key = QString::fromLatin1(Table.key);
    writtenRow(Session, [&] {
        switch (Event.action) {
        // An insert is refused; refuse does not return, so control never reaches the Update case
        // below.
        case ApplyAction::Insert: refuse();
        case ApplyAction::Update:
            // Only the access role is written. With app_id the text becomes "update
            // app__app_versjonar set ... where app_id = :app_id and versjon = :versjon::bigint".
            Session.execute(
                SqlStatement(QStringLiteral("update %1 set \"ktrl#les_rolle\" = :les_rolle "
                                            "where %2 = :%2 and versjon = :versjon::bigint")
                                 .arg(table, key),
                             QStringLiteral("TVersionControlDlg"))
                    .bind(QStringLiteral("les_rolle"), newValue(Data, "ktrl#les_rolle"))
                    .bind(key, oldValue(Data, Table.key))
                    .bind(QStringLiteral("versjon"), QString::number(oldVersion(Data))));
            // Tells the dataset that the handler wrote the row itself.
            Event.applied = true;
            break;
        case ApplyAction::Delete:
            // The table's own delete function removes the version together with its links; the key
            // is passed as text.
            Table.remove(Session, oldValue(Data, Table.key).toString(), oldVersion(Data));
            Event.applied = true;
            break;
        // Locks the row that is about to be edited or deleted, by its old key and old version.
        case ApplyAction::Lock:
            lockRow(Session,
                    QStringLiteral("select %2 from %1 where %2 = :%2 "
                                   "and versjon = :versjon::bigint for update nowait")
                        .arg(table, key),
                    {{key, oldValue(Data, Table.key)},
                     {QStringLiteral("versjon"), QString::number(oldVersion(Data))}});
            Event.applied = true;
            break;
        // Other actions, Check among them, are left with applied unchanged.
        default: break;
        }
    });
}

// The package list: a package is only deleted (with everything naming it).
void applyPackage(PgSession &Session, DataSet &Data, DataSet::ApplyEvent &Event)
{
    // The package list comes from a SELECT DISTINCT, so a package can only be deleted as a whole,
    // through KavDeletePackage.
    writtenRow(Session, [&] {
        switch (Event.action) {
        case ApplyAction::Insert:
        // Insert and Update both end in refuse, so neither falls through to Delete.
        case ApplyAction::Update: refuse();
        case ApplyAction::Delete:
            KavDeletePackage(Session, oldValue(Data, "pakke_id").toString());
            Event.applied = true;
            break;
        case ApplyAction::Lock:
        // Lock and Check are marked applied without any SQL, so no server lock is taken for a
        // package row.
        case ApplyAction::Check: Event.applied = true; break;
        default: break;
        }
    });
}

// The viewers: added, renamed (the id stays), given a priority, deleted with
// their tables and package links.
void applyViewer(PgSession &Session, DataSet &Data, DataSet::ApplyEvent &Event)
{
    writtenRow(Session, [&] {
        switch (Event.action) {
        // viewer_id is the name as typed, copied in by the fieldChanged handler that makeDataSets
        // connects; RETURNING gives back the id the server stored.
        case ApplyAction::Insert: {
            const PgResult r = Session.execute(
                statement("insert into app__viewer (viewer_id, viewer_namn, prioritet) "
                          "values (:viewer_id, :viewer_namn, :prioritet) returning viewer_id")
                    .bind(QStringLiteral("viewer_id"), newValue(Data, "viewer_id"))
                    .bind(QStringLiteral("viewer_namn"), newValue(Data, "viewer_namn"))
                    .bind(QStringLiteral("prioritet"), newValue(Data, "prioritet")));
            // The stored id becomes the row's new key.
            Event.newKey = {r.value(0, 0)};
            Event.applied = true;
            break;
        }
        // The name and priority are written; the row is found by the old id, so the id never
        // changes after an insert.
        case ApplyAction::Update:
            Session.execute(statement("update app__viewer set viewer_namn = :viewer_namn, "
                                      "prioritet = :prioritet where viewer_id = :viewer_id")
                                .bind(QStringLiteral("viewer_namn"), newValue(Data, "viewer_namn"))
                                .bind(QStringLiteral("prioritet"), newValue(Data, "prioritet"))
                                .bind(QStringLiteral("viewer_id"), oldValue(Data, "viewer_id")));
            Event.applied = true;
            break;
        case ApplyAction::Delete:
            // KavDeleteViewer removes the viewer together with its tables and package links.
            KavDeleteViewer(Session, oldValue(Data, "viewer_id").toString());
            Event.applied = true;
            break;
        // Locks the viewer row by its id alone.
        case ApplyAction::Lock:
            lockRow(Session,
                    QStringLiteral("select viewer_id from app__viewer where viewer_id = :id "
                                   "for update nowait"),
                    {{QStringLiteral("id"), oldValue(Data, "viewer_id")}});
            Event.applied = true;
            break;
        default: break;
        }
    });
}

// The tables of a viewer (both lists of them).
void applyViewerTable(PgSession &Session, DataSet &Data, DataSet::ApplyEvent &Event)
{
    writtenRow(Session, [&] {
        switch (Event.action) {
        // No RETURNING here: the new key is the pair of values that was just inserted.
        case ApplyAction::Insert:
            Session.execute(statement("insert into app__viewer_tabell (viewer_id, tabell_id, "
                                      "\"ktrl#les_rolle\") values (:viewer_id, :tabell_id, :rolle)")
                                .bind(QStringLiteral("viewer_id"), newValue(Data, "viewer_id"))
                                .bind(QStringLiteral("tabell_id"), newValue(Data, "tabell_id"))
                                .bind(QStringLiteral("rolle"), newValue(Data, "ktrl#les_rolle")));
            Event.newKey = {newValue(Data, "viewer_id"), newValue(Data, "tabell_id")};
            Event.applied = true;
            break;
        // Both key columns may change in an edit; the row is found by its old pair and given the
        // new one.
        case ApplyAction::Update:
            Session.execute(
                statement("update app__viewer_tabell set viewer_id = :viewer_id, tabell_id = "
                          ":tabell_id, \"ktrl#les_rolle\" = :rolle "
                          "where viewer_id = :old_viewer_id and tabell_id = :old_tabell_id")
                    .bind(QStringLiteral("viewer_id"), newValue(Data, "viewer_id"))
                    .bind(QStringLiteral("tabell_id"), newValue(Data, "tabell_id"))
                    .bind(QStringLiteral("rolle"), newValue(Data, "ktrl#les_rolle"))
                    .bind(QStringLiteral("old_viewer_id"), oldValue(Data, "viewer_id"))
                    .bind(QStringLiteral("old_tabell_id"), oldValue(Data, "tabell_id")));
            Event.applied = true;
            break;
        case ApplyAction::Delete:
            // Both key values are passed as text.
            KavDeleteViewerTable(Session, oldValue(Data, "viewer_id").toString(),
                                 oldValue(Data, "tabell_id").toString());
            Event.applied = true;
            break;
        // Locks by the full two-column key.
        case ApplyAction::Lock:
            lockRow(Session,
                    QStringLiteral("select viewer_id from app__viewer_tabell where viewer_id = "
                                   ":viewer_id and tabell_id = :tabell_id for update nowait"),
                    {{QStringLiteral("viewer_id"), oldValue(Data, "viewer_id")},
                     {QStringLiteral("tabell_id"), oldValue(Data, "tabell_id")}});
            Event.applied = true;
            break;
        default: break;
        }
    });
}

// Closing before opening makes the query run again with the current variables and the master's
// current row.
void reopen(DataSet *Data)
{
    Data->close();
    Data->open();
}

// True lists only the packages that have viewers; false lists every package. DISTINCT gives each
// pakke_id once, however many rows name it.
QString packagesSql(bool WithViewers)
{
    return WithViewers
               ? QStringLiteral("select distinct pakke_id from app__viewer_pakke "
                                "order by pakke_id")
               : QStringLiteral("select distinct pakke_id from app__pakke order by pakke_id");
}

} // namespace

// ---------------------------------------------------------------- construction

TVersionControlDlg::TVersionControlDlg(QWidget *Owner) : QDialog(Owner)
{
    // Fails the assertion at once: without a version control there is no session, and no datasets
    // or form are made.
    KAV_ASSERT(false, "Versjonskontroll initialisert med feil constructor");
}

TVersionControlDlg::TVersionControlDlg(QWidget *Owner, TKavModuleVersionControl *Control)
    : QDialog(Owner), m_control(Control)
{
    KAV_ASSERT(Control, "Versjonskontroll initialisert med feil constructor");
    // Every dataset and apply handler below works on this one session.
    KAV_ASSERT(Control->Session(), "TVersionControlDlg: the version control has no session");
    m_session = Control->Session();
    setObjectName(QStringLiteral("VersionControlDlg"));
    setWindowTitle(QStringLiteral("Applikasjonsvedlikahald"));
    // RegisterPackageFiles calls these two members rather than the functions directly: one gives
    // the viewer names of a package, the other picks files.
    m_viewerNamesOf = KavRegisteredPackageViewerNames;
    m_chooseFiles = [](QWidget *Parent, const QString &Caption, const QString &Start,
                       const QString &Filter) {
        return QFileDialog::getOpenFileNames(Parent, Caption, Start, Filter);
    };
    // The order matters. buildForm reads the datasets' object names and records them, openAll
    // binds the widgets that buildForm created and reads the radio button, and the folder field
    // exists only after buildForm.
    makeDataSets();
    buildForm();
    openAll();
    m_bplDirectory->setText(m_control->BplDirectory());
}

// The list puts each detail before its master, and the lookups last.
TVersionControlDlg::~TVersionControlDlg()
{
    // An edit left open is dropped, not written.
    for (DataSet *d :
         {m_tableViewers, m_tables, m_viewerTables, m_viewers, m_packageRequired, m_packageVersions,
          m_packages, m_applicationRequired, m_application, m_viewerLookup, m_tableLookup}) {
        // Each cancel has its own try, so one that fails does not stop the others.
        try {
            if (d && d->isActive())
                d->cancel();
        } catch (...) {
            // Nothing to report from a dialog that is going away.
        }
    }
}

QString TVersionControlDlg::executableName() const
{
    // Only the file name is kept, so "/opt/bin/kav" gives "kav"; the query compares it as
    // upper(:app_id), which is "KAV".
    return QFileInfo(m_control->ExecutablePath()).fileName();
}

void TVersionControlDlg::makeDataSets()
{
    PgSession &session = *m_session;
    // Every dataset shares the session, fetches all its rows at once, commits each post and is not
    // refreshed after a post.
    auto make = [this](const char *Name, const QString &Sql) {
        // The dialog is the parent, so the datasets are deleted with it.
        auto *d = new DataSet(m_session, Sql, this);
        d->setObjectName(QString::fromLatin1(Name));
        d->setFetchOnDemand(false);
        d->setCommitOnPost(true);
        d->setLockingMode(LockingMode::Delayed);
        d->setRefreshAfterPost(false);
        return d;
    };
    // Formats versjon with KavFileVersionToText. A missing or null version gives an empty value;
    // the field is 24 characters wide.
    auto versionText = [](DataSet *Data) {
        Data->addCalculatedField(kVersionText, FieldType::String, 24, [](const DataSet &D) {
            const DataSetField *f = D.findField(QStringLiteral("versjon"));
            return (f && !f->isNull()) ? QVariant(KavFileVersionToText(f->asLargeInt()))
                                       : QVariant();
        });
    };
    // Refuses a new row as soon as the user starts one, before any edit is made; the apply
    // handlers refuse an insert as well.
    auto refuseNew = [](DataSet &) { refuse(); };

    // :app_id is set by openAll before each open.
    m_application =
        make("ApplicationDataSet", QStringLiteral("select app_id, versjon, \"ktrl#les_rolle\"\n"
                                                  "from app__app_versjonar\n"
                                                  "where app_id = upper(:app_id)\n"
                                                  "order by versjon desc"));
    versionText(m_application);
    m_application->setOnNewRecord(refuseNew);
    // The handler holds a reference to the session object, not to the pointer.
    m_application->setApplyHandler([&session](DataSet &D, DataSet::ApplyEvent &E) {
        applyVersion(kApplicationVersions, session, D, E);
    });

    // The packages linked to the application version in the current row. The :APP_ID and :VERSJON
    // parameters follow the master row.
    m_applicationRequired =
        make("ApplicationRequiredPackagesDataSet",
             QStringLiteral("select t3.pakke_id, t3.versjon, t3.\"ktrl#les_rolle\"\n"
                            "from app__pakke_versjonar t3, app__app_pakke_ver_kpl t1, "
                            "app__app_versjonar t2\n"
                            "where t1.app_id = t2.app_id and t1.app_versjon = t2.versjon and\n"
                            "t1.pakke_id = t3.pakke_id and t1.pakke_versjon = t3.versjon and\n"
                            "t1.app_id = :APP_ID and t1.app_versjon = :VERSJON\n"
                            "order by t3.pakke_id"));
    versionText(m_applicationRequired);
    m_applicationRequired->setMaster(m_application,
                                     {QStringLiteral("APP_ID"), QStringLiteral("VERSJON")});
    m_applicationRequired->setOnNewRecord(refuseNew);

    // Starts with packages that have viewers, which matches the radio button that buildForm
    // checks.
    m_packages = make("PackagesDataSet", packagesSql(true));
    m_packages->setOnNewRecord(refuseNew);
    m_packages->setApplyHandler(
        [&session](DataSet &D, DataSet::ApplyEvent &E) { applyPackage(session, D, E); });

    m_packageVersions = make("PackageVersionDataSet",
                             QStringLiteral("select pakke_id, versjon, \"ktrl#les_rolle\"\n"
                                            "from app__pakke_versjonar\n"
                                            "where pakke_id = :pakke_id\n"
                                            "order by versjon desc"));
    versionText(m_packageVersions);
    // The versions follow the pakke_id of the current package row.
    m_packageVersions->setMaster(m_packages, {QStringLiteral("PAKKE_ID")},
                                 {QStringLiteral("pakke_id")});
    m_packageVersions->setOnNewRecord(refuseNew);

    m_packageRequired =
        make("PackageRequiredPackagesDataSet",
             QStringLiteral("select t1.pakke_id, t1.versjon, t1.\"ktrl#les_rolle\"\n"
                            "from app__pakke_versjonar t1, app__pakke_versjonar_kopling t2\n"
                            "where t2.basis_pakke_id = t1.pakke_id and t2.basis_versjon = "
                            "t1.versjon and\n"
                            "t2.pakke_id = :pakke_id and t2.versjon = :versjon\n"
                            "order by t1.pakke_id"));
    versionText(m_packageRequired);
    // The base packages required by the current package version, linked by pakke_id and versjon.
    m_packageRequired->setMaster(m_packageVersions,
                                 {QStringLiteral("pakke_id"), QStringLiteral("versjon")});
    m_packageRequired->setOnNewRecord(refuseNew);

    // The rows of these lists are all package versions, so all of them write to
    // app__pakke_versjonar.
    for (DataSet *d : {m_applicationRequired, m_packageVersions, m_packageRequired})
        d->setApplyHandler([&session](DataSet &D, DataSet::ApplyEvent &E) {
            applyVersion(kPackageVersions, session, D, E);
        });

    // The lookups.
    m_tableLookup = make("TableLookupDataSet",
                         QStringLiteral("select tabell_id, skjema || ' - ' || navn tekst\n"
                                        "from skjema__tabell\n"
                                        "order by upper(skjema), upper(navn)"));
    m_tableLookup->setReadOnly(true);
    // Selected without ORDER BY, so the viewer combo box shows the rows in whatever order the
    // server returns them.
    m_viewerLookup = make("ViewerLookupDataSet",
                          QStringLiteral("select viewer_id, viewer_namn \nfrom app__viewer"));
    m_viewerLookup->setReadOnly(true);

    // The viewers and their tables.
    m_viewers = make("ViewerDataSet", QStringLiteral("select viewer_id, viewer_namn, prioritet\n"
                                                     "from app__viewer\n"
                                                     "order by viewer_namn"));
    m_viewers->setApplyHandler(
        [&session](DataSet &D, DataSet::ApplyEvent &E) { applyViewer(session, D, E); });
    // A new viewer starts at priority 1.
    m_viewers->setOnNewRecord(
        [](DataSet &D) { D.fieldByName(QStringLiteral("prioritet"))->setValue(1); });
    // Runs before every post. A null priority passes; 0 or 100 is refused, while 1 and 99 pass.
    m_viewers->setBeforePost([](DataSet &D) {
        const DataSetField *p = D.fieldByName(QStringLiteral("prioritet"));
        if (!p->isNull() && (p->asInteger() < 1 || p->asInteger() > 99))
            throw EKavError(QStringLiteral("Prioriteten må vere mellom 1 og 99"),
                            QStringLiteral("TVersionControlDlg"));
    });
    // A new viewer's id is its name, as typed.
    connect(m_viewers, &DataSet::fieldChanged, this, [this](DataSetField *Field) {
        if (m_viewers->state() == DataSetState::Insert &&
            Field->name().compare(QStringLiteral("viewer_namn"), Qt::CaseInsensitive) == 0)
            m_viewers->fieldByName(QStringLiteral("viewer_id"))->setValue(Field->value());
    });

    // Detail of the viewers: the tables of the current viewer.
    m_viewerTables = make("ViewerTableDataSet",
                          QStringLiteral("select viewer_id, tabell_id, \"ktrl#les_rolle\"\n"
                                         "from app__viewer_tabell\n"
                                         "where viewer_id = :viewer_id\n"
                                         "order by tabell_id"));
    m_viewerTables->setMaster(m_viewers, {QStringLiteral("VIEWER_ID")},
                              {QStringLiteral("viewer_id")});
    // A lookup column "tabell", 200 characters wide, shows the tekst of the table lookup row whose
    // tabell_id matches.
    m_viewerTables->addLookupField(QStringLiteral("tabell"), FieldType::String, 200,
                                   QStringLiteral("tabell_id"), m_tableLookup,
                                   QStringLiteral("tabell_id"), QStringLiteral("tekst"));

    // Read-only, with schema and name in upper case. Its details can still be written, through
    // applyViewerTable.
    m_tables = make("TableDataSet",
                    QStringLiteral("select tabell_id, upper(skjema) skjema, upper(navn) navn\n"
                                   "from skjema__tabell\n"
                                   "order by upper(skjema), upper(navn)"));
    m_tables->setReadOnly(true);

    // The same app__viewer_tabell rows seen from the table's side, without an order.
    m_tableViewers = make("TableViewerDataSet",
                          QStringLiteral("select tabell_id, viewer_id, \"ktrl#les_rolle\"\n"
                                         "from app__viewer_tabell\n"
                                         "where tabell_id = :tabell_id"));
    m_tableViewers->setMaster(m_tables, {QStringLiteral("TABELL_ID")},
                              {QStringLiteral("tabell_id")});
    m_tableViewers->addLookupField(QStringLiteral("framvisar"), FieldType::String, 100,
                                   QStringLiteral("viewer_id"), m_viewerLookup,
                                   QStringLiteral("viewer_id"), QStringLiteral("viewer_namn"));
    // Both lists edit app__viewer_tabell, so they share one handler.
    for (DataSet *d : {m_viewerTables, m_tableViewers})
        d->setApplyHandler(
            [&session](DataSet &D, DataSet::ApplyEvent &E) { applyViewerTable(session, D, E); });
}

// ---------------------------------------------------------------- the form

void TVersionControlDlg::buildForm()
{
    resize(900, 640);
    auto *layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(m_pages, 1);

    // A column is read-only unless it is marked editable; a grid is editable only when at least
    // one of its columns is.
    struct Column
    {
        const char *field;
        const char *caption;
        bool editable = false;
        KavGridColumnKind kind = KavGridColumnKind::Text;
    };
    // Only records the dataset with the grid; openAll binds it. The grid's name comes from the
    // dataset's, e.g. "ApplicationDataSetGrid".
    auto gridOf = [this](QWidget *Parent, DataSet *Data, std::initializer_list<Column> Columns) {
        auto *grid = new KavGrid(Parent);
        grid->setObjectName(Data->objectName() + QStringLiteral("Grid"));
        grid->beginUpdate();
        bool editable = false;
        for (const Column &c : Columns) {
            KavGridColumn *column = grid->addColumn(c.kind);
            column->setFieldName(QString::fromUtf8(c.field));
            column->setCaption(QString::fromUtf8(c.caption));
            column->setReadOnly(!c.editable);
            editable = editable || c.editable;
        }
        grid->endUpdate();
        grid->setEditable(editable);
        grid->setMultiSelect(false);
        // Grid errors go to the same error dialog as every other error.
        connect(grid, &KavGrid::errorOccurred, this,
                [this](const QString &Text) { showError(Text); });
        m_grids.append({grid, Data});
        return grid;
    };
    // Like gridOf: the navigator is bound to its dataset later, in openAll.
    auto navigatorOf = [this](QWidget *Parent, DataSet *Data,
                              QList<DataSetNavigator::Button> Buttons) {
        auto *navigator = new DataSetNavigator(Parent);
        navigator->setObjectName(Data->objectName() + QStringLiteral("Navigator"));
        navigator->setVisibleButtons(Buttons);
        navigator->setErrorHandler([this](const QString &Text) { showError(Text); });
        m_navigators.append({navigator, Data});
        return navigator;
    };
    // The action runs through guarded, so an exception becomes an error dialog, not an escape from
    // the slot.
    auto button = [this](QWidget *Parent, const char *Name, const QString &Text,
                         void (TVersionControlDlg::*Action)()) {
        auto *b = new QPushButton(Text, Parent);
        b->setObjectName(QString::fromLatin1(Name));
        // With auto-default off, a focused button does not take Enter away from OK.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this,
                [this, Action] { guarded([&] { (this->*Action)(); }); });
        return b;
    };
    // No Insert button: versions are only registered, never typed in.
    const QList<DataSetNavigator::Button> versionButtons = {
        DataSetNavigator::Prior, DataSetNavigator::Next, DataSetNavigator::Delete,
        DataSetNavigator::Post, DataSetNavigator::Cancel};
    const QList<DataSetNavigator::Button> allButtons = {
        DataSetNavigator::Prior,  DataSetNavigator::Next, DataSetNavigator::Insert,
        DataSetNavigator::Delete, DataSetNavigator::Post, DataSetNavigator::Cancel};

    // "Applikasjon"
    {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("TabApplication"));
        auto *v = new QVBoxLayout(page);
        // Navigator first, then grid, inside a vertical box.
        v->addWidget(navigatorOf(page, m_application, versionButtons));
        v->addWidget(gridOf(page, m_application,
                            {{"app_id", "Applikasjon"},
                             {"versjon_tekst", "Versjon"},
                             {"ktrl#les_rolle", "Tilgangsrolle", true}}),
                     1);
        // The packages that the selected application version depends on.
        auto *box = new QGroupBox(QStringLiteral("Pakker som applikasjonen er avhengig av"), page);
        auto *bv = new QVBoxLayout(box);
        bv->addWidget(navigatorOf(box, m_applicationRequired, versionButtons));
        bv->addWidget(gridOf(box, m_applicationRequired,
                             {{"pakke_id", "Pakke"},
                              {"versjon_tekst", "Versjon"},
                              {"ktrl#les_rolle", "Tilgangsrolle", true}}));
        v->addWidget(box, 1);
        auto *h = new QHBoxLayout;
        // Registers the running executable through the version control.
        h->addWidget(button(page, "btnRegisterApplication",
                            QStringLiteral("Registrer &applikasjon"),
                            &TVersionControlDlg::RegisterApplication));
        h->addStretch(1);
        v->addLayout(h);
        m_pages->addTab(page, QStringLiteral("Applikasjon"));
    }

    // "Pakker"
    {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("TabPackages"));
        auto *v = new QVBoxLayout(page);
        auto *radios = new QHBoxLayout;
        m_withViewers = new QRadioButton(QStringLiteral("Pakker med framvisarar"), page);
        m_withViewers->setObjectName(QStringLiteral("rbPackagesWithViewers"));
        // Checked before the toggled signal is connected at 766, so building the form does not
        // reopen the packages.
        m_withViewers->setChecked(true);
        m_allPackages = new QRadioButton(QStringLiteral("Alle pakker"), page);
        m_allPackages->setObjectName(QStringLiteral("rbAllPackages"));
        radios->addWidget(m_withViewers);
        radios->addWidget(m_allPackages);
        radios->addStretch(1);
        v->addLayout(radios);
        // Only this button is connected; choosing "Alle pakker" unchecks it, which fires toggled
        // as well.
        connect(m_withViewers, &QRadioButton::toggled, this,
                [this] { guarded([this] { reopenPackages(); }); });

        auto *splitter = new QSplitter(Qt::Horizontal, page);
        auto *left = new QWidget(splitter);
        auto *lv = new QVBoxLayout(left);
        lv->setContentsMargins(0, 0, 0, 0);
        // The package list offers Delete only, to match applyPackage.
        lv->addWidget(navigatorOf(left, m_packages, {DataSetNavigator::Delete}));
        lv->addWidget(gridOf(left, m_packages, {{"pakke_id", "Pakke"}}), 1);
        auto *right = new QWidget(splitter);
        auto *rv = new QVBoxLayout(right);
        rv->setContentsMargins(0, 0, 0, 0);
        rv->addWidget(navigatorOf(right, m_packageVersions, versionButtons));
        rv->addWidget(gridOf(right, m_packageVersions,
                             {{"pakke_id", "Pakke"},
                              {"versjon_tekst", "Versjon"},
                              {"ktrl#les_rolle", "Tilgangsrolle", true}}),
                      1);
        rv->addWidget(navigatorOf(right, m_packageRequired, versionButtons));
        rv->addWidget(gridOf(right, m_packageRequired,
                             {{"pakke_id", "Basispakker"},
                              {"versjon_tekst", "Versjon"},
                              {"ktrl#les_rolle", "Tilgangsrolle", true}}),
                      1);
        v->addWidget(splitter, 1);

        auto *folder = new QHBoxLayout;
        folder->addWidget(new QLabel(QStringLiteral("Pakkekatalog"), page));
        m_bplDirectory = new QLineEdit(page);
        m_bplDirectory->setObjectName(QStringLiteral("EditBplDirectory"));
        // The folder changes only through "Velg...", which sets it on the version control as well.
        m_bplDirectory->setReadOnly(true);
        folder->addWidget(m_bplDirectory, 1);
        folder->addWidget(button(page, "btnChooseBplDirectory", QStringLiteral("Velg..."),
                                 &TVersionControlDlg::ChooseBplDirectory));
        v->addLayout(folder);
        auto *h = new QHBoxLayout;
        h->addWidget(button(page, "btnRegisterPackages", QStringLiteral("Registrer &pakker"),
                            &TVersionControlDlg::RegisterPackages));
        // Upgrades and restarts the program; see SynchronizePackages.
        h->addWidget(button(page, "btnSynchronizePackages", QStringLiteral("Synkroniser pakker"),
                            &TVersionControlDlg::SynchronizePackages));
        h->addStretch(1);
        v->addLayout(h);
        m_pages->addTab(page, QStringLiteral("Pakker"));
    }

    // "Framvisarar"
    {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("TabViewers"));
        auto *grid = new QGridLayout(page);
        grid->addWidget(navigatorOf(page, m_viewers, allButtons), 0, 0);
        KavGrid *viewers = gridOf(page, m_viewers,
                                  {{"viewer_id", "Id"},
                                   {"viewer_namn", "Framvisar", true},
                                   {"prioritet", "Prioritet", true}});
        // Column 0 is viewer_id, which is only the name as first typed.
        viewers->column(0)->setVisible(false);
        grid->addWidget(viewers, 1, 0);
        auto *tableRow = new QHBoxLayout;
        grid->addWidget(navigatorOf(page, m_viewerTables, allButtons), 2, 0);
        tableRow->addWidget(new QLabel(QStringLiteral("Tabell"), page));
        // Picking a table sets tabell_id of the current viewer-table row.
        QComboBox *tableChooser =
            lookupChooser(page, m_viewerTables, QStringLiteral("tabell_id"), m_tableLookup,
                          QStringLiteral("tabell_id"), QStringLiteral("tekst"));
        tableChooser->setObjectName(QStringLiteral("cbViewerTable"));
        tableRow->addWidget(tableChooser, 1);
        grid->addLayout(tableRow, 3, 0);
        grid->addWidget(gridOf(page, m_viewerTables,
                               {{"tabell", "Tabell", false, KavGridColumnKind::Lookup},
                                {"tabell_id", "Tabell-id", true},
                                {"ktrl#les_rolle", "Tilgangsrolle", true}}),
                        4, 0);
        // The right-hand column shows tables and their viewers, mirroring the left.
        grid->addWidget(new QLabel(QStringLiteral("Tabellar"), page), 0, 1);
        grid->addWidget(gridOf(page, m_tables, {{"skjema", "Skjema"}, {"navn", "Tabell"}}), 1, 1);
        auto *viewerRow = new QHBoxLayout;
        grid->addWidget(navigatorOf(page, m_tableViewers, allButtons), 2, 1);
        viewerRow->addWidget(new QLabel(QStringLiteral("Framvisar"), page));
        QComboBox *viewerChooser =
            lookupChooser(page, m_tableViewers, QStringLiteral("viewer_id"), m_viewerLookup,
                          QStringLiteral("viewer_id"), QStringLiteral("viewer_namn"));
        viewerChooser->setObjectName(QStringLiteral("cbTableViewer"));
        viewerRow->addWidget(viewerChooser, 1);
        grid->addLayout(viewerRow, 3, 1);
        grid->addWidget(gridOf(page, m_tableViewers,
                               {{"framvisar", "Framvisar", false, KavGridColumnKind::Lookup},
                                {"viewer_id", "Framvisar-id", true},
                                {"ktrl#les_rolle", "Tilgangsrolle", true}}),
                        4, 1);
        m_pages->addTab(page, QStringLiteral("Framvisarar"));
    }

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(
        button(this, "btnRefresh", QStringLiteral("&Frisk opp"), &TVersionControlDlg::RefreshAll));
    bottom->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    // checkBrowseMode writes each open edit. guarded returns false when one is refused, and then
    // the dialog stays open.
    connect(ok, &QPushButton::clicked, this, [this] {
        // An edit still open is written first; a refused one keeps the dialog.
        if (guarded([this] {
                for (const auto &[grid, data] : m_grids)
                    if (data->isActive())
                        data->checkBrowseMode();
            }))
            accept();
    });
    bottom->addWidget(ok);
    layout->addLayout(bottom);
}

// Linear search; the first grid recorded for the dataset, null when it has none.
KavGrid *TVersionControlDlg::GridOf(const DataSet *Data) const
{
    for (const auto &[grid, data] : m_grids)
        if (data == Data)
            return grid;
    return nullptr;
}

// Same search over the navigators.
DataSetNavigator *TVersionControlDlg::NavigatorOf(const DataSet *Data) const
{
    for (const auto &[navigator, data] : m_navigators)
        if (data == Data)
            return navigator;
    return nullptr;
}

// Same search over the lookup combo boxes.
QComboBox *TVersionControlDlg::LookupChooserOf(const DataSet *Data) const
{
    for (const LookupChooser &c : m_choosers)
        if (c.data == Data)
            return c.combo;
    return nullptr;
}

QComboBox *TVersionControlDlg::lookupChooser(QWidget *Parent, DataSet *Data,
                                             const QString &KeyField, DataSet *Lookup,
                                             const QString &LookupKey, const QString &LookupText)
{
    auto *combo = new QComboBox(Parent);
    combo->setEditable(false);
    // Records which dataset field the combo box sets and where its items come from; fillChoosers
    // reads this record.
    m_choosers.append({combo, Data, KeyField, Lookup, LookupKey, LookupText});
    // A choice sets the key of the row (edited, or being added).
    connect(combo, &QComboBox::activated, this, [this, combo, Data, KeyField](int Index) {
        guarded([&] {
            // An inactive dataset or an index of -1 changes nothing.
            if (!Data->isActive() || Index < 0)
                return;
            // In browse mode an edit is begun first; an empty list has no row to edit, so nothing
            // happens.
            if (Data->state() == DataSetState::Browse) {
                if (Data->isEmpty())
                    return;
                Data->edit();
            }
            // The item's data is the lookup key, not the text shown.
            Data->fieldByName(KeyField)->setValue(combo->itemData(Index));
        });
    });
    // The choice shown follows the row.
    connect(Data, &DataSet::currentRowChanged, this, [this] { followChoosers(); });
    connect(Data, &DataSet::dataReset, this, [this] { followChoosers(); });
    connect(Data, &DataSet::stateChanged, this, [this] { followChoosers(); });
    connect(Data, &DataSet::fieldChanged, this, [this] { followChoosers(); });
    return combo;
}

// Rebuilds every combo box from its lookup; a lookup that is not open leaves its box empty.
void TVersionControlDlg::fillChoosers()
{
    for (const LookupChooser &c : m_choosers) {
        // The blocker keeps clear and addItem from emitting signals while the box is rebuilt.
        const QSignalBlocker block(c.combo);
        c.combo->clear();
        if (!c.lookup->isActive())
            continue;
        // The field indices are looked up once, outside the row loop.
        const int key = c.lookup->fieldByName(c.lookupKey)->index();
        const int text = c.lookup->fieldByName(c.lookupText)->index();
        for (int row = 0; row < c.lookup->rowCount(); ++row)
            c.combo->addItem(DataSetField::valueText(c.lookup->valueAt(row, text)),
                             c.lookup->valueAt(row, key));
    }
    followChoosers();
}

// A box is enabled only while its dataset is open and has rows.
void TVersionControlDlg::followChoosers()
{
    for (const LookupChooser &c : m_choosers) {
        const QSignalBlocker block(c.combo);
        const bool onRow = c.data->isActive() && !c.data->isEmpty();
        c.combo->setEnabled(onRow);
        const DataSetField *key = onRow ? c.data->findField(c.keyField) : nullptr;
        // Shows the item whose data equals the key. A null key, no row, or a key not in the list
        // gives -1, which is no selection.
        c.combo->setCurrentIndex(key && !key->isNull() ? c.combo->findData(key->value()) : -1);
    }
}

QString TVersionControlDlg::BplDirectoryText() const
{
    return m_bplDirectory->text();
}

// ---------------------------------------------------------------- refresh

void TVersionControlDlg::openAll()
{
    // The executable's versions.
    m_application->setVariable(QStringLiteral("app_id"), executableName());
    // The variable is set before the reopen, and the master is reopened before its detail.
    reopen(m_application);
    reopen(m_applicationRequired);
    // The packages, by the radio buttons, with their details.
    reopenPackages();
    // The lookups, the viewers and the tables.
    reopen(m_tableLookup);
    // The lookups open before the lists that show their text.
    reopen(m_viewerLookup);
    reopen(m_viewers);
    reopen(m_viewerTables);
    reopen(m_tables);
    reopen(m_tableViewers);
    // A grid or navigator is given its dataset only when it shows a different one.
    for (const auto &[grid, data] : m_grids)
        if (grid->dataSet() != data)
            grid->setDataSet(data);
    for (const auto &[navigator, data] : m_navigators)
        if (navigator->dataSet() != data)
            navigator->setDataSet(data);
    // Filled after the lookups and their lists are open, so the boxes get items and their current
    // row.
    fillChoosers();
    for (const auto &[grid, data] : m_grids)
        grid->bestFitColumns();
}

void TVersionControlDlg::reopenPackages()
{
    m_packages->close();
    // Before the form exists the radio button is null, and the query then takes packages with
    // viewers. The packages open before their versions, and the versions before their base
    // packages.
    m_packages->setSql(packagesSql(m_withViewers == nullptr || m_withViewers->isChecked()));
    m_packages->open();
    reopen(m_packageVersions);
    reopen(m_packageRequired);
}

void TVersionControlDlg::RefreshAll()
{
    openAll();
}

bool TVersionControlDlg::Execute()
{
    // A refresh that fails is shown, and the dialog is then not opened; false means it was not
    // accepted.
    if (!guarded([this] { RefreshAll(); }))
        return false;
    return exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------- registration

void TVersionControlDlg::registerAndCommit(const std::function<void()> &Work)
{
    // Held for the whole of the work, the commit and the rollback.
    const TKavWait wait = TKavWaitManager::CreateWait();
    try {
        // Everything the work did is committed at once, or rolled back by the handler below.
        written(Work);
        m_session->commit();
    } catch (...) {
        try {
            m_session->rollback();
        } catch (...) {
            // The first error is the one to show.
        }
        // The original error is rethrown after the rollback; the caller's guarded shows it.
        throw;
    }
    // Reached only after a commit: the message, then a refresh that shows the new rows.
    presentDialog(kavDialogRequest(TMsgDlgType::mtInformation, kRegistered));
    RefreshAll();
}

void TVersionControlDlg::RegisterApplication()
{
    registerAndCommit([this] { m_control->RegisterApplication(); });
}

void TVersionControlDlg::RegisterPackages()
{
    // An empty list means the user cancelled, and nothing is registered.
    const QStringList files =
        m_chooseFiles(this, QStringLiteral("Registrer pakker"), m_fileFolder,
                      QStringLiteral("Pakker (*.so *.bpl);;Programfiler (*)"));
    if (files.isEmpty())
        return;
    RegisterPackageFiles(files);
}

void TVersionControlDlg::RegisterPackageFiles(const QStringList &Files)
{
    if (Files.isEmpty())
        return;
    // The folder of the first file becomes the picker's start folder next time.
    m_fileFolder = QFileInfo(Files.first()).absolutePath();
    // All files share one transaction. A file that fails to register throws out of the loop, and
    // registerAndCommit rolls back every file done before it.
    registerAndCommit([this, &Files] {
        for (const QString &file : Files) {
            // The module is registered before its viewers are looked up, so a file without viewers
            // still has its version registered.
            const TKavLoadableModule &module = m_control->RegisterPackageFile(file);
            // The viewers of the package the program registered under the
            // file's entry name; none for any other file.
            const QString entry = QFileInfo(file).fileName();
            // No lookup function counts the same as no names.
            const QString names = m_viewerNamesOf ? m_viewerNamesOf(entry) : QString();
            if (names.trimmed().isEmpty()) {
                presentDialog(kavDialogRequest(
                    TMsgDlgType::mtInformation,
                    QStringLiteral("Fann ingen framvisarnamn for [%1]: versjonen er registrert "
                                   "utan framvisarar.")
                        .arg(entry)));
                continue;
            }
            try {
                // A refusal for want of rights comes back in the dialog's own words.
                written([&] { KavRecordPackageViewers(*m_session, module.Id(), names); });
            } catch (const std::exception &e) {
                // The version stays registered; the next file is taken.
                showError(ErrorText(e));
            }
        }
    });
}

void TVersionControlDlg::SynchronizePackages()
{
    // Upgrades every package first; Restart then starts the program again.
    m_control->UpgradeAll();
    // The logon without its password: the new program finds it in libpq's
    // password file or asks.
    const LogonData &logon = m_session->logon();
    // The user name joined by "/@" to the database, so user "u1" on "db1" gives "-u u1/@db1".
    m_control->Restart(true,
                       {QStringLiteral("-u"), logon.user + QStringLiteral("/@") + logon.database});
}

void TVersionControlDlg::ChooseBplDirectory()
{
    // Without a dialog presenter no folder can be chosen, so nothing changes.
    const std::shared_ptr<IKavDialogPresenter> presenter = dialogPresenter();
    if (!presenter)
        return;
    const std::optional<QString> folder =
        presenter->selectDirectory(QStringLiteral("Pakkekatalog"), m_bplDirectory->text());
    // An empty optional means the choice was cancelled.
    if (!folder)
        return;
    // The version control takes the folder before the field shows it.
    m_control->SetBplDirectory(*folder);
    m_bplDirectory->setText(*folder);
}

// ---------------------------------------------------------------- errors

QString TVersionControlDlg::ErrorText(const std::exception &Error)
{
    // A refusal for want of rights gets an explanation above the server's message; any other
    // database error shows its message alone.
    if (const auto *db = dynamic_cast<const DatabaseError *>(&Error)) {
        if (db->kind() == DbErrorKind::Privilege)
            return QStringLiteral("Tenaren avviste endringa: du har ikkje skriverett til "
                                  "versjons- og framvisartabellane.\n%1")
                .arg(db->message());
        return db->message();
    }
    // Every other exception is passed to KavErrorText.
    return KavErrorText(Error);
}

void TVersionControlDlg::showError(const QString &Text) const
{
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, Text));
}

bool TVersionControlDlg::guarded(const std::function<void()> &Work) const
{
    // Returns KavGuarded's result; the callers treat true as a run with no exception.
    return KavGuarded(Work, [this](const std::exception &e) { showError(ErrorText(e)); });
}

// ---------------------------------------------------------------- installation

QString KavRegisteredPackageViewerNames(const QString &EntryName)
{
    // Empty until the viewer definitions are initialized.
    if (!KavViewerDefinitionsInitialized())
        return QString();
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    // Packages are looked up by the upper-case entry name, so "libkart.so" is looked for as
    // "LIBKART.SO".
    const int index = packages.IndexOfPackage(EntryName.toUpper());
    if (index < 0)
        return QString();
    // A package without an interface gives no names.
    const IKAVDynamicLoadPackagePtr package = packages.Package(index)->GetPackageInterface();
    return package ? package->GetViewerNames() : QString();
}

} // namespace kav
