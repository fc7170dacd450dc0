/*
 * Calls the procedures of the server package kav_translation_admin. Each method builds one
 * ServerCall naming a procedure, binds its arguments by name and runs it on the session behind
 * m_session. That session must be set before any call, or session() asserts. Every argument passes
 * through text(), so an empty text goes to the server as NULL.
 */
#include "Viewers/Translation/kav_oraclepackage_TranslationAdmin.h"

#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

namespace kav {

namespace {

// A text as a bound value: an empty one is NULL, as the server expects of a
// missing value.
QVariant text(const QString &Value)
{
    // Example: "" and a null QString both become a null QVariant of type QString, while "NOR"
    // stays "NOR".
    return Value.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(Value);
}

} // namespace

TKavTranslationAdmin::TKavTranslationAdmin(QObject *Parent) : QObject(Parent)
{
    setObjectName(QStringLiteral("KavTranslationAdmin"));
}

// The one package name used by every call below.
QString TKavTranslationAdmin::PackageName()
{
    return QStringLiteral("kav_translation_admin");
}

PgSession &TKavTranslationAdmin::session() const
{
    // Each call goes through here, so a call made before the session is set fails at this
    // assertion.
    KAV_ASSERT(m_session, "TKavTranslationAdmin: no session");
    return *m_session;
}

void TKavTranslationAdmin::ADD_TRANSLATION(const QString &ID, const QString &LangCode,
                                           const QString &String)
{
    // add_translation takes id, lang_code and string, each bound by name.
    ServerCall call(PackageName(), QStringLiteral("add_translation"),
                    QStringLiteral("TKavTranslationAdmin.ADD_TRANSLATION"));
    call.arg(QStringLiteral("id"), text(ID))
        .arg(QStringLiteral("lang_code"), text(LangCode))
        .arg(QStringLiteral("string"), text(String));
    session().call(call);
}

void TKavTranslationAdmin::DROP_STRING(const QString &ID)
{
    ServerCall call(PackageName(), QStringLiteral("drop_string"),
                    QStringLiteral("TKavTranslationAdmin.DROP_STRING"));
    call.arg(QStringLiteral("id"), text(ID));
    // drop_string takes only the id.
    session().call(call);
}

void TKavTranslationAdmin::DROP_TRANSLATION(const QString &ID, const QString &LangCode)
{
    ServerCall call(PackageName(), QStringLiteral("drop_translation"),
                    QStringLiteral("TKavTranslationAdmin.DROP_TRANSLATION"));
    // drop_translation takes the id and the language to drop.
    call.arg(QStringLiteral("id"), text(ID)).arg(QStringLiteral("lang_code"), text(LangCode));
    session().call(call);
}

void TKavTranslationAdmin::REPLACE_TRANSLATION(const QString &ID, const QString &LangCode,
                                               const QString &String)
{
    // replace_translation takes the same three arguments as add_translation.
    ServerCall call(PackageName(), QStringLiteral("replace_translation"),
                    QStringLiteral("TKavTranslationAdmin.REPLACE_TRANSLATION"));
    call.arg(QStringLiteral("id"), text(ID))
        .arg(QStringLiteral("lang_code"), text(LangCode))
        .arg(QStringLiteral("string"), text(String));
    session().call(call);
}

} // namespace kav
