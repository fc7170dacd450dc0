/*
 * Builds the classification tab of a Morlend record: a tool bar of the caller's actions above a
 * scrolling two-column area of grids, navigators, lookup dialogs, measurement edits and revision
 * fields, all bound to data sets that TKavMorlendRecord supplies. Grids made through newGrid and
 * navigators made through newNavigator are kept in m_grids and m_navigators, so ShowReadOnly can
 * switch them together and ReleaseData can detach the grids. Lookup grids get a search dialog
 * registered under their grid name, and both the button and typed text go through the record's
 * lookup methods. Material triples come only from the material dialog. Single-value edits are
 * posted as soon as they are left, through postMeasure, and record calls that may throw run
 * through guarded.
 */
#include "Viewers/Morlend/KavMorlendClassificationPage.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/KavSessionComponents.h"
#include "Viewers/Common/KavSearchDialogLookup.h"
#include "Viewers/Morlend/KavMorlendRecord.h"
#include "Viewers/Morlend/Windows/KavTagMenu.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kav {

namespace {

// The measurements' captions, in the order the record gives them; the last
// two hidden.
const char *const kMeasureCaptions[] = {
    "L:", "B:", "T:", "H:", "Stl:", "Stb:", "Stt:", "Sth:", "Diam:", "Tvm:", "Stm:"};

} // namespace

// Columns are added in the given order as field name and caption pairs. The one whose field equals
// ButtonField becomes a button column and the rest are text, all starting as read-only as Data is.
// Callers pass an empty ButtonField for grids without a lookup. The data set is attached only
// after every column is in place.
KavGrid *TKavMorlendClassificationPage::NewGrid(QWidget *Parent, const QString &Name, DataSet *Data,
                                                const QList<QPair<QString, QString>> &Columns,
                                                const QString &ButtonField)
{
    auto *grid = new KavGrid(Parent);
    grid->setObjectName(Name);
    // A refused edit or post in the grid is shown, not lost.
    QObject::connect(grid, &KavGrid::errorOccurred, grid, [](const QString &Message) {
        ensureDialogPresenter();
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, Message));
    });
    grid->beginUpdate();
    for (const auto &column : Columns) {
        KavGridColumn *c = grid->addColumn(column.first == ButtonField ? KavGridColumnKind::Button
                                                                       : KavGridColumnKind::Text);
        c->setFieldName(column.first);
        c->setCaption(column.second);
        c->setReadOnly(Data->readOnly());
    }
    grid->endUpdate();
    grid->setDataSet(Data);
    grid->setMinimumHeight(60);
    return grid;
}

// Syncs the read-only state of text and button columns to the grid's own data set, not to the
// page's flag. Check columns are left to SetUsageFlagsReadOnly, and grids with no data set or an
// in-memory one are not touched.
void TKavMorlendClassificationPage::FollowReadOnly(KavGrid *Grid)
{
    for (int i = 0; i < Grid->columnCount(); ++i)
        if (Grid->dataSet() && !Grid->dataSet()->inMemory() &&
            (Grid->column(i)->kind() == KavGridColumnKind::Text ||
             Grid->column(i)->kind() == KavGridColumnKind::Button))
            Grid->column(i)->setReadOnly(Grid->dataSet()->readOnly());
}

// Registering the grid in m_grids is what lets GridNamed, ShowReadOnly and ReleaseData reach it,
// so page grids are made here and not through NewGrid directly.
KavGrid *TKavMorlendClassificationPage::newGrid(const QString &Name, DataSet *Data,
                                                const QList<QPair<QString, QString>> &Columns,
                                                const QString &ButtonField)
{
    KavGrid *grid = NewGrid(this, Name, Data, Columns, ButtonField);
    m_grids << grid;
    return grid;
}

// Only insert and delete are shown. The material setup in the constructor relies on
// m_navigators.last() being the navigator made most recently.
DataSetNavigator *TKavMorlendClassificationPage::newNavigator(DataSet *Data)
{
    auto *navigator = new DataSetNavigator(this);
    navigator->setObjectName(QStringLiteral("nav_") + Data->objectName());
    navigator->setVisibleButtons({DataSetNavigator::Insert, DataSetNavigator::Delete});
    navigator->setDataSet(Data);
    m_navigators << navigator;
    return navigator;
}

