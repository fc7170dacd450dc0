// Object sets: iterators over (table, id) pairs and object lists by table.

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Each table gets one OBJEKT_ID field with ID ten times the table's ID, and that field is set as
// its primary key. The dataset iterator below depends on the key.
struct Tables
{
    std::shared_ptr<TKAVMetaData> md = TKAVMetaData::Create();
    TKavMetaData_Table *A = make("A", 1);
    TKavMetaData_Table *B = make("B", 2);

    TKavMetaData_Table *make(const QString &name, int id)
    {
        TKavMetaData_Table *t = md->AddTable(name);
        t->SetTableID(id);
        t->SetFieldsLoaded(true);
        t->AddField("OBJEKT_ID")->SetFieldID(id * 10);
        t->Key().FieldNames = QStringList{"OBJEKT_ID"};
        return t;
    }
};

// Runs from First to Eof, collecting table:id strings. It restarts with First, so it can be called
// on the same iterator more than once.
QStringList pairs(IKavTableObjectIterator &it)
{
    QStringList out;
    for (it.First(); !it.Eof(); it.Next())
        out << it.GetCurrentTable()->Name() + ":" + it.GetCurrentID();
    return out;
}

} // namespace

TEST(ObjectSets, SimpleIteratorKeepsTheCommonTableWhileAllPairsShareIt)
{
    Tables t;
    // An empty iterator has no common table, and asking it for the current ID is an assertion.
    TKavSimpleTableObjectIterator empty;
    EXPECT_FALSE(empty.First());
    EXPECT_TRUE(empty.Eof());
    EXPECT_EQ(empty.GetCommonTable(), nullptr);
    EXPECT_THROW(empty.GetCurrentID(), EKavAssertion);

    TKavSimpleTableObjectIterator it;
    // Add returns the index of the new pair, so the first pair gets 0.
    EXPECT_EQ(it.Add(t.A, "1"), 0);
    it.Add(t.A, "2");
    EXPECT_EQ(it.GetCommonTable(), t.A);
    it.Add(t.B, "3");
    // A pair from a second table clears the common table.
    EXPECT_EQ(it.GetCommonTable(), nullptr);
    it.Add(t.A, "4");
    EXPECT_EQ(it.GetCommonTable(), nullptr); // it never comes back
    EXPECT_EQ(pairs(it), QStringList({"A:1", "A:2", "B:3", "A:4"}));
    // A null table is rejected.
    EXPECT_THROW(it.Add(nullptr, "5"), EKavAssertion);

    // The copy holds the same pairs in the same order and keeps the cleared common table.
    auto copy = TKavSimpleTableObjectIterator::CreateFromIterator(it);
    EXPECT_EQ(pairs(*copy), pairs(it));
    EXPECT_EQ(copy->GetCommonTable(), nullptr);
}

TEST(ObjectSets, DatasetIteratorFollowsTheDatasetsRows)
{
    Tables t;
    DataSet ds;
    ds.createInMemory({{"objekt_id", FieldType::Integer}, {"navn", FieldType::String, 10}});
    ds.open();
    TKavDatasetTableObjectIterator onEmpty(&ds, t.A);
    EXPECT_FALSE(onEmpty.First());
    // an empty copy keeps the dataset's table as its common table
    auto copy = TKavSimpleTableObjectIterator::CreateFromIterator(onEmpty);
    EXPECT_EQ(copy->Count(), 0);
    EXPECT_EQ(copy->GetCommonTable(), t.A);

    // Each row is appended and posted before the next one, so the dataset holds three rows.
    for (int id : {7, 8, 9}) {
        ds.append();
        ds.fieldByName("objekt_id")->setValue(id);
        ds.post();
    }
    TKavDatasetTableObjectIterator it(&ds, t.A);
    EXPECT_EQ(pairs(it), QStringList({"A:7", "A:8", "A:9"}));
    EXPECT_EQ(it.GetCommonTable(), t.A);
    it.First();
    it.Next();
    // The iterator moves the dataset's own cursor: after First and one Next, it sits on row 1.
    EXPECT_EQ(ds.currentRow(), 1); // the dataset's own cursor moves

    DataSet noKey;
    noKey.createInMemory({{"navn", FieldType::String, 10}});
    noKey.open();
    // A dataset without the table's key column cannot be iterated, so the constructor throws.
    EXPECT_THROW(TKavDatasetTableObjectIterator(&noKey, t.A), EKavError);
}

TEST(ObjectSets, CombinedListGroupsIdsByTable)
{
    Tables t;
    TKavCombinedSingleAndMultiTypeObjectList list;
    // AddObjectID returns the index within that table's own ID list, not the index in the whole
    // list.
    EXPECT_EQ(list.AddObjectID(t.A, "1"), 0);
    EXPECT_EQ(list.AddObjectID(t.A, "2"), 1);
    EXPECT_EQ(list.AddObjectID(t.B, "3"), 0);
    EXPECT_EQ(list.AddObjectID(t.A, "1"), 2); // repeated ids are kept
    EXPECT_EQ(list.GetObjectTypeCount(), 2);
    EXPECT_EQ(list.GetObjectType(1), t.B);
    EXPECT_EQ(*list.FindObjectIDsFor(t.A, true), QStringList({"1", "2", "1"}));

    auto md = TKAVMetaData::Create();
    TKavMetaData_Table *other = md->AddTable("C");
    // For a table that is not in the list, the flag chooses between null and an internal error.
    EXPECT_EQ(list.FindObjectIDsFor(other, false), nullptr);
    try {
        list.FindObjectIDsFor(other, true);
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains("Klarte ikke finne tabellen: C"));
    }
    try {
        // GetObjectIDs needs exactly one table in the list; with two it throws and names the
        // count.
        list.GetObjectIDs();
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains("Forventet én objekttype i lista, men fant 2."));
        EXPECT_TRUE(e.message().contains("TKavCombinedSingleAndMultiTypeObjectList.GetObjectIDs"));
    }
    TKavCombinedSingleAndMultiTypeObjectList single;
    // GetObjectType throws on an empty list, and returns the only table once there is one.
    EXPECT_THROW(single.GetObjectType(), EKavInternalError);
    single.AddObjectID(t.B, "5");
    EXPECT_EQ(single.GetObjectType(), t.B);
    EXPECT_EQ(*single.GetObjectIDs(), QStringList({"5"}));
}
