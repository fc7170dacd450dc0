// Qt's own texts as the program and the GUI tests load them: one language with
// the rest of the program, bokmål or nynorsk as the user's locale chooses,
// whatever else the locale is.

#include "Lib/Foundation/KavTranslations.h"

#include <QAbstractFileIconProvider>
#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kav {
namespace {

// The bokmål locale is the one TearDown returns to; kNynorsk is the only other form of Qt's texts
// the cases expect.
const QLocale kBokmal(QLocale::NorwegianBokmal, QLocale::Norway);
const QLocale kNynorsk(QLocale::NorwegianNynorsk, QLocale::Norway);

// Each test leaves the language the test main chose.
class QtTranslations : public ::testing::Test
{
protected:
    // KavChooseLanguage changes state for the whole process (the default QLocale, as the first
    // test checks, and the texts shown), so without this reset a nynorsk or English choice in one
    // test would carry into the next.
    void TearDown() override { KavChooseLanguage(kBokmal); }
};

// The texts of a menu's entries, without their shortcuts.
QStringList entries(const QMenu *menu)
{
    // Separators are skipped. section() keeps what comes before the first tab, so an entry such as
    // "&Kopier\tCtrl+C" is compared as "&Kopier" and the shortcut's own text does not matter.
    QStringList texts;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().section(QLatin1Char('\t'), 0, 0);
    return texts;
}

// Finds a child label by its object name; a missing label returns "<no name>" instead of failing,
// so the comparison reports which label was not there.
QString labelText(const QWidget *dialog, const char *name)
{
    const auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// DontUseNativeDialog makes Qt build its own widget dialog, whose labels are child widgets that
// can be found by name; the save mode is the one whose texts the cases expect.
QString fileDialogText(const char *label)
{
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    return labelText(&dialog, label);
}

// A box holding only that standard button; the button's text is the translated label the running
// language gives it.
QString buttonText(QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

// The print preview's title and the texts of its tool bar's actions.
QString previewTexts()
{
    // The dialog is never shown: a default printer is enough to build it, and only its title and
    // the non-empty texts of its actions are read. Their order in findChildren is the order the
    // expected strings in the cases list them in.
    QPrinter printer;
    QPrintPreviewDialog preview(&printer);
    QStringList texts{preview.windowTitle()};
    for (const QAction *a : preview.findChildren<QAction *>())
        if (!a->text().isEmpty())
            texts << a->text();
    return texts.join(QLatin1Char('|'));
}

TEST_F(QtTranslations, QtsOwnWindowsSpeakTheLanguageTheUsersLocaleChooses)
{
    // Each case reads one text from a Qt window and gives its bokmål and its nynorsk form. Cases
    // where both forms agree, as "Avbryt" or "Mappe", still fail if the text comes out in English.
    const struct
    {
        const char *what;
        std::function<QString()> shown;
        const char *bokmal, *nynorsk;
    } cases[] = {
        {"button Save", [] { return buttonText(QDialogButtonBox::Save); }, "Lagre", "Lagra"},
        {"button Cancel", [] { return buttonText(QDialogButtonBox::Cancel); }, "Avbryt", "Avbryt"},
        {"button Open", [] { return buttonText(QDialogButtonBox::Open); }, "Åpne", "Opna"},
        {"button Save All", [] { return buttonText(QDialogButtonBox::SaveAll); }, "Lagre alle",
         "Lagra alt"},
        {"file dialog, look in", [] { return fileDialogText("lookInLabel"); }, "Se i:", "Leit i:"},
        {"file dialog, file name", [] { return fileDialogText("fileNameLabel"); },
         "Fil&navn:", "Fil&namn:"},
        {"file dialog, file type", [] { return fileDialogText("fileTypeLabel"); },
         "Filer av typen:", "Filer av typen:"},
        {"file dialog, title",
         [] {
             QFileDialog dialog;
             dialog.setOption(QFileDialog::DontUseNativeDialog);
             dialog.setAcceptMode(QFileDialog::AcceptSave);
             // Unlike the label cases, this dialog is shown before its title is read and closed
             // again before it goes out of scope.
             dialog.show();
             const QString title = dialog.windowTitle();
             dialog.close();
             return title;
         },
         "Lagre som", "Lagra som"},
        {"file dialog, a folder's type",
         [] { return QAbstractFileIconProvider().type(QFileInfo(QDir::tempPath())); }, "Mappe",
         "Mappe"},
        {"child window's system menu",
         [] {
             QMdiSubWindow window;
             return entries(window.systemMenu()).join(QLatin1Char('|'));
         },
         "&Gjenopprett|&Flytt|&Størrelse|Mi&nimer|Ma&ksimer|Alltid ø&verst|&Lukk",
         "&Gjenopprett|&Flytt|&Storleik|Mi&nimer|Ma&ksimer|Alltid ø&vst|&Lukk"},
        {"text field's menu",
         [] {
             QLineEdit edit;
             // createStandardContextMenu hands the new menu to the caller, so the unique_ptr
             // deletes it when the lambda returns.
             const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
             return entries(menu.get()).join(QLatin1Char('|'));
         },
         "&Angre|&Gjør om|Klipp &ut|&Kopier|&Lim inn|Slett|Merk alt",
         "&Angra|&Gjer om|Klipp &ut|&Kopier|&Lim inn|Slett|Merk alt"},
        {"text box's menu",
         [] {
             QPlainTextEdit edit;
             const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
             return entries(menu.get()).join(QLatin1Char('|'));
         },
         "&Angre|&Gjør om|Klipp &ut|&Kopier|&Lim inn|Slett|Merk alt",
         "&Angra|&Gjer om|Klipp &ut|&Kopier|&Lim inn|Slett|Merk alt"},
        {"print preview", previewTexts,
         "Forhåndsvisning|Neste side|Forrige side|Første side|Siste side|Tilpass til bredden|"
         "Tilpass til siden|Forstørr|Forminsk|Stående|Liggende|Vis enkeltside|"
         "Vis motstående sider|Vis oversikt over alle sidene|Skriv ut|Sideoppsett",
         "Førehandsvising|Neste side|Førre side|Første side|Siste side|Tilpass til breidda|"
         "Tilpass til sida|Forstørr|Forminsk|Ståande|Liggjande|Vis einskildside|"
         "Vis motståande sider|Vis oversikt over alle sidene|Skriv ut|Sideoppsett"},
        {"key name",
         [] { return QKeySequence(Qt::CTRL | Qt::Key_Right).toString(QKeySequence::NativeText); },
         "Ctrl+Pil høyre", "Ctrl+Pil høgre"},
    };
    // The access layer's own texts: Norwegian in the user's form, English
    // for a locale of another language (whose windows stay bokmål).
    const struct
    {
        // The locale given to KavChooseLanguage, the access language it must return, and the
        // access layer's text for Username in that language.
        QLocale locale;
        DoaLanguage access;
        const char *userName;
    } locales[] = {
        {kNynorsk, DoaLanguage::Nynorsk, "Brukarnamn"},
        {kBokmal, DoaLanguage::Bokmal, "Brukernavn"},
        {QLocale(QLocale::English, QLocale::UnitedStates), DoaLanguage::English, "Username"},
        {QLocale(QLocale::Swedish, QLocale::Sweden), DoaLanguage::English, "Username"},
        {QLocale::c(), DoaLanguage::Bokmal, "Brukernavn"},
    };
    // Every locale, whatever its language, must leave the default QLocale Norwegian: nynorsk for
    // nynorsk, bokmål for all the others. Then every case in the table above is checked against
    // that form.
    for (const auto &l : locales) {
        SCOPED_TRACE(l.locale.name().toStdString());
        // Only a nynorsk choice switches Qt's texts to nynorsk; for English, Swedish and the C
        // locale the Qt texts expected are the bokmål ones, while the access layer's texts are
        // English or bokmål.
        const bool nynorsk = l.access == DoaLanguage::Nynorsk;
        EXPECT_EQ(KavChooseLanguage(l.locale), l.access);
        EXPECT_EQ(QLocale().language(),
                  nynorsk ? QLocale::NorwegianNynorsk : QLocale::NorwegianBokmal);
        for (const auto &c : cases)
            EXPECT_EQ(c.shown().toStdString(), std::string(nynorsk ? c.nynorsk : c.bokmal))
                << c.what;
        EXPECT_EQ(DoaTextFor(DoaText::Username).toStdString(), std::string(l.userName));
    }
}

// The program scripts/run starts (Applikasjon/kav in the build folder) finds
// its bokmål catalogue beside it, not only through the build folder the tests
// fall back on; Debian's nynorsk one is where Qt keeps its catalogues.
TEST_F(QtTranslations, TheProgramFindsBothCatalogues)
{
    // KAV_PROGRAM_FOLDER comes from the build; the bokmål catalogue must resolve to the
    // translations folder inside it, compared as absolute paths so that a relative or differently
    // written path still matches.
    const QString program = QStringLiteral(KAV_PROGRAM_FOLDER);
    const QString bokmal = KavQtCatalogueFile(DoaLanguage::Bokmal, program);
    EXPECT_EQ(QFileInfo(bokmal).absolutePath(),
              QFileInfo(program + "/translations").absoluteFilePath());
    // The nynorsk catalogue must resolve to some file; English has no Qt catalogue, so its file
    // name is empty.
    const QString nynorsk = KavQtCatalogueFile(DoaLanguage::Nynorsk, program);
    EXPECT_FALSE(nynorsk.isEmpty()) << "qt6-translations-l10n is not installed";
    EXPECT_TRUE(KavQtCatalogueFile(DoaLanguage::English, program).isEmpty());
    // Finding a file is not enough: each catalogue must also give a known text in each of these
    // contexts, so a file of the wrong language or an empty one fails here.
    const struct
    {
        QString file;
        const char *context, *source, *text;
    } cases[] = {
        {bokmal, "QPlatformTheme", "Save", "Lagre"},
        {bokmal, "QFileDialog", "Look in:", "Se i:"},
        {bokmal, "QPrintPreviewDialog", "Print Preview", "Forhåndsvisning"},
        {nynorsk, "QPlatformTheme", "Save", "Lagra"},
        {nynorsk, "QFileDialog", "Look in:", "Leit i:"},
    };
    for (const auto &c : cases) {
        QTranslator catalogue;
        // load() fails on a file that is missing or not a catalogue; ASSERT stops the test before
        // translate is tried on nothing.
        ASSERT_TRUE(catalogue.load(c.file)) << c.file.toStdString();
        // translate() returns an empty string for a text the catalogue lacks, which shows here as
        // a mismatch.
        EXPECT_EQ(catalogue.translate(c.context, c.source).toStdString(), std::string(c.text))
            << c.file.toStdString() << ": " << c.source;
    }
}

// Our bokmål catalogue is kept by hand, from the nynorsk one: each text keeps
// the arguments and the accelerator of Qt's English and holds no word form
// that only nynorsk has.
TEST_F(QtTranslations, TheBokmalCatalogueKeepsArgumentsAndAcceleratorsAndHasNoNynorsk)
{
    // KAV_SOURCE_DIR must be set in the environment; the check reads the hand-kept .ts source, not
    // the compiled catalogue the other tests load.
    QFile file(qEnvironmentVariable("KAV_SOURCE_DIR") + "/Lib/Foundation/qtbase_nb.ts");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    // Forms a text copied from the nynorsk catalogue would show.
    const QRegularExpression nynorsk(
        QStringLiteral("\\b(ikkje|eg|kva|ein|eit|ei|dei|frå|høgre|høgd|namn|vindauge|storleik|"
                       "breidd|botn|stad|stadar|val|vel|førre|gjer|angra|opna|lagra|fargar|"
                       "skrivar|bilete|heim|køyr|teikn|sida|fila|mappa|tommar|tilpassa|ukjend|"
                       "snarveg|vising|liggjande|ståande|lågare|høgare|meir|eigne|avbryta|"
                       "skriva|bruka|sletta|retta|nokre)\\b|"
                       // and inside a compound word
                       "namn|vindauge|storleik|breidd|høgre|ikkje|teikn|førehand|kjelde"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Arguments are compared as a sorted list, so a translation may reorder them: "%1 of %2" and
    // "%2 av %1" both give [%1, %2].
    const QRegularExpression argument(QStringLiteral("%\\d"));
    auto arguments = [&](const QString &text) {
        QStringList found;
        for (auto it = argument.globalMatch(text); it.hasNext();)
            found << it.next().captured();
        found.sort();
        return found;
    };
    // "&&" stands for a literal ampersand and is removed first; an & followed by lowercase letters
    // and ";" is an entity such as &nbsp; and is not counted. "Fil&navn:" thus counts 1, "A && B"
    // counts 0.
    auto accelerators = [](QString text) {
        text.remove(QStringLiteral("&&"));
        return text.count(QRegularExpression(QStringLiteral("&(?![a-z]+;)")));
    };
    // Only start elements are looked at. The last <name> and <source> read are paired with the
    // next <translation>, so this relies on the .ts order of context name, then source, then
    // translation.
    QXmlStreamReader xml(&file);
    QString context, source;
    int translations = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation")) {
            const QString text = xml.readElementText();
            const std::string where = (context + " | " + source).toStdString();
            ++translations;
            // An empty translation counts as a failure, not as a text Qt would fall back to
            // English for.
            EXPECT_FALSE(text.isEmpty()) << where;
            EXPECT_FALSE(nynorsk.match(text).hasMatch()) << where << " => " << text.toStdString();
            EXPECT_EQ(arguments(text), arguments(source)) << where;
            EXPECT_EQ(accelerators(text), accelerators(source)) << where;
        }
    }
    // A parse error ends the loop through atEnd() without a failed expectation, so it is reported
    // here.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // A file cut short would pass every per-text check; a count above 800 catches a catalogue that
    // lost most of its entries.
    EXPECT_GT(translations, 800);
}

} // namespace
} // namespace kav
