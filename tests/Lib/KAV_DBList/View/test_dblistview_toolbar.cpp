// The list window's tool bar: "&Lagre" saves the members into the list the
// save dialog names, "&Åpne" reads the list the open dialog chooses.

#include "tests/Lib/KAV_DBList/View/DBListViewFixture.h"

#include "Lib/KAV_DBList/KAV_DBListDialogs.h"
#include "tests/support/GuiTestHelpers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

using namespace kav;
using namespace kav::test;

namespace {

TEST_F(DBListView, TheToolBarSavesIntoANewListAndOpensAnother)
{
    TKavDBListViewForm *w = open(list(mixedId));
    KavSetDBListDialogLastDirId(2); // kav_bruker's own directory
    // "&Lagre": a new mixed list named in the save dialog takes every member.
    test::whenModalShows([](QWidget *dialog) {
        auto *save = qobject_cast<TKavDBListSaveDialog *>(dialog);
        ASSERT_TRUE(save);
        save->KindBox()->setCurrentIndex(save->KindBox()->findData(0)); // "Multiliste"
        save->NameEdit()->setText(QStringLiteral("Lagret fra vinduet"));
        save->OkButton()->click();
    });
    dialogs->answer(0); // how many were added
    w->SaveAction()->trigger();
    const int saved = db.scalar(QStringLiteral("select liste_id from kav_museum.lister__liste "
                                               "where namn = 'Lagret fra vinduet'"))
                          .toInt();
    ASSERT_GT(saved, 0);
    EXPECT_EQ(membersInDatabase(saved), membersInDatabase(mixedId));
    ASSERT_FALSE(dialogs->shown.isEmpty());
    EXPECT_EQ(dialogs->shown.last().text,
              QStringLiteral("10 objekt(er) lagt til i \"Lagret fra vinduet\", 0 hoppet over."));
    EXPECT_FALSE(listSession->inTransaction());

    // "&Åpne": the list chosen is read into this window.
    test::whenModalShows([](QWidget *dialog) {
        auto *openDialog = qobject_cast<TKavDBListOpenDialog *>(dialog);
        ASSERT_TRUE(openDialog);
        QTreeView *content = openDialog->Content();
        QAbstractItemModel *rows = content->model();
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->index(i, 0).data().toString() == QStringLiteral("Lagret fra vinduet"))
                content->selectionModel()->setCurrentIndex(rows->index(i, 0),
                                                           QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
        openDialog->OkButton()->click();
    });
    db.exec(QStringLiteral("delete from kav_museum.lister__listedata where liste_id = %1 and "
                           "tabell_id = 102")
                .arg(saved));
    w->OpenAction()->trigger();
    EXPECT_EQ(w->List()->GetListId(), saved);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Lagret fra vinduet"));
    EXPECT_EQ(w->Model()->MemberCount(), 8);
}

} // namespace
