#pragma once

// The windows of the copy set-ups: the chooser an editing screen binds to a
// combo box (it copies the rows of the screen's datasets as the chosen set-up
// says and pastes them into new rows), and the editor of the set-ups of one
// type (a grid over the set-ups and a tree of every field that may be copied,
// ticked as the current set-up says).
//
// The editor works on a session of its own, cloned from the services it is
// given, and commits only that session: saving a set-up never commits the
// work of the screen that opened it.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KavLostWork.h"
#include "Lib/Skjemasystem/CopySetup/KAV_Kopieringsoppsett.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QComboBox;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace kav {

class DataSet;
class DataSetModel;
class IKAVMetaData;

// ---------------------------------------------------------------------------
// The chooser

class IKavKopieringsoppsett_Combobox
{
public:
    virtual ~IKavKopieringsoppsett_Combobox() = default;
    // A set-up (not "..blank..") is selected.
    virtual bool HasSelectedSetup() const = 0;
    // Opens the editor for the type and the selected set-up, then fills the
    // combo box again keeping the selection.
    virtual void EditSetups() = 0;
    // Registers a dataset (asserted) whose rows are copied for the table of
    // that name (without schema): the current row, or every row with
    // ReadAllRows. EditCurrentRecord writes one stored row into the current
    // record instead of a new one. Answers the item's index.
    virtual int AddDataset(const QString &TableName, bool ReadAllRows, DataSet *DataSet,
                           bool EditCurrentRecord) = 0;
    // With a set-up selected: reads the rows of every registered dataset.
    virtual void CopyFromDatasets() = 0;
    // Writes the rows of the last copy into every registered dataset.
    virtual void PasteToDatasets() = 0;
};
using IKavKopieringsoppsett_ComboboxPtr = std::shared_ptr<IKavKopieringsoppsett_Combobox>;

class TKavKopieringsoppsett_Combobox : public IKavKopieringsoppsett_Combobox
{
public:
    // The combo box and the services are asserted; the type must exist
    // ("Ukjent kopi-oppsettstype: ..."). MetaData null: the current model.
    TKavKopieringsoppsett_Combobox(const QString &TypeName, QComboBox *ComboBox,
                                   IKavDBServicesPtr DBServices,
                                   std::shared_ptr<IKAVMetaData> MetaData = nullptr);
    static IKavKopieringsoppsett_ComboboxPtr
    Create(const QString &TypeName, QComboBox *ComboBox, IKavDBServicesPtr DBServices,
           std::shared_ptr<IKAVMetaData> MetaData = nullptr);

    bool HasSelectedSetup() const override;
    void EditSetups() override;
    int AddDataset(const QString &TableName, bool ReadAllRows, DataSet *DataSet,
                   bool EditCurrentRecord) override;
    void CopyFromDatasets() override;
    void PasteToDatasets() override;

    int TypeID() const { return m_typeID; }
    // The set-up id of the selected item; 0 for "..blank.." and no selection.
    int SelectedSetupID() const;
    const TKavKopieringsoppsett_RowDuplicators &Driver() const { return *m_driver; }

private:
    void fillComboBox();

    int m_typeID = 0;
    IKavDBServicesPtr m_dbServices;
    std::shared_ptr<IKAVMetaData> m_metaData;
    QPointer<QComboBox> m_comboBox;
    std::unique_ptr<TKavKopieringsoppsett_RowDuplicators> m_driver;
};

// ---------------------------------------------------------------------------
// The editor

// Binds the tree of the editor to a type and a set-up. Column 0 shows the
// table or field, column 1 holds the tick.
class TKavKopieringsoppsett_TreeList
{
public:
    // TreeList asserted.
    explicit TKavKopieringsoppsett_TreeList(QTreeWidget *TreeList);

    // One top node per table with a child per candidate field, or (flattened)
    // only the field nodes.
    void ShowType(const TKavKopieringsoppsettType &Type);
    // Ticks exactly the fields the set-up holds.
    void ShowSetup(const TKavKopieringsoppsett &Setup);
    // Replaces the set-up's tables by the ticked fields (tables without a tick are left out).
    void StoreIntoSetup(TKavKopieringsoppsett &Setup) const;

