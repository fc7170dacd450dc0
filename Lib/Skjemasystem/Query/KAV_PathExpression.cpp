/*
 * Compiles a path text such as "Person.adresse->Post" against the model into a TKAVPathExpression,
 * one step per name. Tokenize splits the text into names and separators, and Compile walks the
 * tokens with a small state machine. The first name is resolved as a table. Each ".field" follows
 * that field's foreign key to the table it points at, and each "->Table" follows the single
 * foreign key between the previous step's table and the named one. Every call to Compile starts a
 * new expression and token list, so one compiler can be used for several paths, and every error is
 * raised as an EKavError with the path in its message.
 */
#include "Lib/Skjemasystem/Query/KAV_PathExpression.h"

#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

namespace kav {

namespace {
const QString kDot = QStringLiteral(".");
const QString kArrow = QStringLiteral("->");
} // namespace

TKAVPathExpressionAtom *TKAVPathExpression::GetAtom(int Index) const
{
    // Index must lie in 0..GetCount()-1, and the atom stays owned by the expression.
    KAV_ASSERT(Index >= 0 && Index < int(m_atoms.size()),
               "TKAVPathExpression.GetAtom: index out of range");
    return m_atoms[size_t(Index)].get();
}

// The expression takes ownership of the step, and the return value is the index it got: 0 for the
// first step.
int TKAVPathExpression::Add(std::unique_ptr<TKAVPathExpressionAtom> Atom)
{
    KAV_ASSERT(Atom, "TKAVPathExpression.Add: no step");
    m_atoms.push_back(std::move(Atom));
    return int(m_atoms.size()) - 1;
}

TKAVPathExpressionCompiler::TKAVPathExpressionCompiler(IKAVMetaData *MetaData)
    : m_metaData(MetaData)
{
    KAV_ASSERT(MetaData, "TKAVPathExpressionCompiler.Create: no model");
}

// Worked case: "Person.adresse->Post" gives "Person", ".", "adresse", "->", "Post". A lone ">"
// also counts as an arrow, while a lone "-" stays part of a name. Names are not trimmed, and no
// empty name is emitted between two separators, so "A..b" gives "A", ".", ".", "b".
QStringList TKAVPathExpressionCompiler::Tokenize(const QString &Path)
{
    QStringList tokens;
    qsizetype start = 0;
    qsizetype i = 0;
    // The lambda captures start by reference, so every separator moves the beginning of the next
    // name past itself.
    const auto separator = [&](qsizetype at, qsizetype length, const QString &token) {
        const QString name = Path.mid(start, at - start);
        if (!name.isEmpty())
            tokens << name;
        tokens << token;
        start = at + length;
    };
    while (i < Path.size()) {
        const QChar c = Path.at(i);
        if (c == QLatin1Char('-') && i + 1 < Path.size() && Path.at(i + 1) == QLatin1Char('>')) {
            separator(i, 2, kArrow);
            i += 2;
        } else if (c == QLatin1Char('>')) {
            separator(i, 1, kArrow);
            ++i;
        } else if (c == QLatin1Char('.')) {
            separator(i, 1, kDot);
            ++i;
        } else {
            ++i;
        }
    }
    // The text after the last separator, if there is any, is the final name.
    const QString rest = Path.mid(start);
    if (!rest.isEmpty())
        tokens << rest;
    return tokens;
}

TKavMetaData_Table *TKAVPathExpressionCompiler::tableOfStep(const QString &Name,
                                                            const QString &Path) const
{
    // A name that is not a table of the model raises an error that gives both the name and the
    // whole path.
    TKavMetaData_Table *table = m_metaData->FindTableByName(Name);
    if (!table)
        throw EKavError(QStringLiteral("Fant ikke tabellnavnet: %1 referrert i sti-uttrykket: %2")
                            .arg(Name, Path));
    return table;
}

IKAVPathExpressionPtr TKAVPathExpressionCompiler::Compile(const QString &Path)
{
    KAV_ASSERT(m_metaData, "TKAVPathExpressionCompiler.Compile: no model");
    // A new expression for every call, so an expression returned earlier is not changed by a later
    // call.
    m_expression = std::make_shared<TKAVPathExpression>();
    m_tokens = Tokenize(Path);

    enum class State { Start, AfterDot, AfterArrow, AfterName };
    State state = State::Start;
    const QString syntaxError = QStringLiteral("Syntax feil i Sti-uttrykk: ") + Path;

    // Two separators in a row, as in "A..b" or "A.->B", are a syntax error. A separator only
    // records which kind of step the next name is.
    for (const QString &token : std::as_const(m_tokens)) {
        if (token == kDot || token == kArrow) {
            if (state == State::AfterDot || state == State::AfterArrow)
                throw EKavError(syntaxError);
            state = token == kDot ? State::AfterDot : State::AfterArrow;
            continue;
        }
        // first and previous are read before Add, so previous is the step just before this one, or
        // null for the first name.
        const bool first = m_expression->GetCount() == 0;
        auto owned = std::make_unique<TKAVPathExpressionAtom>(token);
        TKAVPathExpressionAtom *atom = owned.get();
        TKAVPathExpressionAtom *previous =
            first ? nullptr : m_expression->GetAtom(m_expression->GetCount() - 1);
        m_expression->Add(std::move(owned));

        switch (state) {
        case State::Start:
        case State::AfterName: // not reached: names are always split by separators
            // Only the first name of a path reaches this case, and it is resolved as a table.
            atom->SetTable(tableOfStep(token, Path));
            break;
        // The name is a field of the previous step's table. It must have a foreign key, and the
        // step then stands on the table the key points to.
        case State::AfterDot: {
            if (first)
                throw EKavError(
                    QStringLiteral(
                        "Ugyldig sti-uttrykk, \".\" kan ikke være første tegn i sti-uttrykket. (") +
                    Path + QLatin1Char(')'));
            TKavMetaData_Table *table = previous->GetTable();
            KAV_ASSERT(table, "TKAVPathExpressionCompiler.Compile: the previous step has no table");
            TKavMetaData_Field *field = table->FindFieldByName(token);
            if (!field)
                throw EKavError(
                    QStringLiteral(
                        "Ugyldig sti-uttrykk: Feltet \"%1\" finnes ikke i tabellen: \"%2.\r\n\r\n"
                        "Sti-uttrykket var: %3")
                        .arg(token, table->Name(), Path));
            TKavMetaData_ForeignKey *key = m_metaData->FindForeignKeyOfField(field);
            if (!key)
                throw EKavError(
                    QStringLiteral(
                        "Feltet %1 i sti-uttrykket: %2 synes ikke å være et \"singulært\" "
                        "fremmednøkkelfelt, som det må være for å brukes i sti-uttrykk.")
                        .arg(field->Name(), Path));
            KAV_ASSERT(key->FromTable() == table,
                       "TKAVPathExpressionCompiler.Compile: the key leaves another table");
            atom->SetField(field, key->ToTable());
            atom->SetForeignKey(key);
            break;
        }
        case State::AfterArrow: {
            // A path cannot begin with "->": there is no table to step from.
            if (first)
                throw EKavError(syntaxError);
            TKavMetaData_Table *from = previous->GetTable();
            TKavMetaData_Table *table = tableOfStep(token, Path);
            // A null list of keys counts as none. Exactly one key must join the two tables,
            // because two or more would leave the join ambiguous.
            const auto keys = from->GetForeignKeysToRelatedTable(table);
            const int count = keys ? keys->GetCount() : 0;
            const QString head =
                QStringLiteral(
                    "Det må finnes nøyaktig én fremmednøkkel mellom tabellene: %1 og %2 , ")
                    .arg(from->Name(), table->Name());
            if (count == 0)
                throw EKavError(head + QStringLiteral("men ingen ble funnet. Sti-uttrykk: ") +
                                Path);
            // Before the error is raised, each of the competing keys is described in the debug
            // window so the ambiguity can be seen.
            if (count > 1) {
                const QString message =
                    head + QStringLiteral("men istedet ble: %1 funnet. Sti-uttrykk: ").arg(count) +
                    Path;
                auto &trace = DebugWindow();
                trace.Print(message);
                for (int i = 0; i < count; ++i)
                    trace.Print(keys->GetForeignKey(i)->GetDescription());
                throw EKavError(message);
            }
            atom->SetTable(table);
            atom->SetForeignKey(keys->GetForeignKey(0));
            break;
        }
        }
        // Each name moves the state to AfterName, so the next token must be a separator.
        state = State::AfterName;
    }
    return m_expression;
}

IKAVPathExpressionCompilerPtr KavCreatePathExpressionCompiler(IKAVMetaData *MetaData)
{
    return std::make_shared<TKAVPathExpressionCompiler>(MetaData);
}

} // namespace kav
