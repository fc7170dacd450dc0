#pragma once

// The barcode package "strekkoder" of the session's schema: moves of objects
// and storage places, and new places (boxes, moving containers). Ids travel
// as 64-bit integers (the server's ids are bigint); the flag of a move is a
// boolean. Nothing here commits. The owner gives it a session
// (IKavDBServices::AssignConnectionTo).

#include "Platform/KavSessionComponents.h"

#include <QObject>
#include <QString>
#include <QVariant>

namespace kav {

class TStrekkoder : public QObject, public IKavSessionComponent
{
    Q_OBJECT

public:
    explicit TStrekkoder(QObject *Parent = nullptr);

    PgSession *GetSession() const override { return m_session; }
    void SetSession(PgSession *Session) override { m_session = Session; }

    // Records that an object (IsPlace false) or a place (true) moves from
    // place FromPlaceId (0: none) onto the storage place ToPlaceId. The server
    // refuses a place moved onto itself or below itself, a target that is no
    // storage place, and an item that no longer lies where the caller saw it.
    void FLYTTOBJECT(qint64 ItemId, qint64 FromPlaceId, qint64 ToPlaceId, bool IsPlace);
    // Makes Count new places of the kind under ParentPlaceId
    // (null: no parent given).
    void LAGSTEDER(qint64 Count, const QString &Kind, const QVariant &ParentPlaceId);

private:
    PgSession &session() const;

    PgSession *m_session = nullptr;
};

} // namespace kav
