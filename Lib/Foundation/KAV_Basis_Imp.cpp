/*
 * Derives the file-name and base-name parts of a stored path by slicing it at its last slash and
 * last dot.
 */
#include "Lib/Foundation/KAV_Basis_Imp.h"

namespace kav {

QString TKAVFilename::GetFileName() const
{
    return m_name.mid(m_name.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TKAVFilename::GetBaseName() const
{
    const QString fileName = GetFileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

} // namespace kav
