#include "Walkthrough.h"

#include "../../tests/support/GuiTestHelpers.h"
#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/KAVF_FMain.h"
#include "Applikasjon/KAVF_UApplicationUnits.h"
#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Control/KAV_OperationMenus.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "ShotSupport.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "Viewers/Morlend/Operasjoner/RedigerMnrForm.h"
#include "Viewers/NerbInfo/KAVV_NerbInfo_FotoKort.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <memory>

namespace kav::shots {

namespace {

// A button's text as read, without its mnemonic.
QString plain(QString Text)
{
    return Text.remove(QLatin1Char('&'));
}

// The texts a dialog shows (its labels), in one line.
QString dialogText(QWidget *Dialog)
{
    QStringList texts;
    for (QLabel *label : Dialog->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text().simplified();
    return texts.join(QLatin1String(" / "));
}

// The grid's open line editor, or null.
QLineEdit *openEditor(KavGrid *Grid)
{
    for (QLineEdit *e : Grid->view()->findChildren<QLineEdit *>())
        if (e->isVisible())
            return e;
    return nullptr;
}

// The row of the dataset whose key field holds Id, or -1.
int rowOf(TfrmObjektRedigering *Window, const QString &Id)
{
    DataSet *rows = Window->GetDataSet();
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->valueAt(row, Window->KeyField()->index()).toString() == Id)
            return row;
    return -1;
}

// Makes the page of every tab widget under Root that holds Widget current,
// as the user clicks the tabs to reach it.
void showPageOf(QWidget *Root, QWidget *Widget)
{
    for (QTabWidget *tabs : Root->findChildren<QTabWidget *>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i) == Widget || tabs->widget(i)->isAncestorOf(Widget))
                tabs->setCurrentIndex(i);
}

// Scrolls every scrolled page that holds Widget so that it shows, as the
// user scrolls to reach it.
void scrollTo(QWidget *Widget)
{
    QApplication::processEvents(); // the pages laid out at their heights
    for (QWidget *w = Widget->parentWidget(); w; w = w->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(w))
            scroll->ensureWidgetVisible(Widget);
}

// One walk through the registrar's steps: its pictures, its failures and a
// session of its own that reads back what each step saved.
class Walk
{
public:
    Walk(TKavProgram &Program, const QDir &Folder)
        : m_folder(Folder), m_check(Program.DataModule->MainSession().logon())
    {
        m_check.connect();
    }

    bool ok() const { return m_ok; }

    // Runs a step; an error it raises is a failure of the step.
    void run(const QString &Step, const std::function<void()> &Work)
    {
        m_step = Step;
        QTextStream(stdout) << "walk-through: " << Step << '\n';
        try {
            Work();
        } catch (const EKavAbort &) {
            fail(QStringLiteral("the step was stopped by an abort"));
        } catch (const EKavError &e) {
            fail(e.message());
        } catch (const std::exception &e) {
            fail(QString::fromUtf8(e.what()));
        }
        closeUnexpectedDialogs();
    }

    void fail(const QString &What)
    {
        m_ok = false;
        QTextStream(stderr) << "kav_screenshots: walk-through: " << m_step << ": " << What << '\n';
    }

    bool check(bool Condition, const QString &What)
    {
        if (!Condition)
            fail(What);
        return Condition;
    }

    void picture(QWidget *Window, const QString &Name)
    {
        QTest::qWait(200);
        if (!save(Window, m_folder, Name))
            m_ok = false;
    }

    // The picture of a window made as tall as the scrolled Page needs to
    // show all of it, scrolled to its top.
    void tallPicture(QWidget *Window, QScrollArea *Page, const QString &Name)
    {
        const QSize size = Window->size();
        const int lacking = Page->widget()->height() - Page->viewport()->height();
        Page->verticalScrollBar()->setValue(0);
        if (lacking > 0)
            Window->resize(size.width(), size.height() + lacking + 10);
        picture(Window, Name);
        Window->resize(size);
    }

    // One value read on the walk's own session (an empty text for null).
    QString read(const SqlStatement &Statement)
    {
        const PgResult result = m_check.execute(Statement);
        return result.rowCount() > 0 ? result.text(0, 0) : QString();
    }

    // What was saved, read back, against what the user typed.
    void expectSaved(const QString &What, const QString &Stored, const QString &Typed)
    {
        check(Stored == Typed, QStringLiteral("%1 was not saved: the database holds \"%2\", "
                                              "the registrar typed \"%3\"")
                                   .arg(What, Stored, Typed));
    }

    // Clicks the visible button under Root whose text is Text.
    void click(QWidget *Root, const QString &Text)
    {
        QAbstractButton *found = nullptr;
        for (QAbstractButton *b : Root->findChildren<QAbstractButton *>())
            if (b->isVisible() && plain(b->text()) == plain(Text))
                found = b;
        if (!found)
            throw EKavError(
                QStringLiteral("no button \"%1\" in %2").arg(Text, Root->windowTitle()));
        if (!found->isEnabled())
            throw EKavError(QStringLiteral("the button \"%1\" is disabled").arg(Text));
        QTest::mouseClick(found, Qt::LeftButton);
    }

