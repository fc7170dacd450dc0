#include "Lib/Media/Fra_MiniBilde.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Media/F_KAVFelles_ImageViewer.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QList>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QtDebug>

#include <utility>

namespace kav {

namespace {

// DroppedIds compares this name to the drag's source table without regard to case, so a drag from
// any other table offers nothing to drop.
const QString kMediaGroupTable = QStringLiteral("FELLES__MEDIAGRUPPE_ENHET");
// The largest stamp an upload makes.
constexpr int kStampBox = 160;

// The picture of a group without one: a grey frame with a question mark.
// It also stands in while a stamp is decoded, at every "Neste": drawn once
// for each size the panels ask for (on the GUI thread, as pixmaps are), not
// at every step.
QPixmap unknownPixmap(const QSize &size)
{
    const QSize wanted = size.isEmpty() ? QSize(64, 48) : size;
    // The cache lives for the whole process and is matched by exact size. The eviction below keeps
    // at most eight pixmaps, dropping the oldest first.
    static QList<QPixmap> drawn;
    for (const QPixmap &pix : std::as_const(drawn))
        if (pix.size() == wanted)
            return pix;
    QPixmap pix(wanted);
    pix.fill(QColor(235, 235, 235));
    QPainter p(&pix);
    p.setPen(QColor(150, 150, 150));
    p.drawRect(pix.rect().adjusted(0, 0, -1, -1));
    p.drawText(pix.rect(), Qt::AlignCenter, QStringLiteral("?"));
    p.end();
    // A few sizes at most: the stand-in's own and each panel's.
    if (drawn.size() >= 8)
        drawn.removeFirst();
    drawn.append(pix);
    return pix;
}

} // namespace

TfraMiniBilde::TfraMiniBilde(QWidget *Owner) : QFrame(Owner)
{
    setObjectName(QStringLiteral("fraMiniBilde"));
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("imgThumbnail"));
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setMinimumSize(32, 24);
    // The picture follows the panel's size, never the other way round: a
    // label sized by its pixmap would keep a small stamp small and let a
    // large one push the viewer's header apart.
    m_image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(m_image);
    ShowUnknownImage();
}

TfraMiniBilde::~TfraMiniBilde() = default;

