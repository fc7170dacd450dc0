#pragma once

// The general library's base: the wait cursor with its tokens, the raisers of
// internal errors, unimplemented methods and preconditions, value helpers,
// list helpers, and the hook through which the library traces.

#include <QString>
#include <QVariant>

#include <source_location>
#include <utility>

namespace kav {

// ---------------------------------------------------------------- tracing

// What a trace line is. The library only writes Print and Warning lines; the
// debug-trace client installs the sink that carries them on.
enum class L1TraceKind { Print, Warning };
using L1TraceSink = void (*)(L1TraceKind kind, const QString &text);

// Installs the sink (null: the default, which drops Print and logs Warning
// with qWarning) and returns the previous one. Safe from any thread.
L1TraceSink L1SetTraceSink(L1TraceSink sink);
// Never throws.
void L1Trace(L1TraceKind kind, const QString &text) noexcept;

// ---------------------------------------------------------------- wait cursor

namespace detail {

// The nesting count behind a wait cursor and what it does to the screen
// cursor. Main thread only: elsewhere it does nothing, so worker threads can
// run code that takes wait tokens. An unbalanced turn-off is reported once
// (through the trace, as a warning) and the count stays at zero.
class WaitCount
{
public:
    // `unbalancedText` is the report of a turn-off without a turn-on.
    explicit WaitCount(QString unbalancedText) : m_unbalancedText(std::move(unbalancedText)) {}

    int count() const { return m_count; }
    bool turnOn(); // false (nothing done) off the GUI thread
    void turnOff() noexcept;
    void restoreDefaultCursor() noexcept;

    // Turn-off from any thread: off the GUI thread it is posted to it.
    void turnOffFromAnyThread() noexcept;

private:
    QString m_unbalancedText;
    int m_count = 0;
    bool m_overridden = false; // this count has pushed an override cursor
};

// True on the thread of the application object (false without one).
bool onGuiThread() noexcept;

// One reference of a wait token: each live copy keeps the hour-glass on.
template<class Owner>
class WaitReference
{
public:
    WaitReference() = default;
    WaitReference(const WaitReference &other) : m_armed(other.m_armed && Owner::count().turnOn()) {}
    WaitReference(WaitReference &&other) noexcept : m_armed(std::exchange(other.m_armed, false)) {}
    WaitReference &operator=(const WaitReference &other)
    {
        if (this != &other) {
            WaitReference copy(other);
            swap(copy);
        }
        return *this;
    }
    WaitReference &operator=(WaitReference &&other) noexcept
    {
        WaitReference moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~WaitReference() { release(); }

    // Whether this reference holds the cursor on (false when it was made off
    // the GUI thread, moved from or released).
    bool isActive() const { return m_armed; }
    void release() noexcept
    {
        if (std::exchange(m_armed, false))
            Owner::count().turnOffFromAnyThread();
    }
    // Shows the default cursor at once; the count is left as it is.
    void RestoreDefaultCursor() const { Owner::count().restoreDefaultCursor(); }

protected:
    struct Take
    {};
    explicit WaitReference(Take) : m_armed(Owner::count().turnOn()) {}

private:
    void swap(WaitReference &other) noexcept { std::swap(m_armed, other.m_armed); }
    bool m_armed = false;
};

} // namespace detail

class TL1WaitCursor;

// A token of the general library's wait cursor. Copying takes one more
// reference (one more turn-on), destroying releases it.
class TL1WaitCursorProcess : public detail::WaitReference<TL1WaitCursor>
{
    friend class TL1WaitCursor;
    using WaitReference::WaitReference;
};

// The general library's wait cursor: one global nesting count.
class TL1WaitCursor
{
public:
    static detail::WaitCount &count();

    static void TurnOn() { count().turnOn(); }
    static void TurnOff() { count().turnOff(); }
    static int Count() { return count().count(); }
    static TL1WaitCursorProcess CreateProcess()
    {
        return TL1WaitCursorProcess(TL1WaitCursorProcess::Take{});
    }
};

// ---------------------------------------------------------------- errors

// Raises EKavInternalError: "Intern feil: ", two line breaks, Msg, two line
// breaks, "Vennligst kontakt support dersom dette er uventet." and, when Where
// is given, a line break, "Problemet oppstod i: " and Where.
[[noreturn]] void L1RaiseInternalError(const QString &msg, const QString &where = QString());

// The text of the internal error (shared with KavRaiseInternalError).
QString L1InternalErrorText(const QString &msg, const QString &where);

// Raises EKavError telling that ClassName does not override MethodName.
[[noreturn]] void L1NotImplemented(const QString &className, const QString &methodName);

// Nothing when `condition` holds. Otherwise the precondition message is shown
// in an error box (only on the GUI thread; elsewhere nobody may show a dialog)
// and raised as EKavAssertion carrying the caller's file and line.
void L1CheckPrecondition(bool condition, const QString &where, const QString &text,
                         std::source_location location = std::source_location::current());

// The text of a failed precondition.
QString L1PreconditionText(const QString &where, const QString &text);

// ---------------------------------------------------------------- values

inline QString L1Iif(bool condition, const QString &a, const QString &b)
{
    return condition ? a : b;
}

// A variant holds a value unless it is invalid (Empty) or null (Null).
bool L1VarHasValue(const QVariant &v);
// False for Null and Empty; otherwise whether the value compares equal to "1"
// (so the integer 1 and the text "1" are true, the text "true" is not).
bool L1VarToBool(const QVariant &v);

// ---------------------------------------------------------------- lists

// Lists of texts with an owned object per item: any container of pairs whose
// second member is an owning raw pointer (e.g. QList<QPair<QString, T *>>).

// Deletes every item's object, then clears the list; a null list is ignored.
template<class List>
void L1ClearStringsObjects(List *list)
{
    if (!list)
        return;
    for (auto &item : *list) {
        delete item.second;
        item.second = nullptr;
    }
    list->clear();
}

// Deletes every item's object, then the list; a null list is ignored.
template<class List>
void L1FreeStringsAndObjects(List *list)
{
    L1ClearStringsObjects(list);
    delete list;
}

// Deletes every item (owning raw pointers), then the list; a null list is ignored.
template<class List>
void L1FreeListAndObjects(List *list)
{
    if (!list)
        return;
    for (auto *item : *list)
        delete item;
    delete list;
}

} // namespace kav
