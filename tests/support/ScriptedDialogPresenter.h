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
        const std::optional<QString> dir = m_directories.front();
        m_directories.pop_front();
        if (!dir)
            return std::nullopt;
        return *dir;
    }

    // Answers the next save-file choice with a path and the filter picked
    // (std::nullopt: the user cancels).
    ScriptedDialogPresenter &chooseSaveFile(std::optional<QString> path,
                                            const QString &filter = QString())
    {
        m_saveFiles.push_back({std::move(path), filter});
        return *this;
    }

    // Answers the next choice of one file to open (std::nullopt: cancel).
    ScriptedDialogPresenter &chooseOpenFile(std::optional<QString> path)
    {
        m_openFiles.push_back(path ? QStringList{*path} : QStringList{});
        return *this;
    }

    // Answers the next choice of several files (empty: the user cancels).
    ScriptedDialogPresenter &chooseOpenFiles(QStringList paths)
    {
        m_openFiles.push_back(std::move(paths));
        return *this;
    }

    std::optional<QString> selectOpenFile(const QString &caption, const QString &start,
                                          const QStringList &filters) override
    {
        const QStringList files = nextOpenFiles(caption, start, filters);
        if (files.isEmpty())
            return std::nullopt;
        return files.constFirst();
    }

    QStringList selectOpenFiles(const QString &caption, const QString &start,
                                const QStringList &filters) override
    {
        return nextOpenFiles(caption, start, filters);
    }

    // Answers the next input box (std::nullopt: the user cancels).
    ScriptedDialogPresenter &typeText(std::optional<QString> text)
    {
        m_texts.push_back(std::move(text));
        return *this;
    }

    std::optional<QString> selectSaveFile(const QString &caption, const QString &start,
                                          const QStringList &filters, const QString &defaultSuffix,
                                          QString *chosenFilter) override
    {
        Q_UNUSED(start);
        Q_UNUSED(defaultSuffix);
        saveFileFilters.append(filters.join(QStringLiteral(";;")));
        if (m_saveFiles.empty()) {
            ADD_FAILURE() << "unexpected save-file choice: " << caption.toStdString();
            return std::nullopt;
        }
        auto [path, filter] = m_saveFiles.front();
        m_saveFiles.pop_front();
        if (chosenFilter)
            *chosenFilter = filter.isEmpty() && !filters.isEmpty() ? filters.first() : filter;
        return path;
    }

    std::optional<QString> inputText(const QString &caption, const QString &prompt,
                                     const QString &initial) override
    {
        inputPrompts.append(caption + QStringLiteral(" / ") + prompt);
        inputInitials.append(initial);
        if (m_texts.empty()) {
            ADD_FAILURE() << "unexpected input box: " << caption.toStdString() << " / "
                          << prompt.toStdString();
            return std::nullopt;
        }
        auto text = m_texts.front();
        m_texts.pop_front();
        return text;
    }

    bool allAnswered() const
    {
        return m_answers.empty() && m_directories.empty() && m_saveFiles.empty() &&
               m_texts.empty() && m_openFiles.empty();
    }

    QList<KavDialogRequest> shown;
    QStringList directoryStarts;
    QStringList saveFileFilters; // the filters of each save-file choice, ";;"-joined
    QStringList inputPrompts;    // "caption / prompt" of each input box
    QStringList inputInitials;   // the text each input box started with
    QStringList openFileStarts;  // where each open-file choice started
    QStringList openFileFilters; // the filters of each open-file choice, ";;"-joined

private:
    QStringList nextOpenFiles(const QString &caption, const QString &start,
                              const QStringList &filters)
    {
        openFileStarts.append(start);
        openFileFilters.append(filters.join(QStringLiteral(";;")));
        if (m_openFiles.empty()) {
            ADD_FAILURE() << "unexpected open-file choice: " << caption.toStdString();
            return {};
        }
        QStringList files = m_openFiles.front();
        m_openFiles.pop_front();
        return files;
    }

    std::deque<QStringList> m_openFiles;
    std::deque<KavDialogAnswer> m_answers;
    std::deque<std::optional<QString>> m_directories;
    std::deque<std::pair<std::optional<QString>, QString>> m_saveFiles;
    std::deque<std::optional<QString>> m_texts;
};

} // namespace kav::test
