#pragma once

// The dataset: rows of one query on one session, with a current row, fields,
// edit states and the writing of changes back to one updating table. It is
// what forms, grids and viewers bind to (a dataset over a query and a dataset
// held in memory are one class).
//
// FETCHING. Rows come through a server cursor. With fetchOnDemand() (the
// default) open() reads the first batch and later batches come as the current
// row or a view moves past the rows read so far; otherwise open() reads all.
// A cursor needs a transaction. When the session has none open, open() opens
// a short read transaction and declares the cursor WITH HOLD; that read
// transaction is committed as soon as control returns to the event loop (or by
// the dataset's next operation, or releaseReadTransaction()), which makes the
// server keep the remaining rows for the cursor. So the first rows show at
// once, and a browsing user never leaves the session idle in a transaction or
// holding locks. Committing makes the server run the query to its end and
// store the rest (seconds for millions of rows): when the event loop commits,
// the commit runs on a worker and the GUI thread goes on (see SESSION ON LOAN
// below). When the session has a transaction open already (pending writes),
// the cursor is declared in it; a commit keeps it, and before any rollback of
// that transaction the dataset reads the rest (the forms count on the rows
// shown staying there after a rollback). If the cursor is lost anyway (connection
// lost, closed on the server) the rows read so far stay and the error says
// why no more came.
//
// WRITING. Changes go to the updating table (given, or the table of the
// result's first column that comes from a table), keyed by its primary key
// (a `rowid` column where the table has no primary key). Which result columns
// belong to that table, and their real names, come from the server's column
// descriptions, never from guessing at aliases. Statements are generated with
// binds; an apply handler may take over any row action. Every post and
// delete is written at once (and committed when commitOnPost()).
//
// PARTS. The dataset keeps the rows, fields and current row and hands the
// rest to parts of its own: its cursor (DataSetCursor.h: the server cursor,
// its read transaction, the loan and the read-ahead below), its edit buffer
// (DataSetEditBuffer.h: what was set on the row being edited) and its writer
// (DataSetWriter.h: applying row actions to the updating table, with the
// buffer's values, through a narrow view of the dataset).
//
// THREADS. A dataset is used on the thread that owns its session (see
// PgSession); any other thread is refused with EKavInternalError.
//
// SESSION ON LOAN. While the read transaction's commit runs on the worker,
// the session belongs to the worker (PgSession's one-thread rule). Every
// dataset operation on the lending thread that needs the session (fetching,
// moving past the rows read, editing, close, refresh, destruction) first
// waits for the commit to end and takes the session back; rows read so far
// stay readable without waiting. When nobody needs it sooner, the session
// comes back when the event loop runs after the commit. Anything else that
// uses the session on that thread meanwhile waits for the commit the same way
// (the session is lent, PgSession::lendThread), never runs beside it; other
// threads are refused as ever. waitForSession() takes it back at once. The
// commit's transaction listeners run on the worker. A failed commit (a lost
// connection) is what the next fetch reports. sessionOnLoan() says whether the
// loan is on, and sessionReturned() follows its end (from the event loop), so
// that a view can leave fetching until then instead of waiting for the commit.
// The worker first reads one more batch of the held cursor (a FETCH the size
// of a batch, before the commit that stores the rest): the next fetch on the
// lending thread takes those rows without waiting for the commit (at most for
// that FETCH), and rowsReadAhead() says when they have come
// (fetchWithoutWait() turns true). After it the worker reads each batch a
// fetch asks for (fetchAhead(), or a fetch itself, which then waits for that
// FETCH), from the same cursor and so from the same result: a view paging or
// scrolling right after the open never waits for the commit. Once no batch
// has been taken or asked for for a second, the worker reads a reserve of
// rows nobody asked for yet (a hundred batches, ten thousand rows at the
// batch of 100, read ten batches to a FETCH that fetches take as they come)
// and then commits: a view that pages or drags later, while the
// commit stores the rest, takes the reserve's rows without waiting for it,
// and they are rows of the same cursor, so the result stays one snapshot. The
// worker commits at once when the rows have ended or the session is wanted on
// the lending thread; for a dataset no view reads when the commit goes out
// (nothing listens to rowsReadAhead()), right after the first batch. A FETCH
// of rows a fetch asked for that fails ends fetching at once (fetchFailed); a
// FETCH of the reserve that the lost connection failed is said by the fetch
// that wants rows past those read, and by nobody if none does; an error the
// server answered to it (a row that cannot be computed, a cancel) at once, as
// the commit's would have been.

