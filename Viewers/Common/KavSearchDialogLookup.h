#pragma once

// The search dialog as a lookup dialog (not owned: the form that holds the
// dialog keeps it).

#include "Viewers/Common/KavLookupDialog.h"

#include <QPointer>

namespace kav {

class TKavSearchDialog;

class TKavSearchDialogLookup : public IKavLookupDialog
{
public:
    explicit TKavSearchDialogLookup(TKavSearchDialog *dialog);

    QString SearchText() const override;
    void SetSearchText(const QString &text) override;
    bool AutoReturn() const override;
    void SetAutoReturn(bool on) override;
    bool Execute() override;
    QVariant FieldValue(const QString &field) override;

private:
    TKavSearchDialog *dialog() const;

    QPointer<TKavSearchDialog> m_dialog;
};

} // namespace kav
