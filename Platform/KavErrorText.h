#pragma once

#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"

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

// The reason alone, for windows over packages that raise sentences written for
// the user (the lists, the user administration): a database error gives the
// server's primary message without the Norwegian sentence put above a refusal
// or the detail beneath; anything else gives KavErrorText.
inline QString KavReasonText(const std::exception &error)
{
    if (const auto *db = dynamic_cast<const DatabaseError *>(&error))
        if (!db->serverMessage().isEmpty())
            return db->serverMessage();
    return KavErrorText(error);
}

} // namespace kav