#include "Platform/KavSessionComponents.h"
#include "Platform/PgResult.h"
#include "Platform/PgTypes.h"
#include "Platform/SqlStatement.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kav {

// The one text a user reads for a value, in grids, dataset views and viewers:
// numbers and truth values the Norwegian way ("1,5", "Ja"/"Nei") whatever the
// process locale (a program started under LANG=C included), dates as
// KavDateValueText(), a binary value as "(BLOB)", NULL as the empty text.
QString KavValueText(const QVariant &value);

class PgSession;
class DataSet;

namespace detail {
class RowStore;
struct DataSetRow;
struct DataSetTableInfo;
struct LookupIndex;
class DataSetCursor;
class DataSetEditBuffer;
class DataSetWriter;
struct SessionGuard;
} // namespace detail

enum class DataSetState { Inactive, Browse, Edit, Insert };

enum class FieldKind { Data, Calculated, Lookup };

// How a row being edited is locked in the database.
enum class LockingMode {
    None,      // never locked; written as it is
    Immediate, // locked (and checked) when editing starts
    Delayed    // locked (and checked) when the row is posted
};

// The row actions that reach the database, as the apply handler sees them.
enum class ApplyAction : char {
    Insert = 'I',
    Update = 'U',
    Delete = 'D',
    Lock = 'L',   // lock the row being edited
    Check = 'C',  // check that nobody else changed or deleted it
    Refresh = 'R' // read the row again after it was written
};

struct LocateOptions
{
    bool caseInsensitive = false;
    bool partialKey = false; // text values match when the field starts with them
};

// One column of the dataset (or a calculated or lookup value). Fields belong
// to their dataset; a data field is made anew at every open, so properties set
// on it (label, required, ...) last until the next open (reopen() keeps the
// object itself when the columns are the same, its properties made anew). Values read and
// written are those of the dataset's current row.
class DataSetField
{
public:
    DataSet *dataSet() const { return m_dataSet; }
    // The field's name: the column's name, made unique within the dataset
    // (a repeated column name gets "_1", "_2", ...). Compared without regard to case.
    const QString &name() const { return m_name; }
    // The name the server gave the column (may repeat).
    const QString &columnName() const { return m_columnName; }
    FieldType type() const { return m_type; }
    int size() const { return m_size; }
    int precision() const { return m_precision; }
    int scale() const { return m_scale; }
    FieldKind kind() const { return m_kind; }
    int index() const { return m_index; }

