/*
 * Shows one translatable string with its translations and writes changes back. Three datasets
 * share the viewer: a read-only list of languages, the string's own row selected by the variable
 * ID, and its translations as a detail on ID. Inserts, updates and deletes of translations go
 * through the admin package in an apply handler, not through direct SQL. The string's fields are
 * bound line edits; the translations sit in a grid with a navigator, and their language column
 * uses a combo delegate filled from the languages. BrowserAssigned opens the languages and then
 * the string, and LoadObject opens or closes the string for the object shown.
 */
#include "Viewers/Translation/KAVV_FrameKAVTranslationViewer.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/SqlStatement.h"
#include "Viewers/Common/KavDatabaseActions.h"
#include "Viewers/Translation/KAVF_NewStringDialog.h"
#include "Viewers/Translation/kav_oraclepackage_TranslationAdmin.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace kav {

namespace {

// Upper-case field names shared by the bindings, the grid columns, the lookup and the apply
// handler.
const QString kId = QStringLiteral("ID");
const QString kLangCode = QStringLiteral("LANG_CODE");
const QString kString = QStringLiteral("STRING");
const QString kCreator = QStringLiteral("CREATOR");
const QString kLangLookup = QStringLiteral("LANG_CODE_LOOKUP");

// Sets the caption, required flag and read-only flag of one field. It does nothing while the
// dataset is closed or the field is absent, so it is safe to call from a dataReset at any moment.
void setRules(DataSet *Data, const QString &Field, const QString &Label, bool Required,
              bool ReadOnly)
{
    if (DataSetField *field = Data->isActive() ? Data->findField(Field) : nullptr) {
        field->setDisplayLabel(Label);
        field->setRequired(Required);
        field->setReadOnly(ReadOnly);
    }
}

// The language column is chosen from the languages offered: a list of their
// codes and names, the code stored.
class LanguageDelegate : public QStyledItemDelegate
{
public:
    LanguageDelegate(DataSet *Languages, QObject *Parent)
        : QStyledItemDelegate(Parent), m_languages(Languages)
    {}

    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        auto *box = new QComboBox(Parent);
        box->setObjectName(QStringLiteral("cboLangCode"));
        // An inactive dataset gives an empty combo. The QPointer becomes null if the languages
        // dataset is destroyed before the delegate, which also gives an empty combo.
        if (m_languages && m_languages->isActive()) {
            const DataSetField *code = m_languages->findField(kLangCode);
            const DataSetField *name = m_languages->findField(QStringLiteral("LANG_NAME"));
            // Each item shows the code, an en dash and the name, and keeps the bare code as its
            // data. For example, code "ENG" with name "English" shows "ENG – English" and stores
            // "ENG". Without a LANG_NAME field the text is just the code; without LANG_CODE the
            // loop adds nothing.
            for (int row = 0; code && row < m_languages->rowCount(); ++row) {
                const QString value = m_languages->valueAt(row, code->index()).toString();
                const QString text = name ? value + QStringLiteral(" – ") +
                                                m_languages->valueAt(row, name->index()).toString()
                                          : value;
                box->addItem(text, value);
            }
        }
        return box;
    }

    void setEditorData(QWidget *Editor, const QModelIndex &Index) const override
    {
        auto *box = static_cast<QComboBox *>(Editor);
        // findData returns -1 for a code that is not in the list, which leaves the combo with no
        // selection.
        box->setCurrentIndex(box->findData(Index.data(Qt::EditRole).toString()));
    }

    void setModelData(QWidget *Editor, QAbstractItemModel *Model,
                      const QModelIndex &Index) const override
    {
        auto *box = static_cast<QComboBox *>(Editor);
        // With nothing selected the model keeps its value, so closing the editor never blanks a
        // stored language code.
        if (box->currentIndex() >= 0)
            Model->setData(Index, box->currentData(), Qt::EditRole);
    }

private:
    QPointer<DataSet> m_languages;
};

} // namespace

