// The main object viewer as the program gets it (module list, registry, the
// storage-revision view's search window) on a fresh demo database, on the
// offscreen platform, dialogs answered by the scripted presenter: loading an
// object with and without a revision, read-only states by revision and by
// role, saving with the warehouse refresh, refused saves, the row lock, the
// same-number list, new revisions, the card images and the storage tree.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Media/D_KavFelles_ImageLoader.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Media/Fra_MiniBilde.h"
#include "Lib/Media/KAV_CaptureOne.h"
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
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/Viewers/Morlend/MorlendViewerTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"
#include "tests/support/TracedStatements.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kAvbryt = 0;  // the save error's "Avbryt"
constexpr int kIgnorer = 1; // and "Ignorer"

class MorlendViewer : public MorlendViewerBase
{
protected:
    void checkReadOnlyThroughout(TKAVMorlend *viewer, const QString &user, const QString &id)
    {
        EXPECT_FALSE(viewer->Record()->CanEdit());
        EXPECT_TRUE(viewer->Record()->IsReadOnly());
        for (DataSet *data : viewer->Record()->AttributeDataSets())
            EXPECT_TRUE(data->readOnly()) << data->objectName().toStdString();
        const TKavMorlendRecord *record = viewer->Record();
        for (DataSet *data : {record->Closed(), record->Date(), record->Comment(),
                              record->Reviser(), record->Revision(), record->Materials()})
            EXPECT_TRUE(data->readOnly()) << data->objectName().toStdString();
        for (DataSetNavigator *navigator : viewer->ClassificationPage()->Navigators())
            EXPECT_FALSE(navigator->isEnabled());
        EXPECT_FALSE(viewer->ClassificationPage()->ConditionCodeBox()->isEnabled());
        EXPECT_TRUE(enabledSoon(viewer, "acOpprettBokser", false));
        for (const char *name : {"acNyMagasinrevisjon", "ActionNew", "acSkrivStrekkodeGjenstand",
                                 "acSkrivStrekkodeSted", "ActionDelete"})
            EXPECT_FALSE(action(viewer, name)->isEnabled()) << name;
        EXPECT_FALSE(viewer->StoragePage()->AttachButton()->isEnabled());
        EXPECT_FALSE(viewer->StoragePage()->TreeFrame()->dxTreeList1()->dragEnabled());
        EXPECT_ANY_THROW(viewer->Record()->Term()->edit());
        // No person row for the user.
        EXPECT_EQ(scalar(QStringLiteral(
                             "select count(*) from kav_museum.person where username = upper('%1')")
                             .arg(user)),
                  QStringLiteral("0"));
        // The server refuses the writing routines all the same.
        try {
            viewer->Record()->Package()->NY_KLASSIFIKASJON(id.toLongLong());
            ADD_FAILURE() << "the server took a new revision";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << e.message().toStdString();
        } catch (const EKavError &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
        viewer->GetDBServices()->Rollback();
    }

    // ---- the photographs
    // A new photograph (media group) linked to the object, committed.
    QString linkPhoto(const QString &object) const
    {
        const QString group = scalar(QStringLiteral("insert into kav_felles.mediagruppe_enhet "
                                                    "(tittel) values ('Fototest') returning "
                                                    "mediagruppe_enhets_id"));
        scalar(QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                              "rad_id_beskrivelse, mediagruppe_enhets_id) values (101, %1, %2) "
                              "returning rowid")
                   .arg(object, group));
        return group;
    }
    // Once the photo frame has read the object's photographs: whether each
    // action on them is offered as `on` says.
    static bool photoActionsSoon(TKAVMorlend *viewer, bool on)
    {
        TfraMediaGruppeEnhet_Enkel *photos = viewer->MediaFrame();
        return QTest::qWaitFor(
            [&] {
                if (!photos->Master() || photos->Master()->rowCount() == 0)
                    return false;
                for (const char *name : {"acSettDefaultMediagruppe", "acFjernMediagruppeKobling",
                                         "acSlettMediagruppe"})
                    if (photos->Action(QString::fromLatin1(name))->isEnabled() != on)
                        return false;
                return true;
            },
            30000);
    }

    // ---- the storage tree
    // An object of the collection whose latest move put it in a box, and that box.
    QPair<QString, QString> objectInABox() const
    {
        const QString row = scalar(QStringLiteral(
            "select o.objectid || ',' || s.stedid from kav_museum.object o "
            "join kav_museum.objecttyper t on t.objecttypeid = o.objecttypeid and t.objecttype = "
            "'morlendgjenstand' "
            "join kav_museum.sted s on s.stedid = (select r.fra_id from kav_museum.relasjon r "
            "where r.typerelasjon = 'til_sted' "
            "and r.til_id = kav_museum_package.dwh_finnhendelse_for_objekt(o.objectid, "
            "'FLYTTING')) "
            "where s.stedstype = 'BOKS' order by o.objectid limit 1"));
        return {row.section(QLatin1Char(','), 0, 0), row.section(QLatin1Char(','), 1, 1)};
    }
    // The node of a place (found down its path from the root, as shown).
    static IKavTreeNodePtr placeNode(TKAVMorlend *viewer, const QString &place, const QString &path)
    {
        IKavTreeNodePtr node = viewer->StorageTree()->GetRootNode();
        QStringList ids = path.split(QLatin1Char('#'), Qt::SkipEmptyParts);
        ids << place;
        for (const QString &id : ids)
            node = node->FindChildByID(id, nullptr, 1, true);
        return node;
    }
    IKavTreeNodePtr placeNode(TKAVMorlend *viewer, const QString &place) const
    {
        return placeNode(
            viewer, place,
            scalar(QStringLiteral("select coalesce(kav_museum_package.finnstedsti(%1), '')")
                       .arg(place)));
    }
    static IKavTreeNodePtr childWithId(const IKavTreeNodePtr &parent, const QString &id)
    {
        return parent->FindChildByID(id, nullptr, 1, true);
    }
    // Starts a drag on the node as the tree does; the drag object, or the
    // refusal's text.
    static TmyDragObject *startDrag(TKAVMorlend *viewer, const IKavTreeNodePtr &node,
                                    QString *refusal)
    {
        viewer->StorageTree()->SetFocusedNode(node);
        auto args = std::make_shared<TKavTreeview_StartDragEventArgs>();
        try {
            viewer->StoragePage()->TreeStartDrag(args);
        } catch (const EKavError &e) {
            *refusal = e.message();
            return nullptr;
        }
        return dynamic_cast<TmyDragObject *>(args->GetDragObject());
    }
    // Drops the drag object on the node's row, at the row's middle.
    static void dropOn(TKAVMorlend *viewer, TmyDragObject *drag, const IKavTreeNodePtr &node)
    {
        QTreeWidget *tree = viewer->StoragePage()->TreeFrame()->dxTreeList1();
        // The tree's page is shown, as the user sees it when dropping.
        viewer->Pages()->setCurrentIndex(2);
        QTreeWidgetItem *item = dynamic_cast<IKavTreeNode_DXTreelist *>(node.get())->GetDXNode();
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        auto args = std::make_shared<TKavTreeview_DragDropEventArgs>(tree, drag, at.x(), at.y());
        viewer->StoragePage()->TreeDragDrop(args);
    }
    QString parentOf(const QString &place) const
    {
        return scalar(QStringLiteral("select til_id from kav_museum.relasjon where fra_id = %1 and "
                                     "typerelasjon = 'del av'")
                          .arg(place));
    }
};

// ---------------------------------------------------------------- registration

