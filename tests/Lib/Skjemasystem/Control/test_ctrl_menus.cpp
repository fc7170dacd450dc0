// The windows of operations and reports on the offscreen platform: the two
// confirmation dialogs as the user sees them, menus of operations, and the
// "Rapporter" menu running a report into the print preview.

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Skjemasystem/Control/F_BekreftOperasjon.h"
#include "Lib/Skjemasystem/Control/F_KAV_HTMLPrint.h"
#include "Lib/Skjemasystem/Control/KAV_MetaData_Operations_Imp.h"
#include "Lib/Skjemasystem/Control/KAV_OperationMenus.h"
#include "Lib/Skjemasystem/Control/KAV_ReportMenus.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Handler whose only effect is to count how many times it was executed.
class Handler : public TKavOperationBase
{
public:
    void Execute(const IKavOperationArgumentsPtr &) override { ++runs; }
    int runs = 0;
};

// Hands out the chosen or all ids depending on the flag, and records each flag it was asked with,
// so a test can check which rows each run requested.
class Rows : public IKavTableObjectIteratorProvider
{
public:
    explicit Rows(TKavMetaData_Table *table) : m_table(table) {}
    IKavTableObjectIteratorPtr GetObjectIterator(bool AllRows) override
    {
        asked.append(AllRows);
        auto it = std::make_shared<TKavSimpleTableObjectIterator>();
        for (const QString &id : AllRows ? all : chosen)
            it->Add(m_table, id);
        return it;
    }
    QStringList chosen;
    QStringList all;
    QList<bool> asked;

private:
    TKavMetaData_Table *m_table;
};

// Keeps only the report actions, so separators are skipped and its indexes differ from those of
// menu.actions() once a separator is present.
QList<TKavReportAction *> reportActions(QMenu &menu)
{
    QList<TKavReportAction *> actions;
    for (QAction *a : menu.actions())
        if (auto *r = qobject_cast<TKavReportAction *>(a))
            actions.append(r);
    return actions;
}

// Builds an operation on the table with the title as both of its first two texts, passing allRows
// and drastic through to Setup; the other flags are the same for every test.
std::shared_ptr<TKavOperation> operation(TKavMetaData_Table *table, const QString &title,
                                         bool allRows, bool drastic)
{
    auto op = std::make_shared<TKavOperation>();
    op->Setup(table, title, title, false, false, true, allRows, drastic, nullptr);
    return op;
}

} // namespace

TEST(OperationDialogs, TheNormalConfirmationAsShown)
{
    // The real Qt presenter, so the dialogs actually open and whenModalShows can press their
    // buttons.
    ScopedDialogPresenter qt(std::make_shared<TKavQtDialogPresenter>());
    TKavMetaData_Table table(nullptr, QStringLiteral("STED"));
    const auto op = operation(&table, QStringLiteral("Flytt stedet"), false, false);
    op->SetHandler(std::make_shared<Handler>());

    // Ticked and cancelled: not run, and the question comes again.
    bool seen = false;
    // Ticks "don't ask next time" but cancels: the tick is not kept, since the following Confirm
    // shows the dialog again.
    whenModalShows([&](QWidget *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Bekreft operasjon"));
        auto *box = dialog->findChild<QCheckBox *>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Ikke be om bekreftelse neste gang"));
        auto *form = qobject_cast<TKavMessageForm *>(dialog);
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->textLabel()->text().contains(QStringLiteral("Flytt stedet")));
        box->setChecked(true);
        seen = true;
        buttonWithText(dialog, QStringLiteral("Avbryt"))->click();
    });
    EXPECT_FALSE(TfrmBekreftOperasjon::Confirm(op));
    EXPECT_TRUE(seen);

    whenModalShows([&](QWidget *dialog) {
        dialog->findChild<QCheckBox *>()->setChecked(true);
        buttonWithText(dialog, QStringLiteral("OK"))->click();
    });
    // OK with the tick returns true and switches the question off for this operation.
    EXPECT_TRUE(TfrmBekreftOperasjon::Confirm(op));
    // Switched off now: answered without a dialog.
    EXPECT_TRUE(TfrmBekreftOperasjon::Confirm(op));
    // No dialog was left open by the second, silent Confirm.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(OperationDialogs, TheDrasticConfirmationHasNoWayOut)
{
    ScopedDialogPresenter qt(std::make_shared<TKavQtDialogPresenter>());
    TKavMetaData_Table table(nullptr, QStringLiteral("STED"));
    const auto op = operation(&table, QStringLiteral("Slett alt"), false, true);
    // Both buttons are tried: the drastic dialog opens each time, has no tick box to switch it
    // off, and only OK confirms.
    for (const QString &press : {QStringLiteral("OK"), QStringLiteral("Avbryt")}) {
        whenModalShows([&](QWidget *dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Bekreft *DRASTISK* operasjon"));
            EXPECT_EQ(dialog->findChild<QCheckBox *>(), nullptr);
            auto *form = qobject_cast<TKavMessageForm *>(dialog);
            ASSERT_NE(form, nullptr);
            EXPECT_TRUE(
                form->textLabel()->text().startsWith(QStringLiteral("Drastisk operasjon!")));
            buttonWithText(dialog, press)->click();
        });
        EXPECT_EQ(op->ConfirmDrastic(), press == QStringLiteral("OK"));
    }
}

