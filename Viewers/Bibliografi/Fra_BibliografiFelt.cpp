/*
 * Provides the tree node for one NORMARC field and the frame that edits a field: indicator boxes
 * over the field row, and a grid, navigator and code chooser over its subfields. ShowNodeObject
 * reopens the code lists for the field's code, refills the boxes and opens the field row with its
 * subfields as a detail set. Posted rows are not committed, so they stay in the viewer's
 * transaction. After a subfield post or delete, RebuildCaption reads the subfield texts again and
 * rewrites the node's caption. While ShowNodeObject runs, m_showing keeps the boxes from syncing
 * with half-opened data.
 */
#include "Viewers/Bibliografi/Fra_BibliografiFelt.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

namespace kav {

namespace {

// Selects the single row of one field key; the three variables are set in ShowNodeObject.
const QString kFieldSql =
    QStringLiteral("select bibl_id, feltkode, lpnr_felt, feltnamn, ind1, ind2, rowid\n"
                   "from v_bibl_litt_felt_kp\n"
                   "where bibl_id = :bibl_id and feltkode = :feltkode and "
                   "lpnr_felt = :lpnr_felt");
// %1 is filled with the view for indicator 1 or indicator 2 in the constructor.
const QString kIndicatorSql = QStringLiteral("select indikator, indikator_forklaring\n"
                                             "from %1\n"
                                             "where feltkode = :feltkode");
// Subfields are ordered by group, then by code order; the join also drops rows whose code has no
// entry for the field.
const QString kSubfieldSql = QStringLiteral(
    "select t1.bibl_id, t1.feltkode, t1.lpnr_felt, t1.delfeltkode, t1.grpnr_delfelt, "
    "t1.delfelt_tekst, t1.rowid\n"
    "from v_bibl_litt_delfelt t1, v_bibl_normarc_delfeltkode t2\n"
    "where t1.bibl_id = :bibl_id and t1.feltkode = :feltkode and \n"
    "t1.lpnr_felt = :lpnr_felt and\n"
    "t1.feltkode = t2.feltkode and t1.delfeltkode = t2.delfeltkode\n"
    "order by t1.grpnr_delfelt, t2.sortering");
const QString kSubfieldCodeSql = QStringLiteral("select delfeltkode, feltnamn\n"
                                                "from v_bibl_normarc_delfeltkode\n"
                                                "where feltkode = :feltkode\n"
                                                "order by sortering");
// The three key columns that tie subfields to their field, used both for the master link and as
// the detail's variable names.
const QStringList kFieldKey = {QStringLiteral("bibl_id"), QStringLiteral("feltkode"),
                               QStringLiteral("lpnr_felt")};

// Names missing from the dataset are skipped without error; setRequired works the same way.
void setReadOnly(DataSet *Data, const QStringList &Fields)
{
    for (const QString &name : Fields)
        if (DataSetField *f = Data->findField(name))
            f->setReadOnly(true);
}

void setRequired(DataSet *Data, const QStringList &Fields)
{
    for (const QString &name : Fields)
        if (DataSetField *f = Data->findField(name))
            f->setRequired(true);
}

} // namespace

TKavTreeNodeBibliografiFeltObject::TKavTreeNodeBibliografiFeltObject(
    IKavBasicTreeNodeObjectViewer *Viewer, qint64 BiblID, int Feltkode, int LpnrFelt,
    const QString &Text)
    : TKavBasicTreeNodeObject(Viewer), BIBL_ID(BiblID), LPNR_FELT(LpnrFelt), m_feltkode(Feltkode),
      m_text(Text)
{
    // Index 2 is the list-view icon the viewer sets on its tree.
    ImageIndex = 2;
    setCaption();
}

void TKavTreeNodeBibliografiFeltObject::SetFELTKODE(int Value)
{
    m_feltkode = Value;
    setCaption();
}

void TKavTreeNodeBibliografiFeltObject::SetText(const QString &Value)
{
    m_text = Value;
    setCaption();
}

void TKavTreeNodeBibliografiFeltObject::setCaption()
{
    // Code 100 with text "Nytt felt" gives "[100] Nytt felt". Only the first caption is replaced,
    // and any others stay.
    const QString caption = QStringLiteral("[%1] %2").arg(m_feltkode).arg(m_text);
    if (Captions.isEmpty())
        Captions << caption;
    else
        Captions[0] = caption;
}

TFrameBibliografiFelt::TFrameBibliografiFelt(QWidget *Parent) : QFrame(Parent)
{
    setObjectName(QStringLiteral("FrameBibliografiFelt"));

    m_felt = new DataSet(this);
    m_felt->setObjectName(QStringLiteral("DataSet"));
    m_felt->setSql(kFieldSql);
    // Rows are locked when edited and not committed on post, so edits wait for the viewer's Lagre.
    m_felt->setLockingMode(LockingMode::Immediate);
    m_felt->setCommitOnPost(false);
    m_ind1 = new DataSet(this);
    m_ind1->setObjectName(QStringLiteral("DataSetIndikator1"));
    m_ind1->setSql(kIndicatorSql.arg(QStringLiteral("v_bibl_normarc_indikator1")));
    m_ind1->setReadOnly(true);
    m_ind2 = new DataSet(this);
    m_ind2->setObjectName(QStringLiteral("DataSetIndikator2"));
    m_ind2->setSql(kIndicatorSql.arg(QStringLiteral("v_bibl_normarc_indikator2")));
    m_ind2->setReadOnly(true);
    m_delfeltkode = new DataSet(this);
    m_delfeltkode->setObjectName(QStringLiteral("DataSetDelfeltkode"));
    m_delfeltkode->setSql(kSubfieldCodeSql);
    m_delfeltkode->setReadOnly(true);
    m_delfelt = new DataSet(this);
    m_delfelt->setObjectName(QStringLiteral("DataSetDelfelt"));
    m_delfelt->setSql(kSubfieldSql);
    m_delfelt->setLockingMode(LockingMode::Immediate);
    m_delfelt->setCommitOnPost(false);
    // The subfields follow the current field row through the three key columns.
    m_delfelt->setMaster(m_felt, kFieldKey, kFieldKey);
    // Few rows each: read whole, so the code lists can be walked at once.
    // Plain selects over the bibliography views: an open may commit its own
    // read unasked (one round trip each).
    for (DataSet *data : {m_felt, m_ind1, m_ind2, m_delfeltkode, m_delfelt}) {
        data->setFetchOnDemand(false);
        data->setSqlOnlyReads(true);
    }
    // Shows each subfield's code name by looking its DELFELTKODE up in m_delfeltkode.
    m_delfelt->addLookupField(QStringLiteral("FELTNAMN"), FieldType::String, 50,
                              QStringLiteral("DELFELTKODE"), m_delfeltkode,
                              QStringLiteral("DELFELTKODE"), QStringLiteral("FELTNAMN"));
    // New subfield rows start in group 0, which satisfies the required GRPNR_DELFELT column.
    m_delfelt->setOnNewRecord(
        [](DataSet &Data) { Data.fieldByName(QStringLiteral("GRPNR_DELFELT"))->setValue(0); });
    // The field's tree text follows its subfields: read again once a written
    // row is back in browse state (a failed post stays in edit).
    m_delfelt->setBeforePost([this](DataSet &) { m_subfieldWritten = true; });
    m_delfelt->setBeforeDelete([this](DataSet &) { m_subfieldWritten = true; });
    // Hooked to both state changes and row removal, so posts and deletes trigger it. It acts only
    // after a write, back in Browse, with a node shown, so a failed post keeps the flag for the
    // next try.
    const auto afterWrite = [this] {
        if (!m_subfieldWritten || m_delfelt->state() != DataSetState::Browse || !m_shown)
            return;
        m_subfieldWritten = false;
        try {
            RebuildCaption();
        } catch (const std::exception &e) {
            reportError(KavErrorText(e));
        }
    };
    connect(m_delfelt, &DataSet::stateChanged, this, afterWrite);
    connect(m_delfelt, &DataSet::rowsRemoved, this, afterWrite);
    // The flags are applied again on every reset, so each open gets them. Key columns and the row
    // id are read-only, and the indicators and subfield columns are required.
    for (DataSet *data : {m_felt, m_delfelt})
        connect(data, &DataSet::dataReset, this, [this, data] {
            if (data == m_felt) {
                setReadOnly(m_felt, {QStringLiteral("BIBL_ID"), QStringLiteral("FELTKODE"),
                                     QStringLiteral("LPNR_FELT"), QStringLiteral("FELTNAMN"),
                                     QStringLiteral("ROWID")});
                setRequired(m_felt, {QStringLiteral("IND1"), QStringLiteral("IND2")});
            } else {
                setReadOnly(m_delfelt, {QStringLiteral("BIBL_ID"), QStringLiteral("FELTKODE"),
                                        QStringLiteral("LPNR_FELT"), QStringLiteral("ROWID")});
                setRequired(m_delfelt,
                            {QStringLiteral("DELFELTKODE"), QStringLiteral("GRPNR_DELFELT"),
                             QStringLiteral("DELFELT_TEKST")});
            }
        });

    m_fieldName = new QLabel(this);
    m_fieldName->setObjectName(QStringLiteral("FELTNAMN"));
    QFont heading = m_fieldName->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.3);
    m_fieldName->setFont(heading);