    // Clicks the tool button of Action under Root, once it is enabled.
    void press(QWidget *Root, QAction *Action)
    {
        if (!Action)
            throw EKavError(QStringLiteral("a button's action is missing"));
        const QString text = plain(Action->text());
        QToolButton *found = nullptr;
        for (QToolButton *b : Root->findChildren<QToolButton *>())
            if (b->defaultAction() == Action && b->isVisible())
                found = b;
        if (!found)
            throw EKavError(QStringLiteral("no visible button \"%1\"").arg(text));
        if (!QTest::qWaitFor([&] { return found->isEnabled(); }, 10000))
            throw EKavError(QStringLiteral("the button \"%1\" stays disabled").arg(text));
        QTest::mouseClick(found, Qt::LeftButton);
    }

    // Makes Act run on the first modal dialog that Matches once it shows.
    // Call before the click that opens it; `answered` says afterwards
    // whether it came.
    struct Expected
    {
        bool answered = false;
        bool stop = false;
    };
    std::shared_ptr<Expected> onDialog(std::function<bool(QWidget *)> Matches,
                                       std::function<void(QWidget *)> Act)
    {
        auto expected = std::make_shared<Expected>();
        poll(expected, std::move(Matches), std::move(Act), 1500);
        return expected;
    }
    // The same, for a question of the program whose text holds Text: the
    // dialog pictured (when Picture is given), then Button clicked.
    std::shared_ptr<Expected> answer(const QString &Text, const QString &Button,
                                     const QString &Picture = QString())
    {
        return onDialog([Text](QWidget *d) { return dialogText(d).contains(Text); },
                        [this, Button, Picture](QWidget *d) {
                            if (!Picture.isEmpty())
                                picture(d, Picture);
                            click(d, Button);
                        });
    }
    // After the click that should have opened it.
    void came(const std::shared_ptr<Expected> &Dialog, const QString &What)
    {
        Dialog->stop = true;
        if (!Dialog->answered)
            fail(QStringLiteral("%1 did not show").arg(What));
    }

    // A dialog nobody expected (an error, a question) is pictured, said and
    // closed, so that the walk goes on and reports it.
    void closeUnexpectedDialogs()
    {
        for (int tries = 0; tries < 5; ++tries) {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            unexpected(modal);
        }
    }
    // Watches for such dialogs while the walk goes on (a step waits in its
    // dialog's own event loop).
    void watch()
    {
        QTimer::singleShot(250, &m_timers, [this] {
            if (m_done)
                return;
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal == m_lastModal) {
                if (++m_modalTicks > 40) // ten seconds untouched
                    unexpected(modal);
            } else {
                m_lastModal = modal;
                m_modalTicks = 0;
            }
            watch();
        });
    }
    void finish() { m_done = true; }

private:
    void poll(std::shared_ptr<Expected> State, std::function<bool(QWidget *)> Matches,
              std::function<void(QWidget *)> Act, int TriesLeft)
    {
        QTimer::singleShot(20, &m_timers, [this, State, Matches, Act, TriesLeft] {
            if (State->stop)
                return;
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && Matches(modal)) {
                State->answered = true;
                try {
                    Act(modal);
                } catch (const std::exception &e) {
                    fail(QString::fromUtf8(e.what()));
                    if (auto *dialog = qobject_cast<QDialog *>(modal))
                        dialog->reject();
                }
                return;
            }
            if (TriesLeft > 0)
                poll(State, Matches, Act, TriesLeft - 1);
        });
    }
    void unexpected(QWidget *Modal)
    {
        const QString name = QStringLiteral("walk-unexpected-%1.png").arg(++m_unexpected);
        picture(Modal, name);
        fail(QStringLiteral("an unexpected dialog \"%1\": %2 (pictured in %3)")
                 .arg(Modal->windowTitle(), dialogText(Modal), name));
        if (auto *box = qobject_cast<QMessageBox *>(Modal); box && box->escapeButton())
            box->escapeButton()->click();
        else if (auto *dialog = qobject_cast<QDialog *>(Modal))
            dialog->reject();
        else
            Modal->close();
        QApplication::processEvents();
    }

    // The context of the walk's polls: they end with the walk.
    QObject m_timers;
    const QDir &m_folder;
    PgSession m_check;
    QString m_step;
    bool m_ok = true;
    bool m_done = false;
    QPointer<QWidget> m_lastModal;
    int m_modalTicks = 0;
    int m_unexpected = 0;
};

// Types Text over what the line or memo editor holds, the editor focused as
// a click leaves it.
void typeInto(QWidget *Editor, const QString &Text)
{
    Editor->setFocus();
    if (auto *line = qobject_cast<QLineEdit *>(Editor))
        line->selectAll();
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(Editor))
        memo->selectAll();
    QTest::keyClick(Editor, Qt::Key_Delete);
    QTest::keyClicks(Editor, Text);
}

