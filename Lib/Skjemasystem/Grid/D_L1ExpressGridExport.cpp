#include "Lib/Skjemasystem/Grid/D_L1ExpressGridExport.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/Services/KAV_ProgressDialog.h"
#include "Lib/Services/KavWorker.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace kav {

namespace {

struct FeedSlice;

// The grid as the writers read it: its visible columns in view order, and
// the chosen data rows in display order with the group rows above them.
class GridSource : public IKavGridExportSource
{
public:
    GridSource(KavGrid *grid, bool saveAll) : m_grid(grid), m_dataSet(grid->dataSet())
    {
        collectColumns();
        collectRows(saveAll);
    }

    int columnCount() const override { return int(m_columns.size()); }
    QString caption(int column) const override { return m_columns[column].column->caption(); }
    int rowCount() const override { return int(m_plain ? m_shown.size() : m_rows.size()); }
    bool groupRow(int row, QString *text) const override
    {
        if (m_plain)
            return false;
        const Row &r = m_rows[row];
        if (r.dataRow >= 0)
            return false;
        *text = m_groupTexts[r.group];
        return true;
    }
    QString displayText(int row, int column) const override
    {
        return m_grid->wholeText(dataRowAt(row), m_columns[column].column);
    }
    void cell(int row, int column, KavExportCell &cell) const override
    {
        const int dataRow = dataRowAt(row);
        const Column &c = m_columns[column];
        if (c.type != KavExportCell::Text && m_dataSet && dataRow < m_dataSet->rowCount()) {
            const QVariant v = m_dataSet->valueAt(dataRow, c.field);
            if (v.isNull()) {
                cell.type = KavExportCell::Empty;
                return;
            }
            if (c.type == KavExportCell::Number) {
                bool ok = false;
                const double d = v.toDouble(&ok);
                // Whole numbers a double cannot hold exactly stay text.
                if (ok && std::isfinite(d) && std::fabs(d) <= 9007199254740992.0) {
                    cell.type = KavExportCell::Number;
                    cell.number = d;
                    return;
                }
            } else {
                const QDateTime dt =
                    v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
                if (dt.isValid()) {
                    cell.type = c.type;
                    cell.dateTime = dt;
                    return;
                }
            }
        }
        cell.text = m_grid->wholeText(dataRow, c.column);
        cell.type = cell.text.isEmpty() ? KavExportCell::Empty : KavExportCell::Text;
    }

    // The grid and its dataset are still those the rows were chosen from.
    bool intact() const { return m_grid && m_grid->dataSet() == m_dataSet; }

    // Row `row` into `slice`: the cells with their types (the spreadsheet)
    // or as texts (the HTML page).
    void readRow(int row, bool typed, FeedSlice &slice) const;

private:
    struct Column
    {
        const KavGridColumn *column;
        int field = -1;                                 // dataset field index, for typed cells
        KavExportCell::Type type = KavExportCell::Text; // Text, Number, Date or DateTime
    };
    struct Row
    {
        int dataRow = -1; // -1: a group row
        int group = -1;   // index into m_groupTexts
    };

    int dataRowAt(int row) const { return m_plain ? m_shown[size_t(row)] : m_rows[row].dataRow; }

    void collectColumns()
    {
        QHeaderView *header = m_grid->view() ? m_grid->view()->header() : nullptr;
        std::vector<std::pair<int, const KavGridColumn *>> order;
        for (int i = 0; i < m_grid->columnCount(); ++i) {
            const KavGridColumn *column = m_grid->column(i);
            if (!column->visible())
                continue;
            int visual = column->index();
            if (header && column->index() < header->count()) {
                if (header->isSectionHidden(column->index()))
                    continue;
                visual = header->visualIndex(column->index());
            }
            order.emplace_back(visual, column);
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[visual, column] : order) {
            Column c{column};
            const DataSetField *field =
                m_dataSet ? m_dataSet->findField(column->fieldName()) : nullptr;
            if (field && field->kind() != FieldKind::Lookup) {
                const KavGridColumnKind kind = column->kind();
                if (kind == KavGridColumnKind::Text && isNumericFieldType(field->type()))
                    c.type = KavExportCell::Number;
                else if ((kind == KavGridColumnKind::Text || kind == KavGridColumnKind::Date) &&
                         field->type() == FieldType::Date)
                    c.type = KavExportCell::Date;
                else if ((kind == KavGridColumnKind::Text || kind == KavGridColumnKind::Date) &&
                         field->type() == FieldType::DateTime)
                    c.type = KavExportCell::DateTime;
                if (c.type != KavExportCell::Text)
                    c.field = field->index();
            }
            m_columns.push_back(c);
        }
    }