TEST_F(MorlendViewer, IsTheModulesViewerOfTheRevisionViewAndTheObjectsKeepTheGenericOne)
{
    logOn(demo::kBruker);
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    const int index = packages.IndexOfPackage(QStringLiteral("KAVMORLEND.BPL"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(packages.Package(index)->GetPackageInterface()->GetViewerNames(),
              QStringLiteral("TKAVMorlend"));
    EXPECT_EQ(scalar(QStringLiteral("select pakke_namn from kav_metadata.app__pakke "
                                    "where pakke_id = 'KAVMORLEND.BPL'")),
              QStringLiteral("KAVMorlend.bpl"));
    EXPECT_EQ(
        scalar(QStringLiteral("select string_agg(tabell_id::text, ',') from "
                              "kav_metadata.app__viewer_tabell where viewer_id = 'TKAVMorlend'")),
        QStringLiteral("101"));

    QWidget owner;
    IKAVObjectViewer *viewer =
        KavCreateViewer(&owner, f->controller.get(), kRevisionView, QString(), {});
    ASSERT_TRUE(viewer);
    auto *morlend = dynamic_cast<TKAVMorlend *>(viewer->GetControl());
    ASSERT_TRUE(morlend);
    // 31 datasets on the session; none selects a rowid, none commits on post.
    EXPECT_EQ(morlend->Record()->DataSets().size(), 31);
    for (DataSet *data : morlend->Record()->DataSets()) {
        EXPECT_FALSE(data->sql().contains(QStringLiteral("rowid"), Qt::CaseInsensitive))
            << data->objectName().toStdString();
        EXPECT_FALSE(data->commitOnPost()) << data->objectName().toStdString();
    }
    EXPECT_TRUE(morlend->Record()->PlacesOfUse()->inMemory());
    EXPECT_TRUE(morlend->Record()->EthnicGroups()->inMemory());
    EXPECT_EQ(morlend->Pages()->tabText(0), QStringLiteral("Klassifisering"));
    EXPECT_EQ(morlend->Pages()->tabText(1), QStringLiteral("Fotografier"));
    EXPECT_EQ(morlend->Pages()->tabText(2), QStringLiteral("Magasin"));
    EXPECT_EQ(action(morlend, "ActionCommit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(action(morlend, "acSeITilveksten")->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+T")));
    EXPECT_EQ(action(morlend, "acNyMagasinrevisjon")->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+N")));
    EXPECT_EQ(action(morlend, "acOpprettBokser")->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+L")));
    EXPECT_EQ(action(morlend, "ac_Kopierforrigepost")->shortcut(),
              QKeySequence(QStringLiteral("F3")));
    QStringList popup;
    for (QAction *entry : morlend->PopupMenu()->actions())
        popup << entry->text();
    EXPECT_EQ(popup,
              (QStringList{QStringLiteral("Lagre"), QStringLiteral("Angre"),
                           QStringLiteral("Se i tilveksten"), QStringLiteral("Ny magasinrevisjon"),
                           QStringLiteral("Opprette bokser")}));

    // The objects' own table keeps the generic viewer.
    const int objects =
        f->model().TableByName(QStringLiteral("OBJECT"), QStringLiteral("KAV_MUSEUM"))->TableID();
    IKAVObjectViewer *generic =
        KavCreateViewer(&owner, f->controller.get(), objects, QString(), {});
    ASSERT_TRUE(generic);
    EXPECT_FALSE(dynamic_cast<TKAVMorlend *>(generic->GetControl()));
}

// ---------------------------------------------------------------- loading

TEST_F(MorlendViewer, ShowsADemoObjectWithItsRevisionNumbersUsesAndStorageTree)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->ObjectID(), id);
    EXPECT_TRUE(viewer->Record()->CanEdit());
    EXPECT_FALSE(viewer->Record()->IsReadOnly());
    EXPECT_EQ(QString::number(viewer->Record()->RevisionHid()), revisionOf(id));
    EXPECT_EQ(value(viewer->Record()->Object(), QStringLiteral("objectid")), id);
    EXPECT_EQ(value(viewer->Record()->Revision(), QStringLiteral("hid")), revisionOf(id));
    EXPECT_EQ(
        value(viewer->Record()->Term(), QStringLiteral("attributtverdi")),
        scalar(QStringLiteral("select gjenstandsterm from kav_museum.dwh_klassifikasjon_morlend "
                              "where objectid = ") +
               id));
    const QString number = value(viewer->Record()->Numbers(), QStringLiteral("museumsnr"));
    EXPECT_EQ(number,
              scalar(QStringLiteral("select museumsnr from kav_museum.dwh_klassifikasjon_morlend "
                                    "where objectid = ") +
                     id));
    DataSet *same = viewer->Record()->SameNumber();
    EXPECT_EQ(same->rowCount(),
              scalar(QStringLiteral("select count(*) from kav_museum.dwh_klassifikasjon_morlend "
                                    "where museumsnr = '%1'")
                         .arg(number))
                  .toInt());
    EXPECT_EQ(value(same, QStringLiteral("objectid")), id);
    EXPECT_EQ(viewer->Record()->PlacesOfUse()->rowCount(),
              scalar(QStringLiteral(
                         "select count(*) from kav_museum.v_app_objekt_gyldig_sted where oid = ") +
                     id)
                  .toInt());
    // The storage tree shows the buildings.
    ASSERT_TRUE(viewer->StorageTree());
    EXPECT_GT(viewer->StorageTree()->GetRootNode()->GetChildCount(), 0);
    for (DataSetNavigator *navigator : viewer->ClassificationPage()->Navigators())
        EXPECT_TRUE(navigator->isEnabled());
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// Without the editing role (the reader, and a writer of the collection who
// lacks the role): read-only throughout, no person row, and the package's
// writing routines are refused by the server.
TEST_F(MorlendViewer, TheReaderSeesEverythingReadOnly)
{
    const QString id = objectWithRevision(false);
    logOn(demo::kLesar);
    TKAVMorlend *viewer = openOn({id});
    ASSERT_TRUE(viewer);
    checkReadOnlyThroughout(viewer, demo::kLesar, id);
}

TEST_F(MorlendViewer, AWriterWithoutTheEditingRoleSeesEverythingReadOnly)
{
    const QString id = objectWithRevision(false);
    const QString role = QStringLiteral("kav_test_skriv_uten_rolle");
    const QString password = QUuid::createUuid().toString(QUuid::WithoutBraces);
    db.exec(QStringLiteral("drop role if exists %1; create role %1 login password '%2'; "
                           "grant kav_les, kav_skriv to %1")
                .arg(role, password));
    logOn(role, password);
    TKAVMorlend *viewer = openOn({id});
    ASSERT_TRUE(viewer);
    checkReadOnlyThroughout(viewer, role, id);
}

TEST_F(MorlendViewer, AClosedRevisionIsShownReadOnly)
{
    const QString id = objectWithRevision(true);
    linkPhoto(id);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->Record()->CanEdit());
    EXPECT_TRUE(viewer->Record()->IsReadOnly());
    EXPECT_EQ(QString::number(viewer->Record()->RevisionHid()), revisionOf(id));
    for (DataSet *data : viewer->Record()->AttributeDataSets())
        EXPECT_TRUE(data->readOnly()) << data->objectName().toStdString();
    for (DataSetNavigator *navigator : viewer->ClassificationPage()->Navigators())
        EXPECT_FALSE(navigator->isEnabled());
    // The viewer says why, as it says what became of a merged object.
    EXPECT_TRUE(viewer->ClosedLine()->isVisibleTo(viewer));
    EXPECT_EQ(viewer->ClosedLine()->text(),
              QStringLiteral("Revisjonen er avsluttet. Ingen endringer kan gjøres."));
    EXPECT_FALSE(viewer->EndedLine()->isVisibleTo(viewer));
    // A new revision is still possible for an editing user, and the
    // photographs, the object's and not the revision's, take work.
    EXPECT_TRUE(enabledSoon(viewer, "acNyMagasinrevisjon"));
    EXPECT_TRUE(photoActionsSoon(viewer, true));
    // The new revision is open: the line goes.
    action(viewer, "acNyMagasinrevisjon")->trigger();
    EXPECT_FALSE(viewer->ClosedLine()->isVisibleTo(viewer));
    EXPECT_FALSE(viewer->Record()->IsRevisionClosed());
}

// An object without any event: read-only, revision -1, no number, and the
// same-number list sends no query (an empty number matches nothing).
TEST_F(MorlendViewer, AnObjectWithoutRevisionOrIdentifierIsReadOnlyAndListsNoSameNumber)
{
    const QString id =
        scalar(QStringLiteral("insert into kav_museum.object (objecttypeid) select objecttypeid "
                              "from kav_museum.objecttyper "
                              "where objecttype = 'morlendgjenstand' returning objectid"));
    db.exec(
        QStringLiteral("insert into kav_museum.dwh_klassifikasjon_morlend (objectid) values (%1)")
            .arg(id));
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->ObjectID(), id);
    EXPECT_EQ(viewer->Record()->RevisionHid(), -1);
    EXPECT_TRUE(viewer->Record()->IsReadOnly());
    EXPECT_EQ(value(viewer->Record()->Object(), QStringLiteral("objectid")), id);
    EXPECT_TRUE(viewer->Record()->Numbers()->isEmpty());
    EXPECT_FALSE(viewer->Record()->SameNumber()->isActive());
    const TKavMorlendRecord *record = viewer->Record();
    for (DataSet *data : {record->Revision(), record->Closed(), record->Date(), record->Reviser(),
                          record->Comment()})
        EXPECT_TRUE(data->isEmpty()) << data->objectName().toStdString();
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// Every object the revision view lists opens with its id and its term,
// whatever its object type: the collection's own, deposits and loans.
TEST_F(MorlendViewer, EveryKindOfObjectOpensWithItsIdAndTerm)
{
    logOn(demo::kBruker);
    const auto firstOf = [this](const char *type) {
        return scalar(
            QStringLiteral("select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d "
                           "join kav_museum.object o on o.objectid = d.objectid "
                           "join kav_museum.objecttyper t on t.objecttypeid = o.objecttypeid "
                           "where t.objecttype = '%1' and d.gjenstandsterm is not null")
                .arg(QString::fromUtf8(type)));
    };
    const QStringList ids{firstOf("morlendgjenstand"), firstOf("depositumgjenstand"),
                          firstOf("innlånt gjenstand")};
    TKAVMorlend *viewer = openOn(ids);
    ASSERT_TRUE(viewer);
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_FALSE(id.isEmpty());
        viewer->ShowObject(id, nullptr);
        EXPECT_EQ(value(viewer->Record()->Object(), QStringLiteral("objectid")), id);
        EXPECT_EQ(viewer->findChild<QLineEdit *>(QStringLiteral("edObjectid"))->text(), id);
        EXPECT_EQ(value(viewer->Record()->Term(), QStringLiteral("attributtverdi")),
                  scalar(QStringLiteral("select gjenstandsterm from "
                                        "kav_museum.dwh_klassifikasjon_morlend where objectid = ") +
                         id));
        EXPECT_FALSE(viewer->Record()->IsEnded());
    }
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// A merge through the server's routine: the new object opens with its id and
// term, editable; a source shown in an open window becomes read-only with
// the server's line of what became of it once the merge is told, and opens
// so afterwards, its photographs offered no more work (the server refuses
// it) while the new object's, taken over from the sources, are.
TEST_F(MorlendViewer, AMergedObjectOpensAndItsSourcesAreShownEnded)
{
    const QStringList sources =
        scalar(QStringLiteral(
                   "select string_agg(objectid::text, ',' order by objectid) from (select "
                   "d.objectid from "
                   "kav_museum.dwh_klassifikasjon_morlend d join kav_museum.hendelser h on h.hid = "
                   "d.klass_hid and h.avsluttet = '0' where d.gjenstandsterm is not null "
                   "order by d.objectid limit 2) x"))
            .split(QLatin1Char(','));
    ASSERT_EQ(sources.size(), 2);
    for (const QString &source : sources)
        linkPhoto(source);
    TKAVMorlend *viewer = openAs(demo::kBruker, sources[0]);
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(viewer->Record()->IsEnded());
    EXPECT_TRUE(photoActionsSoon(viewer, true));
    EXPECT_FALSE(viewer->Record()->IsReadOnly());
    EXPECT_FALSE(viewer->EndedLine()->isVisibleTo(viewer));

    // Another session of the user merges the two into one new number.
    auto merger = connectedSession(db, demo::kBruker);
    TKavMuseumPackage package;
    package.SetSession(merger.get());
    QVariant created;
    package.SLAA_SAMMEN_OBJEKTER(KavMergeSourcesText(sources), QStringLiteral("MO-SAMMEN#1#"),
                                 created);
    merger->commit();
    const QStringList made = KavSplitCreatedIDs(created.toString());
    ASSERT_EQ(made.size(), 1);

    // Told as the merge's operation tells the windows.
    KavNotifyObjectsEnded(sources);
    const auto checkEnded = [&](const QString &id) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(viewer->Record()->IsEnded());
        EXPECT_TRUE(viewer->Record()->IsReadOnly());
        EXPECT_TRUE(viewer->EndedLine()->isVisibleTo(viewer));
        const QString line = viewer->EndedLine()->text();
        EXPECT_EQ(line, scalar(QStringLiteral("select melding from kav_museum.erstattet_gjenstand "
                                              "where objectid = ") +
                               id));
        EXPECT_TRUE(line.contains(QStringLiteral("erstattet av MO-SAMMEN/1")))
            << line.toStdString();
        for (DataSet *data : viewer->Record()->AttributeDataSets())
            EXPECT_TRUE(data->readOnly()) << data->objectName().toStdString();
        EXPECT_TRUE(enabledSoon(viewer, "acNyMagasinrevisjon", false));
        EXPECT_FALSE(action(viewer, "acSkrivStrekkodeGjenstand")->isEnabled());
        EXPECT_FALSE(viewer->StoragePage()->AttachButton()->isEnabled());
        EXPECT_TRUE(photoActionsSoon(viewer, false));
        EXPECT_FALSE(viewer->MediaFrame()->Action(QStringLiteral("acNyttFoto"))->isEnabled());
        EXPECT_EQ(value(viewer->Record()->Object(), QStringLiteral("objectid")), id);
        EXPECT_FALSE(value(viewer->Record()->Term(), QStringLiteral("attributtverdi")).isEmpty());
    };
    checkEnded(sources[0]);

    viewer->ShowObject(made[0], nullptr);
    EXPECT_FALSE(viewer->Record()->IsEnded());
    EXPECT_FALSE(viewer->Record()->IsReadOnly());
    EXPECT_FALSE(viewer->EndedLine()->isVisibleTo(viewer));
    EXPECT_EQ(value(viewer->Record()->Object(), QStringLiteral("objectid")), made[0]);
    EXPECT_EQ(value(viewer->Record()->Term(), QStringLiteral("attributtverdi")),
              scalar(QStringLiteral("select gjenstandsterm from "
                                    "kav_museum.dwh_klassifikasjon_morlend where objectid = ") +
                     made[0]));
    EXPECT_TRUE(enabledSoon(viewer, "acNyMagasinrevisjon"));
    EXPECT_TRUE(photoActionsSoon(viewer, true));

    viewer->ShowObject(sources[1], nullptr);
    checkEnded(sources[1]);
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// A number holding "_" or "%" lists only the objects of exactly that number.
TEST_F(MorlendViewer, TheSameNumberListComparesTheNumberExactly)
{
    const QString id = objectWithRevision(false);
    const QString number =
        scalar(QStringLiteral("select museumsnr from kav_museum.dwh_klassifikasjon_morlend "
                              "where objectid = ") +
               id);
    // The object's number with its dash made a pattern character.
    QString pattern = number;
    pattern.replace(QLatin1Char('-'), QLatin1Char('_'));
    ASSERT_NE(pattern, number);
    db.exec(QStringLiteral(
                "update kav_museum.appelations a set museumsnr = '%1' from kav_museum.relasjon r1, "
                "kav_museum.relasjon r2 where r1.fra_id = %2 and r2.fra_id = r1.til_id "
                "and r2.til_id = a.appid; "
                "update kav_museum.dwh_klassifikasjon_morlend set museumsnr = '%1' "
                "where objectid = %2")
                .arg(pattern, id));
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *same = viewer->Record()->SameNumber();
    ASSERT_TRUE(same->isActive());
    same->fetchAll();
    EXPECT_EQ(same->rowCount(), 1);
    EXPECT_EQ(value(same, QStringLiteral("museumsnr")), pattern);
}

// ---------------------------------------------------------------- saving

TEST_F(MorlendViewer, ASavedChangeIsSeenFromASecondSessionWithTheWarehouseRow)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *term = viewer->Record()->Term();
    ASSERT_FALSE(term->isEmpty());
    term->edit();
    term->fieldByName(QStringLiteral("attributtverdi"))->setValue(QStringLiteral("Testterm"));
    term->post();
    ASSERT_TRUE(enabledSoon(viewer, "ActionCommit"));
    // Nothing is seen from outside before the save.
    EXPECT_NE(
        scalar(QStringLiteral("select gjenstandsterm from kav_museum.dwh_klassifikasjon_morlend "
                              "where objectid = ") +
               id),
        QStringLiteral("Testterm"));
    action(viewer, "ActionCommit")->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
    EXPECT_EQ(
        scalar(QStringLiteral("select gjenstandsterm from kav_museum.dwh_klassifikasjon_morlend "
                              "where objectid = ") +
               id),
        QStringLiteral("Testterm"));
    EXPECT_EQ(value(term, QStringLiteral("attributtverdi")), QStringLiteral("Testterm"));
}

