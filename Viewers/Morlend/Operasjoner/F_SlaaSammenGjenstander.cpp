/*
 * Lets the user split or merge the museum numbers of the selected objects. A read-only grid lists
 * their present numbers, an editable in-memory grid collects the numbers wanted, and Lagre sends
 * both to SLAA_SAMMEN_OBJEKTER. The constructor first finds each object's current
 * IDENTIFIERASSIGNMENT event through the dialog's own TKavMuseumPackage, then reads only the
 * numbers linked to those events. The copy buttons fill the new grid from the old one. typedRows
 * turns the new grid into pairs, and confirmNumbers checks and shows them before the call. Execute
 * runs the dialog modally and hands back the created ids from the package's OUT parameter.
 */
#include "Viewers/Morlend/Operasjoner/F_SlaaSammenGjenstander.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/Kav_Misc.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Morlend/FellesUnitMorlend.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "Viewers/Morlend/Windows/KavGridKeys.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kav {

namespace {

// Builds a grid with two text columns bound to the named fields; ReadOnly applies to both.
// beginUpdate and endUpdate bracket the column changes.
KavGrid *numberGrid(QWidget *Parent, DataSet *Data, const QString &NrField, const QString &UnrField,
                    bool ReadOnly)
{
    auto *grid = new KavGrid(Parent);
    grid->setDataSet(Data);
    grid->beginUpdate();
    grid->clearColumns();
    KavGridColumn *nr = grid->addColumn(KavGridColumnKind::Text);
    nr->setFieldName(NrField);
    nr->setCaption(QStringLiteral("Museumsnr:"));
    nr->setReadOnly(ReadOnly);
    KavGridColumn *unr = grid->addColumn(KavGridColumnKind::Text);
    unr->setFieldName(UnrField);
    unr->setCaption(QStringLiteral("Unr:"));
    unr->setReadOnly(ReadOnly);
    grid->endUpdate();
    return grid;
}

} // namespace