    m_ind1Box = new QComboBox(this);
    m_ind1Box->setObjectName(QStringLiteral("Indikator1"));
    m_ind2Box = new QComboBox(this);
    m_ind2Box->setObjectName(QStringLiteral("Indikator2"));
    // activated fires only on a user choice, so setCurrentIndex in showIndicators never writes
    // back into the data.
    connect(m_ind1Box, &QComboBox::activated, this,
            [this] { chooseInto(m_ind1Box, m_felt, QStringLiteral("IND1")); });
    connect(m_ind2Box, &QComboBox::activated, this,
            [this] { chooseInto(m_ind2Box, m_felt, QStringLiteral("IND2")); });
    // The boxes follow the field row on open, row change, value change and state change.
    connect(m_felt, &DataSet::dataReset, this, [this] { showIndicators(); });
    connect(m_felt, &DataSet::currentRowChanged, this, [this] { showIndicators(); });
    connect(m_felt, &DataSet::fieldChanged, this, [this] { showIndicators(); });
    connect(m_felt, &DataSet::stateChanged, this, [this] { showIndicators(); });

    m_normarc = new QLabel(this);
    m_normarc->setObjectName(QStringLiteral("NormarcLink"));
    m_normarc->setText(QStringLiteral("<a href=\"normarc\">NORMARC på WWW</a>"));
    m_normarc->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_normarc, &QLabel::linkActivated, this, [] {
        const QString address = QSettings().value(NormarcAddressKey()).toString().trimmed();
        // An empty address does nothing. Visibility below is checked only once, at construction.
        if (!address.isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(address));
    });
    m_normarc->setVisible(!QSettings().value(NormarcAddressKey()).toString().trimmed().isEmpty());

    m_grid = new KavGrid(this);
    m_grid->setObjectName(QStringLiteral("GridDelfelt"));
    m_grid->beginUpdate();
    struct Column
    {
        const char *field;
        const char *caption;
        bool editable;
    };
    for (const Column &c :
         {Column{"FELTNAMN", "Felt", false}, Column{"DELFELTKODE", "Kode", true},
          Column{"GRPNR_DELFELT", "Gruppe", true}, Column{"DELFELT_TEKST", "Tekst", true}}) {
        KavGridColumn *column = m_grid->addColumn(KavGridColumnKind::Text);
        column->setFieldName(QString::fromUtf8(c.field));
        column->setCaption(QString::fromUtf8(c.caption));
        // FELTNAMN is a lookup value and so read-only; the other three are columns of the row.
        column->setReadOnly(!c.editable);
    }
    m_grid->endUpdate();
    m_grid->setEditable(true);
    m_grid->setMultiSelect(false);
    connect(m_grid, &KavGrid::errorOccurred, this,
            [this](const QString &Text) { reportError(Text); });
    m_grid->setDataSet(m_delfelt);

    // The subfield of the current row, chosen by name.
    m_subfieldBox = new QComboBox(this);
    m_subfieldBox->setObjectName(QStringLiteral("DelfeltVelger"));
    connect(m_subfieldBox, &QComboBox::activated, this,
            [this] { chooseInto(m_subfieldBox, m_delfelt, QStringLiteral("DELFELTKODE")); });
    connect(m_delfelt, &DataSet::currentRowChanged, this, [this] { showSubfieldCode(); });
    connect(m_delfelt, &DataSet::dataReset, this, [this] { showSubfieldCode(); });
    connect(m_delfelt, &DataSet::fieldChanged, this, [this] { showSubfieldCode(); });
    connect(m_delfelt, &DataSet::stateChanged, this, [this] { showSubfieldCode(); });

    m_navigator = new DataSetNavigator(this);
    m_navigator->setObjectName(QStringLiteral("NavigatorDelfelt"));
    m_navigator->setVisibleButtons({DataSetNavigator::Insert, DataSetNavigator::Delete,
                                    DataSetNavigator::Post, DataSetNavigator::Cancel});
    // Deletion goes ahead only when the first button, Yes, is chosen.
    m_navigator->setConfirmDelete([] {
        ensureDialogPresenter();
        return presentDialog(kavDialogRequest(TMsgDlgType::mtConfirmation,
                                              QStringLiteral("Vil du slette delfeltet?"))
                                 .withButtons({kavYesCaption(), kavNoCaption()}, 0, 1))
                   .button == 0;
    });
    m_navigator->setErrorHandler([this](const QString &Text) { reportError(Text); });
    m_navigator->setDataSet(m_delfelt);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_fieldName);
    auto *form = new QFormLayout;
    auto *label1 = new QLabel(QStringLiteral("Indikator &1"), this);
    label1->setBuddy(m_ind1Box);
    auto *label2 = new QLabel(QStringLiteral("Indikator &2"), this);
    label2->setBuddy(m_ind2Box);
    form->addRow(label1, m_ind1Box);
    form->addRow(label2, m_ind2Box);
    layout->addLayout(form);
    layout->addWidget(m_normarc);
    auto *row = new QHBoxLayout;
    auto *chooserLabel = new QLabel(QStringLiteral("&Felt"), this);
    chooserLabel->setBuddy(m_subfieldBox);
    row->addWidget(chooserLabel);
    row->addWidget(m_subfieldBox, 1);
    row->addWidget(m_navigator);
    layout->addLayout(row);
    layout->addWidget(m_grid, 1);
}

