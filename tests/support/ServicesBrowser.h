#pragma once

// A viewer's host that offers its database services (none by default) and
// nothing else: no result to move through, nothing to show.

#include "Lib/Foundation/KAV_Basis.h"

#include <memory>

namespace kav::test {

class ServicesBrowser : public IKAVObjectViewerBrowser
{
public:
    explicit ServicesBrowser(std::shared_ptr<IKavDBServices> services = nullptr)
        : m_services(std::move(services))
    {}
    bool NextObject(bool) override { return false; }
    bool PreviousObject(bool) override { return false; }
    void BrowseObjects(const QStringList &) override {}
    std::shared_ptr<IKavDBServices> GetDBServices() override { return m_services; }

private:
    std::shared_ptr<IKavDBServices> m_services;
};

} // namespace kav::test
