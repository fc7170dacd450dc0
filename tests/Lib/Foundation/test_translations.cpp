// Qt's own texts as the program and the GUI tests load them: Norwegian
// whatever the process locale.

#include "Lib/Foundation/KavTranslations.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

TEST(QtTranslations, QtsOwnTextsAreNorwegianWhateverTheLocale)
{
    // The test main has installed them; a second call changes nothing.
    EXPECT_TRUE(kav::KavInstallQtTranslations()) << "qt6-translations-l10n is not installed";
    const struct
    {
        const char *context, *source, *norwegian;
    } cases[] = {
        {"QFileDialog", "Look in:", "Leit i:"},
        {"QFileDialog", "File &name:", "Fil&namn:"},
        {"QPlatformTheme", "Cancel", "Avbryt"},
        {"QPlatformTheme", "&Yes", "&Ja"},
        {"QPlatformTheme", "Save", "Lagra"},
        {"QPrintPreviewDialog", "Next page", "Neste side"},
        // Ours, which the catalogue lacks.
        {"QPlatformTheme", "Don't Save", "Ikke lagre"},
        {"QPlatformTheme", "Close without Saving", "Lukk uten å lagre"},
    };
    const QLocale saved;
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::NorwegianBokmal, QLocale::Norway)}) {
        QLocale::setDefault(locale);
        for (const auto &c : cases)
            EXPECT_EQ(QCoreApplication::translate(c.context, c.source).toStdString(),
                      std::string(c.norwegian))
                << c.source << " " << locale.name().toStdString();
    }
    QLocale::setDefault(saved);
}
