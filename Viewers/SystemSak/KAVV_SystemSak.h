#pragma once

// The general system-case viewer: one case of the general register, with
// pick lists for status, category and responsible party filled from the
// stored cases, and three comment groups (user, subject expert, developer)
// whose titles, like the objects memo's caption, are the display names of
// their fields in the metadata when those are set.
//
// A new case takes the next number of the table's sequence (SEKVENS), so two
// users making cases at once get two numbers, and is inserted registered
// today; it stays the session's pending insert until "Lagre".

#include "Viewers/SystemSak/KavSystemSakViewerBase.h"

namespace kav {

class TKAVV_SystemSak : public TKavSystemSakViewerBase
{
    Q_OBJECT

public:
    explicit TKAVV_SystemSak(QWidget *Owner = nullptr);

    // The pick-list statements, in the order they fill their lists.
    QString ResponsibleSql() const;
    QString StatusSql() const;
    QString CategorySql() const;

protected:
    // The base step; then, guarded (a problem is shown as "Problem under
    // init: ..." and the rest of this step is skipped): the captions from the
    // metadata, the actions' texts and the pick lists (added to what they
    // hold). Then the case row is opened.
    void BrowserAssigned() override;
    void CreateNewObject(QString &ObjectID) override;

private:
    void captionsFromMetadata();
    void fillPickLists();
    QString tableName() const;
};

} // namespace kav
