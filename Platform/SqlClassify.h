#pragma once

// Private to the platform library: what the session reads from a statement's
// text before sending it (its part in a transaction, placeholders, a plain
// SET), and the search path's entries.

#include "Platform/SqlLexer.h"
#include "Platform/SqlStatement.h"

#include <QPair>
#include <QStringList>

#include <optional>

namespace kav::sql {

// How a text takes part in a transaction when the statement does not say
// (see PgSession's transaction rule). `s`: the significant tokens of `text`.
TransactionUse classify(const QString &text, const QList<Token> &s);

// Statements whose transaction stays open though they wrote nothing: LOCK
// (the lock is the point) and a cursor without hold (it ends with the
// transaction).
bool keepsTransaction(const QString &text, const QList<Token> &s);

// Number of $n placeholders a text needs (highest n).
int placeholderCount(const QString &text, const QList<Token> &tokens);

// A plain SET: "set [session] name {to|=} value" -> (name, value).
std::optional<QPair<QString, QString>> plainSet(const QString &text, const QList<Token> &s);

// The entries of a search_path value as written ("a", "\"B\"", ...).
QStringList splitSearchPath(const QString &path);
// The schema an entry names (unquoted, or folded to lower case).
QString searchPathEntryName(const QString &entry);

} // namespace kav::sql
