// Showing members in the viewer area and walking them with the list
// browser; the popup menu's entries; removing members; the icon styles'
// free positions, stored and read back.

#include "tests/Lib/KAV_DBList/View/DBListViewFixture.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/PgSession.h"

#include "Lib/Foundation/KAV_BasisUi.h"

#include <QAction>
#include <QCollator>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QWidget>

#include <numeric>

using namespace kav;
using namespace kav::test;

namespace {

// A viewer that keeps what it is told to show.
class FakeViewer : public QWidget, public IKAVObjectViewer
{
public:
    // Records each id it is asked to show, in the order received, so a test can check which
    // members reached this table's viewer and in which order.
    void ShowObject(const QString &objectId, std::shared_ptr<IKAVObjectViewerArgument>) override
    {
        shown << objectId;
    }
    void ClearObject(bool) override {}
    // Always allows closing, so no test blocks on a viewer refusing to close.
    void CloseQuery(bool &canClose) override { canClose = true; }
    QWidget *GetControl() override { return this; }
    std::shared_ptr<IKAVObjectViewerBrowser> GetBrowser() override { return browser; }
    void SetBrowser(std::shared_ptr<IKAVObjectViewerBrowser> b) override { browser = std::move(b); }
    // Both steps go through the browser the list window installs via SetBrowser; with no browser
    // set, they return false.
    bool ShowNextObject() override { return browser && browser->NextObject(false); }
    bool ShowPreviousObject() override { return browser && browser->PreviousObject(false); }

