// The bibliography viewer: registered through the module list, chosen by the
// registry for the literature records and opened from their search window. A
// record as a tree, new fields numbered under the head's row lock, captions
// that follow the subfields, deletes, "Lagre" seen from a second session,
// "Forkast", the record lock, and the failures that must lose nothing. The
// views it writes are locked and written from two sessions. The tree-node
// objects on their own.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Skjemasystem/Actions/Kav_Actions.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Viewers/Bibliografi/Fra_Bibliografi.h"
#include "Viewers/Bibliografi/Fra_BibliografiFelt.h"
#include "Viewers/Bibliografi/Fra_BibliografiHoved.h"
#include "Viewers/Bibliografi/U_TreeNodeObjects.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"
#include "tests/support/ViewerWindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kRecords = 114; // KAV_MUSEUM.V_BIBLIOGRAFI
constexpr int kLagre = 0;     // the save question's buttons
constexpr int kAvbryt = 2;
const QString kLocked = QStringLiteral("Posten er låst av en annen bruker");

// ------------------------------------------------------------ tree-node objects

class CountedObject : public TKavBasicTreeNodeObject
{
public:
    explicit CountedObject(int *Freed) : TKavBasicTreeNodeObject(nullptr), m_freed(Freed) {}
    ~CountedObject() override { ++*m_freed; }

private:
    int *m_freed;
};

TEST(TreeNodeObjects, WithoutAViewerShowSaysSoAndDeleteRaises)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    presenter->answer(0);
    TKavBasicTreeNodeObject object(nullptr);
    object.Show();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Framvisar er ikkje implementert"));
    EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtInformation);
    try {
        object.Delete();
        ADD_FAILURE() << "no error";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Kan ikkje slette node"));
    }
    bool done = true;
    QString message;
    object.Edit(QVariant(), QVariant(), done, message);
    EXPECT_FALSE(done);
    EXPECT_EQ(message, QStringLiteral("Redigering er ikkje implementert"));
}

TEST(TreeNodeObjects, UpdateWritesCaptionsAddingColumnsAndWaitsForItsNode)
{
    QTreeWidget tree;
    tree.setColumnCount(1);
    int freed = 0;
    auto object = std::make_unique<CountedObject>(&freed);
    object->Captions = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    object->ImageIndex = 1;
    // Before it has a node nothing changes.
    object->UpdateTreeNode();
    EXPECT_EQ(tree.columnCount(), 1);
    CountedObject *raw = object.get();
    auto *item = new TKavTreeNodeItem(std::move(object));
    tree.addTopLevelItem(item);
    EXPECT_EQ(TKavBasicTreeNodeObject::ObjectOf(item), raw);
    EXPECT_EQ(raw->Node(), item);
    EXPECT_EQ(item->text(0), QString());
    raw->UpdateTreeNode();
    EXPECT_EQ(tree.columnCount(), 3);
    EXPECT_EQ(item->text(0), QStringLiteral("a"));
    EXPECT_EQ(item->text(2), QStringLiteral("c"));
    // The node owns its object.
    delete item;
    EXPECT_EQ(freed, 1);
    // A node without an object has none.
    QTreeWidgetItem plain;
    EXPECT_EQ(TKavBasicTreeNodeObject::ObjectOf(&plain), nullptr);
}

// ------------------------------------------------------------ the viewer

// The program's registry and module list over a demo user's model; the
// records' search window makes its viewer through the registry.
class BibliographyViewer : public OneViewerWindowFixture
{
protected:
    // The records' search window on the given records, the first shown.
    TBibliographyViewer *openOn(const QStringList &ids)
    {
        if (!openSearchOn(kRecords, QSize(1000, 700), ids))
            return nullptr;
        auto *viewer = dynamic_cast<TBibliographyViewer *>(window->Viewer()->GetControl());
        if (!viewer || !settled() || !QTest::qWaitFor([&] { return viewer->BIBL_ID() > 0; }, 30000))
            return nullptr;
        return viewer;
    }
    // Until the window has shown what it is going to show: no search, the
    // session back, no show waiting and no focus change about to be shown.
    bool settled() { return windowSettled(window); }