// A commit the server refuses, answered Avbryt and Ignorer: the edit stays
// pending in the viewer's transaction and the warehouse is untouched.
TEST_F(MorlendViewer, ARefusedSaveKeepsEverythingPending)
{
    const QString id = objectWithRevision(false);
    const QString before = scalar(
        QStringLiteral(
            "select gjenstandsterm from kav_museum.dwh_klassifikasjon_morlend where objectid = ") +
        id);
    db.exec(QStringLiteral(
        "create function kav_museum.test_nekt() returns trigger language plpgsql as $$ begin "
        "raise exception 'lagring nektet'; end $$; "
        "create constraint trigger test_nekt after insert or update on kav_museum.attributter "
        "deferrable initially deferred for each row execute function kav_museum.test_nekt()"));
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *term = viewer->Record()->Term();
    term->edit();
    term->fieldByName(QStringLiteral("attributtverdi"))->setValue(QStringLiteral("Nektet"));
    term->post();
    for (int answer : {kAvbryt, kIgnorer}) {
        SCOPED_TRACE(answer);
        presenter->shown.clear();
        presenter->answer(answer);
        ASSERT_TRUE(enabledSoon(viewer, "ActionCommit"));
        action(viewer, "ActionCommit")->trigger();
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("lagring nektet")))
            << presenter->shown[0].text.toStdString();
        // Nothing saved: the row and the warehouse as before, outside.
        EXPECT_EQ(scalar(QStringLiteral("select gjenstandsterm from "
                                        "kav_museum.dwh_klassifikasjon_morlend where objectid = ") +
                         id),
                  before);
        EXPECT_EQ(value(term, QStringLiteral("attributtverdi")), QStringLiteral("Nektet"));
    }
}

// Two viewers on one revision: the second's edit of the value the first is
// editing gets the lock text at once.
TEST_F(MorlendViewer, ASecondEditOfALockedValueIsToldAtOnce)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *term = viewer->Record()->Term();
    const QString attribute = value(term, QStringLiteral("attributtid"));
    // The other viewer holds it as viewers do: through the package.
    auto other = connectedSession(db, demo::kAdmin);
    TKavMuseumPackage otherPackage;
    otherPackage.SetSession(other.get());
    other->beginTransaction();
    otherPackage.LAAS_REVISJONSRAD(viewer->Record()->RevisionHid(), QStringLiteral("attributter"),
                                   attribute.toLongLong());
    try {
        term->edit();
        ADD_FAILURE() << "the edit did not stop at the lock";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("låst av en annen bruker")))
            << e.message().toStdString();
    }
    EXPECT_EQ(term->state(), DataSetState::Browse);
    other->rollback();
}

TEST_F(MorlendViewer, AMissingPhotoArchiveTableStopsInit)
{
    db.exec(QStringLiteral("update kav_metadata.skjema__tabell set navn = 'FOTOARK_BORTE' "
                           "where upper(navn) = 'FOTOARK'"));
    logOn(demo::kBruker);
    QWidget owner;
    IKAVObjectViewer *viewer =
        KavCreateViewer(&owner, f->controller.get(), kRevisionView, QString(), {});
    ASSERT_TRUE(viewer);
    auto browser = std::make_shared<ServicesBrowser>(f->controller->GetDBServices());
    try {
        viewer->SetBrowser(browser);
        ADD_FAILURE() << "Init went on without the table";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Meta-tabellen")) &&
                    e.message().contains(QStringLiteral("ikke funnet.")))
            << e.message().toStdString();
    }
}

// ---------------------------------------------------------------- revisions

TEST_F(MorlendViewer, ANewRevisionCopiesTheAttributesAndIsStoredOnlyWhenSaved)
{
    const QString id = objectWithRevision(true);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    const qint64 old = viewer->Record()->RevisionHid();
    const QString term = value(viewer->Record()->Term(), QStringLiteral("attributtverdi"));
    ASSERT_TRUE(enabledSoon(viewer, "acNyMagasinrevisjon"));
    action(viewer, "acNyMagasinrevisjon")->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_NE(viewer->Record()->RevisionHid(), old);
    EXPECT_FALSE(viewer->Record()->IsReadOnly());
    EXPECT_EQ(value(viewer->Record()->Revision(), QStringLiteral("hid")),
              QString::number(viewer->Record()->RevisionHid()));
    EXPECT_EQ(value(viewer->Record()->Term(), QStringLiteral("attributtverdi")), term);
    // Not stored yet.
    EXPECT_EQ(revisionOf(id), QString::number(old));
    ASSERT_TRUE(enabledSoon(viewer, "ActionCommit"));
    action(viewer, "ActionCommit")->trigger();
    EXPECT_EQ(revisionOf(id), QString::number(viewer->Record()->RevisionHid()));
    EXPECT_EQ(scalar(QStringLiteral(
                         "select count(*) from kav_museum.attributter a join kav_museum.relasjon r "
                         "on r.til_id = a.attributtid where r.fra_id = %1 and a.attributtnavn = "
                         "'gjenstandsterm'")
                         .arg(viewer->Record()->RevisionHid())),
              QStringLiteral("1"));
}

