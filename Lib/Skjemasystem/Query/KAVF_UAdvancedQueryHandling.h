#pragma once

// Advanced string search on text fields: {value} by sound, [value] on
// normalised text, "value" exactly as typed, %value on the end of the text
// (through reversed text), everything else as the plain string search. The
// server package kav_charutil does the work. The application's start-up
// registers the handler and then the reader (KavRegisterAdvancedStringSearch).

#include "Lib/Skjemasystem/Query/KAV_QueryConstraints.h"

namespace kav {

class TAdvancedStringConstraint : public TKavSimpleStringConstraint
{
public:
    using TKavSimpleStringConstraint::TKavSimpleStringConstraint;
    QString GetSQLConstraint() const override;
    QString GetTypeName() const override { return QStringLiteral("AdvancedString"); }
};

class TAdvancedStringConstraintHandler : public IKavQueryConstraintHandler
{
public:
    // 35 on text fields unless the text both begins and ends with "%".
    int GetScore(const IKavNodeField &NodeField, const QString &Text) const override;
    IKavQueryConstraintPtr CreateConstraint(const IKavNodeField &NodeField,
                                            const QString &Text) const override;
};

class TAdvancedStringConstraintReader : public TKavSimpleStringConstraintReader
{
public:
    QString GetTypeName() const override { return QStringLiteral("AdvancedString"); }
    IKavQueryConstraintPtr CreateConstraint(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                                            const QString &Value) const override;
};

// Registers a new handler, then a new reader (the query system must have started).
void KavRegisterAdvancedStringSearch();

} // namespace kav
