// The dataset's Qt model under QAbstractItemModelTester, fetching as a view
// scrolls, editing through the dataset's states, and the bound-field editors
// driven as a user would.
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/DataSet/DataSetModel.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"

#include "tests/support/HeldLock.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QMutex>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace kav;
using kav::test::HeldLock;
using kav::test::TestDatabase;

namespace {

// Runs the event loop until Done holds (or a generous limit passes).
bool waitUntil(const std::function<bool()> &done, int limitMs = 20000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A memory dataset of places: (stedid, stedtekst, dato, feil).
std::unique_ptr<DataSet> places()
{
    auto ds = std::make_unique<DataSet>();
    ds->createInMemory({{QStringLiteral("stedid"), FieldType::Integer, 0, true},
                        {QStringLiteral("stedtekst"), FieldType::String, 40},
                        {QStringLiteral("dato"), FieldType::Date},
                        {QStringLiteral("feil"), FieldType::String, 1}});
    ds->open();
    const QList<QVariantList> rows = {
        {1, QStringLiteral("Oslo"), QDate(2001, 2, 3), QStringLiteral("0")},
        {2, QVariant(), QVariant(), QStringLiteral("1")},
        {3, QStringLiteral("Tromsø"), QDate(1999, 12, 31), QVariant()}};
    for (const QVariantList &r : rows) {
        ds->append();
        for (int c = 0; c < r.size(); ++c)
            ds->field(c)->setValue(r.at(c));
        ds->post();
    }
    ds->first();
    return ds;
}

TEST(DataSetModel, ShowsFieldsAndNullsAndEditsThroughTheDataSet)
{
    auto ds = places();
    ds->fieldByName(QStringLiteral("stedtekst"))->setDisplayLabel(QStringLiteral("Sted"));
    DataSetModel model(ds.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Sted"));
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), QStringLiteral("Tromsø"));
    // Numbers stand right-aligned, text as the view puts it.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::TextAlignmentRole).isValid());
    // NULL is told apart from a value.
    const QModelIndex nullCell = model.index(1, 1);
    EXPECT_TRUE(model.data(nullCell, DataSetModel::IsNullRole).toBool());
    EXPECT_FALSE(model.data(nullCell).isValid());
    EXPECT_TRUE(model.data(nullCell, Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::BackgroundRole).isValid());
    model.setNullText(QStringLiteral("(tom)"));
    EXPECT_EQ(model.data(nullCell).toString(), QStringLiteral("(tom)"));

    // An edit starts editing the row; submit posts it.
    ASSERT_TRUE(model.setData(model.index(1, 1), QStringLiteral("Bergen")));
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_EQ(ds->currentRow(), 1);
    EXPECT_TRUE(model.submit());
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("Bergen"));

    // A value the field cannot take is refused with a message.
    QSignalSpy errors(&model, &DataSetModel::errorOccurred);
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("abc")));
    EXPECT_EQ(errors.count(), 1);
    model.revert();
    EXPECT_EQ(ds->state(), DataSetState::Browse);

    // Rows are made and removed through the dataset.
    ASSERT_TRUE(model.insertRows(3, 1));
    EXPECT_EQ(ds->state(), DataSetState::Insert);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_FALSE(model.submit()); // stedid is required
    model.setData(model.index(3, 0), 4);
    EXPECT_TRUE(model.submit());
    ASSERT_TRUE(model.removeRows(0, 2));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 0)).toInt(), 3);

    // Hiding a field hides its column.
    ds->fieldByName(QStringLiteral("dato"))->setVisible(false);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.columnOf(QStringLiteral("feil")), 2);
    ds->close();
    EXPECT_EQ(model.rowCount(), 0);
}

