/*
 * Adapts the search dialog to IKavLookupDialog by forwarding each call unchanged; FieldValue maps
 * to GetFieldValue.
 */
#include "Viewers/Common/KavSearchDialogLookup.h"

#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Platform/KavExceptions.h"

namespace kav {

TKavSearchDialogLookup::TKavSearchDialogLookup(TKavSearchDialog *dialog) : m_dialog(dialog)
{
    KAV_ASSERT(dialog, "TKavSearchDialogLookup: no dialog");
}

// The QPointer becomes null once the owning form destroys the dialog, so every forwarded call
// asserts here that the dialog still exists.
TKavSearchDialog *TKavSearchDialogLookup::dialog() const
{
    KAV_ASSERT(m_dialog, "TKavSearchDialogLookup: the dialog is gone");
    return m_dialog.data();
}

QString TKavSearchDialogLookup::SearchText() const
{
    return dialog()->SearchText();
}

void TKavSearchDialogLookup::SetSearchText(const QString &text)
{
    dialog()->SetSearchText(text);
}

bool TKavSearchDialogLookup::AutoReturn() const
{
    return dialog()->AutoReturn();
}

void TKavSearchDialogLookup::SetAutoReturn(bool on)
{
    dialog()->SetAutoReturn(on);
}

bool TKavSearchDialogLookup::Execute()
{
    return dialog()->Execute();
}

QVariant TKavSearchDialogLookup::FieldValue(const QString &field)
{
    return dialog()->GetFieldValue(field);
}

} // namespace kav
