#pragma once

// Object sets: pairs of a meta table and an object id (the row's one-column
// primary key as text), handed from one place to another (drag and drop,
// paste, the objects of a report or an operation, the rows of a saved list):
// forward iterators over pairs, and object lists grouped by table. The drag
// objects that carry them are in KAV_MetaData_DragObjects.h.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kav {

class DataSet;
class DataSetField;
class TKavMetaData_Table;

// The usual loop: First, then while not Eof: GetCurrentTable and
// GetCurrentID, then Next.
class IKavTableObjectIterator
{
public:
    virtual ~IKavTableObjectIterator() = default;
    // Table of the current pair (requires not Eof).
    virtual TKavMetaData_Table *GetCurrentTable() const = 0;
    // The one table of all pairs; null when they belong to several.
    virtual TKavMetaData_Table *GetCommonTable() const = 0;
    // Id of the current pair (requires not Eof).
    virtual QString GetCurrentID() const = 0;
    // True when there is a first pair.
    virtual bool First() = 0;
    // True while not past the end.
    virtual bool Next() = 0;
    virtual bool Eof() const = 0;
};
using IKavTableObjectIteratorPtr = std::shared_ptr<IKavTableObjectIterator>;

class IKavTableObjectIteratorProvider
{
public:
    virtual ~IKavTableObjectIteratorProvider() = default;
    // The chosen rows, or with AllRows every row of the result.
    virtual IKavTableObjectIteratorPtr GetObjectIterator(bool AllRows) = 0;
};

class IKavSimpleTableObjectIterator
{
public:
    virtual ~IKavSimpleTableObjectIterator() = default;
    // Appends the pair (Table asserted); answers its index.
    virtual int Add(TKavMetaData_Table *Table, const QString &ID) = 0;
};

// Pairs kept in a list, in the order added.
class TKavSimpleTableObjectIterator : public IKavTableObjectIterator,
                                      public IKavSimpleTableObjectIterator
{
public:
    TKavSimpleTableObjectIterator() = default;
    // A copy of Source's pairs (Source asserted; it is left past its end).
    static std::shared_ptr<TKavSimpleTableObjectIterator>
    CreateFromIterator(IKavTableObjectIterator &Source);

    TKavMetaData_Table *GetCurrentTable() const override;
    TKavMetaData_Table *GetCommonTable() const override { return m_commonTable; }
    QString GetCurrentID() const override;
    bool First() override;
    bool Next() override;
    bool Eof() const override { return m_current >= m_items.size(); }
    int Add(TKavMetaData_Table *Table, const QString &ID) override;

    int Count() const { return int(m_items.size()); }

private:
    QList<QPair<QString, TKavMetaData_Table *>> m_items;
    int m_current = 0;
    TKavMetaData_Table *m_commonTable = nullptr;
};

// The rows of an open dataset of one table; it moves the dataset's own
// cursor. The dataset must outlive the iterator.
class TKavDatasetTableObjectIterator : public IKavTableObjectIterator
{
public:
    // Both asserted; the dataset must have the table's key column.
    TKavDatasetTableObjectIterator(DataSet *DataSet, TKavMetaData_Table *Table);

    TKavMetaData_Table *GetCurrentTable() const override { return m_table; }
    TKavMetaData_Table *GetCommonTable() const override { return m_table; }
    QString GetCurrentID() const override;
    bool First() override;
    bool Next() override;
    bool Eof() const override;

private:
    DataSet *m_dataSet;
    TKavMetaData_Table *m_table;
    DataSetField *m_keyField;
};

// Objects of several tables, the ids of each table in the order added.
class IKavMultiTypeObjectList
{
public:
    virtual ~IKavMultiTypeObjectList() = default;
    virtual int GetObjectTypeCount() const = 0;
    // Tables in the order first added.
    virtual TKavMetaData_Table *GetObjectType(int Index) const = 0;
    // Adds ID under Table (added on first use); answers its position there.
    virtual int AddObjectID(TKavMetaData_Table *Table, const QString &ID) = 0;
    // The ids of Table; null when it is not in the list and not MustExist.
    virtual QStringList *FindObjectIDsFor(const TKavMetaData_Table *Table, bool MustExist) = 0;
};
using IKavMultiTypeObjectListPtr = std::shared_ptr<IKavMultiTypeObjectList>;

// A list of exactly one table.
class IKavSingleTypeObjectList
{
public:
    virtual ~IKavSingleTypeObjectList() = default;
    virtual QStringList *GetObjectIDs() = 0;
    virtual TKavMetaData_Table *GetObjectType() const = 0;
};
using IKavSingleTypeObjectListPtr = std::shared_ptr<IKavSingleTypeObjectList>;

class TKavCombinedSingleAndMultiTypeObjectList : public IKavMultiTypeObjectList,
                                                 public IKavSingleTypeObjectList
{
public:
    int GetObjectTypeCount() const override { return int(m_objectTypes.size()); }
    TKavMetaData_Table *GetObjectType(int Index) const override;
    int AddObjectID(TKavMetaData_Table *Table, const QString &ID) override;
    QStringList *FindObjectIDsFor(const TKavMetaData_Table *Table, bool MustExist) override;

    // The single-type view: only for a list of exactly one table.
    QStringList *GetObjectIDs() override;
    TKavMetaData_Table *GetObjectType() const override;

    int IndexOfObjectType(const TKavMetaData_Table *Table) const;
    QStringList *GetObjectIDsAt(int Index);

private:
    void requireSingleType() const;

    QList<TKavMetaData_Table *> m_objectTypes;
    std::vector<std::unique_ptr<QStringList>> m_idLists;
};

} // namespace kav
