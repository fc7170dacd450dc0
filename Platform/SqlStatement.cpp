/*
 * Keeps a statement's bind values in a list searched by lower-case name, and rewrites named binds
 * into numbered placeholders. bind replaces an existing value in place, so a name keeps its first
 * position; arg appends unnamed values in call order. toPositional relies on the lexer, so colons
 * inside literals, comments, quoted names and casts stay as they are. quoteIdentifier and
 * normaliseIdentifier turn names into quoted SQL or plain names; normaliseIdentifier throws
 * DatabaseError for anything else.
 */
#include "Platform/SqlStatement.h"

#include "Platform/PgError.h"
#include "Platform/SqlLexer.h"

#include <QRegularExpression>

namespace kav {

namespace {

bool looksSecret(const QString &lowerName)
{
    // Matches anywhere in the name, e.g. "db_password" or "userpwd".
    return lowerName.contains(QLatin1String("pass")) || lowerName.contains(QLatin1String("pwd"));
}

} // namespace

SqlStatement &SqlStatement::bind(const QString &name, const QVariant &value)
{
    // ":Navn" and "navn" name the same bind.
    QString key = name.toLower();
    if (key.startsWith(QLatin1Char(':')))
        key.remove(0, 1);
    for (Bind &b : m_binds) {
        // A re-bind keeps the existing secret flag.
        if (b.name == key) {
            b.value = value;
            return *this;
        }
    }
    m_binds.append(Bind{key, value, looksSecret(key)});
    return *this;
}

SqlStatement &SqlStatement::arg(const QVariant &value)
{
    m_binds.append(Bind{QString(), value, false});
    return *this;
}

SqlStatement &SqlStatement::markSecret(const QString &name)
{
    const QString key = name.toLower();
    // A name not yet bound is left unmarked, so this has effect only after bind.
    for (Bind &b : m_binds)
        if (b.name == key)
            b.secret = true;
    return *this;
}

QVariant SqlStatement::boundValue(const QString &name) const
{
    const QString key = name.toLower();
    for (const Bind &b : m_binds)
        if (b.name == key)
            return b.value;
    return QVariant();
}

bool SqlStatement::isBound(const QString &name) const
{
    const QString key = name.toLower();
    for (const Bind &b : m_binds)
        if (b.name == key)
            return true;
    return false;
}

PositionalSql toPositional(const QString &sql)
{
    PositionalSql out;
    // Without a colon there can be no Bind token, so the text comes back as is with no names.
    if (!sql.contains(QLatin1Char(':'))) {
        out.text = sql;
        return out;
    }
    const QList<sql::Token> tokens = sql::tokenize(sql);
    QString text;
    text.reserve(sql.size() + 8);
    for (const sql::Token &t : tokens) {
        if (t.type != sql::Token::Bind) {
            text += t.text(sql);
            continue;
        }
        const QString name = t.text(sql).mid(1).toString().toLower();
        // A repeated name reuses its number: "a = :x or b = :X" becomes "a = $1 or b = $1" with
        // names ["x"].
        qsizetype index = out.names.indexOf(name);
        if (index < 0) {
            out.names.append(name);
            index = out.names.size() - 1;
        }
        text += QLatin1Char('$') + QString::number(index + 1);
    }
    out.text = text;
    return out;
}

QString quoteIdentifier(const QString &name)
{
    // One allocation for the usual name without quotes (cursor names, for
    // one, are quoted for every statement that fetches).
    if (!name.contains(QLatin1Char('"'))) {
        QString s;
        s.reserve(name.size() + 2);
        s.append(QLatin1Char('"')).append(name).append(QLatin1Char('"'));
        return s;
    }
    // Inner quotes are doubled: a"b becomes "a""b".
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString normaliseIdentifier(const QString &written)
{
    const QString w = written.trimmed();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
    // Unquoted names fold: Kunde gives kunde.
    if (plain.match(w).hasMatch())
        return w.toLower();
    // Three characters at least, so the empty quoted name "" is rejected.
    if (w.size() >= 3 && w.startsWith(QLatin1Char('"')) && w.endsWith(QLatin1Char('"'))) {
        QString inner = w.mid(1, w.size() - 2);
        // A quote left after removing the doubled ones is a lone inner quote, as in "a"b", so the
        // text is rejected.
        if (!QString(inner).remove(QLatin1String("\"\"")).contains(QLatin1Char('"')))
            return inner.replace(QLatin1String("\"\""), QLatin1String("\""));
    }
    DatabaseError::Data d;
    d.kind = DbErrorKind::StatementBug;
    d.serverMessage = QStringLiteral("Ugyldig navn «%1»: bare enkle navn er tillatt.").arg(written);
    throw DatabaseError(std::move(d));
}

} // namespace kav
