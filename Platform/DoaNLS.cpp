/*
 * Gives each user-visible text of the access layer its English, bokmål and nynorsk wording from
 * one table, indexed by the text's enum value and checked at compile time to follow the enum's
 * order. The language is either one chosen once and stored for the whole process, or, until then,
 * that of the default locale, looked up again at every call. A row without a translation falls
 * back to its English wording.
 */
#include "Platform/DoaNLS.h"

#include <array>
#include <atomic>

namespace kav {

namespace {

struct Row
{
    DoaText text;
    const char *english;
    const char *bokmal; // nullptr: keep the English text
    const char *nynorsk;
};

// One row per text, in the order of DoaText.
constexpr std::array<Row, 19> kTexts{{
    {DoaText::LogonCaption, "Oracle Logon", "Oracle-pålogging", "Oracle-pålogging"},
    {DoaText::ChangePasswordCaption, "Change password", "Forandre passord", "Endre passord"},
    {DoaText::Confirm, "Confirm", "Bekreft", "Stadfest"},
    {DoaText::Username, "Username", "Brukernavn", "Brukarnamn"},
    {DoaText::Password, "Password", "Passord", "Passord"},
    {DoaText::Database, "Database", "Database", "Database"},
    {DoaText::NewPassword, "New password", "Nytt passord", "Nytt passord"},
    {DoaText::OldPassword, "Old password", "Gammelt passord", "Gamalt passord"},
    {DoaText::Verification, "Verification", "Verifiser", "Verifiser"},
    {DoaText::VerificationFailed, "Verification failed", "Mislykket verifikasjon",
     "Mislykka verifikasjon"},
    {DoaText::ChangePasswordNow, "Do you wish to change your password now?",
     "Vil du forandre passordet nå?", "Vil du endre passordet no?"},
    {DoaText::PasswordExpired, "Your password has expired", "Levetiden for passordet er over",
     "Levetida for passordet er over"},
    {DoaText::OK, "OK", "OK", "OK"},
    {DoaText::Cancel, "Cancel", "Avbryt", "Avbryt"},
    {DoaText::LogonHistory, "Logon history", "Påloggingshistorie", "Påloggingshistorie"},
    // The connect-as label stays English in every language.
    {DoaText::ConnectAs, "Connect as", nullptr, nullptr},
    {DoaText::RecordLocked, "Record is locked by another user", "Posten er låst av en annen bruker",
     "Posten er låst av ein annan brukar"},
    {DoaText::RecordChanged, "Record has been changed by another user",
     "Posten er endret av en annen bruker", "Posten er endra av ein annan brukar"},
    {DoaText::RecordDeleted, "Record has been deleted by another user",
     "Posten er slettet av en annen bruker", "Posten er sletta av ein annan brukar"},
}};

// True only when each row's text equals its position, so DoaTextIn can index kTexts by the enum
// value directly; a row left out of the 19 is value-initialized with text 0 and fails the check
// too.
constexpr bool tableInOrder()
{
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        if (static_cast<std::size_t>(kTexts[i].text) != i)
            return false;
    return true;
}
static_assert(tableInOrder(), "text table must follow the order of DoaText");

} // namespace

DoaLanguage DoaLanguageOf(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::NorwegianNynorsk: return DoaLanguage::Nynorsk;
    // A process without a language of its own (no LANG) is this program's,
    // and that speaks bokmål.
    case QLocale::NorwegianBokmal:
    case QLocale::C: return DoaLanguage::Bokmal;
    default: return DoaLanguage::English;
    }
}

QString DoaTextIn(DoaText text, DoaLanguage language)
{
    const auto index = static_cast<std::size_t>(text);
    // An out-of-range value, such as an integer of 19 or more cast to DoaText, gives an empty
    // string instead of a read past the table.
    if (index >= kTexts.size())
        return QString();
    const Row &row = kTexts[index];
    const char *s = row.english;
    // A null wording falls back to English: ConnectAs asked for in Nynorsk gives its English text.
    if (language == DoaLanguage::Bokmal && row.bokmal)
        s = row.bokmal;
    else if (language == DoaLanguage::Nynorsk && row.nynorsk)
        s = row.nynorsk;
    // The table's non-ASCII letters are read as UTF-8.
    return QString::fromUtf8(s);
}

namespace {
// -1 means no language has been chosen yet; otherwise it holds a DoaLanguage as an int. It is
// atomic, so the choice can be set and read from different threads without a data race.
std::atomic<int> g_chosen{-1};
} // namespace

void DoaSetLanguage(DoaLanguage language)
{
    g_chosen.store(static_cast<int>(language));
}

QString DoaTextFor(DoaText text)
{
    const int chosen = g_chosen.load();
    // Before a choice, the locale is taken afresh on each call, so a change of the default locale
    // changes the text. After DoaSetLanguage, the locale is no longer consulted.
    return chosen < 0 ? DoaTextFor(text, QLocale())
                      : DoaTextIn(text, static_cast<DoaLanguage>(chosen));
}

QString DoaTextFor(DoaText text, const QLocale &locale)
{
    return DoaTextIn(text, DoaLanguageOf(locale));
}

} // namespace kav
