// Makes the pictures of the windows for the documentation: opens the search
// window on the demo database, searches, and saves what it shows in a few
// states, then a list window over a list held in memory, as PNG files into
// the folder given. Run by scripts/screenshots under
// a virtual display.

#include "Applikasjon/KavInterimStart.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchLayouts/F_SearchTreeLayoutEditor.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>

#include <memory>

namespace {

// A saved list held in memory: the storage rooms of the demo, found by SQL.
class DemoList : public kav::IKavDBList
{
public:
    explicit DemoList(int tableId) : m_tableId(tableId) {}
    QString GetComment() const override { return {}; }
    kav::IKavTableObjectIteratorPtr GetObjectIterator() override { return nullptr; }
    QString GetObjectIDsSQLQuery() const override { return GetQuery(); }
    int GetListId() const override { return 1; }
    QString GetName() const override { return QStringLiteral("Magasiner og reoler"); }
    QString GetQuery() const override
    {
        return QStringLiteral("select stedid from kav_museum.sted "
                              "where stedstype in ('MAGASIN', 'REOL')");
    }
    int GetTableId() const override { return m_tableId; }
    quint8 GetListKind() const override { return 1; }
    bool GetWriteable() const override { return false; }
    void SetQuery(const QString &) override {}
    bool RemoveObject(int, const QStringList &) override { return false; }
    bool AddObjects(int, const QStringList &, QStringList *) override { return false; }

private:
    int m_tableId;
};

bool save(QWidget *window, const QDir &folder, const QString &name)
{
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    if (!window->grab().save(path)) {
        QTextStream(stderr) << "kav_screenshots: could not write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << "wrote " << path << '\n';
    return true;
}

// The newest top-level window of class T (windows that open themselves).
template<class T>
T *openWindow()
{
    QApplication::processEvents();
    T *found = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            found = t;
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace kav;
    QApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: kav_screenshots FOLDER\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    installQtDialogPresenter();
    try {
        KavInterimStart start{LogonData()};
        TKavMetaData_Table *table = start.FindTable(QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"));
        if (!table)
            throw EKavError(QStringLiteral("the demo table of the revision is missing"));
        TfrmObjektRedigering *window = TfrmObjektRedigering::BrowseTable(
            &start.Controller(), std::make_shared<TKavBrowseTableArguments>(table, nullptr));
        window->resize(1200, 720);
        window->show();
        QTest::qWaitForWindowExposed(window);

        window->action(QStringLiteral("acExecuteSearch"))->trigger();
        if (!QTest::qWaitFor([&] { return !window->IsSearching(); }, 60000))
            throw EKavError(QStringLiteral("the search did not end"));
        QTest::qWait(200);
        bool ok = save(window, folder, QStringLiteral("search-window.png"));

        window->SetGroupMode(true);
        KavGrid *grid = window->Grid();
        if (grid->columnCount() > 2) {
            grid->groupBy(grid->column(2));
            grid->expandAll();
        }
        ok = save(window, folder, QStringLiteral("search-window-grouped.png")) && ok;
        window->SetGroupMode(false);

        window->LeftPages()->setCurrentIndex(window->LeftPages()->count() - 2);
        ok = save(window, folder, QStringLiteral("search-window-layout.png")) && ok;

        // "Rediger søkeoppsett" opens the search-tree layout editor.
        window->action(QStringLiteral("acEditSearchTreeLayouts"))->trigger();
        if (auto *editor = openWindow<TfrmSearchTreeLayoutEditor>()) {
            editor->resize(1100, 640);
            QTest::qWaitForWindowExposed(editor);
            ok = save(editor, folder, QStringLiteral("search-layout-editor.png")) && ok;
            editor->close();
        } else {
            ok = false;
        }
        window->close();

        // A list window: the green header and the list's rows.
        TKavMetaData_Table *places = start.FindTable(QStringLiteral("STED"));
        if (!places)
            throw EKavError(QStringLiteral("the demo table of the places is missing"));
        TfrmObjektRedigering *list = TfrmObjektRedigering::BrowseList(
            &start.Controller(), std::make_shared<DemoList>(places->TableID()));
        list->resize(1200, 720);
        list->show();
        QTest::qWaitForWindowExposed(list);
        if (!QTest::qWaitFor([&] { return !list->IsSearching(); }, 60000))
            throw EKavError(QStringLiteral("the list's search did not end"));
        QTest::qWait(200);
        ok = save(list, folder, QStringLiteral("list-window.png")) && ok;
        list->close();
        // A reference table opens its editor through the same browse request.
        TKavMetaData_Table *types = start.FindTable(QStringLiteral("OBJECTTYPER"));
        if (!types)
            throw EKavError(QStringLiteral("the demo reference table is missing"));
        start.Controller().BrowseTable(std::make_shared<TKavBrowseTableArguments>(types, nullptr));
        if (auto *editor = openWindow<TfrmReferanseTabellRedigering>()) {
            editor->resize(1000, 600);
            QTest::qWaitForWindowExposed(editor);
            editor->ExecuteSearch();
            if (!QTest::qWaitFor([&] { return !editor->IsSearching(); }, 60000))
                throw EKavError(QStringLiteral("the search of the reference table did not end"));
            QTest::qWait(200);
            ok = save(editor, folder, QStringLiteral("reference-table-editor.png")) && ok;
            editor->close();
        } else {
            ok = false;
        }
        return ok ? 0 : 1;
    } catch (const EKavError &e) {
        QTextStream(stderr) << "kav_screenshots: " << e.message() << '\n';
        return 1;
    }
}
