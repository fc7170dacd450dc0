// The properties dialogs of saved-list directories and list entries, opened
// through the entries' "Egenskaper" and driven on the offscreen platform, as
// kav_bruker on a fresh copy of the demo database.

#include "Lib/Explorer/DB/KAV_DBPropertiesDialogs.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "tests/Lib/Explorer/DB/DBExplorerFixture.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestSessions.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// The field of the row labelled `label`, or nullptr.
template<class T>
T *field(QWidget *dialog, const QString &label)
{
    // Looks only at the dialog's first QFormLayout. It returns nullptr when there is no form, no
    // row with exactly this label text, or when the field widget is not a T.
    auto *form = dialog->findChild<QFormLayout *>();
    if (!form)
        return nullptr;
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem *labelItem = form->itemAt(row, QFormLayout::LabelRole);
        QLayoutItem *fieldItem = form->itemAt(row, QFormLayout::FieldRole);
        auto *l = labelItem ? qobject_cast<QLabel *>(labelItem->widget()) : nullptr;
        // A label without a field widget is passed over, and the search goes on with later rows.
        if (l && l->text() == label && fieldItem)
            return qobject_cast<T *>(fieldItem->widget());
    }
    return nullptr;
}

class DBProperties : public ::testing::Test
{
protected:
    // Installs the properties dialogs, then builds a fresh fixture and a selection root over this
    // test's own database copy.
    void SetUp() override
    {
        KavInstallDBPropertiesDialogs();
        f = std::make_unique<DBExplorerFixture>(db);
        root = std::make_unique<TKavDBSelectionRootDirectoryObject>();
        root->SetMetaController(f->controller());
        root->SetSession(f->services());
    }
    // Clears the properties hook with an empty value, so the dialogs installed in SetUp do not
    // outlive the test.
    void TearDown() override { KavSetDBPropertiesHook({}); }

    // Reads the directory's contents first, then returns the first entry with that exact name. A
    // missing entry records a failure and yields nullptr.
    TKavDirectoryContentObject *entry(int dirId, const QString &name)
    {
        TKavDBSelectionDirectoryObject *d = root->FindDirectory(dirId);
        d->EnsureContents();
        for (TKavDirectoryContentObject *c : d->Contents())
            if (c->GetName() == name)
                return c;
        ADD_FAILURE() << "no entry " << name.toStdString();
        return nullptr;
    }
    void properties(TKavDirectoryContentObject *e)
    {
        // Runs the entry's properties operation with no sender. The dialog is modal, so a
        // whenModalShows handler must be set before this call.
        TKavDirectoryOperation op(KavDirectoryOperationProperties(), QStringLiteral("Egenskaper"));
        e->ExecuteOperation(nullptr, &op);
    }
    QString scalar(const QString &sql) { return db.scalar(sql); }

    // Declared before `f` and `root`, so the database is destroyed after the objects that use it.
    TestDatabase db;
    std::unique_ptr<DBExplorerFixture> f;
    std::unique_ptr<TKavDBSelectionRootDirectoryObject> root;
};

TEST_F(DBProperties, TheOwnerChangesADirectoryAndAComboWithoutChoiceKeepsItsValue)
{
    TKavDBSelectionDirectoryObject *own = root->FindDirectory(2);
    ASSERT_TRUE(own);
    bool shown = false;
    whenModalShows([&](QWidget *dialog) {
        shown = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Egenskaper"));
        auto *name = field<QLineEdit>(dialog, QStringLiteral("Navn"));
        auto *owner = field<QComboBox>(dialog, QStringLiteral("Eier"));
        auto *group = field<QComboBox>(dialog, QStringLiteral("Gruppe"));
        auto *mode = field<QComboBox>(dialog, QStringLiteral("Modus"));
        auto *type = field<QComboBox>(dialog, QStringLiteral("Type"));
        ASSERT_TRUE(name && owner && group && mode && type);
        for (QWidget *w : QList<QWidget *>{name, owner, group, mode, type})
            EXPECT_TRUE(w->isEnabled());
        EXPECT_EQ(name->text(), QStringLiteral("Museumsbruker"));
        EXPECT_EQ(owner->currentText(), QStringLiteral("Museumsbruker"));
        EXPECT_EQ(owner->currentData().toString(), QStringLiteral("kav_bruker"));
        EXPECT_EQ(group->currentIndex(), -1); // the directory has no group
        EXPECT_EQ(type->currentIndex(), 0);   // nor a type: the empty item
        EXPECT_EQ(type->itemText(0), QString());
        name->setText(QStringLiteral("Mitt rot"));
        // The mode is picked by its item data, not by its position in the combo.
        const int modeIndex = mode->findData(4);
        ASSERT_GE(modeIndex, 0);
        mode->setCurrentIndex(modeIndex);
        buttonWithText(dialog, QStringLiteral("Ok"))->click();
    });
    properties(own);
    ASSERT_TRUE(shown);
    EXPECT_EQ(own->GetName(), QStringLiteral("Mitt rot"));
    EXPECT_EQ(own->GetMode(), 4);
    // coalesce turns a null group or type into "ingen". The expected row shows that the untouched
    // Gruppe and Type combos left both columns null while the name and mode changed.
    EXPECT_EQ(scalar("select namn || '/' || modus || '/' || coalesce(gruppe_id::text, 'ingen') || "
                     "'/' || coalesce(katalogtype, 'ingen') from kav_museum.lister__katalog "
                     "where katalog_id = 2"),
              QStringLiteral("Mitt rot/4/ingen/ingen"));
}

