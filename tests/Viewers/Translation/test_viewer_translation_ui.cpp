// The translation viewer against a fresh demo database, opened from the
// strings view's search window through the registry, as kav_bruker: what it
// shows, the actions' states, translations added, changed, moved to another
// language and dropped (each committed at once, seen from another session),
// a string's edit in progress committed with a translation, a refused
// translation, new strings through the dialog (cancelled, refused,
// and with an apostrophe in every field), dropping a string, and a string
// locked by another session.

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgSession.h"
#include "Viewers/Common/KavDatabaseActions.h"
#include "Viewers/Translation/KAVF_NewStringDialog.h"
#include "Viewers/Translation/KAVV_FrameKAVTranslationViewer.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"
#include "tests/support/ViewerWindowFixture.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Identifier that open() hands to openWindow, so every test starts from the same search window.
constexpr int kStrings = 620; // KAV_MUSEUM.V_KAV_TRANS_STRINGS

// Each test gets its own viewer window from ViewerWindowFixture. Message boxes go to the scripted
// presenter, which answers with the button index queued by presenter->answer and records each box
// in presenter->shown, so tests can count the questions asked.
class Translation : public ViewerWindowFixture<TKAVTranslationViewer>
{
protected:
    // Overrides the fixture's hook for leftover work: pending rows in both data sets are cancelled
    // first, then the viewer's database services roll back anything written but not committed.
    void discard(TKAVTranslationViewer *Viewer) override
    {
        Viewer->DSetTranslations()->cancel();
        Viewer->DSetTrans()->cancel();
        Viewer->GetDBServices()->Rollback();
    }
    // The strings' search window, searched, its viewer made by the registry.
    std::pair<TfrmObjektRedigering *, TKAVTranslationViewer *> open()
    {
        TfrmObjektRedigering *window = openWindow(kStrings);
        search(window);
        // viewerOf returns the viewer the registry attached to the window; only the first test
        // asserts that it is not null.
        return {window, viewerOf(window)};
    }
    // Triggers a navigator button only after asserting that it is enabled, so a disabled button
    // fails with its object name instead of silently doing nothing; as with any ASSERT in a
    // helper, the fatal failure returns from this helper only and the calling test goes on.
    static void navigate(TKAVTranslationViewer *Viewer, DataSetNavigator::Button Which)
    {
        QAction *action = Viewer->Navigator()->action(Which);
        ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        action->trigger();
    }
    // Types a cell of the translation grid in place, as the grid's editor does.
    static void typeCell(TKAVTranslationViewer *Viewer, const QString &Field, const QVariant &Value)
    {
        KavGrid *grid = Viewer->TranslationGrid();
        KavGridColumn *column = grid->columnByFieldName(Field);
        ASSERT_NE(column, nullptr);
        // indexOfDataSetRow maps the data set's current row to the view's row, and siblingAtColumn
        // moves to the field's column, so the value lands in the row the navigator is on.
        const QModelIndex index = grid->indexOfDataSetRow(Viewer->DSetTranslations()->currentRow())
                                      .siblingAtColumn(column->index());
        ASSERT_TRUE(index.isValid());
        // setData with EditRole takes the same path as a delegate's commit; a false result means
        // the model refused the value, and the test fails.
        ASSERT_TRUE(grid->view()->model()->setData(index, Value, Qt::EditRole));
    }
    // Chooses a language in the language column's list.
    static void chooseLanguage(TKAVTranslationViewer *Viewer, const QString &Code)
    {
        KavGrid *grid = Viewer->TranslationGrid();
        const int column = grid->columnByFieldName(QStringLiteral("LANG_CODE"))->index();
        const QModelIndex index = grid->indexOfDataSetRow(Viewer->DSetTranslations()->currentRow())
                                      .siblingAtColumn(column);
        // The column's own delegate builds the editor as the view would, so the test gets the same
        // list of languages a user sees.
        QAbstractItemDelegate *delegate = grid->view()->itemDelegateForColumn(column);
        ASSERT_NE(delegate, nullptr);
        // The unique_ptr deletes the editor when the helper returns; the editor is never shown.
        std::unique_ptr<QWidget> editor(
            delegate->createEditor(grid->view()->viewport(), QStyleOptionViewItem(), index));
        auto *box = qobject_cast<QComboBox *>(editor.get());
        ASSERT_NE(box, nullptr);
        delegate->setEditorData(box, index);
        // Items are matched by their data, the language code, not by the displayed name; -1 means
        // the code is not offered, and the assert prints it.
        const int item = box->findData(Code);
        ASSERT_GE(item, 0) << Code.toStdString();
        box->setCurrentIndex(item);
        // Writes the choice back through the model, the same step as closing the editor.
        delegate->setModelData(box, grid->view()->model(), index);
    }
    static QStringList translations(TKAVTranslationViewer *Viewer)
    {
        QStringList out;
        DataSet *rows = Viewer->DSetTranslations();
        const int lang = rows->fieldByName(QStringLiteral("LANG_CODE"))->index();
        const int text = rows->fieldByName(QStringLiteral("STRING"))->index();
        // Rows come in the data set's own order, which the expected lists in the tests rely on;
        // each row becomes code=text, e.g. NOR=Gjenstandstype.
        for (int row = 0; row < rows->rowCount(); ++row)
            out << rows->valueAt(row, lang).toString() + QLatin1Char('=') +
                       rows->valueAt(row, text).toString();
        return out;
    }
    // What another session sees: the committed translations of a string.
    static QString committed(const QString &ID)
    {
        // string_agg joins the rows with commas, sorted by language code, and coalesce turns a
        // string with no translations into empty text that tests compare with QString(). The id's
        // apostrophes are doubled for the SQL literal, so O'BRIEN becomes 'O''BRIEN'.
        return db->scalar(QStringLiteral("select coalesce(string_agg(lang_code || '=' || string, "
                                         "',' order by lang_code), '') from "
                                         "kav_museum.v_kav_trans_translations where id = '%1'")
                              .arg(QString(ID).replace(QLatin1Char('\''), QStringLiteral("''"))));
    }
    // Runs the new-string dialog from "Ny", filled in by `fill` once it shows.
    void newString(TKAVTranslationViewer *Viewer, std::function<void(TfrmNewStringDialog *)> fill)
    {
        // The handler sets this, so a dialog that never showed fails the check after the press
        // instead of passing unnoticed.
        bool seen = false;
        // Registered before pressing "Ny" because the dialog opens from that press; the handler's
        // ASSERT returns from the lambda only.
        whenModalShows([&](QWidget *Dialog) {
            auto *dialog = qobject_cast<TfrmNewStringDialog *>(Dialog);
            ASSERT_NE(dialog, nullptr);
            seen = true;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Ny string"));
            fill(dialog);
        });
        press(Viewer, Kind::New);
        EXPECT_TRUE(seen);
    }
    static void ok(TfrmNewStringDialog *Dialog)
    {
        // Clicks OK as a user would, so the dialog's own accept handling runs, including its
        // refusal of a taken id.
        Dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    }

