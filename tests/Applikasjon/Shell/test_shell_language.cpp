// What a user reads: the windows of the demo (those the documentation's
// pictures show, with Qt's file dialog and print preview) carry no English
// text; the title names the program once; the windows carry its own icon.

#include "tests/Applikasjon/Shell/ShellFixture.h"

#include "Applikasjon/Chrome/KAVF_FSplash.h"
#include "Applikasjon/SqlWindow/KAVF_FSQL.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/KAV_DBList/KAV_DBListView.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchLayouts/F_SearchTreeLayoutEditor.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgSession.h"
#include "tests/support/GuiTestHelpers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace kav::test {
namespace {

using ShellLanguage = ShellTest;

// Words and phrases of Qt's and our own English that have no place in a
// window of the client (none of them is also a Norwegian word).
const char *const kEnglish[] = {
    "Look in",    "File name",   "Files of type", "Save",       "Open",      "Cancel",
    "Close",      "Print",       "Page setup",    "Zoom in",    "Zoom out",  "Fit width",
    "Fit page",   "Next page",   "Previous page", "First page", "Last page", "Portrait",
    "Landscape",  "Export",      "Yes",           "Back",       "Forward",   "Parent directory",
    "New folder", "Detail view", "List view",     "Name",       "Size",      "Date modified",
    "Directory",  "Folder",      "Load",          "Write",      "Apply",     "Help",
    "Show",       "Hide",        "Details",       "Select",     "Copy",      "Paste",
    "Delete",     "Undo",        "Redo",          "Search",     "Edit",      "File",
    "View",       "Window",      "Record",        "Username",   "Password",  "Error",
    "Warning",    "Abort",       "Retry",         "Ignore",     "Refresh",   "New",
    "Remove",     "Add",         "Clear",         "Group",      "Column",    "Row",
    "locked",     "Minimize",    "Maximize",      "Restore",    "Move",      "Stay on top",
    "Previous",   "Next",
};

// Every text a user reads on the visible widgets of `window`: titles, texts,
// tool tips, tab and header captions, menu titles, placeholders, choices.
QStringList visibleTexts(QWidget *window)
{
    QStringList texts;
    auto add = [&texts](const QString &what, QString text) {
        if (Qt::mightBeRichText(text))
            text = QTextDocumentFragment::fromHtml(text).toPlainText();
        text.remove(QLatin1Char('&'));
        if (!text.trimmed().isEmpty())
            texts << what + QStringLiteral(": ") + text;
    };
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        if (!w->isVisible())
            continue;
        const QString name =
            QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
        add(name + QStringLiteral(" tool tip"), w->toolTip());
        if (w->isWindow() || qobject_cast<QMdiSubWindow *>(w))
            add(name + QStringLiteral(" title"), w->windowTitle());
        if (auto *l = qobject_cast<QLabel *>(w))
            add(name, l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(name, b->text());
        if (auto *g = qobject_cast<QGroupBox *>(w))
            add(name, g->title());
        if (auto *e = qobject_cast<QLineEdit *>(w))
            add(name + QStringLiteral(" placeholder"), e->placeholderText());
        if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                add(name + QStringLiteral(" choice"), c->itemText(i));
        if (auto *t = qobject_cast<QTabBar *>(w))
            for (int i = 0; i < t->count(); ++i) {
                add(name + QStringLiteral(" tab"), t->tabText(i));
                add(name + QStringLiteral(" tab tip"), t->tabToolTip(i));
            }
        if (auto *h = qobject_cast<QHeaderView *>(w); h && h->model())
            for (int i = 0; i < h->count(); ++i)
                if (!h->isSectionHidden(i))
                    add(name + QStringLiteral(" header"),
                        h->model()->headerData(i, h->orientation()).toString());
        if (auto *m = qobject_cast<QMenuBar *>(w))
            for (QAction *a : m->actions())
                if (a->isVisible())
                    add(name + QStringLiteral(" menu"), a->text());
    }
    return texts;
}

// The texts of `window` that hold an English word.
QStringList englishIn(QWidget *window)
{
    QStringList found;
    for (const QString &text : visibleTexts(window)) {
        // A programmer's name shows its words: "LoadFromXML" reads "Load From XML".
        QString shown = text.section(QStringLiteral(": "), 1);
        shown.replace(QRegularExpression(QStringLiteral("([a-z])([A-Z])")),
                      QStringLiteral("\\1 \\2"));
        for (const char *word : kEnglish) {
            const QRegularExpression english(
                QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(QLatin1String(word))),
                QRegularExpression::CaseInsensitiveOption);
            if (english.match(shown).hasMatch())
                found << text;
        }
    }
    return found;
}

