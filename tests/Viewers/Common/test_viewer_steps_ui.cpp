// "Neste" in each viewer that shows an object with its photographs: the main
// object viewer and the photo card in their search windows, and the
// media-group frame as they show it (told how many groups the object has). Each read of the step is one statement, and
// nothing else is sent: the few photo groups are read whole (no cursor to
// fetch from, no read transaction to commit), and no dataset asks whether
// anything was written.

#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "Viewers/Morlend/KavMorlendRecord.h"
#include "Viewers/NerbInfo/KAVV_NerbInfo_FotoKort.h"
#include "Viewers/NerbInfo/KavPhotoCardRecord.h"
#include "tests/support/TracedStatements.h"
#include "tests/support/ViewerWindowFixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace kav::test {
namespace {

enum class Shown { MainObject, PhotoCard, MediaGroups };

struct Step
{
    const char *what;
    Shown viewer;
    int groups; // the next object's photo groups, at least
};

class ViewerStep : public LoggedOnViewerWindowFixture, public ::testing::WithParamInterface<Step>
{
protected:
    void TearDown() override
    {
        frame.reset();
        LoggedOnViewerWindowFixture::TearDown();
    }
    // The revision view's objects: one on an open revision, and the one
    // with the most photographs.
    QString anObject() const
    {
        return db.scalar(QStringLiteral(
            "select min(r.fra_id) from kav_museum.relasjon r join kav_museum.hendelser h "
            "on h.hid = r.til_id and h.hendelsetype = 'KLASSIFIKASJON' "
            "join kav_museum.object o on o.objectid = r.fra_id "
            "join kav_museum.objecttyper t on t.objecttypeid = o.objecttypeid "
            "where h.avsluttet = '0' and t.objecttype = 'morlendgjenstand'"));
    }
    QString theObjectWithMostPhotos() const
    {
        return db.scalar(QStringLiteral(
            "select k.rad_id_beskrivelse from kav_felles.original_kilde k where "
            "k.tabell_id_beskrivelse = 101 group by 1 order by count(*) desc, 1 limit 1"));
    }
    int photosOf(const QString &Id) const
    {
        return db
            .scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                   "tabell_id_beskrivelse = 101 and rad_id_beskrivelse = %1")
                        .arg(Id))
            .toInt();
    }
    // The photo archive's first card and the one after it.
    QString card(bool second) const
    {
        return db.scalar(QStringLiteral("select foto_kort_id from kav_hvelfotoadm.foto_kort "
                                        "order by 1 offset %1 limit 1")
                             .arg(second ? 1 : 0));
    }
    // The table's search window showing the object.
    IKAVObjectViewer *viewerOn(int TableID, const QString &Id)
    {
        if (!openSearchOn(TableID, QSize(1200, 900), {Id}) ||
            !QTest::qWaitFor([this] { return !window->IsSearching() && !window->ShowQueued(); },
                             30000))
            return nullptr;
        return window->Viewer();
    }

    std::unique_ptr<TfraMediaGruppeEnhet_Enkel> frame;
};

TEST_P(ViewerStep, SendsOneStatementPerReadAndNothingElse)
{
    SCOPED_TRACE(GetParam().what);
    logOn(demo::kBruker);
    QString next;
    PgSession *session = nullptr;
    DataSet *groups = nullptr;
    std::function<void()> step;
    switch (GetParam().viewer) {
    case Shown::MainObject: {
        IKAVObjectViewer *shown = viewerOn(101, anObject());
        auto *viewer = shown ? dynamic_cast<TKAVMorlend *>(shown->GetControl()) : nullptr;
        ASSERT_TRUE(viewer);
        next = theObjectWithMostPhotos();
        session = viewer->Record()->Object()->session();
        groups = viewer->MediaFrame()->Master();
        step = [viewer, &next] { viewer->ShowObject(next, nullptr); };
        break;
    }
    case Shown::PhotoCard: {
        IKAVObjectViewer *shown = viewerOn(630, card(false));
        auto *viewer =
            shown ? dynamic_cast<TframeNERBInfoFotoKort *>(shown->GetControl()) : nullptr;
        ASSERT_TRUE(viewer);
        next = card(true);
        session = viewer->Record()->Kort()->session();
        groups = viewer->MediaFrame()->Master();
        step = [viewer, &next] { viewer->ShowObject(next, nullptr); };
        break;
    }
    case Shown::MediaGroups:
        frame = std::make_unique<TfraMediaGruppeEnhet_Enkel>();
        frame->Init(f->controller->GetDBServices(), f->table(101), true, nullptr, nullptr);
        frame->resize(700, 700);
        frame->show();
        // As its hosts show it, with the count of groups they have read.
        frame->ShowMediaGroupsForRow(anObject(), photosOf(anObject()));
        next = theObjectWithMostPhotos();
        step = [this, &next, photos = photosOf(next)] {
            frame->ShowMediaGroupsForRow(next, photos);
        };
        session = frame->Master()->session();
        groups = frame->Master();
        break;
    }
    ASSERT_TRUE(session);
    DataSet::waitForSession(session);
    TracedStatements traced;
    step();
    QCoreApplication::processEvents();
    DataSet::waitForSession(session);
    ASSERT_GE(groups->rowCount(), GetParam().groups);
    EXPECT_GT(traced.count(), 0);
    EXPECT_EQ(traced.bookkeeping(), 0) << traced.listing().toStdString();
}

INSTANTIATE_TEST_SUITE_P(ThreeViewers, ViewerStep,
                         ::testing::Values(Step{"the main object viewer", Shown::MainObject, 2},
                                           Step{"the photo card", Shown::PhotoCard, 0},
                                           Step{"the media groups", Shown::MediaGroups, 2}),
                         [](const ::testing::TestParamInfo<Step> &Info) {
                             switch (Info.param.viewer) {
                             case Shown::MainObject: return std::string("MainObject");
                             case Shown::PhotoCard: return std::string("PhotoCard");
                             case Shown::MediaGroups: break;
                             }
                             return std::string("MediaGroups");
                         });

} // namespace
} // namespace kav::test