    // Declared before scope so it exists when scope is built from it, since members are
    // initialised in declaration order.
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope{presenter};
};

} // namespace

TEST_F(Translation, OpensFromTheStringsSearchWindowAndShowsTheStringWithItsTranslations)
{
    // The translation package must be registered and must name this viewer as its viewer text.
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    const int index = packages.IndexOfPackage(QStringLiteral("KAVTRANSLATIONPACKAGE.BPL"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(packages.Package(index)->GetPackageInterface()->GetViewerNames(),
              QStringLiteral("TKAVTranslationViewer"));

    auto [window, viewer] = open();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->Connected());
    // Moves the search window to the row with this id; the viewer's fields follow it.
    showRow(window, QStringLiteral("OBJEKT_ENDRET"));
    EXPECT_EQ(viewer->EditID()->text(), QStringLiteral("OBJEKT_ENDRET"));
    EXPECT_TRUE(viewer->EditID()->isReadOnly());
    EXPECT_EQ(viewer->EditDefaultLangCode()->text(), QStringLiteral("NOR"));
    EXPECT_EQ(viewer->EditCategory()->text(), QStringLiteral("Melding"));
    EXPECT_EQ(translations(viewer),
              (QStringList{QStringLiteral("ENG=The object has changed. Do you want to save the "
                                          "changes?"),
                           QStringLiteral("NNO=Objektet er endra. Vil du lagre endringane?"),
                           QStringLiteral("NOR=Objektet er endret. Vil du lagre endringer?")}));
    // The language's name comes through the lookup, the id column is hidden.
    KavGrid *grid = viewer->TranslationGrid();
    // Row 0 is the ENG translation, the first entry of the list above.
    EXPECT_EQ(grid->displayText(0, grid->columnByFieldName(QStringLiteral("LANG_CODE_LOOKUP"))),
              QStringLiteral("English"));
    EXPECT_FALSE(grid->columnByFieldName(QStringLiteral("ID"))->visible());
    // CREATOR cannot be typed in the grid; a later test reads it back as kav_bruker after a post.
    EXPECT_TRUE(grid->columnByFieldName(QStringLiteral("CREATOR"))->readOnly());

    // The actions' texts are those of the database actions.
    EXPECT_EQ(viewer->DatabaseActions()->Action(Kind::New)->text(), QStringLiteral("Ny"));
    EXPECT_EQ(viewer->DatabaseActions()->Action(Kind::Delete)->statusTip(),
              QStringLiteral("Slett objekt"));
    // Opening the window and showing a string asked no question.
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(Translation, NewIsDisabledWhilePendingAndDiscardShowsTheCommittedString)
{
    auto [window, viewer] = open();
    showRow(window, QStringLiteral("GJENSTANDSTYPE"));
    // With nothing pending, only New is offered.
    EXPECT_TRUE(enabled(viewer, Kind::New));
    EXPECT_FALSE(enabled(viewer, Kind::Commit));
    EXPECT_FALSE(enabled(viewer, Kind::Rollback));

    // Typing into the category puts the string's data set into Edit, which turns New off and
    // Commit and Rollback on.
    QTest::keyClicks(viewer->EditCategory(), QStringLiteral(" (ny)"));
    EXPECT_EQ(viewer->DSetTrans()->state(), DataSetState::Edit);
    EXPECT_FALSE(enabled(viewer, Kind::New));
    EXPECT_TRUE(enabled(viewer, Kind::Commit));
    EXPECT_TRUE(enabled(viewer, Kind::Rollback));

    // Rollback keeps the same string shown and restores its committed category, Felt.
    press(viewer, Kind::Rollback);
    EXPECT_EQ(viewer->ObjectID(), QStringLiteral("GJENSTANDSTYPE"));
    EXPECT_EQ(viewer->EditCategory()->text(), QStringLiteral("Felt"));
    EXPECT_TRUE(enabled(viewer, Kind::New));

    // Saved, the string's own change is seen by another session.
    QTest::keyClicks(viewer->EditCategory(), QStringLiteral("navn"));
    // The category now reads Felt followed by the typed navn, i.e. Feltnavn, which the query below
    // expects.
    press(viewer, Kind::Commit);
    EXPECT_EQ(db->scalar(QStringLiteral("select category from kav_museum.v_kav_trans_strings "
                                        "where id = 'GJENSTANDSTYPE'")),
              QStringLiteral("Feltnavn"));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(Translation, TranslationsAreWrittenThroughThePackageAndCommittedAtOnce)
{
    auto [window, viewer] = open();
    showRow(window, QStringLiteral("GJENSTANDSTYPE"));
    // Starting point: the string has only its Norwegian translation.
    ASSERT_EQ(committed(QStringLiteral("GJENSTANDSTYPE")), QStringLiteral("NOR=Gjenstandstype"));

    // Added in the grid: the string's id, the language chosen, committed.
    navigate(viewer, DataSetNavigator::Insert);
    // The inserted row is filled as a user would fill it: text typed first, then a language
    // picked.
    typeCell(viewer, QStringLiteral("STRING"), QStringLiteral("Object's type"));
    chooseLanguage(viewer, QStringLiteral("ENG"));
    // Posting writes and commits at once, so committed() already sees ENG, sorted before NOR.
    navigate(viewer, DataSetNavigator::Post);
    EXPECT_EQ(viewer->DSetTranslations()->state(), DataSetState::Browse);
    EXPECT_EQ(committed(QStringLiteral("GJENSTANDSTYPE")),
              QStringLiteral("ENG=Object's type,NOR=Gjenstandstype"));
    // The row was read again by the key the package gave it.
    EXPECT_EQ(
        viewer->DSetTranslations()->fieldByName(QStringLiteral("CREATOR"))->value().toString(),
        QStringLiteral("kav_bruker"));
    EXPECT_FALSE(enabled(viewer, Kind::Commit)) << "nothing left pending";

    // Changed: replaced, committed.
    ASSERT_TRUE(
        viewer->DSetTranslations()->locate(QStringLiteral("LANG_CODE"), {QStringLiteral("NOR")}));
    typeCell(viewer, QStringLiteral("STRING"), QStringLiteral("Gjenstands type"));
    navigate(viewer, DataSetNavigator::Post);
    EXPECT_EQ(committed(QStringLiteral("GJENSTANDSTYPE")),
              QStringLiteral("ENG=Object's type,NOR=Gjenstands type"));

    // Another language chosen: the translation moves there.
    typeCell(viewer, QStringLiteral("STRING"), QStringLiteral("Gjenstandstype"));
    // Text and language change in the same row; after the post NOR is gone, and NNO holds the old
    // Norwegian text.
    chooseLanguage(viewer, QStringLiteral("NNO"));
    navigate(viewer, DataSetNavigator::Post);
    EXPECT_EQ(committed(QStringLiteral("GJENSTANDSTYPE")),
              QStringLiteral("ENG=Object's type,NNO=Gjenstandstype"));

    // Deleted: that row's id and language dropped, committed.
    ASSERT_TRUE(
        viewer->DSetTranslations()->locate(QStringLiteral("LANG_CODE"), {QStringLiteral("ENG")}));
    // Deleting a translation row also commits at once; the data set and another session then agree
    // on NNO alone.
    navigate(viewer, DataSetNavigator::Delete);
    EXPECT_EQ(committed(QStringLiteral("GJENSTANDSTYPE")), QStringLiteral("NNO=Gjenstandstype"));
    EXPECT_EQ(translations(viewer), QStringList{QStringLiteral("NNO=Gjenstandstype")});
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// The string's own edit in progress goes with the translation's commit: its
// lock ends there, so it is not left to be written later without one.
TEST_F(Translation, AStringsEditInProgressIsCommittedWithATranslation)
{
    auto [window, viewer] = open();
    showRow(window, QStringLiteral("VERDI_ENDRET"));
    // Appended to the category Feilmelding, so the committed value becomes "Feilmelding, lager".
    QTest::keyClicks(viewer->EditCategory(), QStringLiteral(", lager"));
    ASSERT_EQ(viewer->DSetTrans()->state(), DataSetState::Edit);

    ASSERT_TRUE(
        viewer->DSetTranslations()->locate(QStringLiteral("LANG_CODE"), {QStringLiteral("ENG")}));
    // Deleting the ENG translation also commits the string's pending edit: the data set returns to
    // Browse, and the new category is in the database.
    navigate(viewer, DataSetNavigator::Delete);
    EXPECT_EQ(viewer->DSetTrans()->state(), DataSetState::Browse);
    EXPECT_EQ(db->scalar(QStringLiteral("select category from kav_museum.v_kav_trans_strings "
                                        "where id = 'VERDI_ENDRET'")),
              QStringLiteral("Feilmelding, lager"));
    EXPECT_EQ(committed(QStringLiteral("VERDI_ENDRET")),
              QStringLiteral("NNO=Verdien er endra av ein annan brukar,NOR=Verdien er endret av "
                             "en annen bruker"));
    EXPECT_FALSE(enabled(viewer, Kind::Commit)) << "nothing left pending";
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(Translation, ARefusedTranslationKeepsTheRowAsTyped)
{
    auto [window, viewer] = open();
    showRow(window, QStringLiteral("MAGASIN"));
    // Kept to show that the refused insert changed nothing committed.
    const QString before = committed(QStringLiteral("MAGASIN"));

    // A second translation to English.
    navigate(viewer, DataSetNavigator::Insert);
    typeCell(viewer, QStringLiteral("STRING"), QStringLiteral("Store"));
    chooseLanguage(viewer, QStringLiteral("ENG"));
    // Queues the answer for the refusal that the post below brings; MAGASIN already has an ENG
    // translation, Storage.
    presenter->answer(0);
    navigate(viewer, DataSetNavigator::Post);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.first().text.contains(QStringLiteral("ENG")))
        << presenter->shown.first().text.toStdString();
    // The row stays in Insert with what was typed, so the user can change it without typing it
    // again.
    EXPECT_EQ(viewer->DSetTranslations()->state(), DataSetState::Insert);
    EXPECT_EQ(viewer->DSetTranslations()->fieldByName(QStringLiteral("STRING"))->value().toString(),
              QStringLiteral("Store"));
    EXPECT_EQ(committed(QStringLiteral("MAGASIN")), before);

    // Chosen again, it goes in.
    chooseLanguage(viewer, QStringLiteral("NNO"));
    // With NNO chosen, the same row posts and commits; shown stays at one, so no second message
    // came.
    navigate(viewer, DataSetNavigator::Post);
    EXPECT_EQ(viewer->DSetTranslations()->state(), DataSetState::Browse);
    EXPECT_EQ(committed(QStringLiteral("MAGASIN")),
              QStringLiteral("ENG=Storage,NNO=Store,NOR=Magasin"));
    EXPECT_EQ(presenter->shown.size(), 1);
}

TEST_F(Translation, CancellingTheNewStringDialogShowsNoString)
{
    auto [window, viewer] = open();
    showRow(window, QStringLiteral("MAGASIN"));
    newString(viewer, [](TfrmNewStringDialog *Dialog) {
        // The dialog starts on NOR, offers three languages, and lists existing categories such as
        // Melding.
        EXPECT_EQ(Dialog->Sprak()->currentText(), QStringLiteral("NOR"));
        EXPECT_EQ(Dialog->Sprak()->count(), 3);
        EXPECT_GE(Dialog->Kategori()->findText(QStringLiteral("Melding")), 0);
        Dialog->StringID()->setText(QStringLiteral("FORKASTA"));
        // Cancels after an id has been typed; FORKASTA must not be created.
        Dialog->reject();
    });
    // After cancelling, no string is shown, although MAGASIN was shown before the dialog.
    EXPECT_EQ(viewer->ObjectID(), QString());
    // The strings' data set is either closed or holds no row.
    EXPECT_FALSE(viewer->DSetTrans()->isActive() && !viewer->DSetTrans()->isEmpty());
    EXPECT_TRUE(enabled(viewer, Kind::New));
    EXPECT_EQ(db->scalar(QStringLiteral(
                  "select count(*) from kav_museum.v_kav_trans_strings where id = 'FORKASTA'")),
              QStringLiteral("0"));
}

TEST_F(Translation, ANewStringIsStoredAsTypedWhenSaved)
{
    auto [window, viewer] = open();
    // The apostrophes in the id, category and text check that each value is stored exactly as
    // typed.
    const QString id = QStringLiteral("O'BRIEN");
    // A refused string (an id that is taken) keeps the dialog open with what
    // was typed; the user then changes the id.
    presenter->answer(0);
    newString(viewer, [&](TfrmNewStringDialog *Dialog) {
        Dialog->StringID()->setText(QStringLiteral("MAGASIN"));
        Dialog->Kategori()->setEditText(QStringLiteral("Kunde's"));
        Dialog->Sprak()->setCurrentText(QStringLiteral("ENG"));
        Dialog->MemoText()->setPlainText(QStringLiteral("It's O'Brien's"));
        ok(Dialog);
        // Refused, the dialog stays open and keeps the typed text.
        EXPECT_TRUE(Dialog->isVisible());
        EXPECT_EQ(Dialog->MemoText()->toPlainText(), QStringLiteral("It's O'Brien's"));
        Dialog->StringID()->setText(id);
        ok(Dialog);
    });
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.first().text.contains(QStringLiteral("MAGASIN")));

    // The new string is shown with its category and its single ENG translation, but nothing is in
    // the database yet.
    EXPECT_EQ(viewer->ObjectID(), id);
    EXPECT_EQ(viewer->EditID()->text(), id);
    EXPECT_EQ(viewer->EditCategory()->text(), QStringLiteral("Kunde's"));
    EXPECT_EQ(translations(viewer), QStringList{QStringLiteral("ENG=It's O'Brien's")});
    // Pending until "Lagre".
    EXPECT_TRUE(enabled(viewer, Kind::Commit));
    // Before Commit, another session sees no translations, so committed() returns empty text.
    EXPECT_EQ(committed(id), QString());
    press(viewer, Kind::Commit);
    EXPECT_EQ(committed(id), QStringLiteral("ENG=It's O'Brien's"));
    // The apostrophe is doubled in the SQL literal; ENG, the default language, came from the
    // dialog's language box.
    EXPECT_EQ(db->scalar(QStringLiteral("select category || '|' || default_lang_code from "
                                        "kav_museum.v_kav_trans_strings where id = 'O''BRIEN'")),
              QStringLiteral("Kunde's|ENG"));
}

TEST_F(Translation, DeletingAStringAsksFirstAndWaitsForSave)
{
    auto [window, viewer] = open();
    showRow(window, QStringLiteral("STRIKKEPINNE"));
    const QString count = QStringLiteral(
        "select count(*) from kav_museum.v_kav_trans_strings where id = 'STRIKKEPINNE'");

    // Declining the question drops nothing, so Commit stays off.
    presenter->answer(1); // "&Avbryt"
    press(viewer, Kind::Delete);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.first().caption, QStringLiteral("Slett objekt"));
    EXPECT_EQ(presenter->shown.first().text, QStringLiteral("Vil du slette objektet?"));
    EXPECT_FALSE(enabled(viewer, Kind::Commit)) << "nothing dropped";

    presenter->answer(0); // "&Slett"
    // Once confirmed, the delete is only pending: the string stays shown, and another session
    // still counts one row until Commit.
    press(viewer, Kind::Delete);
    // Still shown, and not gone for anybody else until saved.
    EXPECT_EQ(viewer->EditID()->text(), QStringLiteral("STRIKKEPINNE"));
    EXPECT_EQ(db->scalar(count), QStringLiteral("1"));
    EXPECT_TRUE(enabled(viewer, Kind::Commit));
    // After Commit, the string and all its translations are gone for other sessions.
    press(viewer, Kind::Commit);
    EXPECT_EQ(db->scalar(count), QStringLiteral("0"));
    EXPECT_EQ(committed(QStringLiteral("STRIKKEPINNE")), QString());
}

TEST_F(Translation, AHiddenDeleteQuestionIsNotAskedAgain)
{
    auto [window, viewer] = open();
    showRow(window, QStringLiteral("SLETT_OBJEKT"));
    // From here on the viewer deletes without asking, as the second delete below shows.
    presenter->answer(0, true); // "&Slett", and never ask again
    press(viewer, Kind::Delete);
    EXPECT_TRUE(enabled(viewer, Kind::Commit));
    // Rollback brings back the string and its three translations, with nothing left pending.
    press(viewer, Kind::Rollback);
    EXPECT_EQ(viewer->EditID()->text(), QStringLiteral("SLETT_OBJEKT"));
    EXPECT_EQ(translations(viewer).size(), 3);
    EXPECT_FALSE(enabled(viewer, Kind::Commit));

    // The next delete drops the string without a question.
    press(viewer, Kind::Delete);
    // Still only the single question from the first delete.
    EXPECT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(enabled(viewer, Kind::Commit));
    press(viewer, Kind::Rollback);
    EXPECT_EQ(translations(viewer).size(), 3);
}

TEST_F(Translation, AStringLockedByAnotherSessionIsRefusedAtOnce)
{
    // A second session, logged in as the demo admin, holds the lock for the whole test.
    auto other = connectedSession(*db, demo::kAdmin);
    // select for update locks the string's row, and the transaction stays open (the assert below
    // checks this), so the lock lasts until the rollback at the end.
    other->execute(
        QStringLiteral("select id from v_kav_trans_strings where rowid = 'MUSEUMSNR' for update"));
    ASSERT_TRUE(other->inTransaction());

    auto [window, viewer] = open();
    showRow(window, QStringLiteral("MUSEUMSNR"));
    presenter->answer(0);
    // The first keystroke tries to start an edit; the locked row refuses it at once with a
    // message, and the data set stays in Browse.
    QTest::keyClicks(viewer->EditCategory(), QStringLiteral("x"));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.first().text, QStringLiteral("Posten er låst av en annen bruker"));
    EXPECT_EQ(viewer->DSetTrans()->state(), DataSetState::Browse);

    // Another string is free.
    showRow(window, QStringLiteral("MAGASIN"));
    // A free string goes into Edit on the first keystroke, with no message.
    QTest::keyClicks(viewer->EditCategory(), QStringLiteral("x"));
    EXPECT_EQ(viewer->DSetTrans()->state(), DataSetState::Edit);
    EXPECT_EQ(presenter->shown.size(), 1);
    // Ends the other session's transaction, which releases the lock.
    other->rollback();
}