    void collectRows(bool saveAll)
    {
        std::vector<int> shown = m_grid->shownDataSetRows();
        if (saveAll && m_grid->groupedColumns().empty()) {
            // Every row as shown, without groups: the shown rows themselves
            // (a million rows are not copied on the GUI thread).
            m_shown = std::move(shown);
            m_plain = true;
            return;
        }
        QSet<int> selected;
        if (!saveAll) {
            const std::vector<int> rows = m_grid->selectedDataSetRows();
            selected = QSet<int>(rows.begin(), rows.end());
        }
        const auto wanted = [&](int dataRow) { return saveAll || selected.contains(dataRow); };

        if (!m_grid->groupedColumns().empty() && m_grid->view() && m_grid->view()->model() &&
            collectGrouped(shown, wanted))
            return;
        m_rows.clear();
        m_groupTexts.clear();
        m_rows.reserve(saveAll ? shown.size() : size_t(selected.size()));
        for (const int r : shown)
            if (wanted(r))
                m_rows.push_back(Row{r, -1});
    }

    // Walks the view's tree in display order: group rows (data row -1) with
    // their captions, data rows as the grid maps them. False when the tree
    // lacks a shown row (then the rows go out without their groups).
    bool collectGrouped(const std::vector<int> &shown, const std::function<bool(int)> &wanted)
    {
        const QAbstractItemModel *model = m_grid->view()->model();
        size_t dataRows = 0;
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            const int n = model->rowCount(parent);
            for (int i = 0; i < n; ++i) {
                const QModelIndex index = model->index(i, 0, parent);
                const int dataRow = m_grid->dataSetRowOf(index);
                if (dataRow >= 0) {
                    ++dataRows;
                    if (wanted(dataRow))
                        m_rows.push_back(Row{dataRow, -1});
                    continue;
                }
                const size_t at = m_rows.size();
                m_rows.push_back(Row{-1, int(m_groupTexts.size())});
                m_groupTexts.append(m_grid->groupRowText(index));
                walk(index);
                // A group without a chosen row is left out.
                if (m_rows.size() == at + 1) {
                    m_rows.pop_back();
                    m_groupTexts.removeLast();
                }
            }
        };
        walk(QModelIndex());
        return dataRows == shown.size();
    }

    QPointer<KavGrid> m_grid;
    DataSet *m_dataSet;
    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    QStringList m_groupTexts;
    bool m_plain = false; // the rows are m_shown, no group rows
    std::vector<int> m_shown;
};

// ---------------------------------------------------------------- the feed
//
// The writer runs on a worker and never touches the grid: the GUI thread reads
// the rows in slices of a millisecond or so between its other events and
// hands them over through the feed, which holds a bounded number of rows.

struct FeedSlice
{
    int first = 0;
    int count = 0;
    std::vector<KavExportCell> cells; // count x columns
    std::vector<int> groups;          // per row: index into groupTexts, -1 a data row
    QStringList groupTexts;
};

void GridSource::readRow(int row, bool typed, FeedSlice &slice) const
{
    const int columns = columnCount();
    QString group;
    if (groupRow(row, &group)) {
        slice.groups.push_back(int(slice.groupTexts.size()));
        slice.groupTexts.append(group);
        slice.cells.resize(slice.cells.size() + size_t(columns));
    } else {
        slice.groups.push_back(-1);
        for (int c = 0; c < columns; ++c) {
            KavExportCell &out = slice.cells.emplace_back();
            if (typed) {
                cell(row, c, out);
            } else {
                out.type = KavExportCell::Text;
                out.text = displayText(row, c);
            }
        }
    }
    ++slice.count;
}

class ExportFeed
{
public:
    static constexpr int kMaxRows = 16384; // rows held at most

