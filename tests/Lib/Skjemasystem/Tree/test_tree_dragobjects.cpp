// Dragging tree nodes: the drag object the selection makes (one table, a
// static node, nothing selected, several tables), and the drag object carried
// through Qt's mime data to the drop arguments of a tree.

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "tests/Lib/Skjemasystem/Tree/TreeTestSupport.h"

#include <QDropEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace kav {
namespace {

// Fixture with a memory tree and its root: children take one of four node types, where place and
// object types point at their own tables (IDs 111 and 101), and the root and static types have no
// table.
class TreeDrag : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Trees made without a model need a graphic-symbol provider; this sets one only when none
        // exists, so a later SetUp keeps the first.
        test::ensureGraphicSymbolProvider();
        places.SetTableID(111);
        objects.SetTableID(101);
        tree = TKavMemoryTreeview::Create();
        root = tree->CreateRootNode(rootType);
    }

    // Adds a direct child of the root with the given type and ID; each test selects or focuses the
    // returned node itself.
    IKavTreeNodePtr add(const std::shared_ptr<TKavTreeNodeType> &type, const QString &ID)
    {
        auto node = root->AddChild(type);
        node->SetID(ID);
        return node;
    }

    QWidget control;
    TKavMetaData_Table places{nullptr, QStringLiteral("STED")};
    TKavMetaData_Table objects{nullptr, QStringLiteral("GJENSTAND")};
    std::shared_ptr<TKavTreeNodeType> rootType = test::nodeType(QStringLiteral("Rot"));
    std::shared_ptr<TKavTreeNodeType> placeType =
        std::make_shared<TKavTreeNodeType>(2, QStringLiteral("Sted"), &places);
    std::shared_ptr<TKavTreeNodeType> objectType =
        std::make_shared<TKavTreeNodeType>(3, QStringLiteral("Gjenstand"), &objects);
    std::shared_ptr<TKavTreeNodeType> staticType = test::nodeType(QStringLiteral("Fast"));
    std::shared_ptr<TKavMemoryTreeview> tree;
    IKavTreeNodePtr root;
};

TEST_F(TreeDrag, NodesOfOneTableMakeASingleTypeDrag)
{
    tree->SetMultiSelect(true);
    // Added as 20 then 10 but selected 10 first: tree order would give 20,10, so the expected
    // 10,20 shows the IDs follow the selection order.
    auto b = add(placeType, "20"), a = add(placeType, "10");
    a->SetSelected(true);
    b->SetSelected(true);
    auto *drag = KavCreateTreeviewDragObject(&control, tree);
    // The new drag object becomes the current one, which the mime-data lookups later compare
    // against.
    EXPECT_EQ(drag, TKavDragControlObject::Current());
    auto *single = dynamic_cast<TKavTreeviewDragControlObject_SingleType *>(drag);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->GetSourceTable(), &places);
    EXPECT_EQ(*single->GetObjectIDs(), (QStringList{QStringLiteral("10"), QStringLiteral("20")}))
        << "selection order";
    EXPECT_EQ(single->GetTreeview(), tree);
    EXPECT_EQ(single->Control(), &control);
}

TEST_F(TreeDrag, AStaticNodeInTheSelectionLeavesNoObjectsButTheTree)
{
    tree->SetMultiSelect(true);
    add(placeType, "10")->SetSelected(true);
    // A tableless node with an empty ID; selected beside a place node, it yields a NotSingleType
    // drag with neither object list set.
    add(staticType, "")->SetSelected(true);
    auto *drag = KavCreateTreeviewDragObject(&control, tree);
    auto *none = dynamic_cast<TKavTreeviewDragControlObject_NotSingleType *>(drag);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->MultiTypeList, nullptr);
    EXPECT_EQ(none->SingleTypeList, nullptr);

    // Drop arguments built straight from the drag object, with no Qt event; the source tree still
    // comes through although no objects do.
    TKavTreeview_DragDropEventArgs args(nullptr, drag, 3, 4);
    EXPECT_EQ(args.GetSourceTreeview(), tree);
    EXPECT_EQ(args.GetSingleTypeObjectList(), nullptr);
    EXPECT_EQ(args.GetMultiTypeObjectList(), nullptr);

    // Collecting the objects directly does not fail: the static node is skipped and one object
    // type remains.
    const auto collected = KavCollectTreeviewObjects(tree, false);
    EXPECT_FALSE(collected.Failed);
    ASSERT_TRUE(collected.List);
    EXPECT_EQ(collected.List->GetObjectTypeCount(), 1) << "the static node is skipped";
}

TEST_F(TreeDrag, WithNothingSelectedTheFocusedNodeIsDragged)
{
    // Multi-select stays off and nothing is selected, so only the focused node, object 77, is
    // dragged.
    add(placeType, "10");
    auto focused = add(objectType, "77");
    focused->Focus();
    auto *single = dynamic_cast<TKavTreeviewDragControlObject_SingleType *>(
        KavCreateTreeviewDragObject(&control, tree));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->GetSourceTable(), &objects);
    EXPECT_EQ(*single->GetObjectIDs(), QStringList{QStringLiteral("77")});

    // Focus moves to the place node and is then cleared; with neither selection nor focus the drag
    // is NotSingleType and has no multi-type list.
    root->GetChild(0)->Focus();
    tree->SetFocusedNode(nullptr);
    auto *empty = dynamic_cast<TKavTreeviewDragControlObject_NotSingleType *>(
        KavCreateTreeviewDragObject(&control, tree));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->MultiTypeList, nullptr);
}

