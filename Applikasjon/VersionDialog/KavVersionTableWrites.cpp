/*
 * Carries out the maintenance dialog's deletes and its viewer registration on the registry tables.
 * Every public function except KavDeleteViewerTable wraps its statements in oneStep, so a failure
 * undoes everything that function wrote and rethrows; KavDeleteViewerTable issues a single delete.
 * Each delete goes through deleteRows, which builds a call of the server's delete routine for a
 * kav_metadata table from column/value pairs. Within each function, rows that refer to a version,
 * package or viewer are deleted before the row they refer to. KavRecordPackageViewers updates the
 * package row, inserts viewer and link rows, and returns the viewer ids it linked.
 */
#include "Applikasjon/VersionDialog/KavVersionTableWrites.h"

#include "Platform/DataSet/DataSet.h"
#include "Platform/KavSavepoint.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <initializer_list>
#include <utility>

namespace kav {

namespace {

// Origin passed with every statement built in this file.
const QString kOrigin = QStringLiteral("TVersionControlDlg");

// Work as one step of the session's transaction (see the header).
template<class F>
void oneStep(PgSession &Session, const QString &Savepoint, F &&Work)
{
    // KavRunInSavepointOrTransaction supplies the all-or-nothing behaviour; the savepoint name
    // identifies the step.
    KavRunInSavepointOrTransaction(Session, Savepoint, std::forward<F>(Work));
}

SqlStatement writeStatement(const char *Text)
{
    return SqlStatement(QString::fromUtf8(Text), kOrigin);
}

// Versions are bound as decimal text, e.g. 65538 becomes "65538".
QString versionText(qint64 Version)
{
    return QString::number(Version);
}

// Deletes the rows of a registry table whose columns hold the values given,
// through the server's delete routine: the administrators hold no right to
// delete from these tables themselves, as it would let them lock them.
void deleteRows(PgSession &Session, const char *Table,
                std::initializer_list<std::pair<const char *, QString>> Columns)
{
    // Splits the pairs into parallel column and value lists, keeping their order; e.g. {{"app_id",
    // "X"}, {"app_versjon", "7"}} gives the columns app_id, app_versjon and the values "X", "7".
    QStringList columns;
    QVariantList values;
    for (const auto &[column, value] : Columns) {
        columns << QLatin1String(column);
        values << value;
    }
    // The table name is qualified with the kav_metadata schema before it is handed to the routine
    // builder.
    SqlStatement call = deleteThroughRoutine(
        QStringLiteral("kav_metadata.%1").arg(QLatin1String(Table)), columns, values);
    call.setOrigin(kOrigin);
    call.setTransactionUse(TransactionUse::Writes);
    Session.execute(call);
}

} // namespace

void KavDeleteApplicationVersion(PgSession &Session, const QString &AppId, qint64 Version)
{
    // The executable's package links name this version, so they go before the version row.
    oneStep(Session, QStringLiteral("kav_slett_app_versjon"), [&] {
        const QString version = versionText(Version);
        deleteRows(Session, "app__app_pakke_ver_kpl",
                   {{"app_id", AppId}, {"app_versjon", version}});
        deleteRows(Session, "app__app_versjonar", {{"app_id", AppId}, {"versjon", version}});
    });
}

void KavDeletePackageVersion(PgSession &Session, const QString &PackageId, qint64 Version)
{
    oneStep(Session, QStringLiteral("kav_slett_pakke_versjon"), [&] {
        const QString version = versionText(Version);
        // The link table is cleared twice: once where this version requires other packages, and
        // once where other packages require it. Then the executable links to it go, and only after
        // that the version row.
        deleteRows(Session, "app__pakke_versjonar_kopling",
                   {{"pakke_id", PackageId}, {"versjon", version}});
        deleteRows(Session, "app__pakke_versjonar_kopling",
                   {{"basis_pakke_id", PackageId}, {"basis_versjon", version}});
        deleteRows(Session, "app__app_pakke_ver_kpl",
                   {{"pakke_id", PackageId}, {"pakke_versjon", version}});
        deleteRows(Session, "app__pakke_versjonar",
                   {{"pakke_id", PackageId}, {"versjon", version}});
    });
}

void KavDeletePackage(PgSession &Session, const QString &PackageId)
{
    oneStep(Session, QStringLiteral("kav_slett_pakke"), [&] {
        // The viewers only this package holds, locked so that nobody links
        // them meanwhile.
        const PgResult sole = Session.execute(
            writeStatement("select v.viewer_id from app__viewer v "
                           "where v.viewer_id in (select viewer_id from app__viewer_pakke "
                           "where pakke_id = :pakke_id) "
                           "and not exists (select 1 from app__viewer_pakke o "
                           "where o.viewer_id = v.viewer_id and o.pakke_id <> :pakke_id) "
                           "order by v.viewer_id for update of v")
                .bind(QStringLiteral("pakke_id"), PackageId));
        // The ids are collected once, so that the same list drives both the table-link deletes and
        // the viewer deletes.
        QStringList viewers;
        for (int r = 0; r < sole.rowCount(); ++r)
            viewers << sole.value(r, 0).toString();
        // The table links of the sole viewers go first, then every viewer link of the package,
        // then the sole viewers themselves. No remaining row names a deleted viewer, and viewers
        // held by other packages lose only their link to this package.
        for (const QString &viewer : viewers)
            deleteRows(Session, "app__viewer_tabell", {{"viewer_id", viewer}});
        deleteRows(Session, "app__viewer_pakke", {{"pakke_id", PackageId}});
        for (const QString &viewer : viewers)
            deleteRows(Session, "app__viewer", {{"viewer_id", viewer}});
        // After the viewers: every executable link and package link naming any version of this
        // package, in either role, then its versions, and last the package row.
        deleteRows(Session, "app__app_pakke_ver_kpl", {{"pakke_id", PackageId}});
        deleteRows(Session, "app__pakke_versjonar_kopling", {{"pakke_id", PackageId}});
        deleteRows(Session, "app__pakke_versjonar_kopling", {{"basis_pakke_id", PackageId}});
        deleteRows(Session, "app__pakke_versjonar", {{"pakke_id", PackageId}});
        deleteRows(Session, "app__pakke", {{"pakke_id", PackageId}});
    });
}

void KavDeleteViewer(PgSession &Session, const QString &ViewerId)
{
    oneStep(Session, QStringLiteral("kav_slett_framvisar"), [&] {
        // The viewer's table links and package links go before the viewer row that they name.
        for (const char *table : {"app__viewer_tabell", "app__viewer_pakke", "app__viewer"})
            deleteRows(Session, table, {{"viewer_id", ViewerId}});
    });
}

void KavDeleteViewerTable(PgSession &Session, const QString &ViewerId, const QString &TableId)
{
    // Only the one link row goes; the viewer row and the table row both stay.
    deleteRows(Session, "app__viewer_tabell", {{"viewer_id", ViewerId}, {"tabell_id", TableId}});
}

QStringList KavRecordPackageViewers(PgSession &Session, const QString &PackageId,
                                    const QString &ViewerNames)
{
    QStringList linked;
    oneStep(Session, QStringLiteral("kav_registrer_framvisarar"), [&] {
        // The package row gets its registration routine and folder before any viewer is linked.
        Session.execute(
            writeStatement("update app__pakke set reg_prosedyre = :reg_prosedyre, "
                           "katalog = :katalog where pakke_id = :pakke_id")
                .bind(QStringLiteral("reg_prosedyre"), QStringLiteral("RegisterPackage"))
                .bind(QStringLiteral("katalog"), QStringLiteral("{app}"))
                .bind(QStringLiteral("pakke_id"), PackageId));
        // E.g. "A, B,,C" splits to "A", " B", "", "C"; trimming and skipping the empty piece
        // leaves A, B, C, so stray commas and spaces add no viewer.
        const QStringList names = ViewerNames.split(QLatin1Char(','));
        for (const QString &raw : names) {
            const QString name = raw.trimmed();
            if (name.isEmpty())
                continue;
            // The insert returns an id only when it made a row; when it made none, the existing
            // row is looked up instead.
            const PgResult made = Session.execute(
                writeStatement("insert into app__viewer (viewer_namn, prioritet) "
                               "values (:viewer_namn, 1) on conflict (viewer_id) do nothing "
                               "returning viewer_id")
                    .bind(QStringLiteral("viewer_namn"), name));
            QString viewerId;
            if (made.rowCount() > 0) {
                viewerId = made.value(0, 0).toString();
            } else {
                // Recorded already: the package holds that viewer too.
                const PgResult known = Session.execute(
                    writeStatement(
                        "select viewer_id from app__viewer where viewer_id = :viewer_namn")
                        .bind(QStringLiteral("viewer_namn"), name));
                // A name that neither inserted nor found a row is skipped and not linked.
                if (known.rowCount() == 0)
                    continue;
                viewerId = known.value(0, 0).toString();
            }
            // An existing link is left as it is, yet the id is still reported among those linked.
            Session.execute(writeStatement("insert into app__viewer_pakke (viewer_id, pakke_id) "
                                           "values (:viewer_id, :pakke_id) on conflict do nothing")
                                .bind(QStringLiteral("viewer_id"), viewerId)
                                .bind(QStringLiteral("pakke_id"), PackageId));
            linked << viewerId;
        }
    });
    // The list is filled inside the step; if the step throws, nothing is returned.
    return linked;
}

} // namespace kav
