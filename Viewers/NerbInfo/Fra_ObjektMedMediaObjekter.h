#pragma once

// The base frame of object viewers whose objects carry photos: a thumbnail of
// the object's media group in the header, "Forrige"/"Neste" through the
// browser's rows, and three virtual operations through which the media
// frames and the photo import ask the viewer to reload or save the object.
// A descendant implements IKavPhotoUploading_ExternalObjectViewer; its
// RefreshObject, HasCurrentObject and SaveObject go to the virtual
// operations below (the *Object names of the contract would hide them, so
// the virtual operations carry the frame's own names). The frame is never a
// registered viewer itself.

#include "Lib/Media/Fra_MiniBilde.h"
#include "Lib/Media/KAV_PhotoUploading.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"

#include <QPointer>

class QAction;
class QToolBar;

namespace kav {

class TframeObjektMedMediaObjekter : public TKavObjectViewerFrame
{
    Q_OBJECT

public:
    explicit TframeObjektMedMediaObjekter(QWidget *Owner = nullptr);
    ~TframeObjektMedMediaObjekter() override;

    // Shows the object again: every dataset of the descendant is read anew.
    virtual void DoRefreshObject();
    // True when the descendant reports an object id.
    virtual bool DoHasCurrentObject();
    // Here the same as DoRefreshObject: nothing is saved. Editing
    // descendants save their pending edits.
    virtual void DoSaveObject();

    // The media group in the thumbnail (0 or below: the "unknown" picture).
    void ShowThumbnail(qlonglong MediaGruppeEnhetsId);
    // The descendant's current object id, through the viewer contract.
    QString CurrentObjectId();

    TfraMiniBilde *Thumbnail() const { return m_thumbnail; }
    QToolBar *ClassicBar() const { return m_controlBar1; }
    QWidget *ToolbarPanel() const { return m_pnlToolbar; }
    QWidget *HeaderPanel() const { return m_panel1; }
    QWidget *ThumbnailPanel() const { return m_pnlImageThumbnail; }
    QAction *GotoPrevAction() const { return m_acGotoPrev; }
    QAction *GotoNextAction() const { return m_acGotoNext; }

protected:
    TframeObjektMedMediaObjekter(QWidget *Owner, const QMetaObject &Class);

    // The viewer's services join every dataset of the frame, then the
    // thumbnail is made for the viewer's table. Raises when the descendant
    // does not offer the viewer contract (no thumbnail then).
    void BrowserAssigned() override;

    // The area below the header, for the descendant's pages.
    QWidget *Body() const { return m_body; }

private:
    void build();

    QToolBar *m_controlBar1 = nullptr;
    QWidget *m_pnlToolbar = nullptr;
    QWidget *m_panel1 = nullptr;
    QWidget *m_pnlImageThumbnail = nullptr;
    QWidget *m_body = nullptr;
    QAction *m_acGotoPrev = nullptr;
    QAction *m_acGotoNext = nullptr;
    QPointer<TfraMiniBilde> m_thumbnail;
};

} // namespace kav