    // GUI thread. False when the feed is full; then `onRoom` is called (on
    // the worker) once the writer has taken enough.
    bool hasRoom()
    {
        std::lock_guard lock(m_mutex);
        if (m_held < kMaxRows)
            return true;
        m_wantRoom = true;
        return false;
    }
    void push(FeedSlice slice)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held += slice.count;
            m_slices.push_back(std::move(slice));
        }
        m_changed.notify_one();
    }

    // Worker: the next slice; EKavAbort when stopped meanwhile.
    FeedSlice take()
    {
        FeedSlice slice;
        bool room = false;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopped || !m_slices.empty(); });
            if (m_stopped)
                throw EKavAbort();
            slice = std::move(m_slices.front());
            m_slices.pop_front();
            m_held -= slice.count;
            if (m_wantRoom && m_held <= kMaxRows / 2) {
                m_wantRoom = false;
                room = true;
            }
        }
        m_taken.fetch_add(slice.count, std::memory_order_relaxed);
        if (room && onRoom)
            onRoom();
        return slice;
    }

    // Any thread: a waiting writer gives up.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

    int taken() const { return m_taken.load(std::memory_order_relaxed); }

    std::function<void()> onRoom; // set before the worker starts

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<FeedSlice> m_slices;
    int m_held = 0;
    bool m_wantRoom = false;
    bool m_stopped = false;
    std::atomic<int> m_taken{0};
};

// The table as the writer on the worker reads it: the captions copied at the
// start, the rows from the feed in order (each row is read once).
class FeedSource : public IKavGridExportSource
{
public:
    FeedSource(ExportFeed &feed, QStringList captions, int rows)
        : m_feed(feed), m_captions(std::move(captions)), m_rows(rows)
    {}

    int columnCount() const override { return int(m_captions.size()); }
    QString caption(int column) const override { return m_captions[column]; }
    int rowCount() const override { return m_rows; }
    bool groupRow(int row, QString *text) const override
    {
        const int g = slice(row).groups[size_t(row - m_slice.first)];
        if (g < 0)
            return false;
        *text = m_slice.groupTexts[g];
        return true;
    }
    QString displayText(int row, int column) const override
    {
        return std::move(cellAt(row, column).text);
    }
    void cell(int row, int column, KavExportCell &cell) const override
    {
        cell = std::move(cellAt(row, column));
    }

private:
    const FeedSlice &slice(int row) const
    {
        while (row >= m_slice.first + m_slice.count)
            m_slice = m_feed.take();
        return m_slice;
    }
    KavExportCell &cellAt(int row, int column) const
    {
        slice(row);
        return m_slice.cells[size_t(row - m_slice.first) * m_captions.size() + size_t(column)];
    }

    ExportFeed &m_feed;
    QStringList m_captions;
    int m_rows;
    mutable FeedSlice m_slice;
};

bool endsWithXls(const QString &fileName)
{
    return fileName.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive);
}

} // namespace

TdmExpressGridExport::TdmExpressGridExport(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmExpressGridExport"));
}

QStringList TdmExpressGridExport::HtmlFilters()
{
    return {QStringLiteral("HTML (*.htm *.html)")};
}

QStringList TdmExpressGridExport::ExcelFilters()
{
    return {QStringLiteral("Excel (*.xlsx)")};
}

QString TdmExpressGridExport::XlsNameQuestion()
{
    return QStringLiteral(
        "Filen \"%1\" blir lagret som et Excel-regneark i det nye formatet (.xlsx), selv om "
        "navnet slutter på .xls. Excel kan da varsle om at innholdet ikke stemmer med "
        "filtypen.\n\nVil du lagre filen med dette navnet likevel?");
}

QString TdmExpressGridExport::CutTextMessage()
{
    return QStringLiteral("Teksten i %1 celle(r) var lengre enn %2 tegn, som er det en celle i et "
                          "regneark kan holde. Disse tekstene er kuttet i den lagrede filen.");
}

bool TdmExpressGridExport::SaveGridAsHTML(KavGrid *Grid, bool SaveAll)
{
    KAV_ASSERT(Grid, "SaveGridAsHTML: Grid must be given");
    return save(Grid, SaveAll, Format::Html);
}

bool TdmExpressGridExport::SaveGridAsExcel(KavGrid *Grid, bool SaveAll)
{
    KAV_ASSERT(Grid, "SaveGridAsExcel: Grid must be given");
    return save(Grid, SaveAll, Format::Xlsx);
}

void TdmExpressGridExport::WriteHTML(KavGrid *Grid, bool SaveAll, const QString &FileName)
{
    KAV_ASSERT(Grid, "WriteHTML: Grid must be given");
    if (SaveAll)
        fetchAll(Grid, false);
    write(Grid, SaveAll, FileName, Format::Html, false);
}

