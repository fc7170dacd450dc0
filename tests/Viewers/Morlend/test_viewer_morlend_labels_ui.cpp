// The main object viewer's label, box, accession and object-tree actions on
// a fresh demo database, offscreen, as a museum user uses them: the object's
// label goes to the printer with a code made and committed for the object
// shown, a box dialog's "Opprett" leaves the viewer's unsaved edits alone,
// and "Se i tilveksten" hands the browser the number's catalogue page.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Lib/Skjemasystem/TreeList/Fra_MetaTreeview.h"
#include "Lib/Skjemasystem/TreeList/KAV_Treeview_DXTreeList.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/FellesUnitMorlend.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "Viewers/Morlend/KavLabels.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/U_KavDataMax.h"
#include "Viewers/Morlend/Windows/Strekkodeform.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kRevisionView = 101; // KAV_MUSEUM.VIEW_MORLEND_MAGASINREVISJON

class ServicesBrowser : public IKAVObjectViewerBrowser
{
public:
    explicit ServicesBrowser(IKavDBServicesPtr services) : m_services(std::move(services)) {}
    bool NextObject(bool) override { return false; }
    bool PreviousObject(bool) override { return false; }
    void BrowseObjects(const QStringList &) override {}
    IKavDBServicesPtr GetDBServices() override { return m_services; }

private:
    IKavDBServicesPtr m_services;
};

// A controller over a session of the given user (a password for throwaway
// roles), as ControllerFixture makes it.
struct UserFixture
{
    UserFixture(const TestDatabase &db, const QString &user, const QString &password)
        : session(connectedSession(db, user, password))
    {
        controller = std::make_unique<TKAV_DOAMetaController>();
        controller->ApplicationID = -1;
        controller->SetSession(session.get());
        controller->SetGenericOperationsPackage(&package);
        package.SetSession(session.get());
        gui.SetMetaController(controller.get());
        controller->SetGUIController(&gui);
        controller->SetActive(true);
    }
    ~UserFixture() { controller.reset(); }
    IKAVMetaData &model() const { return *controller->MetaData(); }
    TKavMetaData_Table *table(int id) const { return model().FindTableByID(id); }

    std::unique_ptr<PgSession> session;
    TKavOraclePackage package;
    RecordingGUIController gui;
    std::unique_ptr<TKAV_DOAMetaController> controller;
};

class MorlendViewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KavStartQuerySystem();
        presenter = std::make_shared<ScriptedDialogPresenter>();
        scope = std::make_unique<ScopedDialogPresenter>(presenter);
    }
    void TearDown() override
    {
        closeWindow();
        if (f) {
            f->gui.OnCreateViewer = {};
            EXPECT_NO_THROW(modules->Finalize());
            FinalizeViewerDefinitions();
        }
        f.reset();
        scope.reset();
    }

    // The program's registry and module list over the user's model.
    void logOn(const QString &user, const QString &password = QString())
    {
        f = std::make_unique<UserFixture>(db, user, password);
        InitializeViewerDefinitions(app, {});
        modules = KavRegisterViewerModules(app);
        KavRegisterViewers(f->model(), *f->controller->GetDBServices());
        f->gui.OnCreateViewer = [this](TKavMetaData_Table *Table, TObjectViewerState,
                                       IKAVObjectViewer *&Viewer) {
            Viewer = KavCreateViewer(nullptr, f->controller.get(), Table->TableID(), QString(), {});
        };
    }
    void closeWindow()
    {
        if (window) {
            if (window->DBServices())
                window->DBServices()->Rollback();
            delete window.data();
        }
    }

    // The revision view's search window on the objects, the first shown.
    TKAVMorlend *openOn(const QStringList &ids)
    {
        auto args = std::make_shared<TKavBrowseTableArguments>(f->table(kRevisionView), nullptr);
        window = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
        if (!window || !window->Viewer())
            return nullptr;
        window->resize(1200, 900);
        window->show();
        window->SearchForObjects(ids, 1);
        if (!QTest::qWaitFor([this] { return !window->IsSearching() && !window->ShowQueued(); },
                             30000))
            return nullptr;
        auto *viewer = dynamic_cast<TKAVMorlend *>(window->Viewer()->GetControl());
        if (viewer)
            QTest::qWaitFor([viewer] { return !viewer->SessionBusy(); }, 30000);
        return viewer;
    }
    TKAVMorlend *openAs(const QString &user, const QString &id)
    {
        logOn(user);
        return openOn({id});
    }

    QString scalar(const QString &sql) const { return db.scalar(sql); }
    // The first object whose revision is open (or closed).
    QString objectWithRevision(bool closed) const
    {
        return scalar(
            QStringLiteral(
                "select min(r.fra_id) from kav_museum.relasjon r join kav_museum.hendelser h "
                "on h.hid = r.til_id and h.hendelsetype = 'KLASSIFIKASJON' "
                "join kav_museum.object o on o.objectid = r.fra_id "
                "join kav_museum.objecttyper t on t.objecttypeid = o.objecttypeid "
                "where h.avsluttet = '%1' and t.objecttype = 'morlendgjenstand'")
                .arg(closed ? 1 : 0));
    }
    QString revisionOf(const QString &id) const
    {
        return scalar(QStringLiteral("select kav_museum_package.dwh_finnhendelse_for_objekt(%1, "
                                     "'KLASSIFIKASJON')")
                          .arg(id));
    }
    static QString value(DataSet *data, const QString &field)
    {
        if (!data->isActive() || data->isEmpty())
            return QString();
        return data->fieldByName(field)->value().toString();
    }
    static QAction *action(TKAVMorlend *viewer, const char *name)
    {
        return viewer->ActionNamed(QString::fromLatin1(name));
    }
    // An action's state once the session is free again.
    static bool enabledSoon(TKAVMorlend *viewer, const char *name, bool on = true)
    {
        return QTest::qWaitFor(
            [&] {
                viewer->UpdateActions();
                return action(viewer, name)->isEnabled() == on;
            },
            30000);
    }

    TestDatabase db;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
    std::unique_ptr<ScopedDialogPresenter> scope;
    std::unique_ptr<UserFixture> f;
    RecordingApplication app;
    std::unique_ptr<TKavViewerModules> modules;
    QPointer<TfrmObjektRedigering> window;
};

// Catches what the desktop is asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// The object's label: printed at once (no code yet), with a code made for the
// object shown and committed, so the viewer's "Angre" keeps it.
TEST_F(MorlendViewer, TheObjectsLabelIsPrintedWithACodeThatOutlivesAngre)
{
    const QString id = scalar(QStringLiteral(
        "select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d where d.avsluttet = "
        "'0' and not exists (select 1 from kav_museum.relasjon t join kav_museum.relasjon r on "
        "r.fra_id = t.til_id and r.typerelasjon = 'har strekkodeid' where t.fra_id = "
        "d.objectid)"));
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    TKavMemoryRawPrinter sink;
    viewer->LabelPrinter = &sink;
    ASSERT_TRUE(enabledSoon(viewer, "acSkrivStrekkodeGjenstand"));
    action(viewer, "acSkrivStrekkodeGjenstand")->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    ASSERT_EQ(sink.Jobs.size(), 1);
    viewer->Rollback();
    const QString code = scalar(
        QStringLiteral("select a.app_verdi from kav_museum.relasjon t join kav_museum.relasjon r "
                       "on r.fra_id = t.til_id and r.typerelasjon = 'har strekkodeid' join "
                       "kav_museum.appellation a on a.appid = r.til_id where t.fra_id = %1")
            .arg(id));
    EXPECT_FALSE(code.isEmpty());
    EXPECT_TRUE(sink.Jobs[0].Data.contains(code.toUtf8()));

    // A place label needs a place chosen in the tree.
    presenter->answer(0);
    viewer->StorageTree()->SetFocusedNode(viewer->StorageTree()->GetRootNode());
    action(viewer, "acSkrivStrekkodeSted")->trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Ingen boks/flyttkontainer node valgt i treet"));
}