TFrameBibliografiFelt::~TFrameBibliografiFelt()
{
    // The grid and navigator are detached from m_delfelt before the child datasets are destroyed.
    m_grid->setDataSet(nullptr);
    m_navigator->setDataSet(nullptr);
}

QString TFrameBibliografiFelt::NormarcAddressKey()
{
    return QStringLiteral("Software/KAV/Viewers/Bibliografi/NormarcAdresse");
}

void TFrameBibliografiFelt::SetDBServices(const IKavDBServicesPtr &Services)
{
    m_services = Services;
    // Without services the datasets keep their earlier connection, or none.
    if (!m_services)
        return;
    for (DataSet *data : {m_felt, m_ind1, m_ind2, m_delfeltkode, m_delfelt})
        m_services->AssignConnectionTo(data);
}

void TFrameBibliografiFelt::ShowNodeObject(TKavBasicTreeNodeObject *Node)
{
    auto *field = dynamic_cast<TKavTreeNodeBibliografiFeltObject *>(Node);
    KAV_ASSERT(field, "TFrameBibliografiFelt.ShowNodeObject: not a field node");
    KAV_ASSERT(m_services, "TFrameBibliografiFelt.ShowNodeObject: no services");
    // m_showing holds back showIndicators and showSubfieldCode while datasets close and open; both
    // run once at the end.
    m_showing = true;
    m_felt->close();
    m_shown = field;
    // The code lists are reopened for the new field's code before the boxes are filled, so the
    // item data is in place before the field row opens.
    for (DataSet *codes : {m_ind1, m_ind2, m_delfeltkode}) {
        codes->close();
        codes->setVariable(QStringLiteral("feltkode"), field->FELTKODE());
        codes->open();
    }
    fillCodeBox(m_ind1Box, m_ind1, QStringLiteral("INDIKATOR"),
                QStringLiteral("INDIKATOR_FORKLARING"), true);
    fillCodeBox(m_ind2Box, m_ind2, QStringLiteral("INDIKATOR"),
                QStringLiteral("INDIKATOR_FORKLARING"), true);
    fillCodeBox(m_subfieldBox, m_delfeltkode, QStringLiteral("DELFELTKODE"),
                QStringLiteral("FELTNAMN"), true);
    m_felt->setVariable(QStringLiteral("bibl_id"), field->BIBL_ID);
    m_felt->setVariable(QStringLiteral("feltkode"), field->FELTKODE());
    m_felt->setVariable(QStringLiteral("lpnr_felt"), field->LPNR_FELT);
    m_felt->open();
    // An active detail is left to the master link. Otherwise its keys come from the field row, or
    // are null when that row is missing, which gives no subfields.
    if (!m_delfelt->isActive()) {
        for (const QString &name : kFieldKey)
            m_delfelt->setVariable(name, m_felt->isEmpty() ? QVariant()
                                                           : m_felt->fieldByName(name)->value());
        m_delfelt->open();
    }
    m_fieldName->setText(m_felt->isEmpty()
                             ? QString()
                             : m_felt->fieldByName(QStringLiteral("FELTNAMN"))->asString());
    m_showing = false;
    showIndicators();
    showSubfieldCode();
    show();
    raise();
}

