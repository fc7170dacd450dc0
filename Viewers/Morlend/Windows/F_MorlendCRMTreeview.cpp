/*
 * Shows one object as the root of a metadata-driven tree in a modal dialog. The constructor only
 * lays out the tree frame and a close button. The tree itself is built on the first showEvent, so
 * the database is read only once the window is on screen, and a failure there is shown as an error
 * while the window stays open. ShowObjectTree is the one-call entry point: it makes the window on
 * the stack and runs it modally.
 */
#include "Viewers/Morlend/Windows/F_MorlendCRMTreeview.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Skjemasystem/TreeList/Fra_MetaTreeview.h"
#include "Platform/KavExceptions.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kav {

TfrmMorlendCRMTreeview::TfrmMorlendCRMTreeview(const IKavDBServicesPtr &DBServices, qint64 ObjectId,
                                               QWidget *Parent)
    : QDialog(Parent), m_dbServices(DBServices), m_objectId(ObjectId)
{
    KAV_ASSERT(DBServices, "F_MorlendCRMTreeview: DBServices");
    setObjectName(QStringLiteral("frmMorlendCRMTreeview"));
    setWindowTitle(QStringLiteral("frmMorlendCRMTreeview"));
    resize(520, 560);
    m_frame = new TfraMetaTreeview(this);
    auto *close = new QPushButton(QStringLiteral("Lukk"), this);
    close->setObjectName(QStringLiteral("btnLukk"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_frame, 1);
    layout->addLayout(bottom);
}

void TfrmMorlendCRMTreeview::ShowObjectTree(const IKavDBServicesPtr &DBServices, qint64 ObjectId)
{
    KAV_ASSERT(DBServices, "F_MorlendCRMTreeview: DBServices");
    TfrmMorlendCRMTreeview window(DBServices, ObjectId);
    window.exec();
}

void TfrmMorlendCRMTreeview::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // m_treeview is set by the first ShowTree, so hiding and showing the window again does not
    // rebuild or reload the tree.
    if (m_treeview)
        return;
    try {
        ShowTree();
    } catch (const std::exception &e) {
        KavShowError(e);
    }
}

void TfrmMorlendCRMTreeview::ShowTree()
{
    m_treeview = m_frame->CreateTreeview(m_dbServices, QStringLiteral("kav_museum"));
    KAV_ASSERT(m_treeview, "F_MorlendCRMTreeview: Treeview");
    const IKavTreeNodeTypePtr type =
        KavTreeview_GetTreeViewSystem()->FindNodeTypeByName(RootNodeTypeName(), true);
    const IKavTreeNodePtr root = m_treeview->CreateRootNode(type);
    // The root's ID is the object ID as decimal text, e.g. 4711 becomes "4711". It is set before
    // ReloadChildren so that the children are read for this object.
    root->SetID(QString::number(m_objectId));
    root->ReloadChildren();
    root->SetExpanded(true);
}

} // namespace kav