TEST_F(MorlendViewer, DiscardingTakesBackANewRevision)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    const qint64 old = viewer->Record()->RevisionHid();
    viewer->NewStorageRevision();
    EXPECT_NE(viewer->Record()->RevisionHid(), old);
    ASSERT_TRUE(enabledSoon(viewer, "ActionRollback"));
    action(viewer, "ActionRollback")->trigger();
    EXPECT_EQ(viewer->Record()->RevisionHid(), old);
    EXPECT_EQ(viewer->ObjectID(), id);
    EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
}

// What a registrar types on the "Klassifisering" page, as a registrar types
// it: the comment of a revision that has none, and the measurement "L:".
class MorlendTyping : public MorlendViewer
{
protected:
    // An object whose current revision is open and has no comment.
    QString objectWithoutComment() const
    {
        return scalar(QStringLiteral(
            "select min(r.fra_id) from kav_museum.relasjon r join kav_museum.hendelser h "
            "on h.hid = r.til_id and h.hendelsetype = 'KLASSIFIKASJON' and h.avsluttet = '0' "
            "where h.hid = kav_museum_package.dwh_finnhendelse_for_objekt(r.fra_id, "
            "'KLASSIFIKASJON') and not exists (select 1 from kav_museum.relasjon k join "
            "kav_museum.strings s on s.id = k.til_id and s.stringtype = 'hend_kommentar' "
            "where k.fra_id = h.hid)"));
    }
    TKAVMorlend *openOnTheClassification(const QString &id)
    {
        TKAVMorlend *viewer = openAs(demo::kBruker, id);
        if (!viewer)
            return nullptr;
        viewer->Pages()->setCurrentIndex(viewer->Pages()->indexOf(
            viewer->findChild<QWidget *>(QStringLiteral("tsKlassifisering"))));
        memo = viewer->findChild<QPlainTextEdit *>(QStringLiteral("mmKommentar"));
        length = viewer->findChild<QLineEdit *>(QStringLiteral("ed_lengde"));
        return memo && length && QTest::qWaitForWindowActive(window) ? viewer : nullptr;
    }
    // The statement reading a revision's comment or length ("," between
    // several, NULL for none).
    static QString revisionValueSql(const char *what, qint64 hid)
    {
        return QString::fromLatin1(
                   qstrcmp(what, "comment") == 0
                       ? "select string_agg(s.stringverdi, ',') from kav_museum.relasjon r join "
                         "kav_museum.strings s on s.id = r.til_id and s.stringtype = "
                         "'hend_kommentar' where r.fra_id = %1"
                       : "select string_agg(a.attributtverdi, ',') from kav_museum.relasjon r "
                         "join kav_museum.attributter a on a.attributtid = r.til_id where "
                         "r.fra_id = %1 and a.attributtnavn = 'lengde'")
            .arg(hid);
    }
    // What the shown revision holds in the viewer's transaction ("<ingen>":
    // none), and what the saved one holds, read from outside.
    static QString stored(TKAVMorlend *viewer, const char *what)
    {
        return viewer->GetDBServices()->SelectString(
            SqlStatement(revisionValueSql(what, viewer->Record()->RevisionHid())),
            QStringLiteral("<ingen>"));
    }
    QString saved(TKAVMorlend *viewer, const char *what) const
    {
        return scalar(revisionValueSql(what, viewer->Record()->RevisionHid()));
    }
    void typeInto(QWidget *editor, const QString &text)
    {
        editor->setFocus();
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->selectAll();
        else
            static_cast<QPlainTextEdit *>(editor)->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, text);
    }

    QPlainTextEdit *memo = nullptr;
    QLineEdit *length = nullptr;
};

