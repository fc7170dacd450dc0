// The thumbnail frame on the demo database: the stamp decoded off the GUI
// thread, a closed frame's answer dropped, id 0 asking nothing, and groups
// dropped on it linked after the viewer has saved, each link on its own.

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Media/Fra_MiniBilde.h"
#include "Lib/Media/KAV_ThumbnailDecoder.h"
#include "Platform/PgHooks.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

namespace kav::test {
namespace {

// A viewer showing one card: its save commits its session's pending work.
class FakeViewer : public QWidget, public IKavPhotoUploading_ExternalObjectViewer
{
public:
    explicit FakeViewer(IKavDBServicesPtr services) : m_services(std::move(services)) {}
    void RefreshObject() override { calls << QStringLiteral("refresh"); }
    bool HasCurrentObject() override { return !currentId.isEmpty(); }
    QString GetCurrentObjectId() override { return currentId; }
    void SaveObject() override
    {
        calls << QStringLiteral("save");
        m_services->Commit();
    }
    QString currentId;
    QStringList calls;

private:
    IKavDBServicesPtr m_services;
};

qlonglong newGroup(const QByteArray &stamp = QByteArray())
{
    TestDatabase &db = TestDatabase::shared();
    const QString hex = QString::fromLatin1(stamp.toHex());
    return db
        .scalar(QStringLiteral("insert into kav_felles.mediagruppe_enhet (tittel, frimerkebilde) "
                               "values ('Testgruppe', %1) returning mediagruppe_enhets_id")
                    .arg(stamp.isEmpty() ? QStringLiteral("null")
                                         : QStringLiteral("'\\x%1'::bytea").arg(hex)))
        .toLongLong();
}

int linksOf(qlonglong card)
{
    return TestDatabase::shared()
        .scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                               "tabell_id_beskrivelse = %1 and rad_id_beskrivelse = %2")
                    .arg(kFotoarkTableId)
                    .arg(card))
        .toInt();
}

struct Fixture
{
    std::shared_ptr<TKAVDOADBServices> services = servicesFor(QStringLiteral("kav_bruker"));
    std::unique_ptr<TKavMetaData_Table> table = fotoarkTable();
    FakeViewer viewer{services};
    TfraMiniBilde frame;
    Fixture() { frame.Init(services, table.get(), &viewer); }
};

} // namespace

TEST(MiniBilde, TheStampIsDecodedOffTheGuiThreadAndABadOneShowsTheUnknownPicture)
{
    Fixture f;
    const qlonglong jpeg = newGroup(picture(QSize(400, 300), "JPEG"));
    const qlonglong png = newGroup(picture(QSize(40, 30), "PNG"));
    const qlonglong bad = newGroup(noPicture(500));
    const qlonglong none = newGroup();
    for (const qlonglong id : {jpeg, png}) {
        f.frame.ShowMediaGroup(id);
        EXPECT_EQ(f.frame.MediaGroupId(), id);
        EXPECT_TRUE(f.frame.PictureLoading());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.frame.PictureLoading(); }));
        EXPECT_FALSE(f.frame.Picture().isNull()) << id;
        EXPECT_FALSE(f.frame.ShowsUnknownImage());
    }
    f.frame.ShowMediaGroup(bad);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.frame.PictureLoading(); }));
    EXPECT_TRUE(f.frame.ShowsUnknownImage());
    f.frame.ShowMediaGroup(none);
    EXPECT_FALSE(f.frame.PictureLoading());
    EXPECT_TRUE(f.frame.ShowsUnknownImage());
    // No default media file to open.
    EXPECT_EQ(messageOf([&] { f.frame.ShowMediumImage(); }), "Ingen mediafil tilgjengelig.");
}

// Id 0 asks the server nothing: on a session that has gone, nothing is traced.
TEST(MiniBilde, IdZeroShowsTheUnknownPictureWithoutAStatement)
{
    Fixture f;
    QStringList warnings;
    static QStringList *sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { sink->append(text); });
    TKavServerPackage::SessionOf(f.services).disconnect();
    f.frame.ShowMediaGroup(0);
    EXPECT_TRUE(f.frame.ShowsUnknownImage());
    EXPECT_TRUE(warnings.filter(QStringLiteral("minibilde")).isEmpty());
    f.frame.ShowMediaGroup(5); // this one asks, and its failure is only traced
    qInstallMessageHandler(previous);
    EXPECT_FALSE(warnings.filter(QStringLiteral("Lasting av minibilde")).isEmpty());
}

