// The copy set-up windows on the offscreen platform: the editor's tree (flat
// and grouped), saving on its own session, the questions before a set-up is
// left or the window closed, "Bruk oppsett", and the chooser that copies and
// pastes demo rows and opens the editor.

#include "Lib/Skjemasystem/CopySetup/F_Kopieringsoppsett.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetModel.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace kav {
namespace {

// Indexes the scripted presenter returns to the editor's three-way questions.
enum Answer { Yes = 0, No = 1, Cancel = 2 };

// The stored text of set-up 811; restoreSetups writes it back before each test, and the tests
// compare with it.
const QString kPhotoXML =
    QStringLiteral("<oppsett>\r\n   <tabell navn=\"FOTO\" skjema=\"KAV_MUSEUM\">\r\n"
                   "      <felt navn=\"FOTOGRAF_ID\"/>\r\n      <felt navn=\"FOTODATO\"/>\r\n"
                   "   </tabell>\r\n</oppsett>\r\n");

// Set-up 821 ticks only TITTEL of FOTO.
const QString kTitleXML =
    QStringLiteral("<oppsett><tabell navn=\"FOTO\" skjema=\"KAV_MUSEUM\"><felt navn=\"TITTEL\"/>"
                   "</tabell></oppsett>");
// Set-up 822 ticks NAVN and YRKE of PERSON.
const QString kPersonXML =
    QStringLiteral("<oppsett><tabell navn=\"PERSON\" skjema=\"KAV_MUSEUM\"><felt navn=\"NAVN\"/>"
                   "<felt navn=\"YRKE\"/></tabell></oppsett>");

// The suite uses its own database, because it adds set-ups 821 and 822 and saves into them and
// into 811.
class CopySetupUi : public ::testing::Test
{
protected:
    // The demo's grouped type 802 (photos and persons) gets two set-ups of
    // the suite's own.
    static void SetUpTestSuite()
    {
        db = std::make_unique<test::TestDatabase>();
        db->exec(QStringLiteral(R"SQL(
SET search_path TO kav_metadata;
INSERT INTO kopi_oppsett__oppsett (kopi_oppsett_id, type_id, navn) VALUES (821, 802, 'Første'), (822, 802, 'Andre');
)SQL"));
        connection = test::connectTo(*db);
        loaded = test::loadModel(connection, -1);
    }
    static void TearDownTestSuite()
    {
        loaded.reset();
        connection.reset();
        db.reset();
    }

    void SetUp() override
    {
        // Set-ups are restored first, so a test that failed halfway leaves nothing for the next
        // one.
        restoreSetups();
        scoped = std::make_unique<ScopedDialogPresenter>(presenter);
    }
    void TearDown() override
    {
        // Every scripted answer must be used up; a question that was expected but never asked
        // fails the test here.
        EXPECT_TRUE(presenter->allAnswered()) << "answers left over";
        scoped.reset();
    }
    static void restoreSetups()
    {
        // Each test starts from the set-ups as the suite made them.
        db->exec(QStringLiteral(
                     "UPDATE kav_metadata.kopi_oppsett__oppsett SET kopi_oppsett_innhold = CASE "
                     "kopi_oppsett_id WHEN 811 THEN '%1' WHEN 821 THEN '%2' ELSE '%3' END "
                     "WHERE kopi_oppsett_id IN (811, 821, 822)")
                     .arg(kPhotoXML, kTitleXML, kPersonXML));
        // Unsaved copies of 811 left by "Bruk oppsett" are dropped as well, since they would
        // replace the stored set-up.
        KavKopieringsoppsett_ForgetUnsaved(connection, 811);
    }

    std::unique_ptr<TfrmKopiOppsett> editor(int typeID, int setupID)
    {
        auto form = std::make_unique<TfrmKopiOppsett>(nullptr, typeID, loaded->model.get(),
                                                      connection, setupID);
        // The form is shown, so that close() and isVisible behave as they do for a real window.
        form->show();
        return form;
    }
    static QTreeWidget *tree(TfrmKopiOppsett &form)
    {
        return form.findChild<QTreeWidget *>(QStringLiteral("dxTreeList"));
    }
    static QPushButton *button(TfrmKopiOppsett &form, const char *name)
    {
        return form.findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // The field node with that caption (top level or under a table).
    static QTreeWidgetItem *node(TfrmKopiOppsett &form, const QString &caption)
    {
        // The search is recursive over column 0 and takes the first exact match, so captions must
        // be unique in the tree for this to find the intended node.
        const auto found = tree(form)->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Column 1 holds the include tick, under the header "Inkludér".
    static bool ticked(QTreeWidgetItem *item) { return item->checkState(1) == Qt::Checked; }
    static void tick(QTreeWidgetItem *item, bool on)
    {
        item->setCheckState(1, on ? Qt::Checked : Qt::Unchecked);
    }
    static QString storedXML(int setupID)
    {
        return db->scalar(
            QStringLiteral("select kopi_oppsett_innhold from kav_metadata.kopi_oppsett__oppsett "
                           "where kopi_oppsett_id = %1")
                .arg(setupID));
    }
    static void moveGrid(TfrmKopiOppsett &form, int row)
    {
        auto *grid = form.findChild<QTableView *>(QStringLiteral("dxDBGrid1"));
        // Changing the grid's current row is how the tests switch set-ups; this is what makes the
        // editor ask about unsaved ticks.
        grid->selectionModel()->setCurrentIndex(grid->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
    }
    static int currentSetupID(TfrmKopiOppsett &form)
    {
        return form.SetupDataSet()->fieldValue(QStringLiteral("KOPI_OPPSETT_ID")).toInt();
    }

    // A new presenter for each test, so answers and shown messages do not carry over.
    std::shared_ptr<test::ScriptedDialogPresenter> presenter =
        std::make_shared<test::ScriptedDialogPresenter>();
    std::unique_ptr<ScopedDialogPresenter> scoped;

    static inline std::unique_ptr<test::TestDatabase> db;
    static inline IKAVDatabaseConnectionPtr connection;
    static inline std::shared_ptr<test::LoadedModel> loaded;
};

// Flat type 801 shows its three fields as top-level nodes, ticked as set-up 811 says.
TEST_F(CopySetupUi, AFlatTypeShowsItsFieldsAndSavingCommitsOnlyTheEditorsSession)
{
    auto form = editor(801, 811);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kopieringsoppsett"));
    ASSERT_EQ(tree(*form)->topLevelItemCount(), 3);
    EXPECT_EQ(tree(*form)->headerItem()->text(1), QStringLiteral("Inkludér"));
    EXPECT_FALSE(ticked(node(*form, QStringLiteral("Tittel"))));
    EXPECT_TRUE(ticked(node(*form, QStringLiteral("Fotograf"))));
    EXPECT_TRUE(ticked(node(*form, QStringLiteral("Fotodato"))));
    EXPECT_EQ(currentSetupID(*form), 811);

    // Work of the caller that must not be committed by the editor.
    connection->ExecSQL(
        QStringLiteral("insert into kav_museum.kommentar_tag (navn) values ('ULAGRET')"));

    tick(node(*form, QStringLiteral("Tittel")), true);
    EXPECT_TRUE(form->Modified());
    button(*form, "btnLagreOppsett")->click();
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(storedXML(811).contains(QStringLiteral("<felt navn=\"TITTEL\"/>")));
    // Read through another session: the caller's insert is still uncommitted, so saving committed
    // only the editor's own session.
    EXPECT_EQ(db->scalar(QStringLiteral(
                  "select count(*) from kav_museum.kommentar_tag where navn = 'ULAGRET'")),
              QStringLiteral("0"));
    // Drops the caller's pending insert.
    connection->Rollback();

    form->close();
    // Modified is false after the save, so closing asks nothing.
    EXPECT_FALSE(form->isVisible()) << "closing right after a save asks nothing";
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// A set-up's name posted with "Lagre rad", the form's backend ended (as an
// administrator's pg_terminate_backend ends it; a server restart or a
// failover end it the same way), then "Lagre oppsett" or the close: one word
// that the work is lost, nothing of it stored and no question asked. After
// "Lagre oppsett" the form shows the set-ups as stored, and the next save is
// stored on a new connection without another word.
TEST_F(CopySetupUi, WorkLostWithItsConnectionIsToldOnceAndNotAskedAbout)
{
    const auto storedName = [] {
        return db->scalar(QStringLiteral(
            "select navn from kav_metadata.kopi_oppsett__oppsett where kopi_oppsett_id = 811"));
    };
    const QString stored = storedName();
    // The same steps run twice, once ending in "Lagre oppsett" and once in closing the window.
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "Lagre oppsett");
        restoreSetups();
        presenter->shown.clear();
        auto form = editor(801, 811);
        DataSet *rows = form->SetupDataSet();
        rows->edit();
        rows->fieldByName(QStringLiteral("NAVN"))->setValue(QStringLiteral("Tapt navn"));
        // "Lagre rad" posts the name change; the test then checks that it is still uncommitted on
        // the form's session.
        form->findChild<QToolButton *>(QStringLiteral("btnLagreRad"))->click();
        PgSession *session = rows->session();
        ASSERT_TRUE(session->hasUncommittedWork());
        const int pid = session->backendPid();
        // Ends the form's backend from another session; the second argument makes PostgreSQL wait
        // up to 20000 ms for it to end.
        db->exec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(pid));

        // The one answer is for the one notice about the lost work.
        presenter->answer(0);
        if (closing) {
            form->close();
            EXPECT_FALSE(form->isVisible());
        } else {
            button(*form, "btnLagreOppsett")->click();
            // After the save, the grid shows the stored name again and stays on 811.
            EXPECT_EQ(rows->fieldValue(QStringLiteral("NAVN")).toString(), stored);
            EXPECT_EQ(currentSetupID(*form), 811);
        }
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_TRUE(presenter->shown[0].text.contains(
            QStringLiteral("endringene som ikke var lagret, er tapt")))
            << presenter->shown[0].text.toStdString();
        EXPECT_EQ(storedName(), stored);
        if (closing)
            continue;

        // The ticks are read from the stored 811 again, so TITTEL starts unticked. The next save
        // goes through on a new backend, with a different pid, and no further notice.
        EXPECT_FALSE(ticked(node(*form, QStringLiteral("Tittel"))));
        tick(node(*form, QStringLiteral("Tittel")), true);
        button(*form, "btnLagreOppsett")->click();
        EXPECT_TRUE(storedXML(811).contains(QStringLiteral("<felt navn=\"TITTEL\"/>")));
        EXPECT_NE(session->backendPid(), pid);
        EXPECT_EQ(presenter->shown.size(), 1) << presenter->shown.last().text.toStdString();
    }
}

// Set-up 821 of grouped type 802 shows two table nodes. Ticking or unticking a table asks first,
// and the answers are scripted as No, Cancel, then Yes.
TEST_F(CopySetupUi, AGroupedTypeAsksBeforeTickingEveryFieldOfATable)
{
    auto form = editor(802, 821);
    ASSERT_EQ(tree(*form)->topLevelItemCount(), 2);
    QTreeWidgetItem *photo = node(*form, QStringLiteral("Fotografier"));
    QTreeWidgetItem *person = node(*form, QStringLiteral("Personer"));
    ASSERT_TRUE(photo && person);
    EXPECT_TRUE(TKavKopieringsoppsett_TreeList::IsTableNode(photo));
    EXPECT_EQ(photo->childCount(), 3);
    EXPECT_TRUE(ticked(node(*form, QStringLiteral("Tittel"))));

    presenter->answer(No).answer(Cancel).answer(Yes);
    // No: the table node keeps its tick, but its fields stay as they were and nothing counts as
    // modified.
    tick(photo, true);
    EXPECT_TRUE(ticked(photo));
    EXPECT_FALSE(ticked(photo->child(1))) << "No leaves the fields as they were";
    EXPECT_FALSE(form->Modified());
    // Cancel: the tick that was just removed is put back.
    tick(photo, false);
    EXPECT_TRUE(ticked(photo)) << "Cancel puts the tick back";
    // Yes: every field of PERSON is ticked, and the form is modified.
    tick(person, true);
    for (int i = 0; i < person->childCount(); ++i)
        EXPECT_TRUE(ticked(person->child(i)));
    EXPECT_TRUE(form->Modified());
    ASSERT_EQ(presenter->shown.size(), 3);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Ønsker du å markere alle felter for denne tabellen?"));
    EXPECT_EQ(presenter->shown[1].text,
              QStringLiteral("Ønsker du å fjerne markeringen på alle felter for denne tabellen?"));

    // Saved: one entry per table that has a tick, in the type's order.
    button(*form, "btnLagreOppsett")->click();
    // Read back as a set-up object: FOTO holds only TITTEL, and PERSON holds all of its fields.
    TKavKopieringsoppsett stored(loaded->model.get(), connection);
    stored.LoadFromDatabase(821);
    ASSERT_EQ(stored.Tabeller().Count(), 2);
    EXPECT_EQ(stored.Tabeller().FindByName(QStringLiteral("FOTO"))->Felter().Count(), 1);
    EXPECT_EQ(stored.Tabeller().FindByName(QStringLiteral("PERSON"))->Felter().Count(),
              person->childCount());

    // Nothing ticked stores an empty set-up.
    for (QTreeWidgetItem *table : {photo, person})
        for (int i = 0; i < table->childCount(); ++i)
            tick(table->child(i), false);
    button(*form, "btnLagreOppsett")->click();
    // With every field unticked, the save writes the empty document.
    EXPECT_EQ(storedXML(821), QStringLiteral("<oppsett>\r\n</oppsett>\r\n"));
}

// Moving to another row with unsaved ticks asks "Lagre endringer foretatt på oppsettet?", and the
// answers are scripted as Cancel, No, then Yes.
TEST_F(CopySetupUi, LeavingASetUpWithTicksNotSavedAsksFirst)
{
    auto form = editor(802, 821);
    const QString before = storedXML(821);
    tick(node(*form, QStringLiteral("Fotodato")), true);

    presenter->answer(Cancel);
    // Cancel keeps row 821 and the ticks not yet saved.
    moveGrid(*form, 1);
    EXPECT_EQ(currentSetupID(*form), 821);
    EXPECT_TRUE(ticked(node(*form, QStringLiteral("Fotodato"))))
        << "Cancel keeps the set-up and its ticks";
    EXPECT_EQ(presenter->shown.last().text,
              QStringLiteral("Lagre endringer foretatt på oppsettet?"));

    presenter->answer(No);
    // No moves to 822 and drops the ticks. 822's stored ticks appear, and 821's stored text is
    // unchanged.
    moveGrid(*form, 1);
    EXPECT_EQ(currentSetupID(*form), 822);
    EXPECT_FALSE(form->Modified());
    EXPECT_FALSE(ticked(node(*form, QStringLiteral("Fotodato"))));
    // The node is found through the tree binding from the model's field, not by its caption.
    EXPECT_TRUE(ticked(
        form->TreeBinding().FindFieldNode(loaded->model->TableByName(QStringLiteral("PERSON"))
                                              ->FindFieldByName(QStringLiteral("YRKE")))));
    EXPECT_EQ(storedXML(821), before);

    tick(node(*form, QStringLiteral("Fotodato")), true);
    presenter->answer(Yes);
    // Yes saves 822, the set-up being left, with FOTODATO, before moving back to 821; that makes
    // three questions in all.
    moveGrid(*form, 0);
    EXPECT_EQ(currentSetupID(*form), 821);
    EXPECT_TRUE(storedXML(822).contains(QStringLiteral("FOTODATO")))
        << "Yes saved the set-up being left";
    EXPECT_EQ(presenter->shown.size(), 3);
}

TEST_F(CopySetupUi, ClosingWithTicksNotSavedAsks)
{
    // A set-up id the type lacks leaves the grid on its first row, 811.
    auto form = editor(801, 424242);
    EXPECT_EQ(currentSetupID(*form), 811)
        << "a set-up the type does not have leaves the grid on its first row";
    tick(node(*form, QStringLiteral("Tittel")), true);
    presenter->answer(Cancel).answer(No);
    // Cancel keeps the window open. The second close is answered No, so the window closes and
    // nothing is stored.
    form->close();
    EXPECT_TRUE(form->isVisible());
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(storedXML(811), kPhotoXML);
    EXPECT_EQ(presenter->shown.size(), 2);
}

TEST_F(CopySetupUi, TheChooserCopiesAndPastesAndUsesASetUpNotSaved)
{
    QComboBox combo;
    // A type name with no match makes the chooser throw.
    EXPECT_THROW(TKavKopieringsoppsett_Combobox(QStringLiteral("Ingen slik"), &combo, connection,
                                                loaded->model),
                 EKavInternalError);
    auto chooser = std::make_shared<TKavKopieringsoppsett_Combobox>(QStringLiteral("foto"), &combo,
                                                                    connection, loaded->model);
    // The combo holds the blank entry and type 801's one set-up.
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("..blank.."));
    EXPECT_FALSE(chooser->HasSelectedSetup());

    auto session =
        std::dynamic_pointer_cast<IKAVDatabaseConnection>(connection)->GetSessionComponent();
    DataSet photo(session, QStringLiteral("select * from kav_museum.foto where fotoid = (select "
                                          "min(fotoid) from kav_museum.foto)"));
    photo.open();
    chooser->AddDataset(QStringLiteral("FOTO"), false, &photo, false);
    chooser->CopyFromDatasets();
    // With the blank entry selected, copying loads no set-up.
    EXPECT_EQ(chooser->Driver().LoadCount(), 0) << "\"..blank..\" copies nothing";

    combo.setCurrentIndex(1);
    EXPECT_TRUE(chooser->HasSelectedSetup());
    chooser->CopyFromDatasets();
    combo.setCurrentIndex(0);
    // The paste uses what was copied while 811 was selected, even though the blank entry is
    // selected now.
    chooser->PasteToDatasets();
    EXPECT_EQ(photo.state(), DataSetState::Insert)
        << "what was copied is pasted, whatever is selected now";
    EXPECT_FALSE(photo.fieldByName(QStringLiteral("FOTOGRAF_ID"))->isNull());
    EXPECT_TRUE(photo.fieldByName(QStringLiteral("TITTEL"))->isNull());
    photo.cancel();

    // "Bruk oppsett": the ticks go to the chooser, not to the database.
    {
        auto form = editor(801, 811);
        tick(node(*form, QStringLiteral("Tittel")), true);
        // BitBtn1 applies the ticks and closes the editor. The ticks are kept as an unsaved copy
        // of 811, and the stored text stays as it was.
        button(*form, "BitBtn1")->click();
        EXPECT_FALSE(form->isVisible());
    }
    EXPECT_EQ(storedXML(811), kPhotoXML);
    EXPECT_TRUE(KavKopieringsoppsett_HasUnsaved(connection, 811));
    combo.setCurrentIndex(1);
    // Back on the stored row after the cancel, to read the title the next paste should bring.
    photo.first();
    const QString title = photo.fieldValue(QStringLiteral("TITTEL")).toString();
    chooser->CopyFromDatasets();
    EXPECT_EQ(chooser->Driver().LoadCount(), 1) << "loaded once, as the selection did not change";
    // The editor opened through the chooser: the selection stays, the set-up is read again.
    QTimer::singleShot(0, [] {
        auto *form = qobject_cast<TfrmKopiOppsett *>(QApplication::activeModalWidget());
        ASSERT_TRUE(form);
        EXPECT_EQ(form->SetupDataSet()->fieldValue(QStringLiteral("KOPI_OPPSETT_ID")).toInt(), 811);
        form->reject();
    });
    chooser->EditSetups();
    EXPECT_EQ(combo.currentData().toInt(), 811);
    // After the editor, the selection is still 811, but the driver's current set-up is reset to 0,
    // so the next copy loads again and the count becomes 2.
    EXPECT_EQ(chooser->Driver().CurrentSetupID(), 0);
    chooser->CopyFromDatasets();
    EXPECT_EQ(chooser->Driver().LoadCount(), 2);
    chooser->PasteToDatasets();
    // The pasted title comes from the unsaved set-up, which ticks TITTEL.
    EXPECT_EQ(photo.fieldValue(QStringLiteral("TITTEL")).toString(), title)
        << "the set-up in use has the title";
    photo.cancel();

    // Saved in the editor, the stored set-up is the one in use again.
    {
        // A new editor reads the stored row, so TITTEL is unticked. Saving it unchanged makes the
        // stored set-up the one in use again, and the unsaved copy is gone.
        auto form = editor(801, 811);
        EXPECT_FALSE(ticked(node(*form, QStringLiteral("Tittel"))))
            << "the editor shows the stored row";
        button(*form, "btnLagreOppsett")->click();
    }
    EXPECT_FALSE(KavKopieringsoppsett_HasUnsaved(connection, 811));
}

} // namespace
} // namespace kav
