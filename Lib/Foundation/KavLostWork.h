#pragma once

// Work lost with the connection. A window keeps its unsaved work in the
// transaction of a session; when the connection goes (a killed backend, a
// server restart, a failover) the session logs on again at its next
// statement, but that work is gone. Every window drops it the same way: it
// says what holds its work and how to read it again (IKavLostWork), and
// KavDropLostWork asks once whether work was lost, drops it, says so once
// and reads again. The window keeps only its own words.

#include <QString>

namespace kav {

class PgSession;

class IKavLostWork
{
public:
    // The session whose transaction holds the window's work; null when the
    // window has none, or while a search holds it (it may not be asked then).
    virtual PgSession *LostWorkSession() = 0;
    // Throws away what the window holds of the lost work: the row being
    // edited, the edits not yet posted, what it remembers of them. Nothing
    // of it is on the server any more; an error here is ignored (the read
    // again shows what is stored).
    virtual void DropLostEdits() = 0;
    // Shows again, as stored, what the window showed. It may wait for the
    // event loop (a step that found the loss is still running).
    virtual void ReadAgainAfterLoss() = 0;
    // The window's own sentence on what is read again, e.g. "Objektet leses
    // inn på nytt slik det er lagret; gjør endringene igjen."
    virtual QString ReadAgainWords() const = 0;

protected:
    ~IKavLostWork() = default;
};

// What becomes of the window after its work is dropped.
enum class KavAfterLoss {
    ReadAgain, // the user is told, with the window's words, and it is read again
    Leave,     // the user is told; what the window showed is being left (or closed)
    Discard,   // nothing is told (the user was throwing the work away); read again
};

// When the work of the window's transaction went with a lost connection
// (PgSession::uncommittedWorkLost: no round trip once the session has met
// the loss): drops the window's edits, ends the lost transaction (no round
// trip), says "Forbindelsen til databasen ble brutt, og endringene som ikke
// var lagret, er tapt." (with the window's words when it is read again) and
// reads again, showing a failure of that read once. Answers whether work was
// dropped; without lost work nothing is done.
bool KavDropLostWork(IKavLostWork &Window, KavAfterLoss Then);

} // namespace kav
