// The object tree window on the demo: an object with its events, and under
// an event its attributes and places; an id no query finds gives a root
// without children; each showing makes a window and a tree of its own.

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"
#include "Lib/Skjemasystem/TreeList/Fra_MetaTreeview.h"
#include "Viewers/Morlend/Windows/F_MorlendCRMTreeview.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

using namespace kav;
using namespace kav::test;

namespace {

KavMetaDataServiceFactories treeFactories()
{
    KavMetaDataServiceFactories factories;
    factories.treeViewSystem = &KavTreeview_NewTreeViewSystem;
    return factories;
}

QStringList captions(const IKavTreeNodePtr &node)
{
    QStringList list;
    for (int i = 0; i < node->GetChildCount(); ++i)
        list << node->GetChild(i)->GetCaption();
    return list;
}

class ObjectTree : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        connection = connectTo(TestDatabase::shared());
        loaded = loadModel(connection, -1, treeFactories());
    }
    static void TearDownTestSuite()
    {
        loaded.reset();
        connection.reset();
    }
    static inline IKAVDatabaseConnectionPtr connection;
    static inline std::shared_ptr<LoadedModel> loaded;
};

TEST_F(ObjectTree, ShowsTheObjectWithItsEventsAndTheirDetails)
{
    // A demo object with a revision holding attributes and a move.
    const qint64 object = TestDatabase::shared()
                              .scalar(QStringLiteral(
                                  "select min(objectid) from kav_museum.dwh_klassifikasjon_morlend "
                                  "where klass_hid is not null and mag_stedid is not null"))
                              .toLongLong();
    TfrmMorlendCRMTreeview window(connection, object);
    window.show();
    ASSERT_TRUE(window.Treeview());
    const IKavTreeNodePtr root = window.Treeview()->GetRootNode();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetID(), QString::number(object));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("frmMorlendCRMTreeview"));
    const QStringList events = captions(root);
    EXPECT_TRUE(events.filter(QStringLiteral("Klassifikasjon")).size() >= 1)
        << events.join('|').toStdString();
    EXPECT_TRUE(events.filter(QStringLiteral("Flytting")).size() >= 1)
        << events.join('|').toStdString();

    bool sawAttribute = false, sawPlace = false;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        const IKavTreeNodePtr event = root->GetChild(i);
        event->LoadChildrenIfNeeded();
        for (int j = 0; j < event->GetChildCount(); ++j) {
            const QString type = event->GetChild(j)->GetNodeType()->GetName();
            sawAttribute |= type == QStringLiteral("Morlend#Objekt#Attributt");
            sawPlace |= type == QStringLiteral("Morlend#Objekt#Sted");
        }
    }
    EXPECT_TRUE(sawAttribute);
    EXPECT_TRUE(sawPlace);

    // The close button closes it.
    window.findChild<QPushButton *>(QStringLiteral("btnLukk"))->click();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ObjectTree, AnIdNoQueryFindsGivesARootWithoutChildren)
{
    TfrmMorlendCRMTreeview window(connection, 987654321);
    window.show();
    ASSERT_TRUE(window.Treeview());
    EXPECT_EQ(window.Treeview()->GetRootNode()->GetChildCount(), 0);
}

// ShowObjectTree shows a new modal window each time, with a new tree.
TEST_F(ObjectTree, EachShowingMakesANewWindowAndTree)
{
    const qint64 object = TestDatabase::shared()
                              .scalar(QStringLiteral("select min(objectid) from kav_museum.object"))
                              .toLongLong();
    // Kept alive, so the second tree cannot take the first one's place.
    QList<IKavTreeviewPtr> trees;
    for (int round = 0; round < 2; ++round) {
        whenModalShows([&](QWidget *modal) {
            auto *w = qobject_cast<TfrmMorlendCRMTreeview *>(modal);
            ASSERT_TRUE(w);
            trees << w->Treeview();
            EXPECT_GT(w->Treeview()->GetRootNode()->GetChildCount(), 0);
            buttonWithText(w, QStringLiteral("Lukk"))->click();
        });
        TfrmMorlendCRMTreeview::ShowObjectTree(connection, object);
    }
    ASSERT_EQ(trees.size(), 2);
    EXPECT_NE(trees[0], trees[1]);
}

} // namespace
