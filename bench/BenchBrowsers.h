#pragma once

// The viewer's host as a benchmark plays it: the database services to bind
// the viewer's datasets to and, for a run through objects, "Neste" over a
// list of ids.

#include "Lib/Foundation/KAV_Basis.h"

#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kav::bench {

// Offers the services and nothing else.
class ServicesBrowser : public IKAVObjectViewerBrowser
{
public:
    explicit ServicesBrowser(std::shared_ptr<IKavDBServices> services)
        : m_services(std::move(services))
    {}
    bool NextObject(bool) override { return false; }
    bool PreviousObject(bool) override { return false; }
    void BrowseObjects(const QStringList &) override {}
    std::shared_ptr<IKavDBServices> GetDBServices() override { return m_services; }

private:
    std::shared_ptr<IKavDBServices> m_services;
};

// Over a list of ids: "Neste" shows the next one in the attached viewer,
// until the list ends; Restart goes back to its start.
class ListBrowser : public ServicesBrowser
{
public:
    ListBrowser(std::shared_ptr<IKavDBServices> services, std::vector<std::string> ids)
        : ServicesBrowser(std::move(services)), m_ids(std::move(ids))
    {}
    void Attach(IKAVObjectViewer *viewer) { m_viewer = viewer; }
    void Restart() { m_next = 0; }
    bool NextObject(bool) override
    {
        if (m_next >= m_ids.size())
            return false;
        m_viewer->ShowObject(QString::fromStdString(m_ids[m_next++]), nullptr);
        return true;
    }

private:
    std::vector<std::string> m_ids;
    size_t m_next = 0;
    IKAVObjectViewer *m_viewer = nullptr;
};

} // namespace kav::bench
