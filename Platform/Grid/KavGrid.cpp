/*
 * A data-bound grid widget that wraps a tree view with its own header, delegate, row indicator
 * strip and group panel, fed by a KavGridModel over a DataSetModel of the bound dataset. The grid
 * owns its KavGridColumn objects, and their settings reach the view through columnsChanged and
 * applyColumnsToView, both deferred while beginUpdate/endUpdate calls are nested. The view's
 * focused row and the dataset's current row follow each other both ways: m_syncing stops the echo,
 * and m_pendingRow holds a move back while the dataset's session is on loan. In load-all mode the
 * grid groups and sorts locally, rebuilding the model and then restoring focus and selection,
 * which it tracks as dataset rows in m_selectionOrder. Exceptions from dataset calls are caught
 * and sent out as errorOccurred.
 */
#include "Platform/Grid/KavGrid.h"

#include "Platform/DataSet/DataSetModel.h"
#include "Platform/Grid/KavGridDelegate.h"
#include "Platform/Grid/KavGridGroupPanel.h"
#include "Platform/Grid/KavGridHeader.h"
#include "Platform/Grid/KavGridIndicator.h"
#include "Platform/Grid/KavGridModel.h"
#include "Platform/Grid/KavGridView.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace kav {

// --- columns --------------------------------------------------------------------

void KavGridColumn::setFieldName(const QString &name)
{
    // A new field changes the column's data, so the model's columns are rebuilt; inside an update
    // this is only recorded.
    m_fieldName = name;
    m_grid->columnsChanged();
}

void KavGridColumn::setCaption(const QString &caption)
{
    m_caption = caption;
    if (m_grid->m_model)
        emit m_grid->m_model->headerDataChanged(Qt::Horizontal, m_index, m_index);
    QHeaderView *header = m_grid->m_view ? m_grid->m_view->header() : nullptr;
    // Only a width taken over from the section, never set explicitly, grows to fit a longer
    // caption. For example, a width of 60 with a caption hint of 85 becomes 85, plus the grouping
    // indentation when this is the tree column.
    if (m_widthOfSection && header && m_index >= 0 && m_index < header->count()) {
        const int room = header->sectionSizeHint(m_index);
        if (room > m_width) {
            m_width = room;
            // Inside an update the width is only recorded; applyColumnsToView sizes the section at
            // the end.
            if (m_grid->m_updateDepth == 0) {
                m_grid->setSectionWidth(
                    m_index,
                    m_width + (m_index == m_grid->m_treeSection ? m_grid->m_treeExtra : 0));
                m_grid->showSectionWidths();
            }
        }
    }
}

int KavGridColumn::width() const
{
    return m_width;
}

void KavGridColumn::setWidth(int pixels)
{
    // A negative width becomes 0. A width set here is explicit, so a caption no longer widens it.
    // A width of 0 makes the next applyColumnsToView take over the section's current width.
    m_width = std::max(0, pixels);
    m_widthOfSection = false;
    // Within an update the columns are applied to the view at its end.
    if (m_grid->m_updateDepth > 0)
        return;
    // The tree column's section also carries the grouping indentation; the stored width leaves it
    // out, and it is added back here.
    if (m_width > 0 && m_index >= 0 && m_index < m_grid->m_view->header()->count()) {
        m_grid->setSectionWidth(
            m_index, m_width + (m_index == m_grid->m_treeSection ? m_grid->m_treeExtra : 0));
        m_grid->showSectionWidths();
    }
}

void KavGridColumn::setVisible(bool on)
{
    m_visible = on;
    m_grid->applyColumnsToView();
}

void KavGridColumn::setCheckValues(const QVariant &checked, const QVariant &unchecked)
{
    m_checked = checked;
    m_unchecked = unchecked;
}

// The column's position in the grouping order, or -1 when it is not grouped.
int KavGridColumn::groupIndex() const
{
    const auto &g = m_grid->m_grouped;
    const auto it = std::find(g.begin(), g.end(), this);
    return it == g.end() ? -1 : int(it - g.begin());
}

// 1 for ascending and -1 for descending, as stored by sortBy; 0 when the column is not a sort key.
int KavGridColumn::sortDirection() const
{
    for (const auto &[c, dir] : m_grid->m_sorting)
        if (c == this)
            return dir;
    return 0;
}

// --- the grid -----------------------------------------------------------------------

