/*
 * Tests the dialog layer in three ways. The message form's pixel layout and key handling are
 * checked on forms built directly. The Qt presenter is driven through real modal dialogs. The
 * helper functions that build a KavDialogRequest are checked through a scripted presenter, which
 * records each request and replays queued answers. Scripted tests install their presenter with
 * ScopedDialogPresenter for the enclosing scope, and the real-dialog tests arm whenModalShows
 * before the call that opens the modal, so the callback can click or type in it. The
 * suppressible-message fixture clears its settings group before and after each test, so hidden
 * messages do not carry over between tests.
 */
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/L1misc.h"
#include "Platform/KavExceptions.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace kav;
using namespace kav::test;

namespace {

// Builds a plain button-dialog request with no default button. The default cancelIndex of -1 means
// no button answers Escape or closing, which the stubborn case below depends on.
KavDialogRequest buttonRequest(QStringList buttons, int cancelIndex = -1)
{
    KavDialogRequest r;
    r.style = KavDialogStyle::ButtonDialog;
    r.caption = "Objekt er endret";
    r.text = "Vil du lagre?";
    r.buttons = std::move(buttons);
    r.defaultIndex = -1;
    r.cancelIndex = cancelIndex;
    return r;
}

} // namespace

// Each button is W wide, and buttons start 10 pixels further apart than that. With three narrow
// captions, W is 60, the row is 3 * 70 = 210, and the form is 210 + 20 = 230. With two buttons,
// the row plus margin is 2 * 70 + 20 = 160, so the 200 floor wins.
TEST(ButtonDialogForm, WidthFollowsTheButtons)
{
    // The font comes from a throwaway form, so the expected long-caption width uses the same
    // metrics the form lays out with.
    const QFontMetrics fm(TKavMessageForm(buttonRequest({"x"})).font());
    const QString longCaption = "&Lagre endringene og lukk vinduet";
    // Width: the larger of 200 and the row of buttons (each W + 10) plus 20;
    // W: the larger of 60 and the widest caption + 10.
    struct Case
    {
        QStringList buttons;
        int buttonWidth;
        int formWidth;
    } cases[] = {
        {{"OK"}, 60, 200},
        {{"&Ja", "&Nei"}, 60, 200},
        {{"&Ja", "&Nei", "Avbryt"}, 60, 230},
        {{"&Lagre", longCaption, "&Avbryt"},
         fm.horizontalAdvance(longCaption) + 10,
         3 * (fm.horizontalAdvance(longCaption) + 20) + 20},
    };
    for (const auto &c : cases) {
        TKavMessageForm form(buttonRequest(c.buttons));
        EXPECT_EQ(form.width(), c.formWidth);
        const int n = int(c.buttons.size());
        ASSERT_EQ(form.buttons().size(), n);
        // Buttons are centred. For a 230-pixel form with three 60-pixel buttons, the first starts
        // at (230 - 210) / 2 = 10 and the others at 80 and 150.
        const int first = (c.formWidth - n * (c.buttonWidth + 10)) / 2;
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(form.buttons()[j]->width(), c.buttonWidth);
            EXPECT_EQ(form.buttons()[j]->x(), first + j * (c.buttonWidth + 10));
            EXPECT_EQ(form.buttons()[j]->text(), c.buttons[j]);
        }
        // The form ends 10 pixels below the button row, and the text label spans the form's width
        // less a 10-pixel margin on each side.
        EXPECT_EQ(form.height(), form.buttons()[0]->geometry().bottom() + 1 + 10);
        EXPECT_EQ(form.textLabel()->geometry(),
                  QRect(10, 10, c.formWidth - 20, form.textLabel()->height()));
        // The plain button style has neither an icon nor a suppress box.
        EXPECT_EQ(form.iconLabel(), nullptr);
        EXPECT_EQ(form.suppressBox(), nullptr);
    }
}

