#pragma once

// A modal window that shows one museum object as the root of the
// metadata-driven tree "Morlend#Objekt": its events, and under them their
// attributes, numbers, barcodes, places and materials.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"

#include <QDialog>

namespace kav {

class TfraMetaTreeview;

class TfrmMorlendCRMTreeview : public QDialog
{
    Q_OBJECT

public:
    // The node type of the tree's root.
    static QString RootNodeTypeName() { return QStringLiteral("Morlend#Objekt"); }

    // Shows the object's tree modally in a new window, released when it closes.
    static void ShowObjectTree(const IKavDBServicesPtr &DBServices, qint64 ObjectId);

    TfrmMorlendCRMTreeview(const IKavDBServicesPtr &DBServices, qint64 ObjectId,
                           QWidget *Parent = nullptr);

    IKavTreeviewPtr Treeview() const { return m_treeview; }
    TfraMetaTreeview *Frame() const { return m_frame; }

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void ShowTree();

    IKavDBServicesPtr m_dbServices;
    qint64 m_objectId = 0;
    IKavTreeviewPtr m_treeview;
    TfraMetaTreeview *m_frame = nullptr;
};

} // namespace kav
