#pragma once

// A lookup dialog for the storage services and the record without a window.

#include "Platform/KavExceptions.h"
#include "Viewers/Common/KavLookupDialog.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace kav::test {

// A lookup dialog that answers from a script and records how it was run.
class ScriptedLookup : public IKavLookupDialog
{
public:
    bool chosen = true;
    QVariantMap row;
    bool throwOnExecute = false;

    QString searchText;
    bool autoReturn = true;
    QList<bool> autoReturnAtExecute;
    int executed = 0;

    QString SearchText() const override { return searchText; }
    void SetSearchText(const QString &text) override { searchText = text; }
    bool AutoReturn() const override { return autoReturn; }
    void SetAutoReturn(bool on) override { autoReturn = on; }
    bool Execute() override
    {
        ++executed;
        autoReturnAtExecute << autoReturn;
        if (throwOnExecute)
            throw EKavError(QStringLiteral("søket feilet"));
        return chosen;
    }
    QVariant FieldValue(const QString &field) override { return row.value(field); }
};

} // namespace kav::test
