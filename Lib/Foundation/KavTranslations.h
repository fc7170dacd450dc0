#pragma once

// The texts Qt's own windows show (the file dialog, the print preview, the
// stock buttons of dialogs and message boxes, the edit menus of text fields)
// in Norwegian, whatever the process locale. The program and the GUI tests
// call it right after the application object is made, so both see the same
// texts.

namespace kav {

// Installs the translators once: Debian's nynorsk catalogue of Qt's base
// module (qtbase_nn.qm, package qt6-translations-l10n) and over it our own
// few texts that the catalogue lacks. Answers whether the catalogue was
// found; without it only our own texts are Norwegian.
bool KavInstallQtTranslations();

} // namespace kav
