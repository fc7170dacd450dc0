#include "Viewers/NerbInfo/KAVV_NerbInfo_FotoKort.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/KavExceptions.h"
#include "Viewers/NerbInfo/U_NerbInfo_SendTilServer.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace kav {

namespace {

TKavFotoKortBatchImport g_batchImport = nullptr;

const QString kSaveQuestion =
    QStringLiteral("Ønsker du å lagre endringene du nettopp har foretatt på skjemaet?");

// The id as the datasets take it: an integer, "0" for none; anything else is
// the conversion error, raised before any dataset is touched.
QVariant idVariable(const QString &ObjectID)
{
    if (ObjectID.trimmed().isEmpty())
        return QStringLiteral("0");
    bool ok = false;
    const qlonglong id = ObjectID.trimmed().toLongLong(&ok);
    if (!ok)
        throw EKavError(QStringLiteral("'%1' er ikke et gyldig heltall").arg(ObjectID));
    return id;
}

} // namespace

void KavSetFotoKortBatchImport(TKavFotoKortBatchImport Import)
{
    g_batchImport = Import;
}

void KavRunFotoKortBatchImport(const IKavDBServicesPtr &DBServices, TKavMetaData_Table *Table,
                               const IKavPhotoUploadingHandlerPtr &Handler)
{
    if (!g_batchImport) {
        ensureDialogPresenter();
        presentDialog(kavDialogRequest(TMsgDlgType::mtInformation,
                                       QStringLiteral("Innlegging av fotografier er ikke "
                                                      "tilgjengelig i denne versjonen.")));
        return;
    }
    g_batchImport(DBServices, Table, Handler);
}

TframeNERBInfoFotoKort::TframeNERBInfoFotoKort(QWidget *Owner)
    : TframeObjektMedMediaObjekter(Owner, staticMetaObject)
{
    build();
}

TframeNERBInfoFotoKort::~TframeNERBInfoFotoKort() = default;

