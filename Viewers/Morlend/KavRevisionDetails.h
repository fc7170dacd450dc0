#pragma once

// What the edits of a storage revision's details do on the server, apart
// from the widgets that start them, so each can be used and tested on its
// own: the comment, the reviser, the date, the closing flag, the usage flags
// of the places and ethnic groups of use, and the material triples. Each
// runs on the package's session (the viewer's) and commits nothing.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace kav {

class TKavMuseumPackage;

// --- usage flags -------------------------------------------------------------

enum class KavUsageGrid { Places, EthnicGroups };
enum class KavUsageColumn { Wrong, Label }; // "Feil", "Strekkode"

// The relation type of a flag, the message when it is refused (the row's
// other flag is set), as the two grids have them.
QString KavUsageRelationType(KavUsageGrid Grid, KavUsageColumn Column);
QString KavUsageRefusalText(KavUsageGrid Grid, KavUsageColumn Column);

enum class KavUsageOutcome { Removed, Added, Refused, Ignored };

// A toggle of a flag of the row (F the place or group id, B the use event):
// unchecked removes the relation; checked adds it unless the row's other flag
// is "1", which refuses it (Message set; nothing stored; the caller unchecks
// the flag again); a partial state does nothing.
KavUsageOutcome KavToggleUsageFlag(TKavMuseumPackage &Package, KavUsageGrid Grid,
                                   KavUsageColumn Column, Qt::CheckState State,
                                   const QString &OtherFlag, qint64 F, qint64 B,
                                   QString *Message = nullptr);

// --- comment, reviser, dates ---------------------------------------------------

// A new comment on the revision: the text, linked by "has_note", and the
// warehouse row. Answers the text's id.
qint64 KavInsertRevisionComment(TKavMuseumPackage &Package, qint64 ObjectId, qint64 Hid,
                                const QString &Text);
// A changed comment: an empty text removes it (answers true: the row is
// applied); the warehouse row follows in every case. A non-empty text is
// written by the caller's dataset.
bool KavUpdateRevisionComment(TKavMuseumPackage &Package, qint64 ObjectId, qint64 Hid,
                              qint64 StringId, const QString &Text);

// The reviser chosen in the person dialog (by its objectid), and removed.
void KavAddReviser(TKavMuseumPackage &Package, qint64 PersonId, qint64 Hid);
void KavRemoveReviser(TKavMuseumPackage &Package, qint64 PersonId, qint64 Hid);

// The revision's date (a date, bound as one).
void KavSetRevisionDate(TKavMuseumPackage &Package, qint64 TimePrimitiveId, const QDate &Date);
// The closing flag: checking sets the end date to today, unchecking clears it.
void KavSetRevisionClosed(TKavMuseumPackage &Package, qint64 TimeSpanId, bool Closed);

// --- the datasets' row locks ------------------------------------------------

// Locks the row Id of the revision Hid that a dataset of the viewer begins to
// edit, in Table ("attributter", "time_primitive" or "relasjon" for the
// reviser's link), through the package: a writer has no right on these
// tables to lock a row himself. For an apply handler's Lock action: a row
// another session holds raises the dataset's own "locked" error at once, with
// Origin. A row that is no longer the revision's is not locked: the dataset's
// check that follows finds it gone, or the routine that writes it says what
// became of it.
void KavLockRevisionRow(TKavMuseumPackage &Package, qint64 Hid, const QString &Table, qint64 Id,
                        const QString &Origin);

// --- material triples --------------------------------------------------------

struct KavMaterialTriple
{
    qint64 Matrid = 0;
    QString Materiale;
    QString Materialtype;
    QString Materialelement;
    // "a/b/c", as the viewer shows it.
    QString Text() const;
};

// Adds the triples to the revision, each followed by the warehouse update.
// The server's id is checked against the chosen one before the warehouse
// call; any failure undoes the whole batch to a savepoint and raises.
void KavAddMaterialTriples(TKavMuseumPackage &Package, IKavDBServices &Services, qint64 ObjectId,
                           qint64 RevisionHid, const QList<KavMaterialTriple> &Triples);
// Takes the triple off the revision ("Intern feil, klarte ikke å finne
// attributtet" when the revision does not hold it), then the warehouse row.
void KavRemoveMaterialTriple(TKavMuseumPackage &Package, qint64 ObjectId, qint64 RevisionHid,
                             const KavMaterialTriple &Triple);

} // namespace kav
