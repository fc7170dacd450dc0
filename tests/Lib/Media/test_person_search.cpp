// The person search binds its text as a pattern: "%" and "_" are wildcards,
// a quote is a quote and a backslash an ordinary character. It finds the
// persons of the universe and those shared by every museum, no others.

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
        "('AnneXBerg', 4711), ('Anne Berg', 4712); "
        "delete from kav_felles.person where navn = 'Anne Felles'; "
        "insert into kav_felles.person (navn, museums_id) values ('Anne Felles', null)"));
    auto services = servicesFor(QStringLiteral("kav_lesar"));
    // Of the persons made here (other tests make persons shared by every museum too).
    const QStringList made = {"Anne%Berg", "Anne_X",    "O'Brien",    "C:\\dir",
                              "AnneXBerg", "Anne Berg", "Anne Felles"};
    const auto names = [&](const QString &text) {
        QStringList found;
        auto query = services->OpenDataSet(KavPersonSearchStatement(text, kUniverse));
        for (; !query->Eof(); query->Next())
            if (made.contains(query->Field(QStringLiteral("navn")).toString()))
                found << query->Field(QStringLiteral("navn")).toString();
        found.sort();
        return found;
    };
    const struct
    {
        QString text;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("anne"), {"Anne Felles", "Anne%Berg", "AnneXBerg", "Anne_X"}},
        {QStringLiteral("%"),
         {"Anne Felles", "Anne%Berg", "AnneXBerg", "Anne_X", "C:\\dir", "O'Brien"}},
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