    // The records in id order: the first demo record is number 1.
    QString record(int Number) const
    {
        return db.scalar(QStringLiteral("select bibl_id from kav_museum.bibl_litt "
                                        "order by bibl_id offset %1 limit 1")
                             .arg(Number - 1));
    }
    QString recordWithoutFields() const
    {
        return db.scalar(QStringLiteral(
            "select min(bibl_id) from kav_museum.bibl_litt b where not exists "
            "(select 1 from kav_museum.bibl_litt_felt f where f.bibl_id = b.bibl_id)"));
    }
    static QStringList captions(const TBibliographyViewer &viewer)
    {
        QStringList texts;
        QTreeWidgetItem *head = viewer.CardStructure()->topLevelItem(0);
        if (!head)
            return texts;
        texts << head->text(0);
        for (int i = 0; i < head->childCount(); ++i)
            texts << head->child(i)->text(0);
        return texts;
    }
    static QTreeWidgetItem *fieldNode(const TBibliographyViewer &viewer, const QString &prefix)
    {
        QTreeWidgetItem *head = viewer.CardStructure()->topLevelItem(0);
        for (int i = 0; head && i < head->childCount(); ++i)
            if (head->child(i)->text(0).startsWith(prefix))
                return head->child(i);
        return nullptr;
    }
    static void addSubfield(TBibliographyViewer &viewer, const QString &code, const QString &text)
    {
        DataSet *subfields = viewer.FieldFrame()->SubfieldDataSet();
        subfields->append();
        subfields->fieldByName(QStringLiteral("DELFELTKODE"))->setValue(code);
        subfields->fieldByName(QStringLiteral("DELFELT_TEKST"))->setValue(text);
        subfields->post();
    }
    // A session of a demo user that waits at most a moment for a lock: a
    // statement that would wait fails instead.
    std::unique_ptr<PgSession> otherSession(const QString &user = QStringLiteral("kav_admin"))
    {
        std::unique_ptr<PgSession> s = connectedSession(db, user);
        s->execute(QStringLiteral("set lock_timeout = '5s'"));
        return s;
    }
};