TEST(ButtonDialogForm, LongTextWrapsIntoATallerLabel)
{
    const QString text =
        QString("Dette er en lang tekst som ikke får plass på en linje. ").repeated(4);
    // form keeps the short text as a comparison, since only the long text switches word wrap on.
    TKavMessageForm form(buttonRequest({"OK"}, 0));
    KavDialogRequest r = buttonRequest({"OK"}, 0);
    r.text = text;
    TKavMessageForm wrapped(r);
    const QFontMetrics fm(wrapped.font());
    EXPECT_TRUE(wrapped.textLabel()->wordWrap());
    // The height is the text's one-line advance split into 180-pixel lines, plus three spare
    // lines. An advance of 1000 gives 1000 / 180 = 5 in integer division, so the label is 8 *
    // fm.height() tall.
    EXPECT_EQ(wrapped.textLabel()->height(), (fm.horizontalAdvance(text) / 180 + 3) * fm.height());
    EXPECT_FALSE(form.textLabel()->wordWrap());
}

TEST(ButtonDialogForm, ButtonsAnswerTheirIndexAndEscapePressesCancel)
{
    for (int j = 0; j < 3; ++j) {
        // A fresh form is built for each button, so each answer starts from an unanswered form.
        TKavMessageForm form(buttonRequest({"A", "B", "C"}, 2));
        form.show();
        QTest::mouseClick(form.buttons()[j], Qt::LeftButton);
        EXPECT_EQ(form.answer().button, j);
        // result() is the pressed index plus one, so 0 stays distinct from every button.
        EXPECT_EQ(form.result(), j + 1);
    }
    TKavMessageForm cancellable(buttonRequest({"A", "B", "C"}, 1));
    cancellable.show();
    // Escape answers the cancel index, 1 here, and hides the form.
    QTest::keyClick(&cancellable, Qt::Key_Escape);
    EXPECT_EQ(cancellable.answer().button, 1);
    EXPECT_FALSE(cancellable.isVisible());

    // Without a cancel button Escape and closing do nothing.
    TKavMessageForm stubborn(buttonRequest({"A", "B"}));
    stubborn.show();
    QTest::keyClick(&stubborn, Qt::Key_Escape);
    stubborn.close();
    EXPECT_TRUE(stubborn.isVisible());
    EXPECT_EQ(stubborn.answer().button, -1);
    // Without a cancel index, the title bar's close button is removed as well.
    EXPECT_FALSE(stubborn.windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

// The suppressible layout is a fixed 450 pixels wide. It has a 32-pixel icon at the top left for
// every type except mtCustom, and text at x 60 that is 370 wide (450 - 60 - 20) and two lines
// tall. The optional checkbox sits 15 pixels below the text, and the buttons sit 10 pixels below
// whatever came last.
TEST(SuppressibleMessageForm, LayoutIconBoxAndDefault)
{
    struct Case
    {
        TMsgDlgType type;
        bool offer;
        bool icon;
    } cases[] = {
        {TMsgDlgType::mtConfirmation, true, true},
        {TMsgDlgType::mtWarning, false, true},
        {TMsgDlgType::mtCustom, true, false},
    };
    for (const auto &c : cases) {
        KavDialogRequest r;
        r.style = KavDialogStyle::SuppressibleMessage;
        r.type = c.type;
        r.caption = "Slett objekt";
        r.text = "Vil du slette objektet?";
        r.buttons = {"&Slett", "&Avbryt"};
        r.defaultIndex = 0;
        r.cancelIndex = 1;
        r.offerSuppress = c.offer;
        TKavMessageForm form(r);
        const QFontMetrics fm(form.font());
        EXPECT_EQ(form.width(), 450);
        EXPECT_EQ(form.windowTitle(), "Slett objekt");
        EXPECT_EQ(form.iconLabel() != nullptr, c.icon);
        if (c.icon) {
            EXPECT_EQ(form.iconLabel()->geometry(), QRect(10, 10, 32, 32));
        }
        const QRect label = form.textLabel()->geometry();
        EXPECT_EQ(label, QRect(60, 10, 370, 2 * fm.height()));
        EXPECT_TRUE(form.textLabel()->wordWrap());
        int below = label.bottom() + 1;
        ASSERT_EQ(form.suppressBox() != nullptr, c.offer);
        if (c.offer) {
            EXPECT_EQ(form.suppressBox()->text(), "&Ikke vis denne meldingen igjen");
            EXPECT_EQ(form.suppressBox()->pos(), QPoint(10, below + 15));
            below = form.suppressBox()->geometry().bottom() + 1;
        }
        EXPECT_EQ(form.buttons()[0]->y(), below + 10);
        // Two buttons with a 70-pixel step take 140 pixels, so the row starts at (450 - 140) / 2 =
        // 155.
        EXPECT_EQ(form.buttons()[0]->x(), (450 - 2 * 70) / 2);
        // defaultIndex 0 makes only the first button the default.
        EXPECT_TRUE(form.buttons()[0]->isDefault());
        EXPECT_FALSE(form.buttons()[1]->isDefault());
    }
}

TEST(QtPresenter, ShowsTheFormAndReturnsButtonAndBox)
{
    TKavQtDialogPresenter presenter;
    KavDialogRequest r;
    r.style = KavDialogStyle::SuppressibleMessage;
    r.type = TMsgDlgType::mtInformation;
    r.caption = "Marker mange";
    r.text = "Denne operasjonen markerer alle felt";
    r.buttons = {"&Ok", "&Avbryt"};
    r.cancelIndex = 1;
    r.offerSuppress = true;
    QString seenTitle;
    // The callback runs once the presenter's modal form is up. It ticks the box and presses the
    // cancel caption, so the answer must carry both button 1 and suppress true.
    whenModalShows([&](QWidget *dialog) {
        seenTitle = dialog->windowTitle();
        dialog->findChild<QCheckBox *>()->setChecked(true);
        buttonWithText(dialog, "&Avbryt")->click();
    });
    const KavDialogAnswer answer = presenter.present(r);
    EXPECT_EQ(seenTitle, "Marker mange");
    EXPECT_EQ(answer.button, 1);
    EXPECT_TRUE(answer.suppress);
}

TEST(QtPresenter, ConfirmationThroughARealMessageBox)
{
    // setDialogPresenter returns the presenter it replaced, which is put back at the end of the
    // test.
    auto previous = setDialogPresenter(std::make_shared<TKavQtDialogPresenter>());
    QString text;
    whenModalShows([&](QWidget *dialog) {
        // Through this presenter, KavConfirm shows a QMessageBox, so the text is read from it.
        // Pressing the &Nei button makes KavConfirm return false.
        text = static_cast<QMessageBox *>(dialog)->text();
        buttonWithText(dialog, "&Nei")->click();
    });
    EXPECT_FALSE(KavConfirm("Lagre endringer?"));
    EXPECT_EQ(text, "Lagre endringer?");

    // Escape on the message box is a cancel, which KavConfirm turns into EKavAbort rather than
    // false.
    whenModalShows([](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_THROW(KavConfirm("Lagre endringer?"), EKavAbort);
    setDialogPresenter(previous);
}

TEST(Confirm, YesNoAndCancelAborts)
{
    // KavConfirm and L1Confirm must behave alike. The queued answers 0, 1 and 2 give true, false
    // and EKavAbort, in that order.
    for (auto confirm : {&KavConfirm, &L1Confirm}) {
        auto presenter = std::make_shared<test::ScriptedDialogPresenter>();
        presenter->answer(0).answer(1).answer(2);
        ScopedDialogPresenter scope(presenter);
        EXPECT_TRUE(confirm("Lagre?"));
        EXPECT_FALSE(confirm("Lagre?"));
        EXPECT_THROW(confirm("Lagre?"), EKavAbort);
        ASSERT_EQ(presenter->shown.size(), 3);
        const KavDialogRequest &r = presenter->shown[0];
        EXPECT_EQ(r.type, TMsgDlgType::mtConfirmation);
        EXPECT_EQ(r.buttons, (QStringList{"&Ja", "&Nei", "Avbryt"}));
        EXPECT_EQ(r.cancelIndex, 2);
        EXPECT_EQ(r.text, "Lagre?");
    }
}

TEST(ButtonDialog, AsksThroughThePresenter)
{
    auto presenter = std::make_shared<test::ScriptedDialogPresenter>();
    presenter->answer(1);
    ScopedDialogPresenter scope(presenter);
    EXPECT_EQ(KavButtonDialog("Seddel er endret", "Vil du lagre endringer?",
                              {"&Lagre", "&Forkast", "&Avbryt"}, 2),
              1);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].style, KavDialogStyle::ButtonDialog);
    EXPECT_EQ(presenter->shown[0].caption, "Seddel er endret");
    EXPECT_EQ(presenter->shown[0].cancelIndex, 2);
    // An empty button list is refused with EKavAssertion.
    EXPECT_THROW(KavButtonDialog("x", "y", {}, 0), EKavAssertion);
}

TEST(SaveQuestion, AnswersThePressedButton)
{
    struct Case
    {
        int pressed;
        KavSaveAnswer answer;
    } cases[] = {
        {0, KavSaveAnswer::Save},
        {1, KavSaveAnswer::Discard},
        {2, KavSaveAnswer::Cancel},
        {-1, KavSaveAnswer::Cancel}, // closed without a button
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pressed);
        auto presenter = std::make_shared<test::ScriptedDialogPresenter>();
        presenter->answer(c.pressed);
        ScopedDialogPresenter scope(presenter);
        EXPECT_EQ(KavAskSaveChanges("Seddel er endret", "Vil du lagre endringer?"), c.answer);
        ASSERT_EQ(presenter->shown.size(), 1);
        const KavDialogRequest &r = presenter->shown[0];
        EXPECT_EQ(r.buttons, (QStringList{"&Lagre", "&Forkast", "&Avbryt"}));
        EXPECT_EQ(r.caption, "Seddel er endret");
        EXPECT_EQ(r.cancelIndex, 2);
        // With the default third argument, no button is the default.
        EXPECT_EQ(r.defaultIndex, -1);
    }
    auto presenter = std::make_shared<test::ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    // Passing KavSaveAnswer::Save makes the save button, index 0, the default.
    KavAskSaveChanges("x", "y", KavSaveAnswer::Save);
    EXPECT_EQ(presenter->shown.at(0).defaultIndex, 0);
}

TEST(Information, AnswersOk)
{
    auto presenter = std::make_shared<test::ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    // The scripted index 0 comes back as 1, one above the button index.
    EXPECT_EQ(L1ShowInformation("Ferdig"), 1);
    EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(presenter->shown[0].buttons, QStringList{"OK"});
}

// Each test gets its own scripted presenter, installed by scope for the test's life. presenter is
// declared first, so it is initialised before scope is built from it. SetUp clears the settings
// group before the test, and TearDown clears it again and checks that every queued answer was
// used.
class SuppressibleMessage : public ::testing::Test
{
protected:
    const QString key = "\\Software\\KAV\\TestHiddenUi";
    std::shared_ptr<test::ScriptedDialogPresenter> presenter =
        std::make_shared<test::ScriptedDialogPresenter>();
    ScopedDialogPresenter scope{presenter};
    void SetUp() override { QSettings().remove("Software/KAV/TestHiddenUi"); }
    void TearDown() override
    {
        SetUp();
        EXPECT_TRUE(presenter->allAnswered());
    }
    // ask() always shows mtConfirmation with default index 0 and cancel index 1. A null regKey
    // means the fixture key, while an empty but non-null string, as passed below, means no key at
    // all.
    int ask(const QString &arg, QStringList buttons = {"&Slett", "&Avbryt"},
            const QString &regKey = QString())
    {
        return KavSuppressibleMessageDlg("Slett fra liste", TMsgDlgType::mtConfirmation,
                                         "Denne operasjonen vil slette %s objekter", {arg}, buttons,
                                         0, 1, regKey.isNull() ? key : regKey);
    }
};

TEST_F(SuppressibleMessage, HiddenMessageAnswersTheButtonPressedWhenHiding)
{
    // Answering 1 with the box ticked stores the message as hidden, so later asks return 1 without
    // showing anything.
    presenter->answer(1, true);
    EXPECT_EQ(ask("3"), 1);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, "Denne operasjonen vil slette 3 objekter");
    EXPECT_TRUE(presenter->shown[0].offerSuppress);
    EXPECT_EQ(presenter->shown[0].style, KavDialogStyle::SuppressibleMessage);
    // The entry keeps the unformatted %s text and the button captions. That is why another
    // argument still matches below while a changed caption does not. The backslash form of the key
    // lands under the slash-separated group that SetUp clears.
    EXPECT_EQ(QSettings().value("Software/KAV/TestHiddenUi/Msg1").toString(),
              "Slett fra liste#3#Denne operasjonen vil slette %s objekter#&Slett#&Avbryt#0#1");

    // Other arguments, same format: still hidden, still the pressed button.
    EXPECT_EQ(ask("7"), 1);
    // The size is still 1, so nothing was shown.
    EXPECT_EQ(presenter->shown.size(), 1);

    // A changed button caption is another message.
    presenter->answer(0);
    EXPECT_EQ(ask("7", {"&Fjern", "&Avbryt"}), 0);
    EXPECT_EQ(presenter->shown.size(), 2);

    // After the reset it shows again.
    KavResetSuppressedMessages(key);
    presenter->answer(0);
    EXPECT_EQ(ask("1"), 0);
    EXPECT_EQ(presenter->shown.size(), 3);
}