// The model writes numbers and truth values the Norwegian way whatever the
// process locale (LANG=C among them), as the grid does; a field's own text
// stays the machine form code reads back (an id in a numeric column is a
// double, and must not come back as "1 004 468").
// A field's new label tells the views that the header reads otherwise; a
// change of the columns shown or of the read-only state makes the model
// anew; a label set while the dataset is made anew (a viewer labelling the
// fields of a dataset just opened) is in that one reset.
TEST(DataSetModel, AFieldsLabelChangesTheHeaderAndOnlyNewColumnsOrStateResetTheModel)
{
    auto ds = places();
    // Connected before the model, as a viewer's own handler is.
    bool labelAtOpen = false;
    QObject::connect(ds.get(), &DataSet::dataReset, ds.get(), [&] {
        if (labelAtOpen)
            ds->field(1)->setDisplayLabel(QStringLiteral("Sted"));
    });
    DataSetModel model(ds.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    DataSetField *place = ds->fieldByName(QStringLiteral("stedtekst"));

    struct Case
    {
        const char *what;
        std::function<void()> change;
        int resets;
        int headers;
    };
    const Case cases[] = {
        {"a label", [&] { place->setDisplayLabel(QStringLiteral("Sted")); }, 0, 1},
        {"read-only", [&] { ds->setReadOnly(true); }, 1, 0},
        {"a column hidden", [&] { ds->fieldByName(QStringLiteral("feil"))->setVisible(false); }, 1,
         0},
        {"labelled within a reset",
         [&] {
             labelAtOpen = true;
             ds->disableControls();
             ds->close();
             ds->open();
             ds->enableControls();
             labelAtOpen = false;
         },
         1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resets.clear();
        headers.clear();
        c.change();
        EXPECT_EQ(resets.count(), c.resets);
        EXPECT_EQ(headers.count(), c.headers);
    }
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Sted"));
    EXPECT_EQ(model.columnCount(), 4); // the fields made anew, all shown
}

TEST(DataSetModel, NumbersAndTruthValuesReadNorwegianWhateverTheLocale)
{
    DataSet ds;
    ds.createInMemory(
        {{QStringLiteral("f"), FieldType::Float}, {QStringLiteral("b"), FieldType::Boolean}});
    ds.open();
    for (const auto &[number, truth] : {std::pair{1.5, true}, std::pair{1234.25, false}}) {
        ds.append();
        ds.field(0)->setValue(number);
        ds.field(1)->setValue(truth);
        ds.post();
    }
    DataSetModel model(&ds);
    const QString thousands = QLocale(QLocale::NorwegianBokmal, QLocale::Norway).groupSeparator();
    const struct
    {
        int row, column;
        QString text;
    } cases[] = {{0, 0, QStringLiteral("1,5")},
                 {1, 0, QStringLiteral("1") + thousands + QStringLiteral("234,25")},
                 {0, 1, QStringLiteral("Ja")},
                 {1, 1, QStringLiteral("Nei")}};
    const QLocale saved;
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::NorwegianBokmal, QLocale::Norway)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        for (const auto &c : cases)
            EXPECT_EQ(model.data(model.index(c.row, c.column)).toString(), c.text);
        EXPECT_EQ(DataSetField::valueText(QVariant(1004468.0)), QStringLiteral("1004468"));
        EXPECT_EQ(DataSetField::valueText(QVariant(1234.25)), QStringLiteral("1234.25"));
    }
    QLocale::setDefault(saved);
}

TEST(DataSetModel, FetchesMoreAsTheViewScrolls)
{
    PgSession s(
        LogonData{TestDatabase::adminUser(), QString(), TestDatabase::shared().logonDatabase()});
    s.connect();
    DataSet ds(
        &s,
        QStringLiteral(
            "select g as n, repeat('x', g % 7) as t, case when g % 3 = 0 then null else g end as m "
            "from generate_series(1, 1000) g"));
    ds.setFetchBatchSize(40);
    ds.open();
    DataSetModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTableView view;
    view.setModel(&model);
    model.followSelection(view.selectionModel());
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // (Until the read transaction's commit is back the model's fetches wait for it.)
    ASSERT_TRUE(waitUntil([&] { return !ds.sessionOnLoan(); }));
    // Only what the view asked for came (at least the first batch).
    const int shown = model.rowCount();
    EXPECT_GE(shown, 40);
    EXPECT_LT(shown, 1000);
    EXPECT_TRUE(model.canFetchMore(QModelIndex()));
    EXPECT_TRUE(model.data(model.index(2, 2), DataSetModel::IsNullRole).toBool());

    for (int i = 0; i < 5; ++i) {
        view.scrollToBottom();
        QApplication::processEvents();
    }
    EXPECT_GT(model.rowCount(), shown);
    EXPECT_EQ(model.rowCount(), ds.rowCount());

    // The view's current row is the dataset's current row, both ways.
    view.setCurrentIndex(model.index(45, 0));
    EXPECT_EQ(ds.currentRow(), 45);
    ds.moveTo(7);
    EXPECT_EQ(view.currentIndex().row(), 7);

    ds.fetchAll();
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
}

