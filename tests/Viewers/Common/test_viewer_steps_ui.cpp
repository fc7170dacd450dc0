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

#include <functional>
#include <memory>

namespace kav::test {
namespace {

class ViewerStep : public LoggedOnViewerWindowFixture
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
    // One step on the session: each of its reads is one statement, nothing
    // else is sent (no fetch, no commit of a read transaction, no question
    // whether anything was written), and at least AtLeast photo groups are
    // read.
    void expectOneStatementPerRead(PgSession *Session, DataSet *Groups, int AtLeast,
                                   const std::function<void()> &Step)
    {
        ASSERT_TRUE(Session);
        DataSet::waitForSession(Session);
        TracedStatements traced;
        Step();
        QCoreApplication::processEvents();
        DataSet::waitForSession(Session);
        ASSERT_GE(Groups->rowCount(), AtLeast);
        EXPECT_GT(traced.count(), 0);
        EXPECT_EQ(traced.bookkeeping(), 0) << traced.listing().toStdString();
    }

    std::unique_ptr<TfraMediaGruppeEnhet_Enkel> frame;
};

// The main object viewer in its search window, to the object with the most
// photographs: its groups come with the step.
TEST_F(ViewerStep, TheMainObjectViewersNextSendsOneStatementPerReadAndNothingElse)
{
    logOn(demo::kBruker);
    IKAVObjectViewer *shown = viewerOn(101, anObject());
    auto *viewer = shown ? dynamic_cast<TKAVMorlend *>(shown->GetControl()) : nullptr;
    ASSERT_TRUE(viewer);
    const QString next = theObjectWithMostPhotos();
    expectOneStatementPerRead(viewer->Record()->Object()->session(), viewer->MediaFrame()->Master(),
                              2, [viewer, &next] { viewer->ShowObject(next, nullptr); });
}

// The photo card in its search window, to the next card.
TEST_F(ViewerStep, ThePhotoCardsNextSendsOneStatementPerReadAndNothingElse)
{
    logOn(demo::kBruker);
    IKAVObjectViewer *shown = viewerOn(630, card(false));
    auto *viewer = shown ? dynamic_cast<TframeNERBInfoFotoKort *>(shown->GetControl()) : nullptr;
    ASSERT_TRUE(viewer);
    const QString next = card(true);
    expectOneStatementPerRead(viewer->Record()->Kort()->session(), viewer->MediaFrame()->Master(),
                              0, [viewer, &next] { viewer->ShowObject(next, nullptr); });
}

// The media-group frame as its hosts show it, told the count of groups they
// have read, to the object with the most photographs.
TEST_F(ViewerStep, TheMediaGroupFramesNextSendsOneStatementPerReadAndNothingElse)
{
    logOn(demo::kBruker);
    frame = std::make_unique<TfraMediaGruppeEnhet_Enkel>();
    frame->Init(f->controller->GetDBServices(), f->table(101), true, nullptr, nullptr);
    frame->resize(700, 700);
    frame->show();
    frame->ShowMediaGroupsForRow(anObject(), photosOf(anObject()));
    const QString next = theObjectWithMostPhotos();
    expectOneStatementPerRead(
        frame->Master()->session(), frame->Master(), 2,
        [this, &next, photos = photosOf(next)] { frame->ShowMediaGroupsForRow(next, photos); });
}

} // namespace
} // namespace kav::test
