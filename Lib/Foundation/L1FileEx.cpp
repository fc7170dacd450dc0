#include "Lib/Foundation/L1FileEx.h"

#include "Lib/Foundation/L1String.h"

#include <QDir>

#include <cstring>

namespace kav {

int L1ListFiles(const QString &directory, const QString &mask, bool fullPath, bool withExtension,
                QStringList &list)
{
    // "*.*" is the customary mask for every name, also names without a dot.
    const QString pattern =
        (mask == QLatin1String("*.*") || mask.isEmpty()) ? QStringLiteral("*") : mask;
    const QDir dir(directory);
    const QStringList names = dir.entryList(
        QStringList{pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Name);
    const QString prefix = L1IncludeTrailingBackslash(directory);
    int added = 0;
    for (QString name : names) {
        if (!withExtension) {
            // A hidden file's leading dot is part of its name, not an extension.
            const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
            if (dot > 0)
                name.truncate(dot);
        }
        list.append(fullPath ? prefix + name : name);
        ++added;
    }
    return added;
}

QString L1SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace kav
