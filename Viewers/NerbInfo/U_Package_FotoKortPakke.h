#pragma once

// The card package of a photo-card schema (FOTO_KORT_PAKKE). The package is
// named without a schema: it is the one of the session's current schema, so a
// viewer of either photo-card schema reaches its own. Routine R of the package
// is the server routine <schema>.foto_kort_pakke__r; the schema is read from
// the session on each call, checked as an identifier and quoted. None of the
// calls commits: the caller does.

#include "Lib/Media/KAV_ServerPackage.h"

#include <QString>
#include <QVariant>

namespace kav {

class TFotoKortPakke : public TKavServerPackage
{
public:
    TFotoKortPakke() = default;
    explicit TFotoKortPakke(IKavDBServicesPtr DBServices) : TKavServerPackage(std::move(DBServices))
    {}

    // The card whose photo has that file name (null when none), and in
    // V_ANTALL how many cards match.
    QVariant FINN_KORT_MED_FILNAVN(const QVariant &V_FILNAVN, QVariant &V_ANTALL);
    void FJERN_KORT(const QVariant &V_FOTO_KORT_ID);
    void MEDIAFIL_LAGT_TIL_KORT(const QVariant &V_MEDIAFIL_ID, const QVariant &V_FOTO_KORT_ID,
                                const QVariant &V_FILNAVN);
    // V_FOTO_KORT_ID goes in (callers pass null) and takes the new card's id.
    void NEW_EMPTY_KORT(QVariant &V_FOTO_KORT_ID, const QVariant &V_ANNEN_ARKIVIDENT);

    // The schema the calls go to: the session's current one. Raises when it
    // is no identifier.
    QString PackageSchema() const;

private:
    ServerCall callOf(const QString &Routine) const;
};

} // namespace kav