// The name match ignores case, the first match wins, and null means no grid has that name.
KavGrid *TKavMorlendClassificationPage::GridNamed(const QString &Name) const
{
    for (KavGrid *grid : m_grids)
        if (grid->objectName().compare(Name, Qt::CaseInsensitive) == 0)
            return grid;
    return nullptr;
}

// Builds a single-select dialog that searches as it opens and returns by itself. Its key field is
// kept out of the visible columns. Each search takes its query from
// TKavMorlendRecord::LookupStatement for Kind and the typed text; Kind is captured by value, so
// the lambda keeps its own copy after this returns.
TKavSearchDialog *TKavMorlendClassificationPage::newLookupDialog(
    const QString &Name, const QString &Kind, const QString &Caption,
    const QList<QPair<QString, QString>> &Headers, const QString &KeyField)
{
    auto *dialog = new TKavSessionSearchDialog(this);
    dialog->setObjectName(Name);
    dialog->SetCaption(Caption);
    QList<TKavSearchDialogHeader> headers;
    for (const auto &header : Headers)
        headers << TKavSearchDialogHeader{header.first, header.second};
    dialog->SetHeaders(headers);
    dialog->SetKeyField(KeyField);
    dialog->SetHiddenFields({KeyField});
    dialog->SetMultiSelect(false);
    dialog->SetAutoSearch(true);
    dialog->SetAutoReturn(true);
    dialog->SetSearchTextLabel(QStringLiteral("Søke&tekst"));
    dialog->OnQueryRequest = [Kind](QString &SearchString, SqlStatement &Query) {
        Query = TKavMorlendRecord::LookupStatement(Kind, SearchString);
    };
    return dialog;
}

// The key match ignores case, unlike the m_lookupDialogs.value(Name) calls in the constructor,
// which need the exact name.
TKavSearchDialog *TKavMorlendClassificationPage::LookupDialogOf(const QString &GridName) const
{
    for (auto it = m_lookupDialogs.begin(); it != m_lookupDialogs.end(); ++it)
        if (it.key().compare(GridName, Qt::CaseInsensitive) == 0)
            return it.value();
    return nullptr;
}

// Joins both lookup paths of a grid to Dialog: the button click and the validation of the
// "attributtverdi" column. The grid must have that column, and Dialog must already be registered,
// because value() on an unknown name gives null and fails the assert. ResultField is the dialog
// field the record writes back.
void TKavMorlendClassificationPage::bindLookup(KavGrid *Grid, DataSet *Data,
                                               TKavSearchDialog *Dialog, const QString &ResultField)
{
    KAV_ASSERT(Dialog, "TKavMorlendClassificationPage.bindLookup: no dialog");
    KavGridColumn *column = Grid->columnByFieldName(QStringLiteral("attributtverdi"));
    KAV_ASSERT(column, "TKavMorlendClassificationPage.bindLookup: no value column");
    connect(Grid, &KavGrid::buttonClicked, this,
            [this, Data, Dialog, ResultField](int, KavGridColumn *) {
                // Without the role nothing is offered; without an open
                // revision the user is told why.
                if (!m_record->CanEdit())
                    return;
                // An exception from the record goes to Guard when one is set. A false result means
                // there is no open revision, so only an explanation is shown.
                guarded([&] {
                    TKavSearchDialogLookup lookup(Dialog);
                    if (!m_record->LookupButton(*Data, lookup, ResultField)) {
                        ensureDialogPresenter();
                        presentDialog(kavDialogRequest(TMsgDlgType::mtCustom,
                                                       TKavMorlendRecord::NoRevisionText()));
                    }
                });
                // Emitted after every attempt, whether or not a value was chosen, unless an
                // exception escapes because no Guard is set.
                emit changed();
            });
    // A typed value is looked up (one hit is taken at once, else the dialog
    // shows with the text); the row is written by the lookup, and a cancel
    // leaves it as it was.
    column->setOnValidate([this, Data, Dialog, ResultField](KavGridValidateEvent &Event) {
        const QString typed = Event.value.toString().trimmed();
        TKavSearchDialogLookup lookup(Dialog);
        // The row is accepted or refused by the record's lookup.
        Event.accept = m_record->LookupTyped(*Data, typed, lookup, ResultField);
        // Only non-empty text counts as handled; for example, "  " trims to "" and is left to the
        // grid.
        Event.handled = !typed.isEmpty();
        emit changed();
    });
}