TEST_F(BibliographyViewer, IsTheBibliographyModulesViewerOfTheRecords)
{
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    const int index = packages.IndexOfPackage(QStringLiteral("KAVBIBLIOGRAFI.BPL"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(packages.Package(index)->GetPackageInterface()->GetViewerNames(),
              QStringLiteral("TBibliographyViewer"));
    EXPECT_EQ(db.scalar(QStringLiteral("select pakke_namn from kav_metadata.app__pakke "
                                       "where pakke_id = 'KAVBIBLIOGRAFI.BPL'")),
              QStringLiteral("KAVBibliografi.bpl"));

    QWidget owner;
    IKAVObjectViewer *viewer =
        KavCreateViewer(&owner, f->controller.get(), kRecords, QString(), {});
    ASSERT_TRUE(viewer);
    auto *bibliography = dynamic_cast<TBibliographyViewer *>(viewer->GetControl());
    ASSERT_TRUE(bibliography);
    EXPECT_EQ(bibliography->TableID(), kRecords);
    EXPECT_EQ(bibliography->BIBL_ID(), 0);
}

// A demo record from the search window: the head and its fields in NORMARC
// order, the line format, the field-code menu; a record without fields
// shows its head alone.
TEST_F(BibliographyViewer, ShowsARecordAsATreeFromTheSearchWindow)
{
    const QString first = record(1);
    const QString empty = recordWithoutFields();
    TBibliographyViewer *viewer = openOn({first, empty});
    ASSERT_TRUE(viewer);
    EXPECT_EQ(QString::number(viewer->BIBL_ID()), first);
    EXPECT_EQ(
        captions(*viewer),
        (QStringList{QStringLiteral("Larsen, Marit: Trommer og rangler : "
                                    "musikkinstrumenter i Morlend-samlingen"),
                     QStringLiteral("[100] Larsen, Marit"),
                     QStringLiteral("[245] Trommer og rangler"), QStringLiteral("[260] Oslo"),
                     QStringLiteral("[300] 212 s."), QStringLiteral("[650] Musikkinstrumenter")}));
    EXPECT_EQ(viewer->CardStructure()->currentItem(), viewer->CardStructure()->topLevelItem(0));
    EXPECT_TRUE(viewer->HeadFrame()->isVisible());
    EXPECT_FALSE(viewer->FieldFrame()->isVisible());
    const QStringList lines = viewer->HeadFrame()->LineFormat()->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("100 1# $a Larsen, Marit"));
    EXPECT_EQ(lines[1], QStringLiteral("245 10 $a Trommer og rangler $b musikkinstrumenter i "
                                       "Morlend-samlingen"));

    QStringList menu;
    for (QAction *item : viewer->FieldCodeMenu()->actions())
        menu << item->text();
    EXPECT_EQ(menu.size(), 7);
    EXPECT_EQ(menu.first(), QStringLiteral("[20] ISBN"));

    // A field node shows its frame with the indicators and subfields.
    viewer->CardStructure()->setCurrentItem(fieldNode(*viewer, QStringLiteral("[245]")));
    EXPECT_TRUE(viewer->FieldFrame()->isVisible());
    EXPECT_FALSE(viewer->HeadFrame()->isVisible());
    EXPECT_EQ(viewer->FieldFrame()->SubfieldDataSet()->rowCount(), 2);
    EXPECT_EQ(viewer->FieldFrame()->Indicator1()->currentData().toString(), QStringLiteral("1"));
    EXPECT_EQ(viewer->FieldFrame()->Indicator2()->currentData().toString(), QStringLiteral("0"));
    EXPECT_EQ(viewer->FieldFrame()
                  ->SubfieldDataSet()
                  ->fieldByName(QStringLiteral("FELTNAMN"))
                  ->asString(),
              QStringLiteral("Hovedtittel"));
    // Without an address "NORMARC på WWW" is not offered.
    EXPECT_FALSE(viewer->FieldFrame()->NormarcLink()->isVisible());

    viewer->ActionNext()->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QString::number(viewer->BIBL_ID()) == empty; }, 30000));
    EXPECT_EQ(captions(*viewer).size(), 1);
    EXPECT_TRUE(viewer->HeadFrame()->LineFormat()->toPlainText().isEmpty());
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// New fields: numbered 0 then 1 with blank indicators and "Nytt felt"; the
// caption follows the subfields once one is posted; "Lagre" and "Forkast"
// only while something is pending; "Lagre" is seen from a second session.
TEST_F(BibliographyViewer, NewFieldsAreNumberedAndCaptionsFollowTheSubfields)
{
    const QString empty = recordWithoutFields();
    TBibliographyViewer *viewer = openOn({empty});
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            viewer->UpdateActions();
            return viewer->ActionNewBook()->isEnabled();
        },
        30000));
    EXPECT_FALSE(viewer->ActionCommit()->isEnabled());
    EXPECT_FALSE(viewer->ActionRollback()->isEnabled());

    QAction *note = nullptr;
    for (QAction *item : viewer->FieldCodeMenu()->actions())
        if (item->data().toInt() == 500)
            note = item;
    ASSERT_TRUE(note);
    note->trigger();
    note->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(captions(*viewer).mid(1),
              (QStringList{QStringLiteral("[500] Nytt felt"), QStringLiteral("[500] Nytt felt")}));
    const QString fields =
        QStringLiteral("select string_agg(lpnr_felt || ind1 || ind2, ',' order by lpnr_felt) "
                       "from kav_museum.bibl_litt_felt where bibl_id = %1")
            .arg(empty);
    auto *services = viewer->GetDBServices().get();
    EXPECT_EQ(services->SelectString(fields, QString()), QStringLiteral("0BB,1BB"));
    // The second field is the one shown.
    DataSet *field = viewer->FieldFrame()->FieldDataSet();
    EXPECT_EQ(field->fieldByName(QStringLiteral("LPNR_FELT"))->asString(), QStringLiteral("1"));
    EXPECT_EQ(field->fieldByName(QStringLiteral("IND1"))->asString(), QStringLiteral("B"));
    viewer->UpdateActions();
    EXPECT_TRUE(viewer->ActionCommit()->isEnabled());
    EXPECT_TRUE(viewer->ActionRollback()->isEnabled());

    addSubfield(*viewer, QStringLiteral("a"), QStringLiteral("Første note"));
    EXPECT_EQ(viewer->CardStructure()->currentItem()->text(0), QStringLiteral("[500] Første note"));

    // Nothing is seen by others before "Lagre", all of it after.
    std::unique_ptr<PgSession> other = otherSession(QStringLiteral("kav_lesar"));
    const QString count = QStringLiteral("select count(*) from kav_museum.v_bibl_litt_felt "
                                         "where bibl_id = %1")
                              .arg(empty);
    EXPECT_EQ(other->execute(count).scalar(0).toInt(), 0);
    viewer->ActionCommit()->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(other->execute(count).scalar(0).toInt(), 2);
    viewer->UpdateActions();
    EXPECT_FALSE(viewer->ActionCommit()->isEnabled());
    EXPECT_FALSE(viewer->ActionRollback()->isEnabled());
}

