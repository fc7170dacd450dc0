// Makes the pictures of the windows for the documentation: starts the program
// as it starts for a user (the data module, logon, metadata, main window) on
// the demo database, opens the search window, searches, and saves what it
// shows in a few states, then a list window over a list held in memory, the
// reference-table editor, the main window with a search window of the object
// table, its rows and the viewer, the HTML viewer of a photo and its source
// window, the two system-case viewers opened from the start menu, the
// translation viewer and its new-string dialog, the storage viewer beside a
// box found in the places' search window, the bibliography viewer on a demo
// record and one of its fields, the object selector
// test window, and last a saved list that mixes tables in the list window and
// the SQL window with the rows of a query, and the object operations' merge/
// split and museum-number dialogs on two demo objects; last the registrar's
// walk-through (Walkthrough.h), which checks that what it types is saved, and
// the object viewer as a user with the editing role alone sees it.
// PNG files go into the folder given; the exit status is 1 when a picture or
// a step of the walk-through failed.
// Run by scripts/screenshots under a virtual display:
//
//   kav_screenshots FOLDER -u user/@database

#include "../../tests/support/LoopbackHttpServer.h"
#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/KAVF_FMain.h"
#include "Applikasjon/KAVF_UApplicationUnits.h"
#include "Applikasjon/KAVF_UProgramSetters.h"
#include "Applikasjon/SqlWindow/KAVF_FSQL.h"
#include "Lib/Explorer/DB/KAV_DBUserAdminDialog.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/KAV_DBList/KAV_DBListView.h"
#include "Lib/Media/F_BildeInnlegging.h"
#include "Lib/Media/F_KAVFelles_ImageViewer.h"
#include "Lib/Media/F_KavCaptureOneProperties.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Media/KAV_CaptureOne.h"
#include "Lib/Media/KAV_PhotoUploading_Imp.h"
#include "Lib/Media/U_PackageWrapper_GeneriskFoto_Imp.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchLayouts/F_SearchTreeLayoutEditor.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "ShotSupport.h"
#include "Viewers/Bibliografi/Fra_Bibliografi.h"
#include "Viewers/Common/KavDatabaseActions.h"
#include "Viewers/Felles/Fra_ViewHTML.h"
#include "Viewers/Felles/KAV_ObjectHTML.h"
#include "Viewers/Morlend/FellesUnitMorlend.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/Operasjoner/F_SlaaSammenGjenstander.h"
#include "Viewers/Morlend/Operasjoner/RedigerMnrForm.h"
#include "Viewers/Morlend/Windows/F_MorlendCRMTreeview.h"
#include "Viewers/Morlend/Windows/tilveksten.h"
#include "Viewers/SelectorTest/F_ObjectSelectorTest.h"
#include "Viewers/SystemSak/KavSystemSakViewerBase.h"
#include "Viewers/Translation/KAVF_NewStringDialog.h"
#include "Viewers/Translation/KAVV_FrameKAVTranslationViewer.h"
#include "Walkthrough.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <memory>

using kav::shots::openFromStartMenu;
using kav::shots::save;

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

// The system-case viewer of a search window.
kav::TKavSystemSakViewerBase *caseViewer(kav::TfrmObjektRedigering *Search)
{
    kav::IKAVObjectViewer *viewer = Search->Viewer();
    auto *cases =
        viewer ? dynamic_cast<kav::TKavSystemSakViewerBase *>(viewer->GetControl()) : nullptr;
    if (!cases)
        throw kav::EKavError(QStringLiteral("the system-case viewer did not open"));
    return cases;
}

// Waits until the window system has shown Window: a picture taken before
// then shows nothing, so a window that is not shown is an error.
void waitExposed(QWidget *Window)
{
    if (!QTest::qWaitForWindowExposed(Window))
        throw kav::EKavError(QStringLiteral("the window %1 was not shown")
                                 .arg(QString::fromLatin1(Window->metaObject()->className())));
}

} // namespace