KavGrid::KavGrid(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_groupPanel = new KavGridGroupPanel(this);
    m_groupPanel->hide();
    auto *view = new KavGridView(this);
    m_view = view;
    layout->addWidget(m_groupPanel);
    layout->addWidget(m_view);
    m_indicator = new KavGridIndicator(this, m_view);

    m_model = new KavGridModel(this);
    auto *header = new KavGridHeader(this);
    m_view->setHeader(header);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new KavGridDelegate(this));
    m_view->setUniformRowHeights(true);
    m_view->setRootIsDecorated(false);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells stay read-only until setEditable turns editing on.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setDragEnabled(true);
    m_view->setAcceptDrops(true);
    m_view->viewport()->setAcceptDrops(true);
    m_view->setDropIndicatorShown(false);
    m_view->setExpandsOnDoubleClick(true);
    header->setStretchLastSection(false);

    // A resize by the user becomes the column's explicit width, without the tree indentation, so
    // it survives regrouping. The grid's own resizes go through setSectionWidth, which blocks the
    // header's signals, so they never arrive here.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (KavGridColumn *c = column(section); c && size > 0) {
            c->m_width = std::max(1, size - (section == m_treeSection ? m_treeExtra : 0));
            c->m_widthOfSection = false;
        }
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) { onCurrentChanged(current); });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &KavGrid::onSelectionChanged);
    // Rows below a group that opens or closes move.
    connect(m_view, &QTreeView::expanded, this, &KavGrid::updateIndicator);
    connect(m_view, &QTreeView::collapsed, this, &KavGrid::updateIndicator);
    view->layOutAgain();
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        const int row = dataSetRowOf(index);
        if (row >= 0)
            emit rowDoubleClicked(row);
    });
    // While rebuild or setLoadAllRecords is running (m_restoringSelection), the selection order is
    // kept for restoreView. Any other reset drops the selection and tells listeners if there was
    // one. The delegate's cached pictures and texts belong to the old rows and are dropped as
    // well.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A rebuild puts the selection back itself.
        const bool had = !m_selectionOrder.empty() && !m_restoringSelection;
        if (!m_restoringSelection)
            m_selectionOrder.clear();
        if (auto *d = static_cast<KavGridDelegate *>(m_view->itemDelegate())) {
            d->forgetPictures();
            d->forgetTexts();
        }
        applyColumnsToView();
        if (had)
            emit selectionChanged();
    });
    // Only the pictures of the changed rows are dropped; each row is found under topLeft's parent.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                auto *d = static_cast<KavGridDelegate *>(m_view->itemDelegate());
                for (int r = topLeft.row(); d && r <= bottomRight.row(); ++r)
                    d->forgetPictures(dataSetRowOf(topLeft.siblingAtRow(r)));
            });
    // All cached pictures are dropped, not only those of the rows being removed.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int, int) {
                if (auto *d = static_cast<KavGridDelegate *>(m_view->itemDelegate()))
                    d->forgetPictures();
            });
}

KavGrid::~KavGrid()
{
    // The dataset's handler captures this grid, so it is removed before the grid is torn down.
    releaseUpdateRecord();
    // The view goes before the model it shows.
    delete m_view;
    m_view = nullptr;
}

void KavGrid::setDataSet(DataSet *dataSet)
{
    // Order matters here: the old dataset's signals and handler are detached, the new model is
    // made, every row is fetched in load-all mode, and the grid model switches source. Only then
    // is the old model deleted, once nothing points at it.
    DataSetModel *old = m_dataSetModel;
    if (old && old->dataSet())
        disconnect(old->dataSet(), nullptr, this, nullptr);
    releaseUpdateRecord();
    DataSetModel *made = nullptr;
    if (dataSet) {
        m_updateRecordDataSet = dataSet;
        // The handler commits an editor open on the dataset's current row; its id is kept so
        // releaseUpdateRecord can remove it later.
        m_updateRecordId = dataSet->addUpdateRecordHandler([this] { commitEditorOfCurrentRow(); });
        made = new DataSetModel(dataSet, this);
        connect(made, &DataSetModel::errorOccurred, this, &KavGrid::errorOccurred);
        connect(dataSet, &DataSet::currentRowChanged, this, &KavGrid::onDataSetCurrentRow);
        connect(dataSet, &DataSet::fetchFailed, this, &KavGrid::errorOccurred);
        connect(dataSet, &DataSet::sessionReturned, this, &KavGrid::followPendingRow);
        connect(dataSet, &DataSet::stateChanged, this, &KavGrid::updateIndicator);
        connect(dataSet, &DataSet::currentRowChanged, this, &KavGrid::updateIndicator);
    }
    m_dataSetModel = made;
    // In load-all mode every row is read before the model sees the source, so grouping and sorting
    // cover all of them. A failed fetch is reported through errorOccurred, and the source is still
    // set.
    if (m_loadAll && dataSet && dataSet->isActive())
        guarded([&] { dataSet->fetchAll(); });
    m_model->setSource(made);
    delete old;
}

// --- the indicator column ---------------------------------------------------------

void KavGrid::setIndicatorVisible(bool on)
{
    if (on == m_indicatorVisible)
        return;
    m_indicatorVisible = on;
    static_cast<KavGridView *>(m_view)->layOutAgain();
}

int KavGrid::indicatorWidth() const
{
    return m_indicatorVisible ? KavGridIndicator::kWidth : 0;
}

QWidget *KavGrid::indicator() const
{
    return m_indicator;
}

// Only the dataset's current row gets the edit or insert mark. Otherwise the view's current index
// gives Current, compared by row and parent so that a row with the same number under another
// parent is not marked.
KavGridRowIndicator KavGrid::rowIndicator(const QModelIndex &index) const
{
    if (!index.isValid() || !m_view)
        return KavGridRowIndicator::None;
    const int row = dataSetRowOf(index);
    const DataSet *data = dataSet();
    if (row >= 0 && data && row == data->currentRow()) {
        if (data->state() == DataSetState::Edit)
            return KavGridRowIndicator::Editing;
        if (data->state() == DataSetState::Insert)
            return KavGridRowIndicator::Inserting;
    }
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid() && current.row() == index.row() && current.parent() == index.parent())
        return KavGridRowIndicator::Current;
    return KavGridRowIndicator::None;
}

