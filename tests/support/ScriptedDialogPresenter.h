#pragma once

// A dialog presenter for tests: answers each dialog from a script, in order,
// and keeps every request it was shown. Install it with
// kav::ScopedDialogPresenter; link the test with kav_foundation.

#include "Lib/Foundation/KavDialogPresenter.h"

#include <QList>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace kav::test {

class ScriptedDialogPresenter : public IKavDialogPresenter
{
public:
    // Answers the next dialog with `button`, ticking the hide box when asked.
    ScriptedDialogPresenter &answer(int button, bool suppress = false)
    {
        m_answers.push_back(KavDialogAnswer{button, suppress});
        return *this;
    }

    // Answers the next folder choice (std::nullopt: the user cancels).
    ScriptedDialogPresenter &chooseDirectory(std::optional<QString> dir)
    {
        m_directories.push_back(std::move(dir));
        return *this;
    }

    KavDialogAnswer present(const KavDialogRequest &request) override
    {
        shown.append(request);
        if (m_answers.empty()) {
            ADD_FAILURE() << "unexpected dialog: " << request.caption.toStdString() << " / "
                          << request.text.toStdString();
            return KavDialogAnswer{request.cancelIndex >= 0 ? request.cancelIndex : 0, false};
        }
        KavDialogAnswer a = m_answers.front();
        m_answers.pop_front();
        return a;
    }

    std::optional<QString> selectDirectory(const QString &caption, const QString &start) override
    {
        directoryStarts.append(start);
        if (m_directories.empty()) {
            ADD_FAILURE() << "unexpected folder choice: " << caption.toStdString();
            return std::nullopt;
        }
        auto dir = m_directories.front();
        m_directories.pop_front();
        return dir;
    }

    bool allAnswered() const { return m_answers.empty() && m_directories.empty(); }

    QList<KavDialogRequest> shown;
    QStringList directoryStarts;

private:
    std::deque<KavDialogAnswer> m_answers;
    std::deque<std::optional<QString>> m_directories;
};

} // namespace kav::test
