#include "Platform/OracleSql.h"

#include "Platform/PgError.h"
#include "Platform/SqlLexer.h"

#include <QSet>

namespace kav {

namespace {

using sql::Token;

[[noreturn]] void refuse(const QString &text, const QString &why)
{
    DatabaseError::Data d;
    d.kind = DbErrorKind::StatementBug;
    d.serverMessage = why;
    d.statement = text;
    throw DatabaseError(std::move(d));
}

[[noreturn]] void refuseBlock(const QString &text)
{
    refuse(text,
           QStringLiteral("Anonyme blokker kan bare kalle én serverrutine, på formen "
                          "«begin [:resultat :=] pakke.rutine(:a, :b); end;». Blokka ble avvist."));
}

bool isName(const Token &t)
{
    return t.type == Token::Word || t.type == Token::QuotedIdent;
}

// Reads the rest of a statement as one identifier token (plus an optional ';').
bool singleNameAt(const QList<Token> &s, int i, const QString &text)
{
    return i < s.size() && isName(s[i]) &&
           (i + 1 == s.size() ||
            (i + 2 == s.size() && s[i + 1].isPunct(text, QLatin1StringView(";"))));
}

bool endsAt(const QList<Token> &s, int i, const QString &text)
{
    return i == s.size() || (i + 1 == s.size() && s[i].isPunct(text, QLatin1StringView(";")));
}

// begin [:r :=] [owner.]pkg.proc[(args)]; end;
TranslatedSql translateBlock(const QString &text, const QList<Token> &s)
{
    TranslatedSql out;
    out.kind = TranslatedSql::Kind::ServerCall;
    int i = 1;
    auto punct = [&](int k, const char *p) {
        return k < s.size() && s[k].isPunct(text, QLatin1StringView(p));
    };
    if (i + 1 < s.size() && s[i].type == Token::Bind && punct(i + 1, ":=")) {
        out.resultBind = s[i].text(text).mid(1).toString().toLower();
        i += 2;
    }
    QStringList parts;
    while (i < s.size() && isName(s[i])) {
        parts.append(s[i].text(text).toString()); // as written: ServerCall folds it
        ++i;
        if (!punct(i, "."))
            break;
        ++i;
    }
    if (parts.size() < 2 || parts.size() > 3)
        refuseBlock(text);
    ServerCall call(parts.at(parts.size() - 2), parts.last());
    if (punct(i, "(")) {
        ++i;
        if (punct(i, ")")) {
            ++i;
        } else {
            for (;;) {
                QString name;
                if (i + 1 < s.size() && isName(s[i]) && punct(i + 1, "=>")) {
                    name = s[i].text(text).toString();
                    i += 2;
                }
                if (i >= s.size())
                    refuseBlock(text);
                const Token &v = s[i];
                QString bind;
                QVariant literal;
                bool negative = false;
                int k = i;
                if (punct(k, "-") && k + 1 < s.size() && s[k + 1].type == Token::Number) {
                    negative = true;
                    ++k;
                }
                const Token &w = s[k];
                if (v.type == Token::Bind) {
                    bind = v.text(text).mid(1).toString().toLower();
                } else if (w.type == Token::Number) {
                    const QString n =
                        (negative ? QStringLiteral("-") : QString()) + w.text(text).toString();
                    bool ok = false;
                    const qlonglong asInt = n.toLongLong(&ok);
                    literal = ok ? QVariant(asInt) : QVariant(n.toDouble());
                } else if (v.type == Token::String) {
                    literal = sql::stringValue(text, v);
                } else if (v.isWord(text, QLatin1StringView("null"))) {
                    literal = QVariant();
                } else if (v.isWord(text, QLatin1StringView("true"))) {
                    literal = true;
                } else if (v.isWord(text, QLatin1StringView("false"))) {
                    literal = false;
                } else {
                    refuseBlock(text);
                }
                i = k + 1;
                if (name.isEmpty())
                    call.arg(literal);
                else
                    call.arg(name, literal);
                out.argBinds.append(bind);
                out.literals.append(literal);
                if (punct(i, ",")) {
                    ++i;
                    continue;
                }
                if (punct(i, ")")) {
                    ++i;
                    break;
                }
                refuseBlock(text);
            }
        }
    }
    if (!punct(i, ";"))
        refuseBlock(text);
    ++i;
    if (i >= s.size() || !s[i].isWord(text, QLatin1StringView("end")))
        refuseBlock(text);
    ++i;
    if (!endsAt(s, i, text))
        refuseBlock(text);
    // Named and positional arguments do not mix in one call.
    bool named = false, positional = false;
    for (const ServerCall::Arg &a : call.args())
        (a.name.isEmpty() ? positional : named) = true;
    if (named && positional)
        refuseBlock(text);
    out.call = std::move(call);
    return out;
}

struct Replacement
{
    int start;
    int end;
    QString text;
};

} // namespace

TranslatedSql translateOracleSql(const QString &text,
                                 const ArgumentlessFunctionTest &isArgumentless)
{
    TranslatedSql out;
    const QList<Token> all = sql::tokenize(text);
    const QList<Token> s = sql::significant(all);
    if (s.isEmpty()) {
        out.sql = text;
        return out;
    }
    auto word = [&](int k, const char *w) {
        return k < s.size() && s[k].isWord(text, QLatin1StringView(w));
    };
    auto punct = [&](int k, const char *p) {
        return k < s.size() && s[k].isPunct(text, QLatin1StringView(p));
    };

    // Statements that are operations of the session.
    if (word(0, "commit") && (endsAt(s, 1, text) || (word(1, "work") && endsAt(s, 2, text)))) {
        out.kind = TranslatedSql::Kind::Commit;
        return out;
    }
    if (word(0, "rollback")) {
        int i = word(1, "work") ? 2 : 1;
        if (endsAt(s, i, text)) {
            out.kind = TranslatedSql::Kind::Rollback;
            return out;
        }
        if (word(i, "to")) {
            ++i;
            if (word(i, "savepoint"))
                ++i;
            if (singleNameAt(s, i, text)) {
                out.kind = TranslatedSql::Kind::RollbackToSavepoint;
                out.argument = s[i].text(text).toString();
                return out;
            }
        }
    }
    if (word(0, "savepoint") && singleNameAt(s, 1, text)) {
        out.kind = TranslatedSql::Kind::Savepoint;
        out.argument = s[1].text(text).toString();
        return out;
    }
    if (word(0, "alter") && word(1, "session") && word(2, "set")) {
        if (word(3, "current_schema") && punct(4, "=") && singleNameAt(s, 5, text)) {
            out.kind = TranslatedSql::Kind::CurrentSchema;
            out.argument = s[5].text(text).toString();
            return out;
        }
        if (word(3, "nls_language") && punct(4, "=") && s.size() > 5 &&
            (s[5].type == Token::Word || s[5].type == Token::String) && endsAt(s, 6, text)) {
            out.kind = TranslatedSql::Kind::SessionSetting;
            out.settingName = QStringLiteral("kav.nls_language");
            out.argument = (s[5].type == Token::String ? sql::stringValue(text, s[5])
                                                       : s[5].text(text).toString())
                               .toUpper();
            return out;
        }
        refuse(text, QStringLiteral("Denne sesjonsinnstillinga finnes ikke her: %1").arg(text));
    }
    if (word(0, "set") && word(1, "role")) {
        // Granted roles are inherited in PostgreSQL: enabling them is a no-op.
        out.kind = TranslatedSql::Kind::Nothing;
        return out;
    }
    if (word(0, "declare")) {
        // PostgreSQL's cursor declaration is an ordinary statement:
        // declare <name> [binary] [asensitive|insensitive] [[no] scroll] cursor
        // [with|without hold] for <query>. A PL/SQL declaration section never
        // has that shape, so the refusal of real blocks stays.
        int i = 2;
        while (word(i, "binary") || word(i, "asensitive") || word(i, "insensitive") ||
               word(i, "no") || word(i, "scroll"))
            ++i;
        if (!(s.size() > 1 && isName(s[1]) && word(i, "cursor")))
            refuseBlock(text);
        ++i;
        if ((word(i, "with") || word(i, "without")) && word(i + 1, "hold"))
            i += 2;
        if (!word(i, "for") || i + 1 >= s.size())
            refuseBlock(text);
    }
    if (word(0, "begin")) {
        if (s.size() > 1 && !punct(1, ";") && !word(1, "transaction") && !word(1, "work") &&
            !word(1, "isolation"))
            return translateBlock(text, s);
        refuseBlock(text);
    }

    // Token rewrites inside an ordinary statement.
    QList<Replacement> reps;
    int seq = 0;

    // Package functions called without "()" read as column references in
    // PostgreSQL. Only in statements that read or write data; never for a name
    // that is a table or alias in the statement: every name standing alone
    // (not followed by ".") counts as one, columns too, which only errs on the
    // side of leaving the text alone. A name right after JOIN, or after a
    // FROM of a query (not the FROM inside EXTRACT, TRIM, SUBSTRING or
    // OVERLAY, nor IS DISTINCT FROM), is a table or view: a function there
    // has its parentheses in both dialects, so the lookup is not asked for it.
    int first = 0;
    while (punct(first, "("))
        ++first;
    const bool callsWithoutParens =
        isArgumentless && (word(first, "select") || word(first, "with") || word(first, "insert") ||
                           word(first, "update") || word(first, "delete") || word(first, "merge") ||
                           word(first, "values") || word(first, "declare"));
    QSet<QString> standalone;
    bool standaloneKnown = false;
    auto isStandalone = [&](const QString &name) {
        if (!standaloneKnown) {
            for (int k = 0; k < s.size(); ++k)
                if (isName(s[k]) && !punct(k + 1, "."))
                    standalone.insert(sql::identifierValue(text, s[k]));
            standaloneKnown = true;
        }
        return standalone.contains(name);
    };
    // The package function named at k (package) and k + 2 (function), not
    // followed by "(" or "." nor preceded by ".".
    auto argumentlessCall = [&](int k) {
        if (!(k + 2 < s.size() && isName(s[k]) && punct(k + 1, ".") && isName(s[k + 2])))
            return false;
        if (punct(k + 3, "(") || punct(k + 3, ".") || word(k + 2, "nextval") ||
            word(k + 2, "currval"))
            return false;
        const QString schema = sql::identifierValue(text, s[k]);
        return !isStandalone(schema) &&
               isArgumentless(schema, sql::identifierValue(text, s[k + 2]));
    };

    // Whether each open parenthesis is an expression's whose FROM is no
    // table's (EXTRACT, TRIM, SUBSTRING, OVERLAY), innermost last.
    QList<bool> expressionParens;
    const auto tablePlace = [&](int k) {
        return k >= 1 && (word(k - 1, "join") ||
                          (word(k - 1, "from") && !(k >= 2 && word(k - 2, "distinct")) &&
                           (expressionParens.isEmpty() || !expressionParens.constLast())));
    };
    for (int i = 0; i < s.size(); ++i) {
        if (punct(i, "("))
            expressionParens.append(i >= 1 && (word(i - 1, "extract") || word(i - 1, "trim") ||
                                               word(i - 1, "substring") || word(i - 1, "overlay")));
        else if (punct(i, ")") && !expressionParens.isEmpty())
            expressionParens.removeLast();
        if (callsWithoutParens && isName(s[i]) && !(i >= 1 && punct(i - 1, ".")) &&
            !tablePlace(i)) {
            // owner.package.func -> package.func()
            if (punct(i + 1, ".") && !isStandalone(sql::identifierValue(text, s[i])) &&
                argumentlessCall(i + 2)) {
                reps.append({s[i].pos, s[i + 2].pos, QString()});
                reps.append({s[i + 4].pos + s[i + 4].len, s[i + 4].pos + s[i + 4].len,
                             QStringLiteral("()")});
                i += 4;
                continue;
            }
            // package.func -> package.func()
            if (argumentlessCall(i)) {
                reps.append({s[i + 2].pos + s[i + 2].len, s[i + 2].pos + s[i + 2].len,
                             QStringLiteral("()")});
                i += 2;
                continue;
            }
        }
        // X.NextVal / X.CurrVal, X being name or schema.name
        if ((word(i, "nextval") || word(i, "currval")) && i >= 2 && punct(i - 1, ".") &&
            isName(s[i - 2])) {
            int first = i - 2;
            if (first >= 2 && punct(first - 1, ".") && isName(s[first - 2]))
                first -= 2;
            const int from = s[first].pos;
            const QString seqName = text.mid(from, s[i - 2].pos + s[i - 2].len - from);
            const QString bind = QStringLiteral("kav_seq%1").arg(++seq);
            // Drop replacements already made inside this span (none expected).
            while (!reps.isEmpty() && reps.last().start >= from)
                reps.removeLast();
            reps.append(
                {from, s[i].pos + s[i].len,
                 (word(i, "nextval") ? QStringLiteral("nextval(:") : QStringLiteral("currval(:")) +
                     bind + QLatin1Char(')')});
            out.extraBinds.append({bind, seqName});
            continue;
        }
        // owner.package.routine( -> package.routine(
        // Not when the first name is a table or alias of the statement: then
        // it is alias.column.method( (a method of an object column), which
        // PostgreSQL must see whole.
        if (isName(s[i]) && punct(i + 1, ".") && i + 4 < s.size() && isName(s[i + 2]) &&
            punct(i + 3, ".") && isName(s[i + 4]) && punct(i + 5, "(") &&
            !(i >= 1 && punct(i - 1, ".")) && !isStandalone(sql::identifierValue(text, s[i]))) {
            reps.append({s[i].pos, s[i + 2].pos, QString()});
            i += 4;
            continue;
        }
        // sys_context('userenv', 'current_schema' | 'sessionid'), userenv('sessionid')
        if (word(i, "sys_context") && punct(i + 1, "(") && i + 5 < s.size() &&
            s[i + 2].type == Token::String && punct(i + 3, ",") && s[i + 4].type == Token::String &&
            punct(i + 5, ")") &&
            sql::stringValue(text, s[i + 2])
                    .compare(QLatin1String("userenv"), Qt::CaseInsensitive) == 0) {
            const QString what = sql::stringValue(text, s[i + 4]).toLower();
            QString with;
            if (what == QLatin1String("current_schema"))
                with = QStringLiteral("current_schema()");
            else if (what == QLatin1String("sessionid"))
                with = QStringLiteral("pg_backend_pid()");
            if (!with.isEmpty()) {
                reps.append({s[i].pos, s[i + 5].pos + 1, with});
                i += 5;
                continue;
            }
        }
        if (word(i, "userenv") && punct(i + 1, "(") && i + 3 < s.size() &&
            s[i + 2].type == Token::String && punct(i + 3, ")") &&
            sql::stringValue(text, s[i + 2])
                    .compare(QLatin1String("sessionid"), Qt::CaseInsensitive) == 0) {
            reps.append({s[i].pos, s[i + 3].pos + 1, QStringLiteral("pg_backend_pid()")});
            i += 3;
            continue;
        }
    }
    if (reps.isEmpty()) {
        out.sql = text;
        return out;
    }
    QString result;
    result.reserve(text.size() + 32);
    int at = 0;
    for (const Replacement &r : reps) {
        result += QStringView(text).mid(at, r.start - at);
        result += r.text;
        at = r.end;
    }
    result += QStringView(text).mid(at);
    out.sql = result;
    return out;
}

} // namespace kav