TKAVTranslationViewer::TKAVTranslationViewer(QWidget *Owner)
    : TKavCommonBasicObjectViewer(Owner, staticMetaObject)
{
    // The package wrapper is a child of the viewer and is freed with it.
    m_admin = new TKavTranslationAdmin(this);

    m_dsetLanguages = CreateDataSet(LanguagesSql());
    m_dsetLanguages->setObjectName(QStringLiteral("DSetLanguages"));
    m_dsetLanguages->setReadOnly(true);
    // All languages are fetched on open, because the delegate reads rows by index up to rowCount.
    m_dsetLanguages->setFetchOnDemand(false);

    m_dsetTrans = CreateDataSet(TransSql());
    m_dsetTrans->setObjectName(QStringLiteral("DSetTrans"));
    // Locked when editing starts; written at "Lagre" like any edit.
    m_dsetTrans->setLockingMode(LockingMode::Immediate);
    // The string's edit is not committed on post; it stays pending until it is saved.
    m_dsetTrans->setCommitOnPost(false);
    // Rules are applied again after every reset, because opening the dataset makes its fields
    // anew.
    connect(m_dsetTrans, &DataSet::dataReset, this, [this] { applyStringRules(); });

    m_dsetTranslations = CreateDataSet(TranslationsSql());
    m_dsetTranslations->setObjectName(QStringLiteral("DSetTranslations"));
    // The translations follow the string row: their :ID is taken from the master's ID field.
    m_dsetTranslations->setMaster(m_dsetTrans, {kId});
    m_dsetTranslations->setCommitOnPost(true);
    // Adds a computed LANG_CODE_LOOKUP field holding the LANG_NAME of the language whose LANG_CODE
    // matches the row's own. The read-only "Språknavn" column shows it.
    m_dsetTranslations->addLookupField(kLangLookup, FieldType::String, 4000, kLangCode,
                                       m_dsetLanguages, kLangCode, QStringLiteral("LANG_NAME"));
    m_dsetTranslations->setApplyHandler(
        [this](DataSet &Data, DataSet::ApplyEvent &Event) { applyTranslation(Data, Event); });
    // The rules hold for a row however it is posted (the fields are made
    // anew at every open). A translation's commit ends the string's lock
    // too: what was typed into the string's own fields is written first and
    // committed with it, never left to be written later without its lock.
    m_dsetTranslations->setBeforePost([this](DataSet &) {
        applyTranslationRules();
        postString();
    });
    // A translation's delete also posts a pending string edit first, for the same reason as a
    // post.
    m_dsetTranslations->setBeforeDelete([this](DataSet &) { postString(); });
    connect(m_dsetTranslations, &DataSet::dataReset, this, [this] { applyTranslationRules(); });
    // Plain selects over the translation views: each open may commit its
    // own read unasked (one round trip for a small result).
    for (DataSet *data : {m_dsetLanguages, m_dsetTrans, m_dsetTranslations})
        data->setSqlOnlyReads(true);

    m_actions = new TKavDatabaseActions(this);
    m_actions->SetMainDataSet(m_dsetTrans);
    // "Slett" on the toolbar drops the string through the package instead of deleting the row in
    // the dataset.
    m_actions->SetDeleteHandler([this] { deleteString(); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_actions->ToolBar());

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setContentsMargins(6, 6, 6, 0);
    // Each line edit is labelled and bound to a field of the string row; a binding's refused
    // change is shown as an error message.
    const auto addEdit = [&](const QString &Name, const QString &Caption, const QString &Field) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(Name);
        auto *label = new QLabel(Caption, this);
        label->setBuddy(edit);
        form->addRow(label, edit);
        auto *binding = new LineEditBinding(m_dsetTrans, Field, edit);
        connect(binding, &FieldBinding::errorOccurred, this, &TKAVTranslationViewer::showError);
        return edit;
    };
    m_editID = addEdit(QStringLiteral("edtID"), QStringLiteral("ID"), kId);
    // The id is the string's key: it is not edited here.
    m_editID->setReadOnly(true);
    m_editDefaultLang =
        addEdit(QStringLiteral("edtDefaultLangCode"), QStringLiteral("Standardspråk"),
                QStringLiteral("DEFAULT_LANG_CODE"));
    m_editCategory = addEdit(QStringLiteral("edtCategory"), QStringLiteral("Kategori"),
                             QStringLiteral("CATEGORY"));
    outer->addLayout(form);

    m_navigator = new DataSetNavigator(this);
    m_navigator->setObjectName(QStringLiteral("TranslationNavigator"));
    m_navigator->setVisibleButtons({DataSetNavigator::Insert, DataSetNavigator::Delete,
                                    DataSetNavigator::Post, DataSetNavigator::Cancel,
                                    DataSetNavigator::Refresh});
    // The navigator works only on the translations; its errors go to the same message box as the
    // grid's.
    m_navigator->setErrorHandler(&TKAVTranslationViewer::showError);
    m_navigator->setDataSet(m_dsetTranslations);
    outer->addWidget(m_navigator);

    m_grid = new KavGrid(this);
    m_grid->setObjectName(QStringLiteral("TranslationGrid"));
    m_grid->setMultiSelect(false);
    // Columns are added between beginUpdate and endUpdate, so the grid takes them in as one
    // change.
    m_grid->beginUpdate();
    const auto addColumn = [&](const QString &Field, const QString &Caption, int Width,
                               bool ReadOnly, bool Visible = true,
                               KavGridColumnKind Kind = KavGridColumnKind::Text) {
        KavGridColumn *column = m_grid->addColumn(Kind);
        column->setFieldName(Field);
        column->setCaption(Caption);
        column->setWidth(Width);
        column->setReadOnly(ReadOnly);
        column->setVisible(Visible);
        return column;
    };
    // The ID column is hidden and read-only, since every row shown belongs to the loaded string.
    addColumn(kId, QStringLiteral("ID"), 120, true, false);
    addColumn(kString, QStringLiteral("Tekst"), 360, false);
    KavGridColumn *language = addColumn(kLangCode, QStringLiteral("Språk"), 70, false);
    addColumn(kLangLookup, QStringLiteral("Språknavn"), 140, true, true, KavGridColumnKind::Lookup);
    addColumn(kCreator, QStringLiteral("Opprettet av"), 100, true);
    m_grid->endUpdate();
    // Editing is switched on only after all columns exist with their read-only flags set.
    m_grid->setEditable(true);
    // The delegate goes on the language column by its index and is owned by the grid.
    m_grid->view()->setItemDelegateForColumn(language->index(),
                                             new LanguageDelegate(m_dsetLanguages, m_grid));
    connect(m_grid, &KavGrid::errorOccurred, this, &TKAVTranslationViewer::showError);
    // The dataset is attached last, once the columns and the delegate are in place.
    m_grid->setDataSet(m_dsetTranslations);
    outer->addWidget(m_grid, 1);
}