// "Opprett" in the box dialog commits the boxes alone; the viewer's unsaved
// edit stays unsaved.
TEST_F(MorlendViewer, NewBoxesLeaveTheViewersEditsAlone)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    // The search window shows its focused row once more a moment after the
    // search (a single-shot timer); an edit made before that would be asked
    // about. Wait until none of its timers is pending.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QTimer *timer : window->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
                if (timer->isSingleShot() && timer->isActive())
                    return false;
            return true;
        },
        30000));
    DataSet *term = viewer->DataSetNamed(QStringLiteral("OracleDataSet"));
    const QString before = value(term, QStringLiteral("attributtverdi"));
    term->edit();
    term->fieldByName(QStringLiteral("attributtverdi"))->setValue(QStringLiteral("Ulagret"));
    term->post();
    const QString boxes = QStringLiteral("select count(*) from kav_museum.sted");
    const QString count = scalar(boxes);
    ASSERT_TRUE(enabledSoon(viewer, "acOpprettBokser"));
    whenModalShows([](QWidget *modal) {
        auto *dialog = qobject_cast<Tfrm_strekkoder *>(modal);
        ASSERT_TRUE(dialog);
        dialog->edtAntall()->setText(QStringLiteral("2"));
        dialog->btnOpprett()->click();
    });
    action(viewer, "acOpprettBokser")->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(scalar(boxes).toInt(), count.toInt() + 2);
    EXPECT_EQ(value(term, QStringLiteral("attributtverdi")), QStringLiteral("Ulagret"));
    EXPECT_EQ(scalar(QStringLiteral("select gjenstandsterm from "
                                    "kav_museum.dwh_klassifikasjon_morlend where objectid = ") +
                     id),
              before)
        << "the viewer's edit is not committed";
}

// "Se i tilveksten" hands the browser the catalogue page of the number.
TEST_F(MorlendViewer, SeITilvekstenOpensTheNumbersCataloguePage)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QSettings().setValue(QLatin1String(kAccessionServerSettingKey),
                         QStringLiteral("http://tilvekst.test"));
    ASSERT_TRUE(enabledSoon(viewer, "acSeITilveksten"));
    action(viewer, "acSeITilveksten")->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    const QString number =
        value(viewer->DataSetNamed(QStringLiteral("Dset_mnr")), QStringLiteral("museumsnr"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], AccessionAddress(QStringLiteral("http://tilvekst.test"), number,
                                                  AccessionCase::Upper));
}

// A place of use is either wrongly placed or printed on the label, never
// both: a flag is stored at once, the other then refused and put back.
TEST_F(MorlendViewer, UsageFlagsAreStoredOrRefusedAsTheRowsOtherFlagSays)
{
    const QString id = scalar(QStringLiteral(
        "select min(v.oid) from kav_museum.v_app_objekt_gyldig_sted v join "
        "kav_museum.dwh_klassifikasjon_morlend d on d.objectid = v.oid where d.avsluttet = '0' "
        "and v.feil = '0' and v.strekkode = '0'"));
    ASSERT_FALSE(id.isEmpty());
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *places = viewer->PlacesOfUse();
    ASSERT_FALSE(places->isEmpty());
    const QString place = value(places, QStringLiteral("stedid"));
    const QString use = value(places, QStringLiteral("bruksid"));
    const auto stored = [&](const char *relation) {
        return viewer->GetDBServices()->SelectInteger(
            SqlStatement("select count(*) from relasjon where fra_id = :f and til_id = :b and "
                         "typerelasjon = :t")
                .bind(QStringLiteral("f"), place.toLongLong())
                .bind(QStringLiteral("b"), use.toLongLong())
                .bind(QStringLiteral("t"), QString::fromLatin1(relation)),
            -1);
    };
    places->edit();
    places->fieldByName(QStringLiteral("feil"))->setValue(QStringLiteral("1"));
    places->post();
    EXPECT_EQ(stored("feil sted"), 1);
    EXPECT_TRUE(presenter->shown.isEmpty());

    presenter->answer(0);
    places->edit();
    places->fieldByName(QStringLiteral("strekkode"))->setValue(QStringLiteral("1"));
    places->post();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Det er krysset av for at dette er feil sted."));
    EXPECT_EQ(value(places, QStringLiteral("strekkode")), QStringLiteral("0"));
    EXPECT_EQ(stored("strekkode sted"), 0);

    places->edit();
    places->fieldByName(QStringLiteral("feil"))->setValue(QStringLiteral("0"));
    places->post();
    EXPECT_EQ(stored("feil sted"), 0);
}

