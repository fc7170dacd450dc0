#pragma once

// The media groups of one row of a table (original-source mode), or one media
// group by its id (single-group mode): the group grid with its stamp
// pictures, the copies and versions of the current group, and pages editing
// the current recording, media object and analog-photo data. It sets the
// default photo, unlinks and deletes groups, and opens media files; the
// object viewer that embeds it commits (these actions commit nothing).
// The statements and datasets are the frame's KavMediaGroupRecord; the frame
// holds the layout and the actions and binds its controls to the record.
//
// ShowObject reads the groups, paints them (the current group's details
// held back) and hands the stamps they ask for to the stamp session, and
// only then reads the current group's details, while the stamps are read.
//
// The stamp pictures are read by the stamp session of the frame's session
// (KavMediaStampReader: one connection and thread for every frame on that
// session, kept for the later frames) and decoded on
// the shared thumbnail pool, visible rows first (the grid's asynchronous
// picture loader); answers for a closed frame are dropped. The embedding viewer is held as a KavPhotoUploadingViewerRef.

#include "Lib/Media/KAV_MediaStampReader.h"
#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Lib/Media/KAV_PhotoUploading.h"
#include "Lib/Media/KAV_PhotoUploadingViewer.h"
#include "Lib/Media/KAV_ThumbnailDecoder.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QTabWidget;
class QToolBar;
class QComboBox;

namespace kav {

class DataSet;
class DataSetNavigator;
class KavGrid;
class KavMediaGroupRecord;
class TKavCaptureOne;
class TKavPersonGridDatasetAndSearchDialogController;
class TKavPhotoDevelopDirectoryListener;
class TKavSearchDialog;

class TfraMediaGruppeEnhet_Enkel : public TKavObjectViewerFrame
{
    Q_OBJECT

public:
    explicit TfraMediaGruppeEnhet_Enkel(QWidget *Owner = nullptr);
    ~TfraMediaGruppeEnhet_Enkel() override;

    // Once per frame. Table required; OriginalKildeMode lists the groups
    // linked to a row of it, else one group is shown by its id. Handler and
    // viewer may be null.
    void Init(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table, bool OriginalKildeMode,
              IKavPhotoUploadingHandlerPtr UploadingHandler, QWidget *ObjectViewer);

    void ShowObject(const QString &ObjectID,
                    std::shared_ptr<IKAVObjectViewerArgument> Argument) override;
    // The groups linked to RowId; KnownGroups, when the caller knows how many
    // there are (-1: unknown), lets a page's worth or fewer be read whole
    // (KavMediaGroupRecord::Show).
    void ShowMediaGroupsForRow(const QString &RowId, int KnownGroups = -1);
    void CloseQuery(bool &CanClose) override;
    IKavDBServicesPtr GetDBServices() override;

    bool HasChanges();
    // Posts the frame's edits and commits them; with an embedding viewer,
    // its own save does both (the frame's datasets are among its children),
    // so a save that meets a lost connection is handled as the viewer's.
    void SaveChanges();
    void CancelEdits();
    // Yes saves, No cancels the edits, Cancel aborts quietly.
    void AskSaveChanges();
    TMediaFileUtilities &GetMediaFileUtilities();
    int GetTableId() const;

    // A row whose photographs the server no longer lets anyone change (a
    // museum object a merge or split has ended): "Nytt Foto", "Sett Default
    // Foto", "Fjern Kobling" and "Slett Foto" are not offered while it is set.
    void SetReadOnly(bool ReadOnly);
    bool IsReadOnly() const { return m_readOnly; }

    // The group the three group actions work on: the current row's group in
    // original-source mode, 0 when there is none (always in single-group mode).
    qlonglong CurrentMediaGroup() const;

    // The actions.
    void NyttFoto();
    void SettDefaultMediagruppe();
    void FjernMediagruppeKobling();
    void SlettMediagruppe();
    void VisMediaFil();

    // The tethered capture. The card table and handler that developed photos
    // go to (both required); the capture settings used (the process-wide ones
    // unless given before Init); the listener made when the capture is
    // active and a target is set. Its failures are listed under the toolbar,
    // never in a modal box.
    void SetCaptureTarget(TKavMetaData_Table *FotoarkTable,
                          IKavPhotoUploadingHandlerPtr UploadingHandler);
    void SetCaptureSettings(TKavCaptureOne *Settings) { m_capture = Settings; }
    void SetupCaptureIntegration();
    void StartCameraApplication();
    void KameraInnstillinger();
    TKavPhotoDevelopDirectoryListener *CaptureListener() const { return m_listener.get(); }
    QLabel *CaptureStatus() const { return m_captureStatus; }

