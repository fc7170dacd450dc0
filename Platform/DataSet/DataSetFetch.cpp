/*
 * Opens the dataset from one of four sources: its memory field definitions, a result given by the
 * caller, no read at all under a null master key, or the cursor. After opening, it stores the rows
 * of each result and moves the current row. An open's first result is held in place and its rows
 * are copied into the store only when more rows come. fetchBatch reads later batches through the
 * cursor whenever navigation, ensureRow, locate or lookup needs a row that is not there yet, and a
 * short batch closes the cursor. lookup over many rows builds a key index of packed values and
 * falls back to a row-by-row search when the index cannot tell.
 */
#include "Platform/DataSet/DataSet.h"

#include "Platform/DataSet/DataSetCells.h"
#include "Platform/DataSet/DataSetCursor.h"
#include "Platform/DataSet/DataSetEditBuffer.h"
#include "Platform/DataSet/DataSetInternal.h"
#include "Platform/DataSet/DataSetRowStore.h"
#include "Platform/DataSet/DataSetSql.h"
#include "Platform/DataSet/DataSetWriter.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

#include <QVarLengthArray>

#include <algorithm>
#include <limits>

// Opening and closing, fetching rows (through the cursor, DataSetCursor.cpp),
// navigation and locating.

namespace kav {

using detail::splitFieldList;

namespace {

// Reading all rows, what has come of the next batch is taken in from the
// connection every so many rows stored, so the server never waits for room.
constexpr int kReadAheadRows = 1024;

} // namespace

// ---------------------------------------------------------- open and close

SqlStatement DataSet::statement(const QString &text) const
{
    // The statement is labelled with the dataset's object name, or plain "DataSet" when it has
    // none. Every variable is bound, and results come as text.
    SqlStatement s(text, objectName().isEmpty() ? QStringLiteral("DataSet")
                                                : QStringLiteral("DataSet ") + objectName());
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        s.bind(it.key(), it.value());
    s.setTransactionUse(TransactionUse::Reads);
    s.setResultFormat(ResultFormat::Text);
    return s;
}

void DataSet::open()
{
    // Opening an active dataset does nothing. reopen and refresh close it first.
    if (isActive())
        return;
    if (!m_inMemory) {
        checkSession();
        KAV_ASSERT(!m_sql.trimmed().isEmpty(), "DataSet: no SQL");
    }
    // A detail starts on the master's current row.
    m_closedWithMaster = false;
    // Records which open of the master this detail followed, as a count to compare with the
    // master's later opens.
    if (m_master && m_master->isActive())
        m_followedOpen = m_master->m_openCount;
    // The master's key values become variables before anything is read, so the cursor's statement
    // binds them.
    for (const auto &[name, value] : masterKeyValues())
        setVariable(name, value);
    emitChange([this] { emit aboutToReset(); });
    m_rows.clear();
    m_fetchError.clear();
    clearEdits();
    // A memory dataset takes its columns and required flags from its field definitions. No session
    // is involved.
    if (m_inMemory) {
        QList<ColumnInfo> cols;
        for (const FieldDef &d : std::as_const(m_memoryFields)) {
            ColumnInfo c;
            c.name = d.name;
            c.type = d.type;
            c.size = d.size;
            cols << c;
        }
        m_store->reset(int(cols.size()));
        buildFields(cols);
        for (int i = 0; i < m_memoryFields.size(); ++i)
            m_fields[size_t(i)]->m_required = m_memoryFields.at(i).required;
    } else if (m_givenRows.result) {
        openWithGivenRows();
    } else if (!openWithoutRead()) {
        // When the open fails, fields and rows are dropped and the views are reset. The state is
        // not touched, and the error goes on.
        try {
            openCursor();
        } catch (...) {
            m_fields.clear();
            m_fieldIndex.clear();
            m_rows.clear();
            emitChange([this] { emit dataReset(); });
            throw;
        }
    }
    // Every source ends here. The state is browse, the current row is 0 (or -1 when empty), bof is
    // true, and eof is true only for an empty dataset. The open count moves on for details that
    // follow this dataset.
    m_state = DataSetState::Browse;
    ++m_openCount;
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    emitChange([this] {
        emit dataReset();
        emit stateChanged(m_state);
        emit currentRowChanged(m_current);
    });
}

QList<QPair<QString, QVariant>> DataSet::masterKeyValues() const
{
    QList<QPair<QString, QVariant>> values;
    // Without an active master there are no keys. A detail field's name defaults to the master
    // field's name when m_detailFields is shorter. An empty master gives a null value for every
    // key.
    if (!m_master || !m_master->isActive())
        return values;
    for (int i = 0; i < m_masterFields.size(); ++i) {
        const DataSetField *mf = m_master->findField(m_masterFields.at(i));
        values.append({m_detailFields.value(i, m_masterFields.at(i)),
                       (mf && !m_master->isEmpty()) ? mf->value() : QVariant()});
    }
    return values;
}

std::optional<SqlStatement> DataSet::openRead() const
{
    // Active, memory and given-rows datasets, and a dataset without a session, have no read to
    // send ahead.
    if (isActive() || m_inMemory || m_givenRows.result || !m_session)
        return std::nullopt;
    const QList<QPair<QString, QVariant>> keys = masterKeyValues();
    // Under a null key a marked detail opens without a read (or reads once
    // to learn its columns): nothing worth sending ahead.
    if (opensEmptyUnder(keys))
        return std::nullopt;
    // The keys are bound over the dataset's variables, as open does when it sets them as
    // variables.
    std::optional<SqlStatement> read = m_cursor->plainRead();
    if (read)
        for (const auto &[name, value] : keys)
            read->bind(name, value);
    return read;
}

bool DataSet::opensEmptyUnder(const QList<QPair<QString, QVariant>> &keys) const
{
    // At least one key is needed and all of them must be null. A dataset with no master keys never
    // opens empty this way.
    return m_noRowsForNullMasterKey && !keys.isEmpty() &&
           std::all_of(keys.begin(), keys.end(), [](const auto &k) { return k.second.isNull(); });
}

bool DataSet::openWithoutRead()
{
    // open() has just set the variables from these keys.
    if (!m_noRowsForNullMasterKey || !opensEmptyUnder(masterKeyValues()))
        return false;
    // The columns of an earlier read of this text: this dataset's own, or,
    // for a dataset made anew or given another text, what the session
    // last read of the same text (another dataset's open).
    QList<ColumnInfo> columns;
    // The dataset's own columns are used only while its text is still the text they were read for.
    // After a change of text, the session's knownColumns is tried instead. When neither has
    // columns, the cursor reads them.
    if (!m_columnsSql.isEmpty() && m_columnsSql == m_sql) {
        columns = m_columns;
    } else if (std::optional<QList<ColumnInfo>> known = m_cursor->knownColumns()) {
        columns = std::move(*known);
    } else {
        return false;
    }
    // No cursor and no transaction of our own: nothing to fetch or release.
    m_cursor->openedWithoutRead();
    m_store->reset(int(columns.size()));
    buildFields(columns);
    m_columnsSql = m_sql;
    // Table information is loaded only for a writable dataset that needs it for required flags or
    // for an updating table. openWithGivenRows and openCursor do the same.
    if (!m_readOnly && (m_requiredFromDictionary || !m_updatingTable.isEmpty())) {
        loadTableInfo();
        if (m_requiredFromDictionary)
            applyDictionaryRequired();
    }
    return true;
}

void DataSet::openWithGivenRows()
{
    const PgResult &r = *m_givenRows.result;
    KAV_ASSERT(m_givenRows.first >= 0 && m_givenRows.count >= 0 &&
                   m_givenRows.first + m_givenRows.count <= r.rowCount(),
               "DataSet: rows beyond the result given");
    m_cursor->openedWithoutRead();
    m_store->reset(r.columnCount());
    buildFields(r.columns());
    m_columnsSql = m_sql;
    if (!m_readOnly && (m_requiredFromDictionary || !m_updatingTable.isEmpty())) {
        loadTableInfo();
        if (m_requiredFromDictionary)
            applyDictionaryRequired();
    }
    // A count of 0 builds the fields and opens empty with the given columns.
    if (m_givenRows.count == 0)
        return;
    // Columns that are stored decoded cannot be read in place, so none may be among the rows
    // given.
    for (int c = 0; c < r.columnCount(); ++c)
        KAV_ASSERT(!detail::storedDecoded(r.column(c)),
                   "DataSet: rows given in a column stored otherwise than read");
    // Read in place, as an open's first rows are: the result is shared by
    // every dataset given rows of it.
    const char *held = m_store->hold(r);
    // Each row is held at the held base plus its index in the result. With first 10 and count 3,
    // the rows sit at held + 10, held + 11 and held + 12.
    m_rows.resize(size_t(m_givenRows.count));
    for (int i = 0; i < m_givenRows.count; ++i) {
        m_rows[size_t(i)].raw = held + m_givenRows.first + i;
        m_rows[size_t(i)].id = m_nextId++;
    }
}

void DataSet::openCursor()
{
    try {
        // The first batch is the batch size when fetching on demand, and kAllRowsBatch (10000)
        // when every row is read.
        const int first = m_fetchOnDemand ? m_batchSize : detail::DataSetCursor::kAllRowsBatch;
        bool allRead = false;
        const PgResult r = m_cursor->open(first, allRead);
        m_store->reset(r.columnCount());
        buildFields(r.columns());
        m_columnsSql = m_sql;
        if (!m_readOnly && (m_requiredFromDictionary || !m_updatingTable.isEmpty())) {
            loadTableInfo();
            if (m_requiredFromDictionary)
                applyDictionaryRequired();
        }
        // The first batch is read in place while nothing comes after it at
        // once: a dataset read on demand, or one whose rows are all here.
        storeResult(r, m_fetchOnDemand || allRead || r.rowCount() < first);
        // A short first batch closes the cursor at once. When reading every row, the rest streams
        // in through readRest. On demand, the cursor stays open and the release of the read
        // transaction is scheduled. With a batch size of 100: 40 rows read closes the cursor,
        // while 100 rows read leaves it open.
        if (allRead || r.rowCount() < first)
            m_cursor->close();
        else if (!m_fetchOnDemand)
            m_cursor->readRest(first, [this](const PgResult &more) { storeResult(more); });
        else
            m_cursor->scheduleRelease();
        // Reading every row, the count is noted so the next open can guess whether its read will
        // be short.
        if (!m_fetchOnDemand)
            m_cursor->noteRowsRead(m_rows.size());
    } catch (...) {
        // The cursor is closed before its transaction is released.
        m_cursor->close();
        try {
            m_cursor->releaseReadTransaction();
        } catch (...) {
            // The open's own error is the one to report.
        }
        throw;
    }
}

void DataSet::releaseReadTransaction()
{
    m_cursor->releaseReadTransaction();
}

void DataSet::releaseReadTransactionOnLoan()
{
    m_cursor->releaseOnLoan();
}

void DataSet::askForSessionBack()
{
    m_cursor->askForSession();
}

void DataSet::waitForSession(PgSession *session)
{
    session->takeBackLoan();
}

bool DataSet::sessionOnLoan() const
{
    return m_cursor->sessionOnLoan();
}

bool DataSet::fetchWithoutWait() const
{
    return m_cursor->fetchWithoutWait();
}

bool DataSet::fetchAhead(int rows)
{
    // At least one row is asked for, even when rows is zero or negative.
    return m_cursor->askAhead(qMax(1, rows));
}

bool DataSet::hasRowsReadAhead() const
{
    return m_cursor->hasRowsReadAhead();
}

bool DataSet::canFetchMore() const
{
    return m_cursor->isOpen();
}

void DataSet::close()
{
    // The flag is reset even when the dataset is already closed.
    m_closedWithMaster = false;
    if (!isActive())
        return;
    // Only a dataset bound to a session checks its thread.
    if (m_session && !m_inMemory)
        checkThread();
    emitChange([this] { emit aboutToReset(); });
    // The cursor goes first, then the rows, the store (reset to 0 columns), the fields and the
    // edit buffer. The state ends inactive, with no current row and both bof and eof set.
    m_cursor->close();
    m_rows.clear();
    m_store->reset(0);
    m_fields.clear();
    m_fieldIndex.clear();
    clearEdits();
    m_current = -1;
    m_bof = m_eof = true;
    m_state = DataSetState::Inactive;
    emitChange([this] {
        emit dataReset();
        emit stateChanged(m_state);
        emit currentRowChanged(m_current);
    });
}

void DataSet::reopen(const QList<QPair<QString, QVariant>> &variables)
{
    // Empty before and after, on the same columns, with nothing of its own
    // that could change with the rows (details, calculated or lookup
    // fields): what the views show is the same.
    const auto quietlyEmpty = [this] {
        return m_state == DataSetState::Browse && !m_inMemory && m_rows.empty() && !m_master &&
               m_details.isEmpty() && m_definedFields.empty() && !m_cursor->isOpen();
    };
    // The state before the reopen is taken before close clears it.
    const bool emptyBefore = quietlyEmpty();
    const QList<ColumnInfo> columnsBefore = emptyBefore ? m_columns : QList<ColumnInfo>();
    const bool pendingBefore = m_changedWhileDisabled;
    disableControls();
    try {
        // The fields are handed to the open that follows. They are cleared on both paths, so none
        // outlive the reopen.
        if (isActive() && !m_inMemory)
            m_reusableFields = std::move(m_fields);
        close();
        for (const auto &[name, value] : variables)
            setVariable(name, value);
        open();
    } catch (...) {
        m_reusableFields.clear();
        enableControls();
        throw;
    }
    m_reusableFields.clear();
    // When the dataset was quietly empty before and after, with the same column names and types,
    // the flag is put back to its earlier value. This reopen then counts as no change.
    if (emptyBefore && quietlyEmpty() &&
        std::equal(columnsBefore.begin(), columnsBefore.end(), m_columns.begin(), m_columns.end(),
                   [](const ColumnInfo &a, const ColumnInfo &b) {
                       return a.name == b.name && a.pgType == b.pgType;
                   }))
        m_changedWhileDisabled = pendingBefore;
    enableControls();
}

void DataSet::reopenWithRows(const QList<QPair<QString, QVariant>> &variables,
                             const PgResult &result, int first, int count)
{
    KAV_ASSERT(!m_inMemory && !m_master, "DataSet: rows given to a memory dataset or a detail");
    // The rows are given only for this reopen. The member is reset on both paths, so a later open
    // reads through the cursor again.
    m_givenRows = GivenRows{&result, first, count};
    try {
        reopen(variables);
    } catch (...) {
        m_givenRows = GivenRows();
        throw;
    }
    m_givenRows = GivenRows();
}

void DataSet::refresh()
{
    checkActive();
    checkBrowseMode();
    QVariantList key;
    // The current row's key is taken before the close, and only when the key columns are in the
    // result.
    if (m_table && m_table->keyInResult() && m_current >= 0)
        key = m_writer->keyValues(m_rows[size_t(m_current)], nullptr, true);
    const int oldRow = m_current;
    disableControls();
    try {
        close();
        open();
        bool found = false;
        if (!key.isEmpty()) {
            // Table information is loaded again for the fields the new open built. The key fields'
            // names are joined with ';' for locate.
            loadTableInfo();
            if (m_table && m_table->keyInResult()) {
                QStringList names;
                for (int f : m_table->keyFields)
                    names << m_fields[size_t(f)]->name();
                found = locate(names.join(QLatin1Char(';')), key);
            }
        }
        // When the key is not found, the dataset goes back to the old row index, or to the last
        // row. With old row 50 and 30 rows now, it moves to row 29. An old row of 0 or -1 stays on
        // the first row the open set.
        if (!found && oldRow > 0)
            moveTo(qMin(oldRow, rowCount() - 1)) || moveTo(rowCount() - 1);
    } catch (...) {
        enableControls();
        throw;
    }
    // Unlike reopen, refresh always marks a change.
    m_changedWhileDisabled = true;
    enableControls();
}

// ------------------------------------------------------------------- rows

int DataSet::rowCount() const
{
    return int(m_rows.size());
}
bool DataSet::isEmpty() const
{
    return m_rows.empty();
}

void DataSet::takeHeldRows()
{
    // Only an open's first rows point into a held result, because storeResult holds a result only
    // while there are no rows. Each of those rows is copied into the store before the result is
    // dropped.
    if (!m_store->holding())
        return;
    for (DataSetRow &row : m_rows)
        row.raw = m_store->take(row.raw);
    m_store->dropHeld();
}

void DataSet::storeResult(const PgResult &result, bool inPlace)
{
    const int n = result.rowCount();
    const int cols = result.columnCount();
    // An empty result stores nothing and is not checked for its columns.
    if (n == 0)
        return;
    KAV_ASSERT(cols == m_store->columnCount(), "DataSet: a fetch returned other columns");
    bool anyDecoded = false;
    // A single column stored decoded rules out reading in place.
    for (int c = 0; c < cols && !anyDecoded; ++c)
        anyDecoded = detail::storedDecoded(result.column(c));
    // The first rows of an open stay where libpq put them: what a view reads
    // of them is read in place, and nothing is copied that nobody reads. They
    // move into the store when more rows come (one result held at a time).
    if (inPlace && !anyDecoded && m_rows.empty() && !m_store->holding()) {
        const char *first = m_store->hold(result);
        m_rows.resize(size_t(n));
        for (int r = 0; r < n; ++r) {
            m_rows[size_t(r)].raw = first + r;
            m_rows[size_t(r)].id = m_nextId++;
        }
        return;
    }
    // The held rows move into the store first, so at most one result is held at a time.
    takeHeldRows();
    // A row's cells are taken from the result together, and copied as they
    // come but for bytea, which is kept decoded (see resultCell).
    QVarLengthArray<QByteArrayView, 16> views(cols);
    QVarLengthArray<bool, 16> nulls(cols);
    QVarLengthArray<detail::CellView, 16> cells(cols);
    QVarLengthArray<int, 16> decoded;
    // The decoded columns are found once for each result, not once for each row, and each has its
    // own scratch buffer that is reused row by row.
    for (int c = 0; c < cols && anyDecoded; ++c)
        if (detail::storedDecoded(result.column(c)))
            decoded.append(c);
    std::vector<QByteArray> scratch(size_t(decoded.size()));
    // The row vector grows to at least twice its capacity. With capacity 10000, 10000 rows and
    // 10000 more coming, it reserves 20000, so batch after batch does not reallocate each time.
    if (m_rows.capacity() < m_rows.size() + size_t(n))
        m_rows.reserve(std::max(m_rows.size() + size_t(n), 2 * m_rows.capacity()));
    for (int r = 0; r < n; ++r) {
        result.rawRow(r, views.data(), nulls.data());
        for (int c = 0; c < cols; ++c)
            cells[c] = detail::CellView{views[c].data(), int(views[c].size()), nulls[c]};
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            const int c = decoded[i];
            // Null cells stay as the raw row gave them; only non-null cells are decoded.
            if (nulls[c])
                continue;
            bool null = false;
            const QByteArrayView v = detail::resultCell(result, r, c, scratch[size_t(i)], null);
            cells[c] = detail::CellView{v.data(), int(v.size()), null};
        }
        DataSetRow &row = m_rows.emplace_back();
        row.raw = m_store->add(cells.data());
        row.id = m_nextId++;
        // While streaming, what has come of the next batch is taken in at rows 1023, 2047 and so
        // on of each result.
        if (m_cursor->streaming() && r % kReadAheadRows == kReadAheadRows - 1)
            m_session->readAhead();
    }
}