TFrmSlaaSammenGjenstander::TFrmSlaaSammenGjenstander(const IKavDBServicesPtr &Services,
                                                     const QStringList &ObjectIDs, int EmptyRows,
                                                     QWidget *Parent)
    : QDialog(Parent), m_services(Services), m_ids(ObjectIDs)
{
    // Asserted before the services are used at all.
    KAV_ASSERT(m_services, "TFrmSlaaSammenGjenstander: ingen databasetjenester");
    setObjectName(QStringLiteral("FrmSlaaSammenGjenstander"));
    setWindowTitle(QStringLiteral("Endre antall objekter"));

    // The dialog's own package object is connected before the loop below, whose warehouse lookups
    // need a session.
    m_package = std::make_unique<TKavMuseumPackage>();
    m_services->AssignConnectionTo(m_package.get());

    // The objects' current identifier events; an object without one (NULL
    // or <= 0) has no present number.
    for (const QString &id : m_ids) {
        // Only positive ids are kept, as decimal text. For objects 10 and 11 where only 10 has an
        // event, m_events holds a single entry.
        const qint64 hid = TKavMuseumPackage::IdOrNone(
            m_package->DWH_FINNHENDELSE_FOR_OBJEKT(id, QStringLiteral("IDENTIFIERASSIGNMENT")));
        if (hid > 0)
            m_events << QString::number(hid);
    }

    m_gmlMnr = new DataSet(this);
    m_gmlMnr->setObjectName(QStringLiteral("Dset_gmlMnr"));
    m_gmlMnr->setReadOnly(true);
    // The chain goes from the object, through relation t1, to an event, then through t2 "har
    // museumsnummer" to an appellation. The filter on t1.til_id keeps only the objects' current
    // events, so numbers linked to older events are left out. Columns are objectid, museumsnr, unr
    // in that order, which KopierAlle reads by position 1 and 2.
    m_gmlMnr->setSql(QStringLiteral(
        "select o.objectid, a.museumsnr, a.unr from object o "
        "join relasjon t1 on t1.fra_id = o.objectid "
        "join relasjon t2 on t2.fra_id = t1.til_id and t2.typerelasjon = 'har museumsnummer' "
        "join appelations a on a.appid = t2.til_id "
        "where o.objectid = any(cast(:ids as bigint[])) "
        "and t1.til_id = any(cast(:events as bigint[])) order by a.museumsnr, a.unr"));
    // Both lists travel as text that the query casts to bigint[].
    m_gmlMnr->setVariable(QStringLiteral("ids"), KavIdArrayText(m_ids));
    m_gmlMnr->setVariable(QStringLiteral("events"), KavIdArrayText(m_events));

    m_memMnr = new DataSet(this);
    m_memMnr->setObjectName(QStringLiteral("memdset_MNr"));
    // Museumsnr is field 0 and UNr field 1; typedRows reads them by these positions.
    m_memMnr->createInMemory({{QStringLiteral("Museumsnr"), FieldType::String, 50, false},
                              {QStringLiteral("UNr"), FieldType::String, 20, false}});

    // Placed after both datasets exist as children of the dialog and before either is opened.
    m_services->AssignConnectionToAll(this);

    // The layout: tool bar, the two grids with the copy buttons between.
    auto *tools = new QToolBar(this);
    m_tbLagre = new QToolButton(tools);
    m_tbLagre->setObjectName(QStringLiteral("TB_lagre"));
    m_tbLagre->setText(QStringLiteral("Lagre"));
    m_tbLagre->setToolTip(QStringLiteral("Lagre hele operasjonen."));
    m_tbAvbryt = new QToolButton(tools);
    m_tbAvbryt->setObjectName(QStringLiteral("TB_avbryt"));
    m_tbAvbryt->setText(QStringLiteral("Angre"));
    m_tbAvbryt->setToolTip(QStringLiteral("Angre hele operasjonen."));
    m_tbTilveksten = new QToolButton(tools);
    m_tbTilveksten->setObjectName(QStringLiteral("tb_tilveksten"));
    m_tbTilveksten->setText(QStringLiteral("Tilvekst"));
    m_tbTilveksten->setToolTip(
        QStringLiteral("Vise et av de eksisterende museumsnumrene i tilvekstkatalogen"));
    tools->addWidget(m_tbLagre);
    tools->addWidget(m_tbAvbryt);
    tools->addSeparator();
    tools->addWidget(m_tbTilveksten);

    m_gridGml =
        numberGrid(this, m_gmlMnr, QStringLiteral("museumsnr"), QStringLiteral("unr"), true);
    m_gridGml->setObjectName(QStringLiteral("gridGmlMnr"));
    m_gridNy =
        numberGrid(this, m_memMnr, QStringLiteral("Museumsnr"), QStringLiteral("UNr"), false);
    m_gridNy->setObjectName(QStringLiteral("gridNyMnr"));
    m_gridNy->setEditable(true);
    TKavGridTabKeys::Install(m_gridNy);
    m_navigator = new DataSetNavigator(this);
    m_navigator->setDataSet(m_memMnr);
    // "+" adds the new row after the others, with the cursor in its number.
    m_navigator->setBeforeAction([this](DataSetNavigator::Button Button) {
        // Every other navigator button proceeds as usual.
        if (Button != DataSetNavigator::Insert)
            return true;
        // The open cell is committed and the current row posted before appending, so a half-typed
        // row is kept rather than lost.
        m_gridNy->commitOpenEditor();
        m_memMnr->checkBrowseMode();
        m_memMnr->append();
        m_gridNy->view()->setFocus();
        m_gridNy->view()->setCurrentIndex(
            m_gridNy->indexOfDataSetRow(m_memMnr->currentRow()).siblingAtColumn(0));
        // False stops the navigator's own Insert, so the new row always goes last.
        return false;
    });

    m_btnKopierAlle = new QPushButton(QStringLiteral("<="), this);
    m_btnKopierAlle->setObjectName(QStringLiteral("btnKopierAlle"));
    m_btnKopierAlle->setToolTip(
        QStringLiteral("Bruker de gamle museumsnumrene som utgangspunkt for å redigere de nye"));
    m_btnKopierEn = new QPushButton(QStringLiteral("<-"), this);
    m_btnKopierEn->setObjectName(QStringLiteral("btnKopierEn"));
    m_btnKopierEn->setToolTip(QStringLiteral("Kopierer gjeldende eksisterende museumsnr n ganger"));

    m_lblAntall = new QLabel(this);
    m_lblAntall->setObjectName(QStringLiteral("lblAntall"));

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Museumsnumre man ønsker å opprette:"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Eksisterende museumsnumre:"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("(som man ønsker å splitte/slå sammen)"), this), 1,
                    0);
    grid->addWidget(m_navigator, 2, 0);
    grid->addWidget(m_gridNy, 3, 0);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnKopierAlle);
    buttons->addWidget(m_btnKopierEn);
    buttons->addStretch();
    grid->addLayout(buttons, 3, 1);
    grid->addWidget(m_gridGml, 2, 2, 2, 1);
    auto *count = new QHBoxLayout;
    count->addWidget(new QLabel(QStringLiteral("Antall:"), this));
    count->addWidget(m_lblAntall);
    count->addStretch();
    grid->addLayout(count, 4, 0);
    auto *main = new QVBoxLayout(this);
    main->addWidget(tools);
    main->addLayout(grid);
    resize(620, 420);

    // Cancelling only rejects the dialog; the session is not touched here.
    connect(m_tbLagre, &QToolButton::clicked, this, [this] { Lagre(); });
    connect(m_tbAvbryt, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_tbTilveksten, &QToolButton::clicked, this, [this] { VisTilvekst(); });
    connect(m_btnKopierAlle, &QPushButton::clicked, this, [this] { KopierAlle(); });
    connect(m_btnKopierEn, &QPushButton::clicked, this, [this] { KopierEn(); });
    // The count follows resets, inserts, removals and state changes of the new numbers.
    connect(m_memMnr, &DataSet::dataReset, this, [this] { updateCount(); });
    connect(m_memMnr, &DataSet::rowsInserted, this, [this] { updateCount(); });
    connect(m_memMnr, &DataSet::rowsRemoved, this, [this] { updateCount(); });
    connect(m_memMnr, &DataSet::stateChanged, this, [this] { updateCount(); });

    // The present numbers, read at once (the session may be rolled back
    // while the dialog is open).
    m_gmlMnr->open();
    // All present numbers are fetched now. An empty result disables the three controls that read
    // from this grid.
    m_gmlMnr->fetchAll();
    m_tbTilveksten->setEnabled(!m_gmlMnr->isEmpty());
    m_btnKopierAlle->setEnabled(!m_gmlMnr->isEmpty());
    m_btnKopierEn->setEnabled(!m_gmlMnr->isEmpty());

    m_memMnr->open();
    // With EmptyRows 3, rows 1 and 2 are posted and row 3 stays in insert state; 0 or less adds no
    // row.
    for (int i = 0; i < EmptyRows; ++i) {
        m_memMnr->append();
        // The last stays in insert state, ready for typing.
        if (i + 1 < EmptyRows)
            m_memMnr->post();
    }
    updateCount();
}