void KavGrid::placeIndicator()
{
    if (!m_indicator || !m_view)
        return;
    if (!m_indicatorVisible) {
        m_indicator->hide();
        return;
    }
    const QRect rows = m_view->viewport()->geometry();
    const int header = m_view->header()->isHidden() ? 0 : m_view->header()->height();
    // The strip lies just left of the viewport and reaches up over the header. For example, a
    // viewport whose top is at 30 under a 24-pixel header gives a strip that starts at 6 and is 24
    // pixels taller than the rows.
    const QRect strip(rows.left() - KavGridIndicator::kWidth, rows.top() - header,
                      KavGridIndicator::kWidth, rows.height() + header);
    // The geometry is set only when it differs, so repeated calls cause no needless moves.
    if (m_indicator->geometry() != strip)
        m_indicator->setGeometry(strip);
    if (m_indicator->isHidden())
        m_indicator->show();
    m_indicator->update();
}

void KavGrid::updateIndicator()
{
    if (m_indicator && m_indicatorVisible)
        m_indicator->update();
}

DataSet *KavGrid::dataSet() const
{
    return m_dataSetModel ? m_dataSetModel->dataSet() : nullptr;
}

DataSetModel *KavGrid::dataSetModel() const
{
    return m_dataSetModel;
}

// Only std::exception is caught. After its text is sent out as errorOccurred, the call returns
// false and the caller carries on.
bool KavGrid::guarded(const std::function<void()> &work)
{
    try {
        work();
        return true;
    } catch (const std::exception &e) {
        emit errorOccurred(KavErrorText(e));
    }
    return false;
}

// --- columns ----------------------------------------------------------------------

void KavGrid::beginUpdate()
{
    ++m_updateDepth;
}

void KavGrid::endUpdate()
{
    // An endUpdate without a matching beginUpdate is ignored. Column changes recorded during the
    // update are applied once, at the outermost end.
    if (m_updateDepth > 0 && --m_updateDepth == 0 && m_changedInUpdate) {
        m_changedInUpdate = false;
        columnsChanged();
    }
}

void KavGrid::columnsChanged()
{
    if (m_updateDepth > 0) {
        m_changedInUpdate = true;
        return;
    }
    // Indexes are renumbered from vector positions, because removing a column shifts the ones
    // after it.
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_columns[i]->m_index = int(i);
    m_model->resetColumns();
    applyColumnsToView();
}

void KavGrid::applyColumnsToView()
{
    if (!m_view || m_updateDepth > 0)
        return;
    QHeaderView *header = m_view->header();
    // The tree column, which holds the expand marks and the indentation, is the first column in
    // visual order that is visible and not grouped; with none, position 0 is used.
    int tree = -1;
    for (int v = 0; v < header->count() && tree < 0; ++v) {
        const int logical = header->logicalIndex(v);
        const KavGridColumn *c = column(logical);
        if (c && c->visible() && c->groupIndex() < 0)
            tree = logical;
    }
    // A column never sized by us has the section's width as its own, and at
    // least the room of its caption: a layout that gives no width does not
    // clip the caption.
    for (int logical = 0; logical < header->count(); ++logical) {
        KavGridColumn *c = column(logical);
        if (c && c->m_width <= 0 && !header->isSectionHidden(logical)) {
            // m_treeSection and m_treeExtra are still those of the previous apply, which match how
            // the section was sized then. For example, a section of 100 on the old tree column
            // with an extra of 40 and a hint of 70 gives max(1, 60, 70) = 70.
            c->m_width = std::max(
                {1, header->sectionSize(logical) - (logical == m_treeSection ? m_treeExtra : 0),
                 header->sectionSizeHint(logical)});
            c->m_widthOfSection = true;
        }
    }
    // Grouped, the data rows stand one indentation in per group level and one
    // for the expand marks of the top level.
    const bool grouped = m_loadAll && !m_grouped.empty();
    m_treeSection = tree;
    // For example, two grouped columns with an indentation of 20 give 20 * (2 + 1) = 60 extra
    // pixels on the tree column.
    m_treeExtra = grouped ? m_view->indentation() * (int(m_grouped.size()) + 1) : 0;
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        const KavGridColumn *c = column(logical);
        const bool shown = c && c->visible() && c->groupIndex() < 0;
        m_view->setColumnHidden(logical, !shown);
        // A column still without a width, such as a hidden one, leaves its section's size alone.
        const int width =
            c && c->m_width > 0 ? c->m_width + (logical == tree ? m_treeExtra : 0) : 0;
        if (width > 0)
            setSectionWidth(logical, width);
    }
    m_view->setTreePosition(std::max(0, tree));
    // The header shows the first sort column that is not grouped.
    const auto sorted = std::find_if(m_sorting.begin(), m_sorting.end(),
                                     [](const auto &s) { return s.first->groupIndex() < 0; });
    // Outside load-all, rows come in the query's order, so no sort indicator is shown.
    header->setSortIndicatorShown(m_loadAll && sorted != m_sorting.end());
    if (m_loadAll && sorted != m_sorting.end())
        header->setSortIndicator(sorted->first->index(),
                                 sorted->second > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_view->setRootIsDecorated(grouped);
    m_view->setSelectionMode(m_multiSelect ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::SingleSelection);
    if (m_groupPanel)
        m_groupPanel->update();
    showSectionWidths();
    // New rows or columns are laid out before they are painted; a grid kept
    // behind another page of a window shown is laid out when it is shown.
    if (m_view->isVisible() || !m_view->window()->isVisible())
        static_cast<KavGridView *>(m_view)->layOutPending();
}