// Needs the node to be the one shown, with its row open. A subfield edit in progress is cancelled
// so it is not posted, then the field row is removed without a commit.
void TFrameBibliografiFelt::DeleteNodeObject(TKavBasicTreeNodeObject *Node)
{
    auto *field = dynamic_cast<TKavTreeNodeBibliografiFeltObject *>(Node);
    KAV_ASSERT(field && field == m_shown,
               "TFrameBibliografiFelt.DeleteNodeObject: not the node shown");
    KAV_ASSERT(m_felt->isActive() && !m_felt->isEmpty() &&
                   m_felt->fieldByName(QStringLiteral("BIBL_ID"))->value().toLongLong() ==
                       field->BIBL_ID &&
                   m_felt->fieldByName(QStringLiteral("FELTKODE"))->value().toInt() ==
                       field->FELTKODE(),
               "TFrameBibliografiFelt.DeleteNodeObject: another field is open");
    if (m_delfelt->state() != DataSetState::Browse)
        m_delfelt->cancel();
    m_felt->remove();
}

// The code lists stay open; only the field and its subfields close, and the write flag is reset so
// no later caption rebuild runs.
void TFrameBibliografiFelt::Forget()
{
    m_shown = nullptr;
    m_subfieldWritten = false;
    m_felt->close();
    m_delfelt->close();
}

