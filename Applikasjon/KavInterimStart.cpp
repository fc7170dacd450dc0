#include "Applikasjon/KavInterimStart.h"

#include "Lib/Skjemasystem/Actions/Kav_Actions.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"
#include "Lib/Skjemasystem/Search/Fra_ApplicationInfo.h"
#include "Lib/Skjemasystem/Search/Kav_StandardBrowseImplementation.h"

namespace kav {

KavInterimStart::KavInterimStart(const LogonData &logon)
    : m_session(std::make_unique<PgSession>(logon))
{
    m_session->connect();
    m_package.SetSession(m_session.get());
    m_controller.ApplicationID = -1; // the standard application: every table
    m_controller.SetSession(m_session.get());
    m_controller.SetGenericOperationsPackage(&m_package);
    m_gui.SetMetaController(&m_controller);
    m_controller.SetGUIController(&m_gui);
    m_controller.SetActive(true);
    KavStartQuerySystem();
    // Browse requests of the controller open the search window.
    KavRegisterStandardBrowseImplementation();
    // A saved list of one table opens in the search window as a list window.
    KavInstallListWindow();
    // Tables with an information page get an "Info" page in their search window.
    KavInstallApplicationInfoPage();
    // Reference tables open in their editor.
    KavInstallReferenceTableEditor();
    // Copy, cut, paste, delete and the rest work by their keys in every
    // window (the main window's menus will hold them).
    KavAttachEditActionsToWindows();
}

KavInterimStart::~KavInterimStart()
{
    try {
        m_session->disconnect();
    } catch (...) {
        // Logging off at the end: nothing is left to tell the user.
    }
}

TKavMetaData_Table *KavInterimStart::FindTable(const QString &name) const
{
    return m_controller.MetaData()->FindFirstTableByName(name);
}

QString KavInterimStart::TableList() const
{
    IKAVMetaData &model = *m_controller.MetaData();
    QString list;
    for (int i = 0; i < model.GetTableCount(); ++i) {
        TKavMetaData_Table *table = model.GetTable(i);
        list += QStringLiteral("  %1  (%2)\n").arg(table->Name(), table->DisplayName());
    }
    return list;
}

} // namespace kav