TFrmSlaaSammenGjenstander::~TFrmSlaaSammenGjenstander() = default;

// CreatedIDs is written only when the dialog is accepted; after a cancel it keeps the caller's
// value.
bool TFrmSlaaSammenGjenstander::Execute(const IKavDBServicesPtr &Services,
                                        const QStringList &ObjectIDs, QString &CreatedIDs,
                                        int EmptyRows, QWidget *Parent)
{
    KAV_ASSERT(Services, "TFrmSlaaSammenGjenstander.Execute: ingen databasetjenester");
    KAV_ASSERT(!ObjectIDs.isEmpty(), "TFrmSlaaSammenGjenstander.Execute: ingen objekter");
    TFrmSlaaSammenGjenstander form(Services, ObjectIDs, EmptyRows, Parent);
    const bool ok = form.exec() == QDialog::Accepted;
    if (ok)
        CreatedIDs = form.CreatedIDs();
    return ok;
}

void TFrmSlaaSammenGjenstander::updateCount()
{
    // Counts every row of the new numbers, blank ones included.
    m_lblAntall->setText(QString::number(m_memMnr->rowCount()));
}

void TFrmSlaaSammenGjenstander::KopierAlle()
{
    // Posts any pending edit in the new grid before appending.
    m_memMnr->checkBrowseMode();
    m_gmlMnr->disableControls();
    // The old grid's cursor is saved and restored, since it is the row KopierEn and VisTilvekst
    // use.
    const int keep = m_gmlMnr->currentRow();
    try {
        // Rows are read by index, and the copies are appended after the rows already typed. With 2
        // old numbers and 1 typed row, the grid ends with 3 rows.
        for (int row = 0; row < m_gmlMnr->rowCount(); ++row) {
            m_memMnr->append();
            m_memMnr->fieldByName(QStringLiteral("Museumsnr"))->setValue(m_gmlMnr->valueAt(row, 1));
            m_memMnr->fieldByName(QStringLiteral("UNr"))->setValue(m_gmlMnr->valueAt(row, 2));
            m_memMnr->post();
        }
    } catch (...) {
        // Controls are re-enabled before rethrowing, so the old grid is not left frozen; the
        // cursor is not restored on this path.
        m_gmlMnr->enableControls();
        throw;
    }
    if (keep >= 0)
        m_gmlMnr->moveTo(keep);
    m_gmlMnr->enableControls();
    updateCount();
}

