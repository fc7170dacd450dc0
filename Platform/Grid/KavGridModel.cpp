/*
 * Puts a DataSetModel's rows in the grid's columns, either flat, row for row as in the source, or
 * as a tree of group rows over sorted data rows. In tree mode all rows are read; m_order holds
 * data row numbers in display order, m_position its inverse, and m_groups a tree of groups each
 * covering one contiguous range of m_order, with m_leafGroups the groups whose children are data
 * rows, by their first position. Grid columns are mapped to field and source column numbers by
 * resolveFields at each reset. Source signals are forwarded row for row when flat and rebuild the
 * tree in tree mode, while m_resetting stops forwarding during a reset already open.
 */
#include "Platform/Grid/KavGridModel.h"

#include "Platform/DataSet/DataSetModel.h"
#include "Platform/KavDateText.h"
#include "Platform/KavExceptions.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <numeric>

namespace kav {

KavGridModel::KavGridModel(KavGrid *grid) : QAbstractItemModel(grid), m_grid(grid) {}

KavGridModel::~KavGridModel() = default;

DataSet *KavGridModel::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

KavGridColumn *KavGridModel::gridColumn(int column) const
{
    // Only columns known at the last reset are answered; a column the grid gained since gives null
    // until the next reset.
    return column < columnCount() ? m_grid->column(column) : nullptr;
}

void KavGridModel::setSource(DataSetModel *source)
{
    // Old connections go before the source changes, all inside one reset, so no signal of the old
    // source reaches this model after views see the new one.
    beginResetModel();
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_source = source;
    resolveFields();
    if (m_tree)
        buildTree();
    connectSource();
    endResetModel();
}

void KavGridModel::connectSource()
{
    if (!m_source)
        return;
    DataSetModel *s = m_source;
    if (DataSet *ds = s->dataSet())
        m_connections.push_back(connect(ds, &QObject::destroyed, this, [this] {
            // The rows went with the dataset.
            beginResetModel();
            // Fresh vectors free their memory, unlike clear; the column maps keep their size so
            // columnCount does not change without the views told.
            m_order = std::vector<int>();
            m_position = std::vector<int>();
            m_groups = std::vector<Group>();
            m_leafGroups = std::vector<int>();
            m_fieldIndex.assign(m_fieldIndex.size(), -1);
            m_sourceIndex.assign(m_sourceIndex.size(), -1);
            endResetModel();
        }));
    m_connections.push_back(connect(s, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The flag makes the reset begin once only, and tells modelReset that it is already open
        // and the row handlers to stand aside.
        if (!m_resetting) {
            m_resetting = true;
            beginResetModel();
        }
    }));
    m_connections.push_back(connect(s, &QAbstractItemModel::modelReset, this, [this] {
        // Fields are made anew at every open.
        if (!m_resetting)
            beginResetModel();
        m_resetting = true;
        resolveFields();
        if (m_tree)
            buildTree();
        m_resetting = false;
        endResetModel();
        // Reopened in load-all mode: the rest of the rows are read once the
        // dataset has finished opening.
        if (m_tree && dataSet() && dataSet()->isActive() && dataSet()->canFetchMore())
            QMetaObject::invokeMethod(this, &KavGridModel::readAll, Qt::QueuedConnection);
    }));
    // Rows inserted or removed: passed on one to one, or (in load-all mode)
    // the tree made anew.
    using RowsSignal = decltype(&QAbstractItemModel::rowsInserted);
    // Joins one about-to signal and its done signal. The source is flat, so its parent index is
    // ignored and flat rows pass with the same numbers; in tree mode any insert or remove moves
    // rows between groups, so it opens a reset at the about-to signal and rebuilds the tree when
    // done.
    auto forwardRows = [this, s](RowsSignal about, RowsSignal done,
                                 void (KavGridModel::*beginFlat)(const QModelIndex &, int, int),
                                 void (KavGridModel::*endFlat)()) {
        m_connections.push_back(
            connect(s, about, this, [this, beginFlat](const QModelIndex &, int first, int last) {
                // During this model's own reset the rows are counted afresh at its end.
                if (m_resetting)
                    return;
                if (m_tree)
                    beginResetModel();
                else
                    (this->*beginFlat)(QModelIndex(), first, last);
            }));
        m_connections.push_back(
            connect(s, done, this, [this, endFlat](const QModelIndex &, int, int) {
                if (m_resetting)
                    return;
                if (m_tree) {
                    buildTree();
                    endResetModel();
                } else {
                    (this->*endFlat)();
                }
            }));
    };
    forwardRows(&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsInserted,
                &KavGridModel::beginInsertRows, &KavGridModel::endInsertRows);
    forwardRows(&QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsRemoved,
                &KavGridModel::beginRemoveRows, &KavGridModel::endRemoveRows);
    m_connections.push_back(
        connect(s, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    if (m_resetting || columnCount() == 0)
                        return;
                    const int last = columnCount() - 1;
                    // Reported row by row because in tree mode the source rows of one range may
                    // lie in different groups; indexOfRow places each, and the whole row of grid
                    // columns is marked since source columns do not map one to one.
                    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
                        const QModelIndex first = indexOfRow(r, 0);
                        if (first.isValid())
                            emit dataChanged(first, first.siblingAtColumn(last));
                    }
                }));
}