// Reads the subfield texts and joins the non-null ones with ", ": rows "A", null, "B" give "A, B".
// No rows give an empty text, so the caption becomes "[code] ".
void TFrameBibliografiFelt::RebuildCaption()
{
    if (!m_shown || !m_services)
        return;
    SqlStatement select(QStringLiteral("select delfelt_tekst from v_bibl_litt_delfelt_forste "
                                       "where bibl_id = :BIBL_ID and feltkode = :FELTKODE and "
                                       "lpnr_felt = :LPNR_FELT"),
                        QStringLiteral("TFrameBibliografiFelt"));
    select.bind(QStringLiteral("BIBL_ID"), m_shown->BIBL_ID);
    select.bind(QStringLiteral("FELTKODE"), m_shown->FELTKODE());
    select.bind(QStringLiteral("LPNR_FELT"), m_shown->LPNR_FELT);
    std::unique_ptr<DbQuery> query = m_services->OpenDataSet(select);
    QString text;
    for (; !query->Eof(); query->Next()) {
        if (query->FieldIsNull(0))
            continue;
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += query->FieldAsString(0);
    }
    m_shown->SetText(text);
    m_shown->UpdateTreeNode();
}

// Each item carries the key as data; with ShowCode, key a and text N show as "a - N". The
// dataset's cursor is moved back to the first row afterwards, and an inactive set leaves the box
// empty.
void TFrameBibliografiFelt::fillCodeBox(QComboBox *Box, DataSet *Codes, const QString &KeyField,
                                        const QString &TextField, bool ShowCode)
{
    Box->clear();
    if (!Codes->isActive())
        return;
    for (int i = 0; i < Codes->rowCount(); ++i) {
        Codes->moveTo(i);
        const QString key = Codes->fieldByName(KeyField)->asString();
        const QString text = Codes->fieldByName(TextField)->asString();
        Box->addItem(ShowCode ? QStringLiteral("%1 - %2").arg(key, text) : text, key);
    }
    if (Codes->rowCount() > 0)
        Codes->moveTo(0);
}

