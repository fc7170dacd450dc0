#pragma once

// The statements that read the members of a saved list for the list window,
// one per table of the list, as pure functions of the list and the metadata.
//
// A table's statement is its list query (LISTE_QUERY, which names the member
// with ":liste_objekt"), or one made from its fields, joined to the list's
// rows. The member columns come back under the quoted aliases
// "liste#liste_id", "liste#objekt_id", "liste#tabell_id", "liste#usr",
// "liste#gruppe_id", "liste#modus", "liste#sortering", "liste#xpos" and
// "liste#ypos"; read them without regard to case (KavFindColumnCaseBlind).
// Nothing from outside the metadata is written into a statement but integers
// and, for a list that holds a query, its sub-query, which the caller has
// checked (KavCheckedListSelect) and put in parentheses.

#include <QList>
#include <QString>
#include <QStringList>

namespace kav {

class TKavMetaData_Table;

// Every carriage return, line feed or CR LF pair becomes one blank, so that
// words on either side of a line break stay apart.
QString KavNormaliseLineBreaks(const QString &Text);

// A metadata name (optionally schema-qualified) as it is written into SQL:
// each part read as Oracle-style SQL writes it and quoted. A name that is
// no identifier raises.
QString KavDBListSQLName(const QString &Name);

// The table's own statement for one member: its LISTE_QUERY with line breaks
// made blanks, or "SELECT <table>.<field>, ... FROM <table> WHERE
// <table>.<key> = :liste_objekt" over its fields (picture fields left out:
// thumbnails read them on their own).
QString KavDBListBaseStatement(const TKavMetaData_Table &Table);

// The statement that reads the members of the table in the list. ListKind 0
// joins lister__listedata; kinds 1 and 2 join lister__liste and put SubQuery
// (in parentheses) in place of "= :liste_objekt". A base statement without
// " FROM " or without the member bind raises EKavError naming the table.
QString KavDBListTableStatement(const TKavMetaData_Table &Table, int ListId, quint8 ListKind,
                                const QString &SubQuery = QString());

// The sub-query of a kind-2 list for one table: the SQL of the saved query
// with its first ".*" made ".<key field>", in parentheses.
QString KavDBListStoredQuerySubQuery(const QString &QueryXMLSQL, const QString &KeyField);

// The names of the member columns, in the order the statements give them.
const QStringList &KavDBListMemberColumns();

// The index of Name among Columns without regard to case; -1 when absent.
int KavFindColumnCaseBlind(const QStringList &Columns, const QString &Name);

} // namespace kav
