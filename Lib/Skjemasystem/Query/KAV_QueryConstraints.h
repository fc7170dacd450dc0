#pragma once

// Constraints (one search condition on one field of one node), the handlers
// that make them from typed text, the readers that make them from stored
// query XML, and the registries of both.
//
// Values typed by the user never change the statement: text goes in single
// quotes with quotes doubled (and backslashes doubled in LIKE patterns, where
// PostgreSQL takes them as escapes), numbers of numeric fields are checked to
// be numbers, and stored subqueries are only lists of ids.

#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"

#include <QList>
#include <QStringList>

namespace kav {

// --- SQL pieces shared by the constraint types --------------------------------

// 'text' with every single quote doubled.
QString KavQuoteSQLText(const QString &Text);
// A LIKE pattern quoted as above, with backslashes doubled so that they match themselves.
QString KavQuoteSQLLikePattern(const QString &Pattern);
// The field holds numbers (integers or decimals).
bool KavIsNumericField(const TKavMetaData_Field *Field);
// Value as a number literal: trimmed, a decimal comma taken as a point, and
// nothing but a number accepted; otherwise an error naming value and field.
QString KavSQLNumber(const QString &Value, const TKavMetaData_Field *Field);
// Value as a literal for Field: a number for numeric fields, a date for date
// fields, else quoted text.
QString KavSQLLiteral(const QString &Value, const TKavMetaData_Field *Field);
// "(" + each id as a literal of the key's type (KavSQLLiteral), joined by ",",
// + ")", in the order given: the value of an id-list constraint on the key.
// KeyField asserted, and at least one id (an empty list would search all rows).
QString KavSQLIdList(const QStringList &IDs, const TKavMetaData_Field *KeyField);
// The field holds dates (with or without a time of day).
bool KavIsDateField(const TKavMetaData_Field *Field);
// Value read as a date in the client, so that a bad date is the user's
// message and not the server's: d.M.yyyy, yyyy-M-d or the user's locale's
// short or long date format, the year always with four digits. Gives
// DATE 'yyyy-MM-dd'; anything else is an error naming value and field.
QString KavSQLDate(const QString &Value, const TKavMetaData_Field *Field);

// --- the list -------------------------------------------------------------------

class TKavQueryConstraints : public IKavQueryConstraints
{
public:
    int Count() const override { return int(m_items.size()); }
    IKavQueryConstraintPtr GetConstraint(int Index) const override;
    QString GetSQL() const override;
    int Add(const IKavQueryConstraintPtr &Constraint) override;
    IKavQueryConstraintPtr CreateConstraint(const IKavNodeFieldPtr &NodeField,
                                            const QString &Text) const override;
    void Clear() override;
    void SaveToXML(IKavManualXMLWriter &Writer) const override;
    IKavInspectorEditableQueryConstraintPtr
    FindEditableConstraint(const IKavTableNode *Node,
                           const TKavMetaData_Field *Field) const override;
    quint64 ChangeCount() const override { return m_changeCount; }

private:
    QList<IKavQueryConstraintPtr> m_items;
    quint64 m_changeCount = 0;
};

// --- constraint types -------------------------------------------------------------

class TKavSimpleQueryConstraint : public virtual IKavQueryConstraint
{
public:
    // Node and Field asserted.
    TKavSimpleQueryConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                              const QString &Value);

    IKavTableNodesPtr GetTableNodes() const override { return m_nodes; }
    QString GetSQLConstraint() const override { return QString(); }
    void SaveToXML(IKavManualXMLWriter &Writer) const override;
    QString GetTypeName() const override { return QStringLiteral("Standard"); }
    virtual QString GetValue() const { return m_value; }
    virtual void WriteFieldRefToXML(IKavManualXMLWriter &Writer) const;

protected:
    // Alias "." NAVN.
    QString Column() const;

    IKavTableNodesPtr m_nodes;
    TKavMetaData_Field *m_field;
    QString m_value;
    IKavTableNodePtr m_node;
};

class TKavInspectorEditableSimpleQueryConstraint : public TKavSimpleQueryConstraint,
                                                   public IKavInspectorEditableQueryConstraint
{
public:
    using TKavSimpleQueryConstraint::TKavSimpleQueryConstraint;
    IKavTableNodePtr GetTableNode() const override { return m_node; }
    TKavMetaData_Field *GetField() const override { return m_field; }
    QString GetValue() const override { return TKavSimpleQueryConstraint::GetValue(); }
};