// The revision's details through the viewer's datasets: the date is bound
// as a date, closing sets the end date and opening again clears it, a
// deleted reviser row removes the link, and an emptied comment is removed.
TEST_F(MorlendViewer, TheRevisionsDetailsReachTheServer)
{
    const QString id = objectWithRevision(false);
    const QString hid = revisionOf(id);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    IKavDBServicesPtr services = viewer->GetDBServices();
    const auto ask = [&](const QString &sql) {
        return services->SelectString(SqlStatement(sql).bind(QStringLiteral("h"), hid.toLongLong()),
                                      QStringLiteral("<ingen>"));
    };

    DataSet *date = viewer->DataSetNamed(QStringLiteral("Dset_dato"));
    ASSERT_FALSE(date->isEmpty());
    date->edit();
    date->fieldByName(QStringLiteral("date_start"))->setValue(QDate(2020, 5, 17));
    date->post();
    EXPECT_EQ(ask(QStringLiteral("select tp.string_start from relasjon r join relasjon r1 on "
                                 "r1.fra_id = r.til_id and r1.typerelasjon = 'har tidspunkt' join "
                                 "time_primitive tp on tp.tp_id = r1.til_id where r.fra_id = :h "
                                 "and r.typerelasjon = 'har tidsrom'")),
              QStringLiteral("17.05.2020"));

    const QString end = QStringLiteral(
        "select coalesce(t.sluttdato::date::text, 'tom') from relasjon r join time_span t on "
        "t.timespanid = r.til_id where r.fra_id = :h and r.typerelasjon = 'har tidsrom'");
    DataSet *closed = viewer->DataSetNamed(QStringLiteral("Dset_avsluttet"));
    closed->edit();
    closed->fieldByName(QStringLiteral("avsluttet"))->setValue(QStringLiteral("1"));
    closed->post();
    EXPECT_EQ(ask(end), QDate::currentDate().toString(Qt::ISODate));
    closed->edit();
    closed->fieldByName(QStringLiteral("avsluttet"))->setValue(QStringLiteral("0"));
    closed->post();
    EXPECT_EQ(ask(end), QStringLiteral("tom")) << "opening again clears the end date";

    DataSet *reviser = viewer->DataSetNamed(QStringLiteral("dset_revidertav"));
    const QString revisers = QStringLiteral("select count(*) from relasjon where til_id = :h and "
                                            "typerelasjon = 'ble klassifisert av'");
    const int before = ask(revisers).toInt();
    if (!reviser->isEmpty()) {
        reviser->remove();
        EXPECT_EQ(ask(revisers).toInt(), before - 1) << "the link goes with the row";
    }

    DataSet *comment = viewer->DataSetNamed(QStringLiteral("dset_hendKommentar"));
    const QString comments = QStringLiteral("select count(*) from relasjon where fra_id = :h and "
                                            "typerelasjon = 'has_note'");
    if (comment->isEmpty()) {
        comment->append();
        comment->fieldByName(QStringLiteral("stringverdi"))->setValue(QStringLiteral("Ny"));
        comment->post();
    }
    const int notes = ask(comments).toInt();
    ASSERT_GE(notes, 1);
    comment->edit();
    comment->fieldByName(QStringLiteral("stringverdi"))->setValue(QString());
    comment->post();
    EXPECT_EQ(ask(comments).toInt(), notes - 1) << "an emptied comment is removed";
}

} // namespace

#include "test_viewer_morlend_labels_ui.moc"
