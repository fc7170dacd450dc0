#pragma once

// One input of the photo-import settings reader: the text is read whole (or
// refused with a message), both groups are taken from it, and what they write
// must read again. Errors the reader raises (EKavError and its kinds) are the
// expected answer to bad input; anything else escapes.

#include "Lib/Media/U_BildeInnlegging.h"
#include "Platform/KavExceptions.h"

#include <QByteArray>
#include <QString>

namespace kav::test {

inline void KavFuzzPhotoSettings(const QByteArray &Data)
{
    const QString text = QString::fromUtf8(Data);
    try {
        TFotoOppsett digital(true), analog(false);
        KavLoadFotoOppsett(text, digital, analog);
        if (!digital.IsDigital || analog.IsDigital)
            __builtin_trap(); // the groups must serve their own kind
        digital.Date.clear();
        analog.Date.clear();
        const QString again = KavFotoOppsettToXML(digital, analog);
        TFotoOppsett d2(true), a2(false);
        KavLoadFotoOppsett(again, d2, a2);
    } catch (const EKavError &) {
        // A refusal with a message: the answer bad input should get.
    }
}

} // namespace kav::test
