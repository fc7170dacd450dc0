/*
 * Tests the text helpers for case-insensitive comparison, substrings, splitting and boolean
 * parsing, each against a table of inputs and expected results.
 */
#include "Lib/Foundation/L1String.h"
#include "Platform/KavExceptions.h"

#include <gtest/gtest.h>

using namespace kav;

TEST(L1String, EndsAndSameText)
{
    // Case is ignored only for ASCII letters, so "ØÅ" does not end "æøå". An empty ending matches
    // anything.
    struct Case
    {
        QString s, ending;
        bool ends;
    } cases[] = {
        {"abc", "ABC", true}, {"bc", "abc", false}, {"photo.TIF", ".tif", true},
        {"abc", "", true},    {"", "a", false},     {"æøå", "ØÅ", false}, // ASCII letters only
    };
    for (const auto &c : cases)
        EXPECT_EQ(L1EndsText(c.s, c.ending), c.ends)
            << c.s.toStdString() << " / " << c.ending.toStdString();
    EXPECT_TRUE(L1SameText("Skjema__Felt", "SKJEMA__FELT"));
    EXPECT_FALSE(L1SameText("a", "ab"));
}

TEST(L1String, Pieces)
{
    // The start index counts from 1: 3 in "abcdef" gives "cdef". Both 0 and 1 give the whole
    // string, and a start past the end gives "".
    EXPECT_EQ(L1CopyFrom("abcdef", 3), "cdef");
    EXPECT_EQ(L1CopyFrom("abc", 0), "abc");
    EXPECT_EQ(L1CopyFrom("abc", 9), "");
    EXPECT_EQ(L1RightStr("abcdef", 2), "ef");
    // The count is clamped: 5 of "ab" gives "ab", and a negative count gives "".
    EXPECT_EQ(L1RightStr("ab", 5), "ab");
    EXPECT_EQ(L1RightStr("ab", -1), "");
    EXPECT_EQ(L1TextBefore("id#42#", "#"), "id");
    EXPECT_EQ(L1TextBefore("abc", "x"), "abc");
    EXPECT_EQ(L1TextBefore("abc", ""), "abc");
    EXPECT_EQ(L1IncludeTrailingBackslash("/tmp"), "/tmp/");
    EXPECT_EQ(L1IncludeTrailingBackslash("/tmp/"), "/tmp/");
}

TEST(L1String, SplitFirst)
{
    QString head, tail;
    // The split is at the first character from any of the delimiters, here ';' at index 1.
    EXPECT_TRUE(L1SplitFirst("a;b,c", ",;", head, tail));
    EXPECT_EQ(head, "a");
    EXPECT_EQ(tail, "b,c");
    // With no delimiter present, it returns false, head takes the whole text and tail is cleared.
    EXPECT_FALSE(L1SplitFirst("abc", ",", head, tail));
    EXPECT_EQ(head, "abc");
    EXPECT_EQ(tail, "");
}

TEST(L1String, Split)
{
    // A trailing delimiter adds no empty part, and neither does a trailing blank part ("a, "). "b
    // " keeps its space, and "," alone gives one empty part. The list is replaced and the count
    // returned.
    struct Case
    {
        QString s;
        QStringList parts;
    } cases[] = {
        {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b"}},
        {"a, ", {"a"}},
        {"a,b ", {"a", "b "}},
        {"", {}},
        {",", {""}},
        {"1#2#3#", {"1", "2", "3"}},
    };
    for (const auto &c : cases) {
        QStringList list{"stale"};
        // '#' is the delimiter when the text contains one; otherwise ','.
        const QChar delimiter = c.s.contains('#') ? QChar('#') : QChar(',');
        EXPECT_EQ(L1Split(list, c.s, delimiter), c.parts.size()) << c.s.toStdString();
        EXPECT_EQ(list, c.parts) << c.s.toStdString();
    }
}

TEST(L1String, StrToBool)
{
    struct Case
    {
        QString s;
        bool value;
        bool ok;
    } cases[] = {
        {"yes", true, true}, {"TRUE", true, true},   {"1", true, true},
        {"No", false, true}, {"false", false, true}, {"0", false, true},
        {"2", false, false}, {"", false, false},     {" 1", false, false},
    };
    for (const auto &c : cases) {
        // ok starts opposite to the expected result, proving the call always sets it.
        bool ok = !c.ok;
        EXPECT_EQ(L1TryStrToBool(c.s, ok), c.value) << c.s.toStdString();
        EXPECT_EQ(ok, c.ok) << c.s.toStdString();
    }
    // Unlike the Try form, L1StrToBool throws on text it cannot read.
    EXPECT_TRUE(L1StrToBool("Yes"));
    try {
        L1StrToBool("2");
        FAIL() << "no exception";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), "Couldn't cast 2 to boolean.");
    }
}