// "Forkast" discards everything since the last save and shows the same
// record again.
TEST_F(BibliographyViewer, ForkastDiscardsAndShowsTheSameRecordAgain)
{
    const QString first = record(2);
    TBibliographyViewer *viewer = openOn({first});
    ASSERT_TRUE(viewer);
    const QStringList before = captions(*viewer);
    viewer->NewField(500);
    viewer->CardStructure()->setCurrentItem(fieldNode(*viewer, QStringLiteral("[245]")));
    addSubfield(*viewer, QStringLiteral("c"), QStringLiteral("ved Olav"));
    viewer->ActionRollback()->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(QString::number(viewer->BIBL_ID()), first);
    EXPECT_EQ(captions(*viewer), before);
    EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
    EXPECT_EQ(
        db.scalar(QStringLiteral("select count(*) from kav_museum.bibl_litt_delfelt "
                                 "where bibl_id = %1 and feltkode = 245 and delfeltkode = 'c'")
                      .arg(first)),
        QStringLiteral("0"));
}

// A field added to a record (in the viewer's transaction), the window's
// backend ended (as an administrator's pg_terminate_backend ends it; a server
// restart or a failover end it the same way), then the step that meets the
// server: "Lagre", "Forkast" or showing another record. One word that the
// work is lost ("Forkast", which discards it anyway, says nothing), nothing
// of it stored and no question asked; the record is shown as stored, and the
// next field added is saved without another word.
TEST_F(BibliographyViewer, WorkLostWithItsConnectionIsToldOnceAndTheRecordReadAgain)
{
    const QString first = record(2);
    const QString second = record(3);
    struct Case
    {
        const char *what;
        std::function<void(TBibliographyViewer *)> step;
        int boxes;
        QString shown;
    };
    const Case cases[] = {
        {"Lagre", [](auto *v) { v->ActionCommit()->trigger(); }, 1, first},
        {"Forkast", [](auto *v) { v->ActionRollback()->trigger(); }, 0, first},
        {"another record", [&](auto *v) { v->ShowObject(second, nullptr); }, 1, second},
    };
    const auto fieldsOf = [this](const QString &id) {
        return db
            .scalar(QStringLiteral("select count(*) from kav_museum.bibl_litt_felt where bibl_id "
                                   "= %1")
                        .arg(id))
            .toInt();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        presenter->shown.clear();
        TBibliographyViewer *viewer = openOn({first, second});
        ASSERT_TRUE(viewer);
        const QStringList before = captions(*viewer);
        const int stored = fieldsOf(first);
        viewer->NewField(500);
        PgSession &session =
            std::dynamic_pointer_cast<IKavOracleDOADBServices>(viewer->GetDBServices())
                ->GetSession();
        ASSERT_TRUE(session.hasUncommittedWork());
        const int pid = session.backendPid();
        db.exec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(pid));

        for (int i = 0; i < c.boxes; ++i)
            presenter->answer(0);
        c.step(viewer);
        ASSERT_EQ(presenter->shown.size(), c.boxes);
        for (const auto &box : std::as_const(presenter->shown))
            EXPECT_TRUE(
                box.text.contains(QStringLiteral("endringene som ikke var lagret, er tapt")))
                << box.text.toStdString();
        EXPECT_EQ(fieldsOf(first), stored);
        EXPECT_EQ(QString::number(viewer->BIBL_ID()), c.shown);
        if (c.shown == first) {
            EXPECT_EQ(captions(*viewer), before);
        }
        EXPECT_NE(session.backendPid(), pid);

        const int shownFields = fieldsOf(c.shown);
        viewer->NewField(500);
        viewer->ActionCommit()->trigger();
        EXPECT_EQ(fieldsOf(c.shown), shownFields + 1);
        EXPECT_EQ(presenter->shown.size(), c.boxes) << presenter->shown.last().text.toStdString();
        delete window.data();
    }
}

