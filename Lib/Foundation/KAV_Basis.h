#pragma once

// The base that nearly every unit uses: the shared service interfaces, the
// global wait cursor with its tokens, the silent abort, the internal-error
// raiser, command-line switches, the property bag and the registry side of
// the messages the user may hide. The parts with widgets (dialogs, control
// disabler, drag object, viewer actions) are in KAV_BasisUi.h.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1basis.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QWidget;

namespace kav {

// Declared by the database services, the row duplicator and the background jobs.
class IKavDBServices;
class IKavOracleDBServices;
class IKavRowDuplicator;
class IKavDBBackgroundThread;
class IKavDBBackgroundThreadArgument;

// ---------------------------------------------------------------- interfaces

// A file name: the full name as set, its file-name part and that part
// without its extension.
class IKAVFilename
{
public:
    virtual ~IKAVFilename() = default;
    virtual QString GetFileName() const = 0;
    virtual QString GetName() const = 0;
    virtual QString GetBaseName() const = 0;
    virtual void SetName(const QString &name) = 0;
};

// The optional argument of IKAVObjectViewer::ShowObject: an interface value,
// two integers and a flag, all empty by default. The receiver knows what type
// the interface value has.
class IKAVObjectViewerArgument
{
public:
    virtual ~IKAVObjectViewerArgument() = default;
    virtual std::shared_ptr<void> GetInterfaceValue() const = 0;
    virtual int GetIntegerValue1() const = 0;
    virtual int GetIntegerValue2() const = 0;
    virtual bool GetFlag() const = 0;
    virtual void SetInterfaceValue(std::shared_ptr<void> value) = 0;
    virtual void SetIntegerValue1(int value) = 0;
    virtual void SetIntegerValue2(int value) = 0;
    virtual void SetFlag(bool value) = 0;
};

// What a viewer's host offers it: moving through the host's result, showing
// a given set of objects, and the database services to bind datasets to.
class IKAVObjectViewerBrowser
{
public:
    virtual ~IKAVObjectViewerBrowser() = default;
    virtual bool NextObject(bool skipSameObject) = 0;
    virtual bool PreviousObject(bool skipSameObject) = 0;
    virtual void BrowseObjects(const QStringList &ids) = 0;
    virtual std::shared_ptr<IKavDBServices> GetDBServices() = 0;
};

// The contract of every object viewer. Viewers are widgets owned by their
// host; the interface is found on a widget with dynamic_cast.
class IKAVObjectViewer
{
public:
    virtual ~IKAVObjectViewer() = default;
    virtual void ShowObject(const QString &objectId,
                            std::shared_ptr<IKAVObjectViewerArgument> argument) = 0;
    // Shows no object; with createNew an editing viewer starts a new object
    // (viewers that cannot create one just show none).
    virtual void ClearObject(bool createNew) = 0;
    // Asked before the host closes the viewer (or its window). The host sets
    // canClose true first; a viewer refuses by setting it false (for example
    // when the user cancels saving its changes). Any false refuses the close.
    virtual void CloseQuery(bool &canClose) = 0;
    virtual QWidget *GetControl() = 0;
    virtual std::shared_ptr<IKAVObjectViewerBrowser> GetBrowser() = 0;
    virtual void SetBrowser(std::shared_ptr<IKAVObjectViewerBrowser> browser) = 0;
    virtual bool ShowNextObject() = 0;
    virtual bool ShowPreviousObject() = 0;
};

// Optional for a viewer: asked before its page (or pane) is shown or left.
// Allow comes in as the host's own permission; setting it false refuses the
// change. An error raised here refuses it too.
class IKAVObjectViewerVisibilityNotification
{
public:
    virtual ~IKAVObjectViewerVisibilityNotification() = default;
    virtual void OnViewerBecomesVisible(bool &Allow) = 0;
    virtual void OnViewerBecomesInvisible(bool &Allow) = 0;
};

// A window that may hold work not yet saved (or a job not yet done). Before
// the main window closes its children it asks each of them, and closes none
// when one says no: the window asks the user, saves or drops the work as he
// answers, and answers false when he cancels (or when it cannot close now,
// having said why). Its own close does the same.
class IKavCloseQuery
{
public:
    virtual ~IKavCloseQuery() = default;
    virtual bool CloseQuery() = 0;
};

// Keeps only one control (and its parents) usable during a long operation.
class IKAVControlDisabler
{
public:
    virtual ~IKAVControlDisabler() = default;
    virtual void RestoreControls() = 0;
    virtual void DisableOtherControls(QWidget *form, QWidget *control) = 0;
};

// One named value of a property bag.
class IKavProperty
{
public:
    virtual ~IKavProperty() = default;
    virtual QString GetName() const = 0;
    virtual QVariant GetValue() const = 0;
    virtual bool IsNull() const = 0;
    virtual void SetValue(const QVariant &value) = 0;
};

// Named values; names compare without regard to case. A missing value reads
// as Null (an invalid QVariant).
class IKavProperties
{
public:
    virtual ~IKavProperties() = default;
    virtual QVariant GetValue(const QString &name) const = 0;
    virtual void SetValue(const QString &name, const QVariant &value) = 0;
    virtual bool IsNull(const QString &name) const = 0;
};

// ---------------------------------------------------------------- wait cursor

class TKavWaitManager;

// A token of the global wait cursor: every live copy keeps the hour-glass on.
// Taken off the GUI thread it does nothing; released off the GUI thread its
// turn-off is posted to the GUI thread.
class TKavWait : public detail::WaitReference<TKavWaitManager>
{
    friend class TKavWaitManager;
    using WaitReference::WaitReference;
};

// The global wait cursor. An unbalanced turn-off is reported once and the
// count stays at zero.
class TKavWaitManager
{
public:
    static detail::WaitCount &count();

