/*
 * Turns a search typed into one of sixteen text columns of the storage-revision view into a
 * subquery on the warehouse table. The handler claims such fields with a score, the reader builds
 * the same constraint back from its type name, and both make a TMagasinRevConstraint. Its SQL
 * takes the warehouse column and suffix from a fixed table. Registration adds one handler and one
 * reader to the query system, once.
 */
#include "Viewers/Morlend/Operasjoner/OverstyrSokIKolonner.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_TableNodes.h"

namespace kav {

namespace {

// All seven MAG_ fields search the same path column; only MAG_BYGNING and MAG_BOKS add a suffix,
// so a value for any of the other five matches a path element equal to it.
const TMagasinRevColumn kColumns[] = {
    {"MUSEUMSNR", "museumsnr", ""},
    {"UNR", "unr", ""},
    {"GJENSTANDSTERM", "gjenstandsterm", ""},
    {"MATERIALE_TRIPPEL", "materiale_trippel", ""},
    {"GJENSTANDSTYPE", "gjenstandstype", ""},
    {"TILSTANDSKODE", "tilstandskode", ""},
    {"TILSTANDSBESKRIVELSE", "tilstandsbeskrivelse", ""},
    {"BEHANDLING", "behandling", ""},
    {"OCMKODE", "ocmkode", ""},
    {"MAG_BYGNING", "mag_plassering", ",BYGNING"},
    {"MAG_BOKS", "mag_plassering", ",BOKS"},
    {"MAG_OMRAADE", "mag_plassering", ""},
    {"MAG_MAGASIN", "mag_plassering", ""},
    {"MAG_SEKSJON", "mag_plassering", ""},
    {"MAG_REOL", "mag_plassering", ""},
    {"MAG_HYLLE", "mag_plassering", ""},
};

bool isTheView(const TKavMetaData_Table *Table)
{
    return Table && Table->MatchesName(QString::fromLatin1(KavMagasinRevView), QString());
}

// The view's field among the sixteen, or null.
const TMagasinRevColumn *columnOf(const TKavMetaData_Table *Table, const TKavMetaData_Field *Field)
{
    if (!isTheView(Table) || !Field)
        return nullptr;
    return KavFindMagasinRevColumn(Field->Name());
}

} // namespace

const TMagasinRevColumn *KavFindMagasinRevColumn(const QString &Field)
{
    // A linear scan that answers a pointer into static data, valid for the program's life; the
    // field name must match exactly, upper case included.
    for (const TMagasinRevColumn &c : kColumns)
        if (Field == QLatin1String(c.Field))
            return &c;
    return nullptr;
}

QString TMagasinRevConstraint::GetSQLConstraint() const
{
    TKavMetaData_Table *table = m_node->GetTable();
    // A field outside the table, or a table other than the view, raises an internal error instead
    // of building SQL.
    const TMagasinRevColumn *c = columnOf(table, m_field);
    if (!c)
        KavRaiseInternalError(QStringLiteral("Umulig tilfelle"),
                              QStringLiteral("TMagasinRevConstraint.GetSQLConstraint"));
    const QString v = m_value.trimmed();
    const QString s = QString::fromLatin1(c->Suffix);
    const QString column = QString::fromLatin1(c->Column);
    // For MAG_BOKS and " A1 ": "A1", "A1,BOKS/%", "%/A1,BOKS", "%/A1,BOKS/%", that is the whole
    // column, then the first, last and a middle element; the whole-column pattern carries no
    // suffix.
    const QString patterns[] = {v, v + s + QStringLiteral("/%"), QStringLiteral("%/") + v + s,
                                QStringLiteral("%/") + v + s + QStringLiteral("/%")};
    // The outer query keeps rows whose primary key is among the matching objectids.
    QString sql = m_node->GetAlias() + QLatin1Char('.') + table->PrimaryKeyFieldName() +
                  QStringLiteral(" in (select objectid from dwh_klassifikasjon_morlend ");
    // The first pattern opens the where clause and the other three join it with "or".
    for (int i = 0; i < 4; ++i)
        sql += (i == 0 ? QStringLiteral(" where lower(") : QStringLiteral(" or lower(")) + column +
               QStringLiteral(") like lower(") + KavQuoteSQLLikePattern(patterns[i]) +
               QLatin1Char(')');
    return sql + QLatin1Char(')');
}

int TMagasinRevConstraintHandler::GetScore(const IKavNodeField &NodeField,
                                           const QString &Text) const
{
    const IKavTableNodePtr node = NodeField.GetTableNode();
    TKavMetaData_Field *field = NodeField.GetField();
    if (!node || !field || !field->IsTextField() || !columnOf(node->GetTable(), field))
        return 0;
    // The null search belongs to the standard null constraint.
    if (Text.compare(QStringLiteral("#NULL"), Qt::CaseInsensitive) == 0)
        return 0;
    return 60;
}

IKavQueryConstraintPtr
TMagasinRevConstraintHandler::CreateConstraint(const IKavNodeField &NodeField,
                                               const QString &Text) const
{
    return std::make_shared<TMagasinRevConstraint>(NodeField.GetTableNode(), NodeField.GetField(),
                                                   Text);
}

IKavQueryConstraintPtr TMagasinRevConstraintReader::CreateConstraint(const IKavTableNodePtr &Node,
                                                                     TKavMetaData_Field *Field,
                                                                     const QString &Value) const
{
    return std::make_shared<TMagasinRevConstraint>(Node, Field, Value);
}

bool KavRegisterMagasinRevSearch()
{
    IKavQueryConstraintReaders *readers = KavConstraintReaders();
    // No registries means the query system has not started, so nothing is registered.
    if (!readers || !KavConstraintHandlers())
        return false;
    // A reader already under this type name makes a later call do nothing, so the handler is not
    // added twice.
    if (readers->FindReader(QStringLiteral("MagasinRev")))
        return false;
    KavRegisterConstraintHandler(std::make_shared<TMagasinRevConstraintHandler>());
    KavRegisterConstraintReader(std::make_shared<TMagasinRevConstraintReader>());
    return true;
}

} // namespace kav