int DataSet::fetchBatch(int rows)
{
    // A closed cursor fetches nothing.
    if (!m_cursor->isOpen())
        return 0;
    // The rows the worker read before the commit need not wait for the session.
    if (!m_cursor->hasReadAhead())
        checkSession();
    PgResult r;
    int asked = rows;
    bool fromReadAhead = false;
    try {
        r = m_cursor->fetch(rows, asked, fromReadAhead);
    } catch (const EKavError &e) {
        // The rows read so far stay; fetching ends here with the reason.
        m_fetchError = e.message();
        const auto *dbError = dynamic_cast<const DatabaseError *>(&e);
        // SQLSTATE 34000 (invalid_cursor_name) means the server no longer has the cursor. The
        // message then says the remaining rows cannot be fetched and the rows already read are
        // kept. That message is thrown; any other error goes on as it came.
        const bool cursorGone = dbError && dbError->sqlState() == QLatin1String("34000");
        if (cursorGone)
            m_fetchError =
                QStringLiteral("Resten av radene kan ikke hentes: spørringens markør finnes ikke "
                               "lenger på tjeneren. Radene som alt er hentet, er beholdt.");
        // The cursor is closed and fetchFailed is emitted before the error goes on.
        m_cursor->close();
        emitChange([this] { emit fetchFailed(m_fetchError); }, false);
        if (cursorGone)
            throw EKavError(m_fetchError, QStringLiteral("DataSet"));
        throw;
    }
    // A release that is due waits until a full batch comes from the session. A short batch closes
    // the cursor below instead. Asking for 100 and getting 100 releases; getting 40 closes.
    if (!fromReadAhead && r.rowCount() >= rows)
        m_cursor->releaseIfDue();
    const int n = r.rowCount();
    if (n > 0) {
        const int first = rowCount();
        emitChange([this, first, n] { emit rowsAboutToBeInserted(first, first + n - 1); });
        storeResult(r);
        emitChange([this, first, n] { emit rowsInserted(first, first + n - 1); });
    }
    // Fewer rows than asked for means the end. asked can differ from rows when the rows come from
    // the read-ahead batch.
    if (n < asked)
        m_cursor->close();
    return n;
}