    static TKavWait CreateWait() { return TKavWait(TKavWait::Take{}); }
    static void TurnOn() { count().turnOn(); }
    static void TurnOff() { count().turnOff(); }
    static int Count() { return count().count(); }
};

// ---------------------------------------------------------------- routines

// Raises the silent abort (EKavAbort, "Operasjon avbrutt.").
[[noreturn]] void KavAbortOperation();

// Raises EKavInternalError with the internal-error text (see L1RaiseInternalError).
[[noreturn]] void KavRaiseInternalError(const QString &msg, const QString &where = QString());

// Formats like the system's format strings: %s, %d, %u, %x, %f, %g, %e, %n,
// %m and %% with optional "-", width and ".precision"; arguments are taken in
// order. A missing argument or an unknown directive raises EKavError.
QString KavFormat(const QString &format, const QVariantList &args);

// The value following the switch `switchName` on the command line: an argument
// beginning with one of `switchChars` names a switch by its rest (compared
// without regard to case when ignoreCase); its value is the next argument
// unless that begins with a switch character. Empty when absent, given last,
// or followed by another switch; a later occurrence with a value is still
// found. `arguments` excludes the program name.
void KavGetCmdLineSwitchValue(const QStringList &arguments, const QString &switchName,
                              const QString &switchChars, bool ignoreCase, QString &value);
// The same over the program's own arguments.
void KavGetCmdLineSwitchValue(const QString &switchName, const QString &switchChars,
                              bool ignoreCase, QString &value);
// main()'s arguments after the program's name, decoded as the application
// object decodes them; for what is read before there is one.
QStringList KavProgramArguments(int argc, char **argv);
// Overwrites the password of the logon that follows the switch (a value
// "user/password@database", the switch found as above) in the process's own
// arguments, so that ps and /proc/PID/cmdline no longer show it: each of its
// bytes becomes "x" in place; the user, the database and every other argument
// stay. argc and argv are main()'s, after the application object has taken
// its own switches out; read the arguments first, since the password is gone
// from them afterwards. Answers whether a password was overwritten.
bool KavHideCmdLinePassword(int argc, char **argv, const QString &switchName,
                            const QString &switchChars, bool ignoreCase);

// The temporary folder with a trailing delimiter.
QString KavGetTempPath();

// "1" or "0".
inline QString KavBoolToStr(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Keys and mouse buttons down at the moment of the call.
enum class TShiftStateFlag {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20
};
Q_DECLARE_FLAGS(TShiftState, TShiftStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TShiftState)
TShiftState KavGetAsyncShiftState();

// Deletes every item's object, then the list / then clears the list (see L1basis.h).
template<class List>
void KavFreeStringListWithObjects(List *list)
{
    L1FreeStringsAndObjects(list);
}
template<class List>
void KavFreeObjectsAndClear(List *list)
{
    L1ClearStringsObjects(list);
}

// ---------------------------------------------------------------- hidden messages

// The registry key under which hidden messages are kept.
inline QString kavHiddenMessagesKey()
{
    return QStringLiteral("\\Software\\KAV\\HiddenMessages");
}

// The settings group of a registry key ("\Software\KAV\X" -> "Software/KAV/X").
QString registryGroup(const QString &regKey);

// The signature that identifies a message: caption, type, format string,
// each button caption, default and cancel index, each followed by "#"
// (the last one without).
QString suppressedMessageSignature(const QString &caption, TMsgDlgType type, const QString &format,
                                   const QStringList &buttons, int defaultIndex, int cancelIndex);

// The answer of a hidden message whose signature is stored under regKey
// (as a value "Msg<n>"): the button the user pressed when hiding it, or
// `defaultIndex` for one stored without it. Nothing when not hidden.
std::optional<int> findSuppressedMessage(const QString &regKey, const QString &signature,
                                         int defaultIndex);

// Hides a message: stores the signature under the first free "Msg<n>"
// (n from 1) and the pressed button beside it.
void rememberSuppressedMessage(const QString &regKey, const QString &signature, int pressedButton);

// Forgets every hidden message by deleting the key. A value whose name is not
// "Msg" followed by a number raises EKavError "Ukjent registernøkkel [<name>]"
// and the key stays.
void KavResetSuppressedMessages(const QString &regKey);

// ---------------------------------------------------------------- classes

class TKAVObjectViewerArgument : public IKAVObjectViewerArgument
{
public:
    std::shared_ptr<void> GetInterfaceValue() const override { return m_interfaceValue; }
    int GetIntegerValue1() const override { return m_integerValue1; }
    int GetIntegerValue2() const override { return m_integerValue2; }
    bool GetFlag() const override { return m_flag; }
    void SetInterfaceValue(std::shared_ptr<void> value) override
    {
        m_interfaceValue = std::move(value);
    }
    void SetIntegerValue1(int value) override { m_integerValue1 = value; }
    void SetIntegerValue2(int value) override { m_integerValue2 = value; }
    void SetFlag(bool value) override { m_flag = value; }

private:
    int m_integerValue1 = 0;
    std::shared_ptr<void> m_interfaceValue;
    int m_integerValue2 = 0;
    bool m_flag = false;
};

// One text, kept as the object of a list item.
struct TKavStringObject
{
    QString Value;
};

class TKavSimpleVariantProperty : public IKavProperty
{
public:
    explicit TKavSimpleVariantProperty(QString name, QVariant value = QVariant())
        : m_name(std::move(name)), m_value(std::move(value))
    {}
    QString GetName() const override { return m_name; }
    QVariant GetValue() const override { return m_value; }
    bool IsNull() const override { return !L1VarHasValue(m_value); }
    void SetValue(const QVariant &value) override { m_value = value; }

private:
    QString m_name;
    QVariant m_value;
};

// The property bag, searched from its first item.
class TKavProperties : public IKavProperties
{
public:
    QVariant GetValue(const QString &name) const override;
    void SetValue(const QString &name, const QVariant &value) override;
    bool IsNull(const QString &name) const override;

    // The property of that name, or null.
    std::shared_ptr<IKavProperty> FindProperty(const QString &name) const;
    // The property of that name; raises the internal error "Forventet å finne
    // en egenskap med navn: ..." when there is none.
    std::shared_ptr<IKavProperty> MustFindProperty(const QString &name) const;

    int Count() const { return int(m_properties.size()); }

private:
    QList<std::shared_ptr<IKavProperty>> m_properties;
};

} // namespace kav
