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

    // Records that an object (I_STED false) or a place (true) moves from place
    // I_FRASTEDID (0: none) onto the storage place I_TILSTEDID. The server
    // refuses a place moved onto itself or below itself, a target that is no
    // storage place, and an item that no longer lies where the caller saw it.
    void FLYTTOBJECT(qint64 I_OID, qint64 I_FRASTEDID, qint64 I_TILSTEDID, bool I_STED);
    // Makes I_ANTALL new places of the kind I_TYPE under I_OVERORDNETSTEDID
    // (null: no parent given).
    void LAGSTEDER(qint64 I_ANTALL, const QString &I_TYPE, const QVariant &I_OVERORDNETSTEDID);

private:
    PgSession &session() const;

    PgSession *m_session = nullptr;
};

} // namespace kav
