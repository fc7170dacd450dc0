/*
 * Checks that the program version is the KAV_VERSION the build defines and not empty, and that a
 * failed KAV_ASSERT raises EKavAssertion carrying its message, source file and line.
 */
#include "Lib/Foundation/KavVersion.h"
#include "Platform/KavExceptions.h"

#include <gtest/gtest.h>

TEST(Version, IsTheBuiltProjectVersion)
{
    EXPECT_EQ(kav::programVersion(), QStringLiteral(KAV_VERSION));
    EXPECT_FALSE(kav::programVersion().isEmpty());
}

TEST(Exceptions, AssertionCarriesFileAndLine)
{
    try {
        // The condition is false, so the assertion must throw; the reported file must be this one.
        KAV_ASSERT(1 + 1 == 3, "sum is wrong");
        FAIL() << "no exception";
    } catch (const kav::EKavAssertion &e) {
        EXPECT_EQ(e.message(), "sum is wrong");
        EXPECT_TRUE(QString::fromUtf8(e.file()).endsWith("test_version.cpp"));
        EXPECT_GT(e.line(), 0);
    }
    EXPECT_EQ(kav::EKavAbort().message(), QStringLiteral("Operasjon avbrutt."));
}