int DataSet::fetchMore(int rows)
{
    checkActive();
    // A count of zero or less uses the batch size.
    return fetchBatch(rows > 0 ? rows : m_batchSize);
}

void DataSet::fetchAll()
{
    checkActive();
    // Each short batch closes the cursor, which ends the loop.
    while (m_cursor->isOpen())
        fetchBatch(detail::DataSetCursor::kAllRowsBatch);
}

bool DataSet::ensureRow(int row)
{
    // Each fetch is at least the batch size, or the shortfall when that is larger. With a batch
    // size of 100, row 250 and 100 rows read, it fetches max(100, 151) = 151.
    while (row >= rowCount() && m_cursor->isOpen())
        fetchBatch(qMax(m_batchSize, row - rowCount() + 1));
    // A negative row, or a row beyond every row read, answers false.
    return row >= 0 && row < rowCount();
}

std::size_t DataSet::memoryUsage() const
{
    // The total is the store's reserved bytes, the row vector's capacity, and each row's extra
    // part together with its base values.
    std::size_t bytes = m_store->bytesReserved() + m_rows.capacity() * sizeof(DataSetRow);
    for (const auto &r : m_rows)
        if (r.extra)
            bytes += sizeof(RowExtra) + r.extra->base.capacity() * sizeof(QVariant);
    return bytes;
}

