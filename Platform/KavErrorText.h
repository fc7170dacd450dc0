#pragma once

#include "Platform/KavExceptions.h"

#include <QString>

#include <exception>

namespace kav {

// The text an exception shows the user: the system's own message for its own
// exceptions (database errors included), otherwise what() read as UTF-8
// (std::string carries UTF-8 here, from the driver as from QString).
inline QString KavErrorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const EKavError *>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

} // namespace kav
