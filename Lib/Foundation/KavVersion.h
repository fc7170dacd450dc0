#pragma once

#include <QString>

namespace kav {

// The program's version as built, e.g. "0.1.0".
QString programVersion();

} // namespace kav
