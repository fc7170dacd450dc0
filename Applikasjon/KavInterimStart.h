#pragma once

// What the program needs to open a search window before its own start-up and
// main window exist: one logged-on session, the meta controller of the
// standard application over it, the query system started and the standard
// browse implementation registered (so the controller's BrowseTable opens the
// search window). The program (`kav --search TABLE`) and the screenshot tool
// use it; the real start-up replaces both.

#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Platform/PgSession.h"

#include <QString>

#include <memory>

namespace kav {

class KavInterimStart
{
public:
    // Logs on with Logon (empty parts come from libpq's environment) and loads
    // the metadata; errors pass on.
    explicit KavInterimStart(const LogonData &logon);
    // Logs off normally (pending work is committed).
    ~KavInterimStart();

    TKAV_DOAMetaController &Controller() { return m_controller; }
    // The table of that name (first match), or null.
    TKavMetaData_Table *FindTable(const QString &name) const;
    // Every table's name and display name, one per line.
    QString TableList() const;

private:
    std::unique_ptr<PgSession> m_session;
    TKavOraclePackage m_package;
    TKAVStandardGUIController m_gui;
    TKAV_DOAMetaController m_controller;
};

} // namespace kav
