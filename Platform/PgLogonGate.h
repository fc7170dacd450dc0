#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace kav {

// A logon held at the server's door (PgSession::connect with PgLogonSteps):
// the server process is made and asks who logs on, but nothing of the
// credentials goes to it until the gate opens. A gate closed instead ends
// the logon with none of them sent, so that the server has seen no attempt
// to count. Shared by the thread that opens or closes it and the logon's;
// opened or closed once, whichever comes first holds.
class PgLogonGate
{
public:
    void open();
    void close();
    // Whether a logon waits at the gate now.
    bool waiting() const;
    // On the logon's thread: true once the gate is open, false once it is
    // closed or `stop` is requested.
    bool pass(const std::stop_token &stop);

private:
    enum class State { Shut, Open, Closed };
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    State m_state = State::Shut;
    bool m_waiting = false;
};

} // namespace kav
