/*
 * A dialog for changing the museum numbers of selected objects on their new events. Four datasets
 * share the given services: the objects with their new event, the numbers on the current object's
 * new event, the numbers on earlier events, and the object's term. The numbers are edited in a
 * grid and written only through an apply hook that calls the museum package, each posted row in a
 * savepoint of its own. Moving to another object reloads the term. Lagre posts what is typed, ends
 * each object's new event, updates the warehouse numbers and accepts only when all of it went
 * through.
 */
#include "Viewers/Morlend/Operasjoner/RedigerMnrForm.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/Kav_Misc.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "Viewers/Morlend/Windows/KavGridKeys.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kav {

namespace {

// Builds a grid over Data with one text column per field and caption pair, all read-only or all
// editable; beginUpdate and endUpdate bracket the column changes.
KavGrid *gridOf(QWidget *Parent, DataSet *Data, const QList<QPair<QString, QString>> &Columns,
                bool ReadOnly)
{
    auto *grid = new KavGrid(Parent);
    grid->setDataSet(Data);
    grid->beginUpdate();
    grid->clearColumns();
    for (const auto &[field, caption] : Columns) {
        KavGridColumn *c = grid->addColumn(KavGridColumnKind::Text);
        c->setFieldName(field);
        c->setCaption(caption);
        c->setReadOnly(ReadOnly);
    }
    grid->endUpdate();
    return grid;
}

// Follows object, then event (t2), then appellation by a "har museumsnummer" relation. It ends
// with a space inside an open where clause, so each dataset appends its own "and" condition on the
// event.
const QString kMnrBase = QStringLiteral(
    "select t3.relasjontypeid, a.museumsnr, a.unr, t1.objectid, a.appid from object t1 "
    "join relasjon t2 on t2.fra_id = t1.objectid "
    "join relasjon t3 on t3.fra_id = t2.til_id and t3.typerelasjon = 'har museumsnummer' "
    "join appelations a on a.appid = t3.til_id where t1.objectid = :objectid ");

} // namespace