// If the panel has no layout, it gets a vertical one with no margins. The frame is added to that
// layout before Init, and the frame is owned by the panel.
TfraMiniBilde *TfraMiniBilde::CreateMiniBilde(QWidget *Panel, IKavDBServicesPtr DBServices,
                                              TKavMetaData_Table *Table, QWidget *ObjectViewer)
{
    KAV_ASSERT(Panel && DBServices && Table && ObjectViewer,
               "CreateMiniBilde: panel, services, table and viewer required");
    auto *frame = new TfraMiniBilde(Panel);
    if (!Panel->layout()) {
        auto *layout = new QVBoxLayout(Panel);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    Panel->layout()->addWidget(frame);
    frame->Init(std::move(DBServices), Table, ObjectViewer);
    return frame;
}

void TfraMiniBilde::Init(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table,
                         QWidget *ObjectViewer)
{
    KAV_ASSERT(DBServices && Table, "TfraMiniBilde.Init: services and table required");
    m_dbServices = std::move(DBServices);
    m_table = Table;
    m_viewer = KavPhotoUploadingViewerRef(ObjectViewer);
    // A new utilities object is made on each Init, bound to the services given.
    m_mediaFileUtilities = std::make_unique<TMediaFileUtilities>(m_dbServices);
}

TMediaFileUtilities &TfraMiniBilde::MediaFileUtilities()
{
    KAV_ASSERT(m_mediaFileUtilities && m_table, "TfraMiniBilde: Init must come first");
    // The services are set again on every use, so the utilities always work on the frame's current
    // services.
    m_mediaFileUtilities->SetDBServices(m_dbServices);
    return *m_mediaFileUtilities;
}

void TfraMiniBilde::ShowUnknownImage()
{
    // Raising the request number makes any decode still running stale. Its callback then sees a
    // different number and does nothing.
    ++m_request;
    m_loading = false;
    m_unknown = true;
    m_picture = QImage();
    m_image->setPixmap(unknownPixmap(QSize(64, 48)));
}

QSize TfraMiniBilde::ShownSize() const
{
    // The size is empty while the label has no pixmap.
    return m_image->pixmap().isNull() ? QSize() : m_image->pixmap().size();
}

void TfraMiniBilde::showPicture()
{
    if (m_picture.isNull())
        return;
    // Scaled to fill the panel (up or down), keeping the picture's shape.
    const QSize room = m_image->contentsRect().size();
    // The picture is scaled only when the label has room and that room differs from the picture's
    // size. For example, a 160×120 picture in an 80×80 label is shown at 80×60.
    const QImage shown = room.width() > 0 && room.height() > 0 && room != m_picture.size()
                             ? m_picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             : m_picture;
    m_image->setPixmap(QPixmap::fromImage(shown));
}

void TfraMiniBilde::resizeEvent(QResizeEvent *Event)
{
    QFrame::resizeEvent(Event);
    showPicture();
}

void TfraMiniBilde::ShowMediaGroup(qlonglong MediaGruppeEnhetsId)
{
    // The id, title and default file are cleared before the query. If the query throws, the group
    // stays at 0 and double-click finds no file, while the picture itself is left as it was.
    m_groupId = 0;
    m_defaultMediaFileId = 0;
    m_title.clear();
    if (MediaGruppeEnhetsId <= 0) {
        ShowUnknownImage();
        return;
    }
    try {
        KAV_ASSERT(m_dbServices, "TfraMiniBilde: Init must come first");
        const QVariant row = m_dbServices->SelectRow(
            SqlStatement(
                QStringLiteral("select mg.frimerkebilde, mg.tittel, mg.fremvisnings_mediafil_id "
                               "from felles__mediagruppe_enhet mg "
                               "where mg.mediagruppe_enhets_id = :mediagruppe_enhets_id"))
                .bind(QStringLiteral("mediagruppe_enhets_id"), MediaGruppeEnhetsId));
        m_groupId = MediaGruppeEnhetsId;
        if (row.isNull()) {
            ShowUnknownImage();
            return;
        }
        const QVariantList values = row.toList();
        m_title = values.value(1).toString();
        // A null default file reads as 0, and ShowMediumImage then refuses to open anything.
        m_defaultMediaFileId = values.value(2).toLongLong();
        LoadThumbnail(values.value(0).toByteArray());
    } catch (const EKavError &e) {
        // Only traced: the picture stays as it was.
        qWarning().noquote() << QStringLiteral("Exception: Lasting av minibilde: ") + e.message();
    }
}

void TfraMiniBilde::ShowMediaGroupOfField(DataSet *Data, const QString &FieldName)
{
    KAV_ASSERT(Data, "ShowMediaGroupOfField: dataset required");
    DataSetField *field = Data->findField(FieldName);
    ShowMediaGroup(field && !field->isNull() ? field->asLargeInt() : 0);
}

void TfraMiniBilde::LoadThumbnail(const QByteArray &Bytes)
{
    if (Bytes.isEmpty()) {
        ShowUnknownImage();
        return;
    }
    // The request number is captured by the callback. Only the callback for the newest request may
    // change the picture or send pictureShown.
    const quint64 request = ++m_request;
    m_loading = true;
    m_unknown = false;
    m_picture = QImage();
    m_image->setPixmap(unknownPixmap(m_image->size()));
    if (!m_decoder)
        m_decoder = KavThumbnailDecoder::Shared();
    // The guarded pointer lets a callback that arrives after the frame is destroyed return without
    // touching it.
    QPointer<TfraMiniBilde> self(this);
    // Decoded at no more than the panel or a stamp's size (a stamp is at most
    // 160 pixels), whichever is larger; the panel may grow after the request.
    const QSize box = m_image->size().expandedTo(QSize(kStampBox, kStampBox));
    m_decoder->Decode(this, Bytes, box, [self, request](const QImage &image, const QString &error) {
        if (!self || self->m_request != request)
            return;
        self->m_loading = false;
        if (image.isNull()) {
            if (!error.isEmpty())
                qWarning().noquote() << QStringLiteral("Exception: Lasting av minibilde: ") + error;
            self->ShowUnknownImage();
        } else {
            self->m_picture = image;
            self->showPicture();
        }
        // The signal is sent after success and after failure alike, but never for a stale or
        // dropped request.
        emit self->pictureShown();
    });
}

void TfraMiniBilde::ShowMediumImage()
{
    // When the frame is double-clicked, this error goes to KavGuarded, as does any error from
    // opening the file.
    if (m_defaultMediaFileId == 0)
        throw EKavError(QStringLiteral("Ingen mediafil tilgjengelig."));
    if (OnShowMediaFile)
        OnShowMediaFile(m_dbServices, m_defaultMediaFileId);
    else
        ShowMediumImageWindow(m_dbServices, m_defaultMediaFileId);
}

void TfraMiniBilde::mouseDoubleClickEvent(QMouseEvent *Event)
{
    QFrame::mouseDoubleClickEvent(Event);
    // The base handler runs before the file is opened.
    KavGuarded([this] { ShowMediumImage(); });
}

QStringList TfraMiniBilde::DroppedIds(const QMimeData *Data) const
{
    // Any drag object that is not a table-objects drag casts to null and yields no ids.
    auto *drag =
        dynamic_cast<TKavTableObjectsDragObject *>(TKavDragObjectMimeData::DragObjectOf(Data));
    if (!drag || !drag->GetSourceTable())
        return {};
    if (drag->GetSourceTable()->Name().compare(kMediaGroupTable, Qt::CaseInsensitive) != 0)
        return {};
    return *drag->GetObjectIDs();
}

bool TfraMiniBilde::CanDrop(const QMimeData *Data) const
{
    // A drop needs a viewer that has a current object and at least one id from the group table.
    return m_viewer && m_viewer.HasCurrentObject() && !DroppedIds(Data).isEmpty();
}

void TfraMiniBilde::dragEnterEvent(QDragEnterEvent *Event)
{
    if (CanDrop(Event->mimeData()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TfraMiniBilde::dragMoveEvent(QDragMoveEvent *Event)
{
    if (CanDrop(Event->mimeData()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TfraMiniBilde::dropEvent(QDropEvent *Event)
{
    if (!CanDrop(Event->mimeData())) {
        Event->ignore();
        return;
    }
    // The ids are copied out before the event is accepted, and the lambda captures them by value.
    const QStringList ids = DroppedIds(Event->mimeData());
    Event->acceptProposedAction();
    KavGuarded([this, ids] { LinkMediaGroups(ids); });
}

bool TfraMiniBilde::LinkMediaGroups(const QStringList &MediaGroupIds)
{
    KAV_ASSERT(m_mediaFileUtilities && m_table, "TfraMiniBilde: Init must come first");
    // Nothing to link, or no viewer object, returns false without asking the user.
    if (MediaGroupIds.isEmpty() || !m_viewer || !m_viewer.HasCurrentObject())
        return false;
    const QString target = m_viewer.GetCurrentObjectId();
    KAV_ASSERT(!target.isEmpty(), "TfraMiniBilde: the viewer has no current id");
    const QString question =
        MediaGroupIds.size() == 1
            ? QStringLiteral(
                  "Er du sikker på at du ønsker å koble dette fotografiet til dette kortet?")
            : QStringLiteral("Er du sikker på at du ønsker å koble de %1 fotografiene til dette "
                             "kortet?")
                  .arg(MediaGroupIds.size());
    if (!KavConfirm(question))
        return false;
    // The viewer's own edits are saved (and committed) by the viewer first, so
    // that the links' commits and a failed link's undo never touch them.
    m_viewer.SaveObject();
    bool ok = false;
    // A current id that is not a number stops the linking with an error, after the viewer has
    // already saved.
    const qlonglong targetId = target.toLongLong(&ok);
    if (!ok)
        throw EKavError(QStringLiteral("Ugyldig kort-ID: %1").arg(target));
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor restores the cursor on every way out, including a throw from a link.
    struct RestoreCursor
    {
        ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    TMediaFileUtilities &utilities = MediaFileUtilities();
    const QString savepoint = QStringLiteral("kav_mini_bilde_kobling");
    // Each link is committed as soon as it is made. For example, with ids A, B and C where B
    // fails, A is already committed, B's work is undone, C is never tried, the viewer is refreshed
    // and B's error is passed on.
    for (const QString &id : MediaGroupIds) {
        try {
            KavWithSavepoint(*m_dbServices, savepoint, [&] {
                utilities.ADD_MEDIAGRUPPE_TIL_EOBJEKT(m_table->TableID(), targetId,
                                                      id.toLongLong());
            });
        } catch (...) {
            // Only this link is undone; the ones before it are committed.
            try {
                // If this commit fails, the transaction is rolled back, and the first error is
                // still the one rethrown.
                m_dbServices->Commit();
            } catch (...) {
                m_dbServices->Rollback();
            }
            m_viewer.RefreshObject();
            throw;
        }
        m_dbServices->Commit();
    }
    // The viewer is refreshed so that the new links show; a successful pass returns true.
    m_viewer.RefreshObject();
    return true;
}

} // namespace kav
