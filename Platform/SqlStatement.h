#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kav {

// How a statement takes part in the session's transaction (see PgSession).
enum class TransactionUse {
    Auto,  // decided from the text: reads run outside a transaction, writes open one
    Reads, // never opens a transaction (runs in the open one when there is one)
    Writes // opens a transaction when none is open
};

// Result format asked of the server. Auto: text, except for statements this
// session has seen return bytea columns whose types all decode in binary (then
// binary, so large values are not sent as hex). Binary: always binary (use it
// for a known LOB read; types without a binary decoder come back as raw bytes).
enum class ResultFormat { Auto, Text, Binary };

// SQL is a value: the text, its bind values and where it came from.
//
// The text uses Oracle-style named binds `:name` (case-insensitive; not inside
// string literals, quoted identifiers, comments or `::type` casts). The same
// name used twice is one parameter. Values are bound by name with bind(); a
// name in the text without a value is an error when the statement runs, values
// whose name is not in the text are ignored. Texts that already use `$1`,
// `$2`, ... take their values in order with arg() instead.
//
// Value types: QString (EMPTY TEXT BINDS AS NULL, as Oracle does), int,
// qlonglong, double, bool, QDate, QTime, QDateTime, QByteArray (bytea, sent in
// binary), and a null QVariant for NULL. Values go to the server untyped (the
// server infers the type from the context), except bytea.
class SqlStatement
{
public:
    SqlStatement() = default;
    SqlStatement(QString text, QString origin = QString()) // NOLINT: implicit on purpose
        : m_text(std::move(text)), m_origin(std::move(origin))
    {}
    SqlStatement(const char *text) : m_text(QString::fromUtf8(text)) {} // NOLINT

    const QString &text() const { return m_text; }
    const QString &origin() const { return m_origin; }
    SqlStatement &setOrigin(QString origin)
    {
        m_origin = std::move(origin);
        return *this;
    }

    // Binds a value to `:name` (the name without the colon; case-insensitive).
    // Binding the same name again replaces the value.
    SqlStatement &bind(const QString &name, const QVariant &value);
    // Appends the value of the next `$n` placeholder.
    SqlStatement &arg(const QVariant &value);
    // A bound value whose trace shows "***" (a name containing "pass", "passord"
    // or "pwd" is masked without asking).
    SqlStatement &markSecret(const QString &name);

    struct Bind
    {
        QString name; // lower case; empty for arg() values
        QVariant value;
        bool secret = false;
    };
    const QList<Bind> &binds() const { return m_binds; }
    // The value bound to `name`, or an invalid QVariant.
    QVariant boundValue(const QString &name) const;
    bool isBound(const QString &name) const;

    SqlStatement &setTransactionUse(TransactionUse use)
    {
        m_use = use;
        return *this;
    }
    TransactionUse transactionUse() const { return m_use; }
    SqlStatement &setResultFormat(ResultFormat format)
    {
        m_format = format;
        return *this;
    }
    ResultFormat resultFormat() const { return m_format; }
    // A read of a reader inside the read transaction it opened itself
    // (PgSession::openReadCursor): while nothing else has run in that
    // transaction, the statement goes without the statement savepoint, which
    // would protect nothing there (a failure ends the reader's transaction
    // anyway, and the session rolls it back). Anywhere else it runs as any
    // statement does.
    SqlStatement &setReaderRead(bool on)
    {
        m_readerRead = on;
        return *this;
    }
    bool readerRead() const { return m_readerRead; }
    // The caller vouches that the text only reads. Run inside a reader's own
    // read transaction by someone else (a dataset opened while another's
    // cursor still reads), it goes in its statement savepoint as any
    // statement there, so that its failure leaves the reader's cursor alone;
    // but the transaction stays the reader's own, whose commit then need not
    // ask whether anything was written.
    SqlStatement &setOnlyReads(bool on)
    {
        m_onlyReads = on;
        return *this;
    }
    bool onlyReads() const { return m_onlyReads; }

private:
    QString m_text;
    QString m_origin;
    QList<Bind> m_binds;
    TransactionUse m_use = TransactionUse::Auto;
    ResultFormat m_format = ResultFormat::Auto;
    bool m_readerRead = false;
    bool m_onlyReads = false;
};

// A text with named binds turned into `$n` placeholders.
struct PositionalSql
{
    QString text;      // with $1, $2, ...
    QStringList names; // names[i] is the bind of $(i+1), lower case
};

// Turns `:name` binds into `$n` (see SqlStatement). Texts without named binds
// come back unchanged with no names.
PositionalSql toPositional(const QString &sql);

// Quotes an identifier for PostgreSQL ("a""b"). Every identifier that comes
// from outside the program's own text passes this.
QString quoteIdentifier(const QString &name);

// An identifier as Oracle-style SQL writes it: unquoted ([A-Za-z_][A-Za-z0-9_$#]*)
// folds to lower case, "quoted" keeps its case. Throws DatabaseError
// (StatementBug) on anything else. Returns the plain name (not quoted).
QString normaliseIdentifier(const QString &written);

} // namespace kav
