// The object-with-media base frame: the viewer contract's three operations go
// through the frame's virtual operations, and a descendant without the
// contract is refused when its browser is set, with no thumbnail made.

#include "Lib/DBServices/DbQuery.h"
#include "Viewers/NerbInfo/Fra_ObjektMedMediaObjekter.h"
#include "tests/Viewers/Common/FakeDBServices.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

class CardViewer : public TframeObjektMedMediaObjekter,
                   public IKavPhotoUploading_ExternalObjectViewer
{
public:
    QString id;
    QStringList shown;

    void ShowObject(const QString &ObjectID, std::shared_ptr<IKAVObjectViewerArgument>) override
    {
        shown.append(ObjectID);
    }
    void RefreshObject() override { DoRefreshObject(); }
    bool HasCurrentObject() override { return DoHasCurrentObject(); }
    QString GetCurrentObjectId() override { return id; }
    void SaveObject() override { DoSaveObject(); }
};

class SavingCardViewer : public CardViewer
{
public:
    int saves = 0;
    void DoSaveObject() override { ++saves; }
};

class PlainViewer : public TframeObjektMedMediaObjekter
{};

} // namespace

TEST(ObjektMedMediaObjekter, TheContractGoesThroughTheVirtualOperations)
{
    CardViewer viewer;
    IKavPhotoUploading_ExternalObjectViewer &contract = viewer;
    EXPECT_FALSE(contract.HasCurrentObject());
    contract.RefreshObject(); // no object: shows "no object"
    viewer.id = QStringLiteral("17");
    EXPECT_TRUE(contract.HasCurrentObject());
    contract.RefreshObject();
    contract.SaveObject(); // the base saves nothing, it shows the object again
    EXPECT_EQ(viewer.shown, (QStringList{QString(), QStringLiteral("17"), QStringLiteral("17")}));

    SavingCardViewer saving;
    IKavPhotoUploading_ExternalObjectViewer &savingContract = saving;
    savingContract.SaveObject();
    EXPECT_EQ(saving.saves, 1);
    EXPECT_TRUE(saving.shown.isEmpty());

    // The navigation actions are the frame's, with their captions.
    EXPECT_EQ(viewer.GotoPrevAction()->text(), QStringLiteral("Forrige"));
    EXPECT_EQ(viewer.GotoNextAction()->text(), QStringLiteral("Neste"));
}

TEST(ObjektMedMediaObjekter, ADescendantWithoutTheContractIsRefusedAndGetsNoThumbnail)
{
    auto services = std::make_shared<FakeDBServices>();
    PlainViewer viewer;
    try {
        viewer.SetBrowser(std::make_shared<ServicesBrowser>(services));
        FAIL() << "expected a refusal";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("IKavPhotoUploading_ExternalObjectViewer")))
            << e.message().toStdString();
    }
    EXPECT_EQ(viewer.Thumbnail(), nullptr);
    EXPECT_EQ(services->count(QStringLiteral("assign-all")), 1);
}