    QString displayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void setDisplayLabel(const QString &label);
    bool required() const { return m_required; }
    void setRequired(bool on) { m_required = on; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    bool visible() const { return m_visible; }
    void setVisible(bool on);
    // Display width in characters for grids (0: let the view decide).
    int displayWidth() const { return m_displayWidth; }
    void setDisplayWidth(int width) { m_displayWidth = width; }

    // The column of the updating table this field writes to (empty when none),
    // and whether it is part of that table's key.
    const QString &tableColumn() const { return m_tableColumn; }
    bool isKey() const { return m_key; }

    // The value of the current row: while editing, what was set.
    QVariant value() const;
    // The row's value before this edit (as read from the database or last posted).
    QVariant oldValue() const;
    bool isNull() const;
    // Sets the current row's value (the dataset must be editing or inserting).
    // Empty text sets NULL, as the server would store it.
    void setValue(const QVariant &value);
    void clear() { setValue(QVariant()); }

    QString asString() const;
    // The text asString() gives for Value (so a row's text can be read
    // without making it the current row). The machine form, for code that
    // reads it back (keys, ids, values passed on); what a user reads is
    // KavValueText().
    static QString valueText(const QVariant &value);
    int asInteger() const;
    qint64 asLargeInt() const;
    double asFloat() const;
    bool asBoolean() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    QByteArray asBytes() const;
    void setAsString(const QString &text);

    // Lookup fields: this dataset's key fields (";"-separated), the other
    // dataset, its key fields and the field whose value is shown.
    QString lookupKeyFields() const { return m_keyFields; }
    DataSet *lookupDataSet() const { return m_lookupDataSet; }
    QString lookupResultField() const { return m_lookupResult; }
    QString lookupDataSetKeyFields() const { return m_lookupKeyFields; }

private:
    friend class DataSet;
    DataSetField() = default;

    DataSet *m_dataSet = nullptr;
    QString m_name;
    QString m_columnName;
    QString m_label;
    QString m_tableColumn;
    FieldType m_type = FieldType::Unknown;
    FieldKind m_kind = FieldKind::Data;
    unsigned int m_pgType = 0;
    int m_size = 0;
    int m_precision = 0;
    int m_scale = 0;
    int m_index = -1;
    int m_column = -1; // stored column of a data field
    int m_displayWidth = 0;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_visible = true;
    bool m_key = false;
    // calculated
    std::function<QVariant(const DataSet &)> m_calc;
    // lookup
    QString m_keyFields;
    QPointer<DataSet> m_lookupDataSet;
    QString m_lookupKeyFields;
    QString m_lookupResult;
};

class DataSet : public QObject, public IKavPendingEdits
{
    Q_OBJECT
public:
    explicit DataSet(QObject *parent = nullptr);
    DataSet(PgSession *session, const QString &sql, QObject *parent = nullptr);
    ~DataSet() override;

    // --- definition ------------------------------------------------------
    // Null once the session has gone (the dataset forgets a session that
    // goes before it, keeping the rows it has read; whatever would use the
    // session then fails as without one).
    PgSession *session() const { return m_session; }
    // Only while closed.
    void setSession(PgSession *session);
    const QString &sql() const { return m_sql; }
    void setSql(const QString &sql);
    // Bind variables of the SQL (":name"); names compare without regard to
    // case. Values stay set across opens.
    void setVariable(const QString &name, const QVariant &value);
    QVariant variable(const QString &name) const;
    void clearVariables();

    bool fetchOnDemand() const { return m_fetchOnDemand; }
    void setFetchOnDemand(bool on) { m_fetchOnDemand = on; }
    // Opens the cursor in a transaction begun READ ONLY
    // (PgSession::beginReadOnlyTransaction), so that the server refuses
    // whatever the query would write (a function it calls, say). The open is
    // refused when the session has a transaction open already, since that
    // one could not be made read only.
    bool readOnlyTransaction() const { return m_readOnlyTransaction; }
    void setReadOnlyTransaction(bool on) { m_readOnlyTransaction = on; }
    // The text only reads: the code that built it knows so (never set for a
    // text a user wrote). In a read transaction of its own the dataset then
    // commits without asking the server whether anything wrote in it, and a
    // small result costs one round trip: a small all-rows read goes as one
    // plain statement (whose plan the server keeps), and a cursor whose
    // rows end within the first fetch is closed and committed together.
    // Otherwise (the default) the dataset asks before it commits, and a
    // transaction that its own reads wrote in (a function the text calls;
    // some writes pass even a read-only transaction) stays open, so that the
    // caller who looks for writes after open() finds them.
    bool sqlOnlyReads() const { return m_sqlOnlyReads; }
    void setSqlOnlyReads(bool on) { m_sqlOnlyReads = on; }
    // Rows per fetch while fetching on demand (at least 1); all-rows fetches
    // use larger batches.
    int fetchBatchSize() const { return m_batchSize; }
    void setFetchBatchSize(int rows);

