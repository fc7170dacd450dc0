#pragma once

// The object selector: lets the user pick rows of a table (by primary key) in
// the reference-table editor, run as a modal window. Viewers use it to pick,
// for instance, places.
//
//   IKAVObjectSelectorPtr selector = CreateKavObjectSelector(table, nullptr);
//   selector->SetMultiSelect(false);
//   if (selector->Execute())
//       use(selector->GetSelectedIDs());

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace kav {

class IKAVObjectSelector
{
public:
    virtual ~IKAVObjectSelector() = default;
    // Read-only: the window offers no editing ("Tillat redigering" disabled).
    virtual bool GetReadOnly() const = 0;
    virtual void SetReadOnly(bool Value) = 0;
    // Whether several rows can be picked.
    virtual bool GetMultiSelect() const = 0;
    virtual void SetMultiSelect(bool Value) = 0;
    // A text kept for the caller; the selector does not read it.
    virtual QString GetText() const = 0;
    virtual void SetText(const QString &Value) = 0;
    virtual TKavMetaData_Table *GetTable() const = 0;
    virtual void SetTable(TKavMetaData_Table *Table) = 0;
    virtual IKavDBServicesPtr GetDBServices() const = 0;
    virtual void SetDBServices(const IKavDBServicesPtr &DBServices) = 0;
    // The primary-key values the user picked (the selector keeps them).
    virtual const QStringList &GetSelectedIDs() const = 0;
    // Hands the picked values over; the selector keeps none, and a later
    // Execute starts with an empty list.
    virtual QStringList ExtractSelectedIDs() = 0;
    // Runs the selection window modally; true when the user ended with OK,
    // and the list then holds the keys of that pick (any other end leaves it
    // as it was).
    virtual bool Execute() = 0;
};
using IKAVObjectSelectorPtr = std::shared_ptr<IKAVObjectSelector>;

class TKAVObjectSelector : public IKAVObjectSelector
{
public:
    // Null services: a clone of the global meta controller's. The table is
    // set with SetTable before Execute.
    explicit TKAVObjectSelector(IKavDBServicesPtr DBServices);

    bool GetReadOnly() const override { return m_readOnly; }
    void SetReadOnly(bool Value) override { m_readOnly = Value; }
    bool GetMultiSelect() const override { return m_multiSelect; }
    void SetMultiSelect(bool Value) override { m_multiSelect = Value; }
    QString GetText() const override { return m_text; }
    void SetText(const QString &Value) override { m_text = Value; }
    TKavMetaData_Table *GetTable() const override { return m_table; }
    void SetTable(TKavMetaData_Table *Table) override { m_table = Table; }
    IKavDBServicesPtr GetDBServices() const override { return m_dbServices; }
    void SetDBServices(const IKavDBServicesPtr &DBServices) override { m_dbServices = DBServices; }
    const QStringList &GetSelectedIDs() const override { return m_selectedIDs; }
    QStringList ExtractSelectedIDs() override;
    bool Execute() override;

    TKAV_MetaController *MetaController() const { return m_metaController; }

private:
    QString m_text;
    TKavMetaData_Table *m_table = nullptr;
    IKavDBServicesPtr m_dbServices;
    QPointer<TKAV_MetaController> m_metaController;
    QStringList m_selectedIDs;
    bool m_multiSelect = true;
    bool m_readOnly = false;
};

// A selector for the table (asserted); without services it works on a clone
// of those of the process-wide meta controller.
IKAVObjectSelectorPtr CreateKavObjectSelector(TKavMetaData_Table *Table,
                                              const IKavDBServicesPtr &DBServices);

} // namespace kav
