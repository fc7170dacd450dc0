#include "Platform/DataSet/DataSetModel.h"

#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QItemSelectionModel>

#include <utility>

namespace kav {

DataSetModel::DataSetModel(DataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent), m_dataSet(dataSet)
{
    KAV_ASSERT(dataSet != nullptr, "DataSetModel: no dataset");
    rebuildColumns();
    m_rows = dataSet->isActive() ? dataSet->rowCount() : 0;

    connect(dataSet, &DataSet::aboutToReset, this, [this] { beginReset(); });
    connect(dataSet, &DataSet::dataReset, this, [this] { endReset(); });
    connect(dataSet, &DataSet::fieldsChanged, this, [this] {
        // Within a reset (a viewer labelling the fields of a dataset just
        // opened) the reset's end tells the views of it.
        if (m_resetting)
            return;
        // A field's label changed, say: with the same columns shown, in the
        // same read-only state, the views are told that the headers and
        // cells may read otherwise. A reset would lay each view out and
        // repaint it anew.
        if (!m_changing && m_dataSet && m_dataSet->readOnly() == m_readOnly &&
            m_dataSet->state() == DataSetState::Browse && shownColumns() == m_columns &&
            m_rows == (m_dataSet->isActive() ? m_dataSet->rowCount() : 0)) {
            const int columns = int(m_columns.size());
            if (columns > 0) {
                emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
                if (m_rows > 0)
                    emit dataChanged(index(0, 0), index(m_rows - 1, columns - 1));
            }
            return;
        }
        beginReset();
        endReset();
    });
    connect(dataSet, &DataSet::rowsAboutToBeInserted, this, [this](int first, int last) {
        if (m_resetting)
            return;
        m_changing = true;
        beginInsertRows(QModelIndex(), first, last);
    });
    connect(dataSet, &DataSet::rowsInserted, this, [this](int first, int last) {
        if (m_resetting)
            return;
        m_rows += last - first + 1;
        endInsertRows();
        m_changing = false;
    });
    connect(dataSet, &DataSet::rowsAboutToBeRemoved, this, [this](int first, int last) {
        if (m_resetting)
            return;
        m_changing = true;
        beginRemoveRows(QModelIndex(), first, last);
    });
    connect(dataSet, &DataSet::rowsRemoved, this, [this](int first, int last) {
        if (m_resetting)
            return;
        m_rows -= last - first + 1;
        endRemoveRows();
        m_changing = false;
    });
    connect(dataSet, &DataSet::rowChanged, this, [this](int row) {
        if (m_resetting || row < 0 || row >= m_rows || m_columns.isEmpty())
            return;
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
    // A view that asked for rows while the session was on loan gets them
    // as soon as a fetch need not wait for the commit.
    const auto fetchAsked = [this] {
        if (!std::exchange(m_fetchAskedOnLoan, false))
            return;
        fetchMore(QModelIndex());
    };
    connect(dataSet, &DataSet::fetchFailed, this, [this] { m_fetchFailureTold = true; });
    connect(dataSet, &DataSet::sessionReturned, this, fetchAsked);
    connect(dataSet, &DataSet::rowsReadAhead, this, fetchAsked);
    connect(dataSet, &DataSet::currentRowChanged, this, [this](int row) {
        if (!m_selection || m_syncing || row < 0 || row >= m_rows)
            return;
        m_syncing = true;
        const int column = qMax(0, m_selection->currentIndex().column());
        m_selection->setCurrentIndex(index(row, qMin(column, columnCount() - 1)),
                                     QItemSelectionModel::ClearAndSelect |
                                         QItemSelectionModel::Rows);
        m_syncing = false;
    });
}

DataSetModel::~DataSetModel() = default;

QList<int> DataSetModel::shownColumns() const
{
    QList<int> columns;
    if (!m_dataSet)
        return columns;
    for (int i = 0; i < m_dataSet->fieldCount(); ++i)
        if (m_dataSet->field(i)->visible())
            columns << i;
    return columns;
}

void DataSetModel::rebuildColumns()
{
    m_columns = shownColumns();
    m_readOnly = m_dataSet && m_dataSet->readOnly();
}

void DataSetModel::beginReset()
{
    if (m_resetting)
        return;
    m_resetting = true;
    beginResetModel();
}

void DataSetModel::endReset()
{
    if (!m_resetting)
        beginResetModel();
    rebuildColumns();
    m_rows = (m_dataSet && m_dataSet->isActive()) ? m_dataSet->rowCount() : 0;
    m_fetchAskedOnLoan = false;
    m_resetting = false;
    endResetModel();
}

DataSetField *DataSetModel::fieldAt(int column) const
{
    if (!m_dataSet || column < 0 || column >= m_columns.size() ||
        m_columns.at(column) >= m_dataSet->fieldCount())
        return nullptr;
    return m_dataSet->field(m_columns.at(column));
}

int DataSetModel::columnOf(const QString &fieldName) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (DataSetField *f = fieldAt(c);
            f && f->name().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void DataSetModel::fail(const QString &message) const
{
    m_lastError = message;
    emit const_cast<DataSetModel *>(this)->errorOccurred(message);
}

bool DataSetModel::guarded(const std::function<void()> &work) const
{
    // Views call the model from event handlers, where an exception must not
    // go: the refusal becomes a signal the window shows.
    try {
        work();
        return true;
    } catch (const std::exception &e) {
        fail(KavErrorText(e));
    }
    return false;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_dataSet || !m_dataSet->isActive() ||
        index.row() >= m_dataSet->rowCount() || index.row() >= m_rows)
        return QVariant();
    const DataSetField *field = fieldAt(index.column());
    if (!field)
        return QVariant();
    if (role == FieldNameRole)
        return field->name();
    if (role == Qt::TextAlignmentRole)
        return isNumericFieldType(field->type()) ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                                 : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != IsNullRole &&
        role != Qt::BackgroundRole && role != Qt::ToolTipRole)
        return QVariant();

    QVariant value;
    if (!guarded([&] { value = m_dataSet->valueAt(index.row(), field->index()); }))
        return QVariant();
    const bool null = !value.isValid() || value.isNull();
    switch (role) {
    case IsNullRole: return null;
    case Qt::BackgroundRole: return null ? QVariant(m_nullBackground) : QVariant();
    case Qt::EditRole: return value;
    case Qt::ToolTipRole:
        return value.typeId() == QMetaType::QString && value.toString().size() > 60 ? value
                                                                                    : QVariant();
    default: break;
    }
    if (null)
        return m_nullText.isEmpty() ? QVariant() : QVariant(m_nullText);
    return KavValueText(value);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        const DataSetField *field = fieldAt(section);
        if (!field)
            return QVariant();
        if (role == Qt::DisplayRole)
            return field->displayLabel();
        if (role == FieldNameRole)
            return field->name();
        return QVariant();
    }
    if (role == Qt::DisplayRole && section >= 0 && section < m_rows)
        return section + 1;
    return QVariant();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const DataSetField *field = fieldAt(index.column());
    if (m_dataSet && !m_dataSet->readOnly() && field && field->kind() == FieldKind::Data &&
        !field->readOnly())
        f |= Qt::ItemIsEditable;
    return f;
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_dataSet ||
        !(flags(index) & Qt::ItemIsEditable))
        return false;
    DataSetField *field = fieldAt(index.column());
    return guarded([&] {
        if (m_dataSet->currentRow() != index.row())
            m_dataSet->moveTo(index.row());
        if (m_dataSet->state() == DataSetState::Browse)
            m_dataSet->edit();
        field->setValue(value);
    });
}

