// The drag objects that carry object sets and saved queries.

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"
#include "Platform/KavExceptions.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Two tables, A and B, of a fresh model shared by the drag tests; md is declared first, so the
// model exists before the table initialisers call AddTable on it.
struct Tables
{
    std::shared_ptr<TKAVMetaData> md = TKAVMetaData::Create();
    TKavMetaData_Table *A = md->AddTable("A");
    TKavMetaData_Table *B = md->AddTable("B");
};

} // namespace

TEST(DragObjects, TableDragObjectAndItsIterator)
{
    Tables t;
    QWidget grid;
    TKavTableObjectsDragObject drag(&grid, t.A);
    EXPECT_EQ(drag.Control(), &grid);
    TKavTableObjectIterator_DragObjectWrapper it(&drag);
    // the source table is the common table even without ids
    EXPECT_EQ(it.GetCommonTable(), t.A);
    // With no ids yet, First finds nothing to visit, and asking for the current id is an assertion
    // rather than an empty answer.
    EXPECT_FALSE(it.First());
    EXPECT_THROW(it.GetCurrentID(), EKavAssertion);

    *drag.GetObjectIDs() << "1"
                         << "2";
    QStringList seen;
    // The ids were appended after the iterator was made and are still visited, so the iterator
    // reads the drag object's list when it runs. Each entry pairs the common table with one id.
    for (it.First(); !it.Eof(); it.Next())
        seen << it.GetCurrentTable()->Name() + ":" + it.GetCurrentID();
    EXPECT_EQ(seen, QStringList({"A:1", "A:2"}));

    // The copy takes both the two ids and the common table from the iterator.
    auto copy = TKavSimpleTableObjectIterator::CreateFromIterator(it);
    EXPECT_EQ(copy->Count(), 2);
    EXPECT_EQ(copy->GetCommonTable(), t.A);
    // A drag object of this kind must have a source table; a null one is an assertion.
    EXPECT_THROW(TKavTableObjectsDragObject(&grid, nullptr), EKavAssertion);
}

TEST(DragObjects, SingleTypeDragObjectTakesTableAndIdsFromItsList)
{
    Tables t;
    auto list = std::make_shared<TKavCombinedSingleAndMultiTypeObjectList>();
    list->AddObjectID(t.B, "7");
    // Both the table and the ids come from the list: one object of B with id "7" gives B as the
    // source and {"7"} as the ids.
    TKavTableObjectsDragObject_SingleType drag(nullptr, list);
    EXPECT_EQ(drag.GetSourceTable(), t.B);
    EXPECT_EQ(*drag.GetObjectIDs(), QStringList({"7"}));
    EXPECT_EQ(drag.MultiTypeList(), list);
    // The source table of this kind follows its list, so setting it throws an internal error that
    // names the method.
    try {
        drag.SetSourceTable(t.A);
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains("Ikke meningen å kalles"));
        EXPECT_TRUE(e.message().contains("TKavTableObjectsDragObject_SingleType.SetSourceTable"));
    }
}

TEST(DragObjects, SingleOrMultiTypeDragObjectOffersWhatTheListIs)
{
    Tables t;
    // Without a list, both views are null.
    TKavObjectsDragObject_SingleOrMultiTypeOrNone none(nullptr, nullptr);
    EXPECT_EQ(none.SingleTypeList, nullptr);
    EXPECT_EQ(none.MultiTypeList, nullptr);

    auto one = std::make_shared<TKavCombinedSingleAndMultiTypeObjectList>();
    one->AddObjectID(t.A, "1");
    // All objects of this list are from one table, so the same list is offered both as the
    // multi-type and as the single-type list.
    TKavObjectsDragObject_SingleOrMultiTypeOrNone single(nullptr, one);
    EXPECT_EQ(single.MultiTypeList, one);
    EXPECT_EQ(single.SingleTypeList, one);

    auto two = std::make_shared<TKavCombinedSingleAndMultiTypeObjectList>();
    two->AddObjectID(t.A, "1");
    two->AddObjectID(t.B, "2");
    // With objects from A and B, the list is offered only as multi-type, and SingleTypeList stays
    // null.
    TKavObjectsDragObject_SingleOrMultiTypeOrNone multi(nullptr, two);
    EXPECT_EQ(multi.MultiTypeList, two);
    EXPECT_EQ(multi.SingleTypeList, nullptr);
}

TEST(DragObjects, QueryDragObjectCarriesItsQuery)
{
    TKavStandardQueryDragObject drag(nullptr, 102, "<Query/>");
    // The root table id and the query text are read back through the base class.
    TKavQueryDragObject &base = drag;
    EXPECT_EQ(base.GetRootTableID(), 102);
    EXPECT_EQ(base.GetQueryXML(), "<Query/>");
}
