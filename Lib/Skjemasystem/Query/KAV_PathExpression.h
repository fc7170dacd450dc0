#pragma once

// Path expressions: a way through the foreign keys written as text, compiled
// against the model into steps that carry the key they follow.

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"

#include <QStringList>

#include <vector>

namespace kav {

class TKAVPathExpression : public IKAVPathExpression
{
public:
    int GetCount() const override { return int(m_atoms.size()); }
    TKAVPathExpressionAtom *GetAtom(int Index) const override;
    int Add(std::unique_ptr<TKAVPathExpressionAtom> Atom) override;

private:
    std::vector<std::unique_ptr<TKAVPathExpressionAtom>> m_atoms;
};

class TKAVPathExpressionCompiler : public IKAVPathExpressionCompiler
{
public:
    // MetaData asserted.
    explicit TKAVPathExpressionCompiler(IKAVMetaData *MetaData);
    IKAVPathExpressionPtr Compile(const QString &Path) override;

    // The names and separators ("." and "->") of a path, left to right.
    static QStringList Tokenize(const QString &Path);

private:
    TKavMetaData_Table *tableOfStep(const QString &Name, const QString &Path) const;

    IKAVMetaData *m_metaData;
    IKAVPathExpressionPtr m_expression;
    QStringList m_tokens;
};

} // namespace kav