void TFrameBibliografiFelt::showIndicators()
{
    if (m_showing)
        return;
    const bool has = m_felt->isActive() && !m_felt->isEmpty();
    for (auto [box, name] : {std::pair{m_ind1Box, QStringLiteral("IND1")},
                             std::pair{m_ind2Box, QStringLiteral("IND2")}}) {
        box->setEnabled(has);
        // A stored value not in the list gives -1, a blank box; so does a missing field row.
        box->setCurrentIndex(has ? box->findData(m_felt->fieldByName(name)->asString()) : -1);
    }
}

void TFrameBibliografiFelt::showSubfieldCode()
{
    if (m_showing)
        return;
    const bool has = m_delfelt->isActive() && !m_delfelt->isEmpty();
    m_subfieldBox->setEnabled(has);
    m_subfieldBox->setCurrentIndex(
        has ? m_subfieldBox->findData(
                  m_delfelt->fieldByName(QStringLiteral("DELFELTKODE"))->asString())
            : -1);
}

// Does nothing with no choice made or no row. A browsing dataset is put in edit first. The boxes
// are synced afterwards, so a refused value shows the stored one again.
void TFrameBibliografiFelt::chooseInto(QComboBox *Box, DataSet *Target, const QString &Field)
{
    const QVariant value = Box->currentData();
    if (!value.isValid() || !Target->isActive() || Target->isEmpty())
        return;
    try {
        if (Target->state() == DataSetState::Browse)
            Target->edit();
        Target->fieldByName(Field)->setValue(value);
    } catch (const std::exception &e) {
        reportError(KavErrorText(e));
    }
    showIndicators();
    showSubfieldCode();
}

void TFrameBibliografiFelt::reportError(const QString &Text)
{
    ensureDialogPresenter();
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, Text));
}

} // namespace kav