std::string listed(const QStringList &texts)
{
    return texts.join(QStringLiteral("\n")).toStdString();
}

// The title the window system shows for a top-level window, by Qt's rule
// for its platforms (QPlatformWindow::formatWindowTitle): the program's
// display name, which the program sets at its start, follows the title after
// " — " unless the title ends with it; an empty title shows the name alone.
QString shownTitle(const QWidget *window)
{
    const QString name = QGuiApplication::applicationDisplayName();
    QString title = window->windowTitle();
    if (title.endsWith(name))
        return title;
    if (!title.isEmpty())
        title += QStringLiteral(" \u2014 ");
    return title + name;
}

bool searched(TfrmObjektRedigering *window)
{
    window->ExecuteSearch();
    return waitUntil([&] { return !window->IsSearching(); });
}

TEST_F(ShellLanguage, TheWindowsOfTheDemoShowNoEnglish)
{
    start();
    ASSERT_TRUE(m_program.MainWindow);
    TFormMain &main = *m_program.MainWindow;
    TKAV_DOAMetaController &controller = m_program.DataModule->MetaController();
    auto table = [&](const char *name) {
        return controller.MetaData()->FindFirstTableByName(QLatin1String(name));
    };
    QStringList english;
    auto check = [&](const char *what, QWidget *window) {
        for (const QString &text : englishIn(window))
            english << QString::fromLatin1(what) + QStringLiteral(" | ") + text;
    };

    // The main window with the object table's rows and the viewer beside them.
    TfrmObjektRedigering *objects = openFromStartMenu(QStringLiteral("OBJECT"));
    ASSERT_TRUE(objects);
    ASSERT_TRUE(searched(objects));
    objects->Grid()->focusDataSetRow(0);
    objects->SetVisningsmodus(1);
    objects->ShowCurrentRowInViewer();
    check("main window", &main);
    objects->parentWidget()->close();

    // A search window of its own: its rows, grouped, the layout page, and the
    // search-tree layout editor it opens.
    KavSetMDIHost(nullptr);
    TKavMetaData_Table *revision = table("VIEW_MORLEND_MAGASINREVISJON");
    ASSERT_TRUE(revision);
    TfrmObjektRedigering *window = TfrmObjektRedigering::BrowseTable(
        &controller, std::make_shared<TKavBrowseTableArguments>(revision, nullptr));
    window->show();
    ASSERT_TRUE(searched(window));
    check("search window", window);
    window->SetGroupMode(true);
    check("search window, grouped", window);
    window->SetGroupMode(false);
    window->LeftPages()->setCurrentIndex(window->LeftPages()->count() - 2);
    check("search window, layouts", window);
    window->action(QStringLiteral("acEditSearchTreeLayouts"))->trigger();
    TfrmSearchTreeLayoutEditor *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<TfrmSearchTreeLayoutEditor *>(w); e && e->isVisible())
                editor = e;
        return editor != nullptr;
    }));
    check("search-tree layout editor", editor);
    editor->close();
    window->close();

    // The reference-table editor.
    TKavMetaData_Table *types = table("OBJECTTYPER");
    ASSERT_TRUE(types);
    controller.BrowseTable(std::make_shared<TKavBrowseTableArguments>(types, nullptr));
    TfrmReferanseTabellRedigering *reference = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<TfrmReferanseTabellRedigering *>(w); e && e->isVisible())
                reference = e;
        return reference != nullptr;
    }));
    reference->ExecuteSearch();
    ASSERT_TRUE(waitUntil([&] { return !reference->IsSearching(); }));
    check("reference-table editor", reference);
    reference->close();

    // A saved list that mixes tables, in the list window.
    PgSession &session = m_program.DataModule->MainSession();
    const PgResult ids =
        session.execute(SqlStatement("select liste_id from kav_museum.lister__liste "
                                     "where namn = :namn and snarvegtype is null")
                            .bind(QStringLiteral("namn"), QStringLiteral("Bilder og steder")));
    ASSERT_EQ(ids.rowCount(), 1);
    std::shared_ptr<TKavDBList> mixed =
        TKavDBList::Create(&m_program.DataModule->ListSession(), &controller);
    mixed->LoadFromDatabase(ids.value(0, 0).toInt());
    TKavDBListViewForm *view =
        TKavDBListViewForm::ShowList(&controller, &m_program.DataModule->ListSession(), mixed);
    check("list window", view);
    view->close();

    // The SQL window with the rows of a query.
    TKAVFormSQL *sql = TKAVFormSQL::Open(nullptr, session.logon());
    sql->MemoSQL()->setPlainText(QStringLiteral("select stedid, stedtekst from kav_museum.sted"));
    sql->ActionRunExecute();
    ASSERT_TRUE(waitUntil([&] { return !sql->IsRunning(); }));
    EXPECT_EQ(sql->ErrorText(), QString());
    check("SQL window", sql);
    sql->close();

    // Qt's own windows: the file dialog the exports ask with, the print preview.
    QTemporaryDir dir;
    TKavQtDialogPresenter qt;
    whenModalShows([&](QWidget *dialog) {
        check("file dialog", dialog);
        dialog->close();
    });
    EXPECT_FALSE(qt.selectSaveFile(QStringLiteral("Lagre som HTML"), dir.path(),
                                   {QStringLiteral("HTML (*.htm *.html)")}, QStringLiteral("htm"),
                                   nullptr));
    QPrinter printer;
    QPrintPreviewDialog preview(&printer);
    preview.show();
    check("print preview", &preview);
    preview.close();

    EXPECT_TRUE(english.isEmpty()) << listed(english);
}

