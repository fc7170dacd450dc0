// The folder watch: folder names, refusals, one message per burst, the
// subtree with folders made later, restarts, a removed folder, the filters'
// inotify events, and a watch that goes while its message is on the way.

#include "Lib/Media/DirWatch.h"
#include "Lib/Services/KavWorker.h"
#include "Platform/KavExceptions.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHelpers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/inotify.h>

using namespace kav;
using namespace kav::test;

namespace {

struct Watched
{
    // Removed together with its contents when the Watched object is destroyed, so every test
    // starts from an empty folder that no other test shares.
    QTemporaryDir dir;
    TDirectoryWatch watch;
    // Counts each delivered changed signal. waitForChanges compares against this running total, so
    // its argument is cumulative and not a number of new changes.
    int changes = 0;
    QStringList gone;
    Watched()
    {
        // The lambdas capture this without a context object. Qt drops them when watch, the sender,
        // is destroyed, and that happens before the rest of the Watched object goes.
        QObject::connect(&watch, &TDirectoryWatch::changed, [this] { ++changes; });
        QObject::connect(&watch, &TDirectoryWatch::directoryGone,
                         [this](const QString &d) { gone.append(d); });
    }
    // Only joins the name to the folder with one slash and never checks that the result exists,
    // which is how the missing-folder test gets its path.
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    bool waitForChanges(int n)
    {
        // qWaitFor keeps the event loop running, and that is what lets signals posted from the
        // watch thread arrive. It returns false after 20000 ms, which the callers' ASSERTs turn
        // into a failure.
        return QTest::qWaitFor([&] { return changes >= n; }, 20000);
    }
};

} // namespace

TEST(DirWatch, FolderIsStoredWithOneSlashAndTheSameFolderChangesNothing)
{
    Watched w;
    EXPECT_TRUE(w.watch.Directory().isEmpty());
    EXPECT_FALSE(w.watch.Active());
    w.watch.SetDirectory(w.dir.path());
    // The folder is stored with a trailing slash added.
    EXPECT_EQ(w.watch.Directory(), w.dir.path() + "/");
    w.watch.SetActive(true);
    EXPECT_EQ(w.watch.ThreadStarts(), 1);
    w.watch.SetDirectory(w.dir.path() + "/");
    // The same folder given again with its slash compares equal to the stored one, so the thread
    // is not restarted and the count stays at 1.
    EXPECT_EQ(w.watch.ThreadStarts(), 1);
}

TEST(DirWatch, AMissingFolderIsRefusedAndNothingChanges)
{
    Watched w;
    const QString missing = w.path("finnes-ikke");
    // The message carries the trailing slash, so the folder is normalised before it is checked.
    EXPECT_EQ(messageOf([&] { w.watch.SetDirectory(missing); }),
              QStringLiteral("Invalid Directory: ") + missing + "/");
    EXPECT_TRUE(w.watch.Directory().isEmpty());
    // Switching on without a folder is refused too, and the watch stays off.
    EXPECT_EQ(messageOf([&] { w.watch.SetActive(true); }), QStringLiteral("Invalid Directory: "));
    EXPECT_FALSE(w.watch.Active());
}

TEST(DirWatch, ABurstOfFilesIsOneMessage)
{
    Watched w;
    w.watch.SetNotifyFilters(TNotifyFilter::nfFilename);
    w.watch.SetDirectory(w.dir.path());
    w.watch.SetActive(true);
    {
        // Deliveries held: whatever the thread sees meanwhile is one message.
        KavHoldDeliveries hold;
        for (int i = 0; i < 50; ++i)
            writeFile(w.path(QStringLiteral("f%1.tif").arg(i)), "x");
        // Waits until the thread has counted all 50 events while the hold keeps any of them from
        // reaching the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.watch.Stats().eventsSeen >= 50; }, 20000));
        EXPECT_EQ(w.changes, 0);
    }
    // Leaving the hold's scope releases deliveries. The 50 events were merged into one posted
    // message, so changes is exactly 1 and not 50.
    ASSERT_TRUE(w.waitForChanges(1));
    EXPECT_EQ(w.changes, 1);
    EXPECT_EQ(w.watch.Stats().posted, 1);
}

