#pragma once

// TKAVTranslationViewer: one translatable string, its default language and
// category, and in a grid its translations, one per language.
//
// The string's own row (DSetTrans, read from v_kav_trans_strings and keyed
// by its rowid) is locked when editing starts and written directly, and
// stays pending like any viewer's edit until "Lagre" or the save question.
// The translations (DSetTranslations, the detail on the string's ID) are
// written only through kav_translation_admin, each change by the dataset's
// apply hook, and each post is committed at once, with whatever else is
// pending on the session: the one dataset of the editing viewers that
// commits on post; the string's own edit in progress is posted first, so
// that it is committed with the translation rather than written later
// without its lock. A refused translation keeps the row in the grid as the
// user left it. "Ny" runs the new-string dialog; "Slett" drops the string
// through the package (it stays shown until it is loaded again, and "Lagre"
// commits the drop).

#include "Platform/DataSet/DataSet.h"
#include "Viewers/Common/Fra_CommonBasicObjectViewer.h"

#include <QString>

class QLineEdit;

namespace kav {

class DataSetNavigator;
class KavGrid;
class TKavDatabaseActions;
class TKavTranslationAdmin;

class TKAVTranslationViewer : public TKavCommonBasicObjectViewer
{
    Q_OBJECT

public:
    explicit TKAVTranslationViewer(QWidget *Owner = nullptr);
    ~TKAVTranslationViewer() override;

    // The statements of the three datasets.
    static QString TransSql();
    static QString TranslationsSql();
    static QString LanguagesSql();

    DataSet *DSetTrans() const { return m_dsetTrans; }
    DataSet *DSetTranslations() const { return m_dsetTranslations; }
    DataSet *DSetLanguages() const { return m_dsetLanguages; }
    TKavTranslationAdmin *Admin() const { return m_admin; }
    TKavDatabaseActions *DatabaseActions() const { return m_actions; }
    KavGrid *TranslationGrid() const { return m_grid; }
    DataSetNavigator *Navigator() const { return m_navigator; }
    QLineEdit *EditID() const { return m_editID; }
    QLineEdit *EditDefaultLangCode() const { return m_editDefaultLang; }
    QLineEdit *EditCategory() const { return m_editCategory; }

    // Opens the string ObjectID (closes the datasets for none).
    void LoadObject() override;
    // The new-string dialog on the viewer's services: the id typed when it
    // ended with OK (the string is then the session's pending insert), else
    // empty.
    void CreateNewObject(QString &ObjectID) override;

protected:
    // The base step (every session component joins the viewer's session),
    // the actions' texts, then the languages and the string opened.
    void BrowserAssigned() override;

private:
    void openDataSets();
    void applyStringRules();
    void applyTranslationRules();
    void applyTranslation(DataSet &Data, DataSet::ApplyEvent &Event);
    QVariant translationRowId(const QString &ID, const QString &LangCode);
    void postString();
    void deleteString();
    static void showError(const QString &Message);

    DataSet *m_dsetTrans = nullptr;
    DataSet *m_dsetTranslations = nullptr;
    DataSet *m_dsetLanguages = nullptr;
    TKavTranslationAdmin *m_admin = nullptr;
    TKavDatabaseActions *m_actions = nullptr;
    KavGrid *m_grid = nullptr;
    DataSetNavigator *m_navigator = nullptr;
    QLineEdit *m_editID = nullptr;
    QLineEdit *m_editDefaultLang = nullptr;
    QLineEdit *m_editCategory = nullptr;
};

} // namespace kav