// The comment of a revision without one keeps the first character typed,
// and is posted when the user leaves it.
TEST_F(MorlendTyping, TheCommentKeepsEveryKeystrokeAndIsPostedWhenLeft)
{
    const QString id = objectWithoutComment();
    ASSERT_FALSE(id.isEmpty());
    TKAVMorlend *viewer = openOnTheClassification(id);
    ASSERT_TRUE(viewer);
    ASSERT_FALSE(viewer->Record()->IsReadOnly());
    DataSet *comment = viewer->Record()->Comment();
    ASSERT_TRUE(comment->isEmpty());
    typeInto(memo, QStringLiteral("Skår i kanten"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Skår i kanten"));
    EXPECT_EQ(comment->state(), DataSetState::Insert);
    EXPECT_EQ(stored(viewer, "comment"), QStringLiteral("<ingen>")) << "not posted yet";
    length->setFocus();
    EXPECT_EQ(comment->state(), DataSetState::Browse);
    EXPECT_EQ(stored(viewer, "comment"), QStringLiteral("Skår i kanten"));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// "Ny magasinrevisjon" right after typing a measurement (its edit not
// finished), then after typing a comment (the memo not left): the new
// revision has what was typed, and saving stores it on it.
TEST_F(MorlendTyping, ANewRevisionKeepsWhatWasTypedAndNotLeft)
{
    const QString id = objectWithoutComment();
    ASSERT_FALSE(id.isEmpty());
    TKAVMorlend *viewer = openOnTheClassification(id);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(enabledSoon(viewer, "acNyMagasinrevisjon"));
    const qint64 first = viewer->Record()->RevisionHid();

    typeInto(length, QStringLiteral("42"));
    action(viewer, "acNyMagasinrevisjon")->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    ASSERT_NE(viewer->Record()->RevisionHid(), first);
    EXPECT_EQ(length->text(), QStringLiteral("42"));
    EXPECT_EQ(stored(viewer, "length"), QStringLiteral("42"));

    const qint64 second = viewer->Record()->RevisionHid();
    typeInto(memo, QStringLiteral("Målt på nytt"));
    action(viewer, "acNyMagasinrevisjon")->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    ASSERT_NE(viewer->Record()->RevisionHid(), second);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Målt på nytt"));
    EXPECT_EQ(stored(viewer, "comment"), QStringLiteral("Målt på nytt"));

    ASSERT_TRUE(enabledSoon(viewer, "ActionCommit"));
    action(viewer, "ActionCommit")->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(revisionOf(id), QString::number(viewer->Record()->RevisionHid()));
    EXPECT_EQ(saved(viewer, "length"), QStringLiteral("42"));
    EXPECT_EQ(saved(viewer, "comment"), QStringLiteral("Målt på nytt"));
}

// "Avsluttet" ticked and saved: the revision's date takes no typing and
// looks it (greyed, as the other fields of the closed revision are), and the
// focus the box had does not pass to it.
TEST_F(MorlendTyping, AClosedRevisionsDateTakesNoTypingOnceTheClosingIsSaved)
{
    const QString id = objectWithoutComment();
    ASSERT_FALSE(id.isEmpty());
    TKAVMorlend *viewer = openOnTheClassification(id);
    ASSERT_TRUE(viewer);
    auto *closed = viewer->findChild<QCheckBox *>(QStringLiteral("cbAvsluttet"));
    auto *date = viewer->findChild<QDateEdit *>(QStringLiteral("edDato"));
    ASSERT_TRUE(closed && date);
    ASSERT_TRUE(closed->isEnabled() && date->isEnabled() && !date->isReadOnly());
    QTest::mouseClick(closed, Qt::LeftButton);
    ASSERT_TRUE(closed->isChecked());
    ASSERT_TRUE(enabledSoon(viewer, "ActionCommit"));
    action(viewer, "ActionCommit")->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    ASSERT_TRUE(viewer->ClosedLine()->isVisibleTo(viewer));
    ASSERT_TRUE(viewer->Record()->IsRevisionClosed());

    EXPECT_TRUE(date->isReadOnly());
    EXPECT_FALSE(date->isEnabled());
    EXPECT_NE(QApplication::focusWidget(), date);
    const QDate shown = date->date();
    const QString text = date->text();
    date->setFocus();
    QTest::keyClick(date, Qt::Key_Up);
    QTest::keyClicks(date, QStringLiteral("01.01.2001"));
    QTest::keyClick(date, Qt::Key_Enter);
    EXPECT_EQ(date->date(), shown);
    EXPECT_EQ(date->text(), text);
    EXPECT_EQ(viewer->Record()->Date()->state(), DataSetState::Browse);
    EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
    EXPECT_FALSE(action(viewer, "ActionCommit")->isEnabled());
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// "&Forkast" in the save question leaves nothing pending: "Lagre" and
// "Angre" go off and "Ny" on, as after "Angre".
TEST_F(MorlendViewer, DiscardingInTheSaveQuestionLeavesNothingPending)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    const qint64 old = viewer->Record()->RevisionHid();
    viewer->NewStorageRevision();
    ASSERT_TRUE(enabledSoon(viewer, "ActionCommit"));
    EXPECT_FALSE(action(viewer, "ActionNew")->isEnabled());
    presenter->answer(1); // "&Forkast"
    action(viewer, "ac_RefreshObjekt")->trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Objektet er endret. Vil du lagre endringer?"));
    EXPECT_EQ(viewer->Record()->RevisionHid(), old);
    EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
    EXPECT_TRUE(enabledSoon(viewer, "ActionCommit", false));
    EXPECT_TRUE(enabledSoon(viewer, "ActionRollback", false));
    EXPECT_TRUE(enabledSoon(viewer, "ActionNew"));
}

// ---------------------------------------------------------------- card images

TEST_F(MorlendViewer, TheCardImagesOfTheNumberAreShownOrTheirAbsenceSaid)
{
    // The demo's number whose card has a back page too.
    const QString withCards =
        scalar(QStringLiteral("select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d "
                              "join kav_museum.morlendkort k on k.museumsnr = d.museumsnr "
                              "where k.rekkefolge = 2"));
    ASSERT_FALSE(withCards.isEmpty()) << "the demo has no card with two pages";
    TKAVMorlend *viewer = openAs(demo::kBruker, withCards);
    ASSERT_TRUE(viewer);
    QString shownIds;
    viewer->OnShowMediaFiles = [&](const IKavDBServicesPtr &, const QString &ids) {
        shownIds = ids;
    };
    ASSERT_TRUE(enabledSoon(viewer, "acVisMorlendkort"));
    action(viewer, "acVisMorlendkort")->trigger();
    EXPECT_EQ(shownIds.split(QLatin1Char('#')).size(), 2) << shownIds.toStdString();
    EXPECT_TRUE(presenter->shown.isEmpty());
    // Each page is a picture the image viewer can read as the user.
    for (const QString &page : shownIds.split(QLatin1Char('#'))) {
        QByteArray bytes;
        ASSERT_TRUE(LoadMediaFileToStream(viewer->GetDBServices(), page.toLongLong(), bytes))
            << page.toStdString();
        QImage picture;
        EXPECT_TRUE(picture.loadFromData(bytes)) << page.toStdString();
        EXPECT_GE(picture.width(), 300) << page.toStdString();
    }

    const QString without =
        scalar(QStringLiteral("select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d "
                              "where not exists (select 1 from kav_museum.morlendkort k where "
                              "k.museumsnr = d.museumsnr)"));
    const QString number = scalar(
        QStringLiteral(
            "select museumsnr from kav_museum.dwh_klassifikasjon_morlend where objectid = ") +
        without);
    presenter->answer(0);
    viewer->ShowObject(without, nullptr);
    shownIds.clear();
    ASSERT_TRUE(enabledSoon(viewer, "acVisMorlendkort"));
    action(viewer, "acVisMorlendkort")->trigger();
    EXPECT_TRUE(shownIds.isEmpty());
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Vi fant ingen bildefiler å vise for musnr: ") + number);
}

// ---------------------------------------------------------------- the storage tree

TEST_F(MorlendViewer, OnlyABoxOrTheObjectShownCanBeDragged)
{
    const auto [object, box] = objectInABox();
    TKAVMorlend *viewer = openAs(demo::kBruker, object);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->StoragePage()->TreeFrame()->dxTreeList1()->dragEnabled());
    const IKavTreeNodePtr boxNode = placeNode(viewer, box);
    QString refusal;
    // A box: its id and the place it lies in.
    TmyDragObject *drag = startDrag(viewer, boxNode, &refusal);
    ASSERT_TRUE(drag) << refusal.toStdString();
    EXPECT_EQ(drag->PlaceId, box);
    EXPECT_EQ(drag->ParentId, parentOf(box));
    // A shelf: refused with its kind.
    const QString shelf = parentOf(box);
    EXPECT_FALSE(startDrag(viewer, placeNode(viewer, shelf), &refusal));
    EXPECT_EQ(refusal,
              QStringLiteral("Kan ikke flytte stedsnoder av type: ") +
                  scalar(QStringLiteral("select stedstype from kav_museum.sted where stedid = ") +
                         shelf));
    // The object shown: no place id.
    drag = startDrag(viewer, childWithId(boxNode, object), &refusal);
    ASSERT_TRUE(drag) << refusal.toStdString();
    EXPECT_TRUE(drag->PlaceId.isEmpty());
    EXPECT_EQ(drag->ParentId, box);
    // Another object in the tree: refused.
    const QString other = scalar(
        QStringLiteral(
            "select min(o.fra_id) from kav_museum.relasjon p join kav_museum.relasjon o on "
            "o.til_id = p.til_id "
            "and o.typerelasjon = 'har hendelse' where p.typerelasjon = 'til_sted' and p.fra_id = "
            "%1 and o.fra_id <> %2 "
            "and p.til_id = kav_museum_package.dwh_finnhendelse_for_objekt(o.fra_id, 'FLYTTING')")
            .arg(box, object));
    if (!other.isEmpty()) {
        EXPECT_FALSE(startDrag(viewer, childWithId(boxNode, other), &refusal));
        EXPECT_EQ(refusal,
                  QStringLiteral(
                      "Kan Ikke flytte denne gjenstanden. Den hører ikke til denne revisjonen."));
    }
}

// The drop goes to the node under the drop point; a box dropped onto itself
// or onto a place inside it is refused and nothing moves.
TEST_F(MorlendViewer, ADropMovesTheObjectOrTheBoxButNeverABoxIntoItself)
{
    const auto [object, box] = objectInABox();
    TKAVMorlend *viewer = openAs(demo::kBruker, object);
    ASSERT_TRUE(viewer);
    const QString shelf = parentOf(box);
    const QString otherBox =
        scalar(QStringLiteral(
                   "select min(s.stedid) from kav_museum.sted s join kav_museum.relasjon r on "
                   "r.fra_id = s.stedid "
                   "and r.typerelasjon = 'del av' where s.stedstype = 'BOKS' and r.til_id <> %1")
                   .arg(shelf));
    const QString otherShelf = parentOf(otherBox);

    // A box onto itself, and onto the object inside it: refused, nothing moves.
    QString refusal;
    IKavTreeNodePtr boxNode = placeNode(viewer, box);
    TmyDragObject *drag = startDrag(viewer, boxNode, &refusal);
    ASSERT_TRUE(drag);
    for (const IKavTreeNodePtr &target : {boxNode, childWithId(boxNode, object)}) {
        try {
            dropOn(viewer, drag, target);
            ADD_FAILURE() << "the box went into itself";
        } catch (const EKavError &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral(
                          "Kan ikke flytte en boks inn i seg selv eller i et sted under den."));
        }
        EXPECT_EQ(viewer->GetDBServices()->SelectString(
                      SqlStatement(QStringLiteral("select til_id::text from relasjon where fra_id "
                                                  "= :b and typerelasjon = 'del av'"))
                          .bind(QStringLiteral("b"), box.toLongLong()),
                      QString()),
                  shelf);
    }

    // The object onto another shelf's box.
    drag = startDrag(viewer, childWithId(boxNode, object), &refusal);
    ASSERT_TRUE(drag) << refusal.toStdString();
    dropOn(viewer, drag, placeNode(viewer, otherBox));
    const auto placeOfObject = [&] {
        return viewer->GetDBServices()->SelectString(
            SqlStatement(
                QStringLiteral("select r.fra_id::text from relasjon r where r.typerelasjon = "
                               "'til_sted' and r.til_id = "
                               "kav_museum_package.dwh_finnhendelse_for_objekt(:o, 'FLYTTING')"))
                .bind(QStringLiteral("o"), object.toLongLong()),
            QString());
    };
    EXPECT_EQ(placeOfObject(), otherBox);

    // The box onto the other shelf: it moves with what is in it.
    drag = startDrag(viewer, placeNode(viewer, box), &refusal);
    ASSERT_TRUE(drag) << refusal.toStdString();
    dropOn(viewer, drag, placeNode(viewer, otherShelf));
    EXPECT_EQ(viewer->GetDBServices()->SelectString(
                  SqlStatement(QStringLiteral("select til_id::text from relasjon where fra_id = :b "
                                              "and typerelasjon = 'del av'"))
                      .bind(QStringLiteral("b"), box.toLongLong()),
                  QString()),
              otherShelf);
    // Stored only when saved.
    EXPECT_EQ(parentOf(box), shelf);
    ASSERT_TRUE(enabledSoon(viewer, "ActionCommit"));
    action(viewer, "ActionCommit")->trigger();
    EXPECT_EQ(parentOf(box), otherShelf);
}

// The tree is read again after a drop: the rows the user opened stay open,
// and every place is shown once.
TEST_F(MorlendViewer, ADropKeepsTheOpenRowsAndShowsEachPlaceOnce)
{
    const auto [object, box] = objectInABox();
    TKAVMorlend *viewer = openAs(demo::kBruker, object);
    ASSERT_TRUE(viewer);
    const QString otherBox =
        scalar(QStringLiteral(
                   "select min(s.stedid) from kav_museum.sted s join kav_museum.relasjon r on "
                   "r.fra_id = s.stedid "
                   "and r.typerelasjon = 'del av' where s.stedstype = 'BOKS' and r.til_id <> %1")
                   .arg(parentOf(box)));
    openTreeTo(viewer, box);
    openTreeTo(viewer, otherBox);
    const ShownStorageTree before = shownStorageTree(viewer);
    QString refusal;
    TmyDragObject *drag = startDrag(viewer, childWithId(placeNode(viewer, box), object), &refusal);
    ASSERT_TRUE(drag) << refusal.toStdString();
    dropOn(viewer, drag, placeNode(viewer, otherBox));
    const ShownStorageTree after = shownStorageTree(viewer);
    EXPECT_EQ(closedAgain(before, after), QStringList());
    EXPECT_EQ(repeatedRows(after), QStringList());
    // The object is seen where it now lies.
    const auto otherBoxRow =
        std::find_if(after.rows.begin(), after.rows.end(),
                     [&](const QString &row) { return row.endsWith(QLatin1Char('/') + otherBox); });
    ASSERT_NE(otherBoxRow, after.rows.end()) << "the other box is not shown";
    EXPECT_TRUE(after.rows.contains(*otherBoxRow + QLatin1Char('/') + object));
}

// A move in the storage tree is unsaved work like any other: "Lagre" comes
// on by itself, and "Neste" and closing the window ask the save question;
// "Avbryt" keeps the move pending, "Forkast" takes it back.
TEST_F(MorlendViewer, AMoveInTheTreeIsUnsavedWorkThatNesteAndClosingAskAbout)
{
    const auto [object, box] = objectInABox();
    const QString otherBox =
        scalar(QStringLiteral(
                   "select min(s.stedid) from kav_museum.sted s join kav_museum.relasjon r on "
                   "r.fra_id = s.stedid "
                   "and r.typerelasjon = 'del av' where s.stedstype = 'BOKS' and r.til_id <> %1")
                   .arg(parentOf(box)));
    const QString next = objectWithRevision(false);
    ASSERT_NE(next, object);
    const QString storedPlace =
        QStringLiteral("select r.fra_id::text from kav_museum.relasjon r where r.typerelasjon = "
                       "'til_sted' and r.til_id = "
                       "kav_museum_package.dwh_finnhendelse_for_objekt(%1, 'FLYTTING')")
            .arg(object);
    const QString question = QStringLiteral("Objektet er endret. Vil du lagre endringer?");
    const struct
    {
        const char *how;
        bool dragged; // else "Knytt gjenstand til magasin." on the selected box
    } cases[] = {{"dragged onto another box", true}, {"attached to another box", false}};
    logOn(demo::kBruker);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        presenter->shown.clear();
        TKAVMorlend *viewer = openOn({object, next});
        ASSERT_TRUE(viewer);
        QAction *save = action(viewer, "ActionCommit");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !save->isEnabled(); }, 30000));
        if (c.dragged) {
            QString refusal;
            TmyDragObject *drag =
                startDrag(viewer, childWithId(placeNode(viewer, box), object), &refusal);
            ASSERT_TRUE(drag) << refusal.toStdString();
            dropOn(viewer, drag, placeNode(viewer, otherBox));
        } else {
            viewer->Pages()->setCurrentIndex(2);
            viewer->StorageTree()->SetFocusedNode(placeNode(viewer, otherBox));
            auto *attach = viewer->findChild<QPushButton *>(QStringLiteral("btnKnyttTilMagasin"));
            ASSERT_TRUE(QTest::qWaitFor([attach] { return attach->isEnabled(); }, 30000));
            presenter->answer(0);
            QTest::mouseClick(attach, Qt::LeftButton);
            ASSERT_EQ(presenter->shown.size(), 1);
            // Said as it is: attached once saved, and named on the page meanwhile.
            EXPECT_TRUE(presenter->shown[0].text.startsWith(
                QStringLiteral("Gjenstanden blir knyttet til «")))
                << presenter->shown[0].text.toStdString();
            EXPECT_TRUE(presenter->shown[0].text.endsWith(QStringLiteral("når du lagrer.")));
            auto *pending = viewer->findChild<QLabel *>(QStringLiteral("lblFlyttingIkkeLagret"));
            ASSERT_TRUE(pending);
            EXPECT_TRUE(pending->isVisible());
            EXPECT_TRUE(pending->text().startsWith(QStringLiteral("Ikke lagret: ")));
        }
        // Not by asking the viewer: the user only sees the button.
        EXPECT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); }, 30000));

        presenter->shown.clear();
        presenter->answer(2); // "&Avbryt"
        ASSERT_TRUE(enabledSoon(viewer, "ActionNext"));
        action(viewer, "ActionNext")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter->shown.isEmpty(); }, 30000));
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown[0].text, question);
        EXPECT_EQ(viewer->ObjectID(), object);

        presenter->answer(1); // "&Forkast"
        window->close();
        ASSERT_EQ(presenter->shown.size(), 2);
        EXPECT_EQ(presenter->shown[1].text, question);
        EXPECT_EQ(scalar(storedPlace), box);
        closeWindow();
    }
}