void KavGridModel::resolveFields()
{
    const int n = m_grid->columnCount();
    m_fieldIndex.assign(size_t(n), -1);
    m_sourceIndex.assign(size_t(n), -1);
    DataSet *ds = dataSet();
    if (!ds)
        return;
    // Columns without a field name keep -1 in both maps. A field number is only looked up in an
    // active dataset, while the source column is looked up for every named column.
    for (int c = 0; c < n; ++c) {
        const QString &name = m_grid->column(c)->fieldName();
        if (name.isEmpty())
            continue;
        if (const DataSetField *f = ds->isActive() ? ds->findField(name) : nullptr)
            m_fieldIndex[size_t(c)] = f->index();
        m_sourceIndex[size_t(c)] = m_source->columnOf(name);
    }
}

void KavGridModel::resetColumns()
{
    beginResetModel();
    resolveFields();
    if (m_tree)
        buildTree();
    endResetModel();
}

int KavGridModel::fieldIndexOf(int column) const
{
    return column >= 0 && size_t(column) < m_fieldIndex.size() ? m_fieldIndex[size_t(column)] : -1;
}

int KavGridModel::sourceColumnOf(int column) const
{
    return column >= 0 && size_t(column) < m_sourceIndex.size() ? m_sourceIndex[size_t(column)]
                                                                : -1;
}

void KavGridModel::setTreeMode(bool on)
{
    // Setting the mode it already has does nothing, and no reset is sent.
    if (on == m_tree)
        return;
    beginResetModel();
    // Raised so the rows fetchAll appends are not forwarded while the tree is made.
    m_resetting = true;
    m_tree = on;
    if (on) {
        if (m_source && dataSet() && dataSet()->isActive()) {
            try {
                // A failed read is reported through the grid and the tree is built from the rows
                // read so far.
                dataSet()->fetchAll();
            } catch (const EKavError &e) {
                emit m_grid->errorOccurred(e.message());
            }
        }
        buildTree();
    } else {
        m_order = std::vector<int>();
        m_position = std::vector<int>();
        m_groups = std::vector<Group>();
        m_leafGroups = std::vector<int>();
        m_levels = 0;
    }
    m_resetting = false;
    endResetModel();
}

void KavGridModel::readAll()
{
    DataSet *ds = dataSet();
    // Without rows left to read no reset is sent.
    if (!m_tree || !ds || !ds->isActive() || !ds->canFetchMore())
        return;
    beginResetModel();
    m_resetting = true;
    try {
        ds->fetchAll();
    } catch (const EKavError &e) {
        emit m_grid->errorOccurred(e.message());
    }
    buildTree();
    m_resetting = false;
    endResetModel();
}

void KavGridModel::rebuild()
{
    if (!m_tree)
        return;
    beginResetModel();
    buildTree();
    endResetModel();
}

int KavGridModel::dataRowCount() const
{
    if (!m_source)
        return 0;
    DataSet *ds = dataSet();
    // The smaller of the two counts, so no row beyond either is looked up.
    return ds && ds->isActive() ? std::min(m_source->rowCount(), ds->rowCount()) : 0;
}