void TdmExpressGridExport::WriteXLSX(KavGrid *Grid, bool SaveAll, const QString &FileName)
{
    KAV_ASSERT(Grid, "WriteXLSX: Grid must be given");
    if (SaveAll)
        fetchAll(Grid, false);
    write(Grid, SaveAll, FileName, Format::Xlsx, false);
}

bool TdmExpressGridExport::save(KavGrid *grid, bool saveAll, Format format)
{
    const bool html = format == Format::Html;
    const std::optional<QString> chosen = KavSelectSaveFile(
        html ? QStringLiteral("Lagre som HTML") : QStringLiteral("Lagre som Excel regneark"),
        m_lastFolder, html ? HtmlFilters() : ExcelFilters(),
        html ? HtmlDefaultSuffix() : ExcelDefaultSuffix());
    if (!chosen || chosen->isEmpty())
        return false;
    const QString fileName = *chosen;
    m_lastFolder = QFileInfo(fileName).absolutePath();

    if (!html && endsWithXls(fileName)) {
        const KavDialogAnswer answer =
            presentDialog(kavDialogRequest(TMsgDlgType::mtWarning,
                                           XlsNameQuestion().arg(QFileInfo(fileName).fileName()))
                              .withButtons({kavYesCaption(), kavNoCaption()}, 1, 1));
        if (answer.button != 0)
            return false;
    }

    if (saveAll && !fetchAll(grid, true))
        return false;
    try {
        write(grid, saveAll, fileName, format, true);
    } catch (const EKavAbort &) {
        return false;
    }
    if (!html && m_lastCut > 0)
        L1ShowInformation(CutTextMessage().arg(m_lastCut).arg(m_xlsx.maxCellText));
    return true;
}

bool TdmExpressGridExport::fetchAll(KavGrid *grid, bool showProgress)
{
    if (!showProgress) {
        DataSet *dataSet = grid->dataSet();
        if (dataSet && dataSet->isActive() && dataSet->canFetchMore())
            dataSet->fetchAll();
        return true;
    }
    return KavExpressGrid_FetchAllRows(grid, QStringLiteral("Lagre alle"), OnProgressShown);
}

bool KavExpressGrid_FetchAllRows(KavGrid *Grid, const QString &Caption,
                                 const std::function<void(TKavProgressDialog *)> &OnShown)
{
    KAV_ASSERT(Grid, "KavExpressGrid_FetchAllRows: Grid must be given");
    DataSet *dataSet = Grid->dataSet();
    if (!dataSet || !dataSet->isActive() || !dataSet->canFetchMore())
        return true;
    const int batch = qMax(dataSet->fetchBatchSize(), 1000);
    // A first batch without a window: most results end within it.
    dataSet->fetchMore(batch);
    if (!dataSet->canFetchMore())
        return true;

    TKavProgressDialog progress;
    bool stopped = false;
    progress.SetCaption(Caption);
    progress.SetCancelCaption(QStringLiteral("Avbryt"));
    progress.SetMin(0);
    progress.SetMax(0); // the count is not known beforehand
    progress.SetOnCancel([&stopped](TKavProgressDialog *) { stopped = true; });
    progress.SetMessage(QStringLiteral("Henter rader: %1").arg(dataSet->rowCount()));
    progress.SetVisible(true);
    if (OnShown)
        OnShown(&progress);
    while (!stopped && dataSet->canFetchMore()) {
        dataSet->fetchMore(batch);
        progress.SetMessage(QStringLiteral("Henter rader: %1").arg(dataSet->rowCount()));
    }
    progress.SetVisible(false);
    return !stopped;
}

