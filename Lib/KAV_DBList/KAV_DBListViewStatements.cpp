/*
 * Builds the SQL that reads the members of a saved list, one statement per table. A base statement
 * comes from the table's list query, or is generated from its fields with a WHERE on the key bound
 * to :liste_objekt. KavDBListTableStatement then edits that text in three places: member columns
 * go before " FROM ", a list table goes first in the FROM list, and the bind is replaced. For kind
 * 0 the bind becomes a join condition; for other kinds it becomes "in (sub-query)". Member columns
 * carry the aliases from KavDBListMemberColumns in a fixed order, and errors raise EKavError
 * naming the table.
 */
#include "Lib/KAV_DBList/KAV_DBListViewStatements.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "Platform/SqlStatement.h"

namespace kav {

namespace {

const QString kFrom = QStringLiteral(" FROM ");
const QString kMemberBind = QStringLiteral(":liste_objekt");

// Gives the table's id and name for error texts, for example "12 (Person)".
QString tableText(const TKavMetaData_Table &Table)
{
    return QString::number(Table.TableID()) + QStringLiteral(" (") + Table.Name() +
           QLatin1Char(')');
}

[[noreturn]] void badStatement(const TKavMetaData_Table &Table, const QString &What)
{
    throw EKavError(QStringLiteral("Listespørringen for tabell %1 %2.").arg(tableText(Table), What),
                    QStringLiteral("KavDBListTableStatement"));
}

// Each part becomes ", <expr> \"<alias>\"", so text inserted right before " FROM " extends the
// select list. The parts and KavDBListMemberColumns must keep the same count (nine) and the same
// order.
QString memberColumns(const QString &Source, const QString &ObjectColumn, bool Arrangement)
{
    const auto col = [&Source](const QString &Column) {
        return Source + QLatin1Char('.') + Column;
    };
    // ObjectColumn is used as given, without the Source prefix, so the caller decides which column
    // stands for the member.
    QStringList parts{col(QStringLiteral("liste_id")),  ObjectColumn,
                      col(QStringLiteral("tabell_id")), col(QStringLiteral("usr")),
                      col(QStringLiteral("gruppe_id")), col(QStringLiteral("modus"))};
    if (Arrangement) {
        parts << col(QStringLiteral("sortering")) << col(QStringLiteral("xpos"))
              << col(QStringLiteral("ypos"));
    } else {
        // Without arrangement, the sortering, xpos and ypos aliases still appear, each as the
        // constant -1.
        parts << QStringLiteral("-1") << QStringLiteral("-1") << QStringLiteral("-1");
    }
    QString text;
    const QStringList &aliases = KavDBListMemberColumns();
    for (int i = 0; i < parts.size(); ++i)
        text += QStringLiteral(", ") + parts.at(i) + QStringLiteral(" \"") + aliases.at(i) +
                QLatin1Char('"');
    return text;
}

} // namespace

// For example "a\r\nb\nc\rd" becomes "a b c d".
QString KavNormaliseLineBreaks(const QString &Text)
{
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c == QLatin1Char('\r')) {
            out += QLatin1Char(' ');
            // The LF of a CR LF pair is skipped, so the pair yields one blank rather than two.
            if (i + 1 < Text.size() && Text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1Char(' ');
        } else {
            out += c;
        }
    }
    return out;
}

// Each dot-separated part is trimmed, normalised and quoted on its own, then the parts are joined
// again with dots.
QString KavDBListSQLName(const QString &Name)
{
    QStringList quoted;
    for (const QString &part : Name.split(QLatin1Char('.')))
        quoted << quoteIdentifier(normaliseIdentifier(part.trimmed()));
    return quoted.join(QLatin1Char('.'));
}

QString KavDBListBaseStatement(const TKavMetaData_Table &Table)
{
    // A nonblank list query wins outright; the key check below only guards the generated
    // statement.
    const QString listQuery = KavNormaliseLineBreaks(Table.ListQuery()).trimmed();
    if (!listQuery.isEmpty())
        return listQuery;
    const QString table = KavDBListSQLName(Table.GetSQLName());
    QStringList fields;
    for (int i = 0; i < Table.GetFieldCount(); ++i) {
        const TKavMetaData_Field *field = Table.GetField(i);
        // Picture fields are left out of the generated select list.
        if (field->ImageInfo())
            continue;
        fields << table + QLatin1Char('.') + KavDBListSQLName(field->Name());
    }
    // Only the first key field is used; a table without one cannot be generated and raises.
    const QString key = Table.Key().GetFieldName(0);
    if (key.isEmpty())
        throw EKavError(QStringLiteral("Tabell %1 har ingen primærnøkkel.").arg(tableText(Table)),
                        QStringLiteral("KavDBListBaseStatement"));
    // A table whose fields are all pictures still selects its key, so the select list is never
    // empty.
    if (fields.isEmpty())
        fields << table + QLatin1Char('.') + KavDBListSQLName(key);
    return QStringLiteral("SELECT ") + fields.join(QStringLiteral(", ")) + kFrom + table +
           QStringLiteral(" WHERE ") + table + QLatin1Char('.') + KavDBListSQLName(key) +
           QStringLiteral(" = ") + kMemberBind;
}

