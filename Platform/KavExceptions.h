#pragma once

#include <QString>

#include <stdexcept>

namespace kav {

// Base of the system's own exceptions. The message is the text the user sees
// (Norwegian where the system speaks Norwegian); `place` is where it arose,
// by custom "Class.Operation" or "file:line".
class EKavError : public std::runtime_error
{
public:
    explicit EKavError(const QString &message, const QString &place = QString())
        : std::runtime_error(message.toStdString()), m_message(message), m_place(place)
    {}

    const QString &message() const noexcept { return m_message; }
    const QString &place() const noexcept { return m_place; }

private:
    QString m_message;
    QString m_place;
};

// The silent abort: ends an operation at the user's request without a message.
// The application's error display swallows it.
class EKavAbort : public EKavError
{
public:
    EKavAbort() : EKavError(QStringLiteral("Operasjon avbrutt.")) {}
};

// An internal error ("Intern feil: ..."): something the program did not expect.
class EKavInternalError : public EKavError
{
public:
    using EKavError::EKavError;
};

// A failed precondition, carrying the source file and line. It ends the
// operation, never the process.
class EKavAssertion : public EKavError
{
public:
    EKavAssertion(const QString &message, const char *file, int line)
        : EKavError(message, QStringLiteral("%1:%2").arg(QString::fromUtf8(file)).arg(line)),
          m_file(file), m_line(line)
    {}

    const char *file() const noexcept { return m_file; }
    int line() const noexcept { return m_line; }

private:
    const char *m_file;
    int m_line;
};

} // namespace kav

// Checks a precondition; throws kav::EKavAssertion with file and line when it fails.
#define KAV_ASSERT(cond, msg)                                                                      \
    do {                                                                                           \
        if (!(cond))                                                                               \
            throw ::kav::EKavAssertion(QString(msg), __FILE__, __LINE__);                          \
    } while (0)