TKAVTranslationViewer::~TKAVTranslationViewer()
{
    // The grid and the navigator let go of the datasets before these go.
    m_grid->setDataSet(nullptr);
    m_navigator->setDataSet(nullptr);
}

QString TKAVTranslationViewer::TransSql()
{
    // ROWID is selected along with the columns. :ID is set from the object id in openDataSets.
    return QStringLiteral("SELECT id, \n"
                          "default_lang_code, \n"
                          "category, \n"
                          "owner, \n"
                          "exception_number, \n"
                          "creator, ROWID\n"
                          "FROM  v_kav_trans_strings\n"
                          "WHERE  ID = :ID");
}

QString TKAVTranslationViewer::TranslationsSql()
{
    // :ID comes from the master string row through setMaster; the rows are ordered by language
    // code.
    return QStringLiteral("select id, \n"
                          "lang_code, \n"
                          "string, \n"
                          "creator, rowid\n"
                          "from v_kav_trans_translations\n"
                          "where id = :ID\n"
                          "order by lang_code");
}

QString TKAVTranslationViewer::LanguagesSql()
{
    // "select *" supplies both LANG_CODE and LANG_NAME, which the lookup field and the delegate
    // read.
    return QStringLiteral("select * from v_kav_trans_languages order by lang_code");
}

void TKAVTranslationViewer::showError(const QString &Message)
{
    // Being static, showError can be given to the navigator as a plain function.
    ensureDialogPresenter();
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, Message));
}

void TKAVTranslationViewer::BrowserAssigned()
{
    TKavCommonBasicObjectViewer::BrowserAssigned();
    m_actions->ApplyTexts();
    // Without database services only the texts are set; nothing is opened.
    if (!GetDBServices())
        return;
    // Closing and opening again refreshes the language list on every reassignment.
    m_dsetLanguages->close();
    m_dsetLanguages->open();
    openDataSets();
}

void TKAVTranslationViewer::openDataSets()
{
    m_dsetTrans->close();
    // An empty object id binds NULL, so the select returns no row and the form is empty.
    m_dsetTrans->setVariable(kId, ObjectID().isEmpty() ? QVariant() : QVariant(ObjectID()));
    m_dsetTrans->open();
    // A detail closed with its master is not opened again by it.
    if (!m_dsetTranslations->isActive())
        m_dsetTranslations->open();
    // The actions are updated after opening, so they match the newly loaded row.
    m_actions->UpdateActions();
}

void TKAVTranslationViewer::LoadObject()
{
    // With no object the string row is closed and the actions are updated to match.
    if (ObjectID().isEmpty()) {
        m_dsetTrans->close();
        m_actions->UpdateActions();
        return;
    }
    // The object id changed but there are no services yet; BrowserAssigned opens the datasets
    // later.
    if (!GetDBServices())
        return;
    openDataSets();
}

