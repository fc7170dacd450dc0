#pragma once

// The grid's own item model over its DataSetModel (see KavGrid.h). Outside
// load-all mode it passes rows through one to one (rows come as the view
// asks, nothing is kept per row); in load-all mode it holds the rows' display
// order and the group rows built from it.

#include "Platform/DataSet/DataSetModel.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/Grid/KavGridSort.h"

#include <QAbstractItemModel>
#include <QPointer>

namespace kav {

class KavGridModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role {
        DataSetRowRole = Qt::UserRole + 100, // int: the data row, -1 for a group row
        GroupCaptionRole,                    // QString: a group row's caption
    };

    explicit KavGridModel(KavGrid *grid);
    ~KavGridModel() override;

    DataSetModel *source() const { return m_source; }
    void setSource(DataSetModel *source);

    // The grid's columns changed (added, removed, field names).
    void resetColumns();
    int fieldIndexOf(int column) const;
    int sourceColumnOf(int column) const;
    // The lookup field a Lookup column shows, when its key is one field of
    // the row (the field a pick list writes); else null.
    const DataSetField *pickListField(int column) const;

    bool treeMode() const { return m_tree; }
    void setTreeMode(bool on);
    // Sorts and groups again (tree mode).
    void rebuild();
    // Tree mode: reads the rows the dataset has not read yet, and rebuilds.
    void readAll();

    int dataRowOf(const QModelIndex &index) const;
    bool isGroup(const QModelIndex &index) const;
    QModelIndex indexOfRow(int row, int column = 0) const;
    QString groupCaption(const QModelIndex &index) const;
    // Tree mode: the leaves in display order, and the group of a group row.
    const std::vector<int> &order() const { return m_order; }
    int positionOfRow(int row) const;
    int groupIdOf(const QModelIndex &index) const;
    int groupFirstLeaf(int groupId) const { return m_groups[size_t(groupId)].first; }
    std::vector<int> shownRows() const;
    int dataRowCount() const;

    QVariant rawValue(int row, int column) const;
    QString cellText(int row, int column) const;
    std::size_t memoryUsage() const;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    // While the view lays itself out: no more rows than `rows` are fetched
    // (-1: no limit).
    void setLayoutFetchLimit(int rows) { m_layoutFetchLimit = rows; }
    void fetchMore(const QModelIndex &parent) override;

private:
    struct Group
    {
        int parent = -1; // group id; the root is 0 and has none
        int row = 0;     // among the parent's children
        int level = 0;   // 0 for the root
        int first = 0;   // first leaf (position in m_order)
        int count = 0;   // leaves
        std::vector<int> children;
        QString caption;
    };

    void connectSource();
    void resolveFields();
    void buildTree();
    void split(int groupId, const std::vector<KavGridSortKey> &keys,
               const std::vector<int> &nonNullPrefix);
    int childCount(int groupId) const;
    KavGridColumn *gridColumn(int column) const;
    DataSet *dataSet() const;

    KavGrid *m_grid;
    QPointer<DataSetModel> m_source;
    std::vector<int> m_fieldIndex;  // dataset field per grid column (-1: none)
    std::vector<int> m_sourceIndex; // source model column per grid column
    bool m_tree = false;
    int m_layoutFetchLimit = -1;
    bool m_resetting = false;
    int m_levels = 0;              // grouping levels of the tree
    std::vector<int> m_order;      // tree mode: data rows in display order
    std::vector<int> m_position;   // tree mode: position in m_order per data row
    std::vector<Group> m_groups;   // tree mode: the root and the group rows
    std::vector<int> m_leafGroups; // groups holding leaves, in order
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace kav