void TframeNERBInfoFotoKort::build()
{
    m_dsetKort = new DataSet(this);
    m_dsetKort->setObjectName(QStringLiteral("dsetKort"));
    m_dsetKort->setSql(
        QStringLiteral("select foto_kort.* from foto_kort where foto_kort_id=:foto_kort_id"));
    m_dsetKort->setUpdatingTable(QStringLiteral("foto_kort"));
    // The card is committed by "Lagre", the save question or a delete, never
    // by a post: a post would take every pending edit of its details along.
    m_dsetKort->setCommitOnPost(false);

    m_dsetKlassifikasjon = new DataSet(this);
    m_dsetKlassifikasjon->setObjectName(QStringLiteral("dsetKlassifikasjon"));
    m_dsetKlassifikasjon->setSql(
        QStringLiteral("select foto_klassifikasjon.* from foto_klassifikasjon "
                       "where klassifikasjons_id=:klassifikasjons_id"));
    m_dsetKlassifikasjon->setUpdatingTable(QStringLiteral("foto_klassifikasjon"));
    m_dsetKlassifikasjon->setCommitOnPost(false);
    m_dsetKlassifikasjon->setMaster(m_dsetKort, {QStringLiteral("SISTE_KLASSIFIKASJON")},
                                    {QStringLiteral("KLASSIFIKASJONS_ID")});

    m_dsetOriginalKilde = new DataSet(this);
    m_dsetOriginalKilde->setObjectName(QStringLiteral("dsetOriginalKilde"));
    m_dsetOriginalKilde->setSql(QStringLiteral(
        "select * from felles__original_kilde where TABELL_ID_BESKRIVELSE=:TABELL_ID_BESKRIVELSE "
        "and RAD_ID_BESKRIVELSE=:RAD_ID_BESKRIVELSE"));
    m_dsetOriginalKilde->setReadOnly(true);

    // Tool bar "Knapperad".
    ClassicBar()->hide();
    auto *toolbar = new QToolBar(QStringLiteral("Knapperad"), ToolbarPanel());
    toolbar->setObjectName(QStringLiteral("Knapperad"));
    ToolbarPanel()->layout()->addWidget(toolbar);
    ToolbarPanel()->show();
    const auto addAction = [&](const QString &name, const QString &caption, const QString &hint,
                               void (TframeNERBInfoFotoKort::*slot)()) {
        auto *action = new QAction(caption, this);
        action->setObjectName(name);
        action->setToolTip(hint.isEmpty() ? caption : hint);
        connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        toolbar->addAction(action);
        this->addAction(action);
        return action;
    };
    addAction(QStringLiteral("acNyttVerk"), QStringLiteral("Nytt Kort"), QString(),
              &TframeNERBInfoFotoKort::NyttKort);
    addAction(QStringLiteral("acNyeVerk"), QStringLiteral("Nye Kort"),
              QStringLiteral("Opprette flere nye kort, basert på fotografier"),
              &TframeNERBInfoFotoKort::NyeKort);
    toolbar->addAction(GotoNextAction());
    toolbar->addAction(GotoPrevAction());
    addAction(QStringLiteral("acRefresh"), QStringLiteral("Oppfrisk"),
              QStringLiteral("Henter inn data om objektet (på nytt) slik de er akkurat nå"),
              &TframeNERBInfoFotoKort::Oppfrisk);
    QAction *save = addAction(QStringLiteral("acLagre"), QStringLiteral("Lagre"), QString(),
                              &TframeNERBInfoFotoKort::DoSaveObject);
    save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    toolbar->addSeparator();
    QAction *remove = addAction(QStringLiteral("acSlettVerk"), QStringLiteral("Slett Kort"),
                                QString(), &TframeNERBInfoFotoKort::SlettKort);
    remove->setShortcut(QKeySequence(Qt::Key_F5));
    remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    // Header: the card's fields beside the thumbnail.
    auto *fields = new QWidget(HeaderPanel());
    fields->setObjectName(QStringLiteral("pnlKortFelt"));
    auto *form = new QFormLayout(fields);
    const auto addEdit = [&](const QString &field, const QString &caption) {
        auto *edit = new QLineEdit(fields);
        edit->setObjectName(QStringLiteral("edt") + field);
        auto *label = new QLabel(caption, fields);
        label->setObjectName(QStringLiteral("lbl") + field);
        label->setBuddy(edit);
        form->addRow(label, edit);
        new LineEditBinding(m_dsetKort, field, edit);
    };
    addEdit(QStringLiteral("TITTEL"), QStringLiteral("Tittel"));
    addEdit(QStringLiteral("TILVEKSTNR"), QStringLiteral("Tilvekstnr"));
    addEdit(QStringLiteral("SAMLING"), QStringLiteral("Samling"));
    addEdit(QStringLiteral("ANNEN_ARKIVIDENT"), QStringLiteral("Annen arkivident"));
    auto *registrert = new QCheckBox(QStringLiteral("Registrert"), fields);
    registrert->setObjectName(QStringLiteral("chkREGISTRERT"));
    form->addRow(registrert);
    new CheckBoxBinding(m_dsetKort, QStringLiteral("REGISTRERT"), registrert, 1, 0);
    addEdit(QStringLiteral("REGISTRERT_DATO"), QStringLiteral("Dato"));
    connect(registrert, &QCheckBox::clicked, this, [this](bool checked) {
        // Checking "Registrert" dates the registration when no date is set.
        if (!checked || !ShowsCard())
            return;
        DataSetField *date = m_dsetKort->fieldByName(QStringLiteral("REGISTRERT_DATO"));
        if (date->isNull()) {
            if (m_dsetKort->state() == DataSetState::Browse)
                m_dsetKort->edit();
            date->setValue(QDate::currentDate());
        }
    });
    addEdit(QStringLiteral("OPPRETTET_DATO"), QStringLiteral("Opprettet"));
    static_cast<QHBoxLayout *>(HeaderPanel()->layout())->addWidget(fields, 1);

    // Pages.
    auto *bodyLayout = new QVBoxLayout(Body());
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QTabWidget(Body());
    bodyLayout->addWidget(m_pages);
    auto *klass = new QWidget(m_pages);
    klass->setObjectName(QStringLiteral("tsKlassifikasjon"));
    auto *klassForm = new QFormLayout(klass);
    const auto addMemo = [&](const QString &field, const QString &caption) {
        auto *memo = new QPlainTextEdit(klass);
        memo->setObjectName(QStringLiteral("mem") + field);
        auto *label = new QLabel(caption, klass);
        label->setObjectName(QStringLiteral("lbl") + field);
        klassForm->addRow(label, memo);
        new MemoBinding(m_dsetKlassifikasjon, field, memo);
    };
    addMemo(QStringLiteral("MOTIVBESKRIVELSE"), QStringLiteral("Motivbeskrivelse"));
    addMemo(QStringLiteral("ANNEN_INFORMASJON"), QStringLiteral("Annen beskrivelse"));
    m_pages->addTab(klass, QStringLiteral("Klassifikasjon"));

    for (DataSet *data : {m_dsetKort, m_dsetKlassifikasjon})
        connect(data, &DataSet::stateChanged, this, [this] { updateActions(); });
    updateActions();
}