// Focuses a grid's cell of its current row (by field), as a click does.
void focusCell(KavGrid *Grid, int Row, const QString &Field)
{
    KavGridColumn *column = Grid->columnByFieldName(Field);
    if (!column)
        throw EKavError(QStringLiteral("the grid has no column %1").arg(Field));
    Grid->view()->setFocus();
    Grid->view()->setCurrentIndex(Grid->indexOfDataSetRow(Row).siblingAtColumn(column->index()));
}

// Return opens the focused cell's editor, each text is typed over what it
// holds and Tab goes on to the next cell; the last editor is left open.
void typeCells(KavGrid *Grid, const QStringList &Texts)
{
    QTest::keyClick(Grid->view(), Qt::Key_Return);
    for (int i = 0; i < Texts.size(); ++i) {
        QLineEdit *editor = openEditor(Grid);
        if (!editor)
            throw EKavError(QStringLiteral("no cell editor opened for \"%1\"").arg(Texts[i]));
        editor->selectAll();
        QTest::keyClicks(editor, Texts[i]);
        if (i + 1 < Texts.size())
            QTest::keyClick(editor, Qt::Key_Tab);
    }
}

// Shows the search window's row of Id in its viewer, as a double click does.
void showRow(TfrmObjektRedigering *Window, const QString &Id)
{
    const int row = rowOf(Window, Id);
    if (row < 0)
        throw EKavError(QStringLiteral("object %1 is not in the search result").arg(Id));
    Window->Grid()->focusDataSetRow(row);
    Window->ShowCurrentRowInViewer();
    if (!QTest::qWaitFor([&] { return !Window->ShowQueued(); }, 30000))
        throw EKavError(QStringLiteral("object %1 was not shown").arg(Id));
    QTest::qWait(200);
}

// The table's search window from the start menu, searched for the objects.
TfrmObjektRedigering *searchWindow(TFormMain &Main, TKavMetaData_Table *Table,
                                   const QStringList &Ids)
{
    TfrmObjektRedigering *window = openFromStartMenu(Main, Table);
    // The first search's read transaction stays open while its rows may
    // still be paged to (a second after the last batch taken), and a new
    // search is refused until it has ended, as a user's would be.
    if (!QTest::qWaitFor(
            [&] { return !window->GetDataSet() || !window->GetDataSet()->sessionOnLoan(); }, 60000))
        throw EKavError(QStringLiteral("the first search's read transaction did not end"));
    window->SearchForObjects(Ids, 1);
    if (!QTest::qWaitFor([&] { return !window->IsSearching() && !window->ShowQueued(); }, 60000))
        throw EKavError(QStringLiteral("the search did not end"));
    // The few rows above the viewer given as little room as they need.
    QWidget *viewer = window->Viewer() ? window->Viewer()->GetControl() : nullptr;
    for (QWidget *w = viewer ? viewer->parentWidget() : nullptr; w && w != window;
         w = w->parentWidget())
        if (auto *split = qobject_cast<QSplitter *>(w);
            split && split->orientation() == Qt::Vertical)
            split->setSizes({70, 1000});
    return window;
}

template<class T>
T *viewerOf(TfrmObjektRedigering *Window)
{
    auto *viewer = Window->Viewer() ? dynamic_cast<T *>(Window->Viewer()->GetControl()) : nullptr;
    if (!viewer)
        throw EKavError(QStringLiteral("the search window shows no viewer of its kind"));
    return viewer;
}

// The card's link grid of that name, its page shown and a new row begun
// with its navigator's "+".
KavGrid *newLinkRow(Walk &W, TframeNERBInfoFotoKort *Viewer, const QString &Name)
{
    auto *grid = Viewer->findChild<KavGrid *>(Name);
    auto *navigator = Viewer->findChild<DataSetNavigator *>(QStringLiteral("nav") + Name);
    if (!grid || !navigator)
        throw EKavError(QStringLiteral("the card has no grid %1").arg(Name));
    showPageOf(Viewer, grid);
    W.press(navigator, navigator->action(DataSetNavigator::Insert));
    return grid;
}

// Picks Text from the pick list of the current row's cell of Field, whose
// column the user knows as Label.
void pick(Walk &W, KavGrid *Grid, const QString &Field, const QString &Label, const QString &Text)
{
    KavGridColumn *column = Grid->columnByFieldName(Field);
    W.check(column && test::pickInCell(Grid->view(),
                                       Grid->indexOfDataSetRow(Grid->dataSet()->currentRow())
                                           .siblingAtColumn(column->index()),
                                       Text),
            QStringLiteral("\"%1\" offers no \"%2\"").arg(Label, Text));
}

constexpr int kPhotoCards = 630; // the photo archive's cards