// Id 0 (or below) sends no statement at all, as the statement trace sees it;
// a real id is seen there, so the trace is listening.
TEST(MiniBilde, IdZeroSendsNoStatement)
{
    Fixture f;
    const qlonglong group = newGroup(picture(QSize(20, 10), "PNG"));
    static std::atomic<int> statements{0};
    statements = 0;
    const StatementTraceSink previous =
        setStatementTraceSink([](const StatementTrace &) { ++statements; });
    for (const qlonglong id : {0LL, -3LL}) {
        f.frame.ShowMediaGroup(id);
        EXPECT_TRUE(f.frame.ShowsUnknownImage()) << id;
        EXPECT_FALSE(f.frame.PictureLoading()) << id;
        EXPECT_EQ(statements.load(), 0) << id;
    }
    f.frame.ShowMediaGroup(group);
    const int forAGroup = statements.load();
    setStatementTraceSink(previous);
    EXPECT_GT(forAGroup, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.frame.PictureLoading(); }));
    EXPECT_FALSE(f.frame.ShowsUnknownImage());
}

// A frame closed while its picture decodes is never called: the answer is dropped.
TEST(MiniBilde, AClosedFramesPictureIsDropped)
{
    auto decoder = std::make_shared<KavThumbnailDecoder>(1);
    std::binary_semaphore go(0);
    decoder->SetBeforeDecode([&] { go.acquire(); });
    auto services = servicesFor(QStringLiteral("kav_lesar"));
    auto table = fotoarkTable();
    const qlonglong id = newGroup(picture(QSize(200, 100), "PNG"));
    auto *frame = new TfraMiniBilde;
    frame->Init(services, table.get(), nullptr);
    frame->SetDecoder(decoder);
    frame->ShowMediaGroup(id);
    ASSERT_TRUE(frame->PictureLoading());
    delete frame;
    go.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoder->Dropped() == 1; }));
    EXPECT_EQ(decoder->Delivered(), 0);
}

// Five groups dropped: one question naming the count, the viewer saved first,
// every link committed, the viewer refreshed after.
TEST(MiniBilde, FiveDroppedGroupsAreLinkedAfterTheViewerHasSaved)
{
    Fixture f;
    const qlonglong card = newCard(QStringLiteral("fem.jpg"));
    f.viewer.currentId = QString::number(card);
    QStringList ids;
    for (int i = 0; i < 5; ++i)
        ids << QString::number(newGroup());
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    EXPECT_TRUE(f.frame.LinkMediaGroups(ids));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              "Er du sikker på at du ønsker å koble de 5 fotografiene til dette kortet?");
    EXPECT_EQ(f.viewer.calls, (QStringList{"save", "refresh"}));
    EXPECT_EQ(linksOf(card), 5) << "committed, seen by another session";

    // One group: its own question; refused, nothing happens.
    presenter->answer(1);
    EXPECT_FALSE(f.frame.LinkMediaGroups({QString::number(newGroup())}));
    EXPECT_EQ(presenter->shown[1].text,
              "Er du sikker på at du ønsker å koble dette fotografiet til dette kortet?");
    EXPECT_EQ(linksOf(card), 5);
}

// A link failing midway undoes only itself: the viewer's edits (saved first)
// and the links before it stay, the error passes on, the session goes on.
TEST(MiniBilde, ALinkFailingMidwayUndoesOnlyItself)
{
    Fixture f;
    const qlonglong card = newCard(QStringLiteral("midtveis.jpg"));
    f.viewer.currentId = QString::number(card);
    // The viewer's unsaved edit on the frame's session.
    f.services->ExecSQL(
        SqlStatement(QStringLiteral("update kav_kvimfotoadm.fotoark set annen_arkivident = "
                                    "'endret i fremviser' where fotoark_id = :id"))
            .bind(QStringLiteral("id"), card));
    const qlonglong first = newGroup();
    const qlonglong after = newGroup();
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    EXPECT_THROW(f.frame.LinkMediaGroups(
                     {QString::number(first), QStringLiteral("999999999"), QString::number(after)}),
                 EKavError);
    EXPECT_EQ(linksOf(card), 1);
    EXPECT_EQ(TestDatabase::shared().scalar(
                  QStringLiteral("select annen_arkivident from kav_kvimfotoadm.fotoark "
                                 "where fotoark_id = %1")
                      .arg(card)),
              "endret i fremviser");
    EXPECT_EQ(f.viewer.calls.first(), "save");
    // The session is usable: the remaining group links.
    presenter->answer(0);
    EXPECT_TRUE(f.frame.LinkMediaGroups({QString::number(after)}));
    EXPECT_EQ(linksOf(card), 2);
}

// Without a viewer object nothing can be linked.
TEST(MiniBilde, NothingLinksWithoutACurrentObject)
{
    Fixture f;
    EXPECT_FALSE(f.frame.LinkMediaGroups({QString::number(newGroup())}));
    EXPECT_TRUE(f.viewer.calls.isEmpty());
}

} // namespace kav::test