QString KavDBListTableStatement(const TKavMetaData_Table &Table, int ListId, quint8 ListKind,
                                const QString &SubQuery)
{
    // The edits below go from the back of the string to the front (bind, then after FROM, then
    // before FROM). Earlier positions therefore stay valid: from is not shifted by the later
    // edits.
    QString sql = KavDBListBaseStatement(Table);
    const qsizetype from = sql.indexOf(kFrom, 0, Qt::CaseInsensitive);
    if (from < 0)
        badStatement(Table, QStringLiteral("mangler FROM"));
    const QString tableId = QString::number(Table.TableID());
    const QString listId = QString::number(ListId);
    if (ListKind == 0) {
        const qsizetype bind = sql.indexOf(kMemberBind, 0, Qt::CaseInsensitive);
        // A bind that is missing (-1) or that lies before FROM is rejected by this one test.
        if (bind < from)
            badStatement(Table, QStringLiteral("mangler ") + kMemberBind);
        // With table 5, list 9 and "SELECT t.a FROM t WHERE t.id = :liste_objekt", the result is
        // "SELECT t.a, lister__listedata.liste_id \"liste#liste_id\", ... FROM lister__listedata,
        // t WHERE t.id = lister__listedata.objekt_id and lister__listedata.tabell_id = 5 and
        // lister__listedata.liste_id = 9".
        sql.replace(
            bind, kMemberBind.size(),
            QStringLiteral("lister__listedata.objekt_id and lister__listedata.tabell_id = ") +
                tableId + QStringLiteral(" and lister__listedata.liste_id = ") + listId);
        sql.insert(from + kFrom.size(), QStringLiteral("lister__listedata, "));
        sql.insert(from, memberColumns(QStringLiteral("lister__listedata"),
                                       QStringLiteral("lister__listedata.objekt_id"), true));
        return sql;
    }
    if (SubQuery.trimmed().isEmpty())
        badStatement(Table, QStringLiteral("har ingen underspørring"));
    static const QString equalBind = QStringLiteral("= ") + kMemberBind;
    // The "= :liste_objekt" spelling is tried first. Its match includes the '=', so the whole
    // comparison is replaced.
    qsizetype bind = sql.indexOf(equalBind, 0, Qt::CaseInsensitive);
    qsizetype bindLength = equalBind.size();
    if (bind < 0) {
        // "=:liste_objekt" and other spacing.
        bind = sql.indexOf(kMemberBind, 0, Qt::CaseInsensitive);
        // Walks back from the bind over whitespace to find the '='. For "id=:liste_objekt" the '='
        // is directly before the bind, and bindLength becomes the length of "=:liste_objekt".
        qsizetype eq = bind - 1;
        while (eq > 0 && sql.at(eq).isSpace())
            --eq;
        if (bind < 0 || eq < 0 || sql.at(eq) != QLatin1Char('='))
            badStatement(Table, QStringLiteral("mangler = ") + kMemberBind);
        bindLength = bind + kMemberBind.size() - eq;
        bind = eq;
    }
    if (bind < from)
        badStatement(Table, QStringLiteral("mangler = ") + kMemberBind);
    QString sub = SubQuery.trimmed();
    // Parentheses are added only when the sub-query does not already start with '('.
    if (!sub.startsWith(QLatin1Char('(')))
        sub = QLatin1Char('(') + sub + QLatin1Char(')');
    // The blank keeps "id=" from becoming "idin". After a space, "id = :x" becomes "id in (...)"
    // with no extra blank.
    const bool blankBefore = bind > 0 && sql.at(bind - 1).isSpace();
    sql.replace(bind, bindLength,
                (blankBefore ? QString() : QStringLiteral(" ")) + QStringLiteral("in ") + sub);
    // lister__liste gets no join condition here; its row is chosen by the liste_id test appended
    // at the end of the statement.
    sql.insert(from + kFrom.size(), QStringLiteral("lister__liste, "));
    const QString key = Table.Key().GetFieldName(0);
    if (key.isEmpty())
        throw EKavError(QStringLiteral("Tabell %1 har ingen primærnøkkel.").arg(tableText(Table)),
                        QStringLiteral("KavDBListTableStatement"));
    // The member column is the table's own key. The arrangement columns come out as -1 for these
    // kinds.
    sql.insert(from, memberColumns(QStringLiteral("lister__liste"), KavDBListSQLName(key), false));
    // The text is appended to the very end, continuing the statement's last condition.
    sql += QStringLiteral(" and lister__liste.liste_id = ") + listId;
    return sql;
}

QString KavDBListStoredQuerySubQuery(const QString &QueryXMLSQL, const QString &KeyField)
{
    QString sql = KavNormaliseLineBreaks(QueryXMLSQL).trimmed();
    // Only the first ".*" is replaced by ".<key>", so the sub-query selects the key alone.
    const qsizetype star = sql.indexOf(QStringLiteral(".*"));
    if (star >= 0)
        sql.replace(star, 2, QLatin1Char('.') + KavDBListSQLName(KeyField));
    return QLatin1Char('(') + sql + QLatin1Char(')');
}

const QStringList &KavDBListMemberColumns()
{
    // The order here is the order in which memberColumns emits the parts.
    static const QStringList columns{
        QStringLiteral("liste#liste_id"),  QStringLiteral("liste#objekt_id"),
        QStringLiteral("liste#tabell_id"), QStringLiteral("liste#usr"),
        QStringLiteral("liste#gruppe_id"), QStringLiteral("liste#modus"),
        QStringLiteral("liste#sortering"), QStringLiteral("liste#xpos"),
        QStringLiteral("liste#ypos")};
    return columns;
}

int KavFindColumnCaseBlind(const QStringList &Columns, const QString &Name)
{
    // The search is linear and the first match wins when names differ only in case.
    for (int i = 0; i < Columns.size(); ++i)
        if (Columns.at(i).compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace kav