// The menu already holds "fra før", so the counts below include one action that was not built from
// the operations.
TEST(OperationMenus, OneActionPerOperationAndTwoWhenAllRowsMaySplit)
{
    TKavMetaData_Table table(nullptr, QStringLiteral("STED"));
    auto ops = std::make_shared<TKavOperations>();
    const auto single = operation(&table, QStringLiteral("Rediger"), false, false);
    const auto both = operation(&table, QStringLiteral("Avslutt"), true, false);
    ops->Add(single);
    ops->Add(both);
    QMenu menu;
    menu.addAction(QStringLiteral("fra før"));
    QList<QAction *> clicked;
    const auto onClick = [&](QAction *a) { clicked.append(a); };

    // With the last argument true, the all-rows operation splits into "Markerte rader" and "Alle
    // rader" actions: 1 existing + 1 + 2 = 4.
    KavBuildOperationsMenu(ops, &menu, false, onClick, true);
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Rediger"));
    EXPECT_EQ(menu.actions()[2]->text(), QStringLiteral("Avslutt  (Markerte rader)"));
    EXPECT_EQ(menu.actions()[3]->text(), QStringLiteral("Avslutt  (Alle rader)"));
    // Both split actions carry the operation's id; only the all-rows mark tells them apart.
    EXPECT_EQ(KavOperationIDOf(menu.actions()[2]), both->GetID());
    EXPECT_EQ(KavOperationIDOf(menu.actions()[3]), both->GetID());
    EXPECT_FALSE(KavOperationActionIsAllRows(menu.actions()[2]));
    EXPECT_TRUE(KavOperationActionIsAllRows(menu.actions()[3]));
    // Triggering hands the action to onClick, and its id leads back to the operation through
    // FindByID.
    menu.actions()[3]->trigger();
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(ops->FindByID(KavOperationIDOf(clicked[0])), both);

    // The rebuild ends with two actions in all, so the earlier operation actions do not pile up;
    // only "Avslutt" is listed, and with the last argument false its caption has no suffix.
    KavBuildOperationsMenu(ops, &menu, true, onClick, false);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Avslutt"));
    // A missing menu is rejected with an assertion error.
    EXPECT_THROW(KavBuildOperationsMenu(ops, nullptr, true, onClick, false), EKavAssertion);
}

TEST(ReportMenus, AnActionPerReportAndFormatForChosenAndForAllRows)
{
    TestDatabase db;
    // Adds a PDF format and links GJENSTANDSLISTE to it without a stylesheet; this yields the "[,
    // PDF]" caption, whose stylesheet part is empty.
    db.exec(
        "insert into kav_metadata.rapport__format (formatnavn, sorteringsnr) values ('PDF', 2)");
    db.exec("insert into kav_metadata.rapport__rapport_med_format (rapportnavn, formatnavn, "
            "stylesheetnavn) "
            "values ('GJENSTANDSLISTE', 'PDF', NULL)");
    ControllerFixture f(db);
    auto rows = std::make_shared<Rows>(f.table(101));
    const IKavReportsPtr catalogue = f.model().GetReports();

    // Table 111 gets no reports here: the menu stays empty and its hidden action stays hidden.
    QMenu places;
    places.menuAction()->setVisible(false);
    AddReportMenuItems(catalogue->GetReportsForObjectType(f.table(111)), &places, rows);
    EXPECT_TRUE(places.actions().isEmpty());
    EXPECT_FALSE(places.menuAction()->isVisible());

    QMenu menu(QStringLiteral("Rapporter"));
    menu.menuAction()->setVisible(false);
    // Table 101 does get reports, and its menu is made visible: 4 entries for chosen rows, a
    // separator, then the same 4 for all rows, 9 in all.
    AddReportMenuItems(catalogue->GetReportsForObjectType(f.table(101)), &menu, rows);
    EXPECT_TRUE(menu.menuAction()->isVisible());
    const QList<QAction *> all = menu.actions();
    ASSERT_EQ(all.size(), 9);
    EXPECT_TRUE(all[4]->isSeparator());
    QStringList captions;
    for (QAction *a : all)
        captions << a->text();
    EXPECT_EQ(
        captions.mid(0, 4),
        QStringList({QStringLiteral("Gjenstandskort  [Ett kort per gjenstand, XHTML]  (markerte)"),
                     QStringLiteral("Gjenstandsliste  [Uten stilark, XHTML]  (markerte)"),
                     QStringLiteral("Gjenstandsliste  [, PDF]  (markerte)"),
                     QStringLiteral("Magasinliste  [Liggende liste, XHTML]  (markerte)")}));
    EXPECT_EQ(captions[6], QStringLiteral("Gjenstandsliste  [Uten stilark, XHTML]  (alle)"));
    // Without the separator, actions[7] is menu entry 8, the all-rows copy of the fourth report.
    const QList<TKavReportAction *> actions = reportActions(menu);
    EXPECT_FALSE(actions[0]->AllRows());
    EXPECT_TRUE(actions[7]->AllRows());
    // The PDF entry has no stylesheet; Magasinliste's has one, with landscape set.
    EXPECT_EQ(actions[2]->Stylesheet(), nullptr);
    ASSERT_TRUE(actions[3]->Stylesheet());
    EXPECT_TRUE(actions[3]->Stylesheet()->GetLandscape());

    // A format that cannot be shown says so when chosen.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    // The scripted presenter answers the first button, so triggering the PDF entry records exactly
    // one message and opens no window.
    presenter->answer(0);
    {
        ScopedDialogPresenter scoped(presenter);
        actions[2]->trigger();
    }
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(
        presenter->shown[0].text.startsWith(QStringLiteral("Rapportsystemet er ikke ferdig")));
}