void TKavMorlendClassificationPage::AddMaterialTriples()
{
    // Runs before the dialog opens, so a refused material edit does not ask the user anything.
    m_record->CheckMaterialsEditable();
    // The constructor turns auto-return off for this dialog, so the user always confirms the
    // choice.
    KAV_ASSERT(
        !m_materialDialog->AutoReturn(),
        "TKavMorlendClassificationPage.AddMaterialTriples: the material dialog returns by itself");
    m_materialDialog->SetSearchText(QStringLiteral("%"));
    // A cancel or an empty selection adds nothing.
    if (!m_materialDialog->Execute() || m_materialDialog->SelectedCount() < 1)
        return;
    QList<KavMaterialTriple> triples;
    // Each selected row becomes one triple: matrid as an integer and the three texts. The record
    // gets the whole list in one call.
    for (int i = 0; i < m_materialDialog->SelectedCount(); ++i) {
        const auto field = [&](const char *Name) {
            return m_materialDialog->GetSelectedFieldValue(i, QString::fromLatin1(Name));
        };
        triples << KavMaterialTriple{field("matrid").toLongLong(), field("materiale").toString(),
                                     field("materialtype").toString(),
                                     field("materialelement").toString()};
    }
    m_record->AddMaterialTriples(triples);
}

// Posts Data only while it is open and in edit or insert mode. m_postingMeasure makes any call
// that arrives during a post return at once. changed is emitted only after a post was attempted.
void TKavMorlendClassificationPage::postMeasure(DataSet *Data)
{
    if (m_postingMeasure || !Data->isActive() ||
        (Data->state() != DataSetState::Edit && Data->state() != DataSetState::Insert))
        return;
    m_postingMeasure = true;
    guarded([Data] { Data->post(); });
    m_postingMeasure = false;
    emit changed();
}

