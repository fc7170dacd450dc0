/*
 * Gives viewer modules the meta controller as an abstract interface, IKAVMetaController, plus
 * IKAVMetaControllerEx, which also gets and sets the controller object behind it.
 * TKAVInterfacedMetaController implements both by holding a non-owning guarded pointer to a
 * TKAV_MetaController. Each interface call goes through that pointer, so SetMetaController must be
 * called with a live controller before any other call except GetMetaController.
 */
#pragma once

// The meta controller as an interface, for viewer modules: a façade that
// forwards to a meta controller object it does not own.

#include "Lib/Skjemasystem/Control/KAV_MetaController.h"

#include <QPointer>

namespace kav {

// Activity, the GUI controller, the table icon lists and the browse requests of the meta
// controller, as pure virtual calls.
class IKAVMetaController
{
public:
    virtual ~IKAVMetaController() = default;
    virtual bool GetActive() const = 0;
    virtual void SetActive(bool Value) = 0;
    virtual TKAVGUIController *GetGUIController() const = 0;
    virtual void SetGUIController(TKAVGUIController *Controller) = 0;
    // Withdrawn: always fails.
    virtual const QList<QImage> &GetImages() const = 0;
    virtual const QList<QImage> &GetSmallImages() const = 0;
    virtual const QList<QImage> &GetLargeImages() const = 0;
    virtual void BrowseTable(const IKavBrowseTableArgumentsPtr &Arguments) = 0;
    virtual void BrowseTableByName(const QString &Name, const QString &Schema) = 0;
    virtual void BrowseObject(TKavMetaData_Table *Table, const QString &ObjectID,
                              const IKAVObjectViewerArgumentPtr &Argument) = 0;
    virtual void BrowseDBList(const IKavDBListPtr &List) = 0;
};

// Adds access to the concrete controller the interface stands for.
class IKAVMetaControllerEx : public IKAVMetaController
{
public:
    virtual TKAV_MetaController *GetMetaController() const = 0;
    virtual void SetMetaController(TKAV_MetaController *Controller) = 0;
};

using IKAVMetaControllerPtr = std::shared_ptr<IKAVMetaController>;
using IKAVMetaControllerExPtr = std::shared_ptr<IKAVMetaControllerEx>;

class TKAVInterfacedMetaController : public IKAVMetaControllerEx
{
public:
    TKAVInterfacedMetaController() = default;

    bool GetActive() const override;
    void SetActive(bool Value) override;
    TKAVGUIController *GetGUIController() const override;
    void SetGUIController(TKAVGUIController *Controller) override;
    const QList<QImage> &GetImages() const override;
    const QList<QImage> &GetSmallImages() const override;
    const QList<QImage> &GetLargeImages() const override;
    void BrowseTable(const IKavBrowseTableArgumentsPtr &Arguments) override;
    void BrowseTableByName(const QString &Name, const QString &Schema) override;
    // Virtual of its own: list windows show objects their way.
    void BrowseObject(TKavMetaData_Table *Table, const QString &ObjectID,
                      const IKAVObjectViewerArgumentPtr &Argument) override;
    void BrowseDBList(const IKavDBListPtr &List) override;

    // Null before SetMetaController and after the controller object is destroyed.
    TKAV_MetaController *GetMetaController() const override { return m_metaController; }
    void SetMetaController(TKAV_MetaController *Controller) override
    {
        m_metaController = Controller;
    }

private:
    TKAV_MetaController &controller() const;

    // Not owned; QPointer sets it to null when the controller object is destroyed.
    QPointer<TKAV_MetaController> m_metaController;
};

} // namespace kav