void KavGridModel::buildTree()
{
    const int n = dataRowCount();
    m_order.resize(size_t(n));
    // Starts as display order equal to row order: 0, 1, 2 and so on.
    std::iota(m_order.begin(), m_order.end(), 0);
    m_groups.clear();
    m_leafGroups.clear();

    // The keys: the grouped columns first, then the sort columns.
    std::vector<KavGridSortKey> keys;
    std::vector<int> keyColumns;
    DataSet *ds = dataSet();
    // A grouped column takes its direction from the sort list, ascending when it is not sorted.
    auto directionOf = [this](KavGridColumn *c) {
        for (const auto &[col, dir] : m_grid->m_sorting)
            if (col == c)
                return dir;
        return 0;
    };
    if (ds) {
        // Grouped columns come first and in group order, then the other sort columns; so after
        // sorting each group is one contiguous run of m_order, sorted within by the rest.
        for (KavGridColumn *c : m_grid->m_grouped) {
            keys.emplace_back();
            keys.back().extract(*ds, fieldIndexOf(c->index()), n);
            keys.back().descending = directionOf(c) < 0;
            keyColumns.push_back(c->index());
        }
        for (const auto &[c, dir] : m_grid->m_sorting) {
            if (c->groupIndex() >= 0)
                continue;
            keys.emplace_back();
            keys.back().extract(*ds, fieldIndexOf(c->index()), n);
            keys.back().descending = dir < 0;
        }
    }
    kavGridSortRows(m_order, keys);

    m_position.resize(size_t(n));
    // The inverse of m_order: order 2, 0, 1 gives positions 1, 2, 0.
    for (int p = 0; p < n; ++p)
        m_position[size_t(m_order[size_t(p)])] = p;

    m_levels = int(m_grid->m_grouped.size());
    Group root;
    root.count = n;
    m_groups.push_back(std::move(root));
    // Without grouping the root is the only leaf group, all rows directly under it.
    if (m_levels == 0 || !ds) {
        m_levels = 0;
        m_leafGroups.push_back(0);
        return;
    }
    // Non-null values of the summary field, summed over display positions.
    std::vector<int> prefix;
    const DataSetField *summary =
        m_grid->m_summaryField.isEmpty() ? nullptr : ds->findField(m_grid->m_summaryField);
    if (summary) {
        prefix.resize(size_t(n) + 1);
        prefix[0] = 0;
        // Read in row order (the rows' memory one after the other), summed in
        // display order.
        const int fi = summary->index();
        std::vector<char> present(static_cast<size_t>(n));
        for (int r = 0; r < n; ++r)
            present[size_t(r)] = ds->valueAt(r, fi).isNull() ? 0 : 1;
        for (int p = 0; p < n; ++p)
            prefix[size_t(p) + 1] = prefix[size_t(p)] + present[size_t(m_order[size_t(p)])];
    }
    // Only the grouped keys split groups; the sort keys have done their part.
    keys.resize(size_t(m_levels));
    split(0, keys, prefix);
}

// Cuts the group's range into runs of rows equal on this level's key, each becoming a child group
// that is split again at the next level. Children are made left to right and depth first, so leaf
// groups are listed in order of their first position, as indexOfRow's binary search needs.
void KavGridModel::split(int groupId, const std::vector<KavGridSortKey> &keys,
                         const std::vector<int> &nonNullPrefix)
{
    // m_groups is read by index each time, as push_back below may move its elements.
    const int level = m_groups[size_t(groupId)].level;
    if (level == m_levels) {
        m_leafGroups.push_back(groupId);
        return;
    }
    const KavGridSortKey &key = keys[size_t(level)];
    KavGridColumn *column = m_grid->m_grouped[size_t(level)];
    const QString caption = column->caption().isEmpty() ? column->fieldName() : column->caption();
    const int begin = m_groups[size_t(groupId)].first;
    const int end = begin + m_groups[size_t(groupId)].count;
    int p = begin;
    while (p < end) {
        const int firstRow = m_order[size_t(p)];
        int q = p + 1;
        while (q < end && key.equal(firstRow, m_order[size_t(q)]))
            ++q;
        Group g;
        g.parent = groupId;
        g.row = int(m_groups[size_t(groupId)].children.size());
        g.level = level + 1;
        g.first = p;
        g.count = q - p;
        // The value shown is the run's first row's text; every row of the run is equal on the key.
        g.caption = caption + QStringLiteral(": ") + cellText(firstRow, column->index());
        if (!nonNullPrefix.empty()) {
            QString summary = m_grid->m_summaryFormat;
            // Each # in the summary format becomes the run's count of non-null values, for
            // instance 3.
            summary.replace(QLatin1Char('#'),
                            QString::number(nonNullPrefix[size_t(q)] - nonNullPrefix[size_t(p)]));
            g.caption += summary;
        }
        // The new group's id is its place in m_groups before it is appended.
        const int id = int(m_groups.size());
        m_groups.push_back(std::move(g));
        m_groups[size_t(groupId)].children.push_back(id);
        split(id, keys, nonNullPrefix);
        p = q;
    }
}