    // "schema.table" or "table" as SQL writes it; empty: the table of the
    // first result column that comes from a table.
    QString updatingTable() const { return m_updatingTable; }
    void setUpdatingTable(const QString &table);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    LockingMode lockingMode() const { return m_lockingMode; }
    void setLockingMode(LockingMode mode) { m_lockingMode = mode; }
    bool commitOnPost() const { return m_commitOnPost; }
    void setCommitOnPost(bool on) { m_commitOnPost = on; }
    // Read the row again after it was written (default on).
    bool refreshAfterPost() const { return m_refreshAfterPost; }
    void setRefreshAfterPost(bool on) { m_refreshAfterPost = on; }
    // Fields of NOT NULL columns without a default of the updating table
    // become required at open (default on).
    bool requiredFromDictionary() const { return m_requiredFromDictionary; }
    void setRequiredFromDictionary(bool on) { m_requiredFromDictionary = on; }
    // A new row gets the next value of Sequence in Field ("" clears).
    void setSequenceField(const QString &field, const QString &sequence);
    QString sequenceFieldName() const { return m_sequenceField; }
    QString sequenceName() const { return m_sequence; }

    // Calculated and lookup fields: defined once, they come after the data
    // fields at every open. The calculation reads the row through the
    // dataset's fields (it runs with the row it calculates as current).
    void addCalculatedField(const QString &name, FieldType type, int size,
                            std::function<QVariant(const DataSet &)> calculate);
    void addLookupField(const QString &name, FieldType type, int size, const QString &keyFields,
                        DataSet *lookupDataSet, const QString &lookupKeyFields,
                        const QString &lookupResultField);

    // In-memory mode: a dataset with these data fields and no query. Rows are
    // added and changed with the usual operations and never written anywhere.
    struct FieldDef
    {
        QString name;
        FieldType type = FieldType::String;
        int size = 0;
        bool required = false;
    };
    void createInMemory(const QList<FieldDef> &fields);
    bool inMemory() const { return m_inMemory; }

    // --- master/detail ---------------------------------------------------
    // This dataset follows Master's current row: whenever it moves to a row
    // of another key, or is opened or refreshed, this one is closed and
    // opened again with the bind variables named by DetailFields (default:
    // the master field names) set to the master's MasterFields (null on an
    // empty master), after the master's own move or read is done. While the
    // master edits or inserts a row, this one stays as it is and follows once
    // the row is posted or cancelled. A detail closes with its master and
    // opens again when the master opens; one closed or never opened by its
    // owner stays closed. A new row here gets DetailFields set from the
    // master. Null Master ends it.
    void setMaster(DataSet *master, const QStringList &masterFields,
                   const QStringList &detailFields = QStringList());
    DataSet *master() const { return m_master; }
    QList<DataSet *> details() const;
    // For a detail whose text matches the master's fields with "=" only (so
    // that null finds no row): opened on an empty master, or on a master row
    // whose fields are all null, it is empty without asking the server, once
    // an earlier read of the same text has given its columns: its own, or
    // (with setSqlOnlyReads) any dataset's on its session. A viewer's
    // details under a master without rows then cost no round trip each, in
    // a viewer made anew too.
    bool noRowsForNullMasterKey() const { return m_noRowsForNullMasterKey; }
    void setNoRowsForNullMasterKey(bool on) { m_noRowsForNullMasterKey = on; }

