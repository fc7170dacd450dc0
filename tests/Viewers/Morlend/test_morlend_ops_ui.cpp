// The merge/split and museum-number dialogs with their handlers, driven as a
// museum user would on the demo collection (offscreen): what the merge
// dialog reads and sends, a refused merge kept open and retried, the list
// the new objects go to (an existing one, a new name, cancel) read from the
// list's own session, and the number edit saved, cancelled and refused
// against another session's unsaved edits.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/Window/KAV_ExplorerDialogs.h"
#include "Lib/Explorer/Window/KAV_ExplorerWindow.h"
#include "Lib/Skjemasystem/Control/KAV_DBList.h"
#include "Lib/Skjemasystem/Control/KAV_MetaData_Operations_Imp.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Viewers/Morlend/FellesUnitMorlend.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/Operasjoner/F_SlaaSammenGjenstander.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "Viewers/Morlend/Operasjoner/RedigerMnrForm.h"
#include "Viewers/Morlend/Operasjoner/RedigerMnrOperasjon.h"
#include "Viewers/Morlend/Operasjoner/U_SlaaSammenOperasjon.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestSessions.h"

#include <QAction>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Catches what the desktop is asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

constexpr int kBrukerRoot = 2;
constexpr int kRevisionView = 101;

class MorlendOpsUi : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { db = new TestDatabase; }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        auto *session = new PgSession(logonFor(*db, demo::kBruker));
        services = TKAVDOADBServices::Create(session, true);
        session->connect();
        pg = session;
    }
    void TearDown() override
    {
        if (pg->isConnected())
            pg->rollback();
    }
    QVariant one(const SqlStatement &sql)
    {
        const PgResult r = pg->execute(sql);
        const QVariant v = r.rowCount() > 0 ? r.value(0, 0) : QVariant();
        pg->rollback();
        return v;
    }
    QStringList objects(int n, int skip = 0)
    {
        QStringList ids;
        const PgResult r =
            pg->execute(SqlStatement("select objectid from kav_museum.dwh_klassifikasjon_morlend "
                                     "where museumsnr is not null order by objectid offset :s "
                                     "limit :n")
                            .bind("s", skip)
                            .bind("n", n));
        for (int i = 0; i < r.rowCount(); ++i)
            ids << r.text(i, 0);
        pg->rollback();
        return ids;
    }
    static IKavOperationArgumentsPtr rows(const QStringList &ids)
    {
        auto it = std::make_shared<TKavSimpleTableObjectIterator>();
        static TKavMetaData_Table placeholder(nullptr,
                                              QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"));
        for (const QString &id : ids)
            it->Add(&placeholder, id);
        return std::make_shared<TKavOperationArguments>(KavOpOperationOnRows, nullptr, it);
    }

    static TestDatabase *db;
    IKavDBServicesPtr services;
    PgSession *pg = nullptr;
};

TestDatabase *MorlendOpsUi::db = nullptr;

// The sources are the selected ids, each once: an object without a number is
// a source too, and one with two numbers is sent once. A NULL or 0
// identifier event means none.
TEST_F(MorlendOpsUi, MergeDialogReadsTheObjectsAndCopiesNumbers)
{
    const QStringList ids = objects(2);
    // An object without an identifier event (the server's administrator makes
    // it: a writer makes objects only through the operations), and one with
    // two numbers.
    const QString bare = db->scalar(
        QStringLiteral("insert into kav_museum.object (objecttypeid) select "
                       "min(objecttypeid) from kav_museum.objecttyper returning objectid"));
    TKavMuseumPackage package;
    services->AssignConnectionTo(&package);
    const qint64 hid = package.LAG_IDENTIFIERASSIGM_HENDELSE(ids[1]).toLongLong();
    package.HARMUSEUMSNR_RELASJON(hid, package.LAG_MUSEUMSNUMMER("MO-77", "9"));
    pg->commit();

    TFrmSlaaSammenGjenstander form(services, {ids[0], bare, ids[1]}, 1);
    EXPECT_EQ(form.Events().size(), 2) << "the bare object has none";
    EXPECT_EQ(form.SourcesText(), ids[0] + "#" + bare + "#" + ids[1] + "#");
    EXPECT_EQ(form.GmlMnr()->rowCount(), 3) << "one number, then two on the second object";
    EXPECT_EQ(form.MemMnr()->rowCount(), 1) << "one empty row ready for typing";
    EXPECT_EQ(form.LblAntall()->text(), QStringLiteral("1"));
    EXPECT_EQ(form.NumbersText(), QString()) << "a blank row is left out";

    auto script = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(script);
    form.GmlMnr()->first();
    const QString first = form.GmlMnr()->fieldValue("museumsnr").toString();
    script->typeText(QStringLiteral("3"));
    form.KopierEn();
    EXPECT_EQ(form.MemMnr()->rowCount(), 4);
    EXPECT_EQ(form.LblAntall()->text(), QStringLiteral("4"));
    script->typeText(QStringLiteral("0"));
    form.KopierEn();
    script->typeText(std::nullopt);
    form.KopierEn();
    EXPECT_EQ(form.MemMnr()->rowCount(), 4) << "0 and cancel copy nothing";
    script->typeText(QStringLiteral("to")).answer(0);
    form.KopierEn();
    EXPECT_EQ(form.MemMnr()->rowCount(), 4) << "no number: a message, nothing copied";
    form.KopierAlle();
    EXPECT_EQ(form.MemMnr()->rowCount(), 7);

    // The accession button shows the current present number's page in the
    // web browser, upper-cased, even where the number dialog has a window.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QSettings().setValue(QLatin1String(kAccessionServerSettingKey),
                         QStringLiteral("http://tilvekst.test"));
    bool windowAsked = false;
    KavMorlendAccessionOpener() = [&](QWidget *, const IKavDBServicesPtr &, const QString &) {
        windowAsked = true;
    };
    form.findChild<QToolButton *>("tb_tilveksten")->click();
    KavMorlendAccessionOpener() = nullptr;
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_FALSE(windowAsked);
    EXPECT_EQ(catcher.opened, QList<QUrl>{AccessionAddress(QStringLiteral("http://tilvekst.test"),
                                                           first, AccessionCase::Upper)});
    EXPECT_TRUE(form.NumbersText().startsWith(first + "#")) << form.NumbersText().toStdString();
}