// Deleting a field focuses its neighbour; deleting the head takes the whole
// record and moves to the next record of the search.
TEST_F(BibliographyViewer, DeletesFieldsAndTheWholeRecord)
{
    const QString first = record(3);
    const QString second = record(4);
    TBibliographyViewer *viewer = openOn({first, second});
    ASSERT_TRUE(viewer);
    QTreeWidgetItem *title = fieldNode(*viewer, QStringLiteral("[245]"));
    viewer->CardStructure()->setCurrentItem(title);
    viewer->ActionDelete()->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_TRUE(viewer->CardStructure()->currentItem()->text(0).startsWith("[260]"));
    EXPECT_EQ(fieldNode(*viewer, QStringLiteral("[245]")), nullptr);
    auto *services = viewer->GetDBServices().get();
    const QString fieldsOf = QStringLiteral("select count(*) from kav_museum.v_bibl_litt_felt "
                                            "where bibl_id = %1");
    EXPECT_EQ(services->SelectInteger(fieldsOf.arg(first), -1), 4);
    // The last field focuses the one before it.
    viewer->CardStructure()->setCurrentItem(fieldNode(*viewer, QStringLiteral("[650]")));
    viewer->ActionDelete()->trigger();
    EXPECT_TRUE(viewer->CardStructure()->currentItem()->text(0).startsWith("[300]"));

    viewer->CardStructure()->setCurrentItem(viewer->CardStructure()->topLevelItem(0));
    viewer->ActionDelete()->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(services->SelectInteger(
                  QStringLiteral("select count(*) from kav_museum.v_bibliografi where bibl_id = ") +
                      first,
                  -1),
              0);
    // "Neste" goes on once the session is free; the delete is still pending,
    // so the save question comes: save it.
    presenter->answer(kLagre);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QString::number(viewer->BIBL_ID()) == second; }, 30000));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.bibl_litt_delfelt "
                                       "where bibl_id = ") +
                        first),
              QStringLiteral("0"));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.bibl_litt "
                                       "where bibl_id = ") +
                        first),
              QStringLiteral("0"));
}

// A head delete whose third statement fails leaves the record whole: its
// subfields and fields are back, the tree and the earlier work stay.
TEST_F(BibliographyViewer, AFailingHeadDeleteLeavesTheRecordWhole)
{
    const QString first = record(5);
    db.exec(QStringLiteral(
        "create function kav_museum.test_refuse_delete() returns trigger language plpgsql as "
        "$$ begin raise exception 'sletting nektet'; end $$;"
        "create trigger test_refuse_delete before delete on kav_museum.bibl_litt "
        "for each row execute function kav_museum.test_refuse_delete()"));
    TBibliographyViewer *viewer = openOn({first});
    ASSERT_TRUE(viewer);
    viewer->NewField(500);
    auto *services = viewer->GetDBServices().get();
    const QString rows =
        QStringLiteral(
            "select (select count(*) from kav_museum.bibl_litt_felt where bibl_id = %1) || '/' || "
            "(select count(*) from kav_museum.bibl_litt_delfelt where bibl_id = %1)")
            .arg(first);
    const QString before = services->SelectString(rows, QString());
    const QStringList shown = captions(*viewer);
    viewer->CardStructure()->setCurrentItem(viewer->CardStructure()->topLevelItem(0));
    presenter->answer(0);
    viewer->ActionDelete()->trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("sletting nektet")));
    EXPECT_EQ(services->SelectString(rows, QString()), before);
    EXPECT_EQ(captions(*viewer), shown);
    EXPECT_EQ(QString::number(viewer->BIBL_ID()), first);
    // The earlier work is still there to save.
    EXPECT_TRUE(services->HasPendingChanges(viewer, true));
}

