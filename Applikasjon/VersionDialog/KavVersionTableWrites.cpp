#include "Applikasjon/VersionDialog/KavVersionTableWrites.h"

#include "Platform/KavSavepoint.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

namespace kav {

namespace {

const QString kOrigin = QStringLiteral("TVersionControlDlg");

// Work as one step of the session's transaction (see the header).
template<class F>
void oneStep(PgSession &Session, const QString &Savepoint, F &&Work)
{
    KavRunInSavepointOrTransaction(Session, Savepoint, std::forward<F>(Work));
}

SqlStatement writeStatement(const char *Text)
{
    return SqlStatement(QString::fromUtf8(Text), kOrigin);
}

QString versionText(qint64 Version)
{
    return QString::number(Version);
}

} // namespace

void KavDeleteApplicationVersion(PgSession &Session, const QString &AppId, qint64 Version)
{
    oneStep(Session, QStringLiteral("kav_slett_app_versjon"), [&] {
        Session.execute(
            writeStatement("delete from app__app_pakke_ver_kpl "
                           "where app_id = :app_id and app_versjon = :app_versjon::bigint")
                .bind(QStringLiteral("app_id"), AppId)
                .bind(QStringLiteral("app_versjon"), versionText(Version)));
        Session.execute(writeStatement("delete from app__app_versjonar "
                                       "where app_id = :app_id and versjon = :app_versjon::bigint")
                            .bind(QStringLiteral("app_id"), AppId)
                            .bind(QStringLiteral("app_versjon"), versionText(Version)));
    });
}

void KavDeletePackageVersion(PgSession &Session, const QString &PackageId, qint64 Version)
{
    oneStep(Session, QStringLiteral("kav_slett_pakke_versjon"), [&] {
        auto bound = [&](const char *Text) {
            return writeStatement(Text)
                .bind(QStringLiteral("pakke_id"), PackageId)
                .bind(QStringLiteral("versjon"), versionText(Version));
        };
        Session.execute(
            bound("delete from app__pakke_versjonar_kopling "
                  "where (pakke_id = :pakke_id and versjon = :versjon::bigint) "
                  "or (basis_pakke_id = :pakke_id and basis_versjon = :versjon::bigint)"));
        Session.execute(bound("delete from app__app_pakke_ver_kpl "
                              "where pakke_id = :pakke_id and pakke_versjon = :versjon::bigint"));
        Session.execute(bound("delete from app__pakke_versjonar "
                              "where pakke_id = :pakke_id and versjon = :versjon::bigint"));
    });
}

void KavDeletePackage(PgSession &Session, const QString &PackageId)
{
    oneStep(Session, QStringLiteral("kav_slett_pakke"), [&] {
        auto bound = [&](const char *Text) {
            return writeStatement(Text).bind(QStringLiteral("pakke_id"), PackageId);
        };
        // The viewers only this package holds, locked so that nobody links
        // them meanwhile.
        const PgResult sole =
            Session.execute(bound("select v.viewer_id from app__viewer v "
                                  "where v.viewer_id in (select viewer_id from app__viewer_pakke "
                                  "where pakke_id = :pakke_id) "
                                  "and not exists (select 1 from app__viewer_pakke o "
                                  "where o.viewer_id = v.viewer_id and o.pakke_id <> :pakke_id) "
                                  "order by v.viewer_id for update of v"));
        QStringList viewers;
        for (int r = 0; r < sole.rowCount(); ++r)
            viewers << sole.value(r, 0).toString();
        for (const QString &viewer : viewers)
            Session.execute(
                writeStatement("delete from app__viewer_tabell where viewer_id = :viewer_id")
                    .bind(QStringLiteral("viewer_id"), viewer));
        Session.execute(bound("delete from app__viewer_pakke where pakke_id = :pakke_id"));
        for (const QString &viewer : viewers)
            Session.execute(writeStatement("delete from app__viewer where viewer_id = :viewer_id")
                                .bind(QStringLiteral("viewer_id"), viewer));
        Session.execute(bound("delete from app__app_pakke_ver_kpl where pakke_id = :pakke_id"));
        Session.execute(bound("delete from app__pakke_versjonar_kopling "
                              "where pakke_id = :pakke_id or basis_pakke_id = :pakke_id"));
        Session.execute(bound("delete from app__pakke_versjonar where pakke_id = :pakke_id"));
        Session.execute(bound("delete from app__pakke where pakke_id = :pakke_id"));
    });
}

void KavDeleteViewer(PgSession &Session, const QString &ViewerId)
{
    oneStep(Session, QStringLiteral("kav_slett_framvisar"), [&] {
        for (const char *sql : {"delete from app__viewer_tabell where viewer_id = :viewer_id",
                                "delete from app__viewer_pakke where viewer_id = :viewer_id",
                                "delete from app__viewer where viewer_id = :viewer_id"})
            Session.execute(writeStatement(sql).bind(QStringLiteral("viewer_id"), ViewerId));
    });
}

QStringList KavRecordPackageViewers(PgSession &Session, const QString &PackageId,
                                    const QString &ViewerNames)
{
    QStringList linked;
    oneStep(Session, QStringLiteral("kav_registrer_framvisarar"), [&] {
        Session.execute(
            writeStatement("update app__pakke set reg_prosedyre = :reg_prosedyre, "
                           "katalog = :katalog where pakke_id = :pakke_id")
                .bind(QStringLiteral("reg_prosedyre"), QStringLiteral("RegisterPackage"))
                .bind(QStringLiteral("katalog"), QStringLiteral("{app}"))
                .bind(QStringLiteral("pakke_id"), PackageId));
        const QStringList names = ViewerNames.split(QLatin1Char(','));
        for (const QString &raw : names) {
            const QString name = raw.trimmed();
            if (name.isEmpty())
                continue;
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
                if (known.rowCount() == 0)
                    continue;
                viewerId = known.value(0, 0).toString();
            }
            Session.execute(writeStatement("insert into app__viewer_pakke (viewer_id, pakke_id) "
                                           "values (:viewer_id, :pakke_id) on conflict do nothing")
                                .bind(QStringLiteral("viewer_id"), viewerId)
                                .bind(QStringLiteral("pakke_id"), PackageId));
            linked << viewerId;
        }
    });
    return linked;
}

} // namespace kav
