#pragma once

// The operation system: operations on rows that the metadata offers, with the
// handlers that viewer modules bind to them by name. The model makes one and
// loads it while it loads itself.

#include "Lib/L1DBBasis.h"

#include <memory>

namespace kav {

class IKAVMetaData;

class IKavOperationSystem
{
public:
    virtual ~IKavOperationSystem() = default;
    // Reads the operations of the application's tables (SKJEMA__OPERASJON).
    virtual void LoadFromDatabase(const IKAVDatabaseConnectionPtr &Connection, IKAVMetaData *MetaData,
                                  int ApplicationID) = 0;
};

using IKavOperationSystemPtr = std::shared_ptr<IKavOperationSystem>;

// The operation system a new model owns.
IKavOperationSystemPtr KavCreateOperationSystem();

} // namespace kav
