#pragma once

// String helpers of the general library. Positions are 1-based, as the
// callers count them.

#include <QString>
#include <QStringList>

namespace kav {

// Whether the last Length(ending) characters of s equal ending, ignoring case;
// a text shorter than the ending does not end with it.
bool L1EndsText(const QString &s, const QString &ending);
// Equal without regard to the case of ASCII letters.
bool L1SameText(const QString &a, const QString &b);
// s from `index` (1-based) to its end.
QString L1CopyFrom(const QString &s, int index);
// The last `count` characters; the whole text when it is shorter.
QString L1RightStr(const QString &s, int count);
// The part of s before the first occurrence of sub; the whole s when sub does not occur.
QString L1TextBefore(const QString &s, const QString &sub);
// s with the path delimiter appended unless it already ends with one.
QString L1IncludeTrailingBackslash(const QString &s);
// Splits at the first character that is one of `delimiters`: true with the
// text before it in head and after it in tail; false with head = s, tail empty.
bool L1SplitFirst(const QString &s, const QString &delimiters, QString &head, QString &tail);
// Clears list and fills it with the parts of s between delimiters. Empty parts
// between two delimiters are kept; the part after the last delimiter is added,
// untrimmed, only when it is not blank. Returns the number of items.
int L1Split(QStringList &list, const QString &s, QChar delimiter);
// "YES", "TRUE", "1" give true and "NO", "FALSE", "0" false (any case), with
// ok set; anything else gives false with ok false.
bool L1TryStrToBool(const QString &s, bool &ok);
// As L1TryStrToBool; raises EKavError "Couldn't cast <s> to boolean." otherwise.
bool L1StrToBool(const QString &s);
// The whole file as text (UTF-8); raises EKavError when it cannot be read.
QString L1FileToString(const QString &fileName);

} // namespace kav
