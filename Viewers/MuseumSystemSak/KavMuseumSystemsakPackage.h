#pragma once

// TKavMuseumSystemsak: the client's way to the server package
// kav_museum_systemsak. NEW_SAK inserts a new museum case with the next case
// number and hands the number back in V_ID (what is passed in is not used).
// Nothing commits: the case is the session's pending insert until the caller
// commits. The owner gives it a session (IKavDBServices::AssignConnectionTo,
// or AssignConnectionToAll of its frame).

#include "Platform/KavSessionComponents.h"

#include <QObject>
#include <QString>
#include <QVariant>

namespace kav {

class TKavMuseumSystemsak : public QObject, public IKavSessionComponent
{
    Q_OBJECT

public:
    explicit TKavMuseumSystemsak(QObject *Parent = nullptr);

    // The schema of the package on the server.
    static QString PackageName();

    PgSession *GetSession() const override { return m_session; }
    void SetSession(PgSession *Session) override { m_session = Session; }

    // Runs new_sak with V_ID bound in and out; V_ID holds the new number after.
    void NEW_SAK(QVariant &V_ID);

private:
    PgSession &session() const;

    PgSession *m_session = nullptr;
};

} // namespace kav