    // --- open and close --------------------------------------------------
    void open();
    // The one statement open() would send now (a detail on its master's
    // current row), when it would read all its rows with one plain read: a
    // caller opening several datasets sends these ahead together
    // (PgSession::prefetch), and each open then takes its answer without a
    // round trip of its own. None when open() would read otherwise (a
    // cursor, a read transaction of its own), or not at all.
    std::optional<SqlStatement> openRead() const;
    void close();
    bool isActive() const { return m_state != DataSetState::Inactive; }
    void setActive(bool on) { on ? open() : close(); }
    // Runs the query again and returns to the row with the current row's key
    // (or the same position) when it is there.
    void refresh();
    // Closes the dataset and opens it again with these bind values, its
    // controls off in between: the views bound to it see one change, the new
    // rows, not the empty dataset in between. A dataset that was empty and is
    // empty again under the same columns tells its views nothing (a viewer's
    // step reopens a dozen datasets, most of them empty from one object to
    // the next). The data fields stay the same objects across the reopen
    // when the columns are the same (their properties are made anew as at
    // any open).
    void reopen(const QList<QPair<QString, QVariant>> &variables);
    // The same, with rows read for it by another statement: rows First ..
    // First + Count - 1 of Result, whose columns are those this dataset's own
    // text gives (in the text format). Nothing is read; a refresh reads the
    // dataset's own text again. For a viewer that reads the rows of several
    // datasets of one shape in one statement.
    void reopenWithRows(const QList<QPair<QString, QVariant>> &variables, const PgResult &result,
                        int first, int count);
    // Ends this dataset's own read transaction (see above), here and now.
    // Called on its own, on a worker, when control returns to the event loop.
    void releaseReadTransaction();
    // Ends it without waiting: the commit goes to a worker with the session
    // lent (see SESSION ON LOAN) and this returns at once. Does nothing when
    // there is no read transaction of ours, or the session is another
    // thread's for now. For whoever takes a session back from a worker that
    // opened the dataset, so that the commit starts at once.
    void releaseReadTransactionOnLoan();
    // When the calling thread lent Session to a worker for a dataset's commit
    // (see SESSION ON LOAN), waits for that commit and takes the session
    // back; otherwise returns at once.
    static void waitForSession(PgSession *session);
    // While the session is on loan (see SESSION ON LOAN): asks the worker to
    // read nothing more ahead, no reserve either, and to commit at once,
    // without waiting for it; sessionReturned() says when the session is
    // back. For whoever needs the session soon and waits without blocking
    // (a viewer's show after a search).
    void askForSessionBack();
    // This dataset's read transaction is being committed on a worker with the
    // session lent to it (see SESSION ON LOAN): true from the hand-over until
    // the session is back on this thread, whoever took it back.
    bool sessionOnLoan() const;
    // The next fetch is served at once: from the rows the worker read ahead
    // (see SESSION ON LOAN), or the session is not on loan.
    bool fetchWithoutWait() const;
    // While the session is on loan (see SESSION ON LOAN): asks the worker to
    // read `rows` more ahead of its commit, and rowsReadAhead() says when they
    // have come (true; also when rows are there or on their way already).
    // False when it reads no more: the rows come once the session is back.
    bool fetchAhead(int rows);
    // Rows the worker read ahead of its commit (see SESSION ON LOAN) are
    // here and not taken yet: the next fetch takes them, without the session.
    bool hasRowsReadAhead() const;

    // --- rows ------------------------------------------------------------
    // Rows read so far (with inserted rows, without deleted ones).
    int rowCount() const;
    bool isEmpty() const;
    // All rows read (the cursor is done, or there is none).
    bool allFetched() const { return !canFetchMore(); }
    bool canFetchMore() const;
    // Reads up to Rows more; returns how many came. A failure (lost
    // connection) keeps the rows read, ends fetching and throws.
    int fetchMore(int rows = 0);
    void fetchAll();
    // The message of the error that ended fetching early, or empty.
    const QString &fetchError() const { return m_fetchError; }

    // --- current row and navigation --------------------------------------
    // Leaving a row that is being edited posts it first.
    int currentRow() const { return m_current; } // -1 when empty
    void first();
    void last(); // reads all rows
    void next();
    void prior();
    // Moves to Row (reading rows as far as needed); false when there is none.
    bool moveTo(int row);
    int moveBy(int distance);
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }

    // A bookmark names a row for as long as it exists in the dataset.
    using Bookmark = quint64;
    Bookmark bookmark() const;
    bool bookmarkValid(Bookmark bookmark) const;
    // False (and no move) when the row is gone.
    bool gotoBookmark(Bookmark bookmark);

    // Moves to the first row whose Fields (";"-separated) equal Values,
    // reading rows as far as needed; false (and no move) when none does.
    bool locate(const QString &fields, const QVariantList &values, LocateOptions options = {});
    // The value of ResultField in the first row matching, without moving; an
    // invalid QVariant when none. On a large dataset (a lookup field's lookup
    // set, say) the rows read so far are found through a key index, made
    // when first needed and made again after any change of the rows.
    QVariant lookup(const QString &fields, const QVariantList &values, const QString &resultField);