// A refused merge keeps the dialog open with the server's reason and leaves
// nothing; a retry with a number then succeeds.
TEST_F(MorlendOpsUi, RefusedMergeStaysOpenAndARetrySucceeds)
{
    const QStringList ids = objects(2, 10);
    const QVariant before = one("select count(*) from kav_museum.object");
    auto script = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(script);
    auto own = services->Clone();
    TFrmSlaaSammenGjenstander form(own, ids, 1);
    form.show();
    // A sub-number too long for its column.
    form.MemMnr()->fieldByName("Museumsnr")->setValue("MO-500");
    form.MemMnr()->fieldByName("UNr")->setValue(QString(30, '1'));
    script->answer(0).answer(0);
    form.Lagre();
    ASSERT_EQ(script->shown.size(), 2) << "the numbers to be made, then the refusal";
    EXPECT_TRUE(
        script->shown[1].text.startsWith("Problem under sammenslåing/splitting, ikke utført: "))
        << script->shown[1].text.toStdString();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.result(), 0);
    EXPECT_EQ(one("select count(*) from kav_museum.object"), before);

    form.MemMnr()->edit();
    form.MemMnr()->fieldByName("UNr")->setValue("1");
    script->answer(0);
    form.Lagre();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_EQ(KavSplitCreatedIDs(form.CreatedIDs()).size(), 1);
    own->Rollback();
}

struct Lists
{
    explicit Lists(const TestDatabase &db, const QString &user = demo::kBruker)
    {
        auto *session = new PgSession(logonFor(db, user));
        services = TKAVDOADBServices::Create(session, true);
        session->connect();
        root = std::make_unique<TKavDBSelectionRootDirectoryObject>();
        root->SetSession(services);
    }
    // The members of the list, read on the list's session.
    QStringList members(int listId)
    {
        QStringList out;
        auto &pg = std::dynamic_pointer_cast<IKavOracleDOADBServices>(services)->GetSession();
        const PgResult r = pg.execute(SqlStatement("select objekt_id from lister__listedata where "
                                                   "liste_id = :l order by objekt_id")
                                          .bind("l", listId));
        for (int i = 0; i < r.rowCount(); ++i)
            out << r.text(i, 0);
        pg.rollback();
        return out;
    }
    IKavDBServicesPtr services;
    std::unique_ptr<TKavDBSelectionRootDirectoryObject> root;
};

