#pragma once

// TKavTranslationAdmin: the client's way to the server package
// kav_translation_admin, which alone makes, changes and drops translations
// and drops strings. Every value travels bound (named arguments ID, LANG_CODE,
// STRING), so an apostrophe or any other character is stored as typed.
// Nothing commits: each call is the session's pending work until its caller
// commits. The owner gives it a session (IKavDBServices::AssignConnectionTo,
// or AssignConnectionToAll of its frame).

#include "Platform/KavSessionComponents.h"

#include <QObject>
#include <QString>

namespace kav {

class TKavTranslationAdmin : public QObject, public IKavSessionComponent
{
    Q_OBJECT

public:
    explicit TKavTranslationAdmin(QObject *Parent = nullptr);

    // The schema of the package on the server.
    static QString PackageName();

    PgSession *GetSession() const override { return m_session; }
    void SetSession(PgSession *Session) override { m_session = Session; }

    void ADD_TRANSLATION(const QString &ID, const QString &LangCode, const QString &String);
    void DROP_STRING(const QString &ID);
    void DROP_TRANSLATION(const QString &ID, const QString &LangCode);
    void REPLACE_TRANSLATION(const QString &ID, const QString &LangCode, const QString &String);

private:
    PgSession &session() const;

    PgSession *m_session = nullptr;
};

} // namespace kav