    bool IsChecked(const QTreeWidgetItem *Node) const;
    void SetChecked(QTreeWidgetItem *Node, bool Ticked);
    static bool IsTableNode(const QTreeWidgetItem *Node);
    static TKavMetaData_Table *TableOf(const QTreeWidgetItem *Node);
    static TKavMetaData_Field *FieldOf(const QTreeWidgetItem *Node);
    // The node of a field (null when the type does not offer it).
    QTreeWidgetItem *FindFieldNode(const TKavMetaData_Field *Field) const;
    bool Flattened() const { return m_flattened; }
    QTreeWidget *TreeList() const { return m_treeList; }

private:
    QList<QTreeWidgetItem *> fieldNodes() const;

    QTreeWidget *m_treeList;
    bool m_flattened = false;
};

class TfrmKopiOppsett : public QDialog, private IKavLostWork
{
    Q_OBJECT

public:
    // MetaData and DBServices asserted. With SetupID above 0 the grid starts
    // on that set-up (on its first row when the type has no such set-up).
    TfrmKopiOppsett(QWidget *Owner, int TypeID, IKAVMetaData *MetaData,
                    const IKavDBServicesPtr &DBServices, int SetupID);
    ~TfrmKopiOppsett() override;

    // The set-up being edited, as the tree showed it last.
    const TKavKopieringsoppsett &Setup() const { return *m_setup; }
    const TKavKopieringsoppsettType &Type() const { return *m_type; }
    TKavKopieringsoppsett_TreeList &TreeBinding() { return *m_treeBinding; }
    DataSet *SetupDataSet() const { return m_dataSet; }
    // The editor's own services (a clone of those it was given).
    const IKavDBServicesPtr &DBServices() const { return m_dbServices; }
    bool Modified() const { return m_modified; }

    // The current row's set-up into the tree.
    void ShowCurrentSetup();
    // The ticks into the set-up, its XML into the current row, committed.
    void SaveSetup();
    // The ticks into the set-up, handed to the chooser without saving; closes.
    void UseSetup();

public slots:
    void done(int Result) override;

private:
    void buildForm();
    void setUpOnce(int SetupID);
    void onItemChanged(QTreeWidgetItem *Item, int Column);
    void onGridRowChanged(const QModelIndex &Current, const QModelIndex &Previous);
    bool hasChanges() const;
    // Runs Action; shows an error to the user (a silent abort shows nothing).
    // Answers whether Action ended normally. An error of a connection lost
    // under the form's transaction drops the lost work instead (below).
    bool guarded(const std::function<void()> &Action);
    // Drops the work of the form's transaction that went with a lost
    // connection (KavDropLostWork): unless Closing, the set-ups are read
    // again as stored (ticks not saved go with them). False, and nothing
    // done, without lost work.
    bool dropLostWork(bool Closing = false);
    // IKavLostWork
    PgSession *LostWorkSession() override;
    void DropLostEdits() override;
    void ReadAgainAfterLoss() override;
    QString ReadAgainWords() const override;

    int m_typeID;
    bool m_setUpDone = false;
    std::unique_ptr<TKavKopieringsoppsett> m_setup;
    std::unique_ptr<TKavKopieringsoppsettType> m_type;
    std::unique_ptr<TKavKopieringsoppsett_TreeList> m_treeBinding;
    IKAVMetaData *m_metaData;
    IKavDBServicesPtr m_dbServices;
    bool m_modified = false;

    bool m_updatingTree = false;
    bool m_movingGrid = false;
    QTreeWidget *m_tree = nullptr;
    QTableView *m_grid = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    DataSet *m_dataSet = nullptr;
    DataSetModel *m_model = nullptr;
};

// Shows the editor modally for the type and the set-up, then frees it.
void Kav_ShowKopieringsoppsettEditor(int TypeID, IKAVMetaData *MetaData,
                                     const IKavDBServicesPtr &DBServices, int SetupID,
                                     QWidget *Parent = nullptr);

} // namespace kav