int KavGridModel::childCount(int groupId) const
{
    const Group &g = m_groups[size_t(groupId)];
    // An inner group's children are groups; a leaf group's are its count of data rows.
    return g.level < m_levels ? int(g.children.size()) : g.count;
}

int KavGridModel::groupIdOf(const QModelIndex &index) const
{
    if (!m_tree || !index.isValid())
        return -1;
    // An index's internal id is its parent group, and its row picks the child group; under a leaf
    // group the index is a data row and gives -1.
    const Group &parent = m_groups[size_t(index.internalId())];
    if (parent.level >= m_levels)
        return -1;
    return parent.children[size_t(index.row())];
}

QModelIndex KavGridModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return QModelIndex();
    if (!m_tree) {
        if (parent.isValid() || row >= rowCount())
            return QModelIndex();
        // Every flat row has internal id 0, as root children have in tree mode.
        return createIndex(row, column, quintptr(0));
    }
    if (m_groups.empty())
        return QModelIndex();
    // The top level lies under the root, group 0.
    const int g = parent.isValid() ? groupIdOf(parent) : 0;
    if (g < 0 || row >= childCount(g))
        return QModelIndex();
    return createIndex(row, column, quintptr(g));
}

QModelIndex KavGridModel::parent(const QModelIndex &child) const
{
    // Id 0 means a child of the root, which has no parent index; otherwise the parent's index is
    // its row in its own parent, at column 0.
    if (!m_tree || !child.isValid() || child.internalId() == 0)
        return QModelIndex();
    const Group &g = m_groups[size_t(child.internalId())];
    return createIndex(g.row, 0, quintptr(g.parent));
}

int KavGridModel::rowCount(const QModelIndex &parent) const
{
    if (!m_tree)
        return parent.isValid() || !dataSet() ? 0 : m_source->rowCount();
    if (m_groups.empty())
        return 0;
    if (!parent.isValid())
        return childCount(0);
    // Only column 0 of a group row has children.
    if (parent.column() > 0)
        return 0;
    const int g = groupIdOf(parent);
    return g < 0 ? 0 : childCount(g);
}

int KavGridModel::columnCount(const QModelIndex &) const
{
    // The columns as of the last reset: a change within the grid's
    // beginUpdate/endUpdate shows at endUpdate.
    return int(m_fieldIndex.size());
}

bool KavGridModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

int KavGridModel::dataRowOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    if (!m_tree)
        return index.row();
    const Group &parent = m_groups[size_t(index.internalId())];
    if (parent.level < m_levels)
        return -1;
    // A leaf group's child row counts from the group's first position into m_order.
    return m_order[size_t(parent.first + index.row())];
}

bool KavGridModel::isGroup(const QModelIndex &index) const
{
    return groupIdOf(index) >= 0;
}

int KavGridModel::positionOfRow(int row) const
{
    if (!m_tree)
        return row;
    return row >= 0 && size_t(row) < m_position.size() ? m_position[size_t(row)] : -1;
}

QModelIndex KavGridModel::indexOfRow(int row, int column) const
{
    if (row < 0)
        return QModelIndex();
    if (!m_tree)
        return row < rowCount() ? index(row, column) : QModelIndex();
    const int p = positionOfRow(row);
    if (p < 0 || m_leafGroups.empty())
        return QModelIndex();
    // The last leaf group starting at or before the position.
    auto it = std::upper_bound(m_leafGroups.begin(), m_leafGroups.end(), p,
                               [this](int pos, int g) { return pos < m_groups[size_t(g)].first; });
    if (it == m_leafGroups.begin())
        return QModelIndex();
    const int g = *(it - 1);
    return createIndex(p - m_groups[size_t(g)].first, column, quintptr(g));
}

QString KavGridModel::groupCaption(const QModelIndex &index) const
{
    const int g = groupIdOf(index);
    return g < 0 ? QString() : m_groups[size_t(g)].caption;
}

