#include "tests/Lib/Explorer/FakeViewer.h"
#include "tests/Lib/Explorer/MemoryDirectories.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

TEST(ExplorerControllers, ViewerShowsTheRoot)
{
    TKavDirectoryController controller;
    auto root = std::make_unique<TMemoryDirectory>(QStringLiteral("Rot"));
    root->AddContent(QStringLiteral("x"));
    controller.SetRootDirectory(std::move(root));
    TFakeViewer viewer;
    viewer.SetDirectoryController(&controller);
    EXPECT_EQ(viewer.Items, QStringList{QStringLiteral("x")});
}