// A subfield that breaks a rule stays in edit with what was typed, and the
// tree stays on its field; the next try goes through.
TEST_F(BibliographyViewer, ASubfieldBreakingARuleKeepsTheRowAndTheNode)
{
    const QString first = record(6);
    TBibliographyViewer *viewer = openOn({first});
    ASSERT_TRUE(viewer);
    QTreeWidgetItem *title = fieldNode(*viewer, QStringLiteral("[245]"));
    viewer->CardStructure()->setCurrentItem(title);
    DataSet *subfields = viewer->FieldFrame()->SubfieldDataSet();
    subfields->append();
    // No subfield "z" exists for a title.
    subfields->fieldByName(QStringLiteral("DELFELTKODE"))->setValue(QStringLiteral("z"));
    subfields->fieldByName(QStringLiteral("DELFELT_TEKST"))->setValue(QStringLiteral("skrevet"));
    EXPECT_ANY_THROW(subfields->post());
    EXPECT_EQ(subfields->state(), DataSetState::Insert);

    presenter->answer(0);
    viewer->CardStructure()->setCurrentItem(viewer->CardStructure()->topLevelItem(0));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(viewer->CardStructure()->currentItem(), title);
    EXPECT_EQ(subfields->state(), DataSetState::Insert);
    EXPECT_EQ(subfields->fieldByName(QStringLiteral("DELFELT_TEKST"))->asString(),
              QStringLiteral("skrevet"));

    subfields->fieldByName(QStringLiteral("DELFELTKODE"))->setValue(QStringLiteral("c"));
    viewer->CardStructure()->setCurrentItem(viewer->CardStructure()->topLevelItem(0));
    EXPECT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(viewer->CardStructure()->currentItem(), viewer->CardStructure()->topLevelItem(0));
}

// "&Avbryt" in the save question keeps the record shown with its changes
// pending; "Neste" does not carry them to another record.
TEST_F(BibliographyViewer, AvbrytKeepsTheRecordShownWithItsChanges)
{
    const QString first = record(7);
    const QString second = record(8);
    TBibliographyViewer *viewer = openOn({first, second});
    ASSERT_TRUE(viewer);
    viewer->NewField(500);
    const QStringList shown = captions(*viewer);
    presenter->answer(kAvbryt);
    EXPECT_THROW(viewer->ShowObject(second, nullptr), EKavAbort);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].caption, QStringLiteral("Seddel er endret"));
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Seddel er endret. Vil du lagre endringer?"));
    EXPECT_EQ(presenter->shown[0].buttons,
              (QStringList{QStringLiteral("&Lagre"), QStringLiteral("&Forkast"),
                           QStringLiteral("&Avbryt")}));
    EXPECT_EQ(QString::number(viewer->BIBL_ID()), first);
    EXPECT_EQ(captions(*viewer), shown);
    EXPECT_TRUE(viewer->GetDBServices()->HasPendingChanges(viewer, true));

    // Closing the window asks the same and is refused.
    presenter->answer(kAvbryt);
    bool canClose = true;
    viewer->CloseQuery(canClose);
    EXPECT_FALSE(canClose);
    EXPECT_EQ(captions(*viewer), shown);
}

// New records take their ids from the collection's sequence. Numbered as
// the highest id plus one, a record made while another user's new record was
// unsaved took that user's id and waited on it, then failed.
TEST_F(BibliographyViewer, NewRecordsOfTwoUsersGetTheirOwnIds)
{
    TBibliographyViewer *viewer = openOn({record(9)});
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            viewer->UpdateActions();
            return viewer->ActionNewBook()->isEnabled();
        },
        30000));
    // Another session's new record, unsaved, with the next number after the
    // highest (the server's administrator: no window gives a record its id).
    std::unique_ptr<PgSession> other = otherSession(TestDatabase::adminUser());
    // The sequence is drawn once first: when the highest id is the sequence's
    // last value, the next one would otherwise be that very number, and the
    // test would show the collision of two numbering schemes, not ours.
    other->execute(QStringLiteral("select nextval('kav_museum.kav_id_seq')"));
    const qint64 theirs =
        other
            ->execute(QStringLiteral("insert into kav_museum.v_bibliografi (bibl_id, registrert) "
                                     "select max(bibl_id) + 1, current_date from "
                                     "kav_museum.v_bibliografi returning bibl_id"))
            .scalar(0)
            .toLongLong();
    // Ours must neither wait for it nor take its id.
    viewer->GetDBServices()->ExecSQL(SqlStatement(QStringLiteral("set lock_timeout = '5s'")));
    viewer->ActionNewBook()->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    const qint64 mine = viewer->BIBL_ID();
    EXPECT_GT(mine, 0);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(captions(*viewer).size(), 1);
    EXPECT_EQ(viewer->HeadFrame()->Shown()->BIBL_ID, mine);
    other->commit();
    // Both add fields to their own record at once.
    viewer->NewField(245);
    other->execute(QStringLiteral("select bibl_id from kav_museum.v_bibliografi where bibl_id = %1 "
                                  "for update nowait")
                       .arg(theirs));
    other->execute(QStringLiteral("insert into kav_museum.v_bibl_litt_felt (bibl_id, feltkode, "
                                  "lpnr_felt) values (%1, 245, 0)")
                       .arg(theirs));
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(captions(*viewer).size(), 2);
    other->rollback();
}

