// The widget side of the saved lists on the offscreen platform: the two list
// cursors, the drag objects that carry list members (also through the mime
// data of a drag and the explorer's reader of drops), and the properties
// dialog driven as a user would, against the demo database.
#include "Lib/KAV_DBList/KAV_DBListUi.h"

#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelectionDrag.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QPushButton>
#include <QStandardItemModel>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kav;
using kav::test::TestDatabase;

namespace {

// Table ids the tests pass to meta.table; kObjects is also what the type field of a list's
// properties shows, and kPlaces is what the drop reader reports as TableId.
constexpr int kPlaces = 111;
constexpr int kObjects = 102;
constexpr int kPhotos = 113;

// Both sides are brought to one pixel format, so the cursor comparisons below compare pixels and
// not the formats of a pixmap's image and the drawn image.
QImage asArgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(DBListCursors, ElevenAndTwelveAreOurOwnDrawings)
{
    // The cursor images and the screen cursors are only read after this install. Both drawings
    // must be 32 by 32, differ from each other and from a fully transparent image, and an unknown
    // name throws EKavError.
    KavInstallDBListUi();
    const QImage add = KavDBListCursorImage(QStringLiteral("ADDCURSOR"));
    const QImage move = KavDBListCursorImage(QStringLiteral("MOVECURSOR"));
    EXPECT_EQ(add.size(), QSize(32, 32));
    EXPECT_NE(add, move);
    QImage blank(32, 32, add.format());
    blank.fill(Qt::transparent);
    EXPECT_NE(add, blank);
    EXPECT_NE(move, blank);
    // Each screen cursor id must carry the same pixels as its named image, with its hot spot at
    // the top left.
    EXPECT_EQ(asArgb(KavScreenCursor(crKavDBListAdd).pixmap().toImage()), asArgb(add));
    EXPECT_EQ(asArgb(KavScreenCursor(crKavDBListMove).pixmap().toImage()), asArgb(move));
    EXPECT_EQ(KavScreenCursor(crKavDBListAdd).hotSpot(), QPoint(0, 0));
    EXPECT_THROW(KavDBListCursorImage(QStringLiteral("NOCURSOR")), EKavError);
}

// Members initialise top to bottom, so the database exists before the controller fixture and the
// session that use it, and the scripted presenter is installed through scoped before any dialog
// opens. source is the owner widget handed to each drag object.
class DBListUi : public ::testing::Test
{
protected:
    TestDatabase db;
    std::shared_ptr<test::ScriptedDialogPresenter> dialogs =
        std::make_shared<test::ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped{dialogs};
    test::ControllerFixture meta{db};
    std::unique_ptr<PgSession> session = test::connectedSession(db, QStringLiteral("kav_bruker"));
    QWidget source;

    // Runs before each test body, so every test sees the list UI installed.
    void SetUp() override { KavInstallDBListUi(); }

