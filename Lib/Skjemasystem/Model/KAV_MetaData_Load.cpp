#include "Lib/Skjemasystem/Model/KAV_MetaData_Load.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/DBServices/L1dbmisc.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1basis.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols_Imp.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/Model/KAV_Reports.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QCollator>
#include <QLocale>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The model's load (BuildFromDatabaseConnection): its reads, sent to the
// server together, and the making of tables, fields, keys and categories
// from their rows; and the name comparison and row reading the model's files
// share (KAV_MetaData_Load.h), made for the load's thousands of rows.

namespace kav {

namespace {

using metadata_load::Column;
using metadata_load::compareNames;
using metadata_load::intOf;
using metadata_load::parseWholeNumber;
using metadata_load::textOf;

// Names of tables and keys sort without regard to case, as the user's locale sorts.
const QCollator &nameCollator()
{
    static const QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// Without a language of its own (the C locale) the collator compares the
// texts' code units folded to lower case: plain ASCII is compared so here.
bool collatorIsPlain()
{
    static const bool plain = nameCollator().locale().language() == QLocale::C;
    return plain;
}

// Without a language (compareNames' plain path), names of plain ASCII order
// as their letters folded to lower case, shorter first among equal starts:
// each name is folded once instead of at every comparison. False, with Items
// untouched, when a name holds anything else.
template<typename T>
bool sortByFoldedAscii(QList<T *> &Items)
{
    std::vector<std::string> folded; // ASCII only: a byte a letter
    folded.reserve(size_t(Items.size()));
    for (const T *item : std::as_const(Items)) {
        const QString &name = item->Name();
        std::string key(size_t(name.size()), '\0');
        for (qsizetype i = 0; i < name.size(); ++i) {
            char16_t c = name.at(i).unicode();
            if (c >= 0x80)
                return false;
            if (c >= u'A' && c <= u'Z')
                c |= 0x20;
            key[size_t(i)] = char(c);
        }
        folded.push_back(std::move(key));
    }
    std::vector<qsizetype> order(folded.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    std::stable_sort(order.begin(), order.end(), [&folded](qsizetype a, qsizetype b) {
        return folded[size_t(a)] < folded[size_t(b)];
    });
    QList<T *> sorted;
    sorted.reserve(Items.size());
    for (const qsizetype i : order)
        sorted.append(Items.at(i));
    Items = std::move(sorted);
    return true;
}

// Puts Items in name order as inserting them one by one after their equals
// would (the order they came in decides among equal names). A loaded model
// sorts thousands of names: a language's collator then makes each name's
// collation key once instead of collating both names of every comparison.
template<typename T>
void sortByName(QList<T *> &Items)
{
    if (collatorIsPlain()) {
        if (sortByFoldedAscii(Items))
            return;
        std::stable_sort(Items.begin(), Items.end(), [](const T *a, const T *b) {
            return compareNames(a->Name(), b->Name()) < 0;
        });
        return;
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(Items.size()));
    for (const T *item : std::as_const(Items))
        keys.push_back(nameCollator().sortKey(item->Name()));
    std::vector<qsizetype> order(size_t(Items.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
    });
    QList<T *> sorted;
    sorted.reserve(Items.size());
    for (const qsizetype i : order)
        sorted.append(Items.at(i));
    Items = std::move(sorted);
}

QString textAt(const DbQuery &q, int index, bool text)
{
    if (text)
        return q.FieldAsString(index);
    const QVariant v = q.Field(index);
    return v.isNull() ? QString() : v.toString();
}

const QString kOrigin = QStringLiteral("TKAVMetaData.BuildFromDatabaseConnection");

// The reads of the load, each in one place: the load sends them ahead
// together and then asks for each where it handles its rows.
SqlStatement loadStatement(const QString &Text, int ApplicationID, const QString &Origin = kOrigin)
{
    return SqlStatement(Text, Origin).bind(QStringLiteral("APPLIKASJON_ID"), ApplicationID);
}

SqlStatement tablesStatement(int ApplicationID)
{
    return loadStatement(
        QStringLiteral(
            "SELECT TABELL_ID, NAVN, DISPLAY_NAVN, TABELL_TYPE, PRIMAER_NOKKEL_FELT, "
            "NORMALISERING, "
            "DEFAULT_FELT_OPPSETT_ID, KATEGORI_ID, LISTE_QUERY, SKJEMA, SEKVENS, "
            "DEFAULT_SOEKE_OPPSETT_ID,  SORTERINGSNR, OBJEKTVISER_FLAPP_TITTEL, BESKRIVELSE_KORT, "
            "PRIMAER_SOEKE_FELT FROM MA_SKJEMA__TABELL WHERE TABELL_ID IN (SELECT TABELL_ID FROM "
            "MA_SKJEMA__TABELL_FOR_APPL WHERE APPLIKASJON_ID = :APPLIKASJON_ID) ORDER BY "
            "TABELL_ID"),
        ApplicationID);
}

// Ids and names only.
SqlStatement minimalFieldsStatement(int ApplicationID)
{
    return loadStatement(
        QStringLiteral(
            "SELECT f.FELT_ID, f.TABELL_ID, f.NAVN  FROM SKJEMA__FELT f WHERE f.tabell_id IN "
            "(SELECT tabell_id FROM MA_SKJEMA__TABELL_FOR_APPL a WHERE "
            "a.applikasjon_id=:APPLIKASJON_ID) ORDER BY f.tabell_id, f.SORTERINGSNR, "
            "f.DISPLAY_NAVN"),
        ApplicationID, QStringLiteral("TKAVMetaData.CreateMinimalFields"));
}

SqlStatement foreignKeysStatement(int ApplicationID)
{
    const QString appTables = QStringLiteral(
        "(select TABELL_ID from MA_SKJEMA__TABELL_FOR_APPL where APPLIKASJON_ID=:APPLIKASJON_ID)");
    return loadStatement(
        QStringLiteral("SELECT * FROM SKJEMA__FREMMED_NOKKEL WHERE ((IGNORER<>'1' or IGNORER is "
                       "null) and FRA_TABELL_ID in ") +
            appTables + QStringLiteral("  AND TIL_TABELL_ID IN ") + appTables + QLatin1Char(')'),
        ApplicationID);
}

SqlStatement categoriesStatement(int ApplicationID)
{
    return loadStatement(QStringLiteral("SELECT * FROM MA_SKJEMA__TABELL_KATEGORI"), ApplicationID);
}

SqlStatement pictureFieldsStatement(int ApplicationID)
{
    return loadStatement(
        QStringLiteral("SELECT SKJEMA__BILDE_FELT.* FROM SKJEMA__BILDE_FELT,SKJEMA__FELT,"
                       "MA_SKJEMA__TABELL_FOR_APPL WHERE "
                       "MA_SKJEMA__TABELL_FOR_APPL.APPLIKASJON_ID=:APPLIKASJON_ID"
                       " AND MA_SKJEMA__TABELL_FOR_APPL.TABELL_ID=SKJEMA__FELT.TABELL_ID AND "
                       "SKJEMA__FELT.FELT_ID = SKJEMA__BILDE_FELT.FELT_ID"),
        ApplicationID);
}

} // namespace

namespace metadata_load {

int compareNames(const QString &a, const QString &b)
{
    if (collatorIsPlain()) {
        const qsizetype n = std::min(a.size(), b.size());
        const QChar *p = a.constData(), *q = b.constData();
        qsizetype i = 0;
        for (; i < n; ++i) {
            char16_t x = p[i].unicode(), y = q[i].unicode();
            if (x >= 0x80 || y >= 0x80)
                return nameCollator().compare(a, b);
            if (x >= u'A' && x <= u'Z')
                x |= 0x20;
            if (y >= u'A' && y <= u'Z')
                y |= 0x20;
            if (x != y)
                return int(x) - int(y);
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    return nameCollator().compare(a, b);
}

bool sameText(QStringView a, QStringView b)
{
    const qsizetype n = a.size();
    if (b.size() != n)
        return false;
    const QChar *p = a.constData(), *q = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = p[i].unicode(), y = q[i].unicode();
        if (x == y)
            continue;
        if (x >= 0x80 || y >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        const char16_t lx = x | 0x20;
        if (lx != (y | 0x20) || lx < u'a' || lx > u'z')
            return false;
    }
    return true;
}

TKavMetaData_Field *fieldNamed(const TKavMetaData_Table &Table, QStringView Name)
{
    const int n = Table.GetFieldCount();
    for (int i = 0; i < n; ++i) {
        TKavMetaData_Field *f = Table.GetField(i);
        if (sameText(f->Name(), Name))
            return f;
    }
    return nullptr;
}

// ---------------------------------------------------------------- row reading

bool isTextColumn(const DbQuery &q, int index)
{
    switch (q.FieldTypeOf(index)) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Memo:
    case FieldType::OraClob: return true;
    default: return false;
    }
}

QString textOf(const DbQuery &q, const QString &column)
{
    const int index = q.FieldIndex(column);
    if (index < 0) {
        // Asked by name, so that the error names the missing column.
        const QVariant v = q.Field(column);
        return v.isNull() ? QString() : v.toString();
    }
    return textAt(q, index, isTextColumn(q, index));
}

bool toWholeNumber(const QVariant &v, int &out)
{
    bool ok = false;
    switch (v.typeId()) {
    case QMetaType::Int: out = v.toInt(); return true;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::UInt: {
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return false;
        out = int(n);
        return true;
    }
    default: break;
    }
    const QString text = v.toString().trimmed();
    out = text.toInt(&ok);
    if (ok)
        return true;
    const double d = text.toDouble(&ok);
    if (!ok || std::floor(d) != d || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
        return false;
    out = int(d);
    return true;
}

int intOf(const DbQuery &q, const QString &column, int Default)
{
    const QVariant v = q.Field(column);
    if (v.isNull())
        return Default;
    int n = 0;
    if (!toWholeNumber(v, n))
        throw EKavError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()),
                        column);
    return n;
}

QVariant valueOf(const DbQuery &q, const Column &c)
{
    return c.index < 0 ? q.Field(c.name) : q.Field(c.index);
}

bool flagOf(const DbQuery &q, const Column &c)
{
    if (c.index >= 0 && c.text && !q.Result().isBinary() && !q.Eof())
        return q.Result().raw(q.RowIndex(), c.index) == QByteArrayView("1");
    return L1VarToBool(valueOf(q, c));
}

bool isNullAt(const DbQuery &q, const Column &c)
{
    return c.index < 0 ? q.Field(c.name).isNull() : q.FieldIsNull(c.index);
}

// Tens of thousands of ids are read so per load; std::from_chars costs
// several times this loop.
bool parseWholeNumber(QByteArrayView raw, int &out)
{
    const char *p = raw.data();
    const char *end = p + raw.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    if (p == end || end - p > 10)
        return false;
    qint64 n = 0;
    for (; p != end; ++p) {
        const unsigned digit = unsigned(*p) - unsigned('0');
        if (digit > 9)
            return false;
        n = n * 10 + digit;
    }
    if (negative)
        n = -n;
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return false;
    out = int(n);
    return true;
}

Cell wholeNumberAt(const DbQuery &q, const Column &c, int &out)
{
    if (!c.wholeNumber || q.Eof())
        return Cell::Other;
    const PgResult &result = q.Result();
    const int row = q.RowIndex();
    if (result.isNull(row, c.index))
        return Cell::Null;
    return parseWholeNumber(result.raw(row, c.index), out) ? Cell::Number : Cell::Other;
}

QString textOf(const DbQuery &q, const Column &c)
{
    if (c.index < 0)
        return textOf(q, c.name);
    // A text column on a current row: straight from the result, its column
    // and row known good.
    if (c.text && !q.Eof())
        return q.Result().text(q.RowIndex(), c.index);
    return textAt(q, c.index, c.text);
}

int intOf(const DbQuery &q, const Column &c)
{
    int n = 0;
    switch (wholeNumberAt(q, c, n)) {
    case Cell::Number: return n;
    case Cell::Null: return 0;
    case Cell::Other: break;
    }
    const QVariant v = valueOf(q, c);
    if (v.isNull())
        return 0;
    if (!toWholeNumber(v, n))
        throw EKavError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()),
                        c.name);
    return n;
}

} // namespace metadata_load

void TKAVMetaData::ShowLoadNotices(const QStringList &Notices, const QString &Summary,
                                   const QStringList &Details)
{
    if (Notices.isEmpty())
        return;
    QStringList texts;
    if (Notices.size() <= 3) {
        texts = Notices;
    } else {
        // A broken metadata import can leave hundreds; one box says it all.
        constexpr int shown = 20;
        QString text = Summary;
        for (int i = 0; i < Details.size() && i < shown; ++i)
            text += QStringLiteral("\r\n\r\n") + Details.at(i);
        if (Details.size() > shown)
            text += QStringLiteral("\r\n\r\n… og %1 til.").arg(Details.size() - shown);
        texts.append(text);
    }
    for (const QString &text : texts) {
        DebugWindow().Warning(text);
        if (m_noticeHandler) {
            m_noticeHandler(text);
        } else {
            presentDialog(kavDialogRequest(TMsgDlgType::mtWarning, text));
        }
    }
}

// ---------------------------------------------------------------- the build

QList<SqlStatement> TKAVMetaData::LoadReads(int ApplicationID)
{
    // The graphic symbols are every model's own provider's.
    return QList<SqlStatement>{
               tablesStatement(ApplicationID), minimalFieldsStatement(ApplicationID),
               foreignKeysStatement(ApplicationID), categoriesStatement(ApplicationID),
               pictureFieldsStatement(ApplicationID)} +
           TKavGraphicSymbolProvider().LoadStatements(ApplicationID);
}

void TKAVMetaData::BuildFromDatabaseConnection(const IKAVDatabaseConnectionPtr &Connection,
                                               int ApplicationID)
{
    KAV_ASSERT(Connection, "TKAVMetaData.BuildFromDatabaseConnection: no connection");
    DebugWindow().xBegin(QStringLiteral("TKAVMetaData.BuildFromDatabaseConnection"));
    m_applicationID = ApplicationID;
    m_databaseConnection = Connection;

    ClearTablesAndCategories();

    // The load's reads go to the server together, in one round trip; each
    // part below then finds its rows there instead of waiting once per read.
    // The kept results go when the load ends, however it ends.
    PgSession *session = Connection->GetSessionComponent();
    if (session)
        session->prefetch(LoadReads(ApplicationID));
    const auto dropReadsAhead = qScopeGuard([session] {
        if (session)
            session->dropPrefetched();
    });

    IL1QueryDatasetPtr query = Connection->CreateQueryDataset();
    KAV_ASSERT(query, "TKAVMetaData.BuildFromDatabaseConnection: no query dataset");
    const auto open = [&](const SqlStatement &statement) {
        query->Close();
        query->GetDataset()->SetStatement(statement);
        query->Open();
        return query->GetDataset();
    };

    {
        const L1TraceBlock trace(QStringLiteral("CreateTablesFromDataset"));
        CreateTablesFromDataset(*open(tablesStatement(ApplicationID)));
    }
    {
        const L1TraceBlock trace(QStringLiteral("CreateMinimalFields"));
        CreateMinimalFields(ApplicationID);
    }
    {
        const L1TraceBlock trace(QStringLiteral("CreateForeignKeysFromDataset"));
        CreateForeignKeysFromDataset(*open(foreignKeysStatement(ApplicationID)));
    }

    CreateTableCategoriesFromDataset(*open(categoriesStatement(ApplicationID)));
    BuildCategoryHierarchy();

    ConnectForeignKeysToTables();

    KAV_ASSERT(m_operationSystem, "TKAVMetaData.BuildFromDatabaseConnection: no operation system");
    m_operationSystem->LoadFromDatabase(Connection, this, ApplicationID);

    ReadPictureFieldsFromDataset(*open(pictureFieldsStatement(ApplicationID)));
    query->Close();

    ReadGraphicSymbols();

    KAV_ASSERT(m_treeViewSystem, "TKAVMetaData.BuildFromDatabaseConnection: no tree-view system");
    m_treeViewSystem->LoadNodeTypes(GetDBServices());

    KAV_ASSERT(m_reports, "TKAVMetaData.BuildFromDatabaseConnection: no report catalogue");
    m_reports->Initialize(GetDBServices());

    DebugWindow().xEnd(QStringLiteral("TKAVMetaData.BuildFromDatabaseConnection"));
}

void TKAVMetaData::ClearTablesAndCategories()
{
    // Keys point into the tables: they go with them, so that a model built
    // again never holds a key to a table that is gone.
    m_foreignKeys.clear();
    m_ownedForeignKeys.clear();
    m_tables.clear();
    m_ownedTables.clear();
    m_tableIndexDirty = true;
    m_categories.clear();
    m_rootCategory->SubCategories.clear();
    m_rootCategory->Tables.clear();
}

void TKAVMetaData::CreateTablesFromDataset(DbQuery &DataSet)
{
    // Listed in name order once all are read, as adding them one by one
    // would list them, however the read ends.
    const qsizetype listed = m_tables.size();
    const auto sorted = qScopeGuard([this, listed] {
        if (m_tables.size() > listed)
            sortByName(m_tables);
        m_tableIndexDirty = true;
    });
    const Column name(DataSet, QStringLiteral("NAVN"));
    const TKavMetaData_Table::Columns columns(DataSet);
    m_ownedTables.reserve(m_ownedTables.size() + size_t(std::max(0, DataSet.RowCount())));
    m_tables.reserve(m_tables.size() + std::max(0, DataSet.RowCount()));
    for (; !DataSet.Eof(); DataSet.Next()) {
        m_ownedTables.push_back(std::make_unique<TKavMetaData_Table>(this, textOf(DataSet, name)));
        TKavMetaData_Table *table = m_ownedTables.back().get();
        m_tables.append(table);
        table->LoadFromDataset(DataSet, columns);
    }
}

void TKAVMetaData::CreateMinimalFields(int ApplicationID)
{
    auto query = GetDBServices()->OpenDataSet(minimalFieldsStatement(ApplicationID));
    // The largest application has tens of thousands of fields: the ids are
    // read straight from the result's text where it has one.
    const PgResult &result = query->Result();
    const bool text = !result.isBinary();
    const auto idAt = [&](int row, int col) {
        if (!text)
            return result.value(row, col).toInt();
        // The server writes plain digits: no locale to consult.
        int id = 0;
        parseWholeNumber(result.raw(row, col), id);
        return id;
    };
    // Tables share most of their field names (ID, NAVN, ...): each name is
    // made once and shared, which saves the model as many texts as it has
    // fields. Tables made alike list them alike: a name at the place it had
    // in the table before is taken from there without a look-up.
    QHash<QByteArray, QString> names;
    std::vector<std::pair<QByteArrayView, QString>> before, current;
    const auto nameAt = [&](int row, size_t place) {
        if (!text || result.isNull(row, 2))
            return result.text(row, 2);
        const QByteArrayView raw = result.raw(row, 2);
        if (place < before.size() && before[place].first == raw) {
            current.push_back(before[place]);
            return current.back().second;
        }
        const QByteArray key = QByteArray::fromRawData(raw.data(), raw.size());
        auto it = names.constFind(key);
        if (it == names.constEnd())
            it = names.insert(QByteArray(raw.data(), raw.size()), result.text(row, 2));
        current.emplace_back(raw, *it);
        return *it;
    };
    const int rows = query->Active() ? result.rowCount() : 0;
    for (int row = 0; row < rows;) {
        const int tableID = idAt(row, 1);
        TKavMetaData_Table *table = FindTableByID(tableID);
        if (!table)
            L1RaiseInternalError(
                QStringLiteral("Skulle ha funnet meta-tabell med ID: %1").arg(tableID));
        // The rows are in table order: the table's rows are those whose id
        // the server wrote as it wrote this one.
        int end = row + 1;
        if (text) {
            const QByteArrayView digits = result.raw(row, 1);
            while (end < rows && result.raw(end, 1) == digits)
                ++end;
        } else {
            while (end < rows && idAt(end, 1) == tableID)
                ++end;
        }
        table->reserveFields(end - row);
        current.clear();
        for (size_t place = 0; row < end; ++row, ++place)
            table->addReservedField(nameAt(row, place))->SetFieldID(idAt(row, 0));
        before.swap(current);
    }
}

std::unique_ptr<TKavMetaData_ForeignKey> TKAVMetaData::CreateForeignKey(const QString &Name)
{
    return std::make_unique<TKavMetaData_ForeignKey>(this, Name);
}

TKavMetaData_ForeignKey *TKAVMetaData::AddForeignKey(std::unique_ptr<TKavMetaData_ForeignKey> Key)
{
    KAV_ASSERT(Key, "TKAVMetaData.AddForeignKey: no key");
    TKavMetaData_ForeignKey *key = Key.get();
    m_ownedForeignKeys.push_back(std::move(Key));
    const auto it = std::upper_bound(m_foreignKeys.cbegin(), m_foreignKeys.cend(), key->Name(),
                                     [](const QString &name, const TKavMetaData_ForeignKey *k) {
                                         return compareNames(name, k->Name()) < 0;
                                     });
    m_foreignKeys.insert(int(it - m_foreignKeys.cbegin()), key);
    return key;
}

void TKAVMetaData::CreateForeignKeysFromDataset(DbQuery &DataSet)
{
    QStringList notices;
    QStringList details;
    const TKavMetaData_ForeignKey::Columns columns(DataSet);
    // Listed in name order once all are read, as adding them one by one
    // would list them.
    const qsizetype listed = m_foreignKeys.size();
    const auto sortNew = [this, listed] {
        if (m_foreignKeys.size() > listed)
            sortByName(m_foreignKeys);
    };
    auto sorted = qScopeGuard(sortNew);
    m_ownedForeignKeys.reserve(m_ownedForeignKeys.size() + size_t(std::max(0, DataSet.RowCount())));
    m_foreignKeys.reserve(m_foreignKeys.size() + std::max(0, DataSet.RowCount()));
    for (; !DataSet.Eof(); DataSet.Next()) {
        std::unique_ptr<TKavMetaData_ForeignKey> key =
            CreateForeignKey(textOf(DataSet, columns.name));
        try {
            key->LoadFromDataset(DataSet, columns);
        } catch (const std::exception &e) {
            // One bad key must not keep the application from starting: it is
            // left out and the user is told.
            const QString message = KavErrorText(e);
            notices.append(
                QStringLiteral(
                    "Fremmednøkkel fra metadatabasen ignorert pga. problem under innlesing:"
                    "\r\n\r\n") +
                message);
            details.append(message);
            continue;
        }
        m_foreignKeys.append(key.get());
        m_ownedForeignKeys.push_back(std::move(key));
    }
    sorted.dismiss();
    sortNew();
    ShowLoadNotices(
        notices,
        QStringLiteral(
            "%1 fremmednøkler fra metadatabasen ble ignorert pga. problem under innlesing:")
            .arg(notices.size()),
        details);
}

void TKAVMetaData::CreateTableCategoriesFromDataset(DbQuery &DataSet)
{
    KAV_ASSERT(m_categories.empty(),
               "TKAVMetaData.CreateTableCategoriesFromDataset: categories are loaded already");
    for (; !DataSet.Eof(); DataSet.Next()) {
        auto category = std::make_unique<TKavMetaData_TableCategory>();
        category->LoadFromDataset(DataSet);
        m_categories.push_back(std::move(category));
    }
    for (const auto &category : m_categories)
        if (category->ParentCategoryID != 0)
            category->ParentCategory =
                CategoryByID(category->ParentCategoryID,
                             QStringLiteral("TKAVMetaData.CreateTableCategoriesFromDataset"));
}

void TKAVMetaData::BuildCategoryHierarchy()
{
    KAV_ASSERT(m_rootCategory, "TKAVMetaData.BuildCategoryHierarchy: no root category");
    KAV_ASSERT(m_rootCategory->SubCategories.isEmpty(),
               "TKAVMetaData.BuildCategoryHierarchy: built already");

    // A category that lies under itself would make every walk of the tree
    // endless; it is a fault in the metadata and is said as such.
    for (const auto &category : m_categories) {
        QSet<const TKavMetaData_TableCategory *> seen;
        const TKavMetaData_TableCategory *c = category.get();
        while (c->ParentCategoryID > 0) {
            seen.insert(c);
            c = CategoryByID(c->ParentCategoryID,
                             QStringLiteral("TKAVMetaData.BuildCategoryHierarchy"));
            if (seen.contains(c))
                L1RaiseInternalError(
                    QStringLiteral("Kategorien \"%1\" (id=%2) ligger under seg selv: "
                                   "SUPER_KATEGORI_ID danner en løkke.")
                        .arg(c->Name)
                        .arg(c->CategoryID),
                    QStringLiteral("TKAVMetaData.BuildCategoryHierarchy"));
        }
    }

    for (const auto &category : m_categories) {
        TKavMetaData_TableCategory *parent = m_rootCategory.get();
        if (category->ParentCategoryID > 0) {
            parent = CategoryByID(category->ParentCategoryID,
                                  QStringLiteral("TKAVMetaData.BuildCategoryHierarchy"));
            category->ParentCategory = parent;
        }
        parent->SubCategories.append(category.get());
    }

    for (auto *table : m_tables) {
        if (table->CategoryID() == 0)
            continue;
        TKavMetaData_TableCategory *category = FindCategoryByID(table->CategoryID());
        if (!category)
            L1RaiseInternalError(QStringLiteral("Udefinert kategory (id=%1) for tabellen \"%2\"")
                                     .arg(table->CategoryID())
                                     .arg(table->Name()));
        category->Tables.append(table);
    }

    // Numbered tables first, then by upper-cased display name. Each name is
    // upper-cased once, not at every comparison: the locale's case mapping
    // costs more than the comparison itself.
    const QLocale locale;
    struct Entry
    {
        TKavMetaData_Table *table;
        QString upper;
    };
    std::vector<Entry> entries;
    for (const auto &category : m_categories) {
        entries.clear();
        entries.reserve(size_t(category->Tables.size()));
        for (TKavMetaData_Table *table : std::as_const(category->Tables))
            entries.push_back({table, locale.toUpper(table->DisplayName())});
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            if (a.table->SortNumber() != b.table->SortNumber())
                return a.table->SortNumber() < b.table->SortNumber();
            return a.upper < b.upper;
        });
        for (size_t i = 0; i < entries.size(); ++i)
            category->Tables[qsizetype(i)] = entries[i].table;
    }
}

