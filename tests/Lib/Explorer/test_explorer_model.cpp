#include "tests/Lib/Explorer/MemoryDirectories.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

TEST(ExplorerModel, PathOfNestedEntries)
{
    TMemoryDirectory root(QStringLiteral("A"));
    TMemoryEntry *x = root.AddSubDirectory(QStringLiteral("B"))->AddContent(QStringLiteral("x"));
    EXPECT_EQ(x->GetPath(), QStringLiteral("A/B/x"));
}
