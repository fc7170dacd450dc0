#pragma once

#include "Platform/ServerCall.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kav {

// The client's statements were written for Oracle. Every Oracle form that
// PostgreSQL does not take is turned into the smallest statement with the same
// effect here, and nowhere else. PgSession::execute() runs every text through
// translateOracleSql() before binding.
//
//   Oracle form                                  sent as
//   ... from dual                                unchanged (orafce's dual; schema `oracle` stays on the path)
//   X.NextVal / X.CurrVal                        nextval(:kav_seq1) / currval(...), the name X bound as text
//   sys_context('userenv','current_schema')      current_schema()
//   sys_context('userenv','sessionid'),
//   userenv('sessionid')                         pg_backend_pid()
//   owner.package.proc(                          package.proc(   (three-part routine names)
//                                                unless `owner` is a table name or alias in the
//                                                statement: alias.column.method( stays whole
//   [owner.]package.func (no "(" after it)       package.func()  when the session knows package.func
//                                                as a server function callable without arguments
//                                                and `package` is no table name or alias in the
//                                                statement (DML and cursor texts only)
//   alter session set current_schema = S         PgSession::setCurrentSchema(S): search_path "s", shared schemas
//   alter session set nls_language = X           PgSession::setSessionSetting("kav.nls_language", X)
//   set role a, b                                nothing (granted roles are inherited)
//   begin [:r :=] [owner.]pkg.proc[(args)]; end; a ServerCall; args are :binds, literals,
//                                                NULL, or name => either of those
//   declare c [no scroll ...] cursor
//     [with|without hold] for <query>            a statement (PostgreSQL's cursor); the query
//                                                gets the rewrites above
//   commit / rollback / savepoint x /
//   rollback to [savepoint] x                    the session's operations
//
// Any other anonymous block (several statements, PL/SQL declarations, control flow)
// is refused with a DatabaseError of kind StatementBug: no DO block is ever
// built from text.
struct TranslatedSql
{
    enum class Kind {
        Statement,      // run `sql` with the binds (plus `extraBinds`)
        ServerCall,     // run `call`; `outBinds` maps parameter -> bind
        CurrentSchema,  // setCurrentSchema(argument)
        SessionSetting, // setSessionSetting(settingName, argument)
        Nothing,        // no statement needed
        Commit,
        Rollback,
        Savepoint,          // savepoint(argument)
        RollbackToSavepoint // rollbackToSavepoint(argument)
    };
    Kind kind = Kind::Statement;
    QString sql;                               // Statement: the PostgreSQL text, still with :binds
    QList<QPair<QString, QString>> extraBinds; // Statement: generated bind name -> text value
    QString settingName;
    QString argument;
    std::optional<kav::ServerCall> call; // ServerCall: bind values are filled in by the session
    // ServerCall: for each call argument, the bind whose value it takes ("" for a literal);
    // the literal itself in `literals` at the same index.
    QStringList argBinds;
    QList<QVariant> literals;
    QString resultBind; // ServerCall: ":r :=" target, lower case, or empty
};

// Whether schema.name (lower case unless quoted) is a server function that
// can be called without arguments (all of them defaulted) and is no table or
// view; asked only for two-part names that could be such a call.
using ArgumentlessFunctionTest = std::function<bool(const QString &schema, const QString &name)>;

// Translates one statement text. Throws DatabaseError (StatementBug) for
// anonymous blocks of a form it does not take. Without `isArgumentless`,
// calls written without "()" stay as they are.
TranslatedSql translateOracleSql(const QString &sql,
                                 const ArgumentlessFunctionTest &isArgumentless = {});

} // namespace kav
