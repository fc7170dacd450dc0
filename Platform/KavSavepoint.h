#pragma once

#include <QString>

#include <type_traits>
#include <utility>

namespace kav {

// The savepoint guard of PgSession::withSavepoint and of the database
// services (KavWithSavepoint): sets the savepoint `name` on `target` (which
// has savepoint, rollbackToSavepoint and releaseSavepoint), runs `work`, and
// releases the savepoint when it succeeds, so none is left behind. When
// `work` throws, what it wrote is rolled back to the savepoint (the work
// before it stays), the savepoint released, and work's own error raised; a
// rollback that fails too, as on a lost connection, has lost the work anyway.
template<class Target, class F>
auto KavRunInSavepoint(Target &target, const QString &name, F &&work)
{
    target.savepoint(name);
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            target.releaseSavepoint(name);
        } else {
            auto result = work();
            target.releaseSavepoint(name);
            return result;
        }
    } catch (...) {
        try {
            target.rollbackToSavepoint(name);
            target.releaseSavepoint(name);
        } catch (...) {
        }
        throw;
    }
}

} // namespace kav