// Text-index search: kav_charutil.contains(column, 'value')>0.
class TKavContextConstraint : public TKavInspectorEditableSimpleQueryConstraint
{
public:
    using TKavInspectorEditableSimpleQueryConstraint::TKavInspectorEditableSimpleQueryConstraint;
    QString GetSQLConstraint() const override;
    QString GetTypeName() const override { return QStringLiteral("Context"); }
};

// Equality, or LIKE when the value holds "%", in the field's character case.
class TKavSimpleStringConstraint : public TKavInspectorEditableSimpleQueryConstraint
{
public:
    using TKavInspectorEditableSimpleQueryConstraint::TKavInspectorEditableSimpleQueryConstraint;
    QString GetSQLConstraint() const override;
    QString GetTypeName() const override { return QStringLiteral("String"); }
};

class TKavNullConstraint : public TKavInspectorEditableSimpleQueryConstraint
{
public:
    using TKavInspectorEditableSimpleQueryConstraint::TKavInspectorEditableSimpleQueryConstraint;
    QString GetSQLConstraint() const override;
    QString GetTypeName() const override { return QStringLiteral("Null"); }
};

// column = value.
class TKavSimpleNormalConstraint : public TKavInspectorEditableSimpleQueryConstraint
{
public:
    using TKavInspectorEditableSimpleQueryConstraint::TKavInspectorEditableSimpleQueryConstraint;
    QString GetSQLConstraint() const override;
    QString GetTypeName() const override { return QStringLiteral("Normal"); }
};

// low..high, either bound may be left out.
class TKavSimpleRangeConstraint : public TKavInspectorEditableSimpleQueryConstraint
{
public:
    // Text split at the first ".." (asserted present).
    TKavSimpleRangeConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                              const QString &Text);
    static std::shared_ptr<TKavSimpleRangeConstraint> CreateFromBounds(const IKavTableNodePtr &Node,
                                                                       TKavMetaData_Field *Field,
                                                                       const QString &Low,
                                                                       const QString &High);
    QString GetSQLConstraint() const override;
    QString GetTypeName() const override { return QStringLiteral("Range"); }
    // low ".." high.
    QString GetValue() const override;
    QString GetLow() const { return m_value; }
    QString GetHigh() const { return m_high; }

private:
    QString m_high;
};

// (column in (id, id, ...)). The value must be such a list of literals
// (the parentheses may be left out); anything else is refused when the
// constraint is made, so neither a stored query nor a caller can make it
// carry SQL.
class TKavInSubQueryConstraint : public TKavSimpleQueryConstraint
{
public:
    TKavInSubQueryConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                             const QString &Value);
    // A subquery the program composed itself (never text from a user or a
    // stored query), such as the rows of a saved list. It is not saved: a
    // stored subquery must be an id list, so SaveToXML refuses one that is
    // not, with a message, rather than write a query that cannot be opened.
    static std::shared_ptr<TKavInSubQueryConstraint>
    CreateFromProgramSQL(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                         const QString &SubQuery);
    QString GetSQLConstraint() const override;
    void SaveToXML(IKavManualXMLWriter &Writer) const override;
    QString GetTypeName() const override { return QStringLiteral("InSubQuery"); }
    // True for an empty text, or literals separated by commas, inside one pair
    // of parentheses or without them, as the access layer's SQL lexer reads
    // them: numbers (a sign written against the number allowed) and plain
    // '...' texts (quotes doubled inside). Comments, casts, operators, words,
    // E'' and $$ texts and nested parentheses are refused.
    static bool IsIdList(const QString &Value);

private:
    struct Trusted
    {};
    TKavInSubQueryConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                             const QString &Value, Trusted);
};

// --- readers --------------------------------------------------------------------------

class TKavSimpleQueryConstraintReader : public IKavQueryConstraintReader
{
public:
    IKavQueryConstraintPtr
    CreateFromDOMConstraint(const QDomElement &Element,
                            const IKavInternalIDMapping &IDMapping) const override;
    virtual IKavQueryConstraintPtr CreateConstraint(const IKavTableNodePtr &Node,
                                                    TKavMetaData_Field *Field,
                                                    const QString &Value) const = 0;
};

