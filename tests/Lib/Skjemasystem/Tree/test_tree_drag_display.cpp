// A real drag from a tree with Qt's X11 platform: KavTreeview_ExecDrag runs
// the platform's own drag loop (which on the offscreen platform ends at
// once), the mouse moves and is let go inside that loop, and the drop target
// reads the tree's objects back from the mime data the platform hands it.

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "tests/Lib/Skjemasystem/Tree/TreeTestSupport.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace kav {
namespace {

// Generous: the machine may be loaded.
constexpr int kPatience = 60000;

// Takes drags of this program where it says so, and keeps the arguments of
// the drop.
class DropTarget : public QWidget
{
public:
    DropTarget() { setAcceptDrops(true); }

    bool accepting = true;
    int moves = 0;
    IKavTreeview_DragDropEventArgsPtr dropped;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override { dragMoveEvent(e); }
    void dragMoveEvent(QDragMoveEvent *e) override
    {
        ++moves;
        if (accepting && TKavDragObjectMimeData::DragObjectOf(e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent *e) override
    {
        dropped = KavTreeview_DragDropArgs(this, *e);
        e->acceptProposedAction();
    }
};

class TreeDragOnX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "runs on an X display (tests/support/with-virtual-display)";
        test::ensureGraphicSymbolProvider();
        places.SetTableID(111);
        tree = TKavMemoryTreeview::Create();
        tree->SetMultiSelect(true);
        auto root = tree->CreateRootNode(test::nodeType(QStringLiteral("Rot")));
        for (const char *id : {"10", "20"}) {
            auto node = root->AddChild(placeType);
            node->SetID(QString::fromLatin1(id));
            node->SetSelected(true);
        }

        auto *row = new QHBoxLayout(&window);
        source = new QWidget;
        target = new DropTarget;
        row->addWidget(source);
        row->addWidget(target);
        // Away from the middle of the screen, where the X pointer starts:
        // the drag begins at the real pointer before the test's first move.
        window.setGeometry(40, 40, 400, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kPatience));
    }

    QPoint centreOf(QWidget *w) const { return w->mapTo(&window, w->rect().center()); }

    // Presses on the source, runs KavTreeview_ExecDrag and, inside its loop,
    // moves onto the target (until the target has seen the drag) and ends
    // the drag with `end`. Answers the drag's action.
    Qt::DropAction dragOntoTarget(const std::function<void(QWindow *, QPoint)> &end)
    {
        QWindow *handle = window.windowHandle();
        const QPoint from = centreOf(source);
        const QPoint to = centreOf(target);
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        bool driven = false;
        // The first event the drag's loop handles: nothing turns the event
        // loop between here and QDrag::exec. (The timer goes with this call,
        // should the drag end without a loop.)
        QTimer driver;
        driver.setSingleShot(true);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QTest::mouseMove(handle, from + QPoint(10, 0));
            QTest::mouseMove(handle, to);
            if (!QTest::qWaitFor([&] { return target->moves > 0; }, kPatience))
                ADD_FAILURE() << "the target never saw the drag";
            QTest::mouseMove(handle, to + QPoint(0, 5));
            end(handle, to + QPoint(0, 5));
            driven = true;
        });
        driver.start(0);
        const Qt::DropAction action = KavTreeview_ExecDrag(source, tree);
        EXPECT_TRUE(driven) << "the drag ended before the test let go";
        return action;
    }

    TKavMetaData_Table places{nullptr, QStringLiteral("STED")};
    std::shared_ptr<TKavTreeNodeType> placeType =
        std::make_shared<TKavTreeNodeType>(2, QStringLiteral("Sted"), &places);
    std::shared_ptr<TKavMemoryTreeview> tree;
    QWidget window;
    QWidget *source = nullptr;
    DropTarget *target = nullptr;
};

const auto letGo = [](QWindow *w, QPoint at) { QTest::mouseRelease(w, Qt::LeftButton, {}, at); };

TEST_F(TreeDragOnX11, ADropOnATargetThatTakesItCarriesTheTreesObjects)
{
    EXPECT_EQ(dragOntoTarget(letGo), Qt::CopyAction);
    ASSERT_TRUE(target->dropped);
    EXPECT_EQ(target->dropped->GetSourceTreeview(), tree);
    EXPECT_EQ(target->dropped->GetSource(), TKavDragControlObject::Current());
    const auto list = target->dropped->GetSingleTypeObjectList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetObjectType(), &places);
    EXPECT_EQ(*list->GetObjectIDs(), (QStringList{QStringLiteral("10"), QStringLiteral("20")}));
}

// Let go on a target that refuses it, or cancelled with Escape: nothing is
// dropped and the drag answers no action.
TEST_F(TreeDragOnX11, ADragNobodyTakesAnswersNoAction)
{
    struct Case
    {
        const char *name;
        bool accepting;
        std::function<void(QWindow *, QPoint)> end;
    };
    const Case cases[] = {
        {"refused", false, letGo},
        {"escape", true,
         [](QWindow *w, QPoint at) {
             QTest::keyClick(w, Qt::Key_Escape);
             QTest::mouseRelease(w, Qt::LeftButton, {}, at);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        target->accepting = c.accepting;
        target->moves = 0;
        target->dropped.reset();
        EXPECT_EQ(dragOntoTarget(c.end), Qt::IgnoreAction);
        EXPECT_FALSE(target->dropped);
    }
}

} // namespace
} // namespace kav
