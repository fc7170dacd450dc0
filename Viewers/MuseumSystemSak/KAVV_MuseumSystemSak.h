#pragma once

// The museum's system-case viewer: one case of the museum's register, with
// its own comment groups (Tosmer, DokSeksjonen, Quelbo), plain edits for
// status and category, and a pick list of responsible departments and
// projects that is the installation's own list (the table
// systemsak_ansvarlig beside the register). New cases come from the server
// package (NEW_SAK), which inserts the row; it stays the session's pending
// insert until "Lagre".

#include "Viewers/SystemSak/KavSystemSakViewerBase.h"

namespace kav {

class TKavMuseumSystemsak;

class TKAVV_MuseumSystemSak : public TKavSystemSakViewerBase
{
    Q_OBJECT

public:
    explicit TKAVV_MuseumSystemSak(QWidget *Owner = nullptr);

    TKavMuseumSystemsak *Package() const { return m_package; }
    // The statement of the responsible list.
    QString ResponsibleSql() const;

protected:
    // The base step (which binds the package too), the actions' texts, the
    // responsible list once (a failure is shown as "Problem under init: ..."
    // and the viewer goes on), then the case row is opened.
    void BrowserAssigned() override;
    void CreateNewObject(QString &ObjectID) override;

private:
    TKavMuseumSystemsak *m_package = nullptr;
    bool m_responsibleFilled = false;
};

} // namespace kav