TFrm_redigerMnr::TFrm_redigerMnr(QWidget *Owner, const QStringList &OldEvents,
                                 const QStringList &NewEvents, const QStringList &Ids,
                                 const IKavDBServicesPtr &Services)
    : QDialog(Owner), m_services(Services), m_oldEvents(OldEvents)
{
    KAV_ASSERT(m_services, "TFrm_redigerMnr: ingen databasetjenester");
    setObjectName(QStringLiteral("Frm_redigerMnr"));
    setWindowTitle(QStringLiteral("Rediger Museumsnr"));
    m_package = std::make_unique<TKavMuseumPackage>();
    m_services->AssignConnectionTo(m_package.get());

    // The objects, each with its new event.
    m_objekt = new DataSet(this);
    m_objekt->setObjectName(QStringLiteral("dset_objekt"));
    m_objekt->setReadOnly(true);
    // Rows come in object id order, not selection order: one row for each object and each new
    // event it is linked to.
    m_objekt->setSql(
        QStringLiteral("select t1.objectid, t2.til_id apphid from object t1 join relasjon t2 on "
                       "t2.fra_id = t1.objectid where t1.objectid = any(cast(:ids as bigint[])) "
                       "and t2.til_id = any(cast(:events as bigint[])) order by t1.objectid"));
    // KavIdArrayText raises on an id that is not a whole number, so such a list stops the
    // constructor before any query opens.
    m_objekt->setVariable(QStringLiteral("ids"), KavIdArrayText(Ids));
    m_objekt->setVariable(QStringLiteral("events"), KavIdArrayText(NewEvents));

    // The numbers on the current object's new event: every write goes
    // through the apply hook, the dataset itself writes nothing.
    m_mnr = new DataSet(this);
    m_mnr->setObjectName(QStringLiteral("Dset_Mnr"));
    // With :objectid from the base query, :apphid ties the numbers to the current object's new
    // event; the master link below keeps both in step with the object row.
    m_mnr->setSql(kMnrBase + QStringLiteral("and t2.til_id = :apphid"));
    m_mnr->setRequiredFromDictionary(false);
    m_mnr->setRefreshAfterPost(false);
    m_mnr->setApplyHandler([this](DataSet &Data, DataSet::ApplyEvent &Event) {
        bool applied = false;
        applyNumber(Data, int(Event.action), applied);
        Event.applied = applied;
    });
    m_mnr->setMaster(m_objekt, {QStringLiteral("objectid"), QStringLiteral("apphid")});

    // The numbers on the objects' earlier events (only when there are any).
    m_gmlMnr = new DataSet(this);
    m_gmlMnr->setObjectName(QStringLiteral("dset_gmlmnr"));
    m_gmlMnr->setReadOnly(true);
    // With no earlier events the text is "{}", and this dataset is neither linked to the objects
    // nor opened below, which leaves the Tilvekst button disabled.
    m_gmlMnr->setSql(kMnrBase +
                     QStringLiteral("and t2.til_id = any(cast(:oldevents as bigint[]))"));
    m_gmlMnr->setVariable(QStringLiteral("oldevents"), KavIdArrayText(OldEvents));

    // The object's term.
    m_gjterm = new DataSet(this);
    m_gjterm->setObjectName(QStringLiteral("dset_gjterm"));
    m_gjterm->setReadOnly(true);
    m_gjterm->setSql(QStringLiteral(
        "select t5.attributtid, t1.objectid, t5.attributtverdi, t5.attributtnavn from object t1 "
        "join relasjon t2 on t2.fra_id = t1.objectid join hendelser t3 on t3.hid = t2.til_id "
        "join relasjon t4 on t4.fra_id = t3.hid join attributter t5 on t5.attributtid = "
        "t4.til_id where t1.objectid = :objectid and t3.hid = :termhid and t5.attributtnavn = "
        "'gjenstandsterm'"));

    m_services->AssignConnectionToAll(this);

    auto *tools = new QToolBar(this);
    m_tbLagre = new QToolButton(tools);
    m_tbLagre->setObjectName(QStringLiteral("TB_lagre"));
    m_tbLagre->setText(QStringLiteral("Lagre"));
    m_tbAngre = new QToolButton(tools);
    m_tbAngre->setObjectName(QStringLiteral("TB_angre"));
    m_tbAngre->setText(QStringLiteral("Angre"));
    m_tbTilvekst = new QToolButton(tools);
    m_tbTilvekst->setObjectName(QStringLiteral("tb_tilveksten"));
    m_tbTilvekst->setText(QStringLiteral("Tilvekst"));
    m_tbTilvekst->setToolTip(
        QStringLiteral("Vise et av de eksisterende museumsnumrene i tilvekstkatalogen"));
    tools->addWidget(m_tbLagre);
    tools->addWidget(m_tbAngre);
    tools->addSeparator();
    tools->addWidget(m_tbTilvekst);

    m_gridObjekt =
        gridOf(this, m_objekt, {{QStringLiteral("objectid"), QStringLiteral("Objektid:")}}, true);
    m_gridObjekt->setObjectName(QStringLiteral("gridObjekt"));
    m_gridMnr = gridOf(this, m_mnr,
                       {{QStringLiteral("museumsnr"), QStringLiteral("Museumsnr:")},
                        {QStringLiteral("unr"), QStringLiteral("Unr:")}},
                       false);
    m_gridMnr->setObjectName(QStringLiteral("gridMnr"));
    m_gridMnr->setEditable(true);
    TKavGridTabKeys::Install(m_gridMnr);
    m_navigator = new DataSetNavigator(this);
    m_navigator->setDataSet(m_mnr);
    m_gridGml = gridOf(this, m_gmlMnr,
                       {{QStringLiteral("museumsnr"), QStringLiteral("Museumsnr:")},
                        {QStringLiteral("unr"), QStringLiteral("Unr:")}},
                       true);
    m_gridGml->setObjectName(QStringLiteral("gridGmlMnr"));
    m_gridTerm = gridOf(this, m_gjterm,
                        {{QStringLiteral("attributtverdi"), QStringLiteral("gjenstand:")}}, true);
    m_gridTerm->setObjectName(QStringLiteral("gridGjTerm"));

    auto *layout = new QGridLayout;
    layout->addWidget(m_gridObjekt, 0, 0, 4, 1);
    layout->addWidget(m_navigator, 0, 1);
    layout->addWidget(m_gridMnr, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Gammelt museumsnr:"), this), 0, 2);
    layout->addWidget(m_gridGml, 1, 2);
    layout->addWidget(m_gridTerm, 2, 1, 1, 2);
    auto *main = new QVBoxLayout(this);
    main->addWidget(tools);
    main->addLayout(layout);
    resize(720, 420);

    connect(m_tbLagre, &QToolButton::clicked, this, [this] { Lagre(); });
    connect(m_tbAngre, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_tbTilvekst, &QToolButton::clicked, this, [this] { VisTilvekst(); });
    // The numbers have followed the object by now; typing starts again in
    // the number's first column.
    connect(m_objekt, &DataSet::currentRowChanged, this, [this] {
        loadTerm();
        FocusFirstColumn(m_gridMnr);
    });

    // The old numbers follow the objects only when there are earlier events to show.
    if (!m_oldEvents.isEmpty())
        m_gmlMnr->setMaster(m_objekt, {QStringLiteral("objectid")});
    m_objekt->open();
    // All objects are fetched now, so that rowCount in Lagre counts every one of them.
    m_objekt->fetchAll();
    // The details follow the objects from here on; they open on the first.
    const auto openDetail = [this](DataSet *Detail, const QStringList &Fields) {
        for (const QString &f : Fields)
            Detail->setVariable(f, m_objekt->isEmpty() ? QVariant() : m_objekt->fieldValue(f));
        Detail->open();
    };
    openDetail(m_mnr, {QStringLiteral("objectid"), QStringLiteral("apphid")});
    if (!m_oldEvents.isEmpty())
        openDetail(m_gmlMnr, {QStringLiteral("objectid")});
    loadTerm();
    updateButtons();
}

TFrm_redigerMnr::~TFrm_redigerMnr() = default;

void TFrm_redigerMnr::updateButtons()
{
    // Enabled only when the old numbers were opened, that is when there were earlier events; an
    // open but empty list still enables it, and VisTilvekst then does nothing.
    m_tbTilvekst->setEnabled(m_gmlMnr->isActive());
}

void TFrm_redigerMnr::loadTerm()
{
    // With no object the term list is closed rather than left showing the previous object's term.
    if (m_objekt->isEmpty()) {
        m_gjterm->close();
        return;
    }
    const QVariant object = m_objekt->fieldValue(QStringLiteral("objectid"));
    // The package finds the event that holds the object's "gjenstandsterm" attribute; the query
    // below reads the term from that event.
    const qint64 hid = TKavMuseumPackage::IdOrNone(
        m_package->DWH_FINNHENDELSE_TIL_ATTRIBUTT(object, QStringLiteral("gjenstandsterm")));
    // Closed before the variables change, so the open below runs with the new ones.
    m_gjterm->close();
    m_gjterm->setVariable(QStringLiteral("objectid"), object);
    m_gjterm->setVariable(QStringLiteral("termhid"), hid);
    m_gjterm->open();
    updateButtons();
}

void TFrm_redigerMnr::applyNumber(DataSet &Data, int Action, bool &Applied)
{
    // The event comes from the object row that is current when the hook runs, the one the numbers
    // grid shows.
    const QVariant apphid = m_objekt->fieldValue(QStringLiteral("apphid"));
    const QString relation = QStringLiteral("har museumsnummer");
    // A new number is made as its own appellation and linked to the event; its id is written back
    // into the row so that a later update or delete of that row finds it.
    const auto linkNew = [&] {
        const QVariant appid = m_package->LAG_MUSEUMSNUMMER(
            Data.fieldValue(QStringLiteral("museumsnr")), Data.fieldValue(QStringLiteral("unr")));
        m_package->HARMUSEUMSNR_RELASJON(apphid, appid);
        Data.fieldByName(QStringLiteral("appid"))->setValue(appid);
    };
    switch (ApplyAction(Action)) {
    case ApplyAction::Lock:
    case ApplyAction::Check:
    case ApplyAction::Refresh:
        // The rows are the hook's alone: nothing of the dataset's own to
        // lock, check or read again.
        Applied = true;
        return;
    case ApplyAction::Insert:
    case ApplyAction::Update:
    case ApplyAction::Delete: break;
    }
    // A refused row must not take the run's transaction (the new events,
    // the rows written so far) with it: the user corrects it, or "Angre". A
    // row that went through gives its savepoint back, so a long run does not
    // pile them up in the transaction.
    KavWithSavepoint(*m_services, QStringLiteral("rediger_mnr_rad"), [&] {
        switch (ApplyAction(Action)) {
        case ApplyAction::Insert: linkNew(); break;
        case ApplyAction::Update:
            // An edit unlinks the appellation the row had before the edit (its old appid) and
            // links a new one, so a changed number becomes a new appellation rather than altering
            // the old one.
            m_package->FJERN_RELASJON(apphid, Data.fieldByName(QStringLiteral("appid"))->oldValue(),
                                      relation);
            linkNew();
            break;
        case ApplyAction::Delete:
            // A delete only removes the relation; the appellation itself is left.
            m_package->FJERN_RELASJON(apphid, Data.fieldValue(QStringLiteral("appid")), relation);
            break;
        default: break; // answered above
        }
    });
    // Reached only when the savepoint's work raised nothing; a refusal leaves the hook by its
    // exception before Applied is set.
    Applied = true;
}

void TFrm_redigerMnr::Lagre()
{
    // Moves text still in the grid's editor into the row, so the post below includes it.
    m_gridMnr->commitOpenEditor();
    try {
        // Posting runs the apply hook; an error shows its message and keeps the dialog open with
        // the row as typed.
        if (m_mnr->isActive())
            m_mnr->checkBrowseMode();
    } catch (const EKavError &e) {
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
        return;
    }
    // A refusal here leaves the edits as they were, for another try.
    try {
        KavWithSavepoint(*m_services, QStringLiteral("rediger_mnr_lagre"), [&] {
            // Every object goes through the same savepoint, so a failure on any one of them takes
            // the others' steps back too.
            for (int row = 0; row < m_objekt->rowCount(); ++row) {
                // Columns 0 and 1 are objectid and apphid, in the order of the objects' select.
                const QVariant object = m_objekt->valueAt(row, 0);
                const QVariant apphid = m_objekt->valueAt(row, 1);
                m_package->FINN_APPID_TIL_HID(apphid);
                m_package->AVSLUTT_HENDELSE(apphid);
                m_package->OPPDATER_DWH_MNR(object.toString(), apphid.toString());
            }
        });
    } catch (const EKavError &e) {
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
        return;
    }
    // Accepted only after every object went through; nothing here commits the session.
    accept();
}

void TFrm_redigerMnr::VisTilvekst()
{
    // Does nothing unless the old numbers are open and hold a row.
    if (!m_gmlMnr->isActive() || m_gmlMnr->isEmpty())
        return;
    // The current old number is passed as it stands, without upper-casing.
    QString nr = m_gmlMnr->fieldValue(QStringLiteral("museumsnr")).toString();
    // False means the browser could not be opened; the message names the number.
    if (!KavOpenMorlendAccession(this, m_services, nr))
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, KavShellOpenFailedText(nr)));
}

} // namespace kav