// While the read transaction's commit stores the rest of the result on a
// worker, a view scrolling takes the batches the worker reads before the
// commit, one after the other as they are taken; past them (while a FETCH
// itself waits, or the commit) the view gets nothing and waits for nothing,
// and the rows it asked for come once they can.
TEST(DataSetModel, ScrollingWhileTheReadTransactionCommitsTakesTheRowsReadAheadWithoutBlocking)
{
    PgSession s(
        LogonData{TestDatabase::adminUser(), QString(), TestDatabase::shared().logonDatabase()});
    s.connect();
    const int pid = s.backendPid();
    struct Case
    {
        const char *what;
        int lockedFrom; // rows from here on wait for the lock
        int rowsOnLoan; // rows the view has while the lock is held
    };
    const Case cases[] = {
        {"the second FETCH ahead waits: the first batch read ahead is there", 201, 200},
        {"the FETCH ahead waits: nothing more is there", 101, 100},
        {"the view scrolls on through batches read ahead until a FETCH waits", 601, 600},
    };
    // A key of its own per case: the session keeps the shared locks it took.
    int key = 4731;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HeldLock held(++key);
        DataSet ds(&s, QStringLiteral("select g, case when g >= %1 then"
                                      " pg_advisory_lock_shared(%2)::text end as w"
                                      " from generate_series(1, 1000) g")
                           .arg(c.lockedFrom)
                           .arg(key));
        ds.open();
        // A view reads the dataset when the commit goes to a worker. (No
        // model tester here: it fetches on its own, and would wait for the
        // lock before the loan.)
        DataSetModel model(&ds);
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QApplication::processEvents(); // the commit goes to a worker
        ASSERT_TRUE(ds.sessionOnLoan());

        // The tree view fetches at every layout; the user scrolls to the end
        // of what is there, again and again. Nothing waits for the commit:
        // the event loop turns on.
        QTreeView view;
        view.setUniformRowHeights(true);
        view.setModel(&proxy);
        view.resize(400, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            view.scrollToBottom();
        });
        ticker.start(1);
        // Until a FETCH ahead or the commit waits for the lock, and on.
        ASSERT_TRUE(waitUntil([&] {
            return TestDatabase::shared().scalar(
                       QStringLiteral("select wait_event_type from pg_stat_activity where pid = %1")
                           .arg(pid)) == QLatin1String("Lock");
        }));
        const int ticked = ticks;
        EXPECT_TRUE(waitUntil([&] { return ticks >= ticked + 20; }));
        EXPECT_EQ(model.rowCount(), c.rowsOnLoan);
        EXPECT_EQ(proxy.rowCount(), c.rowsOnLoan);
        EXPECT_TRUE(ds.sessionOnLoan());

        // The lock goes: the rows the view asked for come, and it fetches on
        // as it scrolls, through the proxy.
        held.release();
        ASSERT_TRUE(waitUntil([&] { return !ds.sessionOnLoan() && model.rowCount() > 300; }));
        ticker.stop();
        EXPECT_FALSE(held.timedOut());
        EXPECT_EQ(proxy.rowCount(), model.rowCount());
        EXPECT_EQ(model.rowCount(), ds.rowCount());
        ds.fetchAll();
        EXPECT_EQ(ds.rowCount(), 1000);
        for (int row : {0, 99, 100, 199, 200, 999})
            EXPECT_EQ(ds.valueAt(row, 0).toInt(), row + 1);
    }
}

// The table dsui.NAME holding the integers 1 to Rows in its one column g.
void fillTable(const TestDatabase &db, const QString &Name, int Rows)
{
    db.exec(QStringLiteral("create schema if not exists dsui;"
                           "create table if not exists dsui.%1 (g integer);"
                           "truncate dsui.%1;"
                           "insert into dsui.%1 select generate_series(1, %2);")
                .arg(Name)
                .arg(Rows));
}

