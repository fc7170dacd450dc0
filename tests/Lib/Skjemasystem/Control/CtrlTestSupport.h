#pragma once

// Helpers of the meta-controller tests: a controller over a session of its
// own on a test database, activated for an application, and a GUI controller
// that records what it was asked to open.

#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"

#include <QList>

#include <memory>

namespace kav::test {

inline std::unique_ptr<PgSession> connectSession(const TestDatabase &db,
                                                 const QString &user = QStringLiteral("kav_admin"))
{
    LogonData logon;
    logon.user = user;
    logon.database = db.logonDatabase();
    auto session = std::make_unique<PgSession>(logon);
    session->connect();
    return session;
}

// A GUI controller that opens nothing and keeps each request; a test may
// set the browser the "window" registers.
class RecordingGUIController : public TKAVStandardGUIController
{
public:
    RecordingGUIController()
    {
        OnBrowseTable = [this](const IKavBrowseTableArgumentsPtr &arguments) {
            requests.append(arguments);
            if (browser)
                arguments->SetObjectViewerBrowser(browser);
        };
    }
    QList<IKavBrowseTableArgumentsPtr> requests;
    IKAVObjectViewerBrowserPtr browser;
};

// A controller over its own session, with the generic package and a
// recording GUI controller; activated unless told otherwise.
struct ControllerFixture
{
    explicit ControllerFixture(const TestDatabase &db, int applicationID = -1, bool activate = true,
                               const QString &user = QStringLiteral("kav_admin"))
        : session(connectSession(db, user))
    {
        controller = std::make_unique<TKAV_DOAMetaController>();
        controller->ApplicationID = applicationID;
        controller->SetSession(session.get());
        controller->SetGenericOperationsPackage(&package);
        package.SetSession(session.get());
        gui.SetMetaController(controller.get());
        controller->SetGUIController(&gui);
        if (activate)
            controller->SetActive(true);
    }
    ~ControllerFixture() { controller.reset(); }

    IKAVMetaData &model() const { return *controller->MetaData(); }
    TKavMetaData_Table *table(int id) const { return model().FindTableByID(id); }

    std::unique_ptr<PgSession> session;
    TKavOraclePackage package;
    RecordingGUIController gui;
    std::unique_ptr<TKAV_DOAMetaController> controller;
};

} // namespace kav::test
