/*
 * Tests file helpers on temporary folders: listing by mask, reading a file into a string, moving
 * with and without replacing, and handing files to the desktop. writeFile and readFile from the
 * test support set up contents and read them back.
 */
#include "Lib/Foundation/Kav_Misc.h"
#include "Lib/Foundation/L1FileEx.h"
#include "Lib/Foundation/L1String.h"
#include "Platform/KavExceptions.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

TEST(Files, ListFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A hidden file, an upper-case extension, a name with two dots and a folder with a file-like
    // name test what the mask catches.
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
        // L1ListFiles appends to the list rather than replacing it, and its return value counts
        // only the new names.
        QStringList list{"kept"};
        EXPECT_EQ(L1ListFiles(dir.path(), c.mask, c.fullPath, c.withExtension, list),
                  c.names.size());
        EXPECT_EQ(list, QStringList{"kept"} + c.names) << c.mask.toStdString();
    }
    QStringList list;
    // A missing folder gives 0.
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
        // The message must run past the fixed text and both paths, so some reason follows the
        // blank line.
        EXPECT_GT(e.message().size(),
                  QString("Noe gikk galt under flytting av fil fra:  til: \n\n").size() + a.size() +
                      b.size());
    }
    EXPECT_EQ(readFile(b), "first");
    EXPECT_EQ(readFile(a), "second");
    KavMoveFile(a, b, true);
    EXPECT_EQ(readFile(b), "second");

    // A missing source throws even with replacing on, and leaves the target unchanged.
    EXPECT_THROW(KavMoveFile(dir.filePath("missing"), b, true), EKavError);
    EXPECT_EQ(readFile(b), "second");
}

// Handing a file to the desktop answers whether anything was started, so the
// caller can tell the user when nothing was.
TEST(Files, ShellOpenAnswersWhetherSomethingOpened)
{
    QTemporaryDir dir;
    const auto executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // A program that starts, in its own folder: it leaves a mark there.
    const QString program = dir.filePath("merk.sh");
    // touch uses a relative name, so the mark appears in dir only if the program runs with its own
    // folder as the working directory.
    writeFile(program, "#!/bin/sh\ntouch merka\n");
    ASSERT_TRUE(QFile::setPermissions(program, executable));
    EXPECT_TRUE(KavShellOpenInFolder(program));
    // The program runs on its own, so the test polls for the mark for up to 20 seconds.
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(dir.filePath("merka")) && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    EXPECT_TRUE(QFile::exists(dir.filePath("merka")));

    // Nothing opened: a program that cannot start, a file that is not there.
    const QString broken = dir.filePath("ødelagt");
    // The file is executable but not a program that can start, and both calls must return false,
    // as they do for a missing file.
    writeFile(broken, "ikkje eit program");
    ASSERT_TRUE(QFile::setPermissions(broken, executable));
    EXPECT_FALSE(KavShellOpen(broken));
    EXPECT_FALSE(KavShellOpenInFolder(broken));
    EXPECT_FALSE(KavShellOpen(dir.filePath("finst-ikkje.pdf")));
    EXPECT_FALSE(KavShellOpenInFolder(dir.filePath("finst-ikkje.pdf")));
    EXPECT_EQ(KavShellOpenFailedText(QStringLiteral("/tmp/x.pdf")),
              QStringLiteral("Kunne ikke åpne «/tmp/x.pdf». Finnes den, og har maskinen et "
                             "program som kan åpne den?"));
}