// Equal sizes are skipped. Signals are blocked so that sectionResized does not take this as a
// user's resize, and the flag lets showSectionWidths lay the view out once after a batch.
void KavGrid::setSectionWidth(int logical, int width)
{
    QHeaderView *header = m_view->header();
    if (header->sectionSize(logical) == width)
        return;
    const QSignalBlocker quiet(header);
    header->resizeSection(logical, width);
    m_sectionsResized = true;
}

void KavGrid::showSectionWidths()
{
    // std::exchange clears the flag as it reads it, so a batch of resizes causes a single layout.
    if (!std::exchange(m_sectionsResized, false))
        return;
    static_cast<KavGridView *>(m_view)->layOutAgain();
    m_view->viewport()->update();
}

KavGridColumn *KavGrid::column(int index) const
{
    return index >= 0 && size_t(index) < m_columns.size() ? m_columns[size_t(index)].get()
                                                          : nullptr;
}

// Field names match without regard to case, and the first match wins.
KavGridColumn *KavGrid::columnByFieldName(const QString &fieldName) const
{
    for (const auto &c : m_columns)
        if (c->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

KavGridColumn *KavGrid::addColumn(KavGridColumnKind kind)
{
    // The index is set at once, because columnsChanged only renumbers later when it is deferred by
    // an update.
    m_columns.push_back(std::unique_ptr<KavGridColumn>(new KavGridColumn(this, kind)));
    m_columns.back()->m_index = int(m_columns.size()) - 1;
    columnsChanged();
    return m_columns.back().get();
}

void KavGrid::removeColumn(KavGridColumn *c)
{
    const auto it = std::find_if(m_columns.begin(), m_columns.end(),
                                 [c](const auto &p) { return p.get() == c; });
    if (it == m_columns.end())
        return;
    // Grouping and sort entries are dropped before the column goes, so neither list keeps a
    // dangling pointer. The column object lives on in keep until after columnsChanged.
    const bool grouped = c->groupIndex() >= 0 || c->sortDirection() != 0;
    m_grouped.erase(std::remove(m_grouped.begin(), m_grouped.end(), c), m_grouped.end());
    m_sorting.erase(std::remove_if(m_sorting.begin(), m_sorting.end(),
                                   [c](const auto &s) { return s.first == c; }),
                    m_sorting.end());
    std::unique_ptr<KavGridColumn> keep = std::move(*it);
    m_columns.erase(it);
    columnsChanged();
    if (grouped)
        emit groupingChanged();
}

void KavGrid::clearColumns()
{
    const bool grouped = !m_grouped.empty() || !m_sorting.empty();
    m_grouped.clear();
    m_sorting.clear();
    // The columns are moved out and live until the function returns, so they still exist while the
    // model and view drop them.
    std::vector<std::unique_ptr<KavGridColumn>> keep = std::move(m_columns);
    m_columns.clear();
    columnsChanged();
    if (grouped)
        emit groupingChanged();
}

void KavGrid::createDefaultColumns()
{
    // Inside one update, each visible field gets a column of its default kind. Name and caption
    // are set on the members directly, so they trigger no update each. Marking the change makes
    // the outermost endUpdate apply the new set.
    beginUpdate();
    clearColumns();
    if (DataSet *ds = dataSet()) {
        for (int i = 0; i < ds->fieldCount(); ++i) {
            const DataSetField *f = ds->field(i);
            if (!f->visible())
                continue;
            KavGridColumn *c = addColumn(KavGridDefaultColumnKind(*f));
            c->m_fieldName = f->name();
            c->m_caption = f->displayLabel();
        }
    }
    m_changedInUpdate = true;
    endUpdate();
}

void KavGrid::bestFitColumns()
{
    const QFontMetrics headerFm(m_view->header()->font());
    const QFontMetrics fm(m_view->font());
    const std::vector<int> rows = shownDataSetRows();
    for (const auto &c : m_columns) {
        const int i = c->index();
        // A width is measured from the header text plus 16, and from each shown row's cell text
        // plus 12; pictures get at least kPictureSize, checks 24, and buttons 18 more. For
        // example, a header of 50 and a longest cell of 90 give max(66, 102) = 102. Every shown
        // row is measured.
        int w = headerFm.horizontalAdvance(m_model->headerData(i, Qt::Horizontal).toString()) + 16;
        switch (c->kind()) {
        case KavGridColumnKind::Picture: w = std::max(w, KavGridDelegate::kPictureSize); break;
        case KavGridColumnKind::Check: w = std::max(w, 24); break;
        default:
            for (int row : rows)
                w = std::max(w, fm.horizontalAdvance(m_model->cellText(row, i)) + 12);
            if (c->kind() == KavGridColumnKind::Button)
                w += 18;
            break;
        }
        c->m_width = w;
        c->m_widthOfSection = false;
        m_view->header()->resizeSection(i, w + (i == m_treeSection ? m_treeExtra : 0));
    }
}

// --- rows and selection -----------------------------------------------------------

std::vector<int> KavGrid::shownDataSetRows() const
{
    return m_model->shownRows();
}

std::vector<int> KavGrid::selectedDataSetRows() const
{
    return m_selectionOrder;
}

int KavGrid::selectedCount() const
{
    return int(m_selectionOrder.size());
}

void KavGrid::selectAll()
{
    m_view->selectAll();
}

void KavGrid::clearSelection()
{
    m_view->clearSelection();
}

void KavGrid::setMultiSelect(bool on)
{
    m_multiSelect = on;
    m_view->setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                                : QAbstractItemView::SingleSelection);
    // On leaving multi-select, only the current row stays selected.
    if (!on && m_selectionOrder.size() > 1) {
        const QModelIndex current = m_view->currentIndex();
        m_view->clearSelection();
        if (current.isValid())
            m_view->selectionModel()->select(current, QItemSelectionModel::Select |
                                                          QItemSelectionModel::Rows);
    }
}

// Keeps m_selectionOrder as dataset rows in the order they were selected; group rows (dataRowOf
// below 0) are never recorded. Nothing is done while rebuild or restoreView sets the selection
// itself.
void KavGrid::onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (m_restoringSelection)
        return;
    QItemSelectionModel *sm = m_view->selectionModel();
    bool changed = false;
    if (!deselected.isEmpty()) {
        // With nothing left selected, the order is cleared without walking the ranges.
        if (!sm->hasSelection()) {
            changed = !m_selectionOrder.empty();
            m_selectionOrder.clear();
        } else {
            std::unordered_set<int> gone;
            for (const QItemSelectionRange &range : deselected)
                for (int r = range.top(); r <= range.bottom(); ++r)
                    if (!sm->rowIntersectsSelection(r, range.parent())) {
                        const int row = m_model->dataRowOf(m_model->index(r, 0, range.parent()));
                        if (row >= 0)
                            gone.insert(row);
                    }
            if (!gone.empty()) {
                m_selectionOrder.erase(std::remove_if(m_selectionOrder.begin(),
                                                      m_selectionOrder.end(),
                                                      [&gone](int r) { return gone.count(r); }),
                                       m_selectionOrder.end());
                changed = true;
            }
        }
    }
    if (!selected.isEmpty()) {
        // A row already selected (other cells of it) is not added again.
        std::unordered_set<int> have;
        bool haveBuilt = false;
        for (const QItemSelectionRange &range : selected)
            for (int r = range.top(); r <= range.bottom(); ++r) {
                const int row = m_model->dataRowOf(m_model->index(r, 0, range.parent()));
                if (row < 0)
                    continue;
                // The lookup set is built at the first data row met once the order is non-empty.
                // It then also catches rows repeated within this same change.
                if (!m_selectionOrder.empty() && !haveBuilt) {
                    have.insert(m_selectionOrder.begin(), m_selectionOrder.end());
                    haveBuilt = true;
                }
                if (haveBuilt && !have.insert(row).second)
                    continue;
                m_selectionOrder.push_back(row);
                changed = true;
            }
    }
    if (changed)
        emit selectionChanged();
}

