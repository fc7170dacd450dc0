/*
 * Implements the general library's base services. L1Trace hands each line to a sink function held
 * in an atomic pointer and falls back to a default that logs only warnings. The wait cursor keeps
 * one nesting count that is changed only on the GUI thread; turn-offs from other threads are
 * queued to that thread. The error helpers compose texts and throw, and L1CheckPrecondition also
 * shows an error box when it runs on the GUI thread. L1VarToBool reduces a variant to a boolean.
 */
#include "Lib/Foundation/L1basis.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QThread>

#include <atomic>

namespace kav {

// ---------------------------------------------------------------- tracing

namespace {

// Null stands for the default sink. The pointer is atomic, so L1SetTraceSink and L1Trace can run
// on different threads without a lock.
std::atomic<L1TraceSink> traceSink{nullptr};

void defaultTraceSink(L1TraceKind kind, const QString &text)
{
    if (kind == L1TraceKind::Warning)
        qWarning().noquote() << text;
}

} // namespace

L1TraceSink L1SetTraceSink(L1TraceSink sink)
{
    // exchange returns the previous sink in the same atomic step, so a caller can put it back
    // later.
    return traceSink.exchange(sink);
}

void L1Trace(L1TraceKind kind, const QString &text) noexcept
{
    try {
        // The sink is loaded once per call, so a concurrent swap gives this line either the whole
        // old sink or the whole new one.
        L1TraceSink sink = traceSink.load();
        (sink ? sink : defaultTraceSink)(kind, text);
    } catch (...) {
        // Tracing must never end an operation.
    }
}

// ---------------------------------------------------------------- wait cursor

namespace detail {

bool onGuiThread() noexcept
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no GUI thread, so every wait-cursor call does
    // nothing.
    return app && QThread::currentThread() == app->thread();
}

bool WaitCount::turnOn()
{
    if (!onGuiThread())
        return false;
    ++m_count;
    // The override cursor is pushed once per nesting, and only under a QGuiApplication;
    // m_overridden records the push so that restoring pops exactly one.
    if (!m_overridden && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_overridden = true;
    }
    return true;
}

void WaitCount::turnOff() noexcept
{
    if (!onGuiThread())
        return;
    if (m_count <= 0) {
        // A turn-off without its turn-on is a bug of the caller; the count
        // stays at zero so that later pairs still work.
        L1Trace(L1TraceKind::Warning, m_unbalancedText);
        return;
    }
    // Only the last turn-off restores the cursor: on, on, off leaves the count at 1 and the
    // hour-glass shown.
    if (--m_count == 0)
        restoreDefaultCursor();
}

void WaitCount::restoreDefaultCursor() noexcept
{
    if (!onGuiThread() || !m_overridden)
        return;
    // The flag is cleared before the pop, so a later RestoreDefaultCursor or final turnOff does
    // not pop a second time.
    m_overridden = false;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void WaitCount::turnOffFromAnyThread() noexcept
{
    if (onGuiThread()) {
        turnOff();
        return;
    }
    // A token taken on the GUI thread and released on another one: the count
    // belongs to the GUI thread, so the turn-off goes there.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        try {
            // The call is queued to the application's thread, where turnOff passes its GUI-thread
            // check. Any exception from posting is swallowed, because this function is noexcept.
            QMetaObject::invokeMethod(
                app, [this] { turnOff(); }, Qt::QueuedConnection);
        } catch (...) {
        }
    }
}

} // namespace detail

detail::WaitCount &TL1WaitCursor::count()
{
    // Created on first use, with the text reported when a turn-off comes without a turn-on.
    static detail::WaitCount instance(
        L1PreconditionText(QStringLiteral("TL1WaitCursor.TurnOff"),
                           QStringLiteral("unbalanced On Off\n(Too many offs)")));
    return instance;
}

// ---------------------------------------------------------------- errors

QString L1InternalErrorText(const QString &msg, const QString &where)
{
    QString text = QStringLiteral("Intern feil: \n\n") + msg +
                   QStringLiteral("\n\nVennligst kontakt support dersom dette er uventet.");
    if (!where.isEmpty())
        text += QStringLiteral("\nProblemet oppstod i: ") + where;
    return text;
}

void L1RaiseInternalError(const QString &msg, const QString &where)
{
    // where is passed on separately, so the exception carries the location apart from the composed
    // message.
    throw EKavInternalError(L1InternalErrorText(msg, where), where);
}

void L1NotImplemented(const QString &className, const QString &methodName)
{
    // The second argument, ClassName.MethodName, names the missing override apart from the
    // message.
    throw EKavError(
        QStringLiteral("The following class is not completely implemented: ") + className +
            QStringLiteral("\n\nThe following method must be overriden to make the class "
                           "function as expected:\n") +
            methodName + QStringLiteral("\n\nThis is a bug!\n\nContact support!"),
        className + QLatin1Char('.') + methodName);
}

QString L1PreconditionText(const QString &where, const QString &text)
{
    return QStringLiteral("Precondition violated in: ") + where +
           QStringLiteral("\n\nThe following condition was not satisfied:\n") + text +
           QStringLiteral("\n\nThis is most likely a bug!\n\n"
                          "Contact support if this event is utterly surprising!");
}

void L1CheckPrecondition(bool condition, const QString &where, const QString &text,
                         std::source_location location)
{
    if (condition)
        return;
    const QString message = L1PreconditionText(where, text);
    // The box is shown before the throw, so the user sees the message even when a caller catches
    // the EKavAssertion.
    if (detail::onGuiThread()) {
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, message));
    }
    // location defaults to std::source_location::current() at the call, so the file and line are
    // those of the caller.
    throw EKavAssertion(message, location.file_name(), int(location.line()));
}

// ---------------------------------------------------------------- values

bool L1VarHasValue(const QVariant &v)
{
    return v.isValid() && !v.isNull();
}

bool L1VarToBool(const QVariant &v)
{
    if (!L1VarHasValue(v))
        return false;
    // Numeric types compare as numbers: 1 and 1.0 give true, while 2 and 1.5 give false.
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        // A number compares with "1" as a number.
        return v.toDouble() == 1.0;
    // Every other type goes through toString: the text "1" gives true, and " 1" or "true" give
    // false.
    default: return v.toString() == QLatin1String("1");
    }
}

} // namespace kav
