#pragma once

// The one road by which the program shows a modal message or question.
//
// Every routine that asks the user something (confirmations, button dialogs,
// messages the user may hide, precondition messages, logon retries, ...)
// describes the dialog as a KavDialogRequest and hands it to the installed
// presenter. The application installs the Qt presenter of kav_foundation_ui at
// start-up (installQtDialogPresenter); tests install a scripted one and answer
// without a screen.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kav {

// The dialog types of the message dialogs, with their stored numbers (the
// number is part of a hidden message's signature, so it must not change).
enum class TMsgDlgType {
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4
};

// Which form the presenter builds.
enum class KavDialogStyle {
    MessageBox,          // a standard message box (confirmations, information, errors)
    ButtonDialog,        // KavButtonDialog: text and a row of buttons, no icon
    SuppressibleMessage, // KavSuppressibleMessageDlg: icon, text, optional hide box, buttons
};

// Texts of the standard buttons and of the hide box, as the program shows them.
inline QString kavYesCaption()
{
    return QStringLiteral("&Ja");
}
inline QString kavNoCaption()
{
    return QStringLiteral("&Nei");
}
inline QString kavCancelCaption()
{
    return QStringLiteral("Avbryt");
}
inline QString kavOkCaption()
{
    return QStringLiteral("OK");
}
inline QString kavSuppressBoxCaption()
{
    return QStringLiteral("&Ikke vis denne meldingen igjen");
}

// The caption a standard message box of that type carries.
QString kavMessageBoxCaption(TMsgDlgType type);

struct KavDialogRequest
{
    KavDialogStyle style = KavDialogStyle::MessageBox;
    QString caption;
    QString text; // plain text, never interpreted as markup
    TMsgDlgType type = TMsgDlgType::mtCustom;
    QStringList buttons;        // captions in order; at least one
    int defaultIndex = 0;       // -1: no default button
    int cancelIndex = -1;       // pressed by Escape; -1: the dialog cannot be cancelled
    bool offerSuppress = false; // show the box "&Ikke vis denne meldingen igjen"
    QString suppressCaption;    // another text for that box (empty: the one above)

    // Setters for a request built in one expression (see kavDialogRequest).
    KavDialogRequest &withStyle(KavDialogStyle value)
    {
        style = value;
        return *this;
    }
    KavDialogRequest &withCaption(const QString &value)
    {
        caption = value;
        return *this;
    }
    KavDialogRequest &withButtons(const QStringList &captions, int defaultButton, int cancelButton)
    {
        buttons = captions;
        defaultIndex = defaultButton;
        cancelIndex = cancelButton;
        return *this;
    }
    KavDialogRequest &withSuppressBox(bool offer = true, const QString &boxCaption = QString())
    {
        offerSuppress = offer;
        suppressCaption = boxCaption;
        return *this;
    }
};

// A standard message box of the type: its caption (the program's name for
// mtCustom), the text, and one OK button that is the default and answers
// Escape. The setters above change the rest, e.g.
//   presentDialog(kavDialogRequest(TMsgDlgType::mtConfirmation, text)
//                     .withButtons({kavYesCaption(), kavNoCaption()}, 0, 1));
KavDialogRequest kavDialogRequest(TMsgDlgType type, const QString &text);

struct KavDialogAnswer
{
    int button = -1;       // index into KavDialogRequest::buttons
    bool suppress = false; // the hide box was ticked
};

class IKavDialogPresenter
{
public:
    virtual ~IKavDialogPresenter() = default;

    // Shows the dialog modally and answers the pressed button (a valid index).
    virtual KavDialogAnswer present(const KavDialogRequest &request) = 0;

    // Lets the user pick a folder, starting at `start`; nothing when cancelled.
    virtual std::optional<QString> selectDirectory(const QString &caption, const QString &start)
    {
        Q_UNUSED(caption);
        Q_UNUSED(start);
        return std::nullopt;
    }

