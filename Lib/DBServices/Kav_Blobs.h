#pragma once

// Reads one LOB column of one row through a callback.

#include <QIODevice>
#include <QString>

#include <functional>

namespace kav {

class DbQuery;

// Called with the LOB's bytes as a stream positioned at 0.
using KavLOBHandler = std::function<void(QIODevice &stream)>;

// Sets the query variable ParamName to ID, executes the query and hands the
// column LOBField of the first row to OnLOB. True only when the value is there
// and not empty (OnLOB is not called otherwise). The query is closed
// afterwards in every case, also when OnLOB raises. Query and OnLOB asserted.
bool KavReadLOB(DbQuery *Query, const QString &ParamName, qint64 ID, const KavLOBHandler &OnLOB,
                const QString &LOBField);

} // namespace kav
