// The directory model without controllers: operation lists, comparing,
// paths, image lists, lazy reads, parents and children, handles.

#include "tests/Lib/Explorer/MemoryDirectories.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kav;
using namespace kav::test;

namespace {

// An operation as the tables write it: name, visible, default.
struct Op
{
    // An operation's name, whether it is visible, and whether it is the default. Unless a case
    // says otherwise it is visible and not the default.
    const char *name;
    bool visible = true;
    bool isDefault = false;
};

// The name is used as both name and caption, and every operation is enabled. Only visibility and
// the default differ between cases.
void fill(TKavDirectoryOperations &list, const std::vector<Op> &ops)
{
    for (const Op &op : ops)
        list.Add(QString::fromUtf8(op.name), QString::fromUtf8(op.name), true, op.visible,
                 op.isDefault);
}

// "Open*" for a default operation, "Open" otherwise.
QStringList describe(const TKavDirectoryOperations &list)
{
    QStringList out;
    // describe marks a default operation with a trailing "*", so the cases can check the default
    // flag together with the names and their order.
    for (int i = 0; i < list.Count(); ++i)
        out << list[i]->Name + (list[i]->Default ? QStringLiteral("*") : QString());
    return out;
}

} // namespace

// ------------------------------------------------------------ operation lists

TEST(ExplorerOperations, IntersectKeepsWhatBothOfferVisibly)
{
    struct Case
    {
        const char *what;
        std::vector<Op> mine;
        std::vector<Op> other;
        QStringList expected;
    };
    // An operation stays only when the other list has one with exactly the same name that is
    // visible. It stays the default only when it is the default in both lists. The first list's
    // order is kept.
    const std::vector<Case> cases = {
        {"invisible in the other list is dropped",
         {{"Open", true, true}, {"Delete"}},
         {{"Open"}, {"Delete", false}},
         {QStringLiteral("Open")}},
        {"default stays only when default in both",
         {{"Open", true, true}, {"Delete"}},
         {{"Open", true, true}, {"Delete"}},
         {QStringLiteral("Open*"), QStringLiteral("Delete")}},
        {"not default in the other list",
         {{"Open", true, true}},
         {{"Open", true, false}},
         {QStringLiteral("Open")}},
        {"default only in the other list does not make one",
         {{"Open"}},
         {{"Open", true, true}},
         {QStringLiteral("Open")}},
        {"names compare exactly", {{"Open"}}, {{"open"}}, {}},
        {"order is that of the first list",
         {{"B"}, {"A"}, {"C"}},
         {{"C"}, {"A"}, {"B"}},
         {QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}},
        {"an empty other list empties", {{"A"}, {"B"}}, {}, {}},
    };
    for (const Case &c : cases) {
        TKavDirectoryOperations mine, other;
        fill(mine, c.mine);
        fill(other, c.other);
        // Only `mine` changes. `other` is just read.
        mine.Intersect(other);
        EXPECT_EQ(describe(mine), c.expected) << c.what;
    }
}

TEST(ExplorerOperations, IntersectKeepsCaptionAndEnabledOfTheFirstList)
{
    TKavDirectoryOperations mine, other;
    // Each list gives its own caption and enabled state for "Open". The checks show that the copy
    // in `mine` keeps its own caption and stays disabled.
    mine.Add(QStringLiteral("Open"), QStringLiteral("Åpne"), false);
    other.Add(QStringLiteral("Open"), QStringLiteral("Vis"), true);
    mine.Intersect(other);
    ASSERT_EQ(mine.Count(), 1);
    EXPECT_EQ(mine[0]->Caption, QStringLiteral("Åpne"));
    EXPECT_FALSE(mine[0]->Enabled);
}

