#pragma once

// A Qt table model over a dataset: one row per dataset row, one column per
// visible field. Rows come from the dataset as the view scrolls
// (canFetchMore/fetchMore); edits go through the dataset's states (a cell
// edit starts editing the row, submit() posts it, revert() cancels).
//
// While the dataset's session is on loan for the commit of its read
// transaction (DataSet::sessionOnLoan), a fetch would wait for that commit on
// the view's thread: a fetchMore() meanwhile fetches nothing then, but one
// batch as soon as the session is back (DataSet::sessionReturned) or the
// batch read ahead of the commit has come. canFetchMore() only says whether
// more can come: a view asks it at every pass of its geometry, whether it
// wants rows or not, and that question fetches nothing. The rows inserted make the view (or a proxy
// over this model) look again whether it wants more, as it does after any
// insert.

#include "Platform/DataSet/DataSet.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>

class QItemSelectionModel;

namespace kav {

class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role {
        IsNullRole = Qt::UserRole + 1, // bool: the cell is NULL
        FieldNameRole,                 // the field's name (header and cells)
    };

    explicit DataSetModel(DataSet *dataSet, QObject *parent = nullptr);
    ~DataSetModel() override;

    DataSet *dataSet() const { return m_dataSet; }
    // The field shown in a column, or nullptr.
    DataSetField *fieldAt(int column) const;
    int columnOf(const QString &fieldName) const;

    // What a NULL cell shows (default: nothing, on a grey background).
    void setNullText(const QString &text) { m_nullText = text; }
    QString nullText() const { return m_nullText; }
    void setNullBackground(const QColor &colour) { m_nullBackground = colour; }

    // Rows asked of the dataset per fetchMore (default: the dataset's batch size).
    void setFetchBatchSize(int rows) { m_batch = rows; }

    // Keeps a view's current row and the dataset's current row together.
    void followSelection(QItemSelectionModel *selection);

    // The message of the last refused edit or fetch.
    const QString &lastError() const { return m_lastError; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    bool submit() override;
    void revert() override;

signals:
    // An edit, post or fetch was refused; the dataset keeps its state. A
    // fetch's failure the dataset told itself (DataSet::fetchFailed) is not
    // said again here.
    void errorOccurred(const QString &message);

private:
    // The fields shown as columns, by index.
    QList<int> shownColumns() const;
    void rebuildColumns();
    void beginReset();
    void endReset();
    void fail(const QString &message) const;
    bool guarded(const std::function<void()> &work) const;

    QPointer<DataSet> m_dataSet;
    QList<int> m_columns; // field index per column
    int m_rows = 0;       // rows the view has been told of
    bool m_resetting = false;
    // The dataset's read-only state the views were last told of (it decides
    // the cells' flags and whether an editor may stay open).
    bool m_readOnly = false;
    bool m_changing = false; // between a begin and the end of a row change
    QString m_nullText;
    QColor m_nullBackground = QColor(0xF2, 0xF2, 0xF2);
    int m_batch = 0;
    mutable QString m_lastError;
    QPointer<QItemSelectionModel> m_selection;
    bool m_syncing = false;
    // A view asked for more while the session was on loan.
    bool m_fetchAskedOnLoan = false;
    // The dataset said itself that the fetch under way failed.
    bool m_fetchFailureTold = false;
};

} // namespace kav
