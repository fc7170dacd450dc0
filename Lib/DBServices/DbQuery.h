#pragma once

// A query on a session: its SQL with named variables, executed into a
// forward-only row cursor. It is a QObject so that it can sit on a form and
// receive its session from AssignConnectionToAll like any other session component.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Platform/PgResult.h"
#include "Platform/SqlStatement.h"

#include <QObject>

namespace kav {

class DbQuery : public QObject, public IKavSessionComponent
{
    Q_OBJECT
public:
    explicit DbQuery(QObject *parent = nullptr);
    DbQuery(PgSession *session, const SqlStatement &statement, QObject *parent = nullptr);
    ~DbQuery() override;

    PgSession *GetSession() const override { return m_session; }
    void SetSession(PgSession *session) override;

    // The text; setting it closes the query and keeps the variables.
    QString SQL() const { return m_statement.text(); }
    void SetSQL(const QString &sql);
    // Text, variables, origin and transaction use at once.
    const SqlStatement &Statement() const { return m_statement; }
    void SetStatement(const SqlStatement &statement);

    // Named variables (":name" in the text).
    void SetVariable(const QString &name, const QVariant &value);
    QVariant GetVariable(const QString &name) const;
    void DeleteVariables();

    // Runs the statement on the session (asserted) and positions on the first
    // row. Errors of the session pass on unchanged; the query stays closed.
    void Execute();
    void Close();
    bool Active() const { return m_active; }

    bool Eof() const;
    void Next();
    int RowIndex() const { return m_row; }
    int RowCount() const;
    qint64 RowsProcessed() const;

    int FieldCount() const;
    QString FieldName(int index) const;
    // Index of the column (case-insensitive), -1 when there is none.
    int FieldIndex(const QString &name) const;
    FieldType FieldTypeOf(int index) const;
    bool FieldIsNull(int index) const;
    // Values of the current row; a null QVariant for NULL.
    QVariant Field(int index) const;
    // By name; a name that is not in the result raises an error naming it.
    QVariant Field(const QString &name) const;
    QString FieldAsString(int index) const;
    QByteArray FieldAsBytes(int index) const;

    // The whole result of the last execution.
    const PgResult &Result() const { return m_result; }

private:
    int checkedColumn(int index) const;
    int checkedColumn(const QString &name) const;
    void checkRow() const;

    PgSession *m_session = nullptr;
    SqlStatement m_statement;
    PgResult m_result;
    bool m_active = false;
    int m_row = 0;
};

} // namespace kav