// The photo cards: a photograph's title edited in the card's media-group
// frame, a person and a genre put on another card by name, and a copy
// set-up pasted onto it.
void photoCardSteps(Walk &W, TFormMain &Main, TKAV_DOAMetaController &Controller)
{
    TKavMetaData_Table *cards = Controller.MetaData()->FindTableByID(kPhotoCards);
    // The first demo card (photographs, persons, genre, theme and place) is
    // the one left; the other is the first without the person added here.
    const QString first = W.read(
        SqlStatement(QStringLiteral("select min(foto_kort_id) from kav_hvelfotoadm.foto_kort")));
    const QString other = W.read(
        SqlStatement(
            QStringLiteral("select min(k.foto_kort_id) from kav_hvelfotoadm.foto_kort k where "
                           "k.foto_kort_id <> :a and k.siste_klassifikasjon is not null and not "
                           "exists (select 1 from kav_hvelfotoadm.klassifikasjon_person_rolle l "
                           "join kav_hvelfotoadm.person p using (person_id) where "
                           "l.klassifikasjons_id = k.siste_klassifikasjon and p.navn = :p)"))
            .bind(QStringLiteral("a"), first.toLongLong())
            .bind(QStringLiteral("p"), QStringLiteral("Hans Hansen")));
    if (!cards || first.isEmpty() || other.isEmpty())
        throw EKavError(QStringLiteral("the demo has no cards to walk through "
                                       "(scripts/devdb reset makes it anew)"));
    TfrmObjektRedigering *window = searchWindow(Main, cards, {first, other});
    auto *viewer = viewerOf<TframeNERBInfoFotoKort>(window);

    W.run(QStringLiteral("a photograph's title"), [&] {
        showRow(window, first);
        TfraMediaGruppeEnhet_Enkel *frame = viewer->MediaFrame();
        showPageOf(viewer, frame);
        KavGrid *groups = frame->GroupGrid();
        if (!QTest::qWaitFor([&] { return frame->Master()->rowCount() > 0; }, 10000))
            throw EKavError(QStringLiteral("the card's photographs are not listed"));
        groups->focusDataSetRow(0);
        DataSet *rows = groups->dataSet();
        const QString group = rows->fieldValue(QStringLiteral("mediagruppe_enhets_id")).toString();
        const QString before = rows->fieldValue(QStringLiteral("tittel")).toString();
        const QString title = before == QLatin1String("Bryggen sett fra Nordnes")
                                  ? QStringLiteral("Bryggen sett fra Nordnes, 1910")
                                  : QStringLiteral("Bryggen sett fra Nordnes");
        focusCell(groups, 0, QStringLiteral("tittel"));
        typeCells(groups, {title});
        if (QLineEdit *editor = openEditor(groups))
            QTest::keyClick(editor, Qt::Key_Return);
        W.press(frame, frame->Action(QStringLiteral("acLagre")));
        W.picture(&Main, QStringLiteral("walk-photo-title-saved.png"));
        W.check(!frame->HasChanges(), QStringLiteral("the frame still has changes after Lagre"));
        W.expectSaved(QStringLiteral("the title"),
                      W.read(SqlStatement(QStringLiteral("select tittel from "
                                                         "kav_felles.mediagruppe_enhet where "
                                                         "mediagruppe_enhets_id = :g"))
                                 .bind(QStringLiteral("g"), group.toLongLong())),
                      title);
    });

    // What the cards hold, as "person:role, ... | genres".
    const auto links = [&](const QString &Card) {
        return W.read(
            SqlStatement(
                QStringLiteral(
                    "select (select coalesce(string_agg(p.navn || ':' || r.navn, ', ' order by "
                    "p.navn, r.navn), '') from kav_hvelfotoadm.klassifikasjon_person_rolle l join "
                    "kav_hvelfotoadm.person p using (person_id) join kav_hvelfotoadm.personrolle "
                    "r using (personrolle_id) where l.klassifikasjons_id = k.siste_klassifikasjon) "
                    "|| ' | ' || (select coalesce(string_agg(s.sjanger_navn, ', ' order by "
                    "s.sjanger_navn), '') from kav_hvelfotoadm.klassifikasjon_sjanger l join "
                    "kav_hvelfotoadm.sjanger s using (sjanger_id) where l.klassifikasjons_id = "
                    "k.siste_klassifikasjon) from kav_hvelfotoadm.foto_kort k where "
                    "k.foto_kort_id = :k"))
                .bind(QStringLiteral("k"), Card.toLongLong()));
    };

    W.run(QStringLiteral("a person and a genre on a photo card"), [&] {
        // The copy set-up chosen on the first card, whose values it takes
        // when the registrar goes on to the next.
        QComboBox *setups = viewer->KopiOppsettComboBox();
        const int album = setups->findText(QStringLiteral("Samme album"));
        if (album < 0)
            throw EKavError(QStringLiteral("no copy set-up \"Samme album\""));
        setups->setCurrentIndex(album);
        showRow(window, other);

        KavGrid *persons = newLinkRow(W, viewer, QStringLiteral("grdPersoner"));
        TKavSearchDialog *search = viewer->PersonSearchDialog();
        auto found =
            W.onDialog([search](QWidget *d) { return d->isAncestorOf(search->SearchEdit()); },
                       [&](QWidget *d) {
                           typeInto(search->SearchEdit(), QStringLiteral("hans h"));
                           search->UpdateSearchAction();
                           search->SearchAction()->trigger();
                           KavGrid *result = search->ResultGrid();
                           if (result->dataSet()->rowCount() < 1)
                               throw EKavError(QStringLiteral("the person search found "
                                                              "no \"hans h\""));
                           result->focusDataSetRow(0);
                           W.click(d, QStringLiteral("Velge"));
                       });
        focusCell(persons, viewer->Record()->Personer()->currentRow(), QStringLiteral("NAVN"));
        QTest::keyClick(persons->view(), Qt::Key_Return, Qt::ControlModifier);
        W.came(found, QStringLiteral("the person search"));
        W.check(viewer->Record()->Personer()->fieldValue(QStringLiteral("NAVN")).toString() ==
                    QLatin1String("Hans Hansen"),
                QStringLiteral("the person picked in the search is not on the row"));
        pick(W, persons, QStringLiteral("RolleNavn"), QStringLiteral("Rolle"),
             QStringLiteral("Avbildet"));

        // A genre the card lacks.
        const QString genre = W.read(
            SqlStatement(QStringLiteral(
                             "select min(s.sjanger_navn) from kav_hvelfotoadm.sjanger s where not "
                             "exists (select 1 from kav_hvelfotoadm.klassifikasjon_sjanger l join "
                             "kav_hvelfotoadm.foto_kort k on l.klassifikasjons_id = "
                             "k.siste_klassifikasjon where k.foto_kort_id = :b and l.sjanger_id = "
                             "s.sjanger_id)"))
                .bind(QStringLiteral("b"), other.toLongLong()));
        if (genre.isEmpty())
            throw EKavError(QStringLiteral("the card has every genre already"));
        KavGrid *genres = newLinkRow(W, viewer, QStringLiteral("grdSjanger"));
        pick(W, genres, QStringLiteral("SjangerNavn"), QStringLiteral("Sjangernavn"), genre);
        auto *page = viewer->findChild<QScrollArea *>(QStringLiteral("sbKlassifikasjon"));
        if (!page || !page->isAncestorOf(genres))
            throw EKavError(QStringLiteral("the card's classification page is missing"));
        W.tallPicture(&Main, page, QStringLiteral("walk-photo-card-person-genre.png"));
        W.press(viewer, viewer->Action(QStringLiteral("acLagre")));
        W.check(!viewer->GetDBServices()->HasPendingChanges(viewer, true),
                QStringLiteral("the card still has changes after Lagre"));
        const QString stored = links(other);
        W.check(stored.contains(QLatin1String("Hans Hansen:Avbildet")) && stored.contains(genre),
                QStringLiteral("the person and the genre were not saved (the card holds %1)")
                    .arg(stored));
    });

    W.run(QStringLiteral("a copy set-up pasted"), [&] {
        W.press(viewer, viewer->Action(QStringLiteral("acKopier")));
        auto *page = viewer->findChild<QScrollArea *>(QStringLiteral("sbKlassifikasjon"));
        if (!page)
            throw EKavError(QStringLiteral("the card's classification page is missing"));
        W.tallPicture(&Main, page, QStringLiteral("walk-photo-card-pasted.png"));
        W.press(viewer, viewer->Action(QStringLiteral("acLagre")));
        W.check(!viewer->GetDBServices()->HasPendingChanges(viewer, true),
                QStringLiteral("the card still has changes after Lagre"));
        // Every person, genre, theme and place of the first card is on the
        // other one now.
        const QString missing = W.read(
            SqlStatement(
                QStringLiteral(
                    "with a as (select siste_klassifikasjon k from kav_hvelfotoadm.foto_kort "
                    "where foto_kort_id = :a), b as (select siste_klassifikasjon k from "
                    "kav_hvelfotoadm.foto_kort where foto_kort_id = :b) select "
                    "(select count(*) from kav_hvelfotoadm.klassifikasjon_person_rolle x, a "
                    "where x.klassifikasjons_id = a.k and not exists (select 1 from "
                    "kav_hvelfotoadm.klassifikasjon_person_rolle y, b where "
                    "y.klassifikasjons_id = b.k and y.person_id = x.person_id)) + (select "
                    "count(*) from kav_hvelfotoadm.klassifikasjon_sjanger x, a where "
                    "x.klassifikasjons_id = a.k and not exists (select 1 from "
                    "kav_hvelfotoadm.klassifikasjon_sjanger y, b where y.klassifikasjons_id = "
                    "b.k and y.sjanger_id = x.sjanger_id)) + (select count(*) from "
                    "kav_hvelfotoadm.klassifikasjon_tema x, a where x.klassifikasjons_id = a.k "
                    "and not exists (select 1 from kav_hvelfotoadm.klassifikasjon_tema y, b "
                    "where y.klassifikasjons_id = b.k and y.tema_id = x.tema_id)) + (select "
                    "count(*) from kav_hvelfotoadm.klassifikasjon_sted x, a where "
                    "x.klassifikasjons_id = a.k and not exists (select 1 from "
                    "kav_hvelfotoadm.klassifikasjon_sted y, b where y.klassifikasjons_id = b.k "
                    "and y.sted_id = x.sted_id))"))
                .bind(QStringLiteral("a"), first.toLongLong())
                .bind(QStringLiteral("b"), other.toLongLong()));
        W.check(missing == QLatin1String("0"),
                QStringLiteral("%1 of the left card's links were not pasted and saved (the card "
                               "holds %2)")
                    .arg(missing, links(other)));
    });
    W.run(QStringLiteral("a note on the card's places"), [&] {
        auto *note = viewer->findChild<QPlainTextEdit *>(QStringLiteral("memSTEDKOMMENTAR"));
        if (!note)
            throw EKavError(QStringLiteral("the card has no \"Stedkommentar\""));
        showPageOf(viewer, note);
        scrollTo(note);
        QAction *save = viewer->Action(QStringLiteral("acLagre"));
        W.check(!save->isEnabled(), QStringLiteral("\"Lagre\" is on with nothing to save"));
        const QString typed = note->toPlainText() == QLatin1String("Ved kaia, fra sjøsiden")
                                  ? QStringLiteral("Ved kaia")
                                  : QStringLiteral("Ved kaia, fra sjøsiden");
        typeInto(note, typed);
        W.check(save->isEnabled(), QStringLiteral("\"Lagre\" stays off after typing"));
        auto *page = viewer->findChild<QScrollArea *>(QStringLiteral("sbKlassifikasjon"));
        if (!page)
            throw EKavError(QStringLiteral("the card's classification page is missing"));
        W.tallPicture(&Main, page, QStringLiteral("walk-photo-card-place-note.png"));
        W.press(viewer, save);
        W.expectSaved(
            QStringLiteral("the note on the places"),
            W.read(SqlStatement(QStringLiteral("select f.stedkommentar from "
                                               "kav_hvelfotoadm.foto_kort k join "
                                               "kav_hvelfotoadm.foto_klassifikasjon f on "
                                               "f.klassifikasjons_id = k.siste_klassifikasjon "
                                               "where k.foto_kort_id = :k"))
                       .bind(QStringLiteral("k"), other.toLongLong())),
            typed);
    });
    window->parentWidget()->close();
}