// The handler end to end with the list choice scripted: an existing list,
// a new name (also with another entry selected), cancel.
TEST_F(MorlendOpsUi, NewObjectsGoToTheChosenList)
{
    Lists lists(*db);
    TKavDBSelectionDirectoryObject *home = lists.root->FindDirectory(kBrukerRoot);
    ASSERT_TRUE(home);
    TKavDBSelectionObject *existing = home->CreateList(kRevisionView, nullptr);
    existing->SetName("Eksisterende");
    lists.services->Commit();

    struct Case
    {
        TKavCreatedObjectsListChoice::Kind kind;
        QString name;
        int skip;
        QString number; // one object holds a number
    };
    const Case cases[] = {
        {TKavCreatedObjectsListChoice::Existing, "Eksisterende", 20, "MO-600"},
        {TKavCreatedObjectsListChoice::New, "Nye gjenstander", 22, "MO-601"},
        {TKavCreatedObjectsListChoice::Cancelled, "", 24, "MO-602"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QStringList ids = objects(2, c.skip);
        IKavDBListPtr shown;
        TKavMetaData_Table view(nullptr, QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"));
        view.SetTableID(kRevisionView);
        auto handler = std::make_shared<TSlaaSammenOperasjon>(services, &view);
        handler->ChooseList = [&](int) {
            TKavCreatedObjectsListChoice choice;
            choice.Choice = c.kind;
            choice.Entry = existing;
            choice.Directory = home;
            choice.Name = c.name;
            return choice;
        };
        handler->BrowseList = [&](const IKavDBListPtr &List) { shown = List; };
        auto script = std::make_shared<ScriptedDialogPresenter>();
        ScopedDialogPresenter scoped(script);
        script->answer(0); // the numbers to be made: "Ja"
        whenModalShows([&](QWidget *w) {
            auto *form = qobject_cast<TFrmSlaaSammenGjenstander *>(w);
            ASSERT_TRUE(form);
            form->MemMnr()->fieldByName("Museumsnr")->setValue(c.number);
            form->Lagre();
        });
        handler->Execute(rows(ids));
        ASSERT_EQ(handler->LastCreated.size(), 1);
        // Committed before the list steps: another session sees it.
        EXPECT_EQ(one(SqlStatement("select museumsnr from kav_museum.dwh_klassifikasjon_morlend "
                                   "where objectid = :o")
                          .bind("o", handler->LastCreated[0].toLongLong()))
                      .toString(),
                  c.number);
        if (c.kind == TKavCreatedObjectsListChoice::Cancelled) {
            EXPECT_FALSE(shown) << "no list, no window";
            continue;
        }
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->GetName(), c.name);
        EXPECT_TRUE(lists.members(shown->GetListId()).contains(handler->LastCreated[0]));
    }
}

// The save dialog with one entry selected and another name typed: a new list
// of the typed name, in the directory shown, with the new objects in it.
TEST_F(MorlendOpsUi, ASelectedEntryWithAnotherNameTypedMakesANewList)
{
    Lists lists(*db);
    TKavDBSelectionDirectoryObject *home = lists.root->FindDirectory(kBrukerRoot);
    ASSERT_TRUE(home);
    TKavDBSelectionObject *existing = home->CreateList(kRevisionView, nullptr);
    existing->SetName("Valgt liste");
    lists.services->Commit();
    TKavDirectoryController controller;
    controller.SetRootDirectory(std::move(lists.root));
    TKavDirectorySaveDialog dialog;
    dialog.SetDirectoryController(&controller);
    dialog.SetDirectory(home);
    dialog.show();
    ASSERT_TRUE(dialog.SelectObject(existing));

    dialog.Explorer()->NameField()->setText("Valgt liste");
    const TKavCreatedObjectsListChoice same = KavListChoiceFromSaveDialog(dialog);
    EXPECT_EQ(same.Choice, TKavCreatedObjectsListChoice::Existing);
    EXPECT_EQ(same.Entry, existing);

    dialog.Explorer()->NameField()->setText("Et annet navn");
    const TKavCreatedObjectsListChoice other = KavListChoiceFromSaveDialog(dialog);
    ASSERT_EQ(other.Choice, TKavCreatedObjectsListChoice::New);
    EXPECT_EQ(other.Directory, home);
    const QStringList ids = objects(2, 60);
    const IKavDBListPtr made = KavSaveCreatedObjectsInList(other, kRevisionView, ids);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetName(), QStringLiteral("Et annet navn"));
    EXPECT_NE(made->GetListId(), existing->GetListId());
    EXPECT_EQ(lists.members(made->GetListId()), ids);
    EXPECT_TRUE(lists.members(existing->GetListId()).isEmpty());
}