TEST_F(ShellLanguage, TheTitleNamesTheProgramOnceAndTheWindowsCarryItsIcon)
{
    start();
    ASSERT_TRUE(m_program.MainWindow);
    TFormMain &main = *m_program.MainWindow;
    const QString name = KavApplicationTitle();
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), name);

    TfrmObjektRedigering *objects = openFromStartMenu(QStringLiteral("OBJECT"));
    ASSERT_TRUE(objects);
    QMdiSubWindow *sub = main.MdiArea()->activeSubWindow();
    ASSERT_TRUE(sub && sub->isMaximized());
    const QString child = sub->windowTitle();
    ASSERT_FALSE(child.isEmpty());

    const struct
    {
        const char *state;
        std::function<void()> enter;
        QString title;
    } cases[] = {
        {"maximised child", [] {}, child + QStringLiteral(" \u2014 ") + name},
        {"child restored", [&] { sub->showNormal(); }, name},
        {"child maximised again", [&] { sub->showMaximized(); },
         child + QStringLiteral(" \u2014 ") + name},
        {"no child",
         [&] {
             const QPointer<QMdiSubWindow> gone = sub;
             sub->close();
             ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }));
         },
         name},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        c.enter();
        QApplication::processEvents();
        EXPECT_EQ(shownTitle(&main), c.title) << shownTitle(&main).toStdString();
        EXPECT_EQ(shownTitle(&main).count(name), 1);
    }

    // The program's own icon, on the main window and on a window without one
    // of its own; drawn at every size asked for.
    const QImage own = KavApplicationIconPicture(32).toImage();
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(QApplication::windowIcon().pixmap(32, 32).toImage(), own);
    EXPECT_EQ(main.windowIcon().pixmap(32, 32).toImage(), own);
    TKAVFormSQL *sql = TKAVFormSQL::Open(nullptr, m_program.DataModule->MainSession().logon());
    EXPECT_EQ(sql->windowIcon().pixmap(32, 32).toImage(), own);
    sql->close();
    for (const int size : {16, 48, 256})
        EXPECT_EQ(KavApplicationIcon().pixmap(size, size).size(), QSize(size, size)) << size;
}

} // namespace
} // namespace kav::test
