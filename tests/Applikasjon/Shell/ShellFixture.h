#pragma once

// What the shell's tests share: the program started on a fresh copy of the
// demo database as a demo user, with the dialogs answered from a script.

#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/KAVF_FMain.h"
#include "Applikasjon/KAVF_UApplicationUnits.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace kav {
class TfrmObjektRedigering;
}

namespace kav::test {

class ShellTest : public ::testing::Test
{
protected:
    ShellTest();
    ~ShellTest() override;

    // The switches of a logon as `user` on the test database (the password
    // comes from libpq's password file), then `extra`.
    QStringList logonArguments(const QString &user = QStringLiteral("kav_bruker"),
                               const QStringList &extra = {}) const;
    // Starts the program as start-up does; the main window is shown when it
    // was made.
    TKavProgram &start(const QStringList &arguments);
    TKavProgram &start() { return start(logonArguments()); }
    // Closes the main window (its close rules and settings) and ends the
    // program as main() does.
    void stop();

    // The search window of the active sub-window (null when it is not one).
    TfrmObjektRedigering *activeSearchWindow() const;
    // Opens a table's search window from the start menu; answers it.
    // The table by the checked lookup: a name several schemas share needs its schema.
    TfrmObjektRedigering *openFromStartMenu(const QString &TableName,
                                            const QString &Schema = QString());

    std::unique_ptr<TestDatabase> m_db;
    std::shared_ptr<ScriptedDialogPresenter> m_presenter;
    std::unique_ptr<ScopedDialogPresenter> m_scoped;
    TKavProgram m_program;
};

// Waits (turning the event loop) until `done` answers true; false after
// about 20 seconds.
bool waitUntil(const std::function<bool()> &done);

} // namespace kav::test
