/*
 * Builds the common frame of object viewers that carry photos, and routes its object operations
 * through the descendant's IKavPhotoUploading_ExternalObjectViewer contract. The constructor
 * stacks, top to bottom, a classic tool bar, a hidden tool-bar panel, a header with a fixed
 * thumbnail slot, and a stretching body. It also adds previous/next actions. BrowserAssigned then
 * joins the frame's datasets to the services and makes the thumbnail. CurrentObjectId, and through
 * it DoRefreshObject and DoHasCurrentObject, throw EKavError when the descendant lacks the
 * contract.
 */
#include "Viewers/NerbInfo/Fra_ObjektMedMediaObjekter.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Media/Fra_MiniBilde.h"
#include "Platform/KavExceptions.h"

#include <QAction>
#include <QHBoxLayout>
#include <QToolBar>
#include <QVBoxLayout>

namespace kav {

TframeObjektMedMediaObjekter::TframeObjektMedMediaObjekter(QWidget *Owner)
    : TframeObjektMedMediaObjekter(Owner, staticMetaObject)
{}

TframeObjektMedMediaObjekter::TframeObjektMedMediaObjekter(QWidget *Owner, const QMetaObject &Class)
    : TKavObjectViewerFrame(Owner, Class)
{
    build();
}

TframeObjektMedMediaObjekter::~TframeObjektMedMediaObjekter() = default;

void TframeObjektMedMediaObjekter::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_controlBar1 = new QToolBar(this);
    m_controlBar1->setObjectName(QStringLiteral("ControlBar1"));
    layout->addWidget(m_controlBar1);

    m_pnlToolbar = new QWidget(this);
    m_pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
    auto *toolbarLayout = new QHBoxLayout(m_pnlToolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    // Hidden here. A descendant that puts its own bar in the panel must show it.
    m_pnlToolbar->hide();
    layout->addWidget(m_pnlToolbar);

    m_panel1 = new QWidget(this);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    auto *header = new QHBoxLayout(m_panel1);
    header->setContentsMargins(4, 4, 4, 4);
    m_pnlImageThumbnail = new QWidget(m_panel1);
    m_pnlImageThumbnail->setObjectName(QStringLiteral("pnlImageThumbnail"));
    m_pnlImageThumbnail->setFixedSize(96, 96);
    header->addWidget(m_pnlImageThumbnail, 0, Qt::AlignTop);
    layout->addWidget(m_panel1);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("Body"));
    // Stretch factor 1 lets the body take all the height the bars and the header leave.
    layout->addWidget(m_body, 1);

    m_acGotoPrev = new QAction(QStringLiteral("Forrige"), this);
    m_acGotoPrev->setObjectName(QStringLiteral("acGotoPrev"));
    m_acGotoNext = new QAction(QStringLiteral("Neste"), this);
    m_acGotoNext->setObjectName(QStringLiteral("acGotoNext"));
    addAction(m_acGotoPrev);
    addAction(m_acGotoNext);
    connect(m_acGotoPrev, &QAction::triggered, this, [this] { ShowPreviousObject(); });
    connect(m_acGotoNext, &QAction::triggered, this, [this] { ShowNextObject(); });
}

void TframeObjektMedMediaObjekter::BrowserAssigned()
{
    TKavObjectViewerFrame::BrowserAssigned();
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, QStringLiteral("TframeObjektMedMediaObjekter: mangler databasetjenester"));
    // This runs before the contract check, so the datasets are joined even when the check then
    // throws.
    services->AssignConnectionToAll(this);
    auto *viewer = dynamic_cast<IKavPhotoUploading_ExternalObjectViewer *>(this);
    if (!viewer)
        throw EKavError(QStringLiteral("%1 støtter ikke IKavPhotoUploading_ExternalObjectViewer")
                            .arg(ClassName()));
    // m_thumbnail is a QPointer, so a later call keeps the existing thumbnail. A thumbnail that
    // has been destroyed reads as null and is made again.
    if (!m_thumbnail)
        m_thumbnail = TfraMiniBilde::CreateMiniBilde(m_pnlImageThumbnail, services, Table(), this);
}

QString TframeObjektMedMediaObjekter::CurrentObjectId()
{
    auto *viewer = dynamic_cast<IKavPhotoUploading_ExternalObjectViewer *>(this);
    if (!viewer)
        throw EKavError(QStringLiteral("%1 støtter ikke IKavPhotoUploading_ExternalObjectViewer")
                            .arg(ClassName()));
    return viewer->GetCurrentObjectId();
}

void TframeObjektMedMediaObjekter::DoRefreshObject()
{
    // Reloads by showing the current id again. An empty id is passed on as it is.
    ShowObject(CurrentObjectId(), nullptr);
}

bool TframeObjektMedMediaObjekter::DoHasCurrentObject()
{
    return !CurrentObjectId().isEmpty();
}

void TframeObjektMedMediaObjekter::DoSaveObject()
{
    DoRefreshObject();
}

void TframeObjektMedMediaObjekter::ShowThumbnail(qlonglong MediaGruppeEnhetsId)
{
    // Before BrowserAssigned has made the thumbnail, the group is dropped without a word.
    if (m_thumbnail)
        m_thumbnail->ShowMediaGroup(MediaGruppeEnhetsId);
}

} // namespace kav