int KavGrid::focusedDataSetRow() const
{
    return dataSetRowOf(m_view->currentIndex());
}

void KavGrid::onCurrentChanged(const QModelIndex &current)
{
    const int row = dataSetRowOf(current);
    // A focus moved otherwise than by typing starts a new search.
    if (!m_searching)
        m_searchText.clear();
    DataSet *ds = dataSet();
    // Each focus change cancels any earlier pending move, so only the latest focus is followed.
    m_pendingRow = -1;
    // m_syncing keeps this move from coming back through onDataSetCurrentRow.
    if (row >= 0 && ds && !m_syncing && ds->currentRow() != row) {
        if (ds->sessionOnLoan()) {
            // Moving the dataset now would wait on the GUI thread for the
            // commit of its read transaction: it follows once that is done.
            m_pendingRow = row;
        } else {
            m_syncing = true;
            guarded([&] { ds->moveTo(row); });
            m_syncing = false;
        }
    }
    emit focusedRowChanged(row);
}

void KavGrid::followPendingRow()
{
    // Called when the dataset gets its session back. The move happens only if the grid still
    // focuses that row and the dataset is still on another one.
    const int row = m_pendingRow;
    m_pendingRow = -1;
    DataSet *ds = dataSet();
    if (row < 0 || !ds || !ds->isActive() || row != focusedDataSetRow() || ds->currentRow() == row)
        return;
    m_syncing = true;
    guarded([&] { ds->moveTo(row); });
    m_syncing = false;
}