QAction *TframeNERBInfoFotoKort::Action(const QString &Name) const
{
    return findChild<QAction *>(Name);
}

void TframeNERBInfoFotoKort::BrowserAssigned()
{
    KAV_ASSERT(GetDBServices(),
               QStringLiteral("KAVV_NerbInfo_FotoKort: mangler databasetjenester"));
    KAV_ASSERT(Table(), QStringLiteral("KAVV_NerbInfo_FotoKort: mangler tabell"));
    TframeObjektMedMediaObjekter::BrowserAssigned();
    m_dsetOriginalKilde->setVariable(QStringLiteral("TABELL_ID_BESKRIVELSE"), Table()->TableID());
    if (!m_handler)
        m_handler = std::make_shared<TKavPhotoUploadingHandler_NERBInfo>();
    if (Table()->Schema().compare(QStringLiteral("KAV_KUNSTSAMLING_NERB"), Qt::CaseInsensitive) ==
        0)
        applyArtLayout();
}

void TframeNERBInfoFotoKort::applyArtLayout()
{
    auto *fields = findChild<QWidget *>(QStringLiteral("pnlKortFelt"));
    for (QWidget *w : fields->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->hide();
    auto *label = fields->findChild<QLabel *>(QStringLiteral("lblTILVEKSTNR"));
    label->setText(QStringLiteral("Reg. Nr"));
    label->show();
    fields->findChild<QLineEdit *>(QStringLiteral("edtTILVEKSTNR"))->show();
    findChild<QLabel *>(QStringLiteral("lblANNEN_INFORMASJON"))->hide();
    findChild<QPlainTextEdit *>(QStringLiteral("memANNEN_INFORMASJON"))->hide();
}

bool TframeNERBInfoFotoKort::ShowsCard() const
{
    return m_dsetKort->isActive() && !m_dsetKort->isEmpty();
}

qlonglong TframeNERBInfoFotoKort::CurrentCardId() const
{
    if (!m_dsetKort->isActive())
        return 0;
    DataSetField *id = m_dsetKort->findField(QStringLiteral("FOTO_KORT_ID"));
    if (!id || id->isNull())
        throw EKavNoCurrentRecordError(QStringLiteral("ingen gjeldende foto_kort_id"));
    return id->asLargeInt();
}

QString TframeNERBInfoFotoKort::GetCurrentObjectId()
{
    try {
        const qlonglong id = CurrentCardId();
        return id == 0 ? QString() : QString::number(id);
    } catch (const EKavNoCurrentRecordError &) {
        return QString();
    }
}

void TframeNERBInfoFotoKort::AskToSave()
{
    const IKavDBServicesPtr services = GetDBServices();
    if (!services || !services->HasPendingChanges(this, true))
        return;
    if (KavConfirm(kSaveQuestion)) {
        services->PostPendingEdits(this);
        services->Commit();
    } else {
        services->CancelPendingEdits(this);
        services->Rollback();
    }
}

void TframeNERBInfoFotoKort::ShowObject(const QString &ObjectID,
                                        std::shared_ptr<IKAVObjectViewerArgument>)
{
    if (!m_makingNewCard)
        AskToSave();
    const QVariant id = idVariable(ObjectID);
    m_dsetOriginalKilde->close();
    m_dsetOriginalKilde->setVariable(QStringLiteral("RAD_ID_BESKRIVELSE"), id);
    m_dsetOriginalKilde->open();
    m_dsetKort->close();
    m_dsetKort->setVariable(QStringLiteral("FOTO_KORT_ID"), id);
    m_dsetKort->open();
    if (!m_dsetKlassifikasjon->isActive())
        m_dsetKlassifikasjon->open();

    qlonglong group = 0;
    if (ShowsCard() && !m_dsetKort->fieldByName(QStringLiteral("MEDIAGRUPPE_ENHETS_ID"))->isNull())
        group = m_dsetKort->fieldByName(QStringLiteral("MEDIAGRUPPE_ENHETS_ID"))->asLargeInt();
    else if (!m_dsetOriginalKilde->isEmpty())
        group =
            m_dsetOriginalKilde->fieldByName(QStringLiteral("MEDIAGRUPPE_ENHETS_ID"))->asLargeInt();
    ShowThumbnail(group);
    updateActions();
}

void TframeNERBInfoFotoKort::CloseQuery(bool &CanClose)
{
    Q_UNUSED(CanClose);
    AskToSave();
}

void TframeNERBInfoFotoKort::DoSaveObject()
{
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, QStringLiteral("KAVV_NerbInfo_FotoKort: mangler databasetjenester"));
    services->PostPendingEdits(this);
    services->Commit();
    updateActions();
}