TEST(DirWatch, ASubtreeWatchSeesFoldersMadeLater)
{
    Watched w;
    // These folders exist before the watch starts, so the first change shows that the subtree
    // already present is covered.
    QDir(w.dir.path()).mkpath("a/b");
    w.watch.SetWatchSubDirs(true);
    w.watch.SetDirectory(w.dir.path());
    w.watch.SetActive(true);
    writeFile(w.path("a/b/eldre.tif"), "x");
    ASSERT_TRUE(w.waitForChanges(1));
    QDir(w.dir.path()).mkdir("ny");
    ASSERT_TRUE(w.waitForChanges(2));
    // A file inside a folder made after the start still counts, so the new folder got its own
    // watch when it appeared.
    writeFile(w.path("ny/bilde.tif"), "x");
    ASSERT_TRUE(w.waitForChanges(3));
}

TEST(DirWatch, ChangingFiltersOrSubtreeRestartsOnlyARunningWatch)
{
    Watched w;
    w.watch.SetDirectory(w.dir.path());
    w.watch.SetNotifyFilters(TNotifyFilter::nfFilename);
    w.watch.SetWatchSubDirs(true);
    // Setters called before activation start no thread.
    EXPECT_EQ(w.watch.ThreadStarts(), 0);
    w.watch.SetActive(true);
    w.watch.SetNotifyFilters(TNotifyFilter::nfFilename | TNotifyFilter::nfSize);
    // Activation makes it 1, and the filter change on the running watch restarts it, making 2.
    EXPECT_EQ(w.watch.ThreadStarts(), 2);
    w.watch.SetWatchSubDirs(false);
    EXPECT_EQ(w.watch.ThreadStarts(), 3);
    // The new thread watches: a change still arrives.
    writeFile(w.path("etter.tif"), "x");
    EXPECT_TRUE(w.waitForChanges(1));
    // An empty folder switches the watch off.
    w.watch.SetDirectory(QString());
    EXPECT_FALSE(w.watch.Active());
    EXPECT_TRUE(w.watch.Directory().isEmpty());
}

TEST(DirWatch, ARemovedFolderIsReported)
{
    Watched w;
    const QString folder = w.path("fremkalt");
    QDir(w.dir.path()).mkdir("fremkalt");
    w.watch.SetDirectory(folder);
    w.watch.SetActive(true);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.gone.isEmpty(); }, 20000));
    // The reported path has the trailing slash, as the folder was stored.
    EXPECT_EQ(w.gone.first(), folder + "/");
}

TEST(DirWatch, FiltersMapToInotifyEvents)
{
    const struct
    {
        TNotifyFilters filters;
        quint32 event;
        bool reported;
    } cases[] = {
        {TNotifyFilter::nfFilename, IN_CREATE, true},
        {TNotifyFilter::nfFilename, IN_CREATE | IN_ISDIR, false},
        {TNotifyFilter::nfDirname, IN_CREATE | IN_ISDIR, true},
        {TNotifyFilter::nfDirname, IN_MOVED_TO, false},
        {TNotifyFilter::nfLastWrite, IN_MODIFY, true},
        {TNotifyFilter::nfLastWrite, IN_CLOSE_WRITE, true},
        {TNotifyFilter::nfSize, IN_MODIFY, true},
        {TNotifyFilter::nfSize, IN_CLOSE_WRITE, false},
        {TNotifyFilter::nfAttrib, IN_ATTRIB, true},
        {TNotifyFilter::nfSecurity, IN_ATTRIB, true},
        {TNotifyFilter::nfFilename, IN_ATTRIB, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KavInotifyEventMatches(c.filters, c.event), c.reported)
            << int(c.filters) << " " << c.event;
        if (c.reported) {
            // IN_ISDIR is stripped because inotify only sets it on returned events and it is never
            // a bit of a watch mask.
            EXPECT_TRUE(KavInotifyMask(c.filters) & (c.event & ~IN_ISDIR));
        }
    }
}

TEST(DirWatch, AMessageOnTheWayToAWatchThatHasGoneIsDropped)
{
    // Kept on the heap so it can be destroyed while its message is still held.
    auto w = std::make_unique<Watched>();
    w->watch.SetDirectory(w->dir.path());
    w->watch.SetActive(true);
    {
        KavHoldDeliveries hold;
        writeFile(w->path("sent.tif"), "x");
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->watch.Stats().posted >= 1; }, 20000));
        // Destroys the watch after its message was posted but before it could be delivered.
        w.reset();
    }
    // The held message is delivered now, to nobody.
    QCoreApplication::processEvents();
    // No assertion about values: the test passes if delivering the held message to the destroyed
    // watch does not crash.
    SUCCEED();
}