// The storage revision view: a new museum number typed in "Rediger
// Museumsnr", "Ny magasinrevisjon" after typing a measurement, and the
// program closed with a comment being typed.
void revisionSteps(Walk &W, TFormMain &Main, TKAV_DOAMetaController &Controller)
{
    TKavMetaData_Table *revisions =
        Controller.MetaData()->FindTableByName(QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"));
    // Objects the other pictures do not show (they take the first ones).
    const QString numbered = W.read(SqlStatement(
        QStringLiteral("select max(objectid) from kav_museum.dwh_klassifikasjon_morlend where "
                       "avsluttet = '0' and museumsnr is not null")));
    const QString measured = W.read(
        SqlStatement(
            QStringLiteral(
                "select max(r.fra_id) from kav_museum.relasjon r join kav_museum.hendelser h on "
                "h.hid = r.til_id and h.hendelsetype = 'KLASSIFIKASJON' join kav_museum.object "
                "o on o.objectid = r.fra_id join kav_museum.objecttyper t on t.objecttypeid = "
                "o.objecttypeid where h.avsluttet = '0' and t.objecttype = 'morlendgjenstand' "
                "and r.fra_id <> :n"))
            .bind(QStringLiteral("n"), numbered.toLongLong()));
    if (!revisions || numbered.isEmpty() || measured.isEmpty())
        throw EKavError(QStringLiteral("the demo has no objects to walk through"));
    TfrmObjektRedigering *window = searchWindow(Main, revisions, {numbered, measured});
    const auto dwh = [&](const QString &Columns, const QString &Id) {
        return W.read(SqlStatement(QStringLiteral("select %1 from "
                                                  "kav_museum.dwh_klassifikasjon_morlend where "
                                                  "objectid = :o")
                                       .arg(Columns))
                          .bind(QStringLiteral("o"), Id.toLongLong()));
    };

    W.run(QStringLiteral("a new museum number"), [&] {
        // The next of the walk's own numbers: no other object has it.
        const QString number =
            QStringLiteral("RV-2026-%1")
                .arg(W.read(SqlStatement(QStringLiteral(
                                "select coalesce(max(substr(museumsnr, 9)::int), 0) + 1 from "
                                "kav_museum.dwh_klassifikasjon_morlend where museumsnr ~ "
                                "'^RV-2026-[0-9]+$'")))
                         .toInt(),
                     3, 10, QLatin1Char('0'));
        showRow(window, numbered);
        KavGrid *grid = window->Grid();
        grid->view()->selectionModel()->select(grid->indexOfDataSetRow(rowOf(window, numbered)),
                                               QItemSelectionModel::ClearAndSelect |
                                                   QItemSelectionModel::Rows);
        // The operation on the chosen row, from the grid's pop-up menu.
        window->BuildOperationsOnRowsMenu();
        QAction *edit = nullptr;
        for (QAction *a : window->OperationsOnRowsMenu()->actions())
            if (a->text().startsWith(QLatin1String("Rediger museumsnummer")) &&
                !a->text().endsWith(kavAllRowsSuffix()))
                edit = a;
        if (!edit)
            throw EKavError(QStringLiteral("the menu has no \"Rediger museumsnummer\""));
        auto dialog = W.onDialog(
            [](QWidget *d) { return qobject_cast<TFrm_redigerMnr *>(d) != nullptr; },
            [&](QWidget *d) {
                auto *form = static_cast<TFrm_redigerMnr *>(d);
                auto *numbers = form->findChild<KavGrid *>(QStringLiteral("gridMnr"));
                if (!numbers || form->Mnr()->rowCount() < 1)
                    throw EKavError(QStringLiteral("the dialog shows no number to edit"));
                // The number and its sub-number typed over the copied ones.
                focusCell(numbers, form->Mnr()->currentRow(), QStringLiteral("museumsnr"));
                typeCells(numbers, {number, QStringLiteral("1")});
                W.picture(form, QStringLiteral("walk-museum-number-typed.png"));
                W.click(form, QStringLiteral("Lagre"));
            });
        edit->trigger();
        W.came(dialog, QStringLiteral("\"Rediger Museumsnr\""));
        W.expectSaved(QStringLiteral("the museum number"),
                      dwh(QStringLiteral("museumsnr || '/' || coalesce(unr, '')"), numbered),
                      number + QStringLiteral("/1"));
    });

    auto *viewer = viewerOf<TKAVMorlend>(window);
    const auto enabled = [&](const char *Name) {
        return QTest::qWaitFor(
            [&] {
                viewer->UpdateActions();
                return viewer->ActionNamed(QString::fromLatin1(Name))->isEnabled();
            },
            10000);
    };

    W.run(QStringLiteral("a new storage revision after a measurement"), [&] {
        // The viewer alone in the window: its page has room for the
        // measurements.
        window->SetVisningsmodus(0);
        showRow(window, measured);
        QWidget *page = viewer->findChild<QWidget *>(QStringLiteral("tsKlassifisering"));
        auto *length = viewer->findChild<QLineEdit *>(QStringLiteral("ed_lengde"));
        if (!page || !length)
            throw EKavError(QStringLiteral("the viewer has no \"Klassifisering\" with a length"));
        viewer->Pages()->setCurrentWidget(page);
        scrollTo(length);
        if (!enabled("acNyMagasinrevisjon"))
            throw EKavError(QStringLiteral("\"Ny magasinrevisjon\" stays disabled"));
        const qint64 before = viewer->Record()->RevisionHid();
        const QString typed =
            length->text() == QLatin1String("42") ? QStringLiteral("43") : QStringLiteral("42");
        typeInto(length, typed);
        W.press(viewer, viewer->ActionNamed(QStringLiteral("acNyMagasinrevisjon")));
        W.check(viewer->Record()->RevisionHid() != before,
                QStringLiteral("no new revision was made"));
        W.check(length->text() == typed,
                QStringLiteral("the new revision shows \"%1\", not the typed \"%2\"")
                    .arg(length->text(), typed));
        W.picture(&Main, QStringLiteral("walk-new-revision.png"));
        W.press(viewer, viewer->ActionNamed(QStringLiteral("ActionCommit")));
        W.expectSaved(QStringLiteral("the new revision with its length"),
                      dwh(QStringLiteral("klass_hid || ' ' || coalesce(lengde, '')"), measured),
                      QStringLiteral("%1 %2").arg(viewer->Record()->RevisionHid()).arg(typed));
    });

    W.run(QStringLiteral("a move in the storage tree"), [&] {
        showRow(window, measured);
        QWidget *page = viewer->findChild<QWidget *>(QStringLiteral("tsMagasin"));
        if (!page || !viewer->StorageTree())
            throw EKavError(QStringLiteral("the viewer has no \"Magasin\" with its tree"));
        viewer->Pages()->setCurrentWidget(page);
        // A box the object does not lie in, opened down to in the tree.
        const QString box = W.read(
            SqlStatement(
                QStringLiteral("select min(s.stedid) from kav_museum.sted s where s.stedstype = "
                               "'BOKS' and s.stedid is distinct from (select r.fra_id from "
                               "kav_museum.relasjon r where r.typerelasjon = 'til_sted' and "
                               "r.til_id = kav_museum_package.dwh_finnhendelse_for_objekt(:o, "
                               "'FLYTTING'))"))
                .bind(QStringLiteral("o"), measured.toLongLong()));
        QStringList path = W.read(SqlStatement(QStringLiteral("select coalesce(kav_museum_package."
                                                              "finnstedsti(:b), '')"))
                                      .bind(QStringLiteral("b"), box.toLongLong()))
                               .split(QLatin1Char('#'), Qt::SkipEmptyParts);
        path << box;
        IKavTreeNodePtr node = viewer->StorageTree()->GetRootNode();
        for (const QString &id : path) {
            node = node ? node->FindChildByID(id, nullptr, 1, true) : nullptr;
            if (node)
                node->SetExpanded(true);
        }
        if (!node)
            throw EKavError(QStringLiteral("the tree does not show box %1").arg(box));
        viewer->StorageTree()->SetFocusedNode(node);
        auto attached = W.answer(QStringLiteral("Gjenstanden er nå knyttet til magasinet"),
                                 QStringLiteral("OK"));
        W.click(viewer, QStringLiteral("Knytt gjenstand til magasin."));
        W.came(attached, QStringLiteral("the message of the move"));
        // Unsaved work like any other: "Lagre" comes on by itself.
        QAction *save = viewer->ActionNamed(QStringLiteral("ActionCommit"));
        W.check(QTest::qWaitFor([&] { return save->isEnabled(); }, 10000),
                QStringLiteral("\"Lagre\" stays off after the move"));
        W.picture(&Main, QStringLiteral("walk-storage-move-pending.png"));
        auto question = W.answer(QStringLiteral("Vil du lagre endringer?"), QStringLiteral("Lagre"),
                                 QStringLiteral("walk-storage-move-question.png"));
        viewer->ActionNamed(QStringLiteral("ac_RefreshObjekt"))->trigger();
        W.came(question, QStringLiteral("the save question before the object is read again"));
        W.expectSaved(
            QStringLiteral("the move"),
            W.read(SqlStatement(QStringLiteral("select r.fra_id from kav_museum.relasjon r where "
                                               "r.typerelasjon = 'til_sted' and r.til_id = "
                                               "kav_museum_package.dwh_finnhendelse_for_objekt(:o, "
                                               "'FLYTTING')"))
                       .bind(QStringLiteral("o"), measured.toLongLong())),
            box);
    });

    W.run(QStringLiteral("quitting with a comment being typed"), [&] {
        auto *memo = viewer->findChild<QPlainTextEdit *>(QStringLiteral("mmKommentar"));
        if (!memo)
            throw EKavError(QStringLiteral("the viewer has no comment"));
        const QString typed = memo->toPlainText() == QLatin1String("Skår i kanten")
                                  ? QStringLiteral("Skår i kanten, limt")
                                  : QStringLiteral("Skår i kanten");
        typeInto(memo, typed);
        const QString question = QStringLiteral("Vil du lagre endringer?");
        auto cancel =
            W.answer(question, QStringLiteral("Avbryt"), QStringLiteral("walk-quit-question.png"));
        Main.close();
        W.came(cancel, QStringLiteral("the save question"));
        if (!W.check(Main.isVisible() && !Main.MdiArea()->subWindowList().isEmpty(),
                     QStringLiteral("\"Avbryt\" did not keep the window")))
            return;
        W.check(
            memo->toPlainText() == typed,
            QStringLiteral("after \"Avbryt\" the comment reads \"%1\"").arg(memo->toPlainText()));
        scrollTo(memo);
        W.picture(&Main, QStringLiteral("walk-quit-cancelled.png"));
        auto save = W.answer(question, QStringLiteral("Lagre"));
        Main.close();
        W.came(save, QStringLiteral("the save question"));
        W.check(!Main.isVisible(), QStringLiteral("the program did not close after \"Lagre\""));
        W.expectSaved(QStringLiteral("the comment"),
                      dwh(QStringLiteral("coalesce(klass_kommentar, '')"), measured), typed);
    });
}

} // namespace

bool RegistrarWalkThrough(TKavProgram &Program, const QDir &Folder)
{
    Walk walk(Program, Folder);
    walk.watch();
    TFormMain &main = *Program.MainWindow;
    KavSetMDIHost(main.MdiArea());
    main.resize(1400, 900);
    main.show();
    (void)QTest::qWaitForWindowExposed(&main);
    TKAV_DOAMetaController &controller = Program.DataModule->MetaController();
    walk.run(QStringLiteral("the photo cards"), [&] { photoCardSteps(walk, main, controller); });
    walk.run(QStringLiteral("the storage revision"),
             [&] { revisionSteps(walk, main, controller); });
    walk.finish();
    return walk.ok();
}

} // namespace kav::shots
