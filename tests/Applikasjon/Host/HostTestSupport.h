#pragma once

// Helpers of the host tests: a host interface that records what modules ask
// of it, viewers without widgets, packages made of named viewer classes, and
// the program's trace read back from a file.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KAV_Application.h"
#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Platform/PgSession.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace kav::test {

// The whole program traces into a file of its own, set before anything
// traces (the trace reads its target once, on first use).
inline QString &hostTraceFile()
{
    static QTemporaryDir dir;
    static QString path = dir.filePath(QStringLiteral("trace.txt"));
    return path;
}

inline bool configureHostTrace()
{
    static const bool configured = [] {
        qputenv("KAV_TRACE", hostTraceFile().toUtf8());
        return true;
    }();
    return configured;
}

// The trace's lines without time, thread and indentation.
inline QStringList hostTraceLines()
{
    QFile file(hostTraceFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype bracket = line.indexOf(QLatin1String("] "));
        if (bracket >= 0)
            lines << line.mid(bracket + 2).trimmed();
    }
    return lines;
}

// Counts the trace lines equal to Line written after the trace had Since lines.
inline int hostTraceCount(const QString &Line, qsizetype Since = 0)
{
    return int(hostTraceLines().mid(Since).count(Line));
}

// A host that records the operation handlers modules bind; everything else
// is absent.
class RecordingApplication : public IKAVApplication
{
public:
    std::shared_ptr<IKAVPostOffice> GetPostOffice() override { return nullptr; }
    std::shared_ptr<IKAVMetaController> GetMetaController() override { return nullptr; }
    std::shared_ptr<IKAVMetaData> GetMetaData() override { return nullptr; }
    std::shared_ptr<IKavDirectoryController> GetDirectoryController() override { return nullptr; }
    IKAVViewerFactory &GetViewerFactory() override
    {
        KavRaiseInternalError(QStringLiteral("no factory in this test"));
    }
    std::shared_ptr<IKav_DBregister> GetDBRegister() override { return nullptr; }
    std::shared_ptr<IKavDBServices> GetDBServices() override { return nullptr; }
    std::unique_ptr<PgSession> CreateSession() override { return nullptr; }
    bool RegisterOperationHandler(const QString &OperationName,
                                  const std::shared_ptr<IKavOperationHandler> &Handler) override
    {
        bound.append(OperationName);
        handlers.push_back(Handler);
        return true;
    }
    void LogonSession(PgSession &) override {}
    void AddIdleHandler(const TKavIdleEvent &) override {}
    void RemoveIdleHandler(const TKavIdleEvent &) override {}

    QStringList bound;
    std::vector<std::shared_ptr<IKavOperationHandler>> handlers;
};

// A viewer without widgets that remembers how it was made.
class FakeViewer : public IKAVObjectViewer
{
public:
    FakeViewer(QString className, TKAV_MetaController *controller, int tableId)
        : className(std::move(className)), controller(controller), tableId(tableId)
    {}
    void ShowObject(const QString &, std::shared_ptr<IKAVObjectViewerArgument>) override {}
    void ClearObject(bool) override {}
    void CloseQuery(bool &) override {}
    QWidget *GetControl() override { return nullptr; }
    std::shared_ptr<IKAVObjectViewerBrowser> GetBrowser() override { return nullptr; }
    void SetBrowser(std::shared_ptr<IKAVObjectViewerBrowser>) override {}
    bool ShowNextObject() override { return false; }
    bool ShowPreviousObject() override { return false; }

    QString className;
    TKAV_MetaController *controller;
    int tableId;
};

// The viewers the fake classes made, owned here.
inline std::vector<std::unique_ptr<FakeViewer>> &madeViewers()
{
    static std::vector<std::unique_ptr<FakeViewer>> viewers;
    return viewers;
}

// A viewer class of that name making fake viewers.
inline TKavDynamicLoadViewerClass fakeViewerClass(const QString &name)
{
    return {name, [name](QWidget *, TKAV_MetaController *controller, int tableId) {
                madeViewers().push_back(std::make_unique<FakeViewer>(name, controller, tableId));
                return static_cast<IKAVObjectViewer *>(madeViewers().back().get());
            }};
}

// A package holding fake classes of those names.
inline TKavDynamicLoadPackagePtr fakePackage(const QStringList &classes)
{
    auto package = std::make_shared<TKavDynamicLoadPackage>();
    for (const QString &name : classes)
        package->AddViewer(fakeViewerClass(name));
    return package;
}

// The registry made afresh for one test and freed after it.
class ScopedViewerDefinitions
{
public:
    explicit ScopedViewerDefinitions(IKAVApplication &application,
                                     const QStringList &arguments = {})
    {
        InitializeViewerDefinitions(application, arguments);
    }
    ~ScopedViewerDefinitions() { FinalizeViewerDefinitions(); }
    ScopedViewerDefinitions(const ScopedViewerDefinitions &) = delete;
    ScopedViewerDefinitions &operator=(const ScopedViewerDefinitions &) = delete;
};

} // namespace kav::test
