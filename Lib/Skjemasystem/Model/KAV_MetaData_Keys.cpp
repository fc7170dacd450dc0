/*
 * Reads a table's foreign keys one row at a time. LoadFromDataset resolves the from- and to-table
 * ids through the owning model, then splits the FELT_PAR text on '#' into alternating from/to
 * field names. Each name is looked up in its table and each pair goes into the key's shared pair
 * list. A missing table or field, or an empty or odd-length name list, throws EKavError; pairs
 * added before the throw stay on the key. The list classes append and return the new item's index,
 * and TKavMetaData_Key holds the primary key's field names.
 */
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData_Load.h"
#include "Platform/KavExceptions.h"

#include <QVarLengthArray>

#include <memory>

// Keys: a table's primary key, its foreign keys and their field pairs.

namespace kav {

namespace {

using metadata_load::fieldNamed;
using metadata_load::flagOf;
using metadata_load::intOf;
using metadata_load::textOf;

} // namespace

// =========================================================================
// Field pairs and key lists

IKavMetaData_FieldPairPtr TKavMetaData_FieldPairs::GetPair(int Index) const
{
    // Index must lie in 0..count-1. Items are stored as shared pointers, so the caller gets its
    // own reference.
    KAV_ASSERT(Index >= 0 && Index < m_items.size(),
               "TKavMetaData_FieldPairs.GetPair: index out of range");
    return m_items.at(Index);
}

int TKavMetaData_FieldPairs::Add(const IKavMetaData_FieldPairPtr &Pair)
{
    KAV_ASSERT(Pair, "TKavMetaData_FieldPairs.Add: no pair");
    m_items.append(Pair);
    // Returns the index of the new item, which is the count before the append; the third pair
    // added gets 2.
    return int(m_items.size()) - 1;
}

int TKavMetaData_FieldPairs::AddNew(TKavMetaData_Field *FromField, TKavMetaData_Field *ToField,
                                    IKavMetaData_FieldPairPtr *Pair)
{
    // The optional out-parameter lets AddFieldPair hand back the new pair while Add returns only
    // its index.
    auto pair = std::make_shared<TKavMetaData_FieldPair>(FromField, ToField);
    if (Pair)
        *Pair = pair;
    return Add(pair);
}

TKavMetaData_ForeignKey *TKavMetaData_ForeignKeys::GetForeignKey(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_items.size(),
               "TKavMetaData_ForeignKeys.GetForeignKey: index out of range");
    return m_items.at(Index);
}

int TKavMetaData_ForeignKeys::Add(TKavMetaData_ForeignKey *Key)
{
    KAV_ASSERT(Key, "TKavMetaData_ForeignKeys.Add: no key");
    m_items.append(Key);
    return int(m_items.size()) - 1;
}

// =========================================================================
// Primary key

void TKavMetaData_Key::SetFieldName(const QString &Name)
{
    // An empty name leaves the key with no fields, never with a single empty name.
    FieldNames.clear();
    if (!Name.isEmpty())
        FieldNames.append(Name);
}

// =========================================================================
// Foreign key

TKavMetaData_ForeignKey::TKavMetaData_ForeignKey(IKAVMetaData *MetaData, const QString &Name)
    : m_metaData(MetaData), m_name(Name), m_fieldPairs(std::make_shared<TKavMetaData_FieldPairs>())
{}

TKavMetaData_ForeignKey::~TKavMetaData_ForeignKey() = default;

QString TKavMetaData_ForeignKey::GetDescription() const
{
    // A missing table prints as empty text instead of dereferencing null, so this works on a key
    // whose load threw partway.
    return QStringLiteral(
               "ID: %1 Navn: %2 DisplayNavn: %3, FraTabell: %4 TilTabell: %5 BrukInvers: %6")
        .arg(QString::number(m_foreignKeyID), m_name, m_displayName,
             m_fromTable ? m_fromTable->Name() : QString(),
             m_toTable ? m_toTable->Name() : QString(),
             m_useInverse ? QStringLiteral("Ja") : QStringLiteral("Nei"));
}

IKavMetaData_FieldPairPtr TKavMetaData_ForeignKey::AddFieldPair(TKavMetaData_Field *FromField,
                                                                TKavMetaData_Field *ToField)
{
    IKavMetaData_FieldPairPtr pair;
    m_fieldPairs->AddNew(FromField, ToField, &pair);
    return pair;
}