void TFrmSlaaSammenGjenstander::KopierEn()
{
    if (m_gmlMnr->isEmpty())
        return;
    // "1" is the default shown in the prompt.
    QString answer = QStringLiteral("1");
    if (!KavInputQuery(QStringLiteral("Kopiere eksisterende museumsnr"),
                       QStringLiteral("Hvor mange kopier vil du lage?"), answer))
        return;
    bool ok = false;
    // 0 is accepted and appends nothing; a negative count or any non-number shows the error
    // instead.
    const int n = answer.trimmed().toInt(&ok);
    if (!ok || n < 0) {
        presentDialog(kavDialogRequest(
            TMsgDlgType::mtError, QStringLiteral("«%1» er ikke et gyldig antall").arg(answer)));
        return;
    }
    // Copies the old grid's current row. An answer of 3 appends three identical rows.
    const QVariant nr = m_gmlMnr->fieldValue(QStringLiteral("museumsnr"));
    const QVariant unr = m_gmlMnr->fieldValue(QStringLiteral("unr"));
    m_memMnr->checkBrowseMode();
    for (int i = 0; i < n; ++i) {
        m_memMnr->append();
        m_memMnr->fieldByName(QStringLiteral("Museumsnr"))->setValue(nr);
        m_memMnr->fieldByName(QStringLiteral("UNr"))->setValue(unr);
        m_memMnr->post();
    }
    updateCount();
}

QString TFrmSlaaSammenGjenstander::SourcesText() const
{
    // Every selected object, once, whether or not it has a present number.
    return KavMergeSourcesText(m_ids);
}

QList<QPair<QString, QString>> TFrmSlaaSammenGjenstander::typedRows()
{
    // Commits the open editor and posts, so a cell still being typed is part of the result.
    m_gridNy->commitOpenEditor();
    m_memMnr->checkBrowseMode();
    QList<QPair<QString, QString>> rows;
    for (int row = 0; row < m_memMnr->rowCount(); ++row)
        rows.append({m_memMnr->valueAt(row, 0).toString(), m_memMnr->valueAt(row, 1).toString()});
    return rows;
}