TEST_F(MorlendViewer, ShowPlacementFocusesADeepBoxOrATopPlace)
{
    const auto [object, box] = objectInABox();
    TKAVMorlend *viewer = openAs(demo::kBruker, object);
    ASSERT_TRUE(viewer);
    viewer->ShowPlacement();
    ASSERT_TRUE(viewer->StorageTree()->GetFocusedNode());
    EXPECT_EQ(viewer->StorageTree()->GetFocusedNode()->GetID(), box);

    // Placed on a building: the building right under the root.
    const QString building = scalar(
        QStringLiteral("select min(stedid) from kav_museum.sted where stedstype = 'BYGNING'"));
    viewer->Record()->Storage()->MoveToPlace(building.toLongLong(), object.toLongLong(), false);
    viewer->RefreshTree();
    viewer->ShowPlacement();
    ASSERT_TRUE(viewer->StorageTree()->GetFocusedNode());
    EXPECT_EQ(viewer->StorageTree()->GetFocusedNode()->GetID(), building);
    EXPECT_EQ(viewer->StorageTree()->GetFocusedNode()->GetParent(),
              viewer->StorageTree()->GetRootNode());
}

// An object node whose object has no moving event (any more): the message,
// and nothing removed.
TEST_F(MorlendViewer, RemovingAnObjectWithoutAMoveChangesNothing)
{
    const auto [object, box] = objectInABox();
    TKAVMorlend *viewer = openAs(demo::kBruker, object);
    ASSERT_TRUE(viewer);
    const IKavTreeNodePtr node = childWithId(placeNode(viewer, box), object);
    viewer->StorageTree()->SetFocusedNode(node);
    // The object's moves are detached from it behind the viewer's back (by
    // the server's administrator: a writer cannot).
    db.exec(QStringLiteral("delete from kav_museum.relasjon r using kav_museum.hendelser h where "
                           "r.fra_id = %1 and r.til_id = h.hid and h.hendelsetype = 'FLYTTING'")
                .arg(object));
    const auto links = [&] {
        return viewer->GetDBServices()->SelectString(
            SqlStatement(QStringLiteral("select count(*)::text from relasjon where fra_id = :b and "
                                        "typerelasjon = 'til_sted'"))
                .bind(QStringLiteral("b"), box.toLongLong()),
            QString());
    };
    const QString before = links();
    try {
        viewer->RemoveFromStorage();
        ADD_FAILURE() << "removed without a move";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral(
                      "Det synes ikke som om denne gjenstanden har noen plassering i magasinet"));
    }
    EXPECT_EQ(links(), before);
    EXPECT_EQ(viewer->StorageTree()->GetFocusedNode(), node);
}

} // namespace

namespace {

// The object with the most demo photos: the photo frame lists its groups and
// the header shows its default photograph.
TEST_F(MorlendViewer, ThePhotosTabAndTheThumbnailShowTheObjectsPhotographs)
{
    const QString id =
        scalar(QStringLiteral("select k.rad_id_beskrivelse from kav_felles.original_kilde k where "
                              "k.tabell_id_beskrivelse = 101 "
                              "group by 1 order by count(*) desc, 1 limit 1"));
    const int groups =
        scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                              "tabell_id_beskrivelse = 101 and rad_id_beskrivelse = ") +
               id)
            .toInt();
    ASSERT_GT(groups, 1);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->MediaFrame());
    ASSERT_TRUE(viewer->Thumbnail());
    ASSERT_TRUE(viewer->MediaFrame()->Master());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return viewer->MediaFrame()->Master()->rowCount() == groups; }, 30000));
    EXPECT_EQ(QString::number(viewer->Thumbnail()->MediaGroupId()),
              scalar(QStringLiteral(
                         "select mediagruppe_enhets_id from kav_museum.dwh_klassifikasjon_morlend "
                         "where objectid = ") +
                     id));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

} // namespace

namespace {

// The first photo linked to an object without photos is its default, and the
// header's thumbnail shows it once the viewer has read the object again.
TEST_F(MorlendViewer, TheThumbnailShowsTheFirstPhotoLinkedToTheObject)
{
    const QString id = scalar(QStringLiteral(
        "select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d where "
        "d.klass_hid is not null and not exists (select 1 from kav_felles.original_kilde k "
        "where k.rad_id_beskrivelse = d.objectid)"));
    ASSERT_FALSE(id.isEmpty());
    const QString group = scalar(QStringLiteral(
        "insert into kav_felles.mediagruppe_enhet (tittel) values ('Første foto') returning "
        "mediagruppe_enhets_id"));
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->Thumbnail()->MediaGroupId(), 0);
    presenter->answer(0); // "Ja" to linking it
    ASSERT_TRUE(viewer->Thumbnail()->LinkMediaGroups({group}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return viewer->Thumbnail()->MediaGroupId() == group.toLongLong(); }, 30000));
    EXPECT_EQ(scalar(QStringLiteral("select mediagruppe_enhets_id from "
                                    "kav_museum.dwh_klassifikasjon_morlend where objectid = ") +
                     id),
              group);
}

// The photo tab's "Lagre" saves through the viewer's own save: the
// photograph's title and whatever the viewer has pending go in one commit,
// with the warehouse row refreshed, nothing asked and nothing left pending.
TEST_F(MorlendViewer, ThePhotoTabsLagreSavesThroughTheViewersSave)
{
    const QString id = objectWithRevision(false);
    const QString group = scalar(QStringLiteral("insert into kav_felles.mediagruppe_enhet (tittel) "
                                                "values ('Fototest') returning "
                                                "mediagruppe_enhets_id"));
    scalar(QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                          "rad_id_beskrivelse, mediagruppe_enhets_id) values (101, %1, %2) "
                          "returning rowid")
               .arg(id, group));
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    TfraMediaGruppeEnhet_Enkel *photos = viewer->MediaFrame();
    ASSERT_TRUE(photos);
    DataSet *term = viewer->Record()->Term();
    const QString warehouseTerm =
        QStringLiteral(
            "select gjenstandsterm from kav_museum.dwh_klassifikasjon_morlend where objectid = ") +
        id;
    const struct
    {
        const char *what;
        const char *term; // typed on "Klassifisering" first, when set
    } cases[] = {{"the title alone", nullptr}, {"the title and a term", "Fototerm"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString title = QStringLiteral("Tittel: ") + QString::fromLatin1(c.what);
        const QString termBefore = scalar(warehouseTerm);
        if (c.term) {
            term->edit();
            term->fieldByName(QStringLiteral("attributtverdi"))
                ->setValue(QString::fromLatin1(c.term));
            term->post();
        }
        ASSERT_EQ(photos->Master()->rowCount(), 1);
        photos->Master()->edit();
        photos->Master()->fieldByName(QStringLiteral("tittel"))->setValue(title);
        QAction *save = photos->Action(QStringLiteral("acLagre"));
        ASSERT_TRUE(save->isEnabled());
        save->trigger();
        EXPECT_TRUE(presenter->shown.isEmpty());
        EXPECT_EQ(scalar(QStringLiteral("select tittel from kav_felles.mediagruppe_enhet where "
                                        "mediagruppe_enhets_id = ") +
                         group),
                  title);
        EXPECT_EQ(scalar(warehouseTerm), c.term ? QString::fromLatin1(c.term) : termBefore);
        EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
        EXPECT_TRUE(enabledSoon(viewer, "ActionCommit", false));
    }
}

