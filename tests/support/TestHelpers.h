#pragma once

// Small helpers shared by the test programs (header only; the programs that
// include it link kav_platform, as they all do).

#include "Platform/KavExceptions.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <ostream>

// Readable QString values in GoogleTest's failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Rectangles and points too (GoogleTest finds a printer beside the type only,
// here in the global namespace).
inline void PrintTo(const QRect &r, std::ostream *os)
{
    *os << '(' << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height() << ')';
}

inline void PrintTo(const QPoint &p, std::ostream *os)
{
    *os << '(' << p.x() << ',' << p.y() << ')';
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
