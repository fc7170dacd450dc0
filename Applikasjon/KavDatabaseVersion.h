#pragma once

// The database's version against the one this program is built for. A
// database records the upgrade steps applied to it (kav_metadata.kav_db_steg,
// the highest of them answered by kav_metadata.kav_db_versjon()); one of the
// first release has neither and is version 1. Start-up reads it once, right
// after the logon, and refuses a database of another version with a sentence
// that says what to do, before any window asks it for what it lacks.

#include <QString>

namespace kav {

class PgSession;

// The version this program is built for: the highest step of db/steps when
// it was built (the build writes it).
int KavDatabaseVersionBuiltFor();

// What a database says of its version.
struct KavDatabaseVersion
{
    QString database; // its name on the server
    bool ours = true; // false: no schema kav_metadata, not a database of this program
    int version = 0;  // when ours
};

// Reads it with one statement. Any other failure than a missing schema or
// function (no right to the schema, a lost connection) is thrown.
KavDatabaseVersion KavReadDatabaseVersion(PgSession &Session);

// What the user is told when the program cannot work on the database; empty
// when its version is the one the program is built for.
QString KavDatabaseVersionProblem(const KavDatabaseVersion &Version,
                                  int BuiltFor = KavDatabaseVersionBuiltFor());

} // namespace kav