std::vector<int> KavGridModel::shownRows() const
{
    // A copy of the display order; flat, the rows stand in their own order.
    if (m_tree)
        return m_order;
    std::vector<int> rows(static_cast<size_t>(rowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

QVariant KavGridModel::rawValue(int row, int column) const
{
    DataSet *ds = dataSet();
    const int fi = fieldIndexOf(column);
    // Any row or field out of range, or a read that throws, gives a null value.
    if (!ds || fi < 0 || !ds->isActive() || row < 0 || row >= ds->rowCount() ||
        fi >= ds->fieldCount())
        return QVariant();
    try {
        return ds->valueAt(row, fi);
    } catch (const EKavError &) {
        return QVariant();
    }
}

namespace {

bool memoType(FieldType t)
{
    return t == FieldType::Memo || t == FieldType::FmtMemo || t == FieldType::OraClob;
}

} // namespace

QString KavGridModel::cellText(int row, int column) const
{
    const KavGridColumn *col = gridColumn(column);
    if (!col)
        return QString();
    const QVariant v = rawValue(row, column);
    if (v.isNull())
        return QString();
    switch (col->kind()) {
    case KavGridColumnKind::Memo: {
        const QString t = v.toString();
        const qsizetype nl = t.indexOf(QLatin1Char('\n'));
        // A memo shows its first line only, trimmed.
        return nl < 0 ? t : t.left(nl).trimmed();
    }
    case KavGridColumnKind::Blob: {
        const DataSet *ds = dataSet();
        const int fi = fieldIndexOf(column);
        // Text in a blob column whose field is of a memo type shows as (MEMO), bytes or any other
        // type as (BLOB).
        const bool memo =
            v.typeId() != QMetaType::QByteArray && ds && fi >= 0 && memoType(ds->field(fi)->type());
        return memo ? QStringLiteral("(MEMO)") : QStringLiteral("(BLOB)");
    }
    case KavGridColumnKind::Picture: return QString();
    case KavGridColumnKind::Check: {
        // A bool field is taken as it is; any other value is on when its text equals the checked
        // value's.
        const bool on = v.typeId() == QMetaType::Bool
                            ? v.toBool()
                            : v.toString() == col->checkedValue().toString();
        return on ? QStringLiteral("1") : QStringLiteral("0");
    }
    default: return KavValueText(v);
    }
}

QVariant KavGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Group rows have only their caption, as text for the group role and as tooltip.
    if (m_tree && isGroup(index)) {
        switch (role) {
        case GroupCaptionRole:
        case Qt::ToolTipRole: return groupCaption(index);
        case DataSetRowRole: return -1;
        default: return QVariant();
        }
    }
    const int row = dataRowOf(index);
    const KavGridColumn *col = gridColumn(index.column());
    if (row < 0 || !col)
        return QVariant();
    switch (role) {
    case DataSetRowRole: return row;
    case Qt::EditRole: return rawValue(row, index.column());
    case Qt::DisplayRole:
        // Check and picture cells show no text.
        if (col->kind() == KavGridColumnKind::Check || col->kind() == KavGridColumnKind::Picture)
            return QVariant();
        return cellText(row, index.column());
    case Qt::ToolTipRole:
        if (col->kind() == KavGridColumnKind::Memo) {
            const QVariant v = rawValue(row, index.column());
            return v.isNull() ? QVariant() : QVariant(v.toString());
        }
        return QVariant();
    case Qt::CheckStateRole: {
        if (col->kind() != KavGridColumnKind::Check)
            return QVariant();
        const QVariant v = rawValue(row, index.column());
        if (v.isNull())
            return m_grid->m_editable && !col->readOnly() ? QVariant(Qt::Unchecked) : QVariant();
        return cellText(row, index.column()) == QLatin1String("1") ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::TextAlignmentRole: {
        if (col->kind() != KavGridColumnKind::Text && col->kind() != KavGridColumnKind::Lookup)
            return QVariant();
        const DataSet *ds = dataSet();
        const int fi = fieldIndexOf(index.column());
        if (ds && fi >= 0 && isNumericFieldType(ds->field(fi)->type()))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    }
    default: return QVariant();
    }
}

const DataSetField *KavGridModel::pickListField(int column) const
{
    const KavGridColumn *col = gridColumn(column);
    const DataSet *ds = dataSet();
    const int fi = fieldIndexOf(column);
    if (!col || col->kind() != KavGridColumnKind::Lookup || !ds || fi < 0)
        return nullptr;
    const DataSetField *field = ds->field(fi);
    // Only a lookup with a single key field on each side gets a pick list; keys listed with ; do
    // not.
    if (field->kind() != FieldKind::Lookup || !field->lookupDataSet() ||
        field->lookupKeyFields().contains(QLatin1Char(';')) ||
        field->lookupDataSetKeyFields().contains(QLatin1Char(';')))
        return nullptr;
    return field;
}

bool KavGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int row = dataRowOf(index);
    const KavGridColumn *col = gridColumn(index.column());
    const int sc = sourceColumnOf(index.column());
    if (row < 0 || !col || sc < 0 || !m_source || !(flags(index) & Qt::ItemIsEditable))
        return false;
    if (const DataSetField *lookup = pickListField(index.column())) {
        // A lookup shows what its key finds: the key chosen is what is written.
        if (role != Qt::EditRole)
            return false;
        // The key chosen is written to the source column named by the lookup's key field, trimmed.
        const int key = m_source->columnOf(lookup->lookupKeyFields().trimmed());
        const bool done = m_source->setData(m_source->index(row, key), value, Qt::EditRole);
        // In tree mode the whole shown row is also marked changed.
        if (done && m_tree)
            emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
        return done;
    }
    QVariant stored = value;
    if (role == Qt::CheckStateRole) {
        if (col->kind() != KavGridColumnKind::Check)
            return false;
        const bool on = value.toInt() == Qt::Checked;
        const DataSet *ds = dataSet();
        const int fi = fieldIndexOf(index.column());
        // A Boolean field stores true or false; any other field stores the column's checked or
        // unchecked value.
        if (ds && fi >= 0 && ds->field(fi)->type() == FieldType::Boolean)
            stored = on;
        else
            stored = on ? col->checkedValue() : col->uncheckedValue();
    } else if (role != Qt::EditRole) {
        return false;
    }
    const bool done = m_source->setData(m_source->index(row, sc), stored, Qt::EditRole);
    if (done && m_tree) {
        emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
    }
    return done;
}

QVariant KavGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    const KavGridColumn *col = gridColumn(section);
    if (!col)
        return QVariant();
    if (!col->caption().isEmpty())
        return col->caption();
    const DataSet *ds = dataSet();
    const int fi = fieldIndexOf(section);
    // Caption first, then the field's display label, then the field name when no field is found.
    return ds && fi >= 0 ? ds->field(fi)->displayLabel() : col->fieldName();
}

Qt::ItemFlags KavGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Group rows are neither editable, checkable nor draggable.
    if (m_tree && isGroup(index))
        return f;
    f |= Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled;
    // The tree view asks twice for every row at each layout of all its rows
    // (only whether a row can have children): a grid that edits nothing
    // answers without looking its columns up.
    if (!m_grid->m_editable)
        return f;
    const KavGridColumn *col = gridColumn(index.column());
    int sc = sourceColumnOf(index.column());
    // A lookup column is editable where its key field is.
    if (const DataSetField *lookup = sc >= 0 ? pickListField(index.column()) : nullptr)
        sc = m_source ? m_source->columnOf(lookup->lookupKeyFields().trimmed()) : -1;
    if (col && !col->readOnly() && sc >= 0 && m_source &&
        (m_source->flags(m_source->index(dataRowOf(index), sc)) & Qt::ItemIsEditable)) {
        f |= Qt::ItemIsEditable;
        if (col->kind() == KavGridColumnKind::Check)
            f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

bool KavGridModel::canFetchMore(const QModelIndex &parent) const
{
    // A non-negative limit stops fetching once that many rows are shown; tree mode never fetches
    // here, as it reads all rows itself.
    if (m_layoutFetchLimit >= 0 && rowCount() >= m_layoutFetchLimit)
        return false;
    return !m_tree && !parent.isValid() && m_source && m_source->canFetchMore(QModelIndex());
}

void KavGridModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // The tree view lays out all its rows again for every batch appended at
    // its end. A batch of at least a share of the rows shown keeps those
    // layouts, over a result read to its end, in proportion to its rows
    // (about kLayoutShare row visits a row) instead of their square; the
    // first rows come in the dataset's own batches.
    constexpr int kLayoutShare = 64;
    // With 6400 rows shown the batch is at least 100 rows, or the dataset's own batch size if that
    // is larger.
    m_source->setFetchBatchSize(std::max(dataSet()->fetchBatchSize(), rowCount() / kLayoutShare));
    m_source->fetchMore(QModelIndex());
}

std::size_t KavGridModel::memoryUsage() const
{
    // Capacities rather than sizes, as that is what is held; captions at two bytes per character.
    std::size_t bytes = (m_order.capacity() + m_position.capacity() + m_leafGroups.capacity() +
                         m_fieldIndex.capacity() + m_sourceIndex.capacity()) *
                        sizeof(int);
    bytes += m_groups.capacity() * sizeof(Group);
    for (const Group &g : m_groups)
        bytes += g.children.capacity() * sizeof(int) + size_t(g.caption.capacity()) * 2;
    return bytes;
}

} // namespace kav
