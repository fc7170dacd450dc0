// The person search binds its text as a pattern: "%" and "_" are wildcards,
// a quote is a quote and a backslash an ordinary character.

#include "Lib/Media/KAV_PersonSearchController.h"
#include "tests/Lib/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

namespace kav::test {

TEST(PersonSearch, TheTextIsAPatternWithWildcardsAndALiteralBackslash)
{
    constexpr int kUniverse = 4711;
    TestDatabase &db = TestDatabase::shared();
    db.exec(QStringLiteral(
        "delete from kav_felles.person where museums_id = 4711; "
        "insert into kav_felles.person (navn, museums_id) values "
        "('Anne%Berg', 4711), ('Anne_X', 4711), ('O''Brien', 4711), ('C:\\dir', 4711), "
        "('AnneXBerg', 4711), ('Anne Berg', 4712)"));
    auto services = servicesFor(QStringLiteral("kav_lesar"));
    const auto names = [&](const QString &text) {
        QStringList found;
        auto query = services->OpenDataSet(KavPersonSearchStatement(text, kUniverse));
        for (; !query->Eof(); query->Next())
            found << query->Field(QStringLiteral("navn")).toString();
        found.sort();
        return found;
    };
    const struct
    {
        QString text;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("%"), {"Anne%Berg", "AnneXBerg", "Anne_X", "C:\\dir", "O'Brien"}},
        {QStringLiteral("e_b"), {"Anne%Berg", "AnneXBerg"}},
        {QStringLiteral("'"), {"O'Brien"}},
        {QStringLiteral("\\"), {"C:\\dir"}},
        {QStringLiteral(":\\D"), {"C:\\dir"}},
        {QStringLiteral("anne berg"), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(names(c.text), c.expected) << c.text.toStdString();
}

} // namespace kav::test
