#pragma once

// The photo-card viewer: one card (FOTO_KORT) of the viewer's schema with its
// latest classification and its photographs. This first version shows and
// edits the card's header and the classification's description, makes,
// saves, refreshes and deletes cards, lists the classification's persons,
// places, themes and genres, and shows the card's photographs.
//
// Edits stay in the session's transaction until "Lagre", the save question or
// "Slett Kort" decides: no dataset commits on post. The statements, datasets
// and write rules are the viewer's KavPhotoCardRecord; the viewer holds the
// header, the tabs and the actions and binds its controls to the record.
// The classification with its persons, places, themes and genres is the
// "Klassifikasjon" page (TKavPhotoCardClassificationPage); the photographs'
// page is the media frame alone.

#include "Lib/Foundation/KavLostWork.h"
#include "Viewers/NerbInfo/Fra_ObjektMedMediaObjekter.h"
#include "Viewers/NerbInfo/KavPhotoCardClassificationPage.h"
#include "Viewers/NerbInfo/KavPhotoCardRecord.h"

#include <memory>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTimer;
class QTreeWidget;

namespace kav {

class DataSet;
class KavGrid;
class SqlStatement;
class TfraMediaGruppeEnhet_Enkel;
class IKavKopieringsoppsett_Combobox;

// Runs the batch photo import for the viewer ("Nye Kort"): one new card per
// photo, through the handler, on the viewer's services. The import window by
// default; a null import sets that back (tests put their own in its place).
using TKavFotoKortBatchImport = void (*)(const IKavDBServicesPtr &DBServices,
                                         TKavMetaData_Table *Table,
                                         const IKavPhotoUploadingHandlerPtr &Handler);
void KavSetFotoKortBatchImport(TKavFotoKortBatchImport Import);
void KavRunFotoKortBatchImport(const IKavDBServicesPtr &DBServices, TKavMetaData_Table *Table,
                               const IKavPhotoUploadingHandlerPtr &Handler);

// What differs between the photo-card schemas: the copy set-up type offered
// (empty for none).
class IKavFotoKortViewerCustomizer
{
public:
    virtual ~IKavFotoKortViewerCustomizer() = default;
    virtual void GetKopieringsoppsettType(QString &TypeName) = 0;
};
using IKavFotoKortViewerCustomizerPtr = std::shared_ptr<IKavFotoKortViewerCustomizer>;

class TKavFotoKortViewerCustomizer : public IKavFotoKortViewerCustomizer
{
public:
    void GetKopieringsoppsettType(QString &TypeName) override { TypeName.clear(); }
};

// The photo archive carries data from one card to the next.
class TKavFotoKortViewerCustomizer_HvelFotoAdm : public TKavFotoKortViewerCustomizer
{
public:
    void GetKopieringsoppsettType(QString &TypeName) override
    {
        TypeName = QStringLiteral("Foto, Hvel");
    }
};

class TframeNERBInfoFotoKort : public TframeObjektMedMediaObjekter,
                               public IKavPhotoUploading_ExternalObjectViewer,
                               private IKavLostWork
{
    Q_OBJECT

public:
    explicit TframeNERBInfoFotoKort(QWidget *Owner = nullptr);
    ~TframeNERBInfoFotoKort() override;

    void ShowObject(const QString &ObjectID,
                    std::shared_ptr<IKAVObjectViewerArgument> Argument) override;
    // Asks the save question; Cancel aborts silently.
    void CloseQuery(bool &CanClose) override;

    // IKavPhotoUploading_ExternalObjectViewer
    void RefreshObject() override { DoRefreshObject(); }
    bool HasCurrentObject() override { return DoHasCurrentObject(); }
    QString GetCurrentObjectId() override;
    // As DoSaveObject; after work lost with the connection, the silent abort.
    void SaveObject() override;

    // Posts every pending edit of the frame, then commits. When the session
    // lost its connection with the card's work in its transaction, drops
    // that work (KavDropLostWork) and shows the card again as stored.
    void DoSaveObject() override;

    // 0 when the card dataset is closed; raises EKavNoCurrentRecordError when
    // its row has no id.
    qlonglong CurrentCardId() const;
    bool ShowsCard() const;

    void NyttKort();
    void NyeKort();
    void SlettKort();
    void Oppfrisk();
    // "Legg til steder": places of the viewer's schema picked in the object
    // selector are linked to the classification.
    void LeggTilSteder();
    // The hidden "btnObjectSelectorTest": the object selector test window
    // over the model of the viewer's table.
    void ObjectSelectorTest();
    // The save question, when there is anything to save.
    void AskToSave();

    // The viewer's data: its statements, datasets and write rules.
    KavPhotoCardRecord *Record() const { return m_record; }
    QAction *Action(const QString &Name) const;
    IKavPhotoUploadingHandlerPtr UploadHandler() const { return m_handler; }
    // The card's photographs ("Fotografier").
    TfraMediaGruppeEnhet_Enkel *MediaFrame() const { return m_mediaFrame; }

    // The "Klassifikasjon" page: persons, descriptions, places, themes, genres.
    TKavPhotoCardClassificationPage *ClassificationPage() const { return m_classificationPage; }
    // The copy set-up: the card being left is read into the chosen set-up,
    // and "Lim inn" writes it into the card shown (its card and
    // classification fields, and new rows for the persons, places, themes
    // and genres). Only where the schema's customizer names a set-up type.
    const IKavFotoKortViewerCustomizerPtr &Customizer() const { return m_customizer; }
    IKavKopieringsoppsett_Combobox *KopiOppsett() const { return m_kopiOppsett.get(); }
    QComboBox *KopiOppsettComboBox() const { return m_cboKopiOppsett; }
    qlonglong LastCopiedCard() const { return m_lastCopiedCard; }
    void LimInn();
    void RedigerKopiOppsett();

protected:
    void BrowserAssigned() override;
    // The viewer's own short cuts (F5, Ctrl+S) come first while the focus is
    // in it: the search window around it has F5 too.
    bool event(QEvent *Event) override;

private:
    void buildActions();
    // The card's fields beside the thumbnail.
    void buildHeader();
    // "Klassifikasjon" and "Fotografier".
    void buildPages();
    // "Lagre" and the card's actions follow the record's datasets.
    void followEdits();
    // DoSaveObject; false when the work went with a lost connection.
    bool saveCard();
    // IKavLostWork: saving (ReadAgain: the card as stored is shown again) and
    // the save question (Leave) drop work lost with the connection.
    PgSession *LostWorkSession() override;
    void DropLostEdits() override;
    void ReadAgainAfterLoss() override;
    QString ReadAgainWords() const override;
    void updateActions();
    // "Slett Kort", "Oppfrisk" and the copy set-up's actions.
    void updateCardActions();
    // "Lagre": enabled exactly when there is anything to save.
    void updateSaveAction();
    void setSaveEnabled(bool On);
    void askSaveSoon();
    void applyArtLayout();

    KavPhotoCardRecord *m_record = nullptr;
    QTabWidget *m_pages = nullptr;
    TKavPhotoCardClassificationPage *m_classificationPage = nullptr;
    TfraMediaGruppeEnhet_Enkel *m_mediaFrame = nullptr;
    IKavPhotoUploadingHandlerPtr m_handler;
    bool m_makingNewCard = false;
    // The card shown when its work was lost, shown again as stored (none,
    // when it was made in the lost work).
    QString m_cardAtLoss;
    QTimer *m_saveCheck = nullptr;
    bool m_saveAskQueued = false;

    void buildUserChoosers();
    void arrangeHeaderGroups();

    // The copy set-up.
    void buildCopySetup(QToolBar *Toolbar);
    void setUpCopySetup();
    void readIntoCopySetup(const QString &ObjectID);
    void updateCopySetupActions();
    QAction *ownShortcut(const QKeyEvent *Key);
    IKavFotoKortViewerCustomizerPtr m_customizer;
    std::shared_ptr<IKavKopieringsoppsett_Combobox> m_kopiOppsett;
    QComboBox *m_cboKopiOppsett = nullptr;
    QAction *m_cboKopiOppsettAction = nullptr;
    qlonglong m_lastCopiedCard = 0;
};

} // namespace kav
