/*
 * Holds the process-wide statement wait hook and trace sink behind setters and getters. The hook
 * is a shared_ptr guarded by a mutex, so a caller that fetched it keeps it alive after it is
 * replaced. With none installed, one static PollWaitHook is handed out. The sink is an atomic
 * function pointer, swapped on set and read with a relaxed load.
 */
#include "Platform/PgHooks.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <poll.h>

namespace kav {

namespace {

std::mutex g_hookMutex;
std::shared_ptr<StatementWaitHook> g_hook;
std::atomic<StatementTraceSink> g_traceSink{nullptr};

} // namespace

void PollWaitHook::waitForSocket(const PgSession &, int socket, bool forWrite)
{
    pollfd p{};
    p.fd = socket;
    // Waiting to send also watches for input: the server may be blocked
    // sending to us (libpq's advice for PQflush).
    p.events = short(POLLIN | (forWrite ? POLLOUT : 0));
    // Waits with no timeout and retries only on EINTR; any other poll error returns at once, which
    // callers accept as an early return.
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

std::shared_ptr<StatementWaitHook> setStatementWaitHook(std::shared_ptr<StatementWaitHook> hook)
{
    std::lock_guard lock(g_hookMutex);
    std::swap(g_hook, hook);
    return hook;
}

std::shared_ptr<StatementWaitHook> statementWaitHook()
{
    static const std::shared_ptr<StatementWaitHook> fallback = std::make_shared<PollWaitHook>();
    std::lock_guard lock(g_hookMutex);
    return g_hook ? g_hook : fallback;
}

StatementTraceSink setStatementTraceSink(StatementTraceSink sink)
{
    return g_traceSink.exchange(sink);
}

StatementTraceSink statementTraceSink()
{
    return g_traceSink.load(std::memory_order_relaxed);
}

} // namespace kav
