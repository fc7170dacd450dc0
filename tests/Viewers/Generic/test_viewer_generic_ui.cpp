// The generic viewer as the program gets it: registered through the module
// list, chosen by the registry for a demo table, docked by its owner and
// shown a demo object read on its browser's session.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/PgError.h"
#include "Viewers/Generic/KAVV_GenericViewer.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/ServicesBrowser.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kObject = 102; // OBJECT: id, date, note, type
constexpr int kEvent = 103;  // HENDELSER, PERSON and FOTO have the HTML viewer
constexpr int kPerson = 112;
constexpr int kPhoto = 113; // FOTO: has a picture column

// The program's registry over one demo user's model, with the program's own
// module list; shut down in the program's order.
class GenericViewer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        f = new ControllerFixture(TestDatabase::shared(), -1, true, QStringLiteral("kav_bruker"));
    }
    static void TearDownTestSuite()
    {
        delete f;
        f = nullptr;
    }
    void SetUp() override
    {
        InitializeViewerDefinitions(app, {});
        modules = KavRegisterViewerModules(app);
        KavRegisterViewers(f->model(), *f->controller->GetDBServices());
    }
    void TearDown() override
    {
        delete owner; // the viewers go with their owner, before the packages
        EXPECT_NO_THROW(modules->Finalize());
        FinalizeViewerDefinitions();
    }

    // The table's viewer as the registry chooses it, or the generic one by name.
    TKavGenericViewer *create(int table, const QString &name = QString())
    {
        IKAVObjectViewer *viewer = KavCreateViewer(owner, f->controller.get(), table, name, {});
        return viewer ? dynamic_cast<TKavGenericViewer *>(viewer->GetControl()) : nullptr;
    }
    // A new session of the user with services over it, for a browser.
    IKavDBServicesPtr browserServices()
    {
        return TKAVDOADBServices::Create(
            connectedSession(TestDatabase::shared(), QStringLiteral("kav_bruker")).release(), true);
    }
    static QStringList labels(const TKavGenericViewer &viewer)
    {
        QStringList list;
        for (int i = 0; i < viewer.FieldCount(); ++i)
            list << viewer.FieldLabel(i);
        return list;
    }
    // The shown text of the field with that label; a null string when none.
    static QString shown(const TKavGenericViewer &viewer, const QString &label)
    {
        for (int i = 0; i < viewer.FieldCount(); ++i)
            if (viewer.FieldLabel(i) == label)
                return viewer.FieldEditor(i)->text();
        return QString();
    }

    static ControllerFixture *f;
    RecordingApplication app;
    std::unique_ptr<TKavViewerModules> modules;
    QWidget *owner = new QWidget;
};
ControllerFixture *GenericViewer::f = nullptr;

} // namespace