// The record lock: another session's work on the record gives the lock text
// at once; two sessions editing field 245 of two records do not block each
// other; the lock action sets the flag and its unlock saves.
TEST_F(BibliographyViewer, LocksTakeOnlyTheRecordsOwnRows)
{
    const QString first = record(10);
    const QString second = record(11);
    TBibliographyViewer *viewer = openOn({first});
    ASSERT_TRUE(viewer);
    std::unique_ptr<PgSession> other = otherSession();

    // The other user edits field 245 of another record: ours goes on.
    other->execute(QStringLiteral("update kav_museum.v_bibl_litt_felt_kp set ind2 = '4' "
                                  "where bibl_id = %1 and feltkode = 245")
                       .arg(second));
    viewer->CardStructure()->setCurrentItem(fieldNode(*viewer, QStringLiteral("[245]")));
    TFrameBibliografiFelt *frame = viewer->FieldFrame();
    QComboBox *ind2 = frame->Indicator2();
    const int four = ind2->findData(QStringLiteral("4"));
    ASSERT_GE(four, 0);
    ind2->setCurrentIndex(four);
    emit ind2->activated(four);
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(frame->FieldDataSet()->state(), DataSetState::Edit);
    frame->FieldDataSet()->post();
    other->commit();

    // The other user holds a subfield of our title: editing it fails at once.
    other->execute(QStringLiteral("select 1 from kav_museum.v_bibl_litt_delfelt where bibl_id = "
                                  "%1 and feltkode = 245 for update")
                       .arg(first));
    DataSet *subfields = frame->SubfieldDataSet();
    try {
        subfields->edit();
        ADD_FAILURE() << "the row was not locked";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), kLocked);
    }
    EXPECT_EQ(subfields->state(), DataSetState::Browse);
    other->rollback();

    // The other user holds the head: a new field fails at once, the tree stays.
    other->execute(
        QStringLiteral("select 1 from kav_museum.v_bibliografi where bibl_id = %1 for update")
            .arg(first));
    const QStringList before = captions(*viewer);
    presenter->answer(0);
    viewer->FieldCodeMenu()->actions().at(0)->trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, kLocked);
    EXPECT_EQ(captions(*viewer), before);
    // So does the lock action, and the flag stays as it was.
    TKavObjectLockAction *lock = viewer->LockAction();
    lock->RefreshLockState();
    ASSERT_TRUE(lock->isEnabled());
    EXPECT_FALSE(lock->isChecked());
    presenter->answer(0);
    lock->trigger();
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_TRUE(presenter->shown[1].text.startsWith(
        QStringLiteral("Dataene er låst av en annen bruker. Prøv igjen senere.")));
    EXPECT_FALSE(lock->isChecked());
    other->rollback();

    // The lock action: the flag and who set it; unlocking saves the work.
    lock->RefreshLockState();
    ASSERT_TRUE(lock->isEnabled());
    lock->trigger();
    EXPECT_TRUE(lock->isChecked());
    EXPECT_EQ(lock->LockedBy(), QStringLiteral("KAV_BRUKER"));
    EXPECT_EQ(other
                  ->execute(QStringLiteral("select \"logg#laast\" from kav_museum.v_bibliografi "
                                           "where bibl_id = ") +
                            first)
                  .scalar(QString())
                  .toString(),
              QStringLiteral("N"));
    lock->trigger();
    EXPECT_FALSE(lock->isChecked());
    EXPECT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(other
                  ->execute(QStringLiteral("select ind2 from kav_museum.bibl_litt_felt where "
                                           "bibl_id = %1 and feltkode = 245")
                                .arg(first))
                  .scalar(QString())
                  .toString(),
              QStringLiteral("4"));
    EXPECT_EQ(other
                  ->execute(QStringLiteral("select \"logg#bruker\" from kav_museum.bibl_litt "
                                           "where bibl_id = ") +
                            first)
                  .scalar(QString())
                  .toString(),
              QStringLiteral("KAV_BRUKER"));
    other->rollback();
}

