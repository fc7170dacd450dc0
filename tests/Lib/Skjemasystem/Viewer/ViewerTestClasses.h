#pragma once

// The viewer classes and the browser of the base frame's tests (a header of
// its own, so that the meta-objects are generated with the test program).

#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"

#include <QList>

#include <functional>
#include <memory>

namespace kav::test {

// What a browser was asked.
struct BrowserLog
{
    QList<bool> next;     // SkipSameObject of each NextObject
    QList<bool> previous; // SkipSameObject of each PreviousObject
    bool answer = true;
    bool destroyed = false;
};

class FakeBrowser : public IKAVObjectViewerBrowser
{
public:
    explicit FakeBrowser(std::shared_ptr<BrowserLog> log, IKavDBServicesPtr services = nullptr)
        : m_log(std::move(log)), m_services(std::move(services))
    {}
    ~FakeBrowser() override
    {
        m_log->destroyed = true;
        DebugWindow().Print(QStringLiteral("browser gone"));
    }
    bool NextObject(bool SkipSameObject) override
    {
        m_log->next.append(SkipSameObject);
        return m_log->answer;
    }
    bool PreviousObject(bool SkipSameObject) override
    {
        m_log->previous.append(SkipSameObject);
        return m_log->answer;
    }
    void BrowseObjects(const QStringList &) override {}
    IKavDBServicesPtr GetDBServices() override { return m_services; }

private:
    std::shared_ptr<BrowserLog> m_log;
    IKavDBServicesPtr m_services;
};

// A viewer class that records the base's calls into its hooks.
class TTestViewer : public TKavObjectViewerFrame
{
    Q_OBJECT

public:
    explicit TTestViewer(QWidget *Owner) : TKavObjectViewerFrame(Owner, staticMetaObject) {}
    ~TTestViewer() override
    {
        if (onDestroy)
            onDestroy(this);
    }

    int browserAssigned = 0;
    IKavDBServicesPtr servicesWhenAssigned;
    // The table as the override saw it after calling the base.
    TKavMetaData_Table *tableAfterBase = nullptr;
    std::function<void(TTestViewer *)> onDestroy;

protected:
    void BrowserAssigned() override
    {
        ++browserAssigned;
        servicesWhenAssigned = GetDBServices();
    }
    void InitForTable(TKAV_MetaController *MetaController, int TableID) override
    {
        TKavObjectViewerFrame::InitForTable(MetaController, TableID);
        tableAfterBase = Table();
    }
};

// A viewer class that does not hand its meta-object to the base: made
// through CreateForTable it is still named after itself.
class TForgetfulViewer : public TKavObjectViewerFrame
{
    Q_OBJECT

public:
    using TKavObjectViewerFrame::TKavObjectViewerFrame;
};

} // namespace kav::test
