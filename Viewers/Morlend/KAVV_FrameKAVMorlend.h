#pragma once

// The main object viewer: one museum object of the type 'morlendgjenstand'
// through its storage revision (its latest "KLASSIFIKASJON" event), with the
// object's museum numbers, the objects of the same number, its photos and the
// storage tree on the "Magasin" tab.
//
// The object's data, its statements and write rules are the record's
// (TKavMorlendRecord, a child of the frame, so the session's walks over the
// frame reach its datasets); the frame lays its controls over the record's
// datasets and keeps the actions, the photo frames and the storage tree.
// Every edit goes through the record's datasets and the museum package, in
// the viewer's transaction; only "Lagre" and the save question commit.
//
// The viewer is editable only for a user with the role
// "kavr_morlend_rediger" on a revision that is not closed; otherwise every
// dataset, navigator, check column and writing action is read-only or
// disabled (the server refuses the package's writing routines to others
// anyway).
//
// The storage tree with its drag and drop is the "Magasin" page
// (TKavMorlendStoragePage); the frame keeps the tabs and the actions, and
// runs the page's work through them.

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Media/KAV_PhotoUploading.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"
#include "Platform/SqlStatement.h"
#include "Viewers/Common/Fra_CommonBasicObjectViewer.h"
#include "Viewers/Morlend/KavMorlendClassificationPage.h"
#include "Viewers/Morlend/KavMorlendRecord.h"
#include "Viewers/Morlend/KavMorlendStoragePage.h"
#include "Viewers/Morlend/magasinhaandtering.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;