    QStringList shown;
    // Set by the list window through SetBrowser. Each table's viewer holds its own browser, but
    // all of them walk the same list.
    std::shared_ptr<IKAVObjectViewerBrowser> browser;
};

// Replaces the controller's viewer factory with one that makes FakeViewers, so showing a member
// records ids instead of opening real forms.
class DBListViewBrowse : public DBListView
{
protected:
    void SetUp() override
    {
        DBListView::SetUp();
        // Called when the list window needs a viewer for a table. The map keeps the last viewer
        // made per table id, so viewers.size() counts the distinct tables that got a viewer.
        f->gui.OnCreateViewer = [this](TKavMetaData_Table *Table, TObjectViewerState,
                                       IKAVObjectViewer *&Viewer) {
            auto *v = new FakeViewer;
            viewers[Table->TableID()] = v;
            Viewer = v;
        };
    }
    std::map<int, FakeViewer *> viewers;
};

TEST_F(DBListViewBrowse, MembersShowInTheirTablesViewerAndTheBrowserWalksThemAsShown)
{
    TKavDBListViewForm *w = open(list(mixedId));
    w->SortOnColumn(2); // by sort number: photos, places, objects
    const int count = w->Model()->MemberCount();
    // Showing the first member (a photo after the sort) creates the photo table's viewer and
    // connects its browser.
    w->ShowMember(0);
    ASSERT_EQ(viewers.count(kPhotos), 1u);
    FakeViewer *photos = viewers[kPhotos];
    // At this point the photo viewer has received exactly one id, that of row 0.
    EXPECT_EQ(photos->shown, QStringList{w->Model()->Member(0)->ObjectIdText()});
    // Next walks every member in the order shown, each in its table's viewer.
    for (int row = 1; row < count; ++row)
        ASSERT_TRUE(photos->browser->NextObject(false)) << row;
    // Past the last row the browser stops and returns false instead of wrapping around.
    EXPECT_FALSE(photos->browser->NextObject(false));
    // The list window's selection follows the browser, so after the walk only the last row is
    // selected.
    EXPECT_EQ(w->SelectedRows(), QList<int>{count - 1});
    // The walk touched three tables. Its counts 6 photos + 2 places + 2 objects = 10 are row 0
    // from ShowMember plus count - 1 = 9 Next steps.
    EXPECT_EQ(viewers.size(), 3u);
    EXPECT_EQ(viewers[kPhotos]->shown.size(), 6);
    EXPECT_EQ(viewers[kPlaces]->shown.size(), 2);
    EXPECT_EQ(viewers[kObjects]->shown.size(), 2);
    EXPECT_EQ(viewers[kObjects]->shown.last(), w->Model()->Member(count - 1)->ObjectIdText());
    // Stepping back from the objects viewer moves the shared position to count - 2, which shows
    // that all viewers share one cursor into the list.
    EXPECT_TRUE(viewers[kObjects]->browser->PreviousObject(false));
    EXPECT_EQ(w->SelectedRows(), QList<int>{count - 2});

    // Each table's viewer works on a session of its own, never the list's.
    const IKavDBServicesPtr photoServices = viewers[kPhotos]->browser->GetDBServices();
    const IKavDBServicesPtr placeServices = viewers[kPlaces]->browser->GetDBServices();
    ASSERT_TRUE(photoServices);
    ASSERT_TRUE(placeServices);
    // Distinct service objects per table, and none of them is the controller's own.
    EXPECT_NE(photoServices, placeServices);
    EXPECT_NE(photoServices, f->controller->GetDBServices());
    // The viewer's session still logs in as the demo user.
    EXPECT_EQ(
        photoServices->SelectString(SqlStatement(QStringLiteral("select session_user")), QString()),
        QStringLiteral("kav_bruker"));
    // A different backend pid shows that the viewer's connection is not the list session's
    // connection.
    EXPECT_NE(
        photoServices->SelectInteger(SqlStatement(QStringLiteral("select pg_backend_pid()")), 0),
        listSession->execute(QStringLiteral("select pg_backend_pid()")).scalar().toInt());
}

TEST_F(DBListView, ThePopupOffersWhatFitsTheSelectionAndStyle)
{
    TKavDBListViewForm *w = open(list(mixedId));
    QMenu *popup = w->PopupMenu();
    // Looks an action up by its object name. A missing name fails the expectation, and the lambda
    // then returns null.
    const auto entry = [popup](const char *name) {
        QAction *a = popup->findChild<QAction *>(QString::fromLatin1(name));
        EXPECT_TRUE(a) << name;
        return a;
    };
    // Each row pairs a selection state and view style with the expected visibility of Slett and
    // the sort entries, and with whether Minityrer and RyddOpp are enabled.
    const struct
    {
        bool select;
        TKavDBListViewForm::TViewStyle style;
        bool remove, sort, thumbsEnabled, tidy;
    } cases[] = {
        {false, TKavDBListViewForm::vsReport, false, true, false, false},
        {true, TKavDBListViewForm::vsReport, true, false, false, false},
        {false, TKavDBListViewForm::vsIcon, false, true, true, true},
        {false, TKavDBListViewForm::vsSmallIcon, false, true, false, true},
        {false, TKavDBListViewForm::vsList, false, true, false, false},
    };
    for (const auto &c : cases) {
        // style * 2 + select gives each case its own number in failure output.
        SCOPED_TRACE(int(c.style) * 2 + int(c.select));
        w->SetViewStyle(c.style);
        w->DetailView()->selectionModel()->clearSelection();
        if (c.select)
            w->DetailView()->selectionModel()->select(
                w->Model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Emitting aboutToShow runs the menu's update of its entries without actually showing the
        // menu.
        emit popup->aboutToShow();
        // Slett appears only with a selection. Sorter, Vis and LagreOrganisering appear only
        // without one, so the two groups are mutually exclusive.
        EXPECT_EQ(entry("Slett")->isVisible(), c.remove);
        EXPECT_EQ(entry("Sorter")->isVisible(), c.sort);
        EXPECT_EQ(entry("Vis")->isVisible(), c.sort);
        EXPECT_EQ(entry("LagreOrganisering")->isVisible(), c.sort);
        // Thumbnails can be toggled only in the large icon style. RyddOpp is enabled in both icon
        // styles.
        EXPECT_EQ(entry("Minityrer")->isEnabled(), c.thumbsEnabled);
        EXPECT_EQ(entry("RyddOpp")->isEnabled(), c.tidy);
        // The style entries are named Vis followed by the style's numeric value, and the current
        // style's entry is the checked one.
        EXPECT_TRUE(entry(qPrintable(QStringLiteral("Vis%1").arg(int(c.style))))->isChecked());
        EXPECT_FALSE(entry("Filter")->isEnabled()); // quick stretch is on
    }
    // The menu's entries act: a filter, then sorting on the type.
    entry("HurtigForminsking")->trigger();
    EXPECT_FALSE(w->ThumbProperties().QuickStretch);
    entry("Filter5")->trigger();
    EXPECT_EQ(w->ThumbProperties().StretchFilter, TKavResamplingFilter::Lanczos3);
    // SorterType sorts on column 1. The first row then shows the table name Fotografier.
    entry("SorterType")->trigger();
    EXPECT_EQ(w->SortColumn(), 1);
    EXPECT_EQ(w->Model()->index(0, 1).data().toString(), QStringLiteral("Fotografier"));
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

TEST_F(DBListView, RemovingTakesTheSelectedMembersOutOfTheListOnly)
{
    // A fresh list with table id 0 gets filled from the mixed list's window. The scripted answer 0
    // handles the dialog the save raises.
    auto own = newList(0);
    TKavDBListViewForm *all = open(list(mixedId));
    dialogs->answer(0);
    all->SaveMembersInto(own);
    TKavDBListViewForm *w = open(own);
    QItemSelectionModel *selection = w->DetailView()->selectionModel();
    // rowOf with no object id returns the first row of that table, so one photo and one place are
    // selected.
    selection->select(w->Model()->index(rowOf(*w, kPhotos), 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(w->Model()->index(rowOf(*w, kPlaces), 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w->PopupMenu()->findChild<QAction *>(QStringLiteral("Slett"))->trigger();
    // 10 members minus the 2 selected leaves 8. The window and the database agree, and the source
    // list still has its 10.
    EXPECT_EQ(w->Model()->MemberCount(), 8);
    EXPECT_EQ(membersShown(*w), membersInDatabase(own->GetListId()));
    EXPECT_EQ(membersInDatabase(mixedId).size(), 10);
    EXPECT_FALSE(listSession->inTransaction());

    // A list the user may not change keeps its members (the refusal is shown).
    w = open(list(mixedId));
    // The mode is changed only after the window has loaded the list, so the refusal must be
    // decided when the removal runs.
    db.exec(QStringLiteral("update kav_museum.lister__liste set modus = 3 where liste_id = %1")
                .arg(mixedId));
    w->DetailView()->selectionModel()->select(
        w->Model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Answers the dialog that reports the refusal.
    dialogs->answer(0);
    w->RemoveSelected();
    EXPECT_EQ(w->Model()->MemberCount(), 10);
    EXPECT_EQ(membersInDatabase(mixedId).size(), 10);
    EXPECT_FALSE(listSession->inTransaction());
}

TEST_F(DBListView, FreePositionsSurviveStyleChangesAndAreStoredWithTheList)
{
    auto own = newList(0);
    TKavDBListViewForm *all = open(list(mixedId));
    dialogs->answer(0);
    all->SaveMembersInto(own);
    TKavDBListViewForm *w = open(own);
    w->SetViewStyle(TKavDBListViewForm::vsIcon);
    const QModelIndex first = w->Model()->index(0, 0);
    const QModelIndex second = w->Model()->index(1, 0);
    // Free positions are set in the large icon style and then checked after a trip through report
    // and small icon.
    w->IconView()->SetItemPosition(first, QPoint(300, 40));
    w->IconView()->SetItemPosition(second, QPoint(20, 200));
    w->SetViewStyle(TKavDBListViewForm::vsReport);
    w->SetViewStyle(TKavDBListViewForm::vsSmallIcon);
    EXPECT_EQ(w->IconView()->ItemPosition(first), QPoint(300, 40));
    EXPECT_EQ(w->IconView()->ItemPosition(second), QPoint(20, 200));
    // Top first, then left.
    const std::vector<int> order = w->RowsInDisplayOrder();
    // Row 1 sits at y 200, below row 0 at y 40, so top-then-left order puts it last.
    EXPECT_EQ(std::find(order.begin(), order.end(), 1) - order.begin(), int(order.size()) - 1);

    // Writes each member's icon position into xpos/ypos of lister__listedata and leaves no
    // transaction open.
    w->StoreArrangement();
    EXPECT_FALSE(listSession->inTransaction());
    const TKavDBListObject *m = w->Model()->Member(0);
    // Row 0 was placed at (300, 40), and exactly that pair is stored for its table and object id.
    EXPECT_EQ(db.scalar(QStringLiteral("select xpos || ',' || ypos from "
                                       "kav_museum.lister__listedata where liste_id = %1 and "
                                       "tabell_id = %2 and objekt_id = %3")
                            .arg(own->GetListId())
                            .arg(m->TableId)
                            .arg(m->ObjectId)),
              QStringLiteral("300,40"));
    // A window opened on the list afresh puts the icons there.
    TKavDBListViewForm *again = open(list(own->GetListId()));
    // The stored position is applied by the row's table and object id, since row numbers in the
    // new window may differ.
    again->SetViewStyle(TKavDBListViewForm::vsIcon);
    const int row = rowOf(*again, m->TableId, m->ObjectId);
    EXPECT_EQ(again->IconView()->ItemPosition(again->Model()->index(row, 0)), QPoint(300, 40));
}

// "Autosorter" lays the icons out in the list's order and keeps them there
// (no free moves); turned off again, they stay where it put them and may be
// moved freely. It is offered only in the icon styles.
TEST_F(DBListView, AutosorterLaysTheIconsOutInOrderUntilItIsTurnedOff)
{
    auto own = newList(0);
    TKavDBListViewForm *all = open(list(mixedId));
    dialogs->answer(0);
    all->SaveMembersInto(own);
    dialogs->shown.clear(); // the count of members saved
    TKavDBListViewForm *w = open(own);
    QMenu *popup = w->PopupMenu();
    QAction *autosorter = popup->findChild<QAction *>(QStringLiteral("Autosorter"));
    ASSERT_TRUE(autosorter);
    // Autosorter is disabled in report style.
    w->SetViewStyle(TKavDBListViewForm::vsReport);
    emit popup->aboutToShow();
    EXPECT_FALSE(autosorter->isEnabled());

    w->SetViewStyle(TKavDBListViewForm::vsIcon);
    const QModelIndex first = w->Model()->index(0, 0);
    const QModelIndex second = w->Model()->index(1, 0);
    // The first member is placed below and right of the second, so a layout in list order must
    // visibly move it.
    w->IconView()->SetItemPosition(first, QPoint(300, 240));
    w->IconView()->SetItemPosition(second, QPoint(20, 20));
    emit popup->aboutToShow();
    EXPECT_TRUE(autosorter->isEnabled());
    EXPECT_FALSE(autosorter->isChecked());

    // Turning Autosorter on lays the icons out again and makes them static, so they can no longer
    // be dragged.
    autosorter->trigger();
    EXPECT_TRUE(w->AutoArrange());
    EXPECT_EQ(w->IconView()->movement(), QListView::Static);
    emit popup->aboutToShow();
    EXPECT_TRUE(autosorter->isChecked());
    // In the list's order, from the top left: the first before the second.
    const QPoint arrangedFirst = w->IconView()->ItemPosition(first);
    const QPoint arrangedSecond = w->IconView()->ItemPosition(second);
    EXPECT_NE(arrangedFirst, QPoint(300, 240));
    // The first comes before the second in reading order: a higher row, or the same row further
    // left.
    EXPECT_TRUE(
        arrangedFirst.y() < arrangedSecond.y() ||
        (arrangedFirst.y() == arrangedSecond.y() && arrangedFirst.x() < arrangedSecond.x()));
    // 0, 1, …, n-1: the display order now equals the model's order.
    std::vector<int> inOrder(size_t(w->Model()->MemberCount()));
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(w->RowsInDisplayOrder(), inOrder);

    // Turning it off restores free movement without moving any icon.
    autosorter->trigger();
    EXPECT_FALSE(w->AutoArrange());
    EXPECT_EQ(w->IconView()->movement(), QListView::Free);
    EXPECT_EQ(w->IconView()->ItemPosition(first), arrangedFirst);
    EXPECT_EQ(w->IconView()->ItemPosition(second), arrangedSecond);
    w->IconView()->SetItemPosition(first, QPoint(300, 240));
    EXPECT_EQ(w->IconView()->ItemPosition(first), QPoint(300, 240));
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

} // namespace

namespace {

TEST_F(DBListView, ThumbnailsAreMadeOnlyForItemsPaintedAndTheWindowLivesInTheMDIArea)
{
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    // The MDI host is set only while the window is opened, so only this window becomes a
    // sub-window of the area.
    KavSetMDIHost(&area);
    TKavDBListViewForm *w = open(list(mixedId));
    KavSetMDIHost(nullptr);
    // The list window's parent is the QMdiSubWindow that the host wraps it in.
    auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("Bilder og steder"));
    EXPECT_EQ(area.subWindowList().size(), 1);

    // Sorted so that the photos come first; room for about one icon.
    w->SortOnColumn(2);
    w->SetViewStyle(TKavDBListViewForm::vsIcon);
    sub->resize(160, 320);
    QCoreApplication::processEvents();
    // Forcing layout and a paint of the viewport makes the delegate request thumbnails for the
    // visible items only.
    w->IconView()->doItemsLayout();
    w->IconView()->viewport()->grab();
    int made = 0;
    for (int row = 0; row < w->Model()->MemberCount(); ++row)
        made += w->Model()->Member(row)->Thumbnail.has_value() ? 1 : 0;
    // At least one thumbnail but not all: the photo at row 0 was painted, and members outside the
    // small viewport were not.
    EXPECT_GE(made, 1);
    EXPECT_LT(made, w->Model()->MemberCount());
    EXPECT_TRUE(w->Model()->Member(0)->Thumbnail.has_value());
    // "&Frisk opp" drops them.
    w->PopupMenu()->findChild<QAction *>(QStringLiteral("FriskOpp"))->trigger();
    // FriskOpp discards row 0's thumbnail.
    EXPECT_FALSE(w->Model()->Member(0)->Thumbnail.has_value());

    // Closing the sub-window frees the window.
    QPointer<TKavDBListViewForm> guard(w);
    sub->close();
    // Runs the pending deleteLater calls so the close takes effect right away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

} // namespace

namespace {

TEST_F(DBListView, SortingComparesSortNumbersAsNumbersAndTextsWithoutCaseAndReversesOnASecondClick)
{
    TKavDBListViewForm *w = open(list(mixedId));
    // One member with a caption in lower case among the capitalised ones.
    w->Model()->Member(0)->Caption = QStringLiteral("aaa først");
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (int column : {2, 0, 1}) {
        SCOPED_TRACE(column);
        for (const bool ascending : {true, false}) {
            // Emitting the header's click: the first click on a column sorts ascending, the second
            // click on the same column reverses it.
            w->DetailView()->header()->sectionClicked(column); // the header's click
            EXPECT_EQ(w->SortColumn(), column);
            EXPECT_EQ(w->SortAscending(), ascending);
            for (int row = 1; row < w->Model()->MemberCount(); ++row) {
                const TKavDBListObject *a = w->Model()->Member(row - 1);
                const TKavDBListObject *b = w->Model()->Member(row);
                int order = 0;
                // Column 2 compares sort numbers numerically as -1, 0 or 1. The other columns
                // compare their shown texts with the case-insensitive collator.
                if (column == 2)
                    order = a->SortNumber < b->SortNumber ? -1 : a->SortNumber > b->SortNumber;
                else
                    order = collator.compare(w->Model()->index(row - 1, column).data().toString(),
                                             w->Model()->index(row, column).data().toString());
                // Neighbouring rows must never be out of order for the current direction. Equal
                // values are allowed either way.
                EXPECT_TRUE(ascending ? order <= 0 : order >= 0) << row;
            }
        }
    }
}

} // namespace
