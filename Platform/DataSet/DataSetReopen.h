#pragma once

// A dataset opened again on new bind values with its controls off between
// the close and the open: the widgets and details bound to it see one
// change, the new rows, not the empty dataset in between (a viewer's "Neste"
// reopens a dozen datasets, each a grid or a row of edits to refresh).

#include "Platform/DataSet/DataSet.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace kav {

inline void KavReopen(DataSet &Data, const QList<QPair<QString, QVariant>> &Variables)
{
    Data.reopen(Variables);
}

} // namespace kav
