#include "Lib/Foundation/KavTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace kav {

namespace {

// Our own texts, asked before the catalogue: the stock button texts it lacks
// (the platform themes of some desktops use them).
struct OwnText
{
    const char *context;
    const char *source;
    const char *text;
};
constexpr OwnText kOwnTexts[] = {
    {"QPlatformTheme", "Don't Save", "Ikke lagre"},
    {"QPlatformTheme", "Close without Saving", "Lukk uten å lagre"},
};

class OwnTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (!context || !source)
            return QString();
        for (const OwnText &t : kOwnTexts)
            if (std::strcmp(t.context, context) == 0 && std::strcmp(t.source, source) == 0)
                return QString::fromUtf8(t.text);
        return QString();
    }
};

bool g_installed = false;
bool g_catalogue = false;

} // namespace

bool KavInstallQtTranslations()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || g_installed)
        return g_catalogue;
    g_installed = true;
    // The process locale plays no part: the client is Norwegian.
    auto *catalogue = new QTranslator(app);
    g_catalogue = catalogue->load(QLocale(QLocale::NorwegianNynorsk, QLocale::Norway),
                                  QStringLiteral("qtbase"), QStringLiteral("_"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (g_catalogue)
        QCoreApplication::installTranslator(catalogue);
    else
        delete catalogue;
    // Installed last, asked first.
    QCoreApplication::installTranslator(new OwnTranslator(app));
    return g_catalogue;
}

} // namespace kav