TEST_F(SuppressibleMessage, WithoutAKeyItAlwaysShows)
{
    presenter->answer(0, true).answer(1);
    // Even though the box is ticked on the first ask, the second ask still shows. No suppression
    // is offered, and nothing is written to settings.
    EXPECT_EQ(ask("1", {"&Slett", "&Avbryt"}, ""), 0);
    EXPECT_EQ(ask("1", {"&Slett", "&Avbryt"}, ""), 1);
    EXPECT_FALSE(presenter->shown[0].offerSuppress);
    EXPECT_TRUE(QSettings().allKeys().filter("TestHiddenUi").isEmpty());
}

TEST(SelectDirectory, WritesTheChoiceIntoTheEdit)
{
    auto presenter = std::make_shared<test::ScriptedDialogPresenter>();
    // The first pick is a path and the second is a cancel. Each call starts from the edit's
    // current text, which gives the two recorded starts.
    presenter->chooseDirectory("/data/raw").chooseDirectory(std::nullopt);
    ScopedDialogPresenter scope(presenter);
    QLineEdit edit("/data");
    EXPECT_TRUE(L1SelectDirectoryForEdit(&edit));
    EXPECT_EQ(edit.text(), "/data/raw");
    // A cancel returns false and leaves the edit unchanged.
    EXPECT_FALSE(L1SelectDirectoryForEdit(&edit));
    EXPECT_EQ(edit.text(), "/data/raw");
    EXPECT_EQ(presenter->directoryStarts, (QStringList{"/data", "/data/raw"}));
}

