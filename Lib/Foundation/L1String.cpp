/*
 * Implements the general library's text helpers: comparison that ignores the case of ASCII letters
 * only, 1-based substring and splitting helpers, parsing of boolean words, and reading a whole
 * file as text. L1EndsText builds on L1SameText. L1StrToBool wraps L1TryStrToBool and turns its
 * failure flag into EKavError, and L1FileToString raises the same error type when the file cannot
 * be opened.
 */
#include "Lib/Foundation/L1String.h"

#include "Platform/KavExceptions.h"

#include <QFile>

namespace kav {

namespace {

QChar foldAscii(QChar c)
{
    const char16_t u = c.unicode();
    // Only A to Z are shifted to lower case; any other character, including non-ASCII letters, is
    // compared as it stands.
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + (u'a' - u'A'))) : c;
}

} // namespace

bool L1EndsText(const QString &s, const QString &ending)
{
    if (s.size() < ending.size())
        return false;
    return L1SameText(s.right(ending.size()), ending);
}

bool L1SameText(const QString &a, const QString &b)
{
    // Folding never changes the length, so texts of different lengths can be rejected before any
    // character is compared.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

QString L1CopyFrom(const QString &s, int index)
{
    // An index below 1 counts as 1. For example, L1CopyFrom("abc", 2) gives mid(1) = "bc", and
    // index 4 is past the end and gives an empty string.
    if (index < 1)
        index = 1;
    return index > s.size() ? QString() : s.mid(index - 1);
}

QString L1RightStr(const QString &s, int count)
{
    if (count <= 0)
        return QString();
    // A count at or above the length returns s itself, e.g. L1RightStr("ab", 5) = "ab".
    return count >= s.size() ? s : s.right(count);
}

QString L1TextBefore(const QString &s, const QString &sub)
{
    // An empty sub would be found at position 0 and leave nothing, so the whole text is returned
    // instead.
    if (sub.isEmpty())
        return s;
    const qsizetype at = s.indexOf(sub);
    return at < 0 ? s : s.left(at);
}

QString L1IncludeTrailingBackslash(const QString &s)
{
    return s.endsWith(QLatin1Char('/')) ? s : s + QLatin1Char('/');
}

bool L1SplitFirst(const QString &s, const QString &delimiters, QString &head, QString &tail)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (delimiters.contains(s[i])) {
            head = s.left(i);
            // Only the first delimiter splits: "a=b=c" with "=" gives head "a" and tail "b=c".
            tail = s.mid(i + 1);
            return true;
        }
    }
    head = s;
    tail.clear();
    return false;
}

int L1Split(QStringList &list, const QString &s, QChar delimiter)
{
    // Every part before a delimiter is kept, empty or not; the part after the
    // last one only if it holds more than blanks. Each part is copied once
    // (the metadata load splits thousands of key field lists).
    list.clear();
    qsizetype from = 0;
    // Example: "a,,b, " gives "a", "", "b", and its blank tail " " is dropped.
    for (qsizetype at = s.indexOf(delimiter); at >= 0; at = s.indexOf(delimiter, from)) {
        list.append(s.mid(from, at - from));
        from = at + 1;
    }
    // When s ends with the delimiter, from equals the size and sliced(from) is an empty view, so
    // nothing is added.
    if (!QStringView(s).sliced(from).trimmed().isEmpty())
        list.append(s.mid(from));
    return int(list.size());
}

bool L1TryStrToBool(const QString &s, bool &ok)
{
    // Case is ignored by upper-casing, but blanks are not trimmed, so " 1" is not recognised.
    const QString u = s.toUpper();
    ok = true;
    if (u == QLatin1String("YES") || u == QLatin1String("TRUE") || u == QLatin1String("1"))
        return true;
    if (u == QLatin1String("NO") || u == QLatin1String("FALSE") || u == QLatin1String("0"))
        return false;
    ok = false;
    return false;
}

bool L1StrToBool(const QString &s)
{
    bool ok = false;
    const bool value = L1TryStrToBool(s, ok);
    if (!ok)
        throw EKavError(QStringLiteral("Couldn't cast ") + s + QStringLiteral(" to boolean."));
    return value;
}

QString L1FileToString(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EKavError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

} // namespace kav