void TKAVMetaData::ConnectForeignKeysToTables()
{
    // Each table's list is made as long as it will be at once, instead of
    // growing a step at a time (thousands of keys on a large application).
    QHash<TKavMetaData_Table *, int> counts;
    counts.reserve(m_tables.size());
    for (const auto *key : std::as_const(m_foreignKeys)) {
        if (key->FromTable())
            ++counts[key->FromTable()];
        if (key->ToTable())
            ++counts[key->ToTable()];
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        TKavMetaData_Table *table = it.key();
        if (auto *keys = dynamic_cast<TKavMetaData_ForeignKeys *>(table->ForeignKeys().get()))
            keys->Reserve(keys->GetCount() + it.value());
        // At most one related table a key.
        table->ForeignKeysToRelatedTables().Reserve(table->ForeignKeysToRelatedTables().GetCount() +
                                                    it.value());
    }

    for (auto *key : m_foreignKeys) {
        KAV_ASSERT(key->FromTable(),
                   "TKAVMetaData.ConnectForeignKeysToTables: a key without from-table");
        KAV_ASSERT(key->ToTable(),
                   "TKAVMetaData.ConnectForeignKeysToTables: a key without to-table");
        AddForeignKeyToTable(key->FromTable(), key->ToTable(), key);
        AddForeignKeyToTable(key->ToTable(), key->FromTable(), key);
    }
}

