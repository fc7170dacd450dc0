#pragma once

#include <QLocale>
#include <QString>

namespace kav {

// The user-visible texts of the database access layer: the logon dialog with
// its password change and history, and the messages shown when a record being
// edited was locked, changed or deleted by someone else: nynorsk when the
// user's locale is nynorsk, bokmål when it is bokmål (or none is set, the C
// locale), and English, the texts' own, in any other language.
enum class DoaText {
    LogonCaption,          // "Oracle Logon"
    ChangePasswordCaption, // "Change password"
    Confirm,
    Username,
    Password,
    Database,
    NewPassword,
    OldPassword,
    Verification,
    VerificationFailed,
    ChangePasswordNow, // "Do you wish to change your password now?"
    PasswordExpired,
    OK,
    Cancel,
    LogonHistory,
    ConnectAs, // never translated
    RecordLocked,
    RecordChanged,
    RecordDeleted,
};

enum class DoaLanguage { English, Bokmal, Nynorsk };

// Which column of the text table a locale takes: nynorsk ("nn"), bokmål
// ("nb", "no", and the C locale a process gets without LANG), English for
// every other language.
DoaLanguage DoaLanguageOf(const QLocale &locale);

// The text in the given language.
QString DoaTextIn(DoaText text, DoaLanguage language);

// The language the program chose for these texts from the user's locale
// (KavChooseLanguage): the application's default locale becomes Norwegian
// for its dates and numbers, so the texts keep the choice apart.
void DoaSetLanguage(DoaLanguage language);

// The text in the language chosen (DoaSetLanguage), or, before a choice, in
// that of the application's default locale.
QString DoaTextFor(DoaText text);

// The text in the language of `locale`.
QString DoaTextFor(DoaText text, const QLocale &locale);

} // namespace kav
