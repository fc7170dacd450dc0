#pragma once

// Helpers of the meta-controller tests: a controller over a session of its
// own on a test database, activated for an application, a GUI controller
// that records what it was asked to open, and rows to hand to operations and
// reports.

#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QList>

#include <memory>

namespace kav::test {

// The rows `ids` of the table, as an operation or a report gets them.
inline IKavTableObjectIteratorPtr objectsOf(TKavMetaData_Table *table, const QStringList &ids)
{
    auto it = std::make_shared<TKavSimpleTableObjectIterator>();
    for (const QString &id : ids)
        it->Add(table, id);
    return it;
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
                               const QString &user = QStringLiteral("kav_admin"),
                               const QString &password = QString())
        : session(connectedSession(db, user, password))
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