void TKAVMetaData::AddForeignKeyToTable(TKavMetaData_Table *Table, TKavMetaData_Table *RelatedTable,
                                        TKavMetaData_ForeignKey *Key)
{
    KAV_ASSERT(Table, "TKAVMetaData.AddForeignKeyToTable: no table");
    KAV_ASSERT(RelatedTable, "TKAVMetaData.AddForeignKeyToTable: no related table");
    KAV_ASSERT(Key, "TKAVMetaData.AddForeignKeyToTable: no key");
    KAV_ASSERT((Key->FromTable() == Table && Key->ToTable() == RelatedTable) ||
                   (Key->FromTable() == RelatedTable && Key->ToTable() == Table),
               "TKAVMetaData.AddForeignKeyToTable: the tables are not the ends of the key");
    IKavMetaData_ForeignKeysPtr keys = Table->ForeignKeysToRelatedTables().Find(RelatedTable);
    if (!keys) {
        keys = std::make_shared<TKavMetaData_ForeignKeys>();
        Table->ForeignKeysToRelatedTables().Add(RelatedTable, keys);
    }
    keys->Add(Key);
    Table->ForeignKeys()->Add(Key);
}

void TKAVMetaData::ReadPictureFieldsFromDataset(DbQuery &DataSet)
{
    QStringList notices;
    QStringList ids;
    for (; !DataSet.Eof(); DataSet.Next()) {
        const int fieldID = intOf(DataSet, QStringLiteral("FELT_ID"));
        TKavMetaData_Field *field = FindFieldByID(fieldID);
        if (!field) {
            notices.append(
                QStringLiteral("Feil oppstått under lesing av BildeFelt info fra metadatabasen. "
                               "Fant ikke felt med ID=%1")
                    .arg(fieldID));
            ids.append(QString::number(fieldID));
            continue;
        }
        field->CreateImageInfo()->LoadFromDataset(DataSet);
    }
    ShowLoadNotices(
        notices,
        QStringLiteral("Feil oppstått under lesing av BildeFelt info fra metadatabasen. "
                       "Fant ikke felt med ID=%1")
            .arg(ids.join(QStringLiteral(", "))),
        {});
}

void TKAVMetaData::ReadGraphicSymbols()
{
    const L1TraceBlock trace(QStringLiteral("TKAVMetaData.ReadGraphicSymbols"));
    KAV_ASSERT(m_graphicSymbolProvider,
               "TKAVMetaData.ReadGraphicSymbols: no graphic-symbol provider");
    auto *loader =
        dynamic_cast<IKavGraphicSymbolProvider_Internal *>(m_graphicSymbolProvider.get());
    KAV_ASSERT(loader, "TKAVMetaData.ReadGraphicSymbols: the provider cannot load");
    loader->LoadFromDatabase(GetDBServices(), this);
}

} // namespace kav