    // Values of any row without moving (for views).
    QVariant valueAt(int row, int fieldIndex) const;

    // --- fields ----------------------------------------------------------
    int fieldCount() const { return int(m_fields.size()); }
    DataSetField *field(int index) const;
    // By name without regard to case: findField answers nullptr, fieldByName
    // raises "Field 'X' not found".
    DataSetField *findField(const QString &name) const;
    DataSetField *fieldByName(const QString &name) const;
    QStringList fieldNames() const;
    QVariant fieldValue(const QString &name) const { return fieldByName(name)->value(); }

    // --- states and editing ----------------------------------------------
    DataSetState state() const { return m_state; }
    // Something was set on the row being edited or inserted.
    bool modified() const;
    void edit();
    // A new row before the current one / after the last one.
    void insert();
    void append();
    // Required fields are checked, then the row is written; a refused write
    // leaves the row in its edit state with every value as the user set it.
    void post();
    void cancel();
    // Deletes the current row (written at once).
    void remove();
    // Posts an edit in progress; does nothing in browse state.
    void checkBrowseMode();

    // --- the apply handler -----------------------------------------------
    // Called for every row action before the dataset does it itself. While
    // it runs, the fields show the row concerned (value() the new values,
    // oldValue() the old). Setting `applied` means the dataset does nothing
    // more for the action; for an insert the handler may give the new row's
    // key values in `newKey` (in key order) so that it can be read again.
    struct ApplyEvent
    {
        ApplyAction action = ApplyAction::Update;
        bool applied = false;
        QVariantList newKey;
    };
    using ApplyHandler = std::function<void(DataSet &, ApplyEvent &)>;
    void setApplyHandler(ApplyHandler handler);

    // Hooks that may throw to stop the operation.
    void setBeforePost(std::function<void(DataSet &)> hook) { m_beforePost = std::move(hook); }
    void setBeforeDelete(std::function<void(DataSet &)> hook) { m_beforeDelete = std::move(hook); }
    // A new row was made (sequence and detail fields already set).
    void setOnNewRecord(std::function<void(DataSet &)> hook) { m_onNewRecord = std::move(hook); }

    // Editors bound to fields register a flush here: before the row is posted
    // (or the edit left) each writes what the user typed into its field, so
    // nothing typed is lost to a focus that has not moved yet.
    int addUpdateRecordHandler(std::function<void()> flush);
    void removeUpdateRecordHandler(int id);
    // Runs the flushes (the system's UpdateRecord).
    void updateRecord();

    // --- attached views --------------------------------------------------
    // While disabled no change signal goes out; enabling the last level
    // sends one dataReset() if anything changed meanwhile.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // The server's result columns of the last open (for callers that build
    // views from them).
    const QList<ColumnInfo> &columns() const { return m_columns; }

    // Memory held for the rows, in bytes (for measurements).
    std::size_t memoryUsage() const;

    // --- IKavPendingEdits / IKavSessionComponent -------------------------
    PgSession *GetSession() const override { return m_session; }
    void SetSession(PgSession *session) override { setSession(session); }
    KavDataSetState State() const override;
    bool Modified() const override { return modified(); }
    // Every change is written at once: none waits to be applied.
    bool CachedUpdates() const override { return false; }
    bool UpdatesPending() const override { return false; }
    QList<IKavPendingEdits *> DetailDataSets() const override;
    void Cancel() override { cancel(); }
    void Post() override { post(); }
    void ApplyUpdates() override {}

signals:
    void stateChanged(kav::DataSetState state);
    void currentRowChanged(int row);
    // A value of the current row changed while editing.
    void fieldChanged(kav::DataSetField *field);
    // Structural changes, for views (row indexes as in rowCount()).
    void aboutToReset();
    void dataReset();
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void rowChanged(int row);
    // Field properties that views show (label, visibility) changed.
    void fieldsChanged();
    // Fetching ended early with this error.
    void fetchFailed(const QString &message);
    // The session is back from the commit of this dataset's read transaction
    // (sessionOnLoan() has turned false). Sent from the event loop of the
    // dataset's thread once per loan, whether the session came back by itself
    // or an operation that needed it took it back.
    void sessionReturned();
    // A FETCH of the worker ahead of the commit has answered (rows, or the
    // error that ends fetching): fetchWithoutWait() is true while the session
    // is still on loan. Sent for each batch read ahead, from the event loop
    // of the dataset's thread, when something listened as the commit went to
    // the worker (a view connected later asks fetchWithoutWait(), or waits
    // for sessionReturned()).
    void rowsReadAhead();

private:
    friend class DataSetField;
    friend class detail::DataSetCursor;
    // What the writer sees of the dataset (DataSetWriter::WriteTarget).
    class WriterView;

