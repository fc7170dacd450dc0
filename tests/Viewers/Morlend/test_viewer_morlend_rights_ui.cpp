// The main object viewer's save and the warehouse refresh, on the offscreen
// platform: the refresh runs only when the viewer wrote to the revision and
// the user has the editing role, so photo work is saved by any writer of the
// collection, also one made in the users' window without that role, whom
// the server refuses the refresh.

#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgHooks.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "tests/Viewers/Morlend/AdminMadeUser.h"
#include "tests/Viewers/Morlend/MorlendViewerTestSupport.h"
#include "tests/support/TestHelpers.h"

#include <QCheckBox>
#include <QMutex>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// How many warehouse refreshes (OPPDATER_DWH) the process sends while it
// lives, from any session.
class RefreshCounter
{
public:
    RefreshCounter()
    {
        count() = 0;
        m_previous = setStatementTraceSink(&keep);
    }
    ~RefreshCounter() { setStatementTraceSink(m_previous); }
    int sent() const
    {
        QMutexLocker lock(&mutex());
        return count();
    }

private:
    static int &count()
    {
        static int n = 0;
        return n;
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static void keep(const StatementTrace &t)
    {
        // Not OPPDATER_DWH_MED_VERDIER, which the storage services send as
        // each value is posted.
        static const QRegularExpression refresh(QStringLiteral("oppdater_dwh\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
        if (t.sql.contains(refresh)) {
            QMutexLocker lock(&mutex());
            ++count();
        }
    }
    StatementTraceSink m_previous = nullptr;
};

class MorlendViewerSave : public MorlendViewerBase
{
protected:
    // The object of the demo with the most photographs.
    QString objectWithPhotos() const
    {
        return scalar(QStringLiteral("select rad_id_beskrivelse from kav_felles.original_kilde "
                                     "where tabell_id_beskrivelse = %1 group by 1 order by "
                                     "count(*) desc, 1 limit 1")
                          .arg(kRevisionView));
    }
    QString defaultPhotoOf(const QString &id) const
    {
        return scalar(QStringLiteral("select mediagruppe_enhets_id from kav_felles.original_kilde "
                                     "where tabell_id_beskrivelse = %1 and rad_id_beskrivelse = "
                                     "%2 and er_default = 1")
                          .arg(kRevisionView)
                          .arg(id));
    }
    // Makes another of the object's photographs its default in the photo
    // frame; the viewer then shows the object again and asks to save first.
    // Answers the photograph made default.
    static qlonglong makeAnotherPhotoDefault(TKAVMorlend *viewer)
    {
        TfraMediaGruppeEnhet_Enkel *frame = viewer->MediaFrame();
        DataSet *groups = frame->Master();
        if (!QTest::qWaitFor([&] { return groups->rowCount() > 1; }, 30000))
            return 0;
        for (int row = 0; row < groups->rowCount(); ++row) {
            frame->GroupGrid()->focusDataSetRow(row);
            if (groups->fieldByName(QStringLiteral("er_default"))->value().toInt() != 1)
                break;
        }
        const qlonglong group = frame->CurrentMediaGroup();
        // The frame has the viewer show the object again, which the viewer
        // does once its session is free.
        if (!enabledSoon(viewer, "ac_RefreshObjekt"))
            return 0;
        frame->Action(QStringLiteral("acSettDefaultMediagruppe"))->trigger();
        return group;
    }
    static void changeTheObjectTerm(TKAVMorlend *viewer)
    {
        DataSet *term = viewer->Record()->Term();
        term->edit();
        term->fieldByName(QStringLiteral("attributtverdi"))->setValue(QStringLiteral("Lagra term"));
        term->post();
        if (enabledSoon(viewer, "ActionCommit"))
            action(viewer, "ActionCommit")->trigger();
    }
};

// Photo work saved through the viewer's question, and a changed value saved
// with "Lagre": each is committed, and the warehouse refresh is sent only for
// the editing user's change of the revision.
TEST_F(MorlendViewerSave, TheWarehouseIsRefreshedOnlyForAnEditorsWorkOnTheRevision)
{
    auto admin = connectedSession(db, demo::kAdmin);
    // "Kan endre samlingen" in the users' window, without the editing role.
    const AdminMadeUser writer(db, *admin, {QStringLiteral("kav_skriv")});
    const QString save = QStringLiteral("Objektet er endret. Vil du lagre endringer?");
    struct Case
    {
        const char *what;
        QString user, password;
        bool photo; // photo work, else a changed value of the revision
        bool canEdit;
        QStringList dialogs;
        int refreshes;
    };
    const Case cases[] = {
        {"photo work of a writer without the editing role",
         writer.name(),
         writer.password(),
         true,
         false,
         {save},
         0},
        {"photo work of the editing user", demo::kBruker, QString(), true, true, {save}, 0},
        {"a changed value of the editing user",
         demo::kBruker,
         QString(),
         false,
         true,
         {},
         static_cast<int>(TKavMorlendRecord::WarehouseAttributeNames().size())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = c.photo ? objectWithPhotos() : objectWithRevision(false);
        logOn(c.user, c.password);
        TKAVMorlend *viewer = openOn({id});
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->Record()->CanEdit(), c.canEdit);
        presenter->shown.clear();
        if (c.photo)
            presenter->answer(0); // "&Lagre" to the question before the object is shown again
        qlonglong photo = 0;
        {
            RefreshCounter refreshes;
            if (c.photo)
                photo = makeAnotherPhotoDefault(viewer);
            else
                changeTheObjectTerm(viewer);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer->SessionBusy(); }, 30000));
            EXPECT_EQ(refreshes.sent(), c.refreshes);
        }
        QStringList dialogs;
        for (const auto &shown : presenter->shown)
            dialogs << shown.text;
        EXPECT_EQ(dialogs, c.dialogs);
        EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
        if (c.photo) {
            EXPECT_NE(photo, 0);
            EXPECT_EQ(defaultPhotoOf(id), QString::number(photo)) << "saved";
        } else {
            EXPECT_EQ(scalar(QStringLiteral("select gjenstandsterm from "
                                            "kav_museum.dwh_klassifikasjon_morlend where "
                                            "objectid = ") +
                             id),
                      QStringLiteral("Lagra term"));
        }
        logOff();
    }
}

