/*
 * Wraps one SqlStatement and the PgResult of its last run as a forward-only cursor. Execute sends
 * the statement to the session and starts at row 0, Next advances until Eof, and the Field
 * accessors read the current row. Changing the session, the text or the whole statement calls
 * Close, which drops the result; setting or deleting variables leaves an open result untouched.
 * Reads on a closed query, or past the last row, are asserted through checkedColumn and checkRow.
 */
#include "Lib/DBServices/DbQuery.h"

#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

namespace kav {

namespace {

// A statement like `s` with another text and no binds.
SqlStatement withText(const SqlStatement &s, const QString &text)
{
    // Origin, transaction use and result format carry over but binds do not, so callers must add
    // back the binds they want.
    SqlStatement out(text, s.origin());
    out.setTransactionUse(s.transactionUse());
    out.setResultFormat(s.resultFormat());
    return out;
}

} // namespace

DbQuery::DbQuery(QObject *parent) : QObject(parent) {}

DbQuery::DbQuery(PgSession *session, const SqlStatement &statement, QObject *parent)
    : QObject(parent), m_session(session), m_statement(statement)
{}

DbQuery::~DbQuery() = default;

void DbQuery::SetSession(PgSession *session)
{
    if (session == m_session)
        return;
    Close();
    m_session = session;
}

void DbQuery::SetSQL(const QString &sql)
{
    Close();
    SqlStatement s = withText(m_statement, sql);
    // Positional binds go back in their order through arg and named ones through bind; the secret
    // mark is restored only for named binds.
    for (const auto &b : m_statement.binds()) {
        if (b.name.isEmpty())
            s.arg(b.value);
        else
            s.bind(b.name, b.value);
        if (b.secret && !b.name.isEmpty())
            s.markSecret(b.name);
    }
    m_statement = s;
}

void DbQuery::SetStatement(const SqlStatement &statement)
{
    Close();
    m_statement = statement;
}

void DbQuery::SetVariable(const QString &name, const QVariant &value)
{
    m_statement.bind(name, value);
}

QVariant DbQuery::GetVariable(const QString &name) const
{
    return m_statement.boundValue(name);
}

void DbQuery::DeleteVariables()
{
    // Keeps the text and settings, drops every bind, and leaves an open result as it is.
    m_statement = withText(m_statement, m_statement.text());
}

void DbQuery::Execute()
{
    KAV_ASSERT(m_session, QStringLiteral("DbQuery.Execute: the query has no session"));
    // Closing first means the query stays closed with no stale rows if execute throws, since
    // m_active is set only after execute returns.
    Close();
    m_result = m_session->execute(m_statement);
    m_active = true;
    m_row = 0;
}

void DbQuery::Close()
{
    m_result = PgResult();
    m_active = false;
    m_row = 0;
}

bool DbQuery::Eof() const
{
    // A closed query is always at its end. An open one with 3 rows reaches its end once m_row is
    // 3.
    return !m_active || m_row >= m_result.rowCount();
}

void DbQuery::Next()
{
    if (!Eof())
        ++m_row;
}

int DbQuery::RowCount() const
{
    return m_active ? m_result.rowCount() : 0;
}

qint64 DbQuery::RowsProcessed() const
{
    return m_active ? m_result.rowsProcessed() : 0;
}

int DbQuery::FieldCount() const
{
    return m_active ? m_result.columnCount() : 0;
}

QString DbQuery::FieldName(int index) const
{
    return m_result.column(checkedColumn(index)).name;
}

int DbQuery::FieldIndex(const QString &name) const
{
    return m_active ? m_result.columnIndex(name) : -1;
}

FieldType DbQuery::FieldTypeOf(int index) const
{
    return m_result.column(checkedColumn(index)).type;
}

bool DbQuery::FieldIsNull(int index) const
{
    checkRow();
    return m_result.isNull(m_row, checkedColumn(index));
}

QVariant DbQuery::Field(int index) const
{
    checkRow();
    return m_result.value(m_row, checkedColumn(index));
}

QVariant DbQuery::Field(const QString &name) const
{
    checkRow();
    return m_result.value(m_row, checkedColumn(name));
}

QString DbQuery::FieldAsString(int index) const
{
    checkRow();
    return m_result.text(m_row, checkedColumn(index));
}

QByteArray DbQuery::FieldAsBytes(int index) const
{
    checkRow();
    return m_result.bytes(m_row, checkedColumn(index));
}

// Used by the index-based readers, FieldName and FieldTypeOf among them, so these assert on a
// closed query instead of answering a default the way FieldCount does.
int DbQuery::checkedColumn(int index) const
{
    KAV_ASSERT(m_active, QStringLiteral("DbQuery: the query is not open"));
    KAV_ASSERT(index >= 0 && index < m_result.columnCount(),
               QStringLiteral("DbQuery: no column %1 (the result has %2)")
                   .arg(index)
                   .arg(m_result.columnCount()));
    return index;
}

int DbQuery::checkedColumn(const QString &name) const
{
    KAV_ASSERT(m_active, QStringLiteral("DbQuery: the query is not open"));
    const int i = m_result.columnIndex(name);
    // An unknown name raises EKavError naming the field, while a bad index is only asserted.
    if (i < 0)
        throw EKavError(QStringLiteral("Feltet %1 finnes ikke i spørringen.").arg(name),
                        QStringLiteral("DbQuery.Field"));
    return i;
}

void DbQuery::checkRow() const
{
    KAV_ASSERT(m_active, QStringLiteral("DbQuery: the query is not open"));
    // On an empty result every field read fails here, since m_row 0 is not below a row count of 0.
    KAV_ASSERT(m_row < m_result.rowCount(),
               QStringLiteral("DbQuery: no current row (end of the result)"));
}

} // namespace kav