    void checkThread() const;
    void checkActive() const;
    void checkSession() const;
    void setState(DataSetState state);
    void buildFields(const QList<ColumnInfo> &columns);
    void addDefinedFields();
    void loadTableInfo();
    void applyDictionaryRequired();
    SqlStatement statement(const QString &text) const;
    void openCursor();
    // Opens empty without a read when noRowsForNullMasterKey() allows it;
    // answers whether it did.
    bool openWithoutRead();
    // The variables open() sets from the master's current row (none without
    // an open master).
    QList<QPair<QString, QVariant>> masterKeyValues() const;
    // Whether noRowsForNullMasterKey() makes the dataset empty under these
    // keys (a master row whose key fields are all null, or no row).
    bool opensEmptyUnder(const QList<QPair<QString, QVariant>> &keys) const;
    // Opens on m_givenRows (reopenWithRows()).
    void openWithGivenRows();
    // Follows m_session's end (watchSession), so that a dataset that outlives
    // its session never reaches it: sessionGone() forgets it.
    void watchSession();
    void unwatchSession() noexcept;
    void sessionGone();
    int fetchBatch(int rows);
    // Keeps the rows of a fetch. `inPlace`: they may stay in the result, read
    // in place, until more rows come (see RowStore::hold).
    void storeResult(const PgResult &result, bool inPlace = false);
    // Rows read in place are copied into the store, which then lets the
    // result go.
    void takeHeldRows();
    void setCurrent(int row, bool notify = true);
    bool ensureRow(int row);

    // Row access.
    const detail::DataSetRow *fieldRow() const;
    QVariant storedValue(const detail::DataSetRow &row, int column) const;
    QVariant originalValue(const detail::DataSetRow &row, int column) const;
    QVariant currentValue(const detail::DataSetRow &row, int column) const;
    QVariant fieldValueOf(const DataSetField &field) const;
    QVariant fieldOldValueOf(const DataSetField &field) const;
    void setFieldValue(DataSetField &field, const QVariant &value);
    // The row keeps all its values itself (as written), no longer only its
    // bytes as read.
    void materialise(detail::DataSetRow &row) const;
    // The row takes the changes as its own values (posted).
    void keepValues(detail::DataSetRow &row, const std::vector<std::optional<QVariant>> &changes);

    // Editing.
    void beginNewRow(int position);
    // Ends the edit: nothing set, and the row's lock no longer the edit's.
    void clearEdits();
    void checkRequired() const;
    void requireWritable() const;
    void requireKey(const char *what) const;
    void followMaster();
    // Sends (or, while controls are disabled, notes) a change. Every change of
    // the rows or their values goes through here, which also tells the lookup
    // index it is out of date; RowsChanged false for what leaves them as they
    // were (a move, a state, a field's label).
    void emitChange(const std::function<void()> &emitter, bool rowsChanged = true);
    detail::LookupIndex *lookupIndex(const std::vector<int> &fieldIndexes);

