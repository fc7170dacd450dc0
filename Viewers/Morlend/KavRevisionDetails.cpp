/*
 * Carries out each edit of a storage revision's details as one or more TKavMuseumPackage calls,
 * leaving commit and rollback to the caller; the one exception is the savepoint around a batch of
 * material triples. The usage flags come from a four-row table keyed by grid and column. Each row
 * gives both the relation type stored and the text shown when the flag is refused. Comment and
 * material edits are followed by the matching warehouse call, so the derived rows track the
 * change. A failed row lock is rewritten into the dataset's own locked error.
 */
#include "Viewers/Morlend/KavRevisionDetails.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Viewers/Morlend/KavMuseumPackage.h"

namespace kav {

namespace {

// Origin attached to every EKavError raised in this file.
const QString kDetailsSource = QStringLiteral("KavRevisionDetails");

// One row of the flag table: the grid and column it answers for, the relation type written on the
// server, and the text shown on refusal.
struct UsageFlag
{
    KavUsageGrid grid;
    KavUsageColumn column;
    const char *relation;
    const char *refusal;
};

// The four rows cover every grid and column pair of the two enums, so each lookup finds exactly
// one row.
const UsageFlag kUsageFlags[] = {
    {KavUsageGrid::Places, KavUsageColumn::Wrong, "feil sted",
     "Det er krysset av for å skrive ut dette stedet."},
    {KavUsageGrid::Places, KavUsageColumn::Label, "strekkode sted",
     "Det er krysset av for at dette er feil sted."},
    {KavUsageGrid::EthnicGroups, KavUsageColumn::Wrong, "feil folkegruppe",
     "Det er krysset av for å skrive ut denne folkegruppen."},
    {KavUsageGrid::EthnicGroups, KavUsageColumn::Label, "strekkode folk",
     "Det er krysset for at dette er feil folkegruppe."},
};

// Linear search of kUsageFlags; the internal error is reached only with a grid or column value
// outside the two enums.
const UsageFlag &usageFlag(KavUsageGrid Grid, KavUsageColumn Column)
{
    for (const UsageFlag &f : kUsageFlags)
        if (f.grid == Grid && f.column == Column)
            return f;
    KavRaiseInternalError(QStringLiteral("Ukjent bruksflagg"));
}

} // namespace

QString KavUsageRelationType(KavUsageGrid Grid, KavUsageColumn Column)
{
    return QString::fromUtf8(usageFlag(Grid, Column).relation);
}

QString KavUsageRefusalText(KavUsageGrid Grid, KavUsageColumn Column)
{
    return QString::fromUtf8(usageFlag(Grid, Column).refusal);
}

KavUsageOutcome KavToggleUsageFlag(TKavMuseumPackage &Package, KavUsageGrid Grid,
                                   KavUsageColumn Column, Qt::CheckState State,
                                   const QString &OtherFlag, qint64 F, qint64 B, QString *Message)
{
    const QString relation = KavUsageRelationType(Grid, Column);
    // Unchecking removes the relation whatever the other flag holds, so a stored relation can
    // always be cleared.
    if (State == Qt::Unchecked) {
        Package.FJERN_RELASJON(F, B, relation);
        return KavUsageOutcome::Removed;
    }
    // Qt::PartiallyChecked lands here and leaves the server untouched.
    if (State != Qt::Checked)
        return KavUsageOutcome::Ignored;
    // Only the exact text "1" refuses; an empty, "0" or any other value lets the relation be
    // added.
    if (OtherFlag == QLatin1String("1")) {
        if (Message)
            *Message = KavUsageRefusalText(Grid, Column);
        return KavUsageOutcome::Refused;
    }
    Package.NY_RELASJON(F, B, relation);
    return KavUsageOutcome::Added;
}

qint64 KavInsertRevisionComment(TKavMuseumPackage &Package, qint64 ObjectId, qint64 Hid,
                                const QString &Text)
{
    // IdOrNone turns a NULL or non-numeric answer into 0, which the assert rejects before any link
    // or warehouse call is made.
    const qint64 sid =
        TKavMuseumPackage::IdOrNone(Package.LAG_STRINGS(Text, QStringLiteral("hend_kommentar")));
    KAV_ASSERT(sid > 0, "KavInsertRevisionComment: the text's id");
    // The link runs from the revision to the new text.
    Package.NY_RELASJON(Hid, sid, QStringLiteral("has_note"));
    Package.OPPDATER_DWH_KLASSKOMMENTAR(ObjectId, Text, Hid);
    return sid;
}

bool KavUpdateRevisionComment(TKavMuseumPackage &Package, qint64 ObjectId, qint64 Hid,
                              qint64 StringId, const QString &Text)
{
    bool applied = false;
    // Only an empty text deletes. Any other text skips the delete and answers false, but the
    // warehouse row below still gets the new text.
    if (Text.isEmpty()) {
        Package.DELETEHENDKOMMENTAR(StringId, Hid);
        applied = true;
    }
    Package.OPPDATER_DWH_KLASSKOMMENTAR(ObjectId, Text, Hid);
    return applied;
}

void KavAddReviser(TKavMuseumPackage &Package, qint64 PersonId, qint64 Hid)
{
    // A missing choice (0 or below) raises the user-facing message before any server call.
    if (PersonId <= 0)
        throw EKavError(QStringLiteral("Velg en person fra personlisten."), kDetailsSource);
    Package.NY_RELASJON(PersonId, Hid, QStringLiteral("ble klassifisert av"));
}

void KavRemoveReviser(TKavMuseumPackage &Package, qint64 PersonId, qint64 Hid)
{
    Package.FJERN_RELASJON(PersonId, Hid, QStringLiteral("ble klassifisert av"));
}

void KavSetRevisionDate(TKavMuseumPackage &Package, qint64 TimePrimitiveId, const QDate &Date)
{
    // An invalid QDate, such as a cleared date, is sent as a null QVariant, which the package
    // binds as NULL.
    Package.UPDATETIMEPRIMITIV(TimePrimitiveId, QStringLiteral("startdato"),
                               Date.isValid() ? QVariant(Date) : QVariant());
}

void KavSetRevisionClosed(TKavMuseumPackage &Package, qint64 TimeSpanId, bool Closed)
{
    // The end date is the client's current date, not the server's.
    Package.SETTSLUTTDATO(TimeSpanId, Closed ? QVariant(QDate::currentDate()) : QVariant());
}

void KavLockRevisionRow(TKavMuseumPackage &Package, qint64 Hid, const QString &Table, qint64 Id,
                        const QString &Origin)
{
    try {
        Package.LAAS_REVISJONSRAD(Hid, Table, Id);
    } catch (const DatabaseError &e) {
        // Any other kind of database error goes up unchanged.
        if (e.kind() != DbErrorKind::LockNotAvailable)
            throw;
        // The new error keeps the server's SQLSTATE but replaces its message with the client's
        // record-locked text, marks that message as client text and tags it with Origin.
        DatabaseError::Data d;
        d.kind = DbErrorKind::LockNotAvailable;
        d.sqlState = e.sqlState();
        d.serverMessage = DoaTextFor(DoaText::RecordLocked);
        d.clientText = true;
        d.origin = Origin;
        throw DatabaseError(d);
    }
}

QString KavMaterialTriple::Text() const
{
    // Materiale "a", type "b" and element "c" give "a/b/c"; an empty type gives "a//c".
    return Materiale + QLatin1Char('/') + Materialtype + QLatin1Char('/') + Materialelement;
}

void KavAddMaterialTriples(TKavMuseumPackage &Package, IKavDBServices &Services, qint64 ObjectId,
                           qint64 RevisionHid, const QList<KavMaterialTriple> &Triples)
{
    // The savepoint makes the batch all or nothing inside the caller's transaction; an empty list
    // runs no routine.
    KavWithSavepoint(Services, QStringLiteral("kav_materialer"), [&] {
        for (const KavMaterialTriple &t : Triples) {
            const qint64 id = TKavMuseumPackage::IdOrNone(Package.POSTMATERIALTRIPPELFRAMORLENDMAG(
                RevisionHid, t.Materiale, t.Materialtype, t.Materialelement));
            // If the server answers 0 for triple 42 "a/b/c", the message names 0, 42 and a/b/c,
            // and the savepoint undoes any triples already posted.
            if (id != t.Matrid)
                throw EKavError(QStringLiteral("Intern feil: tjeneren svarte materiale %1 for "
                                               "%2 (%3).")
                                    .arg(id)
                                    .arg(t.Matrid)
                                    .arg(t.Text()),
                                kDetailsSource);
            // The warehouse value is the shown text plus "<v/>", the same form the removal sends.
            Package.OPPDATER_DWH_MED_VERDIER(ObjectId, RevisionHid,
                                             QStringLiteral("materiale_trippel"),
                                             t.Text() + QStringLiteral("<v/>"));
        }
    });
}

void KavRemoveMaterialTriple(TKavMuseumPackage &Package, qint64 ObjectId, qint64 RevisionHid,
                             const KavMaterialTriple &Triple)
{
    const QString text = Triple.Text();
    // The attribute is found by its text under "materiale_trippel", so Matrid plays no part in a
    // removal.
    const qint64 id = TKavMuseumPackage::IdOrNone(
        Package.FINNATTRIBUTTIDTILHID(RevisionHid, text, QStringLiteral("materiale_trippel")));
    if (id <= 0)
        throw EKavError(QStringLiteral("Intern feil, klarte ikke å finne attributtet"),
                        kDetailsSource);
    // The text goes along as the old value of the attribute being removed.
    Package.FJERNATTRIBUTT(RevisionHid, id, text);
    Package.OPPDATER_DWH_MED_VERDIER(ObjectId, RevisionHid, QStringLiteral("materiale_trippel"),
                                     text + QStringLiteral("<v/>"));
}

} // namespace kav