// The Qt presenter's open-file choices: one existing file, or several at
// once, each through a real file dialog driven as a user would.
TEST(QtPresenter, OpenFileChoicesAnswerThePathsPicked)
{
    // Three empty files are created in a temporary folder. The presenter must return the
    // folder-joined paths of the names typed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *name : {"a.jpg", "b.jpg", "c.txt"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TKavQtDialogPresenter presenter;
    const QStringList filters{"JPEG (*.jpg)", "Alle filer (*)"};

    // Arms the next modal to type into the file dialog's name field, found by its object name, and
    // press Return. Quoted names separated by spaces select several files at once.
    auto pickFiles = [](const QString &typed) {
        whenModalShows([typed](QWidget *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            edit->setText(typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
    };

    pickFiles("b.jpg");
    EXPECT_EQ(presenter.selectOpenFile("Velg bilde", dir.path(), filters),
              std::optional<QString>(dir.filePath("b.jpg")));

    pickFiles("\"a.jpg\" \"b.jpg\"");
    EXPECT_EQ(presenter.selectOpenFiles("Velg bilder", dir.path(), filters),
              (QStringList{dir.filePath("a.jpg"), dir.filePath("b.jpg")}));

    // Escape cancels, giving an empty optional for one file and an empty list for several.
    whenModalShows([](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_EQ(presenter.selectOpenFile("Velg bilde", dir.path(), filters), std::nullopt);
    whenModalShows([](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_TRUE(presenter.selectOpenFiles("Velg bilder", dir.path(), filters).isEmpty());
}

// Without a presenter (a program without widgets) an open-file choice is a cancel.
TEST(SelectOpenFile, WithoutAPresenterAnswersNothing)
{
    ScopedDialogPresenter none(nullptr);
    EXPECT_EQ(KavSelectOpenFile("Velg bilde", "/tmp", {}), std::nullopt);
    EXPECT_TRUE(KavSelectOpenFiles("Velg bilder", "/tmp", {}).isEmpty());
}
