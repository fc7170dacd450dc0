#pragma once

// The system-case viewers as the program gets them (see ViewerWindowFixture),
// with a scripted answer to every question they ask.

#include "Viewers/SystemSak/KavSystemSakViewerBase.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/ViewerWindowFixture.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace kav::test {

using Kind = TKavDatabaseActions::Kind;

class SystemSakFixture : public ViewerWindowFixture<TKavSystemSakViewerBase>
{
protected:
    // Types into a memo as the user does (each change goes to the field).
    static void type(QPlainTextEdit *Memo, const QString &Text)
    {
        ASSERT_NE(Memo, nullptr);
        Memo->setPlainText(Text);
    }

    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope{presenter};
};

} // namespace kav::test