TEST_F(DBProperties, AnotherUsersListShowsItsRightsDisabledAndTheListKindReadOnly)
{
    auto *list = dynamic_cast<TKavDBSelectionObject *>(entry(4, QStringLiteral("Reoler")));
    ASSERT_TRUE(list);
    // The change time of the list row is recorded so the test can show that "Ok" without edits
    // wrote nothing.
    const QString before = scalar("select endra::text from kav_museum.lister__liste where "
                                  "namn = 'Reoler'");
    bool shown = false;
    whenModalShows([&](QWidget *dialog) {
        shown = true;
        auto *name = field<QLineEdit>(dialog, QStringLiteral("Navn"));
        auto *table = field<QLineEdit>(dialog, QStringLiteral("Objekttype"));
        auto *kind = field<QComboBox>(dialog, QStringLiteral("Listetype"));
        ASSERT_TRUE(name && table && kind);
        EXPECT_TRUE(name->isEnabled()); // the group may write
        EXPECT_TRUE(table->isReadOnly());
        EXPECT_EQ(table->text(), f->table(111)->DisplayName());
        EXPECT_EQ(kind->currentText(), QStringLiteral("Søkeliste"));
        EXPECT_FALSE(kind->isEnabled()); // the kind follows from the query
        // A plain list has no shortcut row.
        EXPECT_EQ(field<QLineEdit>(dialog, QStringLiteral("Snarveg til")), nullptr);
        // Owner, group and mode belong to kav_admin's list, and all three are shown disabled to
        // kav_bruker.
        for (const QString &label :
             {QStringLiteral("Eier"), QStringLiteral("Gruppe"), QStringLiteral("Modus")}) {
            auto *c = field<QComboBox>(dialog, label);
            ASSERT_TRUE(c) << label.toStdString();
            EXPECT_FALSE(c->isEnabled()) << label.toStdString();
        }
        EXPECT_EQ(field<QComboBox>(dialog, QStringLiteral("Eier"))->currentData().toString(),
                  QStringLiteral("kav_admin"));
        buttonWithText(dialog, QStringLiteral("Ok"))->click();
    });
    properties(list);
    ASSERT_TRUE(shown);
    // Nothing changed: no setter reached the server.
    EXPECT_EQ(scalar("select endra::text from kav_museum.lister__liste where namn = 'Reoler'"),
              before);
}