    // An existing image file chosen by the user; nothing chosen aborts quietly.
    virtual QString SelectImageFile();

    // Opens a media file; unset, the image viewer window opens it.
    std::function<void(const IKavDBServicesPtr &, qlonglong MediafilId)> OnShowMediaFile;
    // The decoder of the stamp pictures (the shared pool unless given); before Init.
    void SetDecoder(KavThumbnailDecoderPtr Decoder) { m_decoder = std::move(Decoder); }
    // What reads the stamps (made by Init).
    KavMediaStampReader *StampReader() const { return m_stampReader.get(); }

    // The parts, for the hosts and the tests.
    KavGrid *GroupGrid() const { return m_groupGrid; }
    KavGrid *MediaFileGrid() const { return m_fileGrid; }
    QTabWidget *Pages() const { return m_pages; }
    // The frame's data: its statements, datasets and group actions.
    KavMediaGroupRecord *Record() const { return m_record; }
    // The record's shown groups (null before Init).
    DataSet *Master() const;
    // The persons of the current recording and of the current media object,
    // each chosen or created through its own person search.
    KavGrid *OpptakPersonGrid() const { return m_opptakPersonGrid; }
    KavGrid *MediaObjektPersonGrid() const { return m_objektPersonGrid; }
    TKavSearchDialog *OpptakPersonSearchDialog() const { return m_opptakPersonSearch; }
    TKavSearchDialog *MediaObjektPersonSearchDialog() const { return m_objektPersonSearch; }
    QAction *Action(const QString &ObjectName) const;
    bool OriginalKildeMode() const;

protected:
    void BrowserAssigned() override;

private:
    void BuildUi();
    void BuildPages();
    void UpdateActions();
    void UpdateAnalogPage();
    void PaintGroups();
    template<class Work>
    void Guarded(Work work);
    TKavCaptureOne &Capture();
    void ShowCaptureProblem(const QString &File, const QString &Reason);

    IKavDBServicesPtr m_dbServices;
    TKavMetaData_Table *m_table = nullptr;
    TKavMetaData_Table *m_groupTable = nullptr;
    std::unique_ptr<TKavMetaData_Table> m_ownGroupTable;
    bool m_initialised = false;
    bool m_readOnly = false;
    int m_knownGroups = -1; // for the next ShowObject, from ShowMediaGroupsForRow
    IKavPhotoUploadingHandlerPtr m_handler;
    KavPhotoUploadingViewerRef m_viewer;
    QString m_objectId;
    KavMediaGroupRecord *m_record = nullptr;
    KavThumbnailDecoderPtr m_decoder;
    KavMediaStampReaderPtr m_stampReader;
    // Made by Init; they give the dialogs' events back before the dialogs go.
    std::unique_ptr<TKavPersonGridDatasetAndSearchDialogController> m_opptakPersonController;
    std::unique_ptr<TKavPersonGridDatasetAndSearchDialogController> m_objektPersonController;

    QToolBar *m_toolbar = nullptr;
    KavGrid *m_groupGrid = nullptr;
    KavGrid *m_fileGrid = nullptr;
    QTabWidget *m_pages = nullptr;
    QWidget *m_analogEditor = nullptr;
    QComboBox *m_filmformat = nullptr;
    QComboBox *m_basemateriale = nullptr;
    QComboBox *m_bildeform = nullptr;
    DataSetNavigator *m_opptakPersonNavigator = nullptr;
    DataSetNavigator *m_objektPersonNavigator = nullptr;
    KavGrid *m_opptakPersonGrid = nullptr;
    KavGrid *m_objektPersonGrid = nullptr;
    TKavSearchDialog *m_opptakPersonSearch = nullptr;
    TKavSearchDialog *m_objektPersonSearch = nullptr;

    QPointer<QWidget> m_viewerWidget;
    TKavCaptureOne *m_capture = nullptr;
    TKavMetaData_Table *m_captureTable = nullptr;
    IKavPhotoUploadingHandlerPtr m_captureHandler;
    QLabel *m_captureStatus = nullptr;
    QStringList m_captureProblems;
    // Last: it goes first, stopping its pass before the rest of the frame.
    std::unique_ptr<TKavPhotoDevelopDirectoryListener> m_listener;
};

} // namespace kav