void TKavMetaData_ForeignKey::LoadFromDataset(const DbQuery &DataSet)
{
    // Builds the column lookup for this one row. Loops over many rows pass one Columns built once,
    // as CreateForeignKeysFromDataset does.
    LoadFromDataset(DataSet, Columns(DataSet));
}

void TKavMetaData_ForeignKey::LoadFromDataset(const DbQuery &DataSet, const Columns &Columns)
{
    KAV_ASSERT(m_metaData, "TKavMetaData_ForeignKey.LoadFromDataset: the key belongs to no model");
    m_foreignKeyID = intOf(DataSet, Columns.id);
    m_name = textOf(DataSet, Columns.name);
    m_displayName = textOf(DataSet, Columns.displayName);

    const int fromTableID = intOf(DataSet, Columns.fromTable);
    const int toTableID = intOf(DataSet, Columns.toTable);
    m_useInverse = flagOf(DataSet, Columns.useInverse);
    const QString fieldPairs = textOf(DataSet, Columns.fieldPairs);

    // The model's tables must already be loaded; the tables are built before the keys for this
    // reason.
    m_fromTable = m_metaData->FindTableByID(fromTableID);
    m_toTable = m_metaData->FindTableByID(toTableID);
    if (!m_fromTable)
        throw EKavError(
            QStringLiteral(
                "Klarte ikke finne fra-tabell med ID: %1 under innlesing av fremmednøkkel: %2")
                .arg(fromTableID)
                .arg(m_name));
    if (!m_toTable)
        throw EKavError(
            QStringLiteral(
                "Klarte ikke finne til-tabell med ID: %1 under innlesing av fremmednøkkel: %2")
                .arg(toTableID)
                .arg(m_name));

    // Without a display name of its own, the key is shown by its target table's display name.
    if (m_displayName.isEmpty())
        m_displayName = m_toTable->DisplayName();

    // Split as L1Split splits (every part before a '#', empty or not; the
    // last one only when it holds more than blanks), without copying a part.
    QVarLengthArray<QStringView, 8> parts;
    {
        const QStringView all(fieldPairs);
        qsizetype from = 0;
        // For example, "ID#KUNDE_ID#" gives "ID" and "KUNDE_ID", and the blank tail is dropped.
        // "A##B" gives "A", "" and "B": three parts, which the odd-count check rejects. The views
        // point into fieldPairs, which outlives them.
        for (qsizetype at = all.indexOf(QLatin1Char('#')); at >= 0;
             at = all.indexOf(QLatin1Char('#'), from)) {
            parts.append(all.sliced(from, at - from));
            from = at + 1;
        }
        // A non-blank tail is appended untrimmed, so "X " keeps its space and will not match a
        // field named "X".
        if (!all.sliced(from).trimmed().isEmpty())
            parts.append(all.sliced(from));
    }
    // A key without field pairs cannot be joined over: every node tree that
    // reached it would fail, so it is refused like any other broken key.
    if (parts.isEmpty())
        throw EKavError(QStringLiteral("FELT_PAR er tom under innlesing av fremmednøkkel: %1 "
                                       "med ID:%2")
                            .arg(m_name)
                            .arg(m_foreignKeyID));
    if (parts.size() % 2 != 0)
        throw EKavError(
            QStringLiteral("FELT_PAR har et ulikt antall feltnavn: \"%1\" under innlesing av "
                           "fremmednøkkel: %2 med ID:%3")
                .arg(fieldPairs, m_name)
                .arg(m_foreignKeyID));
    // Even-indexed names belong to the from-table and the odd ones to the to-table. fieldNamed
    // matches them without regard to case.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        TKavMetaData_Field *from = fieldNamed(*m_fromTable, parts[i]);
        TKavMetaData_Field *to = fieldNamed(*m_toTable, parts[i + 1]);
        if (!from)
            throw EKavError(
                QStringLiteral(
                    "Fant ikke FromField: %1 i tabell: %2 under innlesing av fremmednøkkel: "
                    "%3 med ID:%4")
                    .arg(parts[i].toString(), m_fromTable->GetSQLName(), m_name)
                    .arg(m_foreignKeyID));
        if (!to)
            throw EKavError(
                QStringLiteral(
                    "Fant ikke ToField: %1 i tabell: %2 under innlesing av fremmednøkkel: "
                    "%3 med ID:%4")
                    .arg(parts[i + 1].toString(), m_toTable->GetSQLName(), m_name)
                    .arg(m_foreignKeyID));
        // Pairs keep the order they had in FELT_PAR.
        AddFieldPair(from, to);
    }
}

} // namespace kav