TEST_F(DBProperties, GivingARowAwayWithAModeKeepsTheModeAndTheRowInSight)
{
    // kav_bruker shares a private directory and a private list with
    // everybody (mode 3, everybody reads) and gives them to kav_admin in the
    // same dialog: both changes stand, and kav_bruker still reads the rows.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    // Routes message dialogs to the scripted presenter for this test. Its empty `shown` list later
    // shows that no error or warning was raised.
    ScopedDialogPresenter scoped(presenter);
    TKavDBSelectionDirectoryObject *own = root->FindDirectory(2);
    ASSERT_TRUE(own);
    // CreateDirectory returns the new directory's id, which is then looked up through the root.
    const int newDirectory = own->CreateDirectory();
    TKavDBSelectionDirectoryObject *directory = root->FindDirectory(newDirectory);
    auto *list =
        dynamic_cast<TKavDBSelectionObject *>(entry(2, QStringLiteral("Mine gjenstander")));
    ASSERT_TRUE(directory && list);
    const struct
    {
        const char *name;
        TKavDirectoryContentObject *entry;
        QString table;
        QString key;
        int id;
    } cases[] = {
        {"a directory", directory, QStringLiteral("lister__katalog"), QStringLiteral("katalog_id"),
         newDirectory},
        {"a list", list, QStringLiteral("lister__liste"), QStringLiteral("liste_id"),
         list->GetListId()},
    };
    // Separate sessions for each role check, after the dialog, what each user can still read.
    auto bruker = connectedSession(db, QStringLiteral("kav_bruker"));
    auto admin = connectedSession(db, QStringLiteral("kav_admin"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // For the directory case, for example, this reads "select usr || '/' || modus from
        // kav_museum.lister__katalog where katalog_id = <new id>".
        const QString row = QStringLiteral("select usr || '/' || modus from kav_museum.%1 where "
                                           "%2 = %3")
                                .arg(c.table, c.key)
                                .arg(c.id);
        // Precondition: the row starts as kav_bruker's, with mode 0.
        ASSERT_EQ(bruker->execute(SqlStatement(row)).scalar().toString(),
                  QStringLiteral("kav_bruker/0"));
        bool shown = false;
        whenModalShows([&](QWidget *dialog) {
            shown = true;
            auto *owner = field<QComboBox>(dialog, QStringLiteral("Eier"));
            auto *mode = field<QComboBox>(dialog, QStringLiteral("Modus"));
            ASSERT_TRUE(owner && mode);
            owner->setCurrentIndex(owner->findData(QStringLiteral("kav_admin")));
            mode->setCurrentIndex(mode->findData(3));
            ASSERT_GE(owner->currentIndex(), 0);
            ASSERT_GE(mode->currentIndex(), 0);
            buttonWithText(dialog, QStringLiteral("Ok"))->click();
        });
        EXPECT_NO_THROW(properties(c.entry));
        ASSERT_TRUE(shown);
        EXPECT_TRUE(presenter->shown.isEmpty());
        // The new owner has it with the mode chosen; its maker still sees it.
        EXPECT_EQ(admin->execute(SqlStatement(row)).scalar().toString(),
                  QStringLiteral("kav_admin/3"));
        // kav_bruker still reads the row after giving it away, with owner and mode both changed.
        EXPECT_EQ(bruker->execute(SqlStatement(row)).scalar().toString(),
                  QStringLiteral("kav_admin/3"));
        // The dialog's writes leave no open transaction on the fixture's session.
        EXPECT_FALSE(f->session()->inTransaction());
    }
    EXPECT_EQ(directory->GetOwner(), QStringLiteral("kav_admin"));
    EXPECT_EQ(directory->GetMode(), 3);
    EXPECT_EQ(list->GetOwner(), QStringLiteral("kav_admin"));
    EXPECT_EQ(list->GetMode(), 3);
}

TEST_F(DBProperties, AShortcutShowsWhereItLeads)
{
    const struct
    {
        QString name;
        QString target;
    } cases[] = {
        {QStringLiteral("Felles"), root->FindDirectory(4)->GetPath()},
        {QStringLiteral("Søk i steder"),
         QStringLiteral("Søkeskjema for %1").arg(f->table(111)->DisplayName())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QString shownTarget;
        bool kindShown = true;
        whenModalShows([&](QWidget *dialog) {
            auto *target = field<QLineEdit>(dialog, QStringLiteral("Snarveg til"));
            // "(ingen)" marks a missing row, so a missing field is not mistaken for an empty one.
            shownTarget = target ? target->text() : QStringLiteral("(ingen)");
            kindShown = field<QComboBox>(dialog, QStringLiteral("Listetype")) != nullptr;
            // Cancelling closes the dialog without writing anything.
            buttonWithText(dialog, QStringLiteral("Avbryt"))->click();
        });
        properties(entry(5, c.name));
        EXPECT_EQ(shownTarget, c.target);
        EXPECT_FALSE(kindShown);
    }
}

} // namespace

namespace {

// "Ok" with a change the server refuses after one it took: the error passes
// on and the earlier change is undone, on the server and in the entry.
TEST_F(DBProperties, ARefusalOnOkUndoesTheChangesMadeBeforeIt)
{
    TKavDBSelectionDirectoryObject *own = root->FindDirectory(2);
    ASSERT_TRUE(own);
    const QString row = "select namn || '/' || modus || '/' || coalesce(katalogtype, 'ingen') "
                        "from kav_museum.lister__katalog where katalog_id = 2";
    const QString before = scalar(row);
    const int modeBefore = own->GetMode();
    // Preconditions so that the mode and type changes are visible if they were kept.
    ASSERT_NE(modeBefore, 4);
    ASSERT_EQ(own->GetDirectoryType(), QString());
    bool shown = false;
    whenModalShows([&](QWidget *dialog) {
        shown = true;
        auto *name = field<QLineEdit>(dialog, QStringLiteral("Navn"));
        auto *mode = field<QComboBox>(dialog, QStringLiteral("Modus"));
        auto *type = field<QComboBox>(dialog, QStringLiteral("Type"));
        ASSERT_TRUE(name && mode && type);
        name->setText(QStringLiteral("Mitt rot"));
        mode->setCurrentIndex(mode->findData(4));
        // Only an administrator makes a standard navigator.
        type->setCurrentIndex(type->findText(QStringLiteral("STANDARDNAVIGATOR")));
        ASSERT_GE(mode->currentIndex(), 0);
        ASSERT_GE(type->currentIndex(), 0);
        buttonWithText(dialog, QStringLiteral("Ok"))->click();
    });
    QString error;
    // If nothing is thrown, `error` stays empty and the check below fails.
    try {
        properties(own);
    } catch (const EKavError &e) {
        error = e.message();
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(error.contains(QStringLiteral("standardnavigator"))) << error.toStdString();
    // The name and mode written before the refusal are gone from the server, and the entry shows
    // its old values again.
    EXPECT_EQ(scalar(row), before);
    EXPECT_EQ(own->GetName(), QStringLiteral("Museumsbruker"));
    EXPECT_EQ(own->GetMode(), modeBefore);
    EXPECT_EQ(own->GetDirectoryType(), QString());
    EXPECT_FALSE(f->session()->inTransaction());
}

// A shortcut whose target lies outside what "Utvalg" shows the user (a
// directory of another user's, or a list in it, made private since): its
// "Snarveg til" stays empty, and the dialog still opens and closes.
TEST_F(DBProperties, AShortcutLeadingOutsideUtvalgShowsNoTarget)
{
    // The id comes back as text and is spliced into the later inserts.
    const QString hidden =
        scalar("insert into kav_museum.lister__katalog (forelder_id, namn, usr, modus) "
               "values (0, 'Administratorens egne', 'kav_admin', 0) returning katalog_id");
    const QString list =
        scalar("insert into kav_museum.lister__liste (katalog_id, namn, usr, modus, tabell_id, "
               "sporring) values (" +
               hidden + ", 'Skjult liste', 'kav_admin', 0, 111, '') returning liste_id");
    // Both shortcuts lie in kav_bruker's directory 2. One points at the hidden directory and one
    // at the hidden list.
    db.exec("insert into kav_museum.lister__liste (katalog_id, namn, usr, modus, snarvegtype, "
            "snarveg_til_katalog_id, snarveg_til_liste_id) values "
            "(2, 'Til skjult katalog', 'kav_bruker', 0, 'KATALOG', " +
            hidden +
            ", null), "
            "(2, 'Til skjult liste', 'kav_bruker', 0, 'LISTE', null, " +
            list + ")");
    for (const QString &name :
         {QStringLiteral("Til skjult katalog"), QStringLiteral("Til skjult liste")}) {
        SCOPED_TRACE(name.toStdString());
        // The starting value differs from both "(ingen)" and empty text, so a dialog that never
        // showed cannot pass.
        QString shownTarget = QStringLiteral("(ikke vist)");
        whenModalShows([&](QWidget *dialog) {
            auto *target = field<QLineEdit>(dialog, QStringLiteral("Snarveg til"));
            shownTarget = target ? target->text() : QStringLiteral("(ingen)");
            buttonWithText(dialog, QStringLiteral("Avbryt"))->click();
        });
        TKavDirectoryContentObject *shortcut = entry(2, name);
        ASSERT_TRUE(shortcut);
        EXPECT_NO_THROW(properties(shortcut));
        // An existing but empty "Snarveg til" is expected, not a missing row.
        EXPECT_EQ(shownTarget, QString());
    }
}

} // namespace