// A view that asks for nothing for a while after the open, and then pages on
// while the commit stores the rest of a large result (held here by a lock on
// the last third of the rows): the worker read a reserve of rows before that
// commit, and the view takes them without waiting for it. Every row comes
// from the one cursor: rows another session adds meanwhile never show.
TEST(DataSetModel, AViewThatWaitsBeforePagingTakesTheReserveReadBeforeTheCommit)
{
    const TestDatabase &db = TestDatabase::shared();
    fillTable(db, QStringLiteral("many"), 30000);
    PgSession s(LogonData{TestDatabase::adminUser(), QString(), db.logonDatabase()});
    s.connect();
    const int pid = s.backendPid();
    HeldLock held(4741);
    DataSet ds(&s, QStringLiteral("select g, case when g > 20000 then"
                                  " pg_advisory_lock_shared(4741)::text end as w from dsui.many"));
    ds.open();
    DataSetModel model(&ds);
    // Nobody asks: the worker reads its reserve and commits, and the commit
    // waits for the lock.
    ASSERT_TRUE(waitUntil([&] {
        return db.scalar(
                   QStringLiteral("select wait_event_type from pg_stat_activity where pid = %1")
                       .arg(pid)) == QLatin1String("Lock");
    }));
    ASSERT_TRUE(ds.sessionOnLoan());
    db.exec(QStringLiteral("insert into dsui.many select generate_series(30001, 30100)"));

    // The view pages on: the reserve's rows come while the commit still waits.
    ASSERT_TRUE(waitUntil([&] {
        if (model.canFetchMore(QModelIndex()))
            model.fetchMore(QModelIndex());
        return model.rowCount() >= 10000;
    }));
    EXPECT_TRUE(ds.sessionOnLoan());
    EXPECT_GE(ds.rowCount(), 10000);
    EXPECT_LT(ds.rowCount(), 20000);

    held.release();
    ASSERT_TRUE(waitUntil([&] { return !ds.sessionOnLoan(); }));
    EXPECT_FALSE(held.timedOut());
    ds.fetchAll();
    EXPECT_TRUE(ds.fetchError().isEmpty());
    ASSERT_EQ(ds.rowCount(), 30000);
    ASSERT_EQ(model.rowCount(), 30000);
    for (int row : {0, 99, 100, 199, 200, 1199, 10199, 10200, 19999, 20000, 29999})
        EXPECT_EQ(ds.valueAt(row, 0).toInt(), row + 1) << row;
}

namespace {

// The FETCHes any session sends, from any thread.
QMutex fetchesMutex;
QStringList fetchesSent;
void captureFetches(const StatementTrace &trace)
{
    if (trace.sql.startsWith(QLatin1String("fetch"), Qt::CaseInsensitive)) {
        const QMutexLocker lock(&fetchesMutex);
        fetchesSent.append(trace.sql);
    }
}

} // namespace

// The session asked back without waiting for it (a viewer's show after a
// search): the worker reads no reserve, commits at once, and the session
// comes home by itself, the rest of the rows there for the view to page on.
TEST(DataSetModel, ASessionAskedBackComesHomeWithoutReadingAReserve)
{
    const TestDatabase &db = TestDatabase::shared();
    fillTable(db, QStringLiteral("asked"), 5000);
    PgSession s(LogonData{TestDatabase::adminUser(), QString(), db.logonDatabase()});
    s.connect();
    {
        const QMutexLocker lock(&fetchesMutex);
        fetchesSent.clear();
    }
    const StatementTraceSink before = setStatementTraceSink(&captureFetches);
    const auto restore = qScopeGuard([before] { setStatementTraceSink(before); });
    DataSet ds(&s, QStringLiteral("select g from dsui.asked order by g"));
    ds.open();
    DataSetModel model(&ds);
    QSignalSpy returned(&ds, &DataSet::sessionReturned);
    QApplication::processEvents(); // the commit goes to a worker
    ASSERT_TRUE(ds.sessionOnLoan());
    ds.askForSessionBack();
    ASSERT_TRUE(waitUntil([&] { return !ds.sessionOnLoan() && returned.count() == 1; }));
    {
        // The batch read ahead of the commit at most, no reserve's FETCH of
        // ten batches.
        const QMutexLocker lock(&fetchesMutex);
        for (const QString &fetch : std::as_const(fetchesSent))
            EXPECT_FALSE(fetch.startsWith(QLatin1String("fetch forward 1000 ")))
                << fetch.toStdString();
    }
    ds.fetchAll();
    EXPECT_TRUE(ds.fetchError().isEmpty());
    ASSERT_EQ(ds.rowCount(), 5000);
    for (int row : {0, 99, 100, 4999})
        EXPECT_EQ(ds.valueAt(row, 0).toInt(), row + 1) << row;
}

// The rows 1, 2, ... of generate_series read before the reserve's FETCH that
// reached row 5001 failed: more than the first two batches, none from it,
// all of them in the view.
void expectRowsBeforeTheLoss(const DataSet &ds, const DataSetModel &model)
{
    const int read = ds.rowCount();
    EXPECT_GT(read, 200);
    EXPECT_LE(read, 5000);
    EXPECT_EQ(model.rowCount(), read);
    for (int row = 0; row < read; ++row)
        if (ds.valueAt(row, 0).toInt() != row + 1) {
            ADD_FAILURE() << "row " << row << " holds " << ds.valueAt(row, 0).toInt();
            break;
        }
}