    // Lets the user choose a file to write: `filters` as Qt writes them
    // ("Excel (*.xlsx)"), the first one offered first; `defaultSuffix` is
    // added to a name typed without one. Answers the full path and, in
    // `chosenFilter`, the filter picked; nothing when cancelled.
    virtual std::optional<QString> selectSaveFile(const QString &caption, const QString &start,
                                                  const QStringList &filters,
                                                  const QString &defaultSuffix,
                                                  QString *chosenFilter)
    {
        Q_UNUSED(caption);
        Q_UNUSED(start);
        Q_UNUSED(filters);
        Q_UNUSED(defaultSuffix);
        Q_UNUSED(chosenFilter);
        return std::nullopt;
    }

    // Lets the user choose one existing file to read, starting at `start`
    // (a folder or a file): `filters` as for selectSaveFile. Answers the full
    // path; nothing when cancelled.
    virtual std::optional<QString> selectOpenFile(const QString &caption, const QString &start,
                                                  const QStringList &filters)
    {
        Q_UNUSED(caption);
        Q_UNUSED(start);
        Q_UNUSED(filters);
        return std::nullopt;
    }

    // The same for several files at once: the full paths in the order given;
    // an empty list when cancelled.
    virtual QStringList selectOpenFiles(const QString &caption, const QString &start,
                                        const QStringList &filters)
    {
        Q_UNUSED(caption);
        Q_UNUSED(start);
        Q_UNUSED(filters);
        return {};
    }

    // Asks for one line of text (an input box with OK and Avbryt), starting
    // with `initial`; nothing when cancelled.
    virtual std::optional<QString> inputText(const QString &caption, const QString &prompt,
                                             const QString &initial)
    {
        Q_UNUSED(caption);
        Q_UNUSED(prompt);
        Q_UNUSED(initial);
        return std::nullopt;
    }
};

// The installed presenter (may be null). Installing returns the previous one.
std::shared_ptr<IKavDialogPresenter> dialogPresenter();
std::shared_ptr<IKavDialogPresenter>
setDialogPresenter(std::shared_ptr<IKavDialogPresenter> presenter);

// Shows the request through the installed presenter. With none installed (a
// program without widgets) nothing is shown: the text goes to the log and the
// cancel button (else the default button, else the first) is answered. The
// user reads the server's sentences without their error number in front
// ("ORA-20004: "); the whole text then goes to the trace.
KavDialogAnswer presentDialog(const KavDialogRequest &request);
// The text without the server's error numbers ("ORA-20004: ").
QString KavWithoutServerErrorCodes(const QString &text);

// The file and text requests through the installed presenter; with none
// installed they answer nothing (as a cancel).
std::optional<QString> KavSelectSaveFile(const QString &caption, const QString &start,
                                         const QStringList &filters, const QString &defaultSuffix,
                                         QString *chosenFilter = nullptr);
std::optional<QString> KavSelectOpenFile(const QString &caption, const QString &start,
                                         const QStringList &filters);
QStringList KavSelectOpenFiles(const QString &caption, const QString &start,
                               const QStringList &filters);
// The input box: true and Value set when confirmed (Value is the initial text).
bool KavInputQuery(const QString &caption, const QString &prompt, QString &value);

// Installs a presenter for the lifetime of the object and puts the previous
// one back afterwards (tests, and code that answers dialogs itself).
class ScopedDialogPresenter
{
public:
    explicit ScopedDialogPresenter(std::shared_ptr<IKavDialogPresenter> presenter)
        : m_previous(setDialogPresenter(std::move(presenter)))
    {}
    ~ScopedDialogPresenter() { setDialogPresenter(std::move(m_previous)); }
    ScopedDialogPresenter(const ScopedDialogPresenter &) = delete;
    ScopedDialogPresenter &operator=(const ScopedDialogPresenter &) = delete;

private:
    std::shared_ptr<IKavDialogPresenter> m_previous;
};

} // namespace kav