// -------------------------------------------------------------- navigation

void DataSet::setCurrent(int row, bool notify)
{
    // The signal goes out only when the row really changed and notify is true.
    const bool moved = row != m_current;
    m_current = row;
    if (moved && notify)
        emitChange([this] { emit currentRowChanged(m_current); }, false);
}

void DataSet::checkBrowseMode()
{
    checkActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        updateRecord();
        // A new row is always posted, even when unmodified. An edit is posted only when modified
        // and is cancelled otherwise.
        if (modified() || m_state == DataSetState::Insert)
            post();
        else
            cancel();
    }
}

void DataSet::first()
{
    checkThread();
    checkBrowseMode();
    // first fetches nothing.
    setCurrent(m_rows.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_rows.empty();
}

void DataSet::last()
{
    checkThread();
    checkBrowseMode();
    // last reads every row. bof stays set only for an empty dataset.
    fetchAll();
    setCurrent(int(m_rows.size()) - 1);
    m_eof = true;
    m_bof = m_rows.empty();
}

void DataSet::next()
{
    checkThread();
    checkBrowseMode();
    // With no current row (-1), next sets eof without fetching. Otherwise ensureRow may fetch the
    // next row.
    if (m_current >= 0 && ensureRow(m_current + 1)) {
        setCurrent(m_current + 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
}

void DataSet::prior()
{
    checkThread();
    checkBrowseMode();
    if (m_current > 0) {
        setCurrent(m_current - 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

bool DataSet::moveTo(int row)
{
    checkThread();
    checkActive();
    // Staying on the current row returns at once, without checkBrowseMode, so an edit in progress
    // stays open.
    if (row == m_current && row >= 0)
        return true;
    checkBrowseMode();
    // A row that cannot be reached leaves the current row, bof and eof as they were.
    if (!ensureRow(row))
        return false;
    setCurrent(row);
    m_bof = m_eof = false;
    return true;
}

int DataSet::moveBy(int distance)
{
    int moved = 0;
    // Only steps that really moved are counted. With 3 rows and the current row at 1, moveBy(5)
    // moves once and then reaches eof, so it returns 1. A dataset already at eof moves nothing
    // forward.
    for (; distance > 0 && !m_eof; --distance) {
        next();
        if (!m_eof)
            ++moved;
    }
    for (; distance < 0 && !m_bof; ++distance) {
        prior();
        if (!m_bof)
            --moved;
    }
    return moved;
}

DataSet::Bookmark DataSet::bookmark() const
{
    // With no current row the bookmark is 0, which gotoBookmark and bookmarkValid never find.
    return m_current >= 0 ? m_rows[size_t(m_current)].id : 0;
}

bool DataSet::bookmarkValid(Bookmark bookmark) const
{
    return bookmark != 0 &&
           std::any_of(m_rows.begin(), m_rows.end(),
                       [bookmark](const DataSetRow &r) { return r.id == bookmark; });
}

bool DataSet::gotoBookmark(Bookmark bookmark)
{
    checkActive();
    const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                 [bookmark](const DataSetRow &r) { return r.id == bookmark; });
    if (bookmark == 0 || it == m_rows.end())
        return false;
    // moveTo can post or cancel an edit in progress.
    return moveTo(int(it - m_rows.begin()));
}

namespace {

bool matches(const QVariant &value, const QVariant &wanted, LocateOptions options)
{
    // Text is compared as text when either side is a string and case-insensitive or partial
    // matching is asked for; partial matching means a prefix match. So "Ab" matches "Abc" with
    // partialKey. Everything else goes through sameValue.
    const bool textual =
        value.typeId() == QMetaType::QString || wanted.typeId() == QMetaType::QString;
    if (textual && (options.caseInsensitive || options.partialKey) && value.isValid() &&
        wanted.isValid()) {
        const QString v = value.toString(), w = wanted.toString();
        const Qt::CaseSensitivity cs =
            options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return options.partialKey ? v.startsWith(w, cs) : v.compare(w, cs) == 0;
    }
    return detail::sameValue(value, wanted);
}

} // namespace

bool DataSet::locate(const QString &fields, const QVariantList &values, LocateOptions options)
{
    checkThread();
    checkActive();
    checkBrowseMode();
    const QStringList names = splitFieldList(fields);
    KAV_ASSERT(!names.isEmpty() && names.size() == values.size(),
               "DataSet::locate: fields and values differ");
    std::vector<int> idx;
    QVariantList wanted;
    for (int i = 0; i < names.size(); ++i) {
        const DataSetField *f = fieldByName(names.at(i));
        idx.push_back(f->index());
        // Values for data fields are converted to the field's type, except under text options,
        // where they stay as given and are compared as text.
        wanted << (f->kind() == FieldKind::Data && !(options.partialKey || options.caseInsensitive)
                       ? detail::convertForField(values.at(i), f->type(), f->name())
                       : values.at(i));
    }
    // The search fetches rows as it goes, and can read every row before it returns false.
    for (int row = 0;; ++row) {
        if (!ensureRow(row))
            return false;
        bool all = true;
        for (size_t i = 0; i < idx.size() && all; ++i)
            all = matches(valueAt(row, idx[i]), wanted.at(qsizetype(i)), options);
        if (all) {
            setCurrent(row);
            m_bof = m_eof = false;
            return true;
        }
    }
}

char detail::appendLookupKey(const QVariant &v, QByteArray &key)
{
    // Each value adds a kind byte, then its payload. A null adds only 'n'. A return of 0 means the
    // value cannot go into a key: an unlisted type, an unsigned number above the qint64 maximum,
    // or an invalid date, time or date-time.
    if (!v.isValid() || v.isNull()) {
        key.append('n');
        return 'n';
    }
    const auto number = [&key](char kind, qint64 n) {
        key.append(kind);
        // The number adds its 8 bytes as they lie in memory, so keys compare only within one
        // process.
        key.append(reinterpret_cast<const char *>(&n), sizeof n);
        return kind;
    };
    const auto bytes = [&key](char kind, const char *data, qsizetype size) {
        key.append(kind);
        const qint64 n = size;
        // A length prefix keeps "ab" followed by "c" apart from "a" followed by "bc" across
        // columns.
        key.append(reinterpret_cast<const char *>(&n), sizeof n);
        key.append(data, size);
        return kind;
    };
    switch (v.typeId()) {
    // Whole numbers of any width compare by value, so they share one kind.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long: return number('i', v.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong n = v.toULongLong();
        return n <= qulonglong(std::numeric_limits<qint64>::max()) ? number('i', qint64(n)) : 0;
    }
    case QMetaType::QString: {
        const QString text = v.toString();
        // Text adds its UTF-16 code units as bytes.
        return bytes('s', reinterpret_cast<const char *>(text.constData()),
                     text.size() * qsizetype(sizeof(QChar)));
    }
    case QMetaType::QByteArray: {
        const QByteArray data = v.toByteArray();
        return bytes('x', data.constData(), data.size());
    }
    case QMetaType::Bool: return number('b', v.toBool() ? 1 : 0);
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        return d.isValid() ? number('d', d.toJulianDay()) : 0;
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        return t.isValid() ? number('t', t.msecsSinceStartOfDay()) : 0;
    }
    case QMetaType::QDateTime: {
        // Date-times compare as instants.
        const QDateTime dt = v.toDateTime();
        return dt.isValid() ? number('T', dt.toMSecsSinceEpoch()) : 0;
    }
    default: return 0;
    }
}

int detail::LookupIndex::find(const QVariantList &values) const
{
    QByteArray key;
    for (size_t i = 0; i < kinds.size(); ++i) {
        // The key is built the same way the index built its keys. A kind of 0 in kinds[i] means
        // that column held only nulls.
        const char kind = appendLookupKey(values.at(qsizetype(i)), key);
        // A value of another kind may still equal some row's (text "5" and
        // the number 5 do): only a plain search can tell.
        if (kind == 0 || (kind != 'n' && kinds[i] != 0 && kind != kinds[i]))
            return kCannotTell;
    }
    // The answer is the first row with this key, or kNotAmongRows.
    return firstRow.value(key, kNotAmongRows);
}

namespace {

// Below this many rows a search is as quick as making an index.
constexpr int kLookupIndexRows = 64;

} // namespace

detail::LookupIndex *DataSet::lookupIndex(const std::vector<int> &fieldIndexes)
{
    // Below 64 rows no index is made.
    if (rowCount() < kLookupIndexRows)
        return nullptr;
    // Indexes are kept per list of fields, and unusable ones are kept too, so they are not built
    // again. An unusable index answers null.
    for (const auto &index : m_lookupIndexes)
        if (index->fieldIndexes == fieldIndexes)
            return index->usable ? index.get() : nullptr;
    auto index = std::make_unique<detail::LookupIndex>();
    index->fieldIndexes = fieldIndexes;
    index->kinds.assign(fieldIndexes.size(), 0);
    for (const int f : fieldIndexes) {
        const DataSetField *field = m_fields[size_t(f)].get();
        // Calculated and lookup fields run code of their own; floating numbers
        // compare within a tolerance. Those are searched as before.
        if (field->m_kind != FieldKind::Data || field->m_type == FieldType::Float)
            index->usable = false;
        index->columns.push_back(field->m_column);
    }
    const int rows = rowCount();
    if (index->usable) {
        index->firstRow.reserve(rows);
        QByteArray key;
        // One pass covers only the rows already read. Each column's kind is fixed by its first
        // non-null value, and a second kind makes the index unusable. firstRow keeps the earliest
        // row for each key, the same row a forward search would find.
        for (int row = 0; row < rows && index->usable; ++row) {
            key.clear();
            for (size_t i = 0; i < index->columns.size() && index->usable; ++i) {
                const char kind = detail::appendLookupKey(
                    currentValue(m_rows[size_t(row)], index->columns[i]), key);
                char &seen = index->kinds[i];
                if (kind == 0 || (kind != 'n' && seen != 0 && kind != seen))
                    index->usable = false;
                else if (kind != 'n')
                    seen = kind;
            }
            if (index->usable && !index->firstRow.contains(key))
                index->firstRow.insert(key, row);
        }
        // The row count at build time tells lookup where rows read later begin.
        index->rows = rows;
    }
    if (!index->usable)
        index->firstRow.clear();
    m_lookupIndexes.push_back(std::move(index));
    return m_lookupIndexes.back()->usable ? m_lookupIndexes.back().get() : nullptr;
}

QVariant DataSet::lookup(const QString &fields, const QVariantList &values,
                         const QString &resultField)
{
    checkThread();
    checkActive();
    const QStringList names = splitFieldList(fields);
    KAV_ASSERT(!names.isEmpty() && names.size() == values.size(),
               "DataSet::lookup: fields and values differ");
    std::vector<int> idx;
    for (const QString &n : names)
        idx.push_back(fieldByName(n)->index());
    const int result = fieldByName(resultField)->index();
    int from = 0;
    // A found row answers at once. kNotAmongRows searches only the rows read after the index was
    // made; kCannotTell searches from row 0.
    if (const detail::LookupIndex *index = lookupIndex(idx)) {
        const int found = index->find(values);
        if (found >= 0)
            return valueAt(found, result);
        // Rows read after the index was made are searched one by one.
        if (found == detail::LookupIndex::kNotAmongRows)
            from = index->rows;
    }
    // The search fetches as it goes. When no row matches after every row is read, the answer is an
    // invalid QVariant.
    for (int row = from;; ++row) {
        if (!ensureRow(row))
            return QVariant();
        bool all = true;
        for (size_t i = 0; i < idx.size() && all; ++i)
            all = detail::sameValue(valueAt(row, idx[i]), values.at(qsizetype(i)));
        if (all)
            return valueAt(row, result);
    }
}
} // namespace kav
