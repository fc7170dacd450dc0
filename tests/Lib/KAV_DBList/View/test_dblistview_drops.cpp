// Drops between two list windows and of other table rows, as Qt drop events
// on the member views: a plain drop adds, Shift moves, a move whose target
// refused keeps the members at the source, and the drops a list refuses.

#include "tests/Lib/KAV_DBList/View/DBListViewFixture.h"

#include "Lib/KAV_DBList/KAV_DBListViewDrag.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>

using namespace kav;
using namespace kav::test;

namespace {

// Drops the mime data on the window's member view; answers whether the
// view took it.
bool dropOn(TKavDBListViewForm *Target, const QMimeData *Data, Qt::KeyboardModifiers Keys)
{
    QWidget *viewport = Target->CurrentView()->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, Data, Qt::LeftButton,
                          Keys);
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, Data, Qt::LeftButton, Keys);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

void selectRows(TKavDBListViewForm *W, const QList<int> &Rows)
{
    QItemSelectionModel *selection = W->DetailView()->selectionModel();
    selection->clearSelection();
    for (int row : Rows)
        selection->select(W->Model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The rows of the table's members in the window.
QList<int> rowsOf(const TKavDBListViewForm &W, int TableId)
{
    QList<int> rows;
    for (int row = 0; row < W.Model()->MemberCount(); ++row)
        if (W.Model()->Member(row)->TableId == TableId)
            rows << row;
    return rows;
}

TEST_F(DBListView, DropsBetweenTwoListWindowsAddAndShiftMoves)
{
    const struct
    {
        const char *name;
        Qt::KeyboardModifiers keys;
        bool moved;
    } cases[] = {
        {"a plain drop adds", Qt::NoModifier, false},
        {"Shift moves", Qt::ShiftModifier, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The source is a copy of the mixed list that kav_bruker owns.
        auto source = newList(0);
        auto mixed = list(mixedId);
        TKavDBListViewForm *all = open(mixed);
        dialogs->answer(0);
        all->SaveMembersInto(source);
        TKavDBListViewForm *from = open(source);
        auto target = newList(0);
        TKavDBListViewForm *to = open(target);
        ASSERT_EQ(from->Model()->MemberCount(), 10);
        ASSERT_EQ(to->Model()->MemberCount(), 0);

        selectRows(from, rowsOf(*from, kPhotos).mid(0, 2) + rowsOf(*from, kPlaces).mid(0, 1));
        QMimeData *mime = from->PrepareDrag(from->CurrentView());
        ASSERT_TRUE(mime);
        EXPECT_TRUE(dropOn(to, mime, c.keys));
        from->FinishDrag();
        delete mime;

        EXPECT_EQ(to->Model()->MemberCount(), 3);
        EXPECT_EQ(membersInDatabase(target->GetListId()).size(), 3);
        EXPECT_EQ(from->Model()->MemberCount(), c.moved ? 7 : 10);
        EXPECT_EQ(membersInDatabase(source->GetListId()).size(), c.moved ? 7 : 10);
        EXPECT_EQ(membersShown(*from), membersInDatabase(source->GetListId()));
        EXPECT_FALSE(listSession->inTransaction());
    }
}

TEST_F(DBListView, AMoveTheTargetRefusesKeepsTheMembersAtTheSource)
{
    auto source = newList(0);
    TKavDBListViewForm *all = open(list(mixedId));
    dialogs->answer(0);
    all->SaveMembersInto(source);
    TKavDBListViewForm *from = open(source);
    auto target = newList(0);
    TKavDBListViewForm *to = open(target);
    // Meanwhile the target is given away, readable only: the window still
    // takes the drop, the server refuses it.
    db.exec(QStringLiteral("update kav_museum.lister__liste set usr = 'kav_admin', gruppe_id = "
                           "null, modus = 3 where liste_id = %1")
                .arg(target->GetListId()));
    selectRows(from, rowsOf(*from, kPhotos).mid(0, 2));
    QMimeData *mime = from->PrepareDrag(from->CurrentView());
    ASSERT_TRUE(mime);
    dialogs->answer(0); // the refusal
    dropOn(to, mime, Qt::ShiftModifier);
    from->FinishDrag();
    delete mime;
    ASSERT_EQ(dialogs->shown.size(), 2);
    EXPECT_TRUE(TKavDragControlObject::Current()->DropFailed);
    EXPECT_EQ(from->Model()->MemberCount(), 10);
    EXPECT_EQ(membersInDatabase(source->GetListId()).size(), 10);
    EXPECT_TRUE(membersInDatabase(target->GetListId()).isEmpty());
    EXPECT_FALSE(listSession->inTransaction());
}

TEST_F(DBListView, DropsAListRefuses)
{
    auto mixed = list(mixedId);
    TKavDBListViewForm *first = open(mixed);
    TKavDBListViewForm *second = open(list(mixedId));
    auto places = newList(kPlaces);
    TKavDBListViewForm *placeList = open(places);

    // Its own members in another window of the same list.
    selectRows(first, rowsOf(*first, kPhotos).mid(0, 1));
    QPoint hotSpot;
    EXPECT_FALSE(first->DragPicture(first->CurrentView(), &hotSpot).isNull());
    QMimeData *own = first->PrepareDrag(first->CurrentView());
    EXPECT_FALSE(dropOn(second, own, Qt::NoModifier));
    // Photos onto a list of places.
    EXPECT_FALSE(dropOn(placeList, own, Qt::NoModifier));
    delete own;
    // Places onto a list of places, and onto a mixed list.
    selectRows(first, rowsOf(*first, kPlaces));
    QMimeData *fromPlaces = first->PrepareDrag(first->CurrentView());
    EXPECT_TRUE(dropOn(placeList, fromPlaces, Qt::NoModifier));
    delete fromPlaces;
    EXPECT_EQ(placeList->Model()->MemberCount(), 2);

    // Rows of a table from another window (a table drag object).
    QWidget elsewhere;
    auto *rows =
        TKavDragControlObject::Create<TKavTableObjectsDragObject>(&elsewhere, f->table(kPhotos));
    *rows->GetObjectIDs() << QString::number(
        first->Model()->Member(rowsOf(*first, kPhotos).first())->ObjectId);
    TKavDragObjectMimeData photoRows(rows);
    EXPECT_FALSE(dropOn(placeList, &photoRows, Qt::NoModifier));
    auto mixedTarget = newList(0);
    TKavDBListViewForm *mixedWindow = open(mixedTarget);
    EXPECT_TRUE(dropOn(mixedWindow, &photoRows, Qt::NoModifier));
    EXPECT_EQ(mixedWindow->Model()->MemberCount(), 1);
    // Nothing of another kind.
    QMimeData plain;
    plain.setText(QStringLiteral("1"));
    EXPECT_FALSE(dropOn(mixedWindow, &plain, Qt::NoModifier));
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

} // namespace