// The views the viewer writes are written and locked by the server alone:
// a lock through them takes only the record's own rows, readers write
// nothing, and the read-only views take no writes.
TEST_F(BibliographyViewer, TheViewsAreWrittenAndLockedWithoutTriggers)
{
    EXPECT_EQ(db.scalar(QStringLiteral(
                  "select count(*) from pg_trigger t join pg_class c on c.oid = t.tgrelid "
                  "join pg_namespace n on n.oid = c.relnamespace where n.nspname = 'kav_museum' "
                  "and c.relname like 'v\\_bibl%' and not t.tgisinternal")),
              QStringLiteral("0"));
    for (const char *view :
         {"v_bibliografi", "v_bibl_litt_felt", "v_bibl_litt_felt_kp", "v_bibl_litt_delfelt"}) {
        SCOPED_TRACE(view);
        EXPECT_EQ(db.scalar(QStringLiteral("select is_insertable_into from "
                                           "information_schema.tables where table_schema = "
                                           "'kav_museum' and table_name = '%1'")
                                .arg(QString::fromLatin1(view))),
                  QStringLiteral("YES"));
    }
    const QString first = record(12);
    std::unique_ptr<PgSession> one = otherSession(QStringLiteral("kav_bruker"));
    // The second session may lock any row (the code rows only the server's
    // administrator may lock).
    std::unique_ptr<PgSession> two = otherSession(TestDatabase::adminUser());
    two->execute(QStringLiteral("set lock_timeout = '50ms'"));
    // A lock of the record through the view that looks up its texts.
    one->execute(QStringLiteral("select * from kav_museum.v_bibliografi where bibl_id = %1 "
                                "for update nowait")
                     .arg(first));
    one->execute(QStringLiteral("select * from kav_museum.v_bibl_litt_felt_kp where bibl_id = %1 "
                                "and feltkode = 245 for update nowait")
                     .arg(first));
    // The subfields and code rows it read are free: another user writes them.
    two->execute(QStringLiteral("update kav_museum.v_bibl_litt_delfelt set delfelt_tekst = "
                                "delfelt_tekst where bibl_id = %1")
                     .arg(first));
    two->execute(QStringLiteral("select 1 from kav_museum.bibl_normarc_feltkode for update"));
    try {
        two->execute(QStringLiteral("select 1 from kav_museum.v_bibliografi where bibl_id = %1 "
                                    "for update nowait")
                         .arg(first));
        ADD_FAILURE() << "the record was not locked";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::LockNotAvailable);
    }
    two->rollback();
    one->rollback();

    std::unique_ptr<PgSession> reader = otherSession(QStringLiteral("kav_lesar"));
    for (const QString &sql :
         {QStringLiteral("delete from kav_museum.v_bibl_litt_delfelt where bibl_id = %1"),
          QStringLiteral("update kav_museum.v_bibliografi set \"logg#laast\" = 'J' "
                         "where bibl_id = %1")}) {
        SCOPED_TRACE(sql.toStdString());
        try {
            reader->execute(sql.arg(first));
            ADD_FAILURE() << "a reader wrote";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("42501"));
        }
        reader->rollback();
    }
    for (const char *view : {"v_bibl_litt_linjeformat", "v_bibl_litt_delfelt_forste",
                             "v_bibl_normarc_feltkode", "v_bibl_normarc_indikator1"}) {
        SCOPED_TRACE(view);
        try {
            one->execute(QStringLiteral("delete from kav_museum.%1 where feltkode = 245")
                             .arg(QString::fromLatin1(view)));
            ADD_FAILURE() << "a read-only view was written";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("42501"));
        }
        one->rollback();
    }
    // Every field code offers the blank indicator.
    EXPECT_EQ(db.scalar(QStringLiteral(
                  "select count(*) from kav_museum.v_bibl_normarc_feltkode f where not exists "
                  "(select 1 from kav_museum.v_bibl_normarc_indikator1 i where i.feltkode = "
                  "f.feltkode and i.indikator = 'B')")),
              QStringLiteral("0"));
}

} // namespace