// The connection goes while the worker reads its reserve, rows nobody asked
// for yet (the FETCH waits here on a lock from row 5001): nothing is said when
// the session comes home from the failed commit. A view that pages on takes
// every row read before the loss, and the fetch past them is told once, by
// the dataset (a grid hears the dataset's and the model's words alike).
TEST(DataSetModel, AReserveLostWithTheConnectionIsToldOnceToAViewThatPagesPastIt)
{
    const TestDatabase &db = TestDatabase::shared();
    PgSession s(LogonData{TestDatabase::adminUser(), QString(), db.logonDatabase()});
    s.connect();
    const int pid = s.backendPid();
    HeldLock held(4743);
    DataSet ds(&s, QStringLiteral("select g, case when g > 5000 then"
                                  " pg_advisory_lock_shared(4743)::text end as w"
                                  " from generate_series(1, 30000) g"));
    ds.open();
    DataSetModel model(&ds);
    QSignalSpy modelErrors(&model, &DataSetModel::errorOccurred);
    QSignalSpy fetchErrors(&ds, &DataSet::fetchFailed);
    ASSERT_TRUE(waitUntil([&] {
        return db.scalar(
                   QStringLiteral("select wait_event_type from pg_stat_activity where pid = %1")
                       .arg(pid)) == QLatin1String("Lock");
    }));
    ASSERT_TRUE(ds.sessionOnLoan());
    db.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    ASSERT_TRUE(waitUntil([&] { return !ds.sessionOnLoan(); }));
    QApplication::processEvents();
    EXPECT_EQ(modelErrors.count(), 0);
    EXPECT_EQ(fetchErrors.count(), 0);

    ASSERT_TRUE(waitUntil([&] {
        if (model.canFetchMore(QModelIndex()))
            model.fetchMore(QModelIndex());
        return !model.canFetchMore(QModelIndex());
    }));
    EXPECT_EQ(fetchErrors.count(), 1);
    EXPECT_EQ(modelErrors.count(), 0);
    expectRowsBeforeTheLoss(ds, model);
}

