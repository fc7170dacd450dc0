// The revision view's search window as the program closes it: its session,
// with any transaction the viewer left open, goes with the window, so that
// other users may edit the object at once; the operations the viewer bound
// still run from a window left open.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "tests/Viewers/Morlend/MorlendViewerTestSupport.h"
#include "tests/support/TestSessions.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kLagre = 0;
constexpr int kForkast = 1;

class MorlendWindow : public MorlendViewerBase
{
protected:
    // The server process of the window's session.
    static QString backendOf(TfrmObjektRedigering *w)
    {
        return QString::number(
            w->DBServices()->SelectInteger(SqlStatement(QStringLiteral("select pg_backend_pid()"),
                                                        QStringLiteral("test.backendOf")),
                                           0));
    }
    bool backendGone(const QString &pid) const
    {
        return QTest::qWaitFor(
            [&] {
                return scalar(QStringLiteral("select count(*) from pg_stat_activity where pid = ") +
                              pid) == QStringLiteral("0");
            },
            30000);
    }
    // Whether another user's viewer may lock the attribute of the revision
    // now (as viewers lock it: through the package, without waiting).
    bool lockableByAnother(const QString &attribute, qint64 hid) const
    {
        auto other = connectedSession(db, demo::kAdmin);
        TKavMuseumPackage package;
        package.SetSession(other.get());
        other->beginTransaction();
        try {
            package.LAAS_REVISJONSRAD(hid, QStringLiteral("attributter"), attribute.toLongLong());
        } catch (const std::exception &) {
            other->rollback();
            return false;
        }
        other->rollback();
        return true;
    }
    QString storedTerm(const QString &attribute) const
    {
        return scalar(
            QStringLiteral(
                "select attributtverdi from kav_museum.attributter where attributtid = ") +
            attribute);
    }
};

// An edit posted in the viewer holds its row; closing the window asks, does
// what the user answered, and the session goes: the row is free for others.
TEST_F(MorlendWindow, AClosedWindowTakesItsSessionAndItsLocksAlong)
{
    const QString id = objectWithRevision(false);
    const struct
    {
        int answer;
        bool saved;
    } cases[] = {{kLagre, true}, {kForkast, false}};
    logOn(demo::kBruker);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        TKAVMorlend *viewer = openOn({id});
        ASSERT_TRUE(viewer);
        DataSet *term = viewer->Record()->Term();
        const QString attribute = value(term, QStringLiteral("attributtid"));
        const qint64 hid = viewer->Record()->RevisionHid();
        const QString typed = QStringLiteral("Lukket %1").arg(c.answer);
        term->edit();
        term->fieldByName(QStringLiteral("attributtverdi"))->setValue(typed);
        term->post();
        ASSERT_FALSE(lockableByAnother(attribute, hid)) << "the viewer's edit holds the row";
        const QString pid = backendOf(window);
        presenter->shown.clear();
        presenter->answer(c.answer);
        ASSERT_TRUE(window->close());
        ASSERT_TRUE(QTest::qWaitFor([this] { return window.isNull(); }, 30000));
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown[0].text,
                  QStringLiteral("Objektet er endret. Vil du lagre endringer?"));
        EXPECT_TRUE(backendGone(pid)) << "the window's session is still there";
        EXPECT_TRUE(lockableByAnother(attribute, hid));
        EXPECT_EQ(storedTerm(attribute) == typed, c.saved);
    }
}

// Two windows: the newer one binds the operations; once it is closed its
// session goes, and the older window's operations still run.
TEST_F(MorlendWindow, TheOperationsRunFromAnOlderWindowAfterTheNewerClosed)
{
    const QString id = objectWithRevision(false);
    logOn(demo::kBruker);
    TKAVMorlend *older = openOn({id});
    ASSERT_TRUE(older);
    QPointer<TfrmObjektRedigering> first = window;
    ASSERT_TRUE(openOn({id}));
    const QString pid = backendOf(window);
    ASSERT_TRUE(window->close());
    ASSERT_TRUE(QTest::qWaitFor([this] { return window.isNull(); }, 30000));
    EXPECT_TRUE(backendGone(pid)) << "the newer window's session is still there";
    window = first;

    const IKavOperationPtr end = f->model().GetOperationSystem()->GetOperations()->FindByNames(
        QStringLiteral("KAV_MUSEUM"), QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"),
        QStringLiteral("kav_museum_avsluttMagasinrevisjon"));
    ASSERT_TRUE(end);
    auto rows = std::make_shared<TKavSimpleTableObjectIterator>();
    rows->Add(f->table(kRevisionView), id);
    end->Execute(nullptr, rows, KavOpOperationOnRows);
    EXPECT_EQ(scalar(QStringLiteral("select avsluttet from kav_museum.dwh_klassifikasjon_morlend "
                                    "where objectid = ") +
                     id),
              QStringLiteral("1"));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

} // namespace