TEST(ExplorerOperations, IndexOfNameAndDefaultIndex)
{
    TKavDirectoryOperations list;
    // Two operations share the Open name, at 1 and 2, and the last one has an empty name. The
    // lookup returns the first match and compares case exactly.
    fill(list, {{"KavDirectoryOperationExplore"},
                {"KavDirectoryOperationOpen", true, true},
                {"KavDirectoryOperationOpen"},
                {""}});
    struct Case
    {
        QString name;
        int index;
    };
    const std::vector<Case> cases = {
        {KavDirectoryOperationOpen(), 1},
        {QStringLiteral("kavdirectoryoperationopen"), -1},
        {QStringLiteral("KAVDIRECTORYOPERATIONOPEN"), -1},
        {KavDirectoryOperationExplore(), 0},
        {QString(), 3},
        {KavDirectoryOperationDelete(), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.IndexOfName(c.name), c.index) << c.name.toStdString();
    EXPECT_EQ(list.DefaultIndex(), 1);
    // Removing item 1, the only default, leaves no default at all. The second Open moves up to
    // index 1.
    list.Remove(list[1]);
    EXPECT_EQ(list.DefaultIndex(), -1);
    EXPECT_EQ(list.IndexOfName(KavDirectoryOperationOpen()), 1);
}

TEST(ExplorerOperations, AssignToAppendsCopiesWithoutOwnerOrTag)
{
    TKavDirectoryOperations source, dest;
    TKavDirectoryOperation *open =
        source.Add(QStringLiteral("Open"), QStringLiteral("Åpne"), false, false, true);
    open->Tag = 42;
    source.Add(QStringLiteral("-"), QStringLiteral("-"));
    dest.Add(QStringLiteral("Kept"), QStringLiteral("Beholdt"));

    // AssignTo appends copies to `dest`, keeping what is already there. The copies carry every
    // flag but not the Tag, and belong to `dest`.
    source.AssignTo(dest);

    ASSERT_EQ(dest.Count(), 3);
    EXPECT_EQ(dest[0]->Name, QStringLiteral("Kept"));
    TKavDirectoryOperation *copy = dest[1];
    EXPECT_NE(copy, open);
    EXPECT_EQ(copy->Name, QStringLiteral("Open"));
    EXPECT_EQ(copy->Caption, QStringLiteral("Åpne"));
    EXPECT_FALSE(copy->Enabled);
    EXPECT_FALSE(copy->Visible);
    EXPECT_TRUE(copy->Default);
    EXPECT_EQ(copy->Tag, 0);
    EXPECT_EQ(copy->Owner(), &dest);
    EXPECT_EQ(source.Count(), 2);

    dest.Assign(source); // appends again
    EXPECT_EQ(dest.Count(), 5);
    // Assigning a list to itself copies each of the two starting items once, giving 4. The copies
    // made during the call are not copied again.
    source.Assign(source); // onto itself: each copied once
    EXPECT_EQ(source.Count(), 4);
}

TEST(ExplorerOperations, SetOwnerMovesWithoutFreeing)
{
    TKavDirectoryOperations first, second;
    TKavDirectoryOperation *op = first.Add(QStringLiteral("A"), QStringLiteral("A"));
    // Changing the owner moves the operation itself, not a copy, from `first` to `second`.
    op->SetOwner(&second);
    EXPECT_EQ(first.Count(), 0);
    ASSERT_EQ(second.Count(), 1);
    EXPECT_EQ(second[0], op);
    EXPECT_EQ(op->Owner(), &second);

    op->SetOwner(nullptr); // the caller owns it now
    EXPECT_EQ(second.Count(), 0);
    // After SetOwner(nullptr) no list holds the operation, so the unique_ptr takes ownership.
    std::unique_ptr<TKavDirectoryOperation> owned(op);
    EXPECT_EQ(owned->Owner(), nullptr);

    TKavDirectoryOperations third;
    // Insert takes ownership. Inserting at 0 twice puts the later one first: B, then A.
    third.Insert(0, std::move(owned));
    third.Insert(
        0, std::make_unique<TKavDirectoryOperation>(QStringLiteral("B"), QStringLiteral("B")));
    EXPECT_EQ(describe(third), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
}

// ------------------------------------------------------------ comparing

TEST(ExplorerCompare, NamesInNorwegianOrderWithoutRegardToCase)
{
    struct Case
    {
        const char *a;
        const char *b;
        int expected; // ascending
    };
    // Letters are compared without regard to case, with Z before Æ, Ø and Å in that order. Digits
    // compare as characters, so "a2" comes after "a10". A shorter prefix comes first, so "Liste"
    // comes before "lister".
    const std::vector<Case> cases = {
        {"abc", "ABC", 0}, {"Abc", "abd", -1}, {"b", "A", 1},    {"Z", "Æ", -1},
        {"Æ", "Ø", -1},    {"Ø", "Å", -1},     {"å", "Ø", 1},    {"Åse", "Zorro", 1},
        {"øl", "ØL", 0},   {"", "a", -1},      {"a2", "a10", 1}, {"Liste", "lister", -1},
    };
    for (const Case &c : cases) {
        TMemoryEntry a(QString::fromUtf8(c.a)), b(QString::fromUtf8(c.b));
        // Column 0 compares names. Descending gives the negated result, and CompareWith between
        // two entries of the same class gives the same as Compare.
        EXPECT_EQ(a.Compare(&b, 0, true), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(a.Compare(&b, 0, false), -c.expected) << c.a << " / " << c.b << " descending";
        EXPECT_EQ(a.CompareWith(&b, 0, true), c.expected) << c.a << " / " << c.b << " with";
    }
}

TEST(ExplorerCompare, ColumnsCompareSubItemsAndEntriesWithoutTextComeFirst)
{
    struct Case
    {
        const char *what;
        QStringList a;
        QStringList b;
        int column;
        int expected; // ascending
    };
    // Column n compares sub-item n − 1. An entry lacking that sub-item comes first when ascending.
    // Even an empty string counts as present, so {QString()} against {} gives 1.
    const std::vector<Case> cases = {
        {"two sub-items against one, column 2",
         {QStringLiteral("x"), QStringLiteral("y")},
         {QStringLiteral("x")},
         2,
         1},
        {"one against two, column 2",
         {QStringLiteral("x")},
         {QStringLiteral("x"), QStringLiteral("y")},
         2,
         -1},
        {"none on either side", {}, {}, 2, 0},
        {"texts compared case-blind", {QStringLiteral("Ærlig")}, {QStringLiteral("ærlig")}, 1, 0},
        {"texts compared in Norwegian order", {QStringLiteral("Ø")}, {QStringLiteral("Å")}, 1, -1},
        {"an empty text is still a text", {QString()}, {}, 1, 1},
    };
    for (const Case &c : cases) {
        TMemoryEntry a(QStringLiteral("same")), b(QStringLiteral("same"));
        // Both names are "same", so only the sub-items can decide.
        a.SubItems() = c.a;
        b.SubItems() = c.b;
        EXPECT_EQ(a.Compare(&b, c.column, true), c.expected) << c.what;
        EXPECT_EQ(a.Compare(&b, c.column, false), -c.expected) << c.what << " descending";
    }
}

namespace {
// An entry whose class wants to come first whatever is compared.
class TFirstEntry : public TMemoryEntry
{
public:
    using TMemoryEntry::TMemoryEntry;
    // The result ignores the other entry and the column: −1 ascending and 1 descending, whatever
    // is compared.
    int Compare(TKavDirectoryContentObject *, int, bool Ascending) override
    {
        return Ascending ? -1 : 1;
    }
};
} // namespace

TEST(ExplorerCompare, CompareWithLetsTheOtherEntrysClassDecide)
{
    TMemoryEntry plain(QStringLiteral("a"));
    TFirstEntry first(QStringLiteral("z"));
    // CompareWith asks the other entry's class and reverses its answer. `first` says −1 ascending,
    // so `plain` gets 1. Descending, `first` says 1, so `plain` gets −1.
    EXPECT_EQ(plain.CompareWith(&first, 0, true), 1);
    EXPECT_EQ(plain.CompareWith(&first, 0, false), -1);
}

// ------------------------------------------------------------ paths and parents

TEST(ExplorerModel, PathsFollowTheParents)
{
    TMemoryDirectory root(QStringLiteral("A"));
    TMemoryDirectory *b = root.AddSubDirectory(QStringLiteral("B"));
    TMemoryDirectory *c = b->AddSubDirectory(QStringLiteral("C d"));
    TMemoryEntry *x = c->AddContent(QStringLiteral("x"));
    TMemoryEntry loose(QStringLiteral("løs"));
    struct Case
    {
        TKavDirectoryContentObject *entry;
        QString path;
    };
    // A path is the names from the root down, joined with "/". Spaces are kept, and an entry with
    // no parent has just its name as its path.
    const std::vector<Case> cases = {
        {&root, QStringLiteral("A")},    {b, QStringLiteral("A/B")},
        {c, QStringLiteral("A/B/C d")},  {x, QStringLiteral("A/B/C d/x")},
        {&loose, QStringLiteral("løs")},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.entry->GetPath(), k.path);

    b->SetName(QStringLiteral("Bee"));
    // The path is built from the current names, so renaming a directory in the middle changes the
    // paths below it.
    EXPECT_EQ(x->GetPath(), QStringLiteral("A/Bee/C d/x"));
    EXPECT_EQ(x->GetRoot(), &root);
    EXPECT_TRUE(x->IsInside(b));
    // An entry counts as inside itself. A parent is not inside its own child.
    EXPECT_TRUE(x->IsInside(x));
    EXPECT_FALSE(b->IsInside(c));
    EXPECT_EQ(x->FindAncestorOfClass<TKavDirectoryObject>(), c);
    // The search starts at the object itself. `x` is a TMemoryEntry, so it finds itself, while
    // TFirstEntry matches nothing on the way up.
    EXPECT_EQ(x->FindAncestorOfClass<TMemoryEntry>(), x);
    EXPECT_EQ(x->FindAncestorOfClass<TFirstEntry>(), nullptr);
}

TEST(ExplorerModel, ChildrenGoToTheListOfTheirKindAndMoveWithSetParent)
{
    TMemoryDirectory first(QStringLiteral("1")), second(QStringLiteral("2"));
    auto *dir = new TMemoryDirectory(QStringLiteral("d"));
    auto *entry = new TMemoryEntry(QStringLiteral("e"));
    // SetParent sorts the child into the list of its kind: directories into the sub-directories,
    // other entries into the contents.
    dir->SetParent(&first);
    entry->SetParent(&first);
    EXPECT_EQ(first.SubDirectoryNames(), QStringList{QStringLiteral("d")});
    EXPECT_EQ(first.ContentNames(), QStringList{QStringLiteral("e")});

    first.AddChild(entry); // held already: not added twice
    EXPECT_EQ(first.Contents().Count(), 1);

    // Moving an entry takes it out of the old parent's list and puts it into the new one.
    entry->SetParent(&second);
    EXPECT_TRUE(first.Contents().IsEmpty());
    EXPECT_EQ(second.ContentNames(), QStringList{QStringLiteral("e")});
    EXPECT_EQ(entry->Parent(), &second);

    entry->SetParent(nullptr); // detached: ours to free
    EXPECT_TRUE(second.Contents().IsEmpty());
    delete entry;
}

// The list keeps an index of what it holds beside its items: whatever is
// done to it, it answers as a plain scan of its items would.
TEST(ExplorerModel, TheEntryListAnswersAsAScanOfItsItemsWould)
{
    TMemoryEntry a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c")),
        d(QStringLiteral("d"));
    TKavDirectoryContentObject *const all[] = {&a, &b, &c, &d};
    // One step: the operation, the entry, the position (Insert).
    enum Kind { Add, Insert, Remove, Extract, Clear };
    struct Step
    {
        Kind kind;
        TKavDirectoryContentObject *entry = nullptr;
        int at = 0;
    };
    // Each case is a sequence of steps on both the list and the scan. Add may hold an entry twice.
    // Remove takes out the first occurrence and returns its index, or −1. Extract takes out every
    // occurrence and returns how many. Insert at the count appends.
    const std::vector<std::vector<Step>> cases = {
        {{Add, &a}, {Add, &b}, {Add, &c}, {Extract, &c}, {Extract, &a}, {Add, &a}},
        {{Add, &a}, {Add, &b}, {Add, &a}, {Extract, &a}, {Add, &c}},
        {{Add, &a}, {Add, &b}, {Add, &a}, {Remove, &a}, {Remove, &a}, {Remove, &a}},
        {{Add, &a}, {Add, &b}, {Insert, &c, 0}, {Insert, &b, 3}, {Extract, &b}, {Extract, &b}},
        {{Add, &a}, {Add, &b}, {Add, &c}, {Remove, &b}, {Insert, &b, 1}, {Extract, &c}},
        {{Add, &a}, {Add, &a}, {Clear}, {Add, &b}, {Extract, &a}, {Add, &a}},
        {{Add, &d}, {Extract, &d}, {Extract, &d}, {Remove, &d}, {Insert, &d, 0}},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        TKavDirectoryContentObjectList list;
        QList<TKavDirectoryContentObject *> scan;
        for (size_t i = 0; i < cases[n].size(); ++i) {
            const Step &step = cases[n][i];
            switch (step.kind) {
            case Add:
                // Every step is applied to both `list` and the plain QList `scan`, which serves as
                // the reference.
                list.Add(step.entry);
                scan.append(step.entry);
                break;
            case Insert:
                list.Insert(step.at, step.entry);
                scan.insert(step.at, step.entry);
                break;
            case Remove: {
                // Remove returns the index the entry had, which is also the position at which the
                // scan drops it. −1 means it was not held and nothing is removed.
                const int at = int(scan.indexOf(step.entry));
                EXPECT_EQ(list.Remove(step.entry), at) << "case " << n << " step " << i;
                if (at >= 0)
                    scan.removeAt(at);
                break;
            }
            case Extract:
                // removeAll returns how many occurrences were dropped, which Extract must match.
                EXPECT_EQ(list.Extract(step.entry), int(scan.removeAll(step.entry)))
                    << "case " << n << " step " << i;
                break;
            case Clear:
                list.Clear();
                scan.clear();
                break;
            }
            // A mismatch stops the case, since later steps would only repeat the error.
            ASSERT_EQ(list.AsList(), scan) << "case " << n << " step " << i;
            // All four entries are checked after every step, including those not in the list. That
            // way an entry left behind in the index is also caught.
            for (TKavDirectoryContentObject *e : all) {
                EXPECT_EQ(list.IndexOf(e), int(scan.indexOf(e)))
                    << "case " << n << " step " << i << " " << e->GetName().toStdString();
                EXPECT_EQ(list.Contains(e), scan.contains(e))
                    << "case " << n << " step " << i << " " << e->GetName().toStdString();
            }
        }
    }
}

TEST(ExplorerModel, ReadingAgainKeepsTheOrderAndTheListsInStep)
{
    TMemoryDirectory dir(QStringLiteral("d"));
    for (const char *name : {"e1", "e2", "e3", "e4"})
        dir.PlanContent(QString::fromUtf8(name));
    for (const char *name : {"s1", "s2"})
        dir.PlanSubDirectory(QString::fromUtf8(name));
    // For every position, the index must give that same position back and must contain the entry
    // at it.
    const auto inStep = [&](const TKavDirectoryContentObjectList &list) {
        for (int i = 0; i < list.Count(); ++i)
            if (list.IndexOf(list[i]) != i || !list.Contains(list[i]))
                return false;
        return true;
    };
    // Each pass resets both read flags, so both lists are read again. The new lists keep the
    // planned order, and their indexes must agree with them.
    for (int read = 0; read < 3; ++read) {
        dir.SetContentsRead(false);
        dir.SetSubDirectoriesRead(false);
        dir.EnsureContents();
        dir.EnsureSubDirectories();
        EXPECT_EQ(dir.ContentNames(), (QStringList{QStringLiteral("e1"), QStringLiteral("e2"),
                                                   QStringLiteral("e3"), QStringLiteral("e4")}));
        EXPECT_EQ(dir.SubDirectoryNames(),
                  (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
        EXPECT_TRUE(inStep(dir.Contents()));
        EXPECT_TRUE(inStep(dir.SubDirectories()));
    }
    // Three passes mean three reads of the contents.
    EXPECT_EQ(dir.ContentReads, 3);

    // Added twice: held once. Freed from the middle: the rest move up.
    TKavDirectoryContentObject *e2 = dir.Entry(QStringLiteral("e2"));
    TKavDirectoryContentObject *e4 = dir.Entry(QStringLiteral("e4"));
    // Adding an entry the directory already holds leaves the count at 4.
    dir.AddChild(e4);
    EXPECT_EQ(dir.Contents().Count(), 4);
    // Freeing `e2` from the middle takes it out of the list. `e4` moves up from index 3 to 2.
    delete e2;
    EXPECT_EQ(dir.ContentNames(),
              (QStringList{QStringLiteral("e1"), QStringLiteral("e3"), QStringLiteral("e4")}));
    EXPECT_EQ(dir.Contents().IndexOf(e4), 2);
    EXPECT_TRUE(inStep(dir.Contents()));
    // Moved to another directory: gone from this one's list and index.
    TMemoryDirectory other(QStringLiteral("o"));
    // The move takes `e4` out of `dir`'s list and index and puts it at index 0 in `other`.
    e4->SetParent(&other);
    EXPECT_FALSE(dir.Contents().Contains(e4));
    EXPECT_EQ(dir.Contents().IndexOf(e4), -1);
    EXPECT_EQ(other.Contents().IndexOf(e4), 0);
    EXPECT_TRUE(inStep(dir.Contents()));
}

TEST(ExplorerModel, FreeingADirectoryFreesContentsThenSubDirectories)
{
    QStringList order;
    class TLoggedEntry : public TMemoryEntry
    {
    public:
        TLoggedEntry(const QString &name, QStringList &log) : TMemoryEntry(name), m_log(log) {}
        ~TLoggedEntry() override { m_log << GetName(); }

    private:
        QStringList &m_log;
    };
    class TLoggedDirectory : public TMemoryDirectory
    {
    public:
        TLoggedDirectory(const QString &name, QStringList &log) : TMemoryDirectory(name), m_log(log)
        {}
        ~TLoggedDirectory() override { m_log << GetName(); }

    private:
        QStringList &m_log;
    };

    // `sub` is attached first, then `x`, then `y`. The log shows in which order they are freed.
    auto *top = new TLoggedDirectory(QStringLiteral("top"), order);
    (new TLoggedDirectory(QStringLiteral("sub"), order))->SetParent(top);
    (new TLoggedEntry(QStringLiteral("x"), order))->SetParent(top);
    (new TLoggedEntry(QStringLiteral("y"), order))->SetParent(top);
    // The handle of `sub` outlives the delete and shows that the sub-directory was freed too.
    IKavDirectoryContentObjectPtr handle = top->GetSubDirectory(0)->AsInterface();
    delete top;
    // TLoggedDirectory's destructor body runs before the base destructors free the children, so
    // "top" comes first. The contents follow in reverse order of attaching, y then x, and the
    // sub-directories come last.
    EXPECT_EQ(order, (QStringList{QStringLiteral("top"), QStringLiteral("y"), QStringLiteral("x"),
                                  QStringLiteral("sub")}));
    EXPECT_FALSE(handle->IsValid());
}

// ------------------------------------------------------------ image lists

TEST(ExplorerModel, ImageListsAreInheritedFromTheParentsUntilSwitchedOff)
{
    auto large =
        std::make_shared<TKavImageList>(TKavImageList{QImage(32, 32, QImage::Format_ARGB32)});
    auto small =
        std::make_shared<TKavImageList>(TKavImageList{QImage(16, 16, QImage::Format_ARGB32)});
    TMemoryDirectory root(QStringLiteral("Rot"));
    root.SetLargeImages(large);
    root.SetSmallImages(small);
    TMemoryDirectory *middle = root.AddSubDirectory(QStringLiteral("M"));
    TMemoryEntry *x = middle->AddContent(QStringLiteral("x"));

    // `x` and M have no lists of their own, so both lists are found by climbing to the root. No
    // directory has state images, so that one stays nullptr.
    EXPECT_EQ(x->GetLargeImages(), large);
    EXPECT_EQ(x->GetSmallImages(), small);
    EXPECT_EQ(x->GetStateImages(), nullptr);

    // With inheriting switched off at M, the climb stops there. M and everything below it then see
    // no lists from the root.
    middle->SetInheritImages(false); // the climb stops at M
    EXPECT_EQ(x->GetLargeImages(), nullptr);
    EXPECT_EQ(middle->GetSmallImages(), nullptr);

    auto own = std::make_shared<TKavImageList>();
    x->SetSmallImages(own);
    x->SetInheritImages(false);
    // `x` now has its own small list and inherits nothing, so its large list is nullptr.
    EXPECT_EQ(x->GetSmallImages(), own);
    EXPECT_EQ(x->GetLargeImages(), nullptr);
}

// ------------------------------------------------------------ lazy reads

TEST(ExplorerModel, CountsReadOnceWhenTheReadIsDoneAndAgainWhenNot)
{
    struct Case
    {
        bool done;
        int readsAfterThreeCounts;
        int entriesAfterThreeCounts; // counting never discards
    };
    // When the read is done, three counts read once and give 2 entries. When it is not done, every
    // count reads again and adds the two planned entries each time without discarding: 3 reads and
    // 3 × 2 = 6 entries.
    const std::vector<Case> cases = {{true, 1, 2}, {false, 3, 6}};
    for (const Case &c : cases) {
        TMemoryDirectory dir(QStringLiteral("d"));
        dir.ReadsDone = c.done;
        dir.PlanContent(QStringLiteral("a"));
        dir.PlanContent(QStringLiteral("b"));
        dir.PlanSubDirectory(QStringLiteral("s"));
        EXPECT_EQ(dir.ContentReads, 0) << "nothing is read before it is asked for";
        int count = 0;
        for (int i = 0; i < 3; ++i)
            count = dir.GetContentCount();
        EXPECT_EQ(dir.ContentReads, c.readsAfterThreeCounts) << "done " << c.done;
        EXPECT_EQ(count, c.entriesAfterThreeCounts) << "done " << c.done;
        EXPECT_EQ(dir.ContentsRead(), c.done);
        EXPECT_EQ(dir.SubDirectoryReads, 0) << "the contents' read leaves the sub-directories";
        // Only here is the sub-directory list read, apart from the contents, giving its one
        // planned directory.
        EXPECT_EQ(dir.GetSubDirectoryCount(), 1);
    }
}

TEST(ExplorerModel, EnsureDiscardsWhatWasAttachedBeforeTheFirstSuccessfulRead)
{
    TMemoryDirectory dir(QStringLiteral("d"));
    dir.PlanContent(QStringLiteral("lest"));
    QList<IKavDirectoryContentObjectPtr> before;
    // These entries are attached by hand before any read of the contents has succeeded.
    for (const char *name : {"1", "2", "3"}) {
        auto *e = new TMemoryEntry(QString::fromUtf8(name));
        e->SetParent(&dir);
        before << e->AsInterface();
    }
    ASSERT_FALSE(dir.ContentsRead());

    // The first successful read discards the entries attached before it, then reads the planned
    // one.
    dir.EnsureContents();

    for (const auto &h : before)
        EXPECT_FALSE(h->IsValid()) << "the three entries are freed";
    EXPECT_EQ(dir.ContentNames(), QStringList{QStringLiteral("lest")});
    EXPECT_EQ(dir.ContentReads, 1);

    IKavDirectoryContentObjectPtr read = dir.GetContent(0)->AsInterface();
    dir.EnsureContents(); // read and done: nothing happens
    EXPECT_TRUE(read->IsValid());
    EXPECT_EQ(dir.ContentReads, 1);
}

TEST(ExplorerModel, EnsureReadsAgainAtEveryCallWhileTheReadIsNotDone)
{
    TMemoryDirectory dir(QStringLiteral("d"));
    // With ReadsDone false the read is never marked done, so every Ensure call reads again.
    dir.ReadsDone = false;
    dir.PlanSubDirectory(QStringLiteral("s"));
    dir.EnsureSubDirectories();
    IKavDirectoryContentObjectPtr first = dir.GetSubDirectory(0)->AsInterface();
    dir.EnsureSubDirectories();
    // The second read has discarded the directory from the first read, and the list still holds
    // only one `s`.
    EXPECT_FALSE(first->IsValid()) << "the previous read's entry is discarded";
    EXPECT_EQ(dir.SubDirectoryNames(), QStringList{QStringLiteral("s")});
    EXPECT_EQ(dir.SubDirectoryReads, 2);
}

TEST(ExplorerModel, AReadThatRaisesCanBeRepeated)
{
    TMemoryDirectory dir(QStringLiteral("d"));
    bool fail = true;
    // The read throws while `fail` is set, so the first Ensure fails and the second one succeeds.
    dir.OnReadContents = [&fail](TMemoryDirectory &) {
        if (fail)
            throw EKavError(QStringLiteral("Lesefeil"));
    };
    EXPECT_EQ(messageOf([&] { dir.EnsureContents(); }), QStringLiteral("Lesefeil"));
    // The failed read leaves the contents unread, so the next Ensure tries again. ContentReads
    // counts both attempts: 2.
    EXPECT_FALSE(dir.ContentsRead());
    fail = false;
    dir.EnsureContents();
    EXPECT_TRUE(dir.ContentsRead());
    EXPECT_EQ(dir.ContentReads, 2);
}

// ------------------------------------------------------------ handles

TEST(ExplorerHandles, AHandleOutlivesItsEntry)
{
    // The handle is declared outside the block, so it outlives both `dir` and `x`.
    IKavDirectoryContentObjectPtr handle;
    {
        TMemoryDirectory dir(QStringLiteral("d"));
        TMemoryEntry *x = dir.AddContent(QStringLiteral("x"));
        handle = x->AsInterface();
        EXPECT_EQ(handle->GetContentObject(), x);
        EXPECT_EQ(KavContentObjectOrNull(handle), x);
        // AsInterface and Handle give the same handle object.
        EXPECT_EQ(handle, x->Handle());
    }
    EXPECT_FALSE(handle->IsValid());
    EXPECT_EQ(KavContentObjectOrNull(handle), nullptr);
    EXPECT_EQ(KavContentObjectOrNull(nullptr), nullptr);
    // After the entry is freed, reading through the handle throws instead of returning a pointer.
    // KavContentObjectOrNull gives nullptr instead.
    EXPECT_EQ(messageOf([&] { handle->GetContentObject(); }),
              QStringLiteral("Objektet eksisterer ikke lenger"));
    // Constructing the handle class with no entry fails an assertion, which is thrown as an error.
    EXPECT_EQ(messageOf([] { TKavDirectoryContentObjectImp none(nullptr); }),
              QStringLiteral("Assertion failure"));
}

TEST(ExplorerModel, AssertionsOfTheTree)
{
    TMemoryDirectory root(QStringLiteral("Rot"));
    TMemoryDirectory *child = root.AddSubDirectory(QStringLiteral("Barn"));
    TKavDirectoryController controller;
    // Only a root may be given a directory controller. A child is refused with the message shown,
    // which is compared as it stands.
    EXPECT_EQ(messageOf([&] { child->SetDirectoryController(&controller); }),
              QStringLiteral("Can not assign directory-controller to child node"));
    // Without a content controller class, the directory cannot make a controller and throws when
    // asked for one.
    child->SetContentControllerClass(nullptr);
    EXPECT_EQ(messageOf([&] { child->GetContentController(); }),
              QStringLiteral("No controller class assignd to directory object"));
}

TEST(ExplorerModel, TheDirectorysContentControllerClassMakesTheController)
{
    class TOwnController : public TKavDirectoryContentController
    {
    public:
        TOwnController() { GetOperations()->Add(QStringLiteral("Ny"), QStringLiteral("Ny")); }
    };
    TMemoryDirectory dir(QStringLiteral("d"));
    // By default the directory makes a base content controller that points back at it.
    auto base = dir.GetContentController();
    EXPECT_NE(dynamic_cast<TKavDirectoryContentController *>(base.get()), nullptr);
    EXPECT_EQ(base->GetDirectory(), &dir);
    // With no viewer keeping one alive, every request makes a new controller.
    EXPECT_NE(dir.GetContentController(), base) << "without viewers each request makes one";

    // The class set here decides which type GetContentController makes. TOwnController adds one
    // operation in its constructor, so a count of 1 shows that it was used.
    dir.SetContentControllerClass(KavContentControllerClass<TOwnController>());
    auto own = dir.GetContentController();
    EXPECT_NE(dynamic_cast<TOwnController *>(own.get()), nullptr);
    EXPECT_EQ(own->GetOperations()->Count(), 1);
}