    PgSession *m_session = nullptr;
    int m_sessionWatch = 0;
    // What the session's listener reaches us through (it runs on the
    // thread that destroys the session).
    std::shared_ptr<detail::SessionGuard> m_sessionGuard;
    QString m_sql;
    QVariantMap m_variables; // keys lower case
    QString m_updatingTable;
    bool m_fetchOnDemand = true;
    bool m_noRowsForNullMasterKey = false;
    // The text m_columns were read for (empty: none read yet).
    QString m_columnsSql;
    bool m_readOnlyTransaction = false;
    bool m_sqlOnlyReads = false;
    int m_batchSize = 100;
    bool m_readOnly = false;
    LockingMode m_lockingMode = LockingMode::Immediate;
    bool m_commitOnPost = false;
    bool m_refreshAfterPost = true;
    bool m_requiredFromDictionary = true;
    bool m_inMemory = false;
    QString m_sequenceField;
    QString m_sequence;

    // Field definitions kept across opens.
    QList<FieldDef> m_memoryFields;
    std::vector<std::unique_ptr<DataSetField>> m_definedFields;

    // State of the open dataset.
    DataSetState m_state = DataSetState::Inactive;
    QList<ColumnInfo> m_columns;
    std::vector<std::unique_ptr<DataSetField>> m_fields;
    // During reopen(): the fields of the last open, for the next open to
    // keep as objects when its columns are the same.
    std::vector<std::unique_ptr<DataSetField>> m_reusableFields;
    // During reopenWithRows(): the rows to open on.
    struct GivenRows
    {
        const PgResult *result = nullptr;
        int first = 0;
        int count = 0;
    } m_givenRows;
    QHash<QString, int> m_fieldIndex; // lower-case name -> first field with it
    std::unique_ptr<detail::RowStore> m_store;
    std::vector<detail::DataSetRow> m_rows;
    std::unique_ptr<detail::DataSetTableInfo> m_table;
    std::vector<bool> m_binaryColumn; // stored as decoded bytes
    Bookmark m_nextId = 1;
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
    QString m_fetchError;

    // The dataset's parts (see PARTS above).
    std::unique_ptr<detail::DataSetCursor> m_cursor;
    std::unique_ptr<detail::DataSetEditBuffer> m_edits;
    std::unique_ptr<WriterView> m_writerView;
    std::unique_ptr<detail::DataSetWriter> m_writer;

    int m_calcDepth = 0;
    mutable const detail::DataSetRow *m_calcRow = nullptr;

    std::function<void(DataSet &)> m_beforePost;
    std::function<void(DataSet &)> m_beforeDelete;
    std::function<void(DataSet &)> m_onNewRecord;

    // Master/detail.
    QPointer<DataSet> m_master;
    QStringList m_masterFields;
    QStringList m_detailFields;
    QList<QPointer<DataSet>> m_details;
    QMetaObject::Connection m_masterConnection[4];
    // Counts this dataset's opens, so that a detail tells a master read anew
    // (refresh, open) from one that only moved or told its views again.
    quint64 m_openCount = 0;
    // The master's open this detail last read its rows for.
    quint64 m_followedOpen = 0;
    // Closed because the master closed: opens again when the master opens.
    bool m_closedWithMaster = false;

    QList<QPair<int, std::function<void()>>> m_updateRecordHandlers;
    int m_nextUpdateRecordId = 1;
    bool m_updatingRecord = false;

    int m_disableCount = 0;
    bool m_changedWhileDisabled = false;

    // Lookups: an index per set of key fields, for as long as the rows stay
    // as they were when it was made.
    std::vector<std::unique_ptr<detail::LookupIndex>> m_lookupIndexes;
};

// A delete through the server's delete routine, kav_sletting.slett: the rows
// of `relation` (its name, or its oid as a number) whose `columns` hold
// `values`; it answers the number of rows deleted. A role that may not delete
// from a table every user shares (it could lock the whole table) deletes so:
// SELECT kav_sletting.slett(:kav_rel, :kav_c1, :kav_k1, ...).
SqlStatement deleteThroughRoutine(const QVariant &relation, const QStringList &columns,
                                  const QVariantList &values);

} // namespace kav

Q_DECLARE_METATYPE(kav::DataSetState)
