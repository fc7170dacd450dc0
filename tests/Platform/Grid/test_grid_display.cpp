// The result grid with Qt's X11 platform, for what needs real windows and a
// real keyboard focus: a validate hook that opens a dialog takes the focus
// from the cell's editor, which on the offscreen platform never happens.

#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"

#include "tests/Platform/Grid/GridTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace kav;
using kav::test::openEditor;

namespace {

// Generous: the machine may be loaded.
constexpr int kPatience = 60000;

// A hook that asks the user in a dialog of its own (a lookup, say) takes the
// focus from the editor while the dialog is up: the editor must not commit
// again and close under the hook, and what the hook answers is stored. The
// view takes the delegate's focus handling off the editor while it commits
// (Qt's own commitData); the grid's delegate does the same itself, for a
// commit that does not come through the view.
TEST(KavGridOnX11, AValidateHooksDialogDoesNotCloseTheEditorUnderIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "runs on an X display (tests/support/with-virtual-display)";
    struct Case
    {
        const char *name;
        // Commits the typed text of the editor on the cell, then closes it.
        std::function<void(QTreeView *, QLineEdit *, const QModelIndex &)> commit;
    };
    const Case cases[] = {
        {"Return in the editor",
         [](QTreeView *, QLineEdit *editor, const QModelIndex &) {
             QTest::keyClick(editor, Qt::Key_Return); // the commit comes queued
         }},
        {"the delegate asked directly",
         [](QTreeView *view, QLineEdit *editor, const QModelIndex &cell) {
             view->itemDelegate()->setModelData(editor, view->model(), cell);
             QTest::keyClick(editor, Qt::Key_Escape);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataSet data;
        data.createInMemory({{QStringLiteral("id"), FieldType::Integer},
                             {QStringLiteral("navn"), FieldType::String, 40}});
        data.open();
        for (const auto &[id, navn] : {std::pair{1, "Ole"}, std::pair{2, "Åse"}}) {
            data.append();
            data.field(0)->setValue(id);
            data.field(1)->setValue(QString::fromUtf8(navn));
            data.post();
        }
        KavGrid grid;
        grid.setDataSet(&data);
        KavGridColumn *navn = grid.addColumn(KavGridColumnKind::Button);
        navn->setFieldName(QStringLiteral("navn"));
        navn->setReadOnly(false);
        grid.setEditable(true);
        grid.setGeometry(40, 40, 500, 300);
        grid.show();
        grid.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&grid, kPatience));
        QTreeView *view = grid.view();

        int runs = 0;
        bool dialogActive = false;
        QWidget *editorUnderDialog = nullptr;
        navn->setOnValidate([&](KavGridValidateEvent &e) {
            ++runs;
            QDialog lookup(&grid);
            // While the dialog is up, once it holds the focus: is the
            // editor still there?
            QTimer look;
            look.setSingleShot(true);
            QObject::connect(&look, &QTimer::timeout, [&] {
                dialogActive = QTest::qWaitForWindowActive(&lookup, kPatience);
                QApplication::processEvents(); // the focus change reaches the editor
                editorUnderDialog = openEditor(view);
                lookup.accept();
            });
            look.start(0);
            lookup.exec();
            e.value = QStringLiteral("Valgt");
        });

        const QModelIndex cell = grid.indexOfDataSetRow(1).siblingAtColumn(navn->index());
        view->setCurrentIndex(cell);
        QTest::keyClick(view, Qt::Key_Return);
        QLineEdit *editor = openEditor(view);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, kPatience));
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("val"));
        c.commit(view, editor, cell);

        ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0 && !openEditor(view); }, kPatience));
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(dialogActive) << "the dialog never took the focus";
        EXPECT_EQ(editorUnderDialog, editor) << "the editor closed under the hook's dialog";
        EXPECT_FALSE(navn->validating());
        EXPECT_EQ(data.valueAt(1, 1).toString(), QStringLiteral("Valgt"));
    }
}

} // namespace
