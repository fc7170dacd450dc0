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

// One step of work on `target`'s transaction, undone as a whole when it
// throws: inside an open transaction under the savepoint `name` (as
// KavRunInSavepoint: the work before the step stays); outside one, in a
// transaction of its own, rolled back. Nothing is committed: whoever owns the
// transaction commits it. `target` has inTransaction and rollback besides the
// savepoint calls; an undo that fails too leaves work's own error to raise.
template<class Target, class F>
auto KavRunInSavepointOrTransaction(Target &target, const QString &name, F &&work)
{
    if (target.inTransaction())
        return KavRunInSavepoint(target, name, std::forward<F>(work));
    try {
        return work();
    } catch (...) {
        try {
            target.rollback();
        } catch (...) {
        }
        throw;
    }
}

} // namespace kav