void TKAVTranslationViewer::applyStringRules()
{
    // ID and CREATOR are required but read-only: they must hold values, yet they are never typed
    // here.
    setRules(m_dsetTrans, kId, QStringLiteral("ID"), true, true);
    setRules(m_dsetTrans, QStringLiteral("DEFAULT_LANG_CODE"), QStringLiteral("Standardspråk"),
             true, false);
    setRules(m_dsetTrans, QStringLiteral("CATEGORY"), QStringLiteral("Kategori"), true, false);
    setRules(m_dsetTrans, kCreator, QStringLiteral("Opprettet av"), true, true);
}

void TKAVTranslationViewer::applyTranslationRules()
{
    setRules(m_dsetTranslations, kString, QStringLiteral("Tekst"), true, false);
    setRules(m_dsetTranslations, kLangCode, QStringLiteral("Språk"), true, false);
    // CREATOR is not required on a translation, so a row the user adds can be posted without one.
    setRules(m_dsetTranslations, kCreator, QStringLiteral("Opprettet av"), false, true);
}

void TKAVTranslationViewer::CreateNewObject(QString &ObjectID)
{
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "TKAVTranslationViewer.CreateNewObject: no database services");
    // An empty ObjectID means the dialog was cancelled.
    ObjectID = TfrmNewStringDialog::Execute(services, this);
}

// The rowid of one translation, or a null QVariant when no row matches the id and language.
QVariant TKAVTranslationViewer::translationRowId(const QString &ID, const QString &LangCode)
{
    SqlStatement s(QStringLiteral("select rowid from v_kav_trans_translations where id = :id and "
                                  "lang_code = :lang_code"),
                   QStringLiteral("TKAVTranslationViewer.TranslationRowId"));
    s.bind(QStringLiteral("id"), ID).bind(QStringLiteral("lang_code"), LangCode);
    return GetDBServices()->SelectVariant(s, QVariant());
}

void TKAVTranslationViewer::applyTranslation(DataSet &Data, DataSet::ApplyEvent &Event)
{
    // Reads a field of the row being applied, as text; for a delete these are the row's stored
    // values.
    const auto value = [&Data](const QString &Field) {
        return Data.fieldByName(Field)->value().toString();
    };
    switch (Event.action) {
    case ApplyAction::Delete:
        m_admin->DROP_TRANSLATION(value(kId), value(kLangCode));
        Event.applied = true;
        break;
    case ApplyAction::Insert: {
        // The id is taken from the master string row, not from the new row's own ID field.
        const QString id = m_dsetTrans->fieldByName(kId)->value().toString();
        m_admin->ADD_TRANSLATION(id, value(kLangCode), value(kString));
        Event.applied = true;
        // The new row's rowid becomes its key so the dataset can find it again; when none is found
        // the key is left unset.
        const QVariant rowId = translationRowId(id, value(kLangCode));
        if (!rowId.isNull())
            Event.newKey = {rowId};
        break;
    }
    case ApplyAction::Lock:
        // Translation rows are never locked on the server.
        Event.applied = true;
        break;
    case ApplyAction::Update: {
        const QString id = value(kId);
        const QString oldLang = Data.fieldByName(kLangCode)->oldValue().toString();
        const QString lang = value(kLangCode);
        // The old and new language decide the case. Old "NOR" and new "NOR", or an empty old
        // value, replace the text in place. Old "NOR" and new "ENG" fall through to the move.
        if (oldLang.isEmpty() || oldLang == lang) {
            m_admin->REPLACE_TRANSLATION(id, lang, value(kString));
            Event.applied = true;
            break;
        }
        // Another language chosen for a stored translation: it moves there,
        // all or nothing.
        KavWithSavepoint(*GetDBServices(), QStringLiteral("kav_move_translation"), [&] {
            m_admin->DROP_TRANSLATION(id, oldLang);
            m_admin->ADD_TRANSLATION(id, lang, value(kString));
        });
        Event.applied = true;
        // The rowid is looked up under the new language, where the translation now lives.
        const QVariant rowId = translationRowId(id, lang);
        if (!rowId.isNull())
            Event.newKey = {rowId};
        break;
    }
    default:
        // Refresh and check are the dataset's own.
        break;
    }
}

void TKAVTranslationViewer::postString()
{
    // Only a string row in Edit state is posted; a row in Browse or Insert state is left alone.
    if (m_dsetTrans->state() == DataSetState::Edit)
        m_dsetTrans->post();
}

void TKAVTranslationViewer::deleteString()
{
    // Nothing is dropped when no string is loaded.
    if (!m_dsetTrans->isActive() || m_dsetTrans->isEmpty())
        return;
    // The datasets are not refreshed here, so the string stays on screen until it is loaded again.
    m_admin->DROP_STRING(m_dsetTrans->fieldByName(kId)->value().toString());
}

} // namespace kav