// A user without a root of saved lists: the merge stays, the message shows.
TEST_F(MorlendOpsUi, WithoutAListRootTheMergeStays)
{
    const QStringList ids = objects(1, 30);
    TKavMetaData_Table view(nullptr, QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"));
    view.SetTableID(kRevisionView);
    auto handler = std::make_shared<TSlaaSammenOperasjon>(services, &view);
    // What the navigator directory answers for a user without a root.
    handler->ChooseList = [](int) -> TKavCreatedObjectsListChoice {
        throw EKavError(QStringLiteral("Kan ikke finne bruker sin rotkatalog"));
    };
    auto script = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(script);
    script->answer(0); // the numbers to be made: "Ja"
    whenModalShows([](QWidget *w) {
        auto *form = qobject_cast<TFrmSlaaSammenGjenstander *>(w);
        ASSERT_TRUE(form);
        form->MemMnr()->fieldByName("Museumsnr")->setValue("MO-650");
        form->Lagre();
    });
    try {
        handler->Execute(rows(ids));
        ADD_FAILURE() << "no message";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Kan ikke finne bruker sin rotkatalog"));
    }
    ASSERT_EQ(handler->LastCreated.size(), 1);
    EXPECT_EQ(one(SqlStatement("select museumsnr from kav_museum.dwh_klassifikasjon_morlend "
                               "where objectid = :o")
                      .bind("o", handler->LastCreated[0].toLongLong()))
                  .toString(),
              QStringLiteral("MO-650"))
        << "the new object remains";

    TKavCreatedObjectsListChoice none;
    EXPECT_EQ(KavSaveCreatedObjectsInList(none, kRevisionView, {"1"}), nullptr);
    TKavCreatedObjectsListChoice broken;
    broken.Choice = TKavCreatedObjectsListChoice::Existing;
    EXPECT_THROW(KavSaveCreatedObjectsInList(broken, kRevisionView, {"1"}), EKavError);
}

// The number edit from the handler: a changed sub-number unlinks the old
// number and links a new one (the row shows its new appid); saved, the
// warehouse has it.
TEST_F(MorlendOpsUi, NumberEditSavesAChangedSubNumber)
{
    const QStringList ids = objects(2, 40);
    const QString nr = one(SqlStatement("select museumsnr from "
                                        "kav_museum.dwh_klassifikasjon_morlend where objectid = :o")
                               .bind("o", ids[0].toLongLong()))
                           .toString();
    auto viewer = std::make_unique<QWidget>();
    auto handler = std::make_shared<TRedigerMnrOperasjon>(viewer.get(), services);
    qint64 before = 0, after = 0;
    handler->RunDialog = [&](QDialog &dialog) {
        auto &form = dynamic_cast<TFrm_redigerMnr &>(dialog);
        EXPECT_EQ(form.Objekt()->rowCount(), 2);
        EXPECT_TRUE(form.GmlMnr()->isActive());
        EXPECT_TRUE(form.TilvekstButton()->isEnabled());
        form.Objekt()->first();
        EXPECT_GE(form.Mnr()->rowCount(), 1);
        QStringList opened;
        KavMorlendAccessionOpener() = [&](QWidget *Owner, const IKavDBServicesPtr &Services,
                                          const QString &Number) {
            EXPECT_EQ(Owner, &form) << "the window goes with the dialog";
            EXPECT_EQ(Services, handler->OwnServices());
            opened << Number;
        };
        form.TilvekstButton()->click();
        KavMorlendAccessionOpener() = nullptr;
        EXPECT_EQ(opened, QStringList{form.GmlMnr()->fieldValue("museumsnr").toString()})
            << "the old number, as it is";
        // A refused change (a blank number) keeps the dialog and the row's
        // number linked: nothing of the change stays behind.
        const auto links = [&] {
            return handler->OwnServices()->SelectInteger(
                SqlStatement("select count(*) from kav_museum.relasjon where fra_id = :h and "
                             "typerelasjon = 'har museumsnummer'")
                    .bind("h", form.Objekt()->fieldValue("apphid")),
                -1);
        };
        const int linked = links();
        EXPECT_GE(linked, 1);
        form.Mnr()->first();
        form.Mnr()->edit();
        form.Mnr()->fieldByName("museumsnr")->setValue("   ");
        EXPECT_THROW(form.Mnr()->post(), EKavError);
        form.Mnr()->cancel();
        EXPECT_EQ(links(), linked);
        // Two sub-numbers swapped in one run: a second number, then both changed.
        form.Mnr()->append();
        form.Mnr()->fieldByName("museumsnr")->setValue(nr);
        form.Mnr()->fieldByName("unr")->setValue("Y");
        form.Mnr()->post();
        form.Mnr()->first();
        before = form.Mnr()->fieldValue("appid").toLongLong();
        form.Mnr()->edit();
        form.Mnr()->fieldByName("unr")->setValue("Z");
        form.Mnr()->post();
        after = form.Mnr()->fieldValue("appid").toLongLong();
        // A row that went through gives its savepoint back: a long run piles
        // none up in the transaction.
        EXPECT_THROW(handler->OwnServices()->ReleaseSavepoint(QStringLiteral("rediger_mnr_rad")),
                     DatabaseError);
        form.Mnr()->last();
        form.Mnr()->edit();
        form.Mnr()->fieldByName("unr")->setValue("Z2");
        form.Mnr()->post();
        // Saving twice the same number is refused; the dialog stays, and a
        // correction saves.
        auto script = std::make_shared<ScriptedDialogPresenter>();
        ScopedDialogPresenter scoped(script);
        form.Mnr()->edit();
        form.Mnr()->fieldByName("unr")->setValue("Z");
        form.Mnr()->post();
        script->answer(0);
        form.Lagre();
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(script->shown.size(), 1);
        form.Mnr()->edit();
        form.Mnr()->fieldByName("unr")->setValue("Y");
        form.Mnr()->post();
        form.Lagre();
        return dialog.result();
    };
    handler->Execute(rows(ids));
    EXPECT_NE(before, after);
    EXPECT_GT(after, 0);
    // Saved: the object's current identifier event holds the two numbers,
    // and the warehouse shows the one linked last.
    EXPECT_EQ(one(SqlStatement("select string_agg(a.unr, ',' order by a.unr) from "
                               "kav_museum.relasjon r join kav_museum.appelations a on a.appid = "
                               "r.til_id where r.typerelasjon = 'har museumsnummer' and r.fra_id "
                               "= kav_museum_package.dwh_finnhendelse_for_objekt(:o, "
                               "'IDENTIFIERASSIGNMENT')")
                      .bind("o", ids[0].toLongLong()))
                  .toString(),
              QStringLiteral("Y,Z"));
    EXPECT_EQ(one(SqlStatement("select unr from kav_museum.dwh_klassifikasjon_morlend where "
                               "objectid = :o")
                      .bind("o", ids[0].toLongLong()))
                  .toString(),
              QStringLiteral("Y"));
    EXPECT_EQ(one(SqlStatement("select museumsnr from kav_museum.appelations where appid = :a")
                      .bind("a", after))
                  .toString(),
              nr);
}

// Cancelled (the close box) the run leaves nothing; on an object with
// another session's unsaved edits it is refused before any dialog; a handler
// whose viewer is gone still runs.
TEST_F(MorlendOpsUi, NumberEditCancelRefusalAndAGoneViewer)
{
    const QStringList ids = objects(1, 50);
    const QVariant events = one("select count(*) from kav_museum.hendelser");
    auto viewer = std::make_unique<QWidget>();
    auto handler = std::make_shared<TRedigerMnrOperasjon>(viewer.get(), services);
    handler->RunDialog = [&](QDialog &dialog) {
        dialog.show();
        dialog.close();
        return dialog.result();
    };
    handler->Execute(rows(ids));
    EXPECT_EQ(one("select count(*) from kav_museum.hendelser"), events) << "rolled back";

    auto other = connectedSession(*db, demo::kBruker);
    TKavMuseumPackage otherPackage;
    otherPackage.SetSession(other.get());
    otherPackage.OPPDATER_DWH(ids[0], QVariant(), "x");
    bool ran = false;
    handler->RunDialog = [&](QDialog &) {
        ran = true;
        return 0;
    };
    try {
        handler->Execute(rows(ids));
        ADD_FAILURE() << "ran on a locked object";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().startsWith("Fikk ikke redigert objektene. "))
            << e.message().toStdString();
    }
    EXPECT_FALSE(ran);
    other->rollback();

    // An object without any identifier event (made by the server's
    // administrator): the old numbers stay closed and the accession button off.
    const QString bare = db->scalar(
        QStringLiteral("insert into kav_museum.object (objecttypeid) select "
                       "min(objecttypeid) from kav_museum.objecttyper returning objectid"));
    handler->RunDialog = [&](QDialog &dialog) {
        auto &form = dynamic_cast<TFrm_redigerMnr &>(dialog);
        EXPECT_FALSE(form.GmlMnr()->isActive());
        EXPECT_FALSE(form.TilvekstButton()->isEnabled());
        EXPECT_EQ(form.Mnr()->rowCount(), 0);
        EXPECT_EQ(form.GjTerm()->rowCount(), 0) << "no term event: no row";
        return 0;
    };
    handler->Execute(rows({bare}));
    EXPECT_TRUE(handler->OldEvents.isEmpty());

    viewer.reset();
    handler->RunDialog = [&](QDialog &dialog) {
        EXPECT_EQ(dialog.parent(), nullptr);
        return 0;
    };
    EXPECT_NO_THROW(handler->Execute(rows(ids)));
}

