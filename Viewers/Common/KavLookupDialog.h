#pragma once

// What a reference lookup needs of its dialog: a search text, whether a
// single hit returns at once, running it, and a field of the chosen row. The
// search dialog implements it in the _ui library; tests answer it without a
// screen.

#include <QString>
#include <QVariant>

namespace kav {

class IKavLookupDialog
{
public:
    virtual ~IKavLookupDialog() = default;
    virtual QString SearchText() const = 0;
    virtual void SetSearchText(const QString &text) = 0;
    virtual bool AutoReturn() const = 0;
    virtual void SetAutoReturn(bool on) = 0;
    // Runs the dialog; true when the user chose a row.
    virtual bool Execute() = 0;
    // The value of `field` in the chosen row.
    virtual QVariant FieldValue(const QString &field) = 0;
};

} // namespace kav