int main(int argc, char **argv)
{
    using namespace kav;
    TKavApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KAV"));
    QApplication::setApplicationName(QStringLiteral("kav"));
    if (argc < 2) {
        QTextStream(stderr) << "usage: kav_screenshots FOLDER -u user/@database\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    KavInstallProgramSetters();
    // Started as the program starts: the logon of the "u" switch begun ahead.
    const QStringList arguments = QApplication::arguments().mid(2);
    TKavProgram program = KavStartProgram(arguments, KavBeginMainLogon(arguments));
    if (!program.MainWindow) {
        KavEndProgram(program);
        KavRemoveStartupSetters();
        return 1;
    }
    const int result = [&] {
        TKAV_DOAMetaController &controller = program.DataModule->MetaController();
        // The checked lookup: a name several schemas share needs its schema.
        auto findTable = [&](const QString &Name, const QString &Schema = QString()) {
            return controller.Active() ? controller.MetaData()->FindTableByName(Name, Schema)
                                       : nullptr;
        };
        // The single windows first, each a window of its own.
        KavSetMDIHost(nullptr);
        try {
            TKavMetaData_Table *table = findTable(QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"));
            if (!table)
                throw EKavError(QStringLiteral("the demo table of the revision is missing"));
            TfrmObjektRedigering *window = TfrmObjektRedigering::BrowseTable(
                &controller, std::make_shared<TKavBrowseTableArguments>(table, nullptr));
            window->resize(1200, 720);
            window->show();
            waitExposed(window);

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
                waitExposed(editor);
                ok = save(editor, folder, QStringLiteral("search-layout-editor.png")) && ok;
                editor->close();
            } else {
                ok = false;
            }
            window->close();

            // A list window: the green header and the list's rows.
            TKavMetaData_Table *places =
                findTable(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
            if (!places)
                throw EKavError(QStringLiteral("the demo table of the places is missing"));
            TfrmObjektRedigering *list = TfrmObjektRedigering::BrowseList(
                &controller, std::make_shared<DemoList>(places->TableID()));
            list->resize(1200, 720);
            list->show();
            waitExposed(list);
            if (!QTest::qWaitFor([&] { return !list->IsSearching(); }, 60000))
                throw EKavError(QStringLiteral("the list's search did not end"));
            QTest::qWait(200);
            ok = save(list, folder, QStringLiteral("list-window.png")) && ok;
            list->close();
            // A reference table opens its editor through the same browse request.
            TKavMetaData_Table *types = findTable(QStringLiteral("OBJECTTYPER"));
            if (!types)
                throw EKavError(QStringLiteral("the demo reference table is missing"));
            controller.BrowseTable(std::make_shared<TKavBrowseTableArguments>(types, nullptr));
            if (auto *editor = openWindow<TfrmReferanseTabellRedigering>()) {
                editor->resize(1000, 600);
                waitExposed(editor);
                editor->ExecuteSearch();
                if (!QTest::qWaitFor([&] { return !editor->IsSearching(); }, 60000))
                    throw EKavError(
                        QStringLiteral("the search of the reference table did not end"));
                QTest::qWait(200);
                ok = save(editor, folder, QStringLiteral("reference-table-editor.png")) && ok;
                editor->close();
            } else {
                ok = false;
            }

            // The main window: a search window of the object table, opened from
            // the start menu, with its rows and the viewer of the first one.
            {
                TFormMain &main = *program.MainWindow;
                KavSetMDIHost(main.MdiArea());
                main.resize(1400, 860);
                main.show();
                waitExposed(&main);
                TKavMetaData_Table *objects = findTable(QStringLiteral("OBJECT"));
                // The viewer beside the rows ("Visningsmodus"), showing the first.
                openFromStartMenu(main, objects,
                                  QStringLiteral("the object table (%1)")
                                      .arg(program.DataModule->StartupError()));
                ok = save(&main, folder, QStringLiteral("main-window.png")) && ok;

                // The HTML viewer of the photos, opened from the start menu in the
                // same way, showing the first photo; then its source window,
                // switched on from the page's pop-up menu, after a step to the next.
                TKavMetaData_Table *photos = findTable(QStringLiteral("FOTO"));
                TfrmObjektRedigering *photoSearch =
                    openFromStartMenu(main, photos, QStringLiteral("the photos"));
                QMdiSubWindow *photoSub = main.MdiArea()->activeSubWindow();
                auto *html = photoSearch->Viewer()
                                 ? qobject_cast<TKavViewHTML *>(photoSearch->Viewer()->GetControl())
                                 : nullptr;
                if (!html)
                    throw EKavError(QStringLiteral("the photos are not shown in the HTML viewer"));
                QTest::qWait(300);
                ok = save(&main, folder, QStringLiteral("html-viewer.png")) && ok;
                const QList<QAction *> menu = html->HTMLView()->PopupMenu()->actions();
                menu.last()->trigger(); // "&Vis kildekode"
                const QString shownFirst = html->ObjectID();
                html->ActionNext()->trigger();
                if (!QTest::qWaitFor([&] { return html->ObjectID() != shownFirst; }, 30000))
                    throw EKavError(
                        QStringLiteral("the HTML viewer did not move to the next object"));
                TKavObjectViewHTMLSource *source = html->HTMLView()->SourceWindow();
                source->resize(520, 560);
                waitExposed(source);
                ok = save(source, folder, QStringLiteral("html-viewer-source.png")) && ok;
                source->close();
                photoSub->close();

                // The general system cases: a comment being written ("Lagre"
                // and "Angre" offered), then discarded.
                TfrmObjektRedigering *cases =
                    openFromStartMenu(main, controller.MetaData()->FindTableByID(570));
                TKavSystemSakViewerBase *viewer = caseViewer(cases);
                if (QPlainTextEdit *comment = viewer->Memo(QStringLiteral("kommentar_faglig")))
                    comment->setPlainText(QStringLiteral("Bør sees sammen med sak 2."));
                viewer->DatabaseActions()->UpdateActions();
                ok = save(&main, folder, QStringLiteral("systemsak-viewer.png")) && ok;
                viewer->DatabaseActions()->UpdateActions();
                viewer->DatabaseActions()->Action(TKavDatabaseActions::Kind::Rollback)->trigger();
                cases->parentWidget()->close();

                // The museum's system cases.
                TfrmObjektRedigering *museum =
                    openFromStartMenu(main, controller.MetaData()->FindTableByID(571));
                caseViewer(museum);
                ok = save(&main, folder, QStringLiteral("museum-systemsak-viewer.png")) && ok;
                museum->parentWidget()->close();

                // The photo cards of Hvel's photo archive: the first card in
                // its own viewer, its themes with the tree of every theme.
                TfrmObjektRedigering *cards =
                    openFromStartMenu(main, controller.MetaData()->FindTableByID(630));
                QWidget *card = cards->Viewer() ? cards->Viewer()->GetControl() : nullptr;
                if (!card ||
                    qstrcmp(card->metaObject()->className(), "kav::TframeNERBInfoFotoKort") != 0)
                    throw EKavError(QStringLiteral("the photo cards are not in their viewer"));
                if (auto *details = card->findChild<QTabWidget *>(QStringLiteral("pcDetaljer")))
                    details->setCurrentWidget(card->findChild<QWidget *>(QStringLiteral("tsTema")));
                // The rows above the viewer as few as in the other shots.
                for (QWidget *w = card->parentWidget(); w && w != cards; w = w->parentWidget())
                    if (auto *split = qobject_cast<QSplitter *>(w);
                        split && split->orientation() == Qt::Vertical)
                        split->setSizes({90, 1000});
                if (auto *page =
                        card->findChild<QScrollArea *>(QStringLiteral("sbKlassifikasjon"))) {
                    QCoreApplication::processEvents(); // the page laid out at its height
                    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
                }
                ok = save(&main, folder, QStringLiteral("photo-card-viewer.png")) && ok;
                cards->parentWidget()->close();

                // The art collection's cards: the same viewer in its art
                // layout (no copy set-up, no dating, no "Av").
                TfrmObjektRedigering *art =
                    openFromStartMenu(main, controller.MetaData()->FindTableByID(637));
                QWidget *artCard = art->Viewer() ? art->Viewer()->GetControl() : nullptr;
                if (!artCard ||
                    qstrcmp(artCard->metaObject()->className(), "kav::TframeNERBInfoFotoKort") != 0)
                    throw EKavError(QStringLiteral("the art cards are not in their viewer"));
                for (QWidget *w = artCard->parentWidget(); w && w != art; w = w->parentWidget())
                    if (auto *split = qobject_cast<QSplitter *>(w);
                        split && split->orientation() == Qt::Vertical)
                        split->setSizes({90, 1000});
                QTest::qWait(200);
                ok = save(&main, folder, QStringLiteral("photo-card-viewer-art.png")) && ok;
                art->parentWidget()->close();

                // The translatable strings: a string with its translations,
                // then the new-string dialog being filled in (and cancelled).
                TfrmObjektRedigering *strings =
                    openFromStartMenu(main, controller.MetaData()->FindTableByID(620));
                auto *translation =
                    strings->Viewer()
                        ? dynamic_cast<TKAVTranslationViewer *>(strings->Viewer()->GetControl())
                        : nullptr;
                if (!translation)
                    throw EKavError(QStringLiteral("the translation viewer did not open"));
                {
                    DataSet *rows = strings->GetDataSet();
                    const int key = strings->KeyField()->index();
                    for (int row = 0; row < rows->rowCount(); ++row)
                        if (rows->valueAt(row, key).toString() == QLatin1String("OBJEKT_ENDRET"))
                            strings->Grid()->focusDataSetRow(row);
                    strings->ShowCurrentRowInViewer();
                }
                QTest::qWait(300);
                ok = save(&main, folder, QStringLiteral("translation-viewer.png")) && ok;
                bool dialogSaved = false;
                // Polls for the dialog once the action has opened it.
                std::function<void()> fillDialog = [&] {
                    auto *dialog =
                        qobject_cast<TfrmNewStringDialog *>(QApplication::activeModalWidget());
                    if (!dialog) {
                        QTimer::singleShot(100, fillDialog);
                        return;
                    }
                    dialog->StringID()->setText(QStringLiteral("BOKS_FULL"));
                    dialog->Kategori()->setEditText(QStringLiteral("Melding"));
                    dialog->MemoText()->setPlainText(QStringLiteral("Boksen er full."));
                    QTest::qWait(200);
                    dialogSaved =
                        save(dialog, folder, QStringLiteral("translation-new-string.png"));
                    dialog->reject();
                };
                QTimer::singleShot(100, fillDialog);
                translation->DatabaseActions()->UpdateActions();
                translation->DatabaseActions()->Action(TKavDatabaseActions::Kind::New)->trigger();
                ok = dialogSaved && ok;
                strings->parentWidget()->close();
            }

            // The storage viewer: the places' search window from the start
            // menu, a demo box found and its levels shown beside the row.
            {
                TFormMain &main = *program.MainWindow;
                TKavMetaData_Table *places =
                    findTable(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
                TfrmObjektRedigering *search =
                    shots::openStartMenuEntry(main, places, QStringLiteral("the places"));
                QMdiSubWindow *sub = main.MdiArea()->activeSubWindow();
                const QString box =
                    program.DataModule->MainSession()
                        .execute(QStringLiteral("select min(stedid) from kav_museum.sted "
                                                "where stedstype = 'BOKS'"))
                        .scalar(QString())
                        .toString();
                search->SetVisningsmodus(1);
                search->SearchForObjects({box}, 1);
                if (!QTest::qWaitFor([&] { return !search->IsSearching(); }, 60000))
                    throw EKavError(QStringLiteral("the search of the places did not end"));
                sub->showMaximized();
                QTest::qWait(300);
                ok = save(&main, folder, QStringLiteral("storage-viewer.png")) && ok;
                sub->close();
            }

            // The bibliography viewer: the literature search window from the
            // start menu, a demo record as its tree with the title field open.
            {
                TFormMain &main = *program.MainWindow;
                TKavMetaData_Table *records = findTable(QStringLiteral("V_BIBLIOGRAFI"));
                TfrmObjektRedigering *search =
                    shots::openStartMenuEntry(main, records, QStringLiteral("the literature"));
                QMdiSubWindow *sub = main.MdiArea()->activeSubWindow();
                const QString record =
                    program.DataModule->MainSession()
                        .execute(QStringLiteral("select min(bibl_id) from kav_museum.bibl_litt"))
                        .scalar(QString())
                        .toString();
                search->SetVisningsmodus(1);
                search->SearchForObjects({record}, 1);
                if (!QTest::qWaitFor([&] { return !search->IsSearching(); }, 60000))
                    throw EKavError(QStringLiteral("the search of the literature did not end"));
                auto *viewer =
                    search->Viewer()
                        ? qobject_cast<TBibliographyViewer *>(search->Viewer()->GetControl())
                        : nullptr;
                if (!viewer || !QTest::qWaitFor([&] { return viewer->BIBL_ID() > 0; }, 30000))
                    throw EKavError(QStringLiteral("the literature is not shown in its viewer"));
                sub->showMaximized();
                QTest::qWait(300);
                ok = save(&main, folder, QStringLiteral("bibliography-viewer.png")) && ok;
                QTreeWidgetItem *head = viewer->CardStructure()->topLevelItem(0);
                for (int i = 0; head && i < head->childCount(); ++i)
                    if (head->child(i)->text(0).startsWith(QStringLiteral("[245]")))
                        viewer->CardStructure()->setCurrentItem(head->child(i));
                QTest::qWait(300);
                ok = save(&main, folder, QStringLiteral("bibliography-viewer-field.png")) && ok;
                sub->close();
            }

            // The object selector test window, as its Execute shows it, over
            // a demo table.
            {
                bool shot = false;
                QTimer::singleShot(0, [&] {
                    auto *test = openWindow<TfrmObjectSelectorTest>();
                    if (!test)
                        return;
                    test->TableNameEdit()->setText(QStringLiteral("OBJECTTYPER"));
                    test->SchemaNameEdit()->setText(QStringLiteral("KAV_MUSEUM"));
                    test->MultiSelectBox()->setChecked(true);
                    (void)QTest::qWaitForWindowExposed(test);
                    shot = save(test, folder, QStringLiteral("object-selector-test.png"));
                    test->reject();
                });
                TfrmObjectSelectorTest::Execute(controller.MetaData());
                ok = shot && ok;
            }

            // A saved list of photos, places and objects in the list window,
            // the photos as thumbnails.
            KavSetMDIHost(nullptr);
            {
                PgSession &session = program.DataModule->MainSession();
                const PgResult ids = session.execute(
                    SqlStatement("select liste_id from kav_museum.lister__liste "
                                 "where namn = :namn and snarvegtype is null")
                        .bind(QStringLiteral("namn"), QStringLiteral("Bilder og steder")));
                if (ids.rowCount() != 1)
                    throw EKavError(
                        QStringLiteral("the demo list of photos and places is missing"));
                std::shared_ptr<TKavDBList> mixed =
                    TKavDBList::Create(&program.DataModule->ListSession(), &controller);
                mixed->LoadFromDatabase(ids.value(0, 0).toInt());
                TKavDBListViewForm *view = TKavDBListViewForm::ShowList(
                    &controller, &program.DataModule->ListSession(), mixed);
                view->resize(1100, 720);
                view->SetViewStyle(TKavDBListViewForm::vsIcon);
                waitExposed(view);
                // The thumbnails are read as their items are painted.
                QTest::qWait(300);
                view->update();
                QTest::qWait(300);
                ok = save(view, folder, QStringLiteral("list-window-mixed.png")) && ok;
                view->close();
            }

            // The batch photo import window with a batch and its settings, and
            // the capture settings (kept in a folder of their own here).
            if (TKavMetaData_Table *photos = findTable(QStringLiteral("FOTOARK"))) {
                auto handler =
                    std::make_shared<TFotoPakkeWrapper>(program.DataModule->DBServices(), photos);
                TfrmBildeInnlegging import(nullptr, QString(), handler, photos,
                                           program.DataModule->DBServices());
                import.memFilenames->setPlainText(
                    QStringLiteral("/foto/2026/innlevering-12/IMG_0412.jpg\n"
                                   "/foto/2026/innlevering-12/IMG_0413.jpg\n"
                                   "/foto/2026/innlevering-12/IMG_0414.jpg"));
                import.LoadFormDataFromXML(QStringLiteral(
                    "<IMAGE type=\"Analog_Foto\" hardware=\"Hasselblad 500C/M\" "
                    "format=\"6x6\" fargebilde=\"0\" positiv=\"0\" basemateriale=\"Acetat\" "
                    "samling=\"Fotosamlinga\"><IMAGE type=\"Digital_Kopi\" "
                    "hardware=\"Epson Expression 12000XL\" settings=\"2400 dpi, 16 bit\" "
                    "software=\"SilverFast 9\" samling=\"Fotosamlinga\"/></IMAGE>"));
                import.resize(980, 620);
                import.show();
                waitExposed(&import);
                ok = save(&import, folder, QStringLiteral("photo-import-window.png")) && ok;
                import.close();

                QTemporaryDir settingsFolder;
                TKavCaptureOne capture({settingsFolder.path()});
                capture.SetCaptureOneFilename(QStringLiteral("/opt/capture/bin/capture"));
                capture.SetRawPath(QStringLiteral("/foto/opptak/raw"));
                capture.SetDevelopPath(QStringLiteral("/foto/opptak/fremkalt"));
                capture.SetTransferredPath(QStringLiteral("/foto/opptak/overfort"));
                TfrmCaptureOneProperties properties(capture);
                properties.show();
                waitExposed(&properties);
                ok = save(&properties, folder, QStringLiteral("capture-settings.png")) && ok;
                properties.close();
            }

            // The SQL window on a session of its own, with the rows of a query.
            {
                TKAVFormSQL *sql =
                    TKAVFormSQL::Open(nullptr, program.DataModule->MainSession().logon());
                sql->resize(1000, 640);
                waitExposed(sql);
                sql->MemoSQL()->setPlainText(
                    QStringLiteral("select stedid, stedstype, stedtekst\n  from kav_museum.sted\n"
                                   " order by stedid"));
                sql->ActionRunExecute();
                if (!QTest::qWaitFor([&] { return !sql->IsRunning(); }, 60000))
                    throw EKavError(QStringLiteral("the SQL window's query did not end"));
                QTest::qWait(200);
                if (!sql->ErrorText().isEmpty())
                    throw EKavError(QStringLiteral("the SQL window: %1").arg(sql->ErrorText()));
                ok = save(sql, folder, QStringLiteral("sql-window.png")) && ok;
                sql->close();
            }
            // "Brukere og grupper" with a user typed in but not added. Only
            // an administrator may read what it offers, so it is shown on a
            // session of the demo administrator (password from the pgpass file).
            try {
                LogonData logon = program.DataModule->MainSession().logon();
                logon.user = QStringLiteral("kav_admin");
                logon.password.clear();
                PgSession admin(logon);
                admin.connect();
                TKavDBUserAdminDialog users(&admin);
                users.resize(460, 560);
                users.show();
                waitExposed(&users);
                users.UserNameEdit()->setText(QStringLiteral("kari"));
                users.NameEdit()->setText(QStringLiteral("Kari Nordmann"));
                users.PasswordEdit()->setText(QStringLiteral("passord"));
                users.RepeatEdit()->setText(QStringLiteral("passord"));
                if (users.RoleList()->count() > 1)
                    users.RoleList()->item(1)->setCheckState(Qt::Checked);
                if (users.GroupList()->count() > 0)
                    users.GroupList()->item(0)->setCheckState(Qt::Checked);
                QTest::qWait(100);
                ok = save(&users, folder, QStringLiteral("users-and-groups.png")) && ok;
            } catch (const std::exception &e) {
                QTextStream(stderr) << "users and groups: " << e.what() << "\n";
            }
            // The media-group frame on the demo object with the most photos,
            // hosted here until the main object viewer embeds it; the photos
            // are linked to rows of the table whose id the links carry.
            {
                const std::shared_ptr<IKavDBServices> services = program.DataModule->DBServices();
                PgSession &session = program.DataModule->MainSession();
                const PgResult linked = session.execute(SqlStatement(QStringLiteral(
                    "select tabell_id_beskrivelse, rad_id_beskrivelse from "
                    "kav_museum.felles__original_kilde group by 1, 2 order by count(*) desc, 1, 2 "
                    "limit 1")));
                TKavMetaData_Table *objects =
                    linked.rowCount() == 1 && controller.Active()
                        ? controller.MetaData()->FindTableByID(linked.value(0, 0).toInt())
                        : nullptr;
                if (!objects)
                    throw EKavError(QStringLiteral("the demo has no table with photos"));
                TfraMediaGruppeEnhet_Enkel frame;
                frame.Init(services, objects, true, nullptr, nullptr);
                frame.resize(900, 700);
                frame.show();
                if (!QTest::qWaitForWindowExposed(&frame))
                    throw EKavError(QStringLiteral("the media-group frame was not shown"));
                frame.ShowObject(linked.value(0, 1).toString(), nullptr);
                frame.GroupGrid()->focusDataSetRow(1);
                frame.GroupGrid()->view()->viewport()->repaint();
                if (!QTest::qWaitFor([&] { return frame.GroupGrid()->pendingPictures() == 0; },
                                     30000))
                    throw EKavError(QStringLiteral("the frame's stamps were not decoded"));
                QTest::qWait(200);
                ok = save(&frame, folder, QStringLiteral("media-group-frame.png")) && ok;

                // The image viewer opened from a frame, on a photo uploaded in
                // this session for a new photo-archive card; rolled back after.
                TKavMetaData_Table *cards = findTable(QStringLiteral("FOTOARK"));
                auto oracle = std::dynamic_pointer_cast<IKavOracleDBServices>(services);
                if (!cards || !oracle)
                    throw EKavError(QStringLiteral("the demo has no photo archive"));
                const QString card = services->SelectString(
                    SqlStatement(QStringLiteral("insert into kav_kvimfotoadm.fotoark "
                                                "(annen_arkivident) values ('demo.jpg') "
                                                "returning fotoark_id"))
                        .setTransactionUse(TransactionUse::Writes),
                    QString());
                QImage photo(1200, 800, QImage::Format_RGB32);
                {
                    QPainter painter(&photo);
                    QLinearGradient sky(0, 0, 0, 500);
                    sky.setColorAt(0, QColor(70, 120, 190));
                    sky.setColorAt(1, QColor(200, 220, 240));
                    painter.fillRect(0, 0, 1200, 500, sky);
                    painter.fillRect(0, 500, 1200, 300, QColor(60, 110, 60));
                    painter.setBrush(QColor(150, 60, 40));
                    painter.setPen(Qt::NoPen);
                    painter.drawRect(420, 330, 360, 230);
                    painter.setBrush(QColor(90, 40, 30));
                    painter.drawPolygon(
                        QPolygon({QPoint(400, 340), QPoint(600, 200), QPoint(800, 340)}));
                    painter.setBrush(QColor(250, 240, 180));
                    painter.drawEllipse(QPoint(1000, 140), 60, 60);
                }
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                photo.save(&buffer, "JPEG", 90);
                buffer.close();
                buffer.open(QIODevice::ReadOnly);
                UploadStreamToNewMediaFile(buffer, QStringLiteral("demo.jpg"), oracle, cards, card,
                                           QString(), false);
                {
                    TfraMediaGruppeEnhet_Enkel cardFrame;
                    cardFrame.Init(services, cards, true, nullptr, nullptr);
                    cardFrame.ShowObject(card, nullptr);
                    cardFrame.VisMediaFil();
                }
                TfrmImageViewer *viewer = TfrmImageViewer::Current();
                if (!viewer)
                    throw EKavError(QStringLiteral("the image viewer did not open"));
                if (!QTest::qWaitFor([viewer] { return !viewer->IsLoading(); }, 30000))
                    throw EKavError(QStringLiteral("the image viewer did not read the photo"));
                viewer->resize(1000, 700);
                if (!QTest::qWaitForWindowExposed(viewer))
                    throw EKavError(QStringLiteral("the image viewer was not shown"));
                viewer->SetZoomLevel(50);
                QTest::qWait(200);
                ok = save(viewer, folder, QStringLiteral("image-viewer.png")) && ok;
                viewer->close();
                services->Rollback();
            }
            // The object operations' two dialogs on two demo objects of the
            // revision view, on a session of their own that is rolled back.
            {
                const IKavDBServicesPtr own = program.DataModule->DBServices()->Clone();
                QStringList ids;
                own->SelectIntoStrings(
                    SqlStatement(QStringLiteral(
                        "select objectid::text from kav_museum.dwh_klassifikasjon_morlend "
                        "where museumsnr is not null and unr is not null order by objectid "
                        "limit 2")),
                    &ids);
                auto *merge = new TFrmSlaaSammenGjenstander(own, ids, 1);
                merge->KopierAlle();
                merge->show();
                waitExposed(merge);
                ok = save(merge, folder, QStringLiteral("merge-split-dialog.png")) && ok;
                delete merge;

                TKavMuseumPackage package;
                own->AssignConnectionTo(&package);
                QStringList oldEvents, newEvents;
                for (const QString &id : ids) {
                    oldEvents << QString::number(
                        TKavMuseumPackage::IdOrNone(package.DWH_FINNHENDELSE_FOR_OBJEKT(
                            id, QStringLiteral("IDENTIFIERASSIGNMENT"))));
                    newEvents << QString::number(
                        TKavMuseumPackage::IdOrNone(package.LAG_IDENTIFIERASSIGM_HENDELSE(id)));
                }
                auto *numbers = new TFrm_redigerMnr(nullptr, oldEvents, newEvents, ids, own);
                numbers->show();
                waitExposed(numbers);
                ok = save(numbers, folder, QStringLiteral("museum-number-dialog.png")) && ok;
                delete numbers;
                own->Rollback();
            }
            // The main object viewer in the revision view's search window, on
            // the demo object with the most photos: its classification, then
            // its place in the storage tree.
            if (TKavMetaData_Table *revisions =
                    findTable(QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"))) {
                PgSession &session = program.DataModule->MainSession();
                const QString object =
                    session
                        .execute(SqlStatement(QStringLiteral("select rad_id_beskrivelse from "
                                                             "kav_museum.felles__original_kilde "
                                                             "where tabell_id_beskrivelse = :t "
                                                             "group by 1 order by count(*) desc, "
                                                             "1 limit 1"))
                                     .bind(QStringLiteral("t"), revisions->TableID()))
                        .value(0, 0)
                        .toString();
                TfrmObjektRedigering *window = TfrmObjektRedigering::BrowseTable(
                    &controller, std::make_shared<TKavBrowseTableArguments>(revisions, nullptr));
                window->resize(1500, 950);
                window->show();
                waitExposed(window);
                window->SearchForObjects({object}, 1);
                if (!QTest::qWaitFor(
                        [&] { return !window->IsSearching() && !window->ShowQueued(); }, 60000))
                    throw EKavError(QStringLiteral("the revision search did not end"));
                auto *viewer = window->Viewer()
                                   ? dynamic_cast<TKAVMorlend *>(window->Viewer()->GetControl())
                                   : nullptr;
                if (!viewer)
                    throw EKavError(QStringLiteral("the revision view has no main object viewer"));
                QTest::qWait(300);
                ok = save(window, folder, QStringLiteral("morlend-viewer.png")) && ok;
                viewer->Pages()->setCurrentIndex(2);
                try {
                    viewer->ShowPlacement();
                } catch (const EKavError &) {
                    // an object without a place shows the tree as it is
                }
                QTest::qWait(200);
                ok = save(window, folder, QStringLiteral("morlend-viewer-storage.png")) && ok;

                // "Vis i treeview": the object's tree window (modal), with
                // every node open.
                {
                    bool shot = false;
                    QTimer::singleShot(0, [&] {
                        auto *tree = openWindow<TfrmMorlendCRMTreeview>();
                        if (!tree)
                            return;
                        tree->resize(700, 650);
                        (void)QTest::qWaitForWindowExposed(tree);
                        if (tree->Treeview() && tree->Treeview()->GetRootNode())
                            tree->Treeview()->GetRootNode()->FullExpand();
                        QTest::qWait(200);
                        shot = save(tree, folder, QStringLiteral("morlend-object-tree.png"));
                        tree->reject();
                    });
                    viewer->ShowInTreeview();
                    ok = shot && ok;
                }

                // The accession window as the museum-number dialog opens it for
                // an old number, over a catalogue page served on the loopback.
                {
                    kav::test::LoopbackHttpServer catalogue;
                    QSettings().setValue(QLatin1String(kAccessionServerSettingKey),
                                         catalogue.url(QString()));
                    QImage card(420, 260, QImage::Format_RGB32);
                    card.fill(QColor(0xf3, 0xec, 0xd8));
                    {
                        QPainter painter(&card);
                        painter.setPen(QColor(0x40, 0x30, 0x20));
                        painter.drawRect(card.rect().adjusted(6, 6, -7, -7));
                        painter.drawText(card.rect(), Qt::AlignCenter,
                                         QStringLiteral("Tilvekstkort (skannet)"));
                    }
                    QByteArray png;
                    QBuffer buffer(&png);
                    buffer.open(QIODevice::WriteOnly);
                    card.save(&buffer, "PNG");
                    catalogue.setBody(QStringLiteral("/kort.png"), png);
                    const IKavDBServicesPtr own = program.DataModule->DBServices()->Clone();
                    const QString id = window->DBServices()->SelectString(
                        SqlStatement(QStringLiteral(
                            "select objectid::text from kav_museum.dwh_klassifikasjon_morlend "
                            "where museumsnr is not null order by objectid limit 1")),
                        QString());
                    TKavMuseumPackage package;
                    own->AssignConnectionTo(&package);
                    const QString oldEvent = QString::number(
                        TKavMuseumPackage::IdOrNone(package.DWH_FINNHENDELSE_FOR_OBJEKT(
                            id, QStringLiteral("IDENTIFIERASSIGNMENT"))));
                    const QString newEvent = QString::number(
                        TKavMuseumPackage::IdOrNone(package.LAG_IDENTIFIERASSIGM_HENDELSE(id)));
                    auto *numbers = new TFrm_redigerMnr(nullptr, {oldEvent}, {newEvent}, {id}, own);
                    numbers->show();
                    (void)QTest::qWaitForWindowExposed(numbers);
                    const QString number =
                        numbers->GmlMnr()->fieldValue(QStringLiteral("museumsnr")).toString();
                    const QUrl page =
                        AccessionAddress(catalogue.url(QString()), number, AccessionCase::Keep);
                    catalogue.setBody(
                        page.path() + QLatin1Char('?') + page.query(QUrl::FullyEncoded),
                        QStringLiteral("<html><body><h2>Tilvekst %1</h2>"
                                       "<p>Innkommet 1921. Gave fra misjonær. Beskrivelse av "
                                       "gjenstanden med mål og materiale.</p>"
                                       "<p><img src=\"/kort.png\"></p>"
                                       "<p><a href=\"/kort.png\">Neste kort</a></p>"
                                       "</body></html>")
                            .arg(number.toHtmlEscaped())
                            .toUtf8(),
                        "text/html");
                    numbers->TilvekstButton()->click();
                    auto *accession = numbers->findChild<TFrm_tilveksten *>();
                    if (!accession ||
                        !QTest::qWaitFor([&] { return accession->CurrentAddress() == page; },
                                         20000))
                        throw EKavError(QStringLiteral("the accession window showed no page"));
                    (void)QTest::qWaitForWindowExposed(accession);
                    QTest::qWait(200);
                    ok = save(accession, folder, QStringLiteral("accession-window.png")) && ok;
                    delete numbers;
                    own->Rollback();
                }
                if (window->DBServices())
                    window->DBServices()->Rollback();
                window->close();
            }
            // Last, the registrar's walk-through, which ends by closing the
            // main window.
            ok = shots::RegistrarWalkThrough(program, folder) && ok;
            return ok ? 0 : 1;
        } catch (const EKavError &e) {
            QTextStream(stderr) << "kav_screenshots: " << e.message() << '\n';
            return 1;
        }
    }();
    const LogonData registrar = program.DataModule->MainSession().logon();
    program.MainWindow->close();
    KavEndProgram(program);
    // Last, the object viewer as a user with the editing role alone sees it.
    const bool editingRole = shots::EditingRoleWalkThrough(registrar, folder);
    KavRemoveStartupSetters();
    return editingRole ? result : 1;
}