// A user given only "Kan redigere gjenstander i magasinet" edits and closes
// the revision; the photo work, which takes the right to change the
// collection, is not offered to him.
TEST_F(MorlendViewerSave, TheEditingRoleAloneClosesTheRevisionAndIsOfferedNoPhotoWork)
{
    auto admin = connectedSession(db, demo::kAdmin);
    const AdminMadeUser editor(db, *admin, {QStringLiteral("kavr_morlend_rediger")});
    // An object with photographs and an open revision.
    const QString id = scalar(
        QStringLiteral("select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d "
                       "join kav_museum.hendelser h on h.hid = d.klass_hid and h.avsluttet = '0' "
                       "where exists (select 1 from kav_felles.original_kilde k where "
                       "k.tabell_id_beskrivelse = %1 and k.rad_id_beskrivelse = d.objectid)")
            .arg(kRevisionView));
    ASSERT_FALSE(id.isEmpty());
    logOn(editor.name(), editor.password());
    TKAVMorlend *viewer = openOn({id});
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->Record()->CanEdit());
    TfraMediaGruppeEnhet_Enkel *frame = viewer->MediaFrame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->Master()->rowCount() > 0; }, 30000));
    for (const char *photoWork : {"acNyttFoto", "acSettDefaultMediagruppe",
                                  "acFjernMediagruppeKobling", "acSlettMediagruppe"})
        EXPECT_FALSE(frame->Action(QString::fromLatin1(photoWork))->isEnabled()) << photoWork;

    auto *closed = viewer->findChild<QCheckBox *>(QStringLiteral("cbAvsluttet"));
    ASSERT_NE(closed, nullptr);
    ASSERT_TRUE(closed->isEnabled());
    presenter->shown.clear();
    closed->click();
    ASSERT_TRUE(enabledSoon(viewer, "ActionCommit"));
    action(viewer, "ActionCommit")->trigger();
    QStringList dialogs;
    for (const auto &shown : presenter->shown)
        dialogs << shown.text;
    EXPECT_EQ(dialogs, QStringList());
    EXPECT_EQ(scalar(QStringLiteral("select avsluttet from kav_museum.dwh_klassifikasjon_morlend "
                                    "where objectid = ") +
                     id),
              QStringLiteral("1"));
    logOff();
}

} // namespace
