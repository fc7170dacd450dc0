#pragma once

// A saved list of objects (a row of the list tables). The explorer's lists
// implement it; the meta controller hands lists on to the window that shows
// them.

#include <QString>
#include <QStringList>

#include <memory>

namespace kav {

class IKavDBList
{
public:
    virtual ~IKavDBList() = default;
    // LISTE_ID.
    virtual int GetListId() const = 0;
    // The list's name (column namn).
    virtual QString GetName() const = 0;
    // The SQL of a kind-1 list or the saved query XML of a kind-2 list.
    virtual QString GetQuery() const = 0;
    // TABELL_ID of the listed objects; 0 for a list not bound to one table.
    virtual int GetTableId() const = 0;
    // 0 ids kept in LISTER__LISTEDATA, 1 SQL query, 2 saved query XML.
    virtual quint8 GetListKind() const = 0;
    virtual bool GetWriteable() const = 0;
    virtual void SetQuery(const QString &Query) = 0;
    virtual void RemoveObject(int TableID, const QStringList &IDs) = 0;
    // Appends to Added the ids that were added.
    virtual void AddObjects(int TableID, const QStringList &IDs, QStringList *Added) = 0;
};

using IKavDBListPtr = std::shared_ptr<IKavDBList>;

} // namespace kav