// ---------------------------------------------------------------- typing numbers

// The line editor the grid has open, or null.
QLineEdit *openEditor(KavGrid *grid)
{
    for (QLineEdit *e : grid->view()->findChildren<QLineEdit *>())
        if (e->isVisible())
            return e;
    return nullptr;
}

// The grid's view focused on the cell of its dataset's current row in the
// given logical column, as a click there leaves it.
void clickCell(KavGrid *grid, int column)
{
    grid->view()->setFocus();
    grid->view()->setCurrentIndex(
        grid->indexOfDataSetRow(grid->dataSet()->currentRow()).siblingAtColumn(column));
}

// Return opens the focused cell's editor, the text is typed, and Tab goes on
// to the next cell (whose editor opens); the last editor is left open, as
// it is when the user clicks a tool button next.
void typeCells(KavGrid *grid, const QStringList &texts)
{
    QTest::keyClick(grid->view(), Qt::Key_Return);
    for (int i = 0; i < texts.size(); ++i) {
        QLineEdit *editor = openEditor(grid);
        ASSERT_TRUE(editor) << "no editor for " << texts[i].toStdString();
        editor->selectAll();
        QTest::keyClicks(editor, texts[i]);
        if (i + 1 < texts.size())
            QTest::keyClick(editor, Qt::Key_Tab);
    }
}

