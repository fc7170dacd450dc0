#pragma once

#include "Platform/PgSession.h"

#include <QString>

#include <memory>

namespace kav {

// A logon begun before the session that takes it is made (PgSession::connect
// with PgLogonSteps::ahead): the program's start begins its main session's
// logon from its arguments at once, and the server makes its process and
// checks the password while the program makes its application object.
// A session's connect takes it over when it was begun with the very
// parameters that connect would log on with (the logon, the module name, the
// session's options), and goes on with it as with its own: the server's
// first answer is said on the connecting thread, a refusal is that connect's
// refusal. Taken over once. One whose parameters differ is stopped and
// closed when a connect finds it so; one that nothing takes, when it goes.
class PgLogonAhead
{
public:
    PgLogonAhead(const LogonData &Logon, const QString &Module);
    ~PgLogonAhead();
    PgLogonAhead(const PgLogonAhead &) = delete;
    PgLogonAhead &operator=(const PgLogonAhead &) = delete;

    // The logon's own thread and what it came to (Platform/PgConnect.cpp).
    struct Run;

private:
    friend Run &logonAheadRun(PgLogonAhead &Ahead);
    std::unique_ptr<Run> m_run;
};

PgLogonAhead::Run &logonAheadRun(PgLogonAhead &Ahead);

} // namespace kav
