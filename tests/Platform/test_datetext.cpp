// The one date format: what a user reads does not follow the process locale.

#include "Platform/KavDateText.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Sets the default locale for one scope, and gives the old one back.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    QLocale m_saved;
};

} // namespace

TEST(DateText, NorwegianWhateverTheLocale)
{
    const QLocale locales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::NorwegianBokmal, QLocale::Norway),
                               QLocale(QLocale::German, QLocale::Germany)};
    const struct
    {
        QVariant value;
        const char *text;
    } cases[] = {
        {QDate(2018, 10, 16), "16.10.2018"},
        {QDate(1, 2, 3), "03.02.0001"},
        {QDateTime(QDate(2018, 10, 16), QTime(14, 5, 9)), "16.10.2018 14:05"},
        {QDateTime(QDate(2018, 1, 2), QTime(0, 0)), "02.01.2018 00:00"},
        {QTime(9, 5, 30), "09:05"},
        {QDate(), ""},
        {QDateTime(), ""},
        {QStringLiteral("16 Oct 2018"), ""}, // not a date: left to the caller
    };
    for (const QLocale &locale : locales) {
        const DefaultLocale scope(locale);
        for (const auto &c : cases)
            EXPECT_EQ(KavDateValueText(c.value), QString::fromLatin1(c.text))
                << locale.name().toStdString() << " " << c.text;
        EXPECT_EQ(KavDateText(QDate(2018, 10, 16)), QStringLiteral("16.10.2018"));
        EXPECT_EQ(KavDateTimeText(QDateTime(QDate(2018, 10, 16), QTime(23, 59))),
                  QStringLiteral("16.10.2018 23:59"));
    }
}
