#include "Lib/Explorer/KAV_ExplorerDragObjects.h"
#include "tests/Lib/Explorer/MemoryDirectories.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

TEST(ExplorerDrag, CarriesHandles)
{
    TMemoryDirectory root(QStringLiteral("Rot"));
    TMemoryEntry *x = root.AddContent(QStringLiteral("x"));
    TKavDirectoryObjectDragObject drag(nullptr, TShiftStateFlag::ssRight);
    drag.AddObjects({x});
    EXPECT_EQ(drag.Objects().Count(), 1);
}
