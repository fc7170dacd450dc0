/*
 * Encodes a column drag as MIME data holding the grid's address and the column index, separated by
 * a space. It decodes the data only when the address matches the grid asking, so a drag from
 * another grid, or malformed data, yields null.
 */
#include "Platform/Grid/KavGridColumnDrag.h"

#include "Platform/Grid/KavGrid.h"

#include <QMimeData>

namespace kav {

const QString kColumnMime = QStringLiteral("application/x-kav-grid-column");

QMimeData *columnMime(const KavGrid *grid, int column)
{
    auto *mime = new QMimeData;
    mime->setData(kColumnMime,
                  QByteArray::number(quintptr(grid)) + ' ' + QByteArray::number(column));
    return mime;
}

KavGridColumn *columnOfMime(const KavGrid *grid, const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(kColumnMime))
        return nullptr;
    const QList<QByteArray> parts = mime->data(kColumnMime).split(' ');
    if (parts.size() != 2 || parts[0].toULongLong() != quintptr(grid))
        return nullptr;
    return grid->column(parts[1].toInt());
}

} // namespace kav
