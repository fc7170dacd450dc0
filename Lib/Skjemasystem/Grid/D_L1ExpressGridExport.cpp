#include "Lib/Skjemasystem/Grid/D_L1ExpressGridExport.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/Services/KAV_ProgressDialog.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace kav {

namespace {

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
    int rowCount() const override { return int(m_rows.size()); }
    bool groupRow(int row, QString *text) const override
    {
        const Row &r = m_rows[row];
        if (r.dataRow >= 0)
            return false;
        *text = m_groupTexts[r.group];
        return true;
    }
    QString displayText(int row, int column) const override
    {
        return m_grid->wholeText(m_rows[row].dataRow, m_columns[column].column);
    }
    void cell(int row, int column, KavExportCell &cell) const override
    {
        const int dataRow = m_rows[row].dataRow;
        const Column &c = m_columns[column];
        if (c.type != KavExportCell::Text && m_dataSet) {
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
        const std::vector<int> shown = m_grid->shownDataSetRows();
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

    KavGrid *m_grid;
    DataSet *m_dataSet;
    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    QStringList m_groupTexts;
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
    write(Grid, SaveAll, FileName, Format::Html);
}

void TdmExpressGridExport::WriteXLSX(KavGrid *Grid, bool SaveAll, const QString &FileName)
{
    KAV_ASSERT(Grid, "WriteXLSX: Grid must be given");
    if (SaveAll)
        fetchAll(Grid, false);
    write(Grid, SaveAll, FileName, Format::Xlsx);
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
        write(grid, saveAll, fileName, format);
    } catch (const EKavAbort &) {
        return false;
    }
    if (!html && m_lastCut > 0)
        L1ShowInformation(CutTextMessage().arg(m_lastCut).arg(m_xlsx.maxCellText));
    return true;
}

bool TdmExpressGridExport::fetchAll(KavGrid *grid, bool showProgress)
{
    DataSet *dataSet = grid->dataSet();
    if (!dataSet || !dataSet->isActive() || !dataSet->canFetchMore())
        return true;
    const int batch = qMax(dataSet->fetchBatchSize(), 1000);
    // A first batch without a window: most results end within it.
    dataSet->fetchMore(batch);
    if (!dataSet->canFetchMore())
        return true;
    if (!showProgress) {
        dataSet->fetchAll();
        return true;
    }

    TKavProgressDialog progress;
    bool stopped = false;
    progress.SetCaption(QStringLiteral("Lagre alle"));
    progress.SetCancelCaption(QStringLiteral("Avbryt"));
    progress.SetMin(0);
    progress.SetMax(0); // the count is not known beforehand
    progress.SetOnCancel([&stopped](TKavProgressDialog *) { stopped = true; });
    progress.SetMessage(QStringLiteral("Henter rader: %1").arg(dataSet->rowCount()));
    progress.SetVisible(true);
    if (OnProgressShown)
        OnProgressShown(&progress);
    while (!stopped && dataSet->canFetchMore()) {
        dataSet->fetchMore(batch);
        progress.SetMessage(QStringLiteral("Henter rader: %1").arg(dataSet->rowCount()));
    }
    progress.SetVisible(false);
    return !stopped;
}

void TdmExpressGridExport::write(KavGrid *grid, bool saveAll, const QString &fileName,
                                 Format format)
{
    const GridSource source(grid, saveAll);
    if (format == Format::Html) {
        KavWriteGridHTML(source, fileName);
    } else {
        m_lastCut = 0;
        m_lastCut = KavWriteGridXLSX(source, fileName, m_xlsx).cutCells;
    }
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