namespace kav {

class IKavRawPrinter;
class KavGrid;
class TfraMediaGruppeEnhet_Enkel;
class TfraMiniBilde;
class TKAVMorlend;
class TKavCaptureOne;

class TKAVMorlend : public TKavCommonBasicObjectViewer,
                    public IKavPhotoUploading_ExternalObjectViewer
{
    Q_OBJECT

public:
    explicit TKAVMorlend(QWidget *Owner = nullptr);
    ~TKAVMorlend() override;

    // The object's data and write rules.
    TKavMorlendRecord *Record() const { return m_record; }

    // --- the editing steps -------------------------------------------------
    void LoadObject() override;
    // Posts, refreshes the warehouse row of the revision when the viewer
    // wrote to it (in BeforeCommit), commits once, and loads the object again.
    void CommitChanges() override;
    // Discards (the save question's "&Forkast" too); once nothing is
    // pending, what the viewer wrote itself is forgotten with it.
    void RollbackChanges() override;
    // Discards, reads the storage tree again (moves are discarded too) and
    // loads the object again: as Rollback.
    void ReloadObject() override;
    // Says the viewer makes no objects and gives no id.
    void CreateNewObject(QString &ObjectID) override;
    // Leaving the viewer's page offers to save.
    void OnViewerBecomesInvisible(bool &Allow) override;

    // --- IKavPhotoUploading_ExternalObjectViewer ----------------------------
    void RefreshObject() override;
    bool HasCurrentObject() override;
    QString GetCurrentObjectId() override;
    void SaveObject() override;

    // --- storage revisions and the storage tree ------------------------------
    // Copies the object's attributes (and the comment) from its current
    // revision onto a new one, which the viewer shows editable; stored only
    // when the user saves.
    void NewStorageRevision();
    // Places the object on the selected place (an object node: its place).
    void AttachToStorage();
    void RefreshTree();
    void FullExpand();
    void FullCollapse();
    // Focuses the object's place in the tree.
    void ShowPlacement();
    // Takes the object off the place of the focused object node.
    void RemoveFromStorage();
    // Discards every change and shows the object again as stored.
    void Rollback();
    // Shows the object's card images.
    void ShowMorlendCard();

    // --- labels, boxes, the accession catalogue, the object tree -------------
    // Opens the catalogue page of the object's museum number in the browser.
    void OpenAccessionPageOfObject();
    // The box dialog; after a successful "Opprett" the top place's node is
    // read again.
    void CreateBoxes();
    // The label of the object shown (its objectid, with or without number).
    void PrintObjectLabel();
    // The label of the place selected in the storage tree.
    void PrintPlaceLabel();
    // The object's tree in a window of its own.
    void ShowInTreeview();
    // Where labels go (null: the label printer of the run).
    IKavRawPrinter *LabelPrinter = nullptr;

    // --- state ---------------------------------------------------------------
    // A merge or split has ended the object shown (the record's IsEnded):
    // read-only, and this line in the header says what became of it (the
    // server's own text).
    QLabel *EndedLine() const { return m_lblEnded; }
    // Says why a closed revision is read-only (hidden otherwise).
    QLabel *ClosedLine() const { return m_lblClosed; }
    // The "Klassifisering" page: the revision's attributes and lookups.
    TKavMorlendClassificationPage *ClassificationPage() const { return m_classificationPage; }
    // The "Magasin" page: the storage tree, its drag and drop.
    TKavMorlendStoragePage *StoragePage() const { return m_storagePage; }
    IKavTreeviewPtr StorageTree() const { return m_storagePage->Tree(); }

    // An action, grid, navigator or control by object name.
    QAction *ActionNamed(const QString &Name) const;
    QMenu *PopupMenu() const { return m_popup; }
    QTabWidget *Pages() const { return m_pages; }
    QScrollArea *HeaderScrollArea() const { return m_scroll; }
    TfraMediaGruppeEnhet_Enkel *MediaFrame() const { return m_mediaFrame; }
    TfraMiniBilde *Thumbnail() const { return m_thumbnail; }
    QWidget *ThumbnailPanel() const { return m_thumbnailPanel; }

    // The capture settings the photo frame uses (the process-wide ones unless
    // given before the browser is attached).
    void SetCaptureSettings(TKavCaptureOne *Settings) { m_captureSettings = Settings; }

    // Sets the enabled state of every action now.
    void UpdateActions();
    // How card images are shown (tests give their own); by default the
    // image viewer windows.
    std::function<void(const IKavDBServicesPtr &, const QString &MediaFileIds)> OnShowMediaFiles;

protected:
    // Init: binds the frame to the viewer's session, sets up the thumbnail,
    // the photo frame, the package wrappers, the storage tree and the
    // operation handlers.
    void BrowserAssigned() override;
    // Refreshes the warehouse columns of the revision between posting and
    // committing.
    void BeforeCommit() override;
    // What the record wrote went with a lost connection.
    void ForgetLostWork() override;

private:
    void Init();
    // Connects the record's datasets and usage flags to the actions and
    // the dialogs.
    void bindRecord();
    void BuildUi();
    void BuildActions();
    QWidget *BuildHeader();
    QAction *newAction(const QString &Name, const QString &Caption, const QString &Hint,
                       const QKeySequence &Shortcut = QKeySequence());
    void connectAction(QAction *Action, void (TKAVMorlend::*Work)());
    void guarded(const std::function<void()> &Work);

    qint64 objectId() const;
    void setReadOnlyState(bool ReadOnly);
    // The controls follow the record's read-only state.
    void showReadOnly(bool ReadOnly);
    // Asks the server whether the object shown is ended, and shows it so.
    void showIfEnded();
    // Shows the record's ended state.
    void showEnded();
    void showThumbnail(const QVariant &MediaGroupId);
    void showPhotos(qint64 ObjectId);
    void bindOperationHandlers();

    TKavMorlendRecord *m_record = nullptr;

    // Controls.
    QScrollArea *m_scroll = nullptr;
    QWidget *m_scrollPanel = nullptr;
    QTabWidget *m_pages = nullptr;
    QWidget *m_photoPage = nullptr;
    QWidget *m_thumbnailPanel = nullptr;
    QPushButton *m_btnVisITreeview = nullptr;
    QLabel *m_lblEnded = nullptr;
    QLabel *m_lblClosed = nullptr;
    QToolBar *m_topBar = nullptr;
    QToolButton *m_btnOppfrisk = nullptr;
    QMenu *m_popup = nullptr;
    TKavMorlendClassificationPage *m_classificationPage = nullptr;
    TKavMorlendStoragePage *m_storagePage = nullptr;
    TfraMiniBilde *m_thumbnail = nullptr;
    TfraMediaGruppeEnhet_Enkel *m_mediaFrame = nullptr;
    // The header's grids (the museum numbers, the objects of the same number).
    QList<KavGrid *> m_grids;

    // Actions.
    QHash<QString, QAction *> m_actions;
    QTimer *m_actionTimer = nullptr;

    // State.
    int m_endedListener = 0;
    bool m_initialised = false;
    // Set while an object loads: its datasets change state some sixty times,
    // and the actions are set once, when it has loaded.
    bool m_loadingObject = false;
    TKavCaptureOne *m_captureSettings = nullptr;
};

} // namespace kav
