// Drops of real drag objects on saved-list entries: objects dragged from a
// window onto pick lists and other lists, and explorer entries onto a
// directory, through the reader the widget side installs.
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelectionDrag.h"
#include "Lib/Explorer/KAV_ExplorerDragObjects.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace kav;
using kav::test::TestDatabase;

namespace {

TEST(DBListsDrag, RealDragObjectsReachTheEntries)
{
    TestDatabase db;
    KavInstallDBSelectionDragReader();
    auto *session = new PgSession(test::logonFor(db, QStringLiteral("kav_bruker")));
    IKavDBServicesPtr main = TKAVDOADBServices::Create(session, true);
    session->connect();
    TKavDBSelectionRootDirectoryObject root;
    root.SetSession(main->Clone());

    TKavDBSelectionDirectoryObject *felles = root.FindDirectory(4);
    ASSERT_NE(felles, nullptr);
    felles->EnsureContents();
    auto listNamed = [&](const QString &name) -> TKavDBSelectionObject * {
        for (TKavDirectoryContentObject *c : felles->Contents())
            if (c->Name() == name)
                return dynamic_cast<TKavDBSelectionObject *>(c);
        return nullptr;
    };

    QWidget control;
    TKavMetaData_Table places(nullptr, QStringLiteral("STED"));
    places.SetTableID(111);
    TKavTableObjectsDragObject objects(&control, &places);
    objects.GetObjectIDs()->append(db.scalar(
        QStringLiteral("select max(stedid) from kav_museum.sted where stedstype = 'BOKS'")));
    const struct
    {
        QString list;
        bool accepted;
    } cases[] = {
        {QStringLiteral("Bokser"), true},          // a pick list of places
        {QStringLiteral("Alle magasiner"), false}, // a list made by SQL
        {QStringLiteral("Reoler"), false},         // a saved search
    };
    for (const auto &c : cases) {
        TKavDBSelectionObject *list = listNamed(c.list);
        ASSERT_NE(list, nullptr) << c.list.toStdString();
        EXPECT_EQ(list->AcceptsDrop(&objects, {}), c.accepted) << c.list.toStdString();
    }

    // An explorer drag of a list onto the user's root: accepted there, not
    // on the directory that holds it.
    TKavDBSelectionDirectoryObject *mine = root.FindDirectory(2);
    ASSERT_NE(mine, nullptr);
    TKavDirectoryObjectDragObject entries(&control, TShiftState());
    entries.AddObjects({listNamed(QStringLiteral("Bokser"))});
    EXPECT_TRUE(mine->AcceptsDrop(&entries, {}));
    EXPECT_FALSE(felles->AcceptsDrop(&entries, {}));
    KavSetDBDragSourceReader(nullptr);
}

} // namespace
