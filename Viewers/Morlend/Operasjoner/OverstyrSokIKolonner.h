#pragma once

// The revision search: on sixteen text columns of the storage-revision view
// a typed value is not compared with the view's column but looked up in the
// warehouse table (dwh_klassifikasjon_morlend), where several values and the
// storage path are lists of elements joined by "/". A value matches the
// whole column or one element of it (first, last or between), without
// regard to case; "%" and "_" stay LIKE wildcards, a backslash is literal.
// Buildings and boxes carry their type in the path (",BYGNING", ",BOKS"),
// so an element of those levels must end with it.

#include "Lib/Skjemasystem/Query/KAV_QueryConstraints.h"

namespace kav {

// The view the override serves.
inline constexpr const char *KavMagasinRevView = "VIEW_MORLEND_MAGASINREVISJON";

// One searched field: the warehouse column and the suffix of its level.
struct TMagasinRevColumn
{
    const char *Field;  // the view's field, upper case
    const char *Column; // the warehouse column
    const char *Suffix; // after the value in a path element; empty for none
};
// The sixteen fields; null when Field (compared exactly) is none of them.
const TMagasinRevColumn *KavFindMagasinRevColumn(const QString &Field);

class TMagasinRevConstraint : public TKavSimpleStringConstraint
{
public:
    using TKavSimpleStringConstraint::TKavSimpleStringConstraint;
    // "<alias>.<key> in (select objectid from dwh_klassifikasjon_morlend
    // where lower(col) like lower(P0) or ... P3)"; another table or field is
    // an internal error ("Umulig tilfelle").
    QString GetSQLConstraint() const override;
    QString GetTypeName() const override { return QStringLiteral("MagasinRev"); }
};

class TMagasinRevConstraintHandler : public IKavQueryConstraintHandler
{
public:
    // 60 for a text field of the view among the sixteen (above every standard
    // handler), else 0. The null search "#NULL" scores 0, so it keeps the
    // standard null constraint on the view's own column.
    int GetScore(const IKavNodeField &NodeField, const QString &Text) const override;
    IKavQueryConstraintPtr CreateConstraint(const IKavNodeField &NodeField,
                                            const QString &Text) const override;
};

class TMagasinRevConstraintReader : public TKavSimpleStringConstraintReader
{
public:
    QString GetTypeName() const override { return QStringLiteral("MagasinRev"); }
    IKavQueryConstraintPtr CreateConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                                            const QString &Value) const override;
};

// Registers one handler and one reader with the query system: only when the
// query system has started (a start whose metadata failed has no registries)
// and no "MagasinRev" reader is there yet, so a second call does nothing.
// Answers whether it registered. The main viewer module's init calls it.
bool KavRegisterMagasinRevSearch();

} // namespace kav
