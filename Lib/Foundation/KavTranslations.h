#pragma once

// The texts Qt's own windows show (the file dialog, the print dialogs, the
// stock buttons of dialogs and message boxes, the edit menus of text fields,
// the system menu of a child window, key names) in the language the program
// speaks: bokmål, or nynorsk for a user whose locale is nynorsk, the choice
// the access layer's own texts make (DoaLanguageOf). The program and the GUI
// tests choose it right after the application object is made, so both see
// the same texts.

#include "Platform/DoaNLS.h"

#include <QLocale>
#include <QString>

namespace kav {

// Chooses the program's language from the user's locale: the default locale
// (dates, numbers and day names of editors) becomes Norwegian in that form,
// and Qt's own texts follow it. The access layer's texts are English for a
// locale of another language; the program's windows, and so Qt's texts in
// them, stay bokmål. A later call replaces the earlier choice. Answers the
// language chosen (the access layer's).
DoaLanguage KavChooseLanguage(const QLocale &user = QLocale::system());

// Installs the translators of Qt's own texts for `language`, replacing those
// of an earlier call: our bokmål catalogue (qtbase_nb.qm, built from
// Lib/Foundation/qtbase_nb.ts and put beside the program), or Debian's
// nynorsk one (qtbase_nn.qm, package qt6-translations-l10n) with a few texts
// of our own that it lacks. English installs none. Answers whether the
// catalogue was found; without it Qt's texts stay English.
bool KavInstallQtTranslations(DoaLanguage language);

// The catalogue file a program in `programFolder` loads for `language`: for
// bokmål translations/qtbase_nb.qm beside the program, else the one this
// build made (the tests and tools live in other folders of the build tree);
// for nynorsk Debian's. Empty when there is none.
QString KavQtCatalogueFile(DoaLanguage language, const QString &programFolder);

} // namespace kav