class TKavSimpleContextConstraintReader : public TKavSimpleQueryConstraintReader
{
public:
    QString GetTypeName() const override { return QStringLiteral("Context"); }
    IKavQueryConstraintPtr CreateConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                                            const QString &Value) const override;
};

class TKavSimpleStringConstraintReader : public TKavSimpleQueryConstraintReader
{
public:
    QString GetTypeName() const override { return QStringLiteral("String"); }
    IKavQueryConstraintPtr CreateConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                                            const QString &Value) const override;
};

class TKavNullConstraintReader : public TKavSimpleQueryConstraintReader
{
public:
    QString GetTypeName() const override { return QStringLiteral("NULL"); }
    IKavQueryConstraintPtr CreateConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                                            const QString &Value) const override;
};

class TKavSimpleNormalConstraintReader : public TKavSimpleQueryConstraintReader
{
public:
    QString GetTypeName() const override { return QStringLiteral("Normal"); }
    IKavQueryConstraintPtr CreateConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                                            const QString &Value) const override;
};

class TKavSimpleRangeConstraintReader : public TKavSimpleQueryConstraintReader
{
public:
    QString GetTypeName() const override { return QStringLiteral("Range"); }
    IKavQueryConstraintPtr CreateConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                                            const QString &Value) const override;
};

class TKavInSubQueryConstraintReader : public TKavSimpleQueryConstraintReader
{
public:
    QString GetTypeName() const override { return QStringLiteral("InSubQuery"); }
    IKavQueryConstraintPtr CreateConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                                            const QString &Value) const override;
};

// --- handlers ---------------------------------------------------------------------------

class TKavQueryConstraintHandler_ContextConstraint : public IKavQueryConstraintHandler
{
public:
    int GetScore(const IKavNodeField &NodeField, const QString &Text) const override;
    IKavQueryConstraintPtr CreateConstraint(const IKavNodeField &NodeField,
                                            const QString &Text) const override;
};

class TKavQueryConstraintHandler_SimpleStringConstraint : public IKavQueryConstraintHandler
{
public:
    int GetScore(const IKavNodeField &NodeField, const QString &Text) const override;
    IKavQueryConstraintPtr CreateConstraint(const IKavNodeField &NodeField,
                                            const QString &Text) const override;
};

class TKavQueryConstraintHandler_SimpleRangeConstraint : public IKavQueryConstraintHandler
{
public:
    int GetScore(const IKavNodeField &NodeField, const QString &Text) const override;
    IKavQueryConstraintPtr CreateConstraint(const IKavNodeField &NodeField,
                                            const QString &Text) const override;
};

class TKavQueryConstraintHandler_SimpleNormalConstraint : public IKavQueryConstraintHandler
{
public:
    int GetScore(const IKavNodeField &NodeField, const QString &Text) const override;
    IKavQueryConstraintPtr CreateConstraint(const IKavNodeField &NodeField,
                                            const QString &Text) const override;
};

class TKavQueryConstraintHandler_NullConstraint : public IKavQueryConstraintHandler
{
public:
    int GetScore(const IKavNodeField &NodeField, const QString &Text) const override;
    IKavQueryConstraintPtr CreateConstraint(const IKavNodeField &NodeField,
                                            const QString &Text) const override;
};

// --- registries ---------------------------------------------------------------------------

class TKAVQueryConstraintReaders : public IKavQueryConstraintReaders
{
public:
    void RegisterReader(const IKavQueryConstraintReaderPtr &Reader) override;
    IKavQueryConstraintReaderPtr FindReader(const QString &TypeName) const override;

private:
    QList<IKavQueryConstraintReaderPtr> m_items;
};

class TKAVQueryConstraintHandlers : public IKavQueryConstraintHandlers
{
public:
    IKavQueryConstraintHandlerPtr FindBestHandler(const IKavNodeField &NodeField,
                                                  const QString &Text) const override;
    void RegisterHandler(const IKavQueryConstraintHandlerPtr &Handler) override;

private:
    QList<IKavQueryConstraintHandlerPtr> m_items;
};

// Turns an attribute into an integer; Default when the attribute is absent.
// A text that is not an integer raises an error naming it.
int KavIntegerAttribute(const QDomElement &Element, const QString &Name, int Default);

} // namespace kav