void TdmExpressGridExport::write(KavGrid *grid, bool saveAll, const QString &fileName,
                                 Format format, bool showProgress)
{
    // Rows read per turn of the GUI thread: at most this many, and no longer
    // than about a millisecond, so the windows keep painting.
    constexpr int kSliceRows = 2048;
    constexpr qint64 kSliceNs = 1'000'000;

    m_lastCut = 0; // nothing cut until a spreadsheet has been written whole

    const GridSource source(grid, saveAll);
    const bool typed = format == Format::Xlsx;
    const int rows = source.rowCount();
    QStringList captions;
    for (int c = 0; c < source.columnCount(); ++c)
        captions.append(source.caption(c));

    struct Outcome
    {
        std::exception_ptr error; // the writer's (EKavAbort when stopped)
        KavXlsxResult xlsx;
    };
    const auto feed = std::make_shared<ExportFeed>();
    const auto outcome = std::make_shared<Outcome>();
    std::exception_ptr readError; // the GUI thread's, while reading the grid
    bool gridGone = false;
    bool ended = false;
    int next = 0;

    QObject run; // receives the worker's calls while this export runs
    QEventLoop loop;
    QTimer step; // reads the next slice
    step.setInterval(0);
    QTimer tick; // shows how far the writer has come
    tick.setInterval(100);
    std::unique_ptr<TKavProgressDialog> progress;
    // Declared last: it is joined before anything the work or its calls use goes.
    KavWorker worker(QStringLiteral("KavGridExport"));

    const auto writing = [rows](int done) {
        return done < rows ? QStringLiteral("Skriver rader: %1 av %2").arg(done).arg(rows)
                           : QStringLiteral("Fullfører filen ...");
    };
    if (showProgress && rows > kSliceRows) {
        progress = std::make_unique<TKavProgressDialog>();
        progress->SetCaption(saveAll ? QStringLiteral("Lagre alle")
                                     : QStringLiteral("Lagre markerte"));
        progress->SetCancelCaption(QStringLiteral("Avbryt"));
        progress->SetMin(0);
        progress->SetMax(rows);
        progress->SetMessage(writing(0));
        progress->SetOnCancel([&worker](TKavProgressDialog *p) {
            worker.requestStop();
            p->SetCancelEnabled(false);
            p->messageLabel()->setText(QStringLiteral("Avbryter ..."));
        });
        progress->SetVisible(true);
        QObject::connect(&tick, &QTimer::timeout, &run, [&] {
            if (!worker.stopRequested()) {
                progress->progressBar()->setValue(feed->taken());
                progress->messageLabel()->setText(writing(feed->taken()));
            }
        });
        tick.start();
    }

    // The writer takes what the GUI thread has read; when the feed is full
    // the reading pauses until the writer has taken half of it.
    feed->onRoom = [&run, &step] { KavPostTo(&run, [&step] { step.start(); }); };
    QObject::connect(&step, &QTimer::timeout, &run, [&] {
        try {
            if (worker.stopRequested() || next >= rows) {
                step.stop();
                return;
            }
            if (!source.intact()) {
                // The window went while its rows were read: nothing is written.
                gridGone = true;
                worker.requestStop();
                step.stop();
                return;
            }
            if (!feed->hasRoom()) {
                step.stop();
                return;
            }
            FeedSlice slice;
            slice.first = next;
            QElapsedTimer clock;
            clock.start();
            while (next < rows && slice.count < kSliceRows) {
                source.readRow(next++, typed, slice);
                if ((slice.count & 15) == 0 && clock.nsecsElapsed() >= kSliceNs)
                    break;
            }
            feed->push(std::move(slice));
            if (next >= rows)
                step.stop();
            if (OnWriteProgress)
                OnWriteProgress(progress.get(), next, rows);
        } catch (...) {
            if (!readError)
                readError = std::current_exception();
            worker.requestStop();
            step.stop();
        }
    });

    const KavXlsxOptions options = m_xlsx;
    worker.start(
        [feed, outcome, captions, rows, fileName, typed, options](std::stop_token token) {
            // A stop wakes a writer that waits for rows.
            std::stop_callback wake(token, [feed] { feed->stop(); });
            try {
                FeedSource table(*feed, captions, rows);
                const KavExportContinue proceed = [&token] { return !token.stop_requested(); };
                if (typed)
                    outcome->xlsx = KavWriteGridXLSX(table, fileName, options, proceed);
                else
                    KavWriteGridHTML(table, fileName, proceed);
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        [&] {
            ended = true;
            loop.quit();
        },
        &run);
    step.start();
    if (!ended)
        loop.exec();
    step.stop();
    tick.stop();
    worker.wait();
    progress.reset();

    if (readError)
        std::rethrow_exception(readError);
    if (gridGone)
        throw EKavAbort();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    m_lastCut = outcome->xlsx.cutCells;
}

TdmExpressGridExport *dmExpressGridExport()
{
    static QPointer<TdmExpressGridExport> instance;
    if (!instance) {
        KAV_ASSERT(QCoreApplication::instance(),
                   "dmExpressGridExport: the application object must exist");
        instance = new TdmExpressGridExport(QCoreApplication::instance());
    }
    return instance;
}

} // namespace kav