QString TFrmSlaaSammenGjenstander::NumbersText()
{
    return KavMergeNumbersText(typedRows());
}

bool TFrmSlaaSammenGjenstander::confirmNumbers(const QList<QPair<QString, QString>> &Rows)
{
    // A row with a sub-number and no number is not blank: left out, it
    // would make another split than the one typed.
    if (const int row = KavMergeRowWithoutNumber(Rows)) {
        presentDialog(kavDialogRequest(
            TMsgDlgType::mtError,
            QStringLiteral("Rad %1 har unr «%2», men mangler museumsnummer. Skriv inn "
                           "museumsnummeret, eller tøm raden.")
                .arg(row)
                .arg(Rows[row - 1].second.trimmed())));
        m_memMnr->moveTo(row - 1);
        m_gridNy->view()->setFocus();
        m_gridNy->view()->setCurrentIndex(m_gridNy->indexOfDataSetRow(row - 1).siblingAtColumn(0));
        return false;
    }
    // The confirmation text has three forms: no numbers, one number, or a count followed by one
    // number per line.
    const QStringList made = KavMergeNumbersShown(Rows);
    QString text;
    if (made.isEmpty())
        text = QStringLiteral("Ingen nye museumsnumre er skrevet inn, så ingen nye objekter "
                              "blir laget.");
    else if (made.size() == 1)
        text =
            QStringLiteral("Ett nytt objekt blir laget, med museumsnummeret %1.").arg(made.first());
    else
        text = QStringLiteral("%1 nye objekter blir laget, med disse museumsnumrene:\n\n%2")
                   .arg(made.size())
                   .arg(made.join(QLatin1Char('\n')));
    text += QStringLiteral("\n\nVil du lagre?");
    // Only button 0, the Yes caption, confirms; any other answer cancels the save.
    return presentDialog(kavDialogRequest(TMsgDlgType::mtConfirmation, text)
                             .withButtons({kavYesCaption(), kavNoCaption()}, 0, 1))
               .button == 0;
}

void TFrmSlaaSammenGjenstander::Lagre()
{
    // One snapshot of rows feeds both the check and the call, so the numbers confirmed are the
    // numbers sent.
    const QList<QPair<QString, QString>> rows = typedRows();
    if (!confirmNumbers(rows))
        return;
    try {
        const QString sources = SourcesText();
        const QString numbers = KavMergeNumbersText(rows);
        QVariant created;
        // The third argument receives the created ids from the routine's OUT parameter.
        m_package->SLAA_SAMMEN_OBJEKTER(sources, numbers, created);
        m_created = created.toString();
    } catch (const EKavError &e) {
        // The refused call leaves nothing: the session starts afresh, and
        // the user may change the numbers and try again, or cancel.
        try {
            // A failing rollback is swallowed, so the user still sees the server's original
            // message.
            m_services->Rollback();
        } catch (...) {
        }
        // Only EKavError is caught here; any other exception leaves Lagre without rolling back or
        // closing the dialog.
        presentDialog(kavDialogRequest(
            TMsgDlgType::mtError,
            QStringLiteral("Problem under sammenslåing/splitting, ikke utført: ") + e.message()));
        return;
    }
    // The dialog is accepted only after a successful call; committing is left to the owner of the
    // services.
    accept();
}

void TFrmSlaaSammenGjenstander::VisTilvekst()
{
    // Needs a current row in the old grid; the button is disabled when the grid is empty.
    if (m_gmlMnr->isEmpty())
        return;
    // Opens the accession page for the number in the old grid's current row.
    const QString nr = m_gmlMnr->fieldValue(QStringLiteral("museumsnr")).toString();
    // The merge shows the page in the web browser, upper-cased.
    if (!OpenAccessionPage(nr))
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, KavShellOpenFailedText(nr)));
}

} // namespace kav
