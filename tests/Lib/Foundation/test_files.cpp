#include "Lib/Foundation/Kav_Misc.h"
#include "Lib/Foundation/L1FileEx.h"
#include "Lib/Foundation/L1String.h"
#include "Platform/KavExceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

TEST(Files, ListFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *name : {"photo.raw.tif", "b.TIF", "notes", ".hidden.tif"})
        writeFile(dir.filePath(name), "x");
    QDir(dir.path()).mkdir("sub.tif");

    struct Case
    {
        QString mask;
        bool fullPath, withExtension;
        QStringList names;
    } cases[] = {
        {"*.tif", false, true, {".hidden.tif", "b.TIF", "photo.raw.tif", "sub.tif"}},
        {"*.tif", false, false, {".hidden", "b", "photo", "sub"}},
        {"*.*", false, true, {".hidden.tif", "b.TIF", "notes", "photo.raw.tif", "sub.tif"}},
        {"photo*", true, false, {dir.path() + "/photo"}},
        {"*.jpg", false, true, {}},
    };
    for (const auto &c : cases) {
        QStringList list{"kept"};
        EXPECT_EQ(L1ListFiles(dir.path(), c.mask, c.fullPath, c.withExtension, list),
                  c.names.size());
        EXPECT_EQ(list, QStringList{"kept"} + c.names) << c.mask.toStdString();
    }
    QStringList list;
    EXPECT_EQ(L1ListFiles(dir.filePath("missing"), "*", false, true, list), 0);
}

TEST(Files, FileToString)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.xml"), "<a>ø</a>\n");
    EXPECT_EQ(L1FileToString(dir.filePath("a.xml")), "<a>ø</a>\n");
    EXPECT_THROW(L1FileToString(dir.filePath("missing")), EKavError);
}

TEST(Files, MoveFile)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b");
    writeFile(a, "first");
    KavMoveFile(a, b, false);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(readFile(b), "first");

    // An existing target is kept unless replacing is asked for.
    writeFile(a, "second");
    try {
        KavMoveFile(a, b, false);
        FAIL() << "no exception";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().startsWith("Noe gikk galt under flytting av fil fra: " + a +
                                           " til: " + b + "\n\n"))
            << e.message().toStdString();
        EXPECT_GT(e.message().size(),
                  QString("Noe gikk galt under flytting av fil fra:  til: \n\n").size() + a.size() +
                      b.size());
    }
    EXPECT_EQ(readFile(b), "first");
    EXPECT_EQ(readFile(a), "second");
    KavMoveFile(a, b, true);
    EXPECT_EQ(readFile(b), "second");

    EXPECT_THROW(KavMoveFile(dir.filePath("missing"), b, true), EKavError);
    EXPECT_EQ(readFile(b), "second");
}
