/*
 * Keeps the one installed dialog presenter behind a mutex and routes every message box, file
 * choice and input box through it. presentDialog strips server error numbers before showing the
 * text, and traces the full text when something was stripped. With no presenter, each entry point
 * logs a warning and returns its cancel-like answer: the cancel or default button, nothing, an
 * empty list, or false. kavDialogRequest builds a standard one-button request that the setters
 * then refine.
 */
#include "Lib/Foundation/KavDialogPresenter.h"

#include "Lib/Foundation/L1basis.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>

#include <mutex>

namespace kav {

namespace {

// Guards installedPresenter; readers get a shared_ptr copy, so a presenter replaced during a
// dialog stays alive until that call returns.
std::mutex presenterMutex;
std::shared_ptr<IKavDialogPresenter> installedPresenter;

} // namespace

QString kavMessageBoxCaption(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Advarsel");
    case TMsgDlgType::mtError: return QStringLiteral("Feil");
    case TMsgDlgType::mtInformation: return QStringLiteral("Informasjon");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Bekreft");
    // mtCustom has no fixed caption and falls through to the empty string; kavDialogRequest uses
    // the application name instead.
    case TMsgDlgType::mtCustom: break;
    }
    return QString();
}

KavDialogRequest kavDialogRequest(TMsgDlgType type, const QString &text)
{
    KavDialogRequest request;
    request.style = KavDialogStyle::MessageBox;
    request.type = type;
    request.caption = type == TMsgDlgType::mtCustom ? QCoreApplication::applicationName()
                                                    : kavMessageBoxCaption(type);
    request.text = text;
    request.buttons = QStringList{kavOkCaption()};
    request.defaultIndex = 0;
    // Both indices point at the single OK button, so Escape and Enter give the same answer.
    request.cancelIndex = 0;
    return request;
}

std::shared_ptr<IKavDialogPresenter> dialogPresenter()
{
    std::lock_guard lock(presenterMutex);
    return installedPresenter;
}

std::shared_ptr<IKavDialogPresenter>
setDialogPresenter(std::shared_ptr<IKavDialogPresenter> presenter)
{
    std::lock_guard lock(presenterMutex);
    // The swap hands the previous presenter back to the caller, which ScopedDialogPresenter later
    // restores.
    std::swap(installedPresenter, presenter);
    return presenter;
}

QString KavWithoutServerErrorCodes(const QString &text)
{
    // The server's application errors begin with their number ("ORA-20004:
    // "), which the client tests, never the user; a window may have put its
    // own sentence in front.
    static const QRegularExpression code(QStringLiteral("\\bORA-20\\d{3}: "));
    QString shown = text;
    shown.remove(code);
    return shown;
}

KavDialogAnswer presentDialog(const KavDialogRequest &asked)
{
    KavDialogRequest request = asked;
    request.text = KavWithoutServerErrorCodes(asked.text);
    // Traces only when something was removed, so the error number is still kept for diagnosis.
    if (request.text != asked.text)
        L1Trace(L1TraceKind::Warning, asked.text);
    if (auto presenter = dialogPresenter())
        return presenter->present(request);

    // Nobody can see a dialog: keep the text in the log and take the answer
    // that does the least.
    qWarning().noquote() << "Dialog without a screen:" << request.caption << "-" << request.text;
    KavDialogAnswer answer;
    // Buttons {Ja, Nei} with cancelIndex 1 answer 1; with cancelIndex -1 and defaultIndex 0 they
    // answer 0.
    if (request.cancelIndex >= 0 && request.cancelIndex < request.buttons.size())
        answer.button = request.cancelIndex;
    else if (request.defaultIndex >= 0 && request.defaultIndex < request.buttons.size())
        answer.button = request.defaultIndex;
    else
        answer.button = 0;
    return answer;
}

std::optional<QString> KavSelectSaveFile(const QString &caption, const QString &start,
                                         const QStringList &filters, const QString &defaultSuffix,
                                         QString *chosenFilter)
{
    if (auto presenter = dialogPresenter())
        return presenter->selectSaveFile(caption, start, filters, defaultSuffix, chosenFilter);
    qWarning().noquote() << "File choice without a screen:" << caption;
    return std::nullopt;
}

std::optional<QString> KavSelectOpenFile(const QString &caption, const QString &start,
                                         const QStringList &filters)
{
    if (auto presenter = dialogPresenter())
        return presenter->selectOpenFile(caption, start, filters);
    qWarning().noquote() << "File choice without a screen:" << caption;
    return std::nullopt;
}

QStringList KavSelectOpenFiles(const QString &caption, const QString &start,
                               const QStringList &filters)
{
    if (auto presenter = dialogPresenter())
        return presenter->selectOpenFiles(caption, start, filters);
    qWarning().noquote() << "File choice without a screen:" << caption;
    return {};
}

bool KavInputQuery(const QString &caption, const QString &prompt, QString &value)
{
    std::optional<QString> answer;
    if (auto presenter = dialogPresenter())
        answer = presenter->inputText(caption, prompt, value);
    else
        qWarning().noquote() << "Input box without a screen:" << caption << "-" << prompt;
    // Without an answer, value keeps its initial text.
    if (!answer)
        return false;
    value = *answer;
    return true;
}

} // namespace kav