int currentColumn(KavGrid *grid)
{
    return grid->view()->currentIndex().column();
}

// "Rediger Museumsnr" as a registrar uses it: the number grid's cursor goes
// to its first column (in the order the user sees) when another object is
// chosen, Tab walks the columns and leaves the grid from the last, and a new
// number with its sub-number is typed, left in its editor and saved with
// "Lagre".
TEST_F(MorlendOpsUi, NumberEditTakesATypedNumberAndSubNumber)
{
    const QStringList ids = objects(2, 70);
    const QString typed = QStringLiteral("TYPET-4711");
    auto viewer = std::make_unique<QWidget>();
    auto handler = std::make_shared<TRedigerMnrOperasjon>(viewer.get(), services);
    handler->RunDialog = [&](QDialog &dialog) {
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        auto &form = dynamic_cast<TFrm_redigerMnr &>(dialog);
        auto *objects = form.findChild<KavGrid *>(QStringLiteral("gridObjekt"));
        auto *numbers = form.findChild<KavGrid *>(QStringLiteral("gridMnr"));
        EXPECT_TRUE(objects && numbers);
        if (!objects || !numbers)
            return 0;
        QHeaderView *header = numbers->view()->header();
        EXPECT_GE(form.Mnr()->rowCount(), 1) << "the object's numbers, copied to its new event";

        // The user has put "Unr:" first; on the "Museumsnr:" cell another
        // object is chosen.
        header->moveSection(1, 0);
        clickCell(numbers, 0);
        objects->focusDataSetRow(1);
        EXPECT_EQ(form.Objekt()->currentRow(), 1);
        EXPECT_GE(form.Mnr()->rowCount(), 1);
        EXPECT_EQ(currentColumn(numbers), 1) << "the first column as shown";
        header->moveSection(0, 1);
        objects->focusDataSetRow(0);
        EXPECT_EQ(currentColumn(numbers), 0);

        // Tab from column to column, then on out of the grid; Shift+Tab
        // from the first column out backwards.
        clickCell(numbers, 0);
        QTest::keyClick(numbers->view(), Qt::Key_Tab);
        EXPECT_EQ(currentColumn(numbers), 1);
        EXPECT_TRUE(numbers->view()->hasFocus());
        QTest::keyClick(numbers->view(), Qt::Key_Tab);
        EXPECT_FALSE(numbers->view()->hasFocus()) << "out of the grid from the last column";
        clickCell(numbers, 0);
        QTest::keyClick(numbers->view(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_FALSE(numbers->view()->hasFocus()) << "out of the grid from the first column";

        // A new row from the navigator; the number and sub-number typed.
        auto *insert = form.findChild<QAction *>(QStringLiteral("navInsert"));
        EXPECT_TRUE(insert && insert->isEnabled());
        if (!insert)
            return 0;
        insert->trigger();
        EXPECT_EQ(form.Mnr()->state(), DataSetState::Insert);
        clickCell(numbers, 0);
        typeCells(numbers, {typed, QStringLiteral("3")});
        EXPECT_EQ(form.Mnr()->fieldValue("museumsnr").toString(), typed);
        QTest::mouseClick(form.findChild<QToolButton *>(QStringLiteral("TB_lagre")),
                          Qt::LeftButton);
        return dialog.result();
    };
    handler->Execute(rows(ids));
    // Saved: the object's current identifier event holds the typed number,
    // and the warehouse shows it (linked last).
    EXPECT_EQ(one(SqlStatement("select count(*) from kav_museum.relasjon r join "
                               "kav_museum.appelations a on a.appid = r.til_id where "
                               "r.typerelasjon = 'har museumsnummer' and a.museumsnr = :m and "
                               "a.unr = '3' and r.fra_id = "
                               "kav_museum_package.dwh_finnhendelse_for_objekt(:o, "
                               "'IDENTIFIERASSIGNMENT')")
                      .bind("m", typed)
                      .bind("o", ids[0].toLongLong()))
                  .toInt(),
              1);
    EXPECT_EQ(one(SqlStatement("select museumsnr || '/' || unr from "
                               "kav_museum.dwh_klassifikasjon_morlend where objectid = :o")
                      .bind("o", ids[0].toLongLong()))
                  .toString(),
              typed + QStringLiteral("/3"));
}

// "Endre antall objekter": the new number and its sub-number are typed in
// the empty row the dialog opens with, Tab walks the row and leaves the grid,
// and "Lagre" sends what is typed, the last editor still open.
TEST_F(MorlendOpsUi, MergeDialogTakesATypedNumberAndSubNumber)
{
    const QStringList ids = objects(2, 80);
    const QString typed = QStringLiteral("SAMMEN-4712");
    auto own = services->Clone();
    TFrmSlaaSammenGjenstander form(own, ids, 1);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto *numbers = form.findChild<KavGrid *>(QStringLiteral("gridNyMnr"));
    ASSERT_TRUE(numbers);

    clickCell(numbers, 0);
    QTest::keyClick(numbers->view(), Qt::Key_Tab);
    EXPECT_EQ(currentColumn(numbers), 1);
    QTest::keyClick(numbers->view(), Qt::Key_Tab);
    EXPECT_FALSE(numbers->view()->hasFocus()) << "out of the grid from the last column";

    clickCell(numbers, 0);
    typeCells(numbers, {typed, QStringLiteral("2")});
    EXPECT_EQ(form.NumbersText(), typed + QStringLiteral("#2#"));
    EXPECT_EQ(form.LblAntall()->text(), QStringLiteral("1"));

    auto script = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(script);
    script->answer(0);
    form.findChild<QToolButton *>(QStringLiteral("TB_lagre"))->click();
    ASSERT_EQ(form.result(), int(QDialog::Accepted));
    const QStringList created = KavSplitCreatedIDs(form.CreatedIDs());
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(own->SelectString(
                  SqlStatement("select a.museumsnr || '/' || a.unr from kav_museum.relasjon r "
                               "join kav_museum.appelations a on a.appid = r.til_id where "
                               "r.typerelasjon = 'har museumsnummer' and r.fra_id = "
                               "kav_museum_package.dwh_finnhendelse_for_objekt(:o, "
                               "'IDENTIFIERASSIGNMENT')")
                      .bind("o", created[0].toLongLong()),
                  QString()),
              typed + QStringLiteral("/2"));
    own->Rollback();
}

// A split as a registrar types it: "+" adds the second row after the first,
// Tab from a row's last cell leaves the grid without touching the next row,
// a row with a sub-number and no number is refused by its place, and the
// numbers to be made are shown before anything is sent ("Nei" sends nothing).
TEST_F(MorlendOpsUi, SplitRowsAreAddedAtTheEndAndRefusedWhenFilledInPart)
{
    const QStringList ids = objects(1, 85);
    const QString number = QStringLiteral("SPLITT-4716");
    const QVariant before = one("select count(*) from kav_museum.object");
    auto own = services->Clone();
    TFrmSlaaSammenGjenstander form(own, ids, 1);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto *numbers = form.findChild<KavGrid *>(QStringLiteral("gridNyMnr"));
    ASSERT_TRUE(numbers);
    const auto row = [&](int r) {
        return std::pair{form.MemMnr()->valueAt(r, 0).toString(),
                         form.MemMnr()->valueAt(r, 1).toString()};
    };

    clickCell(numbers, 0);
    typeCells(numbers, {number, QStringLiteral("1")});
    QTest::keyClick(openEditor(numbers), Qt::Key_Tab);
    EXPECT_FALSE(numbers->view()->hasFocus()) << "Tab from the last cell leaves the grid";
    EXPECT_EQ(form.MemMnr()->rowCount(), 1);
    EXPECT_EQ(row(0), std::pair(number, QStringLiteral("1")));

    auto *navigator = form.findChild<DataSetNavigator *>();
    ASSERT_TRUE(navigator);
    QTest::mouseClick(navigator->widgetForAction(navigator->action(DataSetNavigator::Insert)),
                      Qt::LeftButton);
    ASSERT_EQ(form.MemMnr()->rowCount(), 2);
    EXPECT_EQ(form.MemMnr()->currentRow(), 1) << "the new row is the last";
    EXPECT_EQ(form.LblAntall()->text(), QStringLiteral("2"));
    clickCell(numbers, 1);
    typeCells(numbers, {QStringLiteral("2")});
    QTest::keyClick(openEditor(numbers), Qt::Key_Tab);
    EXPECT_EQ(form.MemMnr()->rowCount(), 2);
    EXPECT_EQ(row(0), std::pair(number, QStringLiteral("1"))) << "the first row is untouched";

    auto script = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(script);
    struct Attempt
    {
        QString secondNumber; // typed into the second row's number first
        int answer;           // to the question (none when refused)
        QString shown;        // the start of what the user reads
    };
    const Attempt attempts[] = {
        {QString(), -1, QStringLiteral("Rad 2 har unr «2», men mangler museumsnummer.")},
        {number, 1,
         QStringLiteral("2 nye objekter blir laget, med disse museumsnumrene:\n\n") + number +
             "/1\n" + number + "/2"},
    };
    for (const Attempt &a : attempts) {
        SCOPED_TRACE(a.shown.toStdString());
        if (!a.secondNumber.isEmpty()) {
            clickCell(numbers, 0);
            typeCells(numbers, {a.secondNumber});
        }
        script->shown.clear();
        script->answer(a.answer < 0 ? 0 : a.answer);
        QTest::mouseClick(form.findChild<QToolButton *>(QStringLiteral("TB_lagre")),
                          Qt::LeftButton);
        ASSERT_EQ(script->shown.size(), 1);
        EXPECT_TRUE(script->shown[0].text.startsWith(a.shown))
            << script->shown[0].text.toStdString();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(one("select count(*) from kav_museum.object"), before) << "nothing sent";
    }
    EXPECT_EQ(form.MemMnr()->currentRow(), 1) << "the refused row was made current";

    script->answer(0);
    QTest::mouseClick(form.findChild<QToolButton *>(QStringLiteral("TB_lagre")), Qt::LeftButton);
    ASSERT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_EQ(KavSplitCreatedIDs(form.CreatedIDs()).size(), 2);
    own->Rollback();
}

// The navigator's ✓ pressed while the number is still being typed posts
// what the cell shows: the open editor is written into the row first. In
// "Rediger Museumsnr" the post goes to the server at once (a blank number is
// refused there); in "Endre antall objekter" a blank row would be left out
// of what "Lagre" sends.
TEST_F(MorlendOpsUi, TheNavigatorsPostTakesTheNumberStillBeingTyped)
{
    QStringList errors;
    DataSetNavigator::setDefaultErrorHandler([&errors](const QString &m) { errors << m; });
    const auto typeAndPost = [](QWidget &form, KavGrid *numbers, const QString &typed) {
        auto *navigator = form.findChild<DataSetNavigator *>();
        ASSERT_TRUE(navigator);
        clickCell(numbers, 0);
        typeCells(numbers, {typed});
        ASSERT_TRUE(openEditor(numbers)) << "the cell is still being edited";
        QAction *post = navigator->action(DataSetNavigator::Post);
        ASSERT_TRUE(post->isEnabled());
        QTest::mouseClick(navigator->widgetForAction(post), Qt::LeftButton);
        EXPECT_FALSE(openEditor(numbers));
        EXPECT_EQ(numbers->dataSet()->state(), DataSetState::Browse);
        EXPECT_EQ(numbers->dataSet()->fieldValue(numbers->column(0)->fieldName()).toString(),
                  typed);
    };

    const QStringList edited = objects(1, 90);
    const QString number = QStringLiteral("POST-4713");
    auto handler = std::make_shared<TRedigerMnrOperasjon>(nullptr, services);
    handler->RunDialog = [&](QDialog &dialog) {
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        auto &form = dynamic_cast<TFrm_redigerMnr &>(dialog);
        form.findChild<QAction *>(QStringLiteral("navInsert"))->trigger();
        typeAndPost(form, form.findChild<KavGrid *>(QStringLiteral("gridMnr")), number);
        QTest::mouseClick(form.findChild<QToolButton *>(QStringLiteral("TB_lagre")),
                          Qt::LeftButton);
        return dialog.result();
    };
    handler->Execute(rows(edited));
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(one(SqlStatement("select count(*) from kav_museum.relasjon r join "
                               "kav_museum.appelations a on a.appid = r.til_id where "
                               "r.typerelasjon = 'har museumsnummer' and a.museumsnr = :m and "
                               "r.fra_id = kav_museum_package.dwh_finnhendelse_for_objekt(:o, "
                               "'IDENTIFIERASSIGNMENT')")
                      .bind("m", number)
                      .bind("o", edited[0].toLongLong()))
                  .toInt(),
              1);

    auto own = services->Clone();
    TFrmSlaaSammenGjenstander merge(own, objects(2, 95), 1);
    merge.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&merge));
    typeAndPost(merge, merge.findChild<KavGrid *>(QStringLiteral("gridNyMnr")),
                QStringLiteral("SAMMEN-4714"));
    EXPECT_EQ(merge.NumbersText(), QStringLiteral("SAMMEN-4714##"));
    EXPECT_EQ(errors, QStringList());
    own->Rollback();
    DataSetNavigator::setDefaultErrorHandler({});
}

} // namespace

#include "test_morlend_ops_ui.moc"
