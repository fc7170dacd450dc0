#pragma once

// Small helpers shared by the test programs (header only; the programs that
// include it link kav_platform, as they all do).

#include "Platform/KavExceptions.h"

#include <QString>

#include <functional>
#include <ostream>

// Readable QString values in GoogleTest's failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace kav::test {

// The message of the error `f` raises, so a test can check what the user is
// told; "<no error>" when it raises none.
inline QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EKavError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("<std::exception> ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace kav::test