// ---------------------------------------------------------------- capture

// The capture's folders and settings (a config folder of their own).
struct CaptureFolders
{
    QTemporaryDir root;
    QString config = root.filePath("config"), raw = root.filePath("raw"),
            develop = root.filePath("develop"), transferred = root.filePath("overfort");
    CaptureFolders()
    {
        for (const QString &d : {config, raw, develop, transferred})
            QDir().mkpath(d);
        writeFile(config + "/CaptureOne.ini",
                  QStringLiteral("[Main]\nCaptureOneFilename=/bin/true\nRawPath=%1\n"
                                 "DevelopPath=%2\nTransferredPath=%3\n")
                      .arg(raw, develop, transferred)
                      .toUtf8());
        writeFile(config + "/Opplasting.Kav_Settings",
                  "<IMAGE type=\"Digital_Foto\" rec_process=\"1\" er_digital_master=\"1\" "
                  "subpath=\"orig\" hardware=\"Phase One\"/>");
    }
};

QByteArray tiff()
{
    QImage image(QSize(40, 30), QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "TIFF"));
    return bytes;
}

// A photo developed while the viewer shows an object becomes a card of the
// photo archive whose group is linked to that object: the photo frame's
// capture target is the archive's table with its photo package.
TEST_F(MorlendViewer, APhotoDevelopedByTheCaptureIsLinkedToTheObjectShown)
{
    KavResetXmlUploadScript();
    CaptureFolders folders;
    TKavCaptureOne settings({folders.config});
    const QString id = objectWithRevision(false);
    const auto groups = [&] {
        return scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                     "tabell_id_beskrivelse = %1 and rad_id_beskrivelse = %2")
                          .arg(kRevisionView)
                          .arg(id))
            .toInt();
    };
    const int before = groups();
    const QString cards = QStringLiteral("select count(*) from kav_kvimfotoadm.fotoark");
    const int cardsBefore = scalar(cards).toInt();
    logOn(demo::kBruker);
    QWidget owner;
    IKAVObjectViewer *created =
        KavCreateViewer(&owner, f->controller.get(), kRevisionView, QString(), {});
    ASSERT_TRUE(created);
    auto *viewer = dynamic_cast<TKAVMorlend *>(created->GetControl());
    ASSERT_TRUE(viewer);
    viewer->SetCaptureSettings(&settings);
    created->SetBrowser(std::make_shared<ServicesBrowser>(f->controller->GetDBServices()));
    ASSERT_TRUE(viewer->MediaFrame());
    TKavPhotoDevelopDirectoryListener *listener = viewer->MediaFrame()->CaptureListener();
    ASSERT_NE(listener, nullptr) << viewer->MediaFrame()->CaptureStatus()->text().toStdString();
    listener->SetPause(std::chrono::milliseconds(50));
    viewer->ShowObject(id, nullptr);
    ASSERT_EQ(viewer->ObjectID(), id);

    writeFile(folders.raw + "/morlend.tif", tiff());
    writeFile(folders.develop + "/morlend.tif", tiff());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(folders.transferred + "/morlend.tif"); }, 30000))
        << viewer->MediaFrame()->CaptureStatus()->text().toStdString();
    EXPECT_EQ(groups(), before + 1);
    EXPECT_EQ(scalar(cards).toInt(), cardsBefore + 1);
    EXPECT_TRUE(viewer->MediaFrame()->CaptureStatus()->isHidden())
        << viewer->MediaFrame()->CaptureStatus()->text().toStdString();
    KavResetXmlUploadScript();
}

// ---------------------------------------------------------------- reads

// A whole open ("Neste" to an object with photographs): each of the viewer's
// datasets that reads the object reads it once, in one statement, and every
// statement costs one round trip at most (no cursor to fetch from, no read
// transaction to commit; the photo frame's details go together in one).
// Besides the datasets only the revision's look-ups (its classification and
// numbering events, whether it is closed, its storage attributes) and the
// photo frame's stamp are read. (The datasets of the
// look-up lists were read when the viewer opened; before the texts were
// known to only read, an open took four trips per dataset.) Each dataset
// alone opens in one round trip: the record's tests.
TEST_F(MorlendViewer, OpeningAnObjectReadsEachDatasetOnceInOneRoundTripEach)
{
    const QString id = objectWithRevision(false);
    const QString withPhotos = scalar(
        QStringLiteral("select k.rad_id_beskrivelse from kav_felles.original_kilde k where "
                       "k.tabell_id_beskrivelse = %1 and k.rad_id_beskrivelse <> %2 group by 1 "
                       "order by count(*) desc, 1 limit 1")
            .arg(kRevisionView)
            .arg(id));
    ASSERT_FALSE(withPhotos.isEmpty());
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    PgSession *session = viewer->Record()->Object()->session();
    ASSERT_TRUE(session);
    DataSet::waitForSession(session);
    int opened = 0;
    for (DataSet *data : viewer->Record()->DataSets())
        if (!data->sql().isEmpty() && data->isActive() && !data->fetchOnDemand())
            ++opened;
    EXPECT_GE(opened, 25);

    const quint64 before = session->roundTripCount();
    TracedStatements traced;
    viewer->ShowObject(withPhotos, nullptr);
    DataSet::waitForSession(session);
    const quint64 trips = session->roundTripCount() - before;
    const std::string listing = traced.listing().toStdString();
    QStringList datasets, others;
    for (const StatementTrace &t : traced.statements())
        (t.origin.startsWith(QStringLiteral("DataSet ")) ? datasets : others) << t.origin;
    EXPECT_LE(trips, quint64(traced.count())) << listing;
    EXPECT_GE(trips, quint64(traced.count()) - 3) << listing;
    EXPECT_EQ(datasets.removeDuplicates(), 0) << listing;
    EXPECT_GE(datasets.size(), 20) << listing;
    EXPECT_LE(datasets.size(), opened) << listing;
    EXPECT_LE(others.size(), 5) << listing;
    ASSERT_GT(viewer->MediaFrame()->Master()->rowCount(), 0) << "the photos were read";
}

// "Neste" between two objects whose revisions are alike (both closed, or
// both open to an editing user) shows each attribute and revision dataset
// to its grid and edits once: the new rows, with no second rebuild for a
// read-only state that did not change; a dataset empty on both objects
// tells them nothing.
TEST_F(MorlendViewer, NesteBetweenAlikeRevisionsRefreshesEachGridOnce)
{
    const auto alike = [this](bool closed, const char *which) {
        return scalar(QStringLiteral("select %1(r.fra_id) from kav_museum.relasjon r "
                                     "join kav_museum.hendelser h on h.hid = r.til_id "
                                     "and h.hendelsetype = 'KLASSIFIKASJON' "
                                     "join kav_museum.object o on o.objectid = r.fra_id "
                                     "join kav_museum.objecttyper t "
                                     "on t.objecttypeid = o.objecttypeid "
                                     "where h.avsluttet = '%2' "
                                     "and t.objecttype = 'morlendgjenstand'")
                          .arg(QString::fromLatin1(which))
                          .arg(closed ? 1 : 0));
    };
    TKAVMorlend *viewer = openAs(demo::kBruker, alike(true, "min"));
    ASSERT_TRUE(viewer);
    TKavMorlendRecord *record = viewer->Record();
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed revisions" : "open revisions");
        const QString first = alike(closed, "min");
        const QString next = alike(closed, "max");
        ASSERT_NE(first, next);
        viewer->ShowObject(first, nullptr);
        ASSERT_EQ(record->IsReadOnly(), closed);
        QList<DataSet *> watched = record->AttributeDataSets();
        watched << record->Materials() << record->Revision() << record->Comment() << record->Date()
                << record->Closed() << record->Reviser();
        QHash<DataSet *, int> resets, rebuilt;
        QSet<DataSet *> emptyBefore;
        for (DataSet *data : watched)
            if (data->isActive() && data->isEmpty())
                emptyBefore << data;
        // The watcher's connections go with it, at the end of each case.
        QObject watcher;
        for (DataSet *data : watched) {
            QObject::connect(data, &DataSet::dataReset, &watcher, [&, data] { ++resets[data]; });
            QObject::connect(data, &DataSet::fieldsChanged, &watcher,
                             [&, data] { ++rebuilt[data]; });
        }
        viewer->ShowObject(next, nullptr);
        EXPECT_EQ(record->IsReadOnly(), closed);
        for (DataSet *data : watched) {
            SCOPED_TRACE(data->objectName().toStdString());
            EXPECT_EQ(resets.value(data), emptyBefore.contains(data) && data->isEmpty() ? 0 : 1);
            EXPECT_EQ(rebuilt.value(data), 0);
            EXPECT_EQ(data->readOnly(), closed);
        }
    }
}