// The server refuses a FETCH of the reserve, rows nobody asked for yet: a
// row from 5001 on cannot be computed, or the statement is cancelled while it
// waits there on a lock. That ends the result as the commit's failure would
// have, at once and without a view asking: the dataset takes every row read
// before it, says the error once, and the session comes home out of the
// aborted transaction, fit for the next statement.
TEST(DataSetModel, AReserveTheServerRefusesEndsTheResultAtOnceAsAFailedCommitWould)
{
    const TestDatabase &db = TestDatabase::shared();
    struct Case
    {
        const char *what;
        const char *rest; // the second column from row 5001 on
        const char *error;
    };
    const Case cases[] = {
        {"a row that cannot be computed", "(1 / (g - 5001))::text", "division by zero"},
        {"a cancel", "pg_advisory_lock_shared(4745)::text", "canceling statement"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PgSession s(LogonData{TestDatabase::adminUser(), QString(), db.logonDatabase()});
        s.connect();
        const int pid = s.backendPid();
        HeldLock held(4745);
        DataSet ds(&s, QStringLiteral("select g, case when g > 5000 then %1 end as w"
                                      " from generate_series(1, 30000) g")
                           .arg(QLatin1String(c.rest)));
        ds.open();
        DataSetModel model(&ds);
        QSignalSpy modelErrors(&model, &DataSetModel::errorOccurred);
        QSignalSpy fetchErrors(&ds, &DataSet::fetchFailed);
        if (QByteArrayView(c.error) == "canceling statement") {
            ASSERT_TRUE(db.waitUntilWaitingForALock(pid));
            ASSERT_TRUE(ds.sessionOnLoan());
            db.exec(QStringLiteral("select pg_cancel_backend(%1)").arg(pid));
        }
        ASSERT_TRUE(waitUntil([&] { return fetchErrors.count() > 0 && !ds.sessionOnLoan(); }));
        QApplication::processEvents();
        EXPECT_EQ(fetchErrors.count(), 1);
        EXPECT_EQ(modelErrors.count(), 0);
        EXPECT_TRUE(ds.fetchError().contains(QLatin1String(c.error)))
            << ds.fetchError().toStdString();
        EXPECT_FALSE(model.canFetchMore(QModelIndex()));
        expectRowsBeforeTheLoss(ds, model);
        EXPECT_FALSE(s.inTransaction());
        EXPECT_EQ(s.execute(QStringLiteral("select 7")).scalar().toInt(), 7);
    }
}

// A window that closes while its search's commit stores the rest of a held
// cursor's result (on a worker, with the session on loan) closes at once:
// neither the dataset whose commit it is nor another dataset of the session
// waits for the commit, here held up by a lock. The session comes home once
// the commit is done, and the held cursors of both are closed then.
TEST(DataSet, GoingWhileItsSessionIsOnLoanWaitsForNoCommit)
{
    PgSession s(
        LogonData{TestDatabase::adminUser(), QString(), TestDatabase::shared().logonDatabase()});
    s.connect();
    const int pid = s.backendPid();
    const auto waitsForLock = [pid] {
        return TestDatabase::shared().scalar(
                   QStringLiteral("select wait_event_type from pg_stat_activity where pid = %1")
                       .arg(pid)) == QLatin1String("Lock");
    };
    // Another dataset of the session, with a held cursor open (its first
    // rows read, its own commit back).
    auto other =
        std::make_unique<DataSet>(&s, QStringLiteral("select g from generate_series(1, 1000) g"));
    other->open();
    ASSERT_TRUE(waitUntil([&] { return !s.inTransaction() && !s.lentOut(); }));
    ASSERT_LT(other->rowCount(), 1000);

    HeldLock held(4733);
    auto lending = std::make_unique<DataSet>(
        &s, QStringLiteral("select g, case when g > 100 then pg_advisory_lock_shared(4733)::text "
                           "end as w from generate_series(1, 1000) g"));
    lending->open();
    ASSERT_TRUE(waitUntil([&] { return lending->sessionOnLoan() && waitsForLock(); }));

    for (auto *going : {&other, &lending}) {
        going->reset();
        // Gone while the commit still waits for the lock; the event loop turns.
        EXPECT_TRUE(waitsForLock());
        EXPECT_TRUE(s.lentOut());
        bool queuedRan = false;
        QTimer::singleShot(0, [&] { queuedRan = true; });
        EXPECT_TRUE(waitUntil([&] { return queuedRan; }));
    }

    held.release();
    ASSERT_TRUE(waitUntil([&] { return !s.lentOut(); }));
    EXPECT_FALSE(held.timedOut());
    // (The statement's own unnamed portal is listed too.)
    EXPECT_EQ(s.execute(QStringLiteral("select count(*) from pg_cursors where name <> ''"))
                  .scalar()
                  .toInt(),
              0);
    EXPECT_FALSE(s.inTransaction());
}

// A view that follows the dataset moves its current index off a row that is
// being removed. Cancelling a new row must not let that move post the row:
// the row is gone and nothing reached the table.
// A window that outlives the session it was given: the session goes first,
// idle with every row read, with a held cursor's rows left to read, and
// after the commit of its read transaction has ended on the worker but
// before the session is back home. The dataset forgets the session, keeps
// the rows it has, tells whoever waits for the session's return, and goes
// without reaching it.
TEST(DataSet, ASessionThatGoesFirstIsForgottenAndTheRowsStay)
{
    const struct
    {
        const char *what;
        int rows;
        bool onLoan;
    } cases[] = {{"every row read", 10, false},
                 {"a held cursor with rows left", 1000, false},
                 {"the commit on loan ended, the session not home", 1000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto s = std::make_unique<PgSession>(LogonData{TestDatabase::adminUser(), QString(),
                                                       TestDatabase::shared().logonDatabase()});
        s->connect();
        const int pid = s->backendPid();
        HeldLock held(4734);
        auto ds = std::make_unique<DataSet>(
            s.get(),
            QStringLiteral("select g, case when %1 then pg_advisory_lock_shared(4734)::text "
                           "end as w from generate_series(1, %2) g")
                .arg(c.onLoan ? QStringLiteral("g > 100") : QStringLiteral("false"))
                .arg(c.rows));
        ds->open();
        if (c.onLoan) {
            ASSERT_TRUE(waitUntil([&] {
                return ds->sessionOnLoan() &&
                       TestDatabase::shared().scalar(
                           QStringLiteral(
                               "select wait_event_type from pg_stat_activity where pid = %1")
                               .arg(pid)) == QLatin1String("Lock");
            }));
            held.release();
            // Without turning the event loop: the worker gives the session
            // up, and the news of it waits in the queue.
            while (s->isInUse() || s->ownerThread() != std::thread::id())
                std::this_thread::yield();
            ASSERT_TRUE(ds->sessionOnLoan());
        } else {
            held.release();
            ASSERT_TRUE(waitUntil([&] { return !ds->sessionOnLoan() && !s->lentOut(); }));
        }
        const int rows = ds->rowCount();
        ASSERT_GT(rows, 0);
        bool returned = false;
        QObject::connect(ds.get(), &DataSet::sessionReturned, [&] { returned = true; });

        s.reset();
        EXPECT_EQ(ds->session(), nullptr);
        EXPECT_FALSE(ds->sessionOnLoan());
        EXPECT_FALSE(ds->canFetchMore());
        EXPECT_EQ(ds->rowCount(), rows);
        if (c.onLoan) {
            EXPECT_TRUE(waitUntil([&] { return returned; }));
        }
        ds.reset();
        bool queuedRan = false;
        QTimer::singleShot(0, [&] { queuedRan = true; });
        EXPECT_TRUE(waitUntil([&] { return queuedRan; }));
    }
}

TEST(DataSetModel, CancellingANewRowUnderAViewWritesNothing)
{
    const TestDatabase &db = TestDatabase::shared();
    db.exec(QStringLiteral("create schema if not exists dsui;"
                           "create table if not exists dsui.item (id integer primary key, "
                           "name varchar(40));"
                           "truncate dsui.item;"
                           "insert into dsui.item values (1, 'one'), (2, 'two'), (3, 'three');"));
    PgSession s(LogonData{TestDatabase::adminUser(), QString(), db.logonDatabase()});
    s.connect();
    DataSet ds(&s, QStringLiteral("select id, name from dsui.item order by id"));
    ds.setUpdatingTable(QStringLiteral("dsui.item"));
    ds.setCommitOnPost(true);
    ds.open();
    ds.fetchAll();
    ASSERT_TRUE(waitUntil([&] { return !ds.sessionOnLoan(); }));
    DataSetModel model(&ds);
    QTableView view;
    view.setModel(&model);
    model.followSelection(view.selectionModel());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    for (const bool atEnd : {true, false}) {
        SCOPED_TRACE(atEnd ? "appended" : "inserted");
        ds.moveTo(1);
        atEnd ? ds.append() : ds.insert();
        ds.fieldByName(QStringLiteral("id"))->setValue(99);
        ds.fieldByName(QStringLiteral("name"))->setValue(QStringLiteral("ny"));
        ASSERT_EQ(view.currentIndex().row(), ds.currentRow());
        ds.cancel();
        EXPECT_EQ(ds.state(), DataSetState::Browse);
        EXPECT_EQ(ds.rowCount(), 3);
        EXPECT_EQ(model.rowCount(), 3);
        EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from dsui.item")), QStringLiteral("3"));
        EXPECT_EQ(view.currentIndex().row(), ds.currentRow());
    }
}

TEST(FieldBinding, EditorsFollowTheDataSetAndWriteWhatIsTyped)
{
    auto ds = places();
    QWidget form;
    auto *text = new QLineEdit(&form);
    auto *memo = new QPlainTextEdit(&form);
    auto *error = new QCheckBox(&form);
    auto *date = new QDateEdit(&form);
    auto *combo = new QComboBox(&form);
    combo->addItems({QStringLiteral("0"), QStringLiteral("1")});
    new LineEditBinding(ds.get(), QStringLiteral("stedtekst"), text);
    new MemoBinding(ds.get(), QStringLiteral("stedtekst"), memo);
    new CheckBoxBinding(ds.get(), QStringLiteral("feil"), error, QStringLiteral("1"),
                        QStringLiteral("0"));
    new DateEditBinding(ds.get(), QStringLiteral("dato"), date);
    new ComboBoxBinding(ds.get(), QStringLiteral("feil"), combo);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(text->text(), QStringLiteral("Oslo"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Oslo"));
    EXPECT_FALSE(error->isChecked());
    EXPECT_EQ(date->date(), QDate(2001, 2, 3));
    EXPECT_EQ(combo->currentText(), QStringLiteral("0"));

    ds->next(); // NULL text and date, "1"
    EXPECT_TRUE(text->text().isEmpty());
    EXPECT_TRUE(error->isChecked());
    EXPECT_EQ(date->date(), date->minimumDate());
    EXPECT_EQ(combo->currentText(), QStringLiteral("1"));

    // Typing puts the row into edit state; the post takes what was typed,
    // even before the edit lost focus.
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("Bodø"));
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    QTest::mouseClick(error, Qt::LeftButton);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("feil"))->asString(), QStringLiteral("0"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("0"));
    ds->post();
    EXPECT_EQ(ds->fieldByName(QStringLiteral("stedtekst"))->asString(), QStringLiteral("Bodø"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Bodø"));

    date->setDate(QDate(2020, 5, 17));
    EXPECT_EQ(ds->fieldByName(QStringLiteral("dato"))->asDate(), QDate(2020, 5, 17));
    ds->cancel();
    EXPECT_EQ(date->date(), date->minimumDate());

    // A read-only dataset makes the editors read-only.
    ds->setReadOnly(true);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_FALSE(error->isEnabled());
}

// A date in a line edit is shown and typed as the rest of the program writes
// it (dd.MM.yyyy, with the time of day for a date-time); the ISO form is still
// taken, and what is no date is refused with the text left to mend.
TEST(FieldBinding, ALineEditShowsAndTakesTheNorwegianDate)
{
    DataSet data;
    data.createInMemory({{QStringLiteral("dato"), FieldType::Date, 0},
                         {QStringLiteral("tid"), FieldType::DateTime, 0}});
    data.open();
    data.append();
    data.fieldByName(QStringLiteral("dato"))->setValue(QDate(1907, 6, 5));
    data.fieldByName(QStringLiteral("tid"))->setValue(QDateTime(QDate(2018, 10, 16), QTime(14, 5)));
    data.post();
    QWidget form;
    auto *date = new QLineEdit(&form);
    auto *when = new QLineEdit(&form);
    auto *dateBinding = new LineEditBinding(&data, QStringLiteral("dato"), date);
    new LineEditBinding(&data, QStringLiteral("tid"), when);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(date->text(), QStringLiteral("05.06.1907"));
    EXPECT_EQ(when->text(), QStringLiteral("16.10.2018 14:05"));

    const auto type = [](QLineEdit *Edit, const QString &Text) {
        Edit->setFocus();
        Edit->selectAll();
        QTest::keyClicks(Edit, Text);
        QTest::keyClick(Edit, Qt::Key_Return);
    };
    struct Case
    {
        const char *typed;
        QDate stored;
        const char *shown;
    };
    const Case cases[] = {
        {"15.06.1907", QDate(1907, 6, 15), "15.06.1907"},
        {"1.2.1910", QDate(1910, 2, 1), "01.02.1910"},
        {"1911-03-04", QDate(1911, 3, 4), "04.03.1911"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        type(date, QString::fromLatin1(c.typed));
        data.post();
        EXPECT_EQ(data.fieldByName(QStringLiteral("dato"))->value().toDate(), c.stored);
        EXPECT_EQ(date->text(), QString::fromLatin1(c.shown));
    }
    type(when, QStringLiteral("17.05.2020 08:30"));
    data.post();
    EXPECT_EQ(data.fieldByName(QStringLiteral("tid"))->value().toDateTime(),
              QDateTime(QDate(2020, 5, 17), QTime(8, 30)));
    EXPECT_EQ(when->text(), QStringLiteral("17.05.2020 08:30"));

    type(date, QStringLiteral("31.02.1907"));
    EXPECT_FALSE(dateBinding->lastError().isEmpty());
    EXPECT_EQ(date->text(), QStringLiteral("31.02.1907"));
    data.cancel();
    EXPECT_EQ(date->text(), QStringLiteral("04.03.1911"));
}

// Typing into the editor of an empty dataset starts a new row: the first
// keystroke, which starts it, is kept with the rest.
TEST(FieldBinding, TypingIntoAnEmptyDataSetKeepsTheFirstKeystroke)
{
    struct Case
    {
        const char *name;
        std::function<QWidget *(DataSet *, QWidget *)> make;
        std::function<QString(QWidget *)> text;
    };
    const Case cases[] = {
        {"line edit",
         [](DataSet *Data, QWidget *Form) -> QWidget * {
             auto *edit = new QLineEdit(Form);
             new LineEditBinding(Data, QStringLiteral("stedtekst"), edit);
             return edit;
         },
         [](QWidget *W) { return static_cast<QLineEdit *>(W)->text(); }},
        {"memo",
         [](DataSet *Data, QWidget *Form) -> QWidget * {
             auto *memo = new QPlainTextEdit(Form);
             new MemoBinding(Data, QStringLiteral("stedtekst"), memo);
             return memo;
         },
         [](QWidget *W) { return static_cast<QPlainTextEdit *>(W)->toPlainText(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataSet data;
        data.createInMemory({{QStringLiteral("stedtekst"), FieldType::String, 40}});
        data.open();
        QWidget form;
        QWidget *editor = c.make(&data, &form);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("Bodø"));
        EXPECT_EQ(data.state(), DataSetState::Insert);
        EXPECT_EQ(c.text(editor), QStringLiteral("Bodø"));
        data.post();
        EXPECT_EQ(data.rowCount(), 1);
        EXPECT_EQ(data.fieldByName(QStringLiteral("stedtekst"))->asString(),
                  QStringLiteral("Bodø"));
    }
}

} // namespace