    // Finds a list's id by its name, among rows whose snarvegtype is null.
    int idOf(const QString &name)
    {
        return db
            .scalar(QStringLiteral("select liste_id from kav_museum.lister__liste where namn = "
                                   "'%1' and snarvegtype is null")
                        .arg(name))
            .toInt();
    }
    // Reads one column of one list straight from the table and not from the list object, so tests
    // see what was written; a SQL null comes back as a null string, as the gruppe_id and kommentar
    // checks rely on.
    QString column(int listId, const QString &column)
    {
        return db.scalar(
            QStringLiteral("select %1 from kav_museum.lister__liste where liste_id = %2")
                .arg(column)
                .arg(listId));
    }
    // Builds the list on the given session, or on the fixture's own when none is given, and loads
    // it by the id found from its name.
    std::shared_ptr<TKavDBList> load(const QString &name, PgSession *on = nullptr)
    {
        auto list = TKavDBList::Create(on ? on : session.get(), meta.controller.get());
        list->LoadFromDatabase(idOf(name));
        return list;
    }
    // Opens the list's properties, lets `act` work the dialog, answers
    // ShowProperties.
    bool showProperties(TKavDBList &list, std::function<void(TKavDBListPropertiesDialog &)> act)
    {
        // shown records that the modal hook ran; without it, a dialog that never opened would let
        // every check inside act go unchecked.
        bool shown = false;
        // The hook is registered before ShowProperties, which blocks in the modal dialog; it
        // checks that the widget is the properties dialog and hands it to act.
        test::whenModalShows([&](QWidget *w) {
            auto *dialog = qobject_cast<TKavDBListPropertiesDialog *>(w);
            // A failed ASSERT returns only from the lambda, so shown stays false and the EXPECT
            // after ShowProperties reports it.
            ASSERT_NE(dialog, nullptr);
            shown = true;
            act(*dialog);
        });
        const bool changed = list.ShowProperties();
        EXPECT_TRUE(shown);
        return changed;
    }
    static void press(QWidget &dialog, const char *text)
    {
        // The button is found by its visible text, mnemonic ampersand included; a missing button
        // fails with that text in the message.
        QPushButton *button = test::buttonWithText(&dialog, QString::fromUtf8(text));
        ASSERT_NE(button, nullptr) << text;
        button->click();
    }
};

// ------------------------------------------------------------ drag objects

TEST_F(DBListUi, TheObjectsDragObjectCarriesIdsPerTable)
{
    TKavMetaData_Table *places = meta.table(kPlaces);
    TKavMetaData_Table *objects = meta.table(kObjects);
    // 17 is the source list id and comes back unchanged. An empty drag has no tables and no id
    // list, yet GetSourceTable returns a non-null table that is not one of the real ones.
    TKavDBListObjectsDragObject drag(&source, 17);
    EXPECT_EQ(drag.GetSourceListId(), 17);
    EXPECT_EQ(drag.GetTableCount(), 0);
    EXPECT_EQ(drag.GetObjectIDs(), nullptr);
    TKavMetaData_Table *placeholder = drag.GetSourceTable();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_NE(placeholder, places);

    // With ids of one table only, that table is the source table and GetObjectIDs lists the ids in
    // the order added.
    drag.AddObject(places, QStringLiteral("1"));
    drag.AddObject(places, QStringLiteral("2"));
    EXPECT_EQ(drag.GetSourceTable(), places);
    ASSERT_NE(drag.GetObjectIDs(), nullptr);
    EXPECT_EQ(*drag.GetObjectIDs(), (QStringList{"1", "2"}));

    // A second table makes the drag mixed: GetObjectIDs turns null and the source table falls back
    // to the same placeholder, while table 1 holds id "3"; index 2 and -1 lie outside and yield
    // null.
    drag.AddObject(objects, QStringLiteral("3"));
    EXPECT_EQ(drag.GetObjectIDs(), nullptr);
    EXPECT_EQ(drag.GetSourceTable(), placeholder);
    EXPECT_EQ(drag.GetTable(1), objects);
    EXPECT_EQ(*drag.GetObjectIDsOfTable(1), QStringList{"3"});
    EXPECT_EQ(drag.GetTable(2), nullptr);
    EXPECT_EQ(drag.GetObjectIDsOfTable(-1), nullptr);

    // The source table: set on an empty drag, replaced (ids kept) after.
    TKavDBListObjectsDragObject other(&source, 0);
    // On an empty drag this adds one table with an empty id list; the later call swaps the table
    // and keeps id "9".
    other.SetSourceTable(objects);
    EXPECT_EQ(other.GetTableCount(), 1);
    EXPECT_TRUE(other.GetObjectIDs()->isEmpty());
    other.AddObject(objects, QStringLiteral("9"));
    other.SetSourceTable(meta.table(kPhotos));
    EXPECT_EQ(other.GetSourceTable(), meta.table(kPhotos));
    EXPECT_EQ(*other.GetObjectIDs(), QStringList{"9"});
}

TEST_F(DBListUi, TheItemsDragObjectTravelsInTheMimeDataAndDropsOnAList)
{
    // Three rows, so the drag can hold rows 0 and 2 and the removal of row 2 shows in the held
    // index.
    QStandardItemModel model;
    for (int i = 0; i < 3; ++i)
        model.appendRow(new QStandardItem(QString::number(i)));
    // 5 is the source list id, read back after the drag has passed through the mime data.
    auto *drag = TKavDragControlObject::Create<TKavDBListViewItemsDragObject>(&source, 5);
    drag->AddItem(model.index(0, 0), meta.table(kPlaces), 100);
    // Collection ids are bigint: one past 32 bits travels as written.
    drag->AddItem(model.index(2, 0), meta.table(kPlaces), 3000000002LL);
    // An invalid index or a null table throws EKavAssertion and adds nothing, so the count stays
    // 2.
    EXPECT_THROW(drag->AddItem(QModelIndex(), meta.table(kPlaces), 1), EKavAssertion);
    EXPECT_THROW(drag->AddItem(model.index(1, 0), nullptr, 1), EKavAssertion);
    EXPECT_EQ(drag->GetItemCount(), 2);
    EXPECT_EQ(drag->GetItem(1), model.index(2, 0));
    EXPECT_FALSE(drag->GetItem(2).isValid());
    EXPECT_EQ(*drag->GetObjectIDs(), (QStringList{"100", "3000000002"}));
    // Once its row is removed the held index is invalid, so the drag's items follow the model's
    // changes.
    model.removeRow(2);
    EXPECT_FALSE(drag->GetItem(1).isValid());

    // The mime data gives back the very object it was built with, as the pointer comparison shows.
    TKavDragObjectMimeData mime(drag);
    auto *carried =
        dynamic_cast<TKavDBListViewItemsDragObject *>(TKavDragObjectMimeData::DragObjectOf(&mime));
    ASSERT_EQ(carried, drag);
    EXPECT_EQ(carried->GetSourceListId(), 5);

    // The explorer's list entries take it as objects of one table.
    KavInstallDBSelectionDragReader();
    const TKavDBDragSource read = KavReadDBDragSource(carried);
    EXPECT_TRUE(read.IsTableObjects);
    EXPECT_EQ(read.TableId, kPlaces);
    EXPECT_EQ(read.IDs, (QStringList{"100", "3000000002"}));
}

// ------------------------------------------------------- properties dialog

TEST_F(DBListUi, PropertiesShowTheListAndWriteWhatChanged)
{
    // The owner opens its own list: type and owner are fixed, group and mode can be changed, and
    // the kind is only shown.
    auto list = load(QStringLiteral("Mine gjenstander"));
    const int id = list->GetListId();
    const bool changed = showProperties(*list, [&](TKavDBListPropertiesDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Egenskaper"));
        EXPECT_EQ(d.TypeEdit->text(), QString::number(kObjects));
        EXPECT_TRUE(d.TypeEdit->isReadOnly());
        EXPECT_FALSE(d.OwnerBox->isEnabled());
        EXPECT_EQ(d.OwnerBox->currentText(), QStringLiteral("Museumsbruker"));
        // The owner may change group and mode; the group is not set.
        EXPECT_TRUE(d.GroupBox->isEnabled());
        EXPECT_TRUE(d.ModeBox->isEnabled());
        EXPECT_EQ(d.GroupBox->currentIndex(), -1);
        // The kind is shown, never chosen.
        ASSERT_EQ(d.KindButtons.size(), 3);
        EXPECT_TRUE(d.KindButtons.at(0)->isChecked());
        for (QRadioButton *b : d.KindButtons)
            EXPECT_FALSE(b->isEnabled());
        EXPECT_TRUE(d.NameEdit->isEnabled());
        d.NameEdit->setText(QStringLiteral("Omdøypt"));
        // insertPlainText, not setText, feeds the edit the way typing does.
        d.CommentEdit->insertPlainText(QStringLiteral("Ny merknad")); // as typed
        press(d, "&OK");
    });
    // OK returns true, updates the object and writes name and comment to the row, leaving no
    // uncommitted work on the session.
    EXPECT_TRUE(changed);
    EXPECT_EQ(list->GetName(), QStringLiteral("Omdøypt"));
    EXPECT_EQ(column(id, QStringLiteral("namn")), QStringLiteral("Omdøypt"));
    EXPECT_EQ(column(id, QStringLiteral("kommentar")), QStringLiteral("Ny merknad"));
    // The empty group choice changed nothing.
    EXPECT_TRUE(column(id, QStringLiteral("gruppe_id")).isNull());
    EXPECT_FALSE(session->hasUncommittedWork());

    // A group chosen is written.
    showProperties(*list, [&](TKavDBListPropertiesDialog &d) {
        // The group is chosen by its shown text; the row then holds group id 2.
        d.GroupBox->setCurrentIndex(d.GroupBox->findText(QStringLiteral("Magasinet")));
        press(d, "&OK");
    });
    EXPECT_EQ(list->GetGroupId(), 2);
    EXPECT_EQ(column(id, QStringLiteral("gruppe_id")), QStringLiteral("2"));

    // Cancel changes nothing.
    EXPECT_FALSE(showProperties(*list, [&](TKavDBListPropertiesDialog &d) {
        d.NameEdit->setText(QStringLiteral("Forkastet"));
        press(d, "&Avbryt");
    }));
    EXPECT_EQ(column(id, QStringLiteral("namn")), QStringLiteral("Omdøypt"));
}

TEST_F(DBListUi, ARefusedPropertyUndoesTheWholeDialog)
{
    // Comment and emptied name go out together: the server's refusal of the empty name makes
    // ShowProperties throw EKavError, and the comment is gone too, from both the object and the
    // row, with no transaction left open.
    auto list = load(QStringLiteral("Mine gjenstander"));
    const int id = list->GetListId();
    EXPECT_THROW(showProperties(*list,
                                [&](TKavDBListPropertiesDialog &d) {
                                    d.CommentEdit->insertPlainText(QStringLiteral("Kommer ikke"));
                                    d.NameEdit->clear(); // refused by the server
                                    press(d, "&OK");
                                }),
                 EKavError);
    EXPECT_EQ(list->GetName(), QStringLiteral("Mine gjenstander"));
    EXPECT_TRUE(list->GetComment().isEmpty());
    EXPECT_TRUE(column(id, QStringLiteral("kommentar")).isNull());
    EXPECT_FALSE(session->inTransaction());
}

// Reoler's saved search is stored with CR LF breaks, which an edit shows as
// line feeds: OK on it untouched must not write it (a reader may not).
TEST_F(DBListUi, AnotherUsersListIsShownForReading)
{
    // Everybody may read it, only the group change it.
    db.exec(QStringLiteral("update kav_museum.lister__liste set modus = 3 where namn = 'Reoler'"));
    // The mode was set straight in the row before loading, and a second user's session loads the
    // list, so it opens as someone else's list.
    auto reader = test::connectedSession(db, QStringLiteral("kav_lesar"));
    auto list = load(QStringLiteral("Reoler"), reader.get());
    // Every edit and both boxes are disabled; the owner box and the third kind button show the
    // stored values.
    showProperties(*list, [&](TKavDBListPropertiesDialog &d) {
        EXPECT_FALSE(d.NameEdit->isEnabled());
        EXPECT_FALSE(d.QueryEdit->isEnabled());
        EXPECT_FALSE(d.CommentEdit->isEnabled());
        EXPECT_FALSE(d.GroupBox->isEnabled());
        EXPECT_FALSE(d.ModeBox->isEnabled());
        EXPECT_EQ(d.OwnerBox->currentText(), QStringLiteral("Administrator"));
        EXPECT_TRUE(d.KindButtons.at(2)->isChecked());
        press(d, "&OK");
    });
    // After OK the query still holds CR LF, so the untouched text was not written back in its
    // line-feed form, and the reader's session has no open transaction.
    EXPECT_TRUE(list->GetQuery().contains(QStringLiteral("\r\n")));
    EXPECT_FALSE(reader->inTransaction());
}

} // namespace
