#pragma once

// The person search every person picker runs: over a register of persons
// (person_id, navn, adresse), the names holding the text without regard to
// case, ordered by name; no text lists every person. The text is bound as a
// pattern: the user's "%" and "_" stay wildcards, and a backslash is an
// ordinary character.

#include "Platform/SqlStatement.h"

#include <QString>

#include <optional>

namespace kav {

// Over Table (a name from the code, never from the user). With a universe,
// only the persons of that museum and those every museum shares (no museum
// of their own), as the shared media store keeps them; a collection's own
// register has no museums.
SqlStatement KavPersonSearchStatement(const QString &SearchText, const QString &Table,
                                      std::optional<int> Universe);

// The shared media store's persons for the universe.
SqlStatement KavPersonSearchStatement(const QString &SearchText, int PersonUniverse);

} // namespace kav