TEST_F(GenericViewer, IsTheProgramsModuleAndEveryDemoTablesViewer)
{
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    const int index = packages.IndexOfPackage(QStringLiteral("KAVGENERICVIEWER.BPL"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(packages.Package(index)->GetPackageInterface()->GetViewerNames(),
              QStringLiteral("TKavGenericViewer"));

    // Every table has it, but for those made with a viewer of their own and no
    // generic row (the system cases); a table with a viewer of its own before
    // it (persons, events and photos have the HTML viewer) gets it by name.
    const auto tables = [](const char *Sql) {
        return TestDatabase::shared()
            .scalar(QString::fromUtf8(Sql))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    };
    const QStringList own = tables("select string_agg(distinct tabell_id::text, ',') from "
                                   "kav_metadata.app__tabell_viewer where prioritet < 99");
    const QStringList noGeneric =
        tables("select string_agg(t.tabell_id::text, ',') from kav_metadata.skjema__tabell t "
               "where not exists (select 1 from kav_metadata.app__viewer_tabell v where "
               "v.tabell_id = t.tabell_id and v.viewer_id = 'TKavGenericViewer')");
    IKAVMetaData &model = f->model();
    int generic = 0;
    for (int i = 0; i < model.GetTableCount(); ++i) {
        const int table = model.GetTable(i)->TableID();
        if (noGeneric.contains(QString::number(table)))
            continue;
        TKavGenericViewer *viewer =
            create(table, own.contains(QString::number(table)) ? QStringLiteral("TKavGenericViewer")
                                                               : QString());
        ASSERT_NE(viewer, nullptr) << model.GetTable(i)->Name().toStdString();
        EXPECT_EQ(viewer->parentWidget(), owner);
        EXPECT_EQ(viewer->Table(), model.GetTable(i));
        ++generic;
    }
    EXPECT_GT(generic, 20);
}

TEST_F(GenericViewer, ShowsADemoObjectsFieldsReadOnlyUnderTheirDisplayNames)
{
    // The demo's objects carry no note: this test gives one a note of its own.
    TestDatabase db;
    const QString id = db.scalar(
        QStringLiteral("select objectid from kav_museum.object where registrert_dato is not null "
                       "and objecttypeid is not null order by objectid limit 1"));
    ASSERT_FALSE(id.isEmpty());
    db.exec(
        QStringLiteral("update kav_museum.object set merknad = 'Skår i kanten' where objectid = ") +
        id);
    TKavGenericViewer *viewer = create(kObject);
    ASSERT_NE(viewer, nullptr);
    viewer->SetBrowser(std::make_shared<ServicesBrowser>(TKAVDOADBServices::Create(
        connectedSession(db, QStringLiteral("kav_bruker")).release(), true)));
    owner->resize(500, 400);
    owner->show();

    EXPECT_EQ(viewer->findChild<QLabel *>(QStringLiteral("caption"))->text(),
              QStringLiteral("Gjenstand (grunnpost)"));
    QStringList sorted = labels(*viewer);
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("Merknad"), QStringLiteral("Objekt-ID"),
                                   QStringLiteral("Objekttype"), QStringLiteral("Registrert")}));

    viewer->ShowObject(id, nullptr);
    EXPECT_EQ(viewer->ObjectID(), id);
    const QString where = QStringLiteral(" from kav_museum.object where objectid = ") + id;
    EXPECT_EQ(shown(*viewer, QStringLiteral("Objekt-ID")), id);
    EXPECT_EQ(shown(*viewer, QStringLiteral("Merknad")), QStringLiteral("Skår i kanten"));
    EXPECT_EQ(shown(*viewer, QStringLiteral("Objekttype")),
              db.scalar(QStringLiteral("select objecttypeid") + where));
    EXPECT_EQ(shown(*viewer, QStringLiteral("Registrert")),
              db.scalar(QStringLiteral("select to_char(registrert_dato, 'DD.MM.YYYY')") + where));
    {
        // The same date under the C locale, as the grid shows it.
        const QLocale saved;
        QLocale::setDefault(QLocale::c());
        viewer->ShowObject(id, nullptr);
        QLocale::setDefault(saved);
        EXPECT_EQ(
            shown(*viewer, QStringLiteral("Registrert")),
            db.scalar(QStringLiteral("select to_char(registrert_dato, 'DD.MM.YYYY')") + where));
    }
    for (int i = 0; i < viewer->FieldCount(); ++i)
        EXPECT_TRUE(viewer->FieldEditor(i)->isReadOnly()) << viewer->FieldLabel(i).toStdString();

    // An id of no object empties the fields; so does ClearObject.
    viewer->ShowObject(QStringLiteral("-1"), nullptr);
    EXPECT_EQ(shown(*viewer, QStringLiteral("Objekt-ID")), QString());
    viewer->ShowObject(id, nullptr);
    viewer->ClearObject(false);
    EXPECT_EQ(shown(*viewer, QStringLiteral("Merknad")), QString());
    EXPECT_EQ(viewer->ObjectID(), QString());
    viewer->SetBrowser(nullptr); // its session goes before the database
}

TEST_F(GenericViewer, ReadsOnItsBrowsersSessionAndTakesTheIdAsAValue)
{
    const TestDatabase &db = TestDatabase::shared();
    const QString id = db.scalar(
        QStringLiteral("select objectid from kav_museum.object order by objectid limit 1"));
    TKavGenericViewer *viewer = create(kObject);
    ASSERT_NE(viewer, nullptr);

    // Without a browser there is no session to read on.
    EXPECT_THROW(viewer->ShowObject(id, nullptr), EKavAssertion);

    // A change the browser's session has not committed is what it shows (the
    // object's type, one of the two columns of an object a writer sets).
    const QString type = db.scalar(
        QStringLiteral("select min(objecttypeid) from kav_museum.objecttyper where objecttypeid <> "
                       "(select objecttypeid from kav_museum.object where objectid = %1)")
            .arg(id));
    ASSERT_FALSE(type.isEmpty());
    const IKavDBServicesPtr services = browserServices();
    SqlStatement change(
        QStringLiteral("update kav_museum.object set objecttypeid = :type where objectid = :id"));
    change.bind(QStringLiteral("type"), type.toLongLong());
    change.bind(QStringLiteral("id"), id);
    services->ExecSQL(change);
    viewer->SetBrowser(std::make_shared<ServicesBrowser>(services));
    viewer->ShowObject(id, nullptr);
    EXPECT_EQ(shown(*viewer, QStringLiteral("Objekttype")), type);

    TKavGenericViewer *other = create(kObject);
    other->SetBrowser(std::make_shared<ServicesBrowser>(browserServices()));
    other->ShowObject(id, nullptr);
    EXPECT_NE(shown(*other, QStringLiteral("Objekttype")), type);
    services->Rollback();

    // The id is a value, never part of the statement.
    EXPECT_THROW(other->ShowObject(id + QStringLiteral(" or true"), nullptr), DatabaseError);
    EXPECT_EQ(shown(*other, QStringLiteral("Objekt-ID")), QString());
}

TEST_F(GenericViewer, LeavesOutPictureColumns)
{
    const QString id = TestDatabase::shared().scalar(
        QStringLiteral("select fotoid from kav_museum.foto order by fotoid limit 1"));
    TKavGenericViewer *viewer = create(kPhoto, QStringLiteral("TKavGenericViewer"));
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(labels(*viewer).contains(QStringLiteral("Bilde")));
    EXPECT_GT(viewer->FieldCount(), 0);
    ASSERT_FALSE(id.isEmpty());
    viewer->SetBrowser(std::make_shared<ServicesBrowser>(browserServices()));
    viewer->ShowObject(id, nullptr);
    EXPECT_EQ(viewer->ObjectID(), id);
}
