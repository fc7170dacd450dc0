#pragma once

// The report catalogue of a model: reports offered on rows of tables, run
// through server-side stylesheets. The model makes one and initialises it
// while it loads.

#include "Lib/KAV_DBServices.h"

#include <memory>

namespace kav {

class IKavReports
{
public:
    virtual ~IKavReports() = default;
    // Once per catalogue, with the model's database services.
    virtual void Initialize(const IKavDBServicesPtr &DBServices) = 0;
};

using IKavReportsPtr = std::shared_ptr<IKavReports>;

// The report catalogue a new model owns.
IKavReportsPtr KavCreateReports();

} // namespace kav