// "Neste" repaints what changes and not the page around it. At every object
// the navigators' buttons and the tool bar's actions change state, and each
// such change asks the layouts up to the window again; the pages' tab widget
// took that as a reason to place its pages anew and repaint itself whole,
// with every control on the page, though nothing had moved. Stepped through
// the objects with photographs (thumbnail, photo groups) and back to the
// first.
TEST_F(MorlendViewer, NesteRepaintsTheChangedControlsAndNotTheWholePage)
{
    QStringList objects =
        scalar(QStringLiteral("select string_agg(rad_id_beskrivelse::text, ',' order by n desc, "
                              "rad_id_beskrivelse) from (select rad_id_beskrivelse, count(*) n "
                              "from kav_felles.original_kilde where tabell_id_beskrivelse = 101 "
                              "group by 1 order by 2 desc, 1 limit 4) x"))
            .split(QLatin1Char(','));
    ASSERT_GE(objects.size(), 2);
    objects << objects.first();
    TKAVMorlend *viewer = openAs(demo::kBruker, objects.first());
    ASSERT_TRUE(viewer);
    const auto settled = [viewer] {
        return QTest::qWaitFor(
                   [viewer] {
                       return !viewer->SessionBusy() && !viewer->Thumbnail()->PictureLoading();
                   },
                   30000) &&
               paintsSettle();
    };
    ASSERT_TRUE(settled());
    QTabWidget *pages = viewer->Pages();
    auto *objectId = viewer->findChild<QLineEdit *>(QStringLiteral("edObjectid"));
    ASSERT_TRUE(objectId);
    for (const QString &id : objects.mid(1)) {
        SCOPED_TRACE(id.toStdString());
        // Only a repaint of the whole tab widget reaches its frame's edge.
        PaintCount frame(pages, QPoint(pages->width() - 2, pages->height() / 2));
        PaintCount number(objectId);
        viewer->ShowObject(id, nullptr);
        ASSERT_TRUE(settled());
        EXPECT_EQ(objectId->text(), id);
        EXPECT_GT(number.all, 0);
        EXPECT_EQ(frame.reaching, 0);
    }
}

// ---------------------------------------------------------------- thumbnail

// The header's thumbnail fills its panel, which the header keeps at a
// stamp's size at least, whatever the size of the stamp: the demo's stamps
// are small, an upload's up to 160 pixels.
// On a screen of 1366x768 every field of "Klassifisering" can be brought
// into view: the window keeps that size (no page makes it higher), and each
// field, scrolled to, lies
// whole within every widget around it and is not squeezed below its least
// size (the measurements and the places of use were cut off).
TEST_F(MorlendViewer, EveryFieldOfTheClassificationPageCanBeReachedOnASmallScreen)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    const QSize screen(1366, 768);
    window->resize(screen);
    viewer->Pages()->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(window->size(), screen);
    // Laid out at that size before anything is scrolled to.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();

    QWidget *page = viewer->Pages()->widget(0);
    QList<QWidget *> fields;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        const bool field = qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) ||
                           qobject_cast<QComboBox *>(w) || qobject_cast<QCheckBox *>(w) ||
                           qobject_cast<QDateEdit *>(w) || dynamic_cast<KavGrid *>(w);
        // The editors inside a date or combo box go with it.
        const bool inner = qobject_cast<QAbstractSpinBox *>(w->parentWidget()) ||
                           qobject_cast<QComboBox *>(w->parentWidget());
        if (field && !inner && w->isVisibleTo(page))
            fields << w;
    }
    // The measurements, the usage grids, the comment and the condition code
    // are among them.
    EXPECT_GE(fields.size(), 20);
    for (const char *name : {"ed_lengde", "ed_diameter", "grdBruksted", "grdFolkegruppe",
                             "mmKommentar", "cbTilstandskode", "grdMaal"}) {
        const auto named = [&](QWidget *w) { return w->objectName() == QLatin1String(name); };
        EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), named)) << name;
    }
    for (QWidget *w : fields) {
        SCOPED_TRACE(w->objectName().toStdString());
        for (QWidget *up = w->parentWidget(); up && up != page; up = up->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(up->parentWidget())) {
                // The whole field (ensureWidgetVisible shows a line edit's
                // cursor only).
                const QRect at(w->mapTo(scroll->widget(), QPoint(0, 0)), w->size());
                scroll->ensureVisible(at.center().x(), at.center().y(), at.width() / 2 + 1,
                                      at.height() / 2 + 1);
                break;
            }
        QApplication::processEvents();
        // As small as it was made, but no smaller.
        EXPECT_GE(w->height(),
                  w->minimumHeight() > 0 ? w->minimumHeight() : w->minimumSizeHint().height());
        QRect rect = w->rect();
        QWidget *at = w;
        for (; at != window.data() && at->parentWidget(); at = at->parentWidget()) {
            rect.translate(at->pos());
            EXPECT_TRUE(at->parentWidget()->rect().contains(rect))
                << "cut off by " << at->parentWidget()->objectName().toStdString() << " at "
                << rect.y() << "+" << rect.height() << " of " << at->parentWidget()->height();
        }
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(rect));
    }
}

TEST_F(MorlendViewer, TheThumbnailFillsItsPanelInTheHeader)
{
    const QString id =
        scalar(QStringLiteral("select k.rad_id_beskrivelse from kav_felles.original_kilde k where "
                              "k.tabell_id_beskrivelse = 101 "
                              "group by 1 order by count(*) desc, 1 limit 1"));
    struct Case
    {
        const char *what;
        QSize stamp; // none: the demo's own
    };
    const Case cases[] = {{"the demo's stamp", QSize()},
                          {"an upload's stamp", QSize(160, 120)},
                          {"a tall stamp", QSize(90, 160)}};
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stamp.isValid()) {
            QImage image(c.stamp, QImage::Format_RGB32);
            image.fill(QColor(200, 120, 40));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG");
            db.exec(QStringLiteral("update kav_felles.mediagruppe_enhet set frimerkebilde = "
                                   "'\\x%1'::bytea where mediagruppe_enhets_id = (select "
                                   "mediagruppe_enhets_id from "
                                   "kav_museum.dwh_klassifikasjon_morlend where objectid = %2)")
                        .arg(QString::fromLatin1(bytes.toHex()), id));
        }
        viewer->ShowObject(id, nullptr);
        TfraMiniBilde *thumbnail = viewer->Thumbnail();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !thumbnail->PictureLoading() && !thumbnail->Picture().isNull() &&
                       (!c.stamp.isValid() || thumbnail->Picture().size() == c.stamp);
            },
            30000));
        QApplication::processEvents();
        const QSize panel = viewer->ThumbnailPanel()->size();
        const QSize shown = thumbnail->ShownSize();
        EXPECT_GE(panel.width(), 160);
        EXPECT_GE(panel.height(), 120);
        // The panel lies within the header's visible part.
        const QRect inView(
            viewer->ThumbnailPanel()->mapTo(viewer->HeaderScrollArea()->viewport(), QPoint(0, 0)),
            panel);
        EXPECT_TRUE(viewer->HeaderScrollArea()->viewport()->rect().contains(inView))
            << inView.x() << "," << inView.y();
        // Filled in one direction, the picture's shape kept.
        EXPECT_TRUE(shown.width() >= panel.width() - 4 || shown.height() >= panel.height() - 4)
            << shown.width() << "x" << shown.height();
        const double ratio = double(thumbnail->Picture().width()) / thumbnail->Picture().height();
        EXPECT_NEAR(double(shown.width()) / shown.height(), ratio, 0.1);
    }
}

// ---------------------------------------------------------------- row locks

// The reviser's link row is locked at the edit like any other (a second
// user is told at once), and a comment edit begun and cancelled writes
// nothing.
TEST_F(MorlendViewer, TheReviserIsLockedAtTheEditAndAnEditBegunWritesNothing)
{
    const QString id = scalar(QStringLiteral(
        "select min(r.fra_id) from kav_museum.relasjon r join kav_museum.hendelser h "
        "on h.hid = r.til_id and h.hendelsetype = 'KLASSIFIKASJON' and h.avsluttet = '0' "
        "where exists (select 1 from kav_museum.relasjon k join kav_museum.strings s "
        "on s.id = k.til_id and s.stringtype = 'hend_kommentar' where k.fra_id = h.hid) "
        "and exists (select 1 from kav_museum.relasjon p where p.til_id = h.hid "
        "and p.typerelasjon = 'ble klassifisert av') "
        "and h.hid = kav_museum_package.dwh_finnhendelse_for_objekt(r.fra_id, 'KLASSIFIKASJON')"));
    ASSERT_FALSE(id.isEmpty());
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    ASSERT_FALSE(viewer->Record()->IsReadOnly());
    DataSet *reviser = viewer->Record()->Reviser();
    ASSERT_FALSE(reviser->isEmpty());
    // Another viewer holds the reviser's link, as viewers do: through the package.
    auto other = connectedSession(db, demo::kAdmin);
    TKavMuseumPackage otherPackage;
    otherPackage.SetSession(other.get());
    other->beginTransaction();
    otherPackage.LAAS_REVISJONSRAD(viewer->Record()->RevisionHid(), QStringLiteral("relasjon"),
                                   value(reviser, QStringLiteral("relasjontypeid")).toLongLong());
    try {
        reviser->edit();
        ADD_FAILURE() << "the reviser's edit did not stop at the lock";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("låst av en annen bruker")))
            << e.message().toStdString();
    }
    EXPECT_EQ(reviser->state(), DataSetState::Browse);
    other->rollback();

    const auto classifiers = [&] {
        return viewer->GetDBServices()->SelectString(
            SqlStatement(QStringLiteral("select count(*) from relasjon where til_id = :hid and "
                                        "typerelasjon = 'ble klassifisert av'"))
                .bind(QStringLiteral("hid"), viewer->Record()->RevisionHid()),
            QString());
    };
    const QString before = classifiers();
    DataSet *comment = viewer->Record()->Comment();
    ASSERT_FALSE(comment->isEmpty());
    comment->edit();
    comment->cancel();
    EXPECT_EQ(classifiers(), before);
    EXPECT_TRUE(presenter->shown.isEmpty());
}

} // namespace