TEST(ReportMenus, ARunEndsInThePrintPreviewWithTheStylesheetsOrientation)
{
    // The shared database, whose demo rows include the museum numbers read below.
    ControllerFixture f(TestDatabase::shared());
    auto rows = std::make_shared<Rows>(f.table(101));
    rows->chosen = {TestDatabase::shared().scalar(
        "select objectid from kav_museum.view_morlend_magasinrevisjon where museumsnr = "
        "'MO-10001'")};
    // All rows are the chosen MO-10001 plus MO-10003, so the all-rows runs can be told apart by
    // their text.
    rows->all = {rows->chosen[0],
                 TestDatabase::shared().scalar(
                     "select objectid from kav_museum.view_morlend_magasinrevisjon where museumsnr "
                     "= 'MO-10003'")};
    QMenu menu;
    AddReportMenuItems(f.model().GetReports()->GetReportsForObjectType(f.table(101)), &menu, rows);
    const QList<TKavReportAction *> actions = reportActions(menu);
    // Only the default report formats exist here, 3 per half, with no separator among the report
    // actions.
    ASSERT_EQ(actions.size(), 6);

    // With the preview installed, triggering a report opens a modal print preview that the
    // callback inspects and closes.
    KavInstallReportPrintPreview();
    QPrinter *printer = KavPrinter();
    // The printer starts in portrait; after each run it must be back in portrait, so a landscape
    // stylesheet only affects its own run.
    printer->setPageOrientation(QPageLayout::Portrait);
    struct Case
    {
        int action;
        QPageLayout::Orientation orientation;
        const char *text;
        int pages;
    };
    // Index 3 + k is the all-rows copy of the k-th report; the card report over both rows gives
    // one page per object, so 2 pages.
    const Case cases[] = {
        {3 + 2, QPageLayout::Landscape, "MO-10003", 1}, // Magasinliste, all rows
        {1, QPageLayout::Portrait, "MO-10001", 1},      // Gjenstandsliste, chosen
        {0, QPageLayout::Portrait, "veske", 1},         // Gjenstandskort, chosen
        {3 + 0, QPageLayout::Portrait, "hakke", 2}};    // Gjenstandskort, all: a page each
    for (const Case &c : cases) {
        bool seen = false;
        whenModalShows([&](QWidget *dialog) {
            auto *preview = dialog->findChild<QPrintPreviewWidget *>();
            ASSERT_NE(preview, nullptr);
            EXPECT_EQ(preview->orientation(), c.orientation);
            EXPECT_EQ(preview->pageCount(), c.pages);
            // The viewer's plain text must hold the row's text and no doctype or XML declaration
            // shown as text.
            const QString shown = GetHTMLPrintForm()->Viewer()->toPlainText();
            EXPECT_TRUE(shown.contains(QString::fromUtf8(c.text)));
            EXPECT_FALSE(shown.contains(QStringLiteral("DOCTYPE")) ||
                         shown.contains(QStringLiteral("<?xml")));
            seen = true;
            // Closing the dialog ends the modal loop, so trigger() returns and the next case can
            // run.
            dialog->close();
        });
        actions[c.action]->trigger();
        EXPECT_TRUE(seen) << c.action;
        EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait);
    }
    // One request per run, in case order: all rows, chosen, chosen, all rows.
    EXPECT_EQ(rows->asked, QList<bool>({true, false, false, true}));
    // Clears the report viewer so later tests do not open this preview.
    KavSetReportViewer(nullptr);
}