TEST_F(TreeDrag, TwoTablesTravelAsAMultiTypeListThroughTheMimeData)
{
    tree->SetMultiSelect(true);
    // Objects 1 and 3 share a table and 2 belongs to another, so two tables give a multi-type list
    // with 1 and 3 grouped in order.
    add(objectType, "1")->SetSelected(true);
    add(placeType, "2")->SetSelected(true);
    add(objectType, "3")->SetSelected(true);

    // A start-drag handler may supply its own object; this one does not.
    auto handler = std::make_shared<test::RecordingHandler>();
    tree->GetEventSystem()->AddHandler(handler);
    const TKavTreeviewDrag drag = KavTreeview_PrepareDrag(&control, tree);
    // The test takes ownership of the mime data, since no QDrag is run here to take it.
    std::unique_ptr<QMimeData> mime(drag.MimeData);
    ASSERT_TRUE(dynamic_cast<TKavTreeviewDragControlObject_NotSingleType *>(drag.DragObject));
    EXPECT_EQ(TKavDragObjectMimeData::DragObjectOf(mime.get()), drag.DragObject);

    // The drop on another tree reads the objects and the source tree back.
    QDropEvent drop(QPointF(5, 6), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // The source object and tree are read back through the mime data; X and Y come from the drop
    // position 5,6.
    const auto args = KavTreeview_DragDropArgs(&control, drop);
    EXPECT_EQ(args->GetSource(), drag.DragObject);
    EXPECT_EQ(args->GetSourceTreeview(), tree);
    EXPECT_EQ(args->GetX(), 5);
    EXPECT_EQ(args->GetY(), 6);
    const auto multi = args->GetMultiTypeObjectList();
    ASSERT_TRUE(multi);
    ASSERT_EQ(multi->GetObjectTypeCount(), 2);
    // Index 0 is the objects table, the table of node 1, which was selected first.
    EXPECT_EQ(multi->GetObjectType(0), &objects);
    EXPECT_EQ(*multi->FindObjectIDsFor(&objects, true),
              (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(args->GetSingleTypeObjectList(), nullptr);

    // Mime data rebuilt with the same payload is taken; a stale or foreign one is not.
    QMimeData copy;
    // A new QMimeData with the same payload bytes resolves to the same object, so the lookup
    // depends on the payload, not on the QMimeData instance.
    copy.setData(TKavDragObjectMimeData::MimeType(),
                 mime->data(TKavDragObjectMimeData::MimeType()));
    EXPECT_EQ(TKavDragObjectMimeData::DragObjectOf(&copy), drag.DragObject);
    QMimeData foreign;
    // A hand-made payload that matches no current drag object resolves to null.
    foreign.setData(TKavDragObjectMimeData::MimeType(), QByteArrayLiteral("1:1234"));
    EXPECT_EQ(TKavDragObjectMimeData::DragObjectOf(&foreign), nullptr);
    // Creating another drag object replaces the current one, so both the original mime data and
    // the copy now resolve to null.
    KavCreateTreeviewDragObject(&control, tree);
    EXPECT_EQ(TKavDragObjectMimeData::DragObjectOf(mime.get()), nullptr)
        << "a later drag replaced the object";
    EXPECT_EQ(TKavDragObjectMimeData::DragObjectOf(&copy), nullptr);

    // Built after that replacement: the source is null because the payload is stale, while accept
    // starts true and the state is the one passed in.
    const auto over = KavTreeview_DragOverArgs(&control, drop, TKavDragState::dsDragEnter);
    EXPECT_EQ(over->GetSource(), nullptr);
    EXPECT_TRUE(over->GetAccept());
    EXPECT_EQ(over->GetState(), TKavDragState::dsDragEnter);
}

TEST_F(TreeDrag, AStartDragHandlerMaySupplyTheDragObject)
{
    class Supplier : public TKavTreeviewEventHandlerBase
    {
    public:
        void OnStartDrag(const IKavTreeviewPtr &, QObject *Sender,
                         const IKavTreeview_StartDragEventArgsPtr &Args) override
        {
            // Sender is cast to QWidget, so this relies on the event's sender being the drag's
            // control widget.
            Args->SetDragObject(TKavDragControlObject::Create(static_cast<QWidget *>(Sender)));
        }
    };
    tree->GetEventSystem()->AddHandler(std::make_shared<Supplier>());
    add(placeType, "1")->Focus();
    const TKavTreeviewDrag drag = KavTreeview_PrepareDrag(&control, tree);
    std::unique_ptr<QMimeData> mime(drag.MimeData);
    // The supplied object is used as it is, although it is not a tree drag object.
    EXPECT_EQ(dynamic_cast<IKavTreeviewDragControlObject *>(drag.DragObject), nullptr);
    TKavTreeview_DragDropEventArgs args(nullptr, drag.DragObject, 0, 0);
    // Because the drag object is a plain one, the drop arguments find no source tree.
    EXPECT_EQ(args.GetSourceTreeview(), nullptr);
}

} // namespace
} // namespace kav