TKavMorlendClassificationPage::TKavMorlendClassificationPage(
    TKavMorlendRecord *Record, const QHash<QString, QAction *> &Actions, QWidget *Parent)
    : QWidget(Parent), m_record(Record)
{
    // Build order matters: every lookup dialog is registered before bindLookup joins a grid to it,
    // and each navigator is created just before code that reads m_navigators.last().
    QWidget *page = this;
    setObjectName(QStringLiteral("tsKlassifisering"));
    auto *layout = new QVBoxLayout(page);

    auto *bar = new QToolBar(page);
    bar->setObjectName(QStringLiteral("tbKlassifisering"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The tool bar shows these four actions in this order; a name missing from Actions yields a
    // null action.
    for (const char *name :
         {"acNyMagasinrevisjon", "ActionCommit", "ActionRollback", "ActionDelete"})
        bar->addAction(Actions.value(QString::fromLatin1(name)));
    // Takes the object off its place (kept hidden, as the form has it).
    auto *remove = new QToolButton(page);
    remove->setObjectName(QStringLiteral("sbFjernFraMagasin"));
    remove->setDefaultAction(Actions.value(QStringLiteral("acFjernFraMagasin")));
    remove->setVisible(false);
    layout->addWidget(bar);

    // The attributes scroll below the tool bar: on a small screen the
    // measurements and the places of use are reached by scrolling instead of
    // being cut off.
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("sbKlassifisering"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("pnlKlassifisering"));
    auto *columns = new QHBoxLayout(content);
    columns->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // Left: terms, types, codes, materials, measurements.
    auto *left = new QVBoxLayout;
    columns->addLayout(left, 1);
    // The value field of every single-value attribute grid, and the button column of lookup grids.
    const QString attributeValue = QStringLiteral("attributtverdi");
    // The reference lookups, one per lookup grid, and the material dialog.
    const auto typeLookup = [&](const char *Grid, const char *Kind, const char *Header) {
        QList<QPair<QString, QString>> headers{
            {QStringLiteral("typeverdi"), QString::fromUtf8(Header)}};
        if (qstrcmp(Kind, "ocmkode") == 0)
            headers << qMakePair(QStringLiteral("ocm-tekst"), QStringLiteral("ocm-tekst"));
        m_lookupDialogs.insert(QString::fromLatin1(Grid),
                               newLookupDialog(QStringLiteral("dlg_") + QString::fromLatin1(Kind),
                                               QString::fromLatin1(Kind),
                                               QStringLiteral("Referanseliste:"), headers,
                                               QStringLiteral("typeid")));
    };
    typeLookup("grdGjenstand", "gjenstandsterm", "Gjenstandsterm");
    typeLookup("grdGjenstandstype", "gjenstandstype", "Gjenstandstype");
    typeLookup("grdOcmkode", "ocmkode", "ocm-kode");
    typeLookup("grdTilstandsbeskrivelse", "tilstandsbeskrivelse", "tilstandsbeskrivelse");
    typeLookup("grdBehandling", "behandling", "Behandling");
    // The reviser looks up persons, shows their names and is keyed by objectid.
    m_lookupDialogs.insert(QStringLiteral("grdRevidertAv"),
                           newLookupDialog(QStringLiteral("dlg_person"), QStringLiteral("person"),
                                           QStringLiteral("Personliste:"),
                                           {{QStringLiteral("navn"), QStringLiteral("Navn")}},
                                           QStringLiteral("objectid")));
    // Not put in m_lookupDialogs, so it is reached only through AddMaterialTriples.
    m_materialDialog =
        newLookupDialog(QStringLiteral("dlg_materiale"), QStringLiteral("materiale"),
                        QStringLiteral("Referanseliste:"),
                        {{QStringLiteral("materiale"), QStringLiteral("Materiale")},
                         {QStringLiteral("materialtype"), QStringLiteral("Materialtype")},
                         {QStringLiteral("materialelement"), QStringLiteral("Materialeelement")}},
                        QStringLiteral("matrid"));
    // Overrides the auto-return that newLookupDialog set, which AddMaterialTriples asserts.
    m_materialDialog->SetAutoReturn(false);

    // A group box with the navigator above the grid. With Lookup, the attributeValue column
    // becomes a button, and bindLookup joins it to the dialog registered under Name and writes
    // "typeverdi" back. Without Lookup, all columns are plain text.
    const auto gridWithNavigator =
        [&](QBoxLayout *Into, const QString &Caption, const QString &Name, DataSet *Data,
            const QList<QPair<QString, QString>> &Cols, bool Lookup = true) {
            auto *box = new QGroupBox(Caption, page);
            auto *boxLayout = new QVBoxLayout(box);
            KavGrid *grid = newGrid(Name, Data, Cols, Lookup ? attributeValue : QString());
            grid->setEditable(true);
            boxLayout->addWidget(newNavigator(Data));
            boxLayout->addWidget(grid);
            Into->addWidget(box);
            if (Lookup)
                bindLookup(grid, Data, m_lookupDialogs.value(Name), QStringLiteral("typeverdi"));
            return grid;
        };
    gridWithNavigator(left, QStringLiteral("Gjenstand:"), QStringLiteral("grdGjenstand"),
                      m_record->Term(), {{attributeValue, QStringLiteral("Gjenstand:")}});
    gridWithNavigator(left, QStringLiteral("Gjenstandstype:"), QStringLiteral("grdGjenstandstype"),
                      m_record->Attribute(QStringLiteral("gjenstandstype")),
                      {{attributeValue, QStringLiteral("Gjenstandstype:")}});
    gridWithNavigator(left, QStringLiteral("OCM-kode:"), QStringLiteral("grdOcmkode"),
                      m_record->Attribute(QStringLiteral("ocmkode")),
                      {{attributeValue, QStringLiteral("OCM-kode:")},
                       {QStringLiteral("ocmtekst"), QStringLiteral("OCM-Tekst")}});
    // The triples are chosen in the material dialog, never typed: the
    // navigator's insert runs the dialog instead of adding an empty row.
    KavGrid *material = gridWithNavigator(
        left, QStringLiteral("Materiale"), QStringLiteral("grdMateriale"), m_record->Materials(),
        {{QStringLiteral("materiale"), QStringLiteral("Materiale")},
         {QStringLiteral("materialtype"), QStringLiteral("Materialtype")},
         {QStringLiteral("materialelement"), QStringLiteral("Materialelement")}},
        false);
    // Overrides the helper's setEditable(true), so triples are never typed into cells.
    material->setEditable(false);
    // Returning false stops the navigator's own insert; every other button proceeds as usual.
    m_navigators.last()->setBeforeAction([this](DataSetNavigator::Button Button) {
        if (Button != DataSetNavigator::Insert)
            return true;
        AddMaterialTriples();
        emit changed();
        return false;
    });
    // Kept in m_grids so it follows read-only and is released with the rest, but it is never
    // shown.
    KavGrid *hiddenMaterial =
        newGrid(QStringLiteral("grdMaterialeSkjult"), m_record->MaterialRows(),
                {{QStringLiteral("materiale"), QStringLiteral("Materiale")}});
    hiddenMaterial->setVisible(false);

    auto *measures = new QGroupBox(QStringLiteral("Mål (i cm):"), page);
    auto *measureLayout = new QGridLayout(measures);
    DataSet *maalData = m_record->Attribute(QStringLiteral("maal"));
    KavGrid *maal =
        newGrid(QStringLiteral("grdMaal"), maalData, {{attributeValue, QStringLiteral("Mål:")}});
    maal->setEditable(true);
    // A measure typed in the grid is posted at once, as the edits below are.
    maal->column(0)->setOnValidate([this, maalData](KavGridValidateEvent &Event) {
        if (maalData->state() == DataSetState::Browse)
            maalData->edit();
        maalData->fieldByName(QStringLiteral("attributtverdi"))->setValue(Event.value);
        maalData->post();
        Event.handled = true;
    });
    measureLayout->addWidget(newNavigator(m_record->Attribute(QStringLiteral("maal"))), 0, 0, 1, 6);
    measureLayout->addWidget(maal, 1, 0, 1, 6);
    int index = 0;
    // Measures are matched to captions by position, so the record must give exactly as many as
    // kMeasureCaptions holds (eleven).
    const QList<TKavMorlendRecord::AttributeDataSet> measureRows = m_record->Measures();
    KAV_ASSERT(measureRows.size() == int(std::size(kMeasureCaptions)),
               "TKavMorlendClassificationPage: a measurement without caption");
    for (const TKavMorlendRecord::AttributeDataSet &measure : measureRows) {
        auto *edit = new QLineEdit(measures);
        edit->setObjectName(QStringLiteral("ed_") + measure.AttributeName);
        DataSet *measureData = measure.Data;
        auto *binding = new LineEditBinding(measureData, QStringLiteral("attributtverdi"), edit);
        // Shows a value the binding refuses instead of losing it.
        connect(binding, &FieldBinding::errorOccurred, this, [this](const QString &Message) {
            ensureDialogPresenter();
            presentDialog(kavDialogRequest(TMsgDlgType::mtError, Message));
        });
        // After the binding has written the value (connected after it).
        connect(edit, &QLineEdit::editingFinished, this,
                [this, measureData] { postMeasure(measureData); });
        auto *label = new QLabel(QString::fromUtf8(kMeasureCaptions[index]), measures);
        // Three label and edit pairs per row, starting at row 2 below the navigator and grid. For
        // example, index 4 ("Stl:") gives row 3 and column 2, with its edit in column 3.
        const int row = 2 + index / 3;
        const int col = (index % 3) * 2;
        measureLayout->addWidget(label, row, col);
        measureLayout->addWidget(edit, row, col + 1);
        // "Tvm:" and "Stm:" are kept but not shown.
        if (index >= 9) {
            label->setVisible(false);
            edit->setVisible(false);
        }
        ++index;
    }
    left->addWidget(measures);

    // Right: condition, treatment, the revision, its reviser and comment, uses.
    auto *right = new QVBoxLayout;
    columns->addLayout(right, 1);
    auto *revision = new QGroupBox(QStringLiteral("Magasinrevisjon"), page);
    auto *revisionLayout = new QGridLayout(revision);
    // The revision's id is shown from its "hid" field and cannot be typed.
    auto *hid = new QLineEdit(revision);
    hid->setObjectName(QStringLiteral("edRevisjonsID"));
    hid->setReadOnly(true);
    new LineEditBinding(m_record->Revision(), QStringLiteral("hid"), hid);
    revisionLayout->addWidget(new QLabel(QStringLiteral("RevisjonsID:"), revision), 0, 0);
    revisionLayout->addWidget(hid, 0, 1);
    auto *closed = new QCheckBox(QStringLiteral("Avslutt magasinrevisjon:"), revision);
    closed->setObjectName(QStringLiteral("cbAvsluttet"));
    new CheckBoxBinding(m_record->Closed(), QStringLiteral("avsluttet"), closed);
    revisionLayout->addWidget(closed, 0, 2);
    m_edDato = new QDateEdit(revision);
    m_edDato->setObjectName(QStringLiteral("edDato"));
    m_edDato->setCalendarPopup(true);
    new DateEditBinding(m_record->Date(), QStringLiteral("date_start"), m_edDato);
    revisionLayout->addWidget(new QLabel(QStringLiteral("Dato:"), revision), 1, 0);
    revisionLayout->addWidget(m_edDato, 1, 1);
    m_cbTilstandskode = new QComboBox(revision);
    m_cbTilstandskode->setObjectName(QStringLiteral("cbTilstandskode"));
    // Only condition codes 0 to 3 are offered.
    m_cbTilstandskode->addItems(
        {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    new ComboBoxBinding(m_record->Attribute(QStringLiteral("tilstandskode")),
                        QStringLiteral("attributtverdi"), m_cbTilstandskode);
    revisionLayout->addWidget(new QLabel(QStringLiteral("Tilstandskode:"), revision), 1, 2);
    revisionLayout->addWidget(m_cbTilstandskode, 1, 3);
    // Made with newGrid rather than gridWithNavigator, so its navigator and grid sit in the
    // revision box; its lookup writes "navn".
    KavGrid *reviser = newGrid(QStringLiteral("grdRevidertAv"), m_record->Reviser(),
                               {{attributeValue, QStringLiteral("Revidert av:")}}, attributeValue);
    reviser->setEditable(true);
    bindLookup(reviser, m_record->Reviser(), m_lookupDialogs.value(QStringLiteral("grdRevidertAv")),
               QStringLiteral("navn"));
    revisionLayout->addWidget(newNavigator(m_record->Reviser()), 2, 0, 1, 4);
    revisionLayout->addWidget(reviser, 3, 0, 1, 4);
    auto *comment = new QPlainTextEdit(revision);
    comment->setObjectName(QStringLiteral("mmKommentar"));
    new MemoBinding(m_record->Comment(), QStringLiteral("stringverdi"), comment);
    KavUseTagMenu(comment);
    // Leaving the comment posts it, as leaving a measurement does (the tag
    // menu's popup leaves the focus where it is).
    m_commentFocus = connect(qApp, &QApplication::focusChanged, comment,
                             [this, comment](QWidget *Old, QWidget *) {
                                 if (Old == comment)
                                     postMeasure(m_record->Comment());
                             });
    revisionLayout->addWidget(new QLabel(QStringLiteral("Kommentar:"), revision), 4, 0);
    revisionLayout->addWidget(comment, 5, 0, 1, 4);
    right->addWidget(revision);

    gridWithNavigator(right, QStringLiteral("Tilstandsbeskrivelse"),
                      QStringLiteral("grdTilstandsbeskrivelse"),
                      m_record->Attribute(QStringLiteral("tilstandsbeskrivelse")),
                      {{attributeValue, QStringLiteral("Tilstandsbeskrivelse")}});
    gridWithNavigator(right, QStringLiteral("Behandling:"), QStringLiteral("grdBehandling"),
                      m_record->Attribute(QStringLiteral("behandling")),
                      {{attributeValue, QStringLiteral("Behandling:")}});

    // Plain text grids with no navigator and no lookup, plus two check columns storing "1" or "0".
    // Those are kept in m_usageCheckColumns because FollowReadOnly skips check columns.
    const auto usageGrid = [&](const QString &Caption, const QString &Name, DataSet *Data,
                               const QList<QPair<QString, QString>> &Cols) {
        auto *box = new QGroupBox(Caption, page);
        auto *boxLayout = new QVBoxLayout(box);
        KavGrid *grid = newGrid(Name, Data, Cols);
        grid->setEditable(true);
        for (const QString &flag : {QStringLiteral("feil"), QStringLiteral("strekkode")}) {
            KavGridColumn *check = grid->addColumn(KavGridColumnKind::Check);
            check->setFieldName(flag);
            check->setCaption(flag == QLatin1String("feil") ? QStringLiteral("Feil")
                                                            : QStringLiteral("Strekkode"));
            check->setCheckValues(QStringLiteral("1"), QStringLiteral("0"));
            m_usageCheckColumns << check;
        }
        boxLayout->addWidget(grid);
        right->addWidget(box);
    };
    usageGrid(QStringLiteral("Steder relatert til gjenstanden:"), QStringLiteral("grdBruksted"),
              m_record->PlacesOfUse(),
              {{QStringLiteral("Stedtekst"), QStringLiteral("Sted")},
               {QStringLiteral("Nasjon"), QStringLiteral("Nasjon")},
               {QStringLiteral("Region1"), QStringLiteral("Region1")},
               {QStringLiteral("Region2"), QStringLiteral("Region2")},
               {QStringLiteral("Stedsrolle"), QStringLiteral("Stedsrolle")}});
    usageGrid(QStringLiteral("Folkegrupper knyttet til bruk:"), QStringLiteral("grdFolkegruppe"),
              m_record->EthnicGroups(),
              {{QStringLiteral("folkegruppe"), QStringLiteral("Folkegruppe")},
               {QStringLiteral("aktorrolle"), QStringLiteral("Aktørrolle")}});
}

// Cuts the page's ties to the record's data: the comment focus handler, then every grid's data
// set. Navigators and field bindings keep theirs.
void TKavMorlendClassificationPage::ReleaseData()
{
    // The focus leaves the comment as the frame's children go.
    disconnect(m_commentFocus);
    for (KavGrid *grid : m_grids)
        grid->setDataSet(nullptr);
}

// The page's flag drives the date, condition, navigators and usage check columns. Text and button
// columns instead follow each grid's data set through FollowReadOnly.
void TKavMorlendClassificationPage::ShowReadOnly(bool ReadOnly)
{
    // The revision's date and condition look as read-only as they are (a
    // read-only date edit looks like one that takes typing), and the focus
    // goes on from them.
    m_cbTilstandskode->setEnabled(!ReadOnly);
    m_edDato->setEnabled(!ReadOnly);
    for (DataSetNavigator *navigator : m_navigators) {
        navigator->setEnabled(!ReadOnly);
        navigator->updateButtons();
    }
    SetUsageFlagsReadOnly(ReadOnly);
    for (KavGrid *grid : m_grids)
        FollowReadOnly(grid);
}

void TKavMorlendClassificationPage::SetUsageFlagsReadOnly(bool ReadOnly)
{
    for (KavGridColumn *column : m_usageCheckColumns)
        column->setReadOnly(ReadOnly);
}

// Guard receives the work and decides how to run it; without a Guard, exceptions go straight to
// the caller.
void TKavMorlendClassificationPage::guarded(const std::function<void()> &Work)
{
    if (Guard)
        Guard(Work);
    else
        Work();
}

} // namespace kav