TFotoKortPakke &TframeNERBInfoFotoKort::Pakke()
{
    if (!m_pakke)
        m_pakke = std::make_unique<TFotoKortPakke>();
    m_pakke->SetDBServices(GetDBServices());
    return *m_pakke;
}

void TframeNERBInfoFotoKort::NyttKort()
{
    AskToSave();
    QVariant id;
    Pakke().NEW_EMPTY_KORT(id, QVariant());
    m_makingNewCard = true;
    try {
        ShowObject(QString::number(id.toLongLong()), nullptr);
    } catch (...) {
        m_makingNewCard = false;
        throw;
    }
    m_makingNewCard = false;
}

void TframeNERBInfoFotoKort::NyeKort()
{
    KAV_ASSERT(m_handler, QStringLiteral("KAVV_NerbInfo_FotoKort: mangler opplastingshåndterer"));
    KavRunFotoKortBatchImport(GetDBServices(), Table(), m_handler);
}

void TframeNERBInfoFotoKort::SlettKort()
{
    const qlonglong id = CurrentCardId();
    KAV_ASSERT(id > 0, QStringLiteral("KAVV_NerbInfo_FotoKort: ingen gjeldende foto_kort_id"));
    if (!KavConfirm(QStringLiteral("Er du HELT sikker på at du ønsker å slette dette kortet?")))
        return;
    {
        const TKavWait wait = TKavWaitManager::CreateWait();
        Pakke().FJERN_KORT(id);
        GetDBServices()->Commit();
    }
    ShowObject(QString(), nullptr);
}

void TframeNERBInfoFotoKort::Oppfrisk()
{
    ShowObject(QString::number(CurrentCardId()), nullptr);
}

void TframeNERBInfoFotoKort::updateActions()
{
    const bool card = ShowsCard();
    if (QAction *a = Action(QStringLiteral("acSlettVerk")))
        a->setEnabled(card);
    if (QAction *a = Action(QStringLiteral("acRefresh")))
        a->setEnabled(card);
}

} // namespace kav