bool DataSetModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count != 1 || !m_dataSet || row < 0 || row > m_rows)
        return false;
    return guarded([&] {
        if (row >= m_dataSet->rowCount() && !m_dataSet->canFetchMore()) {
            m_dataSet->append();
        } else {
            m_dataSet->moveTo(row);
            m_dataSet->insert();
        }
    });
}

bool DataSetModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count < 1 || !m_dataSet || row < 0 || row + count > m_rows)
        return false;
    return guarded([&] {
        for (int i = 0; i < count; ++i) {
            m_dataSet->moveTo(row);
            m_dataSet->remove();
        }
    });
}

bool DataSetModel::canFetchMore(const QModelIndex &parent) const
{
    // While rows are being announced (a listener of rowsInserted asking for
    // more), a fetch would start a second change inside the first: it waits
    // for the next ask.
    return !parent.isValid() && !m_changing && !m_resetting && m_dataSet && m_dataSet->isActive() &&
           m_dataSet->canFetchMore();
}

void DataSetModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // The fetch would wait for the commit of the read transaction or for a
    // FETCH ahead of it: the worker is asked for the rows, and the fetch is
    // done once it need not wait. Only a fetch is a wish for rows; a view
    // asks canFetchMore at every pass of its geometry whether its last row
    // shows or not.
    const int rows = m_batch > 0 ? m_batch : m_dataSet->fetchBatchSize();
    if (!m_dataSet->fetchWithoutWait()) {
        m_dataSet->fetchAhead(rows);
        m_fetchAskedOnLoan = true;
        return;
    }
    // A wish kept from before is served by this fetch.
    m_fetchAskedOnLoan = false;
    // A fetch that fails says so itself (DataSet::fetchFailed, which a grid
    // passes on as this model's refusals): said again here, a window would
    // hear it twice.
    m_fetchFailureTold = false;
    try {
        m_dataSet->fetchMore(rows);
    } catch (const std::exception &e) {
        if (m_fetchFailureTold)
            m_lastError = KavErrorText(e);
        else
            fail(KavErrorText(e));
    }
}

bool DataSetModel::submit()
{
    if (!m_dataSet || !m_dataSet->isActive())
        return true;
    const DataSetState s = m_dataSet->state();
    if (s != DataSetState::Edit && s != DataSetState::Insert)
        return true;
    return guarded([&] { m_dataSet->post(); });
}

void DataSetModel::revert()
{
    if (m_dataSet && m_dataSet->isActive())
        guarded([&] { m_dataSet->cancel(); });
}

void DataSetModel::followSelection(QItemSelectionModel *selection)
{
    if (m_selection)
        disconnect(m_selection, nullptr, this, nullptr);
    m_selection = selection;
    if (!selection)
        return;
    connect(selection, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (m_syncing || !current.isValid() || !m_dataSet || !m_dataSet->isActive())
                    return;
                m_syncing = true;
                const bool moved = guarded([&] { m_dataSet->moveTo(current.row()); });
                // A refused move (the row being left could not be posted)
                // keeps the view on the row the dataset is on.
                if (!moved && previous.isValid())
                    m_selection->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
                m_syncing = false;
            });
}

} // namespace kav