void KavGrid::onDataSetCurrentRow(int row)
{
    if (m_syncing || row < 0 || focusedDataSetRow() == row)
        return;
    // A row the view does not show, such as one not read yet, is not followed.
    const QModelIndex index = indexOfDataSetRow(row);
    if (!index.isValid())
        return;
    m_syncing = true;
    // The focus stays in its current column, or the first one when there is none.
    const int col = std::max(0, m_view->currentIndex().column());
    m_view->selectionModel()->setCurrentIndex(index.siblingAtColumn(col),
                                              QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
    m_syncing = false;
}

bool KavGrid::focusDataSetRow(int row)
{
    QModelIndex index = indexOfDataSetRow(row);
    DataSet *ds = dataSet();
    // Only outside tree mode can the dataset read on to a row not read yet. The result tells
    // whether the view's focus really ended on the row, which fails when moveTo fails or the row
    // is still not shown.
    if (!index.isValid() && !m_model->treeMode() && ds && row >= 0) {
        // A row not read yet: the dataset reads up to it and the view follows.
        bool moved = false;
        guarded([&] { moved = ds->moveTo(row); });
        if (!moved)
            return false;
        index = indexOfDataSetRow(row);
    }
    if (!index.isValid())
        return false;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_view->expand(p);
    const int col = std::max(0, m_view->currentIndex().column());
    m_view->selectionModel()->setCurrentIndex(index.siblingAtColumn(col),
                                              QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
    m_view->scrollTo(index);
    return focusedDataSetRow() == row;
}

bool KavGrid::focusNextDataRow()
{
    const QModelIndex current = m_view->currentIndex();
    // Outside tree mode, dataset rows are the display order, so the next one is row + 1. In tree
    // mode the model's order gives display positions: from a data row at position 4 the focus goes
    // to order[5], and from a group row to its first leaf. With no focus, position 0 is used.
    if (!m_model->treeMode()) {
        const int row = focusedDataSetRow();
        return focusDataSetRow(row + 1);
    }
    const std::vector<int> &order = m_model->order();
    int position = 0;
    if (current.isValid()) {
        const int g = m_model->groupIdOf(current);
        position =
            g >= 0 ? m_model->groupFirstLeaf(g) : m_model->positionOfRow(dataSetRowOf(current)) + 1;
    }
    if (position < 0 || size_t(position) >= order.size())
        return false;
    return focusDataSetRow(order[size_t(position)]);
}

bool KavGrid::focusPreviousDataRow()
{
    const QModelIndex current = m_view->currentIndex();
    if (!m_model->treeMode()) {
        const int row = focusedDataSetRow();
        // Row 0, or no focused row, has nothing before it. In tree mode a group row steps to the
        // data row just before its first leaf.
        return row > 0 && focusDataSetRow(row - 1);
    }
    if (!current.isValid())
        return false;
    const std::vector<int> &order = m_model->order();
    const int g = m_model->groupIdOf(current);
    const int position =
        g >= 0 ? m_model->groupFirstLeaf(g) - 1 : m_model->positionOfRow(dataSetRowOf(current)) - 1;
    if (position < 0 || size_t(position) >= order.size())
        return false;
    return focusDataSetRow(order[size_t(position)]);
}

QString KavGrid::displayText(int dataSetRow, const KavGridColumn *column) const
{
    if (!column || column->grid() != this)
        return QString();
    return m_model->cellText(dataSetRow, column->index());
}

QString KavGrid::wholeText(int dataSetRow, const KavGridColumn *column) const
{
    if (!column || column->grid() != this)
        return QString();
    const KavGridColumnKind kind = column->kind();
    // Memo values give their full text. Blob values give text only when they are not byte arrays;
    // binary ones fall through to the cell text.
    if (kind == KavGridColumnKind::Memo || kind == KavGridColumnKind::Blob) {
        const QVariant v = m_model->rawValue(dataSetRow, column->index());
        // Binary content has no text; it stays "(BLOB)".
        if (kind == KavGridColumnKind::Memo || (!v.isNull() && v.typeId() != QMetaType::QByteArray))
            return v.isNull() ? QString() : v.toString();
    }
    return m_model->cellText(dataSetRow, column->index());
}

int KavGrid::dataSetRowOf(const QModelIndex &index) const
{
    return m_model->dataRowOf(index);
}

QModelIndex KavGrid::indexOfDataSetRow(int row) const
{
    return m_model->indexOfRow(row, 0);
}

QString KavGrid::groupRowText(const QModelIndex &index) const
{
    return m_model->groupCaption(index);
}

bool KavGrid::keyboardSearchColumn(const QString &text)
{
    if (text.isEmpty())
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Letters typed within the application's keyboard input interval extend the search, and a
    // pause starts it again. For example, "a" then "b" quickly searches "ab", while "a" then "a"
    // steps to the next row starting with "a".
    if (now - m_searchTime > QApplication::keyboardInputInterval())
        m_searchText.clear();
    m_searchTime = now;
    // Typing one letter again steps to the next row starting with it.
    if (!(m_searchText.size() == 1 && text.compare(m_searchText, Qt::CaseInsensitive) == 0))
        m_searchText += text;

    const QModelIndex current = m_view->currentIndex();
    int col = current.isValid() ? current.column() : -1;
    // The search uses the focused column, or the first visible one when the focus is missing or
    // hidden.
    if (col < 0 || m_view->isColumnHidden(col))
        for (int c = 0; c < columnCount() && col < 0; ++c)
            if (!m_view->isColumnHidden(c))
                col = c;
    if (col < 0)
        return false;
    const std::vector<int> rows = shownDataSetRows();
    if (rows.empty())
        return false;
    const int focused = dataSetRowOf(current);
    int start = 0;
    if (focused >= 0) {
        // A one-letter search starts after the focused row, so a repeated letter moves on. A
        // longer text may match the focused row itself, so the focus stays while the growing text
        // still fits. The scan wraps around all shown rows.
        start = m_model->positionOfRow(focused);
        if (m_searchText.size() == 1)
            ++start;
    }
    const size_t n = rows.size();
    for (size_t i = 0; i < n; ++i) {
        const int row = rows[(size_t(std::max(0, start)) + i) % n];
        if (m_model->cellText(row, col).startsWith(m_searchText, Qt::CaseInsensitive)) {
            QModelIndex index = indexOfDataSetRow(row);
            for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
                m_view->expand(p);
            // m_searching stops onCurrentChanged from clearing the search text.
            m_searching = true;
            m_view->selectionModel()->setCurrentIndex(index.siblingAtColumn(col),
                                                      QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
            m_searching = false;
            m_view->scrollTo(index);
            return true;
        }
    }
    return false;
}

// --- group mode -------------------------------------------------------------------

void KavGrid::rebuild()
{
    // Focus and selection are remembered as dataset rows, since model indexes do not survive a
    // rebuild; m_restoringSelection keeps the reset handler from clearing the order.
    const int focused = focusedDataSetRow();
    const std::vector<int> selection = m_selectionOrder;
    m_restoringSelection = true;
    m_model->rebuild();
    m_restoringSelection = false;
    applyColumnsToView();
    restoreView(focused, selection);
}

void KavGrid::restoreView(int focused, const std::vector<int> &selection)
{
    QItemSelectionModel *sm = m_view->selectionModel();
    const QModelIndex current = indexOfDataSetRow(focused);
    if (current.isValid()) {
        for (QModelIndex p = current.parent(); p.isValid(); p = p.parent())
            m_view->expand(p);
        const int col = std::max(0, m_view->currentIndex().column());
        // NoUpdate moves the focus without touching the selection, which is set below.
        sm->setCurrentIndex(current.siblingAtColumn(col), QItemSelectionModel::NoUpdate);
        m_view->scrollTo(current);
    }
    // The selected rows in display order, neighbours under one parent as one range.
    std::vector<std::pair<int, QModelIndex>> shown;
    std::vector<int> kept;
    for (int row : selection) {
        const QModelIndex index = indexOfDataSetRow(row);
        if (!index.isValid())
            continue;
        kept.push_back(row);
        shown.emplace_back(m_model->positionOfRow(row), index);
    }
    std::sort(shown.begin(), shown.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    // Sorted by display position, rows that share an internal id and have consecutive row numbers
    // merge into one range over all columns. For example, positions 3, 4 and 5 under one group
    // make one range, and 7 another.
    const int last = m_model->columnCount() - 1;
    QItemSelection ranges;
    for (size_t i = 0; i < shown.size() && last >= 0;) {
        const QModelIndex first = shown[i].second;
        size_t j = i + 1;
        while (j < shown.size() && shown[j].second.internalId() == first.internalId() &&
               shown[j].second.row() == shown[j - 1].second.row() + 1)
            ++j;
        ranges.select(first, shown[j - 1].second.siblingAtColumn(last));
        i = j;
    }
    m_restoringSelection = true;
    sm->select(ranges, QItemSelectionModel::ClearAndSelect);
    m_restoringSelection = false;
    // Rows no longer shown are dropped from the order, and listeners are told only when something
    // was dropped.
    const bool changed = kept != selection;
    m_selectionOrder = std::move(kept);
    if (changed)
        emit selectionChanged();
}

void KavGrid::setLoadAllRecords(bool on)
{
    if (on == m_loadAll)
        return;
    const int focused = focusedDataSetRow();
    const std::vector<int> selection = m_selectionOrder;
    m_restoringSelection = true;
    if (on) {
        m_loadAll = true;
        m_model->setTreeMode(true);
    } else {
        // Leaving load-all ungroups every column, shows it again and drops local sorting, since
        // the query's order then applies.
        while (!m_grouped.empty()) {
            KavGridColumn *c = m_grouped.back();
            m_grouped.pop_back();
            c->m_visible = true;
        }
        m_sorting.clear();
        m_loadAll = false;
        m_model->setTreeMode(false);
    }
    m_restoringSelection = false;
    applyColumnsToView();
    restoreView(focused, selection);
    emit groupingChanged();
}

bool KavGrid::groupPanelVisible() const
{
    // isVisibleTo answers whether the panel would be shown, even while the grid itself is hidden.
    return m_groupPanel->isVisibleTo(const_cast<KavGrid *>(this));
}

void KavGrid::setGroupPanelVisible(bool on)
{
    m_groupPanel->setVisible(on);
}

QWidget *KavGrid::groupPanel() const
{
    return m_groupPanel;
}

void KavGrid::groupBy(KavGridColumn *c, int position)
{
    if (!c || c->grid() != this || !m_loadAll)
        return;
    // A column already grouped is moved to its new place; a position out of range appends. Nothing
    // is done outside load-all.
    m_grouped.erase(std::remove(m_grouped.begin(), m_grouped.end(), c), m_grouped.end());
    if (position < 0 || size_t(position) > m_grouped.size())
        position = int(m_grouped.size());
    m_grouped.insert(m_grouped.begin() + position, c);
    rebuild();
    emit groupingChanged();
}

void KavGrid::ungroup(KavGridColumn *c)
{
    if (!c || c->groupIndex() < 0)
        return;
    m_grouped.erase(std::remove(m_grouped.begin(), m_grouped.end(), c), m_grouped.end());
    m_sorting.erase(std::remove_if(m_sorting.begin(), m_sorting.end(),
                                   [c](const auto &s) { return s.first == c; }),
                    m_sorting.end());
    // An ungrouped column is shown again and loses its sort key.
    c->m_visible = true;
    rebuild();
    emit groupingChanged();
}

std::vector<KavGridColumn *> KavGrid::groupedColumns() const
{
    return m_grouped;
}

void KavGrid::sortBy(KavGridColumn *c, Qt::SortOrder order, bool add)
{
    if (!c || c->grid() != this || !m_loadAll)
        return;
    const int dir = order == Qt::AscendingOrder ? 1 : -1;
    if (!add) {
        // Grouped columns keep their direction; the rest give way.
        std::erase_if(m_sorting, [](const auto &s) { return s.first->groupIndex() < 0; });
    }
    auto it = std::find_if(m_sorting.begin(), m_sorting.end(),
                           [c](const auto &s) { return s.first == c; });
    if (it != m_sorting.end())
        it->second = dir;
    else
        m_sorting.emplace_back(c, dir);
    rebuild();
    emit groupingChanged();
}

void KavGrid::clearSorting(KavGridColumn *c)
{
    if (c)
        std::erase_if(m_sorting, [c](const auto &s) { return s.first == c; });
    else
        m_sorting.clear();
    if (m_loadAll)
        rebuild();
    emit groupingChanged();
}

void KavGrid::onHeaderClicked(int section, Qt::KeyboardModifiers modifiers)
{
    KavGridColumn *c = column(section);
    // Outside load-all the query's ORDER BY holds.
    if (!c || !m_loadAll)
        return;
    // A click on an ascending column sorts it descending; any other click sorts ascending. Shift
    // adds the column to the sort keys instead of replacing the keys that are not grouped.
    const Qt::SortOrder order = c->sortDirection() > 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortBy(c, order, modifiers.testFlag(Qt::ShiftModifier));
}

void KavGrid::expandAll()
{
    m_view->expandAll();
}

void KavGrid::collapseAll()
{
    m_view->collapseAll();
}

void KavGrid::setSummaryFieldName(const QString &fieldName)
{
    m_summaryField = fieldName;
    // A rebuild happens only while rows are grouped; otherwise the setting waits for the next
    // rebuild.
    if (m_loadAll && !m_grouped.empty())
        rebuild();
}

void KavGrid::setSummaryFormat(const QString &format)
{
    m_summaryFormat = format;
    if (m_loadAll && !m_grouped.empty())
        rebuild();
}

void KavGrid::setGroupPanelHint(const QString &text)
{
    m_groupHint = text;
    m_groupPanel->update();
}

void KavGrid::setEditable(bool on)
{
    m_editable = on;
    // Editing starts from the edit key or from a click on a selected cell.
    m_view->setEditTriggers(on ? QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::SelectedClicked
                               : QAbstractItemView::NoEditTriggers);
    m_view->viewport()->update();
}

bool KavGrid::commitOpenEditor()
{
    return static_cast<KavGridView *>(m_view)->commitOpenEditor();
}

void KavGrid::commitEditorOfCurrentRow()
{
    // An editor on another row (the grid follows the dataset's row, so only
    // for a moment) is not this row's to write.
    const DataSet *data = dataSet();
    if (m_view && data && dataSetRowOf(m_view->currentIndex()) == data->currentRow())
        commitOpenEditor();
}

void KavGrid::releaseUpdateRecord()
{
    // Safe to call more than once: the id is reset, and with no dataset nothing is removed.
    if (m_updateRecordDataSet)
        m_updateRecordDataSet->removeUpdateRecordHandler(m_updateRecordId);
    m_updateRecordDataSet = nullptr;
    m_updateRecordId = -1;
}

int KavGrid::pendingPictures() const
{
    auto *d = static_cast<KavGridDelegate *>(m_view->itemDelegate());
    return d ? d->pendingPictures() : 0;
}

void KavGrid::askPicturesInView()
{
    auto *view = static_cast<KavGridView *>(m_view);
    auto *d = static_cast<KavGridDelegate *>(view->itemDelegate());
    std::vector<const KavGridColumn *> pictures;
    for (const auto &col : m_columns)
        if (col->kind() == KavGridColumnKind::Picture && col->visible() &&
            col->asyncPictureLoader())
            pictures.push_back(col.get());
    if (!d || pictures.empty())
        return;
    view->layOutPending();
    const QRect area = view->viewport()->rect();
    // Walks the rows from the top of the viewport down and stops once the first picture column's
    // cell falls below it. Group rows are skipped, and each visible picture cell of a data row is
    // asked for. layOutPending runs first so the rectangles are current.
    for (QModelIndex row = view->indexAt(area.topLeft()); row.isValid();
         row = view->indexBelow(row)) {
        const QRect first = view->visualRect(row.siblingAtColumn(pictures.front()->index()));
        if (!first.isValid() || first.top() > area.bottom())
            break;
        if (dataSetRowOf(row) < 0)
            continue;
        for (const KavGridColumn *col : pictures) {
            const QModelIndex cell = row.siblingAtColumn(col->index());
            const QRect rect = view->visualRect(cell);
            if (rect.isValid() && rect.intersects(area))
                d->askPicture(cell, rect, col);
        }
    }
}

std::size_t KavGrid::memoryUsage() const
{
    // An estimate: the model, the selection order by capacity, and the delegate's caches.
    std::size_t bytes = m_model->memoryUsage() + m_selectionOrder.capacity() * sizeof(int);
    if (auto *d = static_cast<KavGridDelegate *>(m_view->itemDelegate()))
        bytes += d->memoryUsage();
    return bytes;
}

KavGridColumnKind KavGridDefaultColumnKind(const DataSetField &field)
{
    // A lookup field gets a lookup column whatever its type. Booleans get checks, both date types
    // get date columns, memo and large-object types get blob columns, and everything else gets
    // text.
    if (field.kind() == FieldKind::Lookup)
        return KavGridColumnKind::Lookup;
    switch (field.type()) {
    case FieldType::Boolean: return KavGridColumnKind::Check;
    case FieldType::Date:
    case FieldType::DateTime: return KavGridColumnKind::Date;
    case FieldType::Memo:
    case FieldType::FmtMemo:
    case FieldType::OraClob:
    case FieldType::OraBlob:
    case FieldType::Blob: return KavGridColumnKind::Blob;
    default: return KavGridColumnKind::Text;
    }
}

} // namespace kav
