// An object id past 32 bits on the whole way between the windows: dragged
// from a search window into a list window, and from there into a search
// window that shows another saved list. Collection ids are bigint; the place
// here is made after kav_id_seq has been moved past 2^31.

#include "tests/Lib/KAV_DBList/View/DBListViewFixture.h"

#include "Lib/KAV_DBList/KAV_DBListViewDrag.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"

#include <QApplication>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTest>
#include <QTreeView>

using namespace kav;
using namespace kav::test;

namespace {

class DBListViewBigIds : public DBListView
{
protected:
    void changeDatabase() override
    {
        db.exec(QStringLiteral("select setval('kav_museum.kav_id_seq', 3000000000)"));
        bigId = db.scalar(QStringLiteral(
            "insert into kav_museum.sted (stedtekst, stedstype) values ('Langt ute', "
            "(select min(stedstype) from kav_museum.stedstyper)) returning stedid"));
    }
    void TearDown() override
    {
        for (const QPointer<TfrmObjektRedigering> &w : searchWindows)
            delete w.data();
        TKavDragControlObject::FreeCurrent();
        DBListView::TearDown();
    }

    TfrmObjektRedigering *settled(TfrmObjektRedigering *w)
    {
        searchWindows.append(w);
        EXPECT_TRUE(QTest::qWaitFor(
            [w] {
                return !w->IsSearching() && !w->GetDataSet()->sessionOnLoan() &&
                       w->GetDataSet()->isActive();
            },
            30000));
        return w;
    }
    // The key values of a search window's rows.
    static QStringList shown(TfrmObjektRedigering *w)
    {
        QStringList out;
        DataSet *ds = w->GetDataSet();
        for (int row = 0; row < ds->rowCount(); ++row)
            out << ds->valueAt(row, w->KeyField()->index()).toString();
        return out;
    }
    // A drop on a search window's grid as the grid gets one.
    static bool dropOnGrid(TfrmObjektRedigering *w, QMimeData *Mime)
    {
        QWidget *viewport = w->Grid()->view()->viewport();
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, Mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, Mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        const bool accepted = move.isAccepted();
        QDropEvent drop(QPointF(at), Qt::CopyAction, Mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        return accepted;
    }
    // A drop on a list window's member view.
    static bool dropOnList(TKavDBListViewForm *w, const QMimeData *Mime)
    {
        QWidget *viewport = w->CurrentView()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, Mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction, Mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        return drop.isAccepted();
    }

    QString bigId;
    QList<QPointer<TfrmObjektRedigering>> searchWindows;
};

TEST_F(DBListViewBigIds, AnIdPast32BitsGoesFromASearchWindowIntoAListWindowAndBack)
{
    KavStartQuerySystem();
    ASSERT_GT(bigId.toLongLong(), 2147483647LL);
    const QStringList member{QString::number(kPlaces) + QLatin1Char(':') + bigId};

    // The search window finds the place and drags its row.
    auto args = std::make_shared<TKavBrowseTableArguments>(f->table(kPlaces), nullptr);
    TfrmObjektRedigering *search = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
    search->SearchForObjects({bigId}, 0);
    settled(search);
    ASSERT_EQ(shown(search), QStringList{bigId});
    search->Grid()->view()->selectionModel()->select(search->Grid()->indexOfDataSetRow(0),
                                                     QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    std::unique_ptr<QMimeData> rows(
        search->Grid()->onStartDrag(search->Grid()->selectedDataSetRows()));
    ASSERT_TRUE(rows);

    // Into a list window: the list holds the id, the window shows it.
    auto target = newList(kPlaces);
    TKavDBListViewForm *to = open(target);
    EXPECT_TRUE(dropOnList(to, rows.get()));
    search->Grid()->onEndDrag(Qt::CopyAction);
    EXPECT_TRUE(dialogs->shown.isEmpty()) << dialogs->shown.value(0).text.toStdString();
    EXPECT_EQ(membersInDatabase(target->GetListId()), member);
    EXPECT_EQ(membersShown(*to), member);
    ASSERT_EQ(to->Model()->MemberCount(), 1);

    // And back: from the list window into a search window of another list.
    auto back = newList(kPlaces);
    TfrmObjektRedigering *listWindow =
        settled(TfrmObjektRedigering::BrowseList(f->controller.get(), back));
    EXPECT_TRUE(shown(listWindow).isEmpty());
    to->DetailView()->selectionModel()->select(
        to->Model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    std::unique_ptr<QMimeData> members(to->PrepareDrag(to->CurrentView()));
    ASSERT_TRUE(members);
    EXPECT_TRUE(dropOnGrid(listWindow, members.get()));
    to->FinishDrag();
    EXPECT_TRUE(dialogs->shown.isEmpty()) << dialogs->shown.value(0).text.toStdString();
    EXPECT_EQ(membersInDatabase(back->GetListId()), member);
    EXPECT_EQ(shown(listWindow), QStringList{bigId});
    EXPECT_FALSE(listSession->inTransaction());
}

} // namespace
