/*
 * Implements the foundation routines that the rest of the program calls directly: the wait-cursor
 * counter, the abort and internal-error raisers, a printf-style formatter over QVariant arguments,
 * command-line switch lookup, and a password masker that edits main()'s argv bytes in place.
 * Hidden messages are stored through QSettings under a group derived from a registry-style key.
 * Each one is a "Msg<n>" value holding its signature, and the pressed button is kept under the
 * same name in an "Answers" sub-group. Finding, remembering and resetting therefore walk only the
 * direct "Msg<n>" keys. The property bag is a list searched linearly and case-insensitively from
 * the front.
 */
#include "Lib/Foundation/KAV_Basis.h"

#include "Platform/KavExceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QSettings>

#include <algorithm>
#include <cstring>

namespace kav {

// ---------------------------------------------------------------- wait cursor

detail::WaitCount &TKavWaitManager::count()
{
    // This is the one counter behind every TKavWait and every TurnOn/TurnOff call, built on first
    // use.
    static detail::WaitCount instance(
        QStringLiteral("TKavWaitManager.TurnOff, unbalanced On Off\n(Too many offs)"));
    return instance;
}

// ---------------------------------------------------------------- routines

void KavAbortOperation()
{
    throw EKavAbort();
}

void KavRaiseInternalError(const QString &msg, const QString &where)
{
    // L1InternalErrorText composes the message from msg and where, and where is also passed on by
    // itself.
    throw EKavInternalError(L1InternalErrorText(msg, where), where);
}

namespace {

[[noreturn]] void raiseBadFormat(const QString &format)
{
    // The error quotes the whole format string, not just the failing directive.
    throw EKavError(
        QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

QString pad(const QString &text, int width, bool leftJustify)
{
    // Padding never truncates: a text at least as wide as width comes back unchanged, so width 3
    // with "abcd" gives "abcd".
    if (width <= text.size())
        return text;
    const QString fill(width - text.size(), QLatin1Char(' '));
    return leftJustify ? text + fill : fill + text;
}

} // namespace

QString KavFormat(const QString &format, const QVariantList &args)
{
    QString out;
    out.reserve(format.size() + 16);
    qsizetype argIndex = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // A lone "%" at the end of the format has no directive letter and raises.
        if (++i >= n)
            raiseBadFormat(format);
        // "%%" yields one literal percent and consumes no argument.
        if (format[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        bool left = false;
        if (format[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = 0;
        // Once the width reaches 10000 this loop stops, so any further digit is read as the
        // directive and raises; "%123456s" stops at 12345 and fails on '6'.
        while (i < n && format[i].isDigit() && width < 10000)
            width = width * 10 + format[i++].digitValue();
        // Precision stays -1 when no "." appears. A "." with no digits gives 0, so "%.s" prints an
        // empty string.
        int precision = -1;
        if (i < n && format[i] == QLatin1Char('.')) {
            precision = 0;
            ++i;
            while (i < n && format[i].isDigit() && precision < 10000)
                precision = precision * 10 + format[i++].digitValue();
        }
        // This raises before consuming an argument when the format ends after the width or
        // precision, or when every argument is already used. Extra arguments are ignored.
        if (i >= n || argIndex >= args.size())
            raiseBadFormat(format);
        const QVariant &arg = args[argIndex++];
        QString text;
        // Directive letters match in either case, so "%S" works like "%s".
        switch (format[i].toLower().unicode()) {
        case u's':
            text = arg.toString();
            if (precision >= 0)
                text.truncate(precision);
            break;
        case u'd':
            text = QString::number(arg.toLongLong());
            // Precision pads the digits with leading zeros: "%.3d" with 7 gives "007". Precision
            // 0, or a number already that long, leaves the text unchanged.
            if (precision > 0 && text.size() < precision)
                text = text.rightJustified(precision, QLatin1Char('0'));
            break;
        case u'u': text = QString::number(arg.toULongLong()); break;
        // Hex output is upper case: 255 gives "FF".
        case u'x': text = QString::number(arg.toULongLong(), 16).toUpper(); break;
        case u'f':
            // The default precision is 2 decimals for f, n and m, and 15 for e and g.
            text = QString::number(arg.toDouble(), 'f', precision < 0 ? 2 : precision);
            break;
        case u'e':
            text = QString::number(arg.toDouble(), 'E', precision < 0 ? 15 : precision);
            break;
        case u'g':
            text = QString::number(arg.toDouble(), 'g', precision < 0 ? 15 : precision);
            break;
        case u'n':
        case u'm':
            // n and m are formatted by the default QLocale rather than in C style.
            text = QLocale().toString(arg.toDouble(), 'f', precision < 0 ? 2 : precision);
            break;
        default: raiseBadFormat(format);
        }
        // Width pads with spaces, right-aligned unless "-" was given: "%-5s" with "ab" gives "ab
        // ".
        out += pad(text, width, left);
    }
    return out;
}

namespace {

// Where the switch's value is among `arguments`, -1 when it has none.
qsizetype cmdLineSwitchValueIndex(const QStringList &arguments, const QString &switchName,
                                  const QString &switchChars, bool ignoreCase)
{
    const QString name = ignoreCase ? switchName.toUpper() : switchName;
    const auto isSwitch = [&switchChars](const QString &arg) {
        // An empty argument is a (blank) value, never a switch.
        return !arg.isEmpty() && switchChars.contains(arg.front());
    };
    // No switch is current before the first one is seen, so a leading value
    // never matches, not even an empty switch name.
    std::optional<QString> current;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (isSwitch(arg)) {
            const QString rest = arg.mid(1);
            // The switch name is everything after its first character, upper-cased only when
            // ignoreCase is set.
            current = ignoreCase ? rest.toUpper() : rest;
        }
        // current persists across values until the next switch, so a later repeat of the switch is
        // still matched. With chars "-" and name "u", {"-u","abc"} returns 1. {"-u","-p","x"}
        // returns -1, because u's next argument is a switch and x belongs to p.
        if (current && *current == name && i + 1 < arguments.size() && !isSwitch(arguments[i + 1]))
            return i + 1;
    }
    return -1;
}

} // namespace

void KavGetCmdLineSwitchValue(const QStringList &arguments, const QString &switchName,
                              const QString &switchChars, bool ignoreCase, QString &value)
{
    const qsizetype at = cmdLineSwitchValueIndex(arguments, switchName, switchChars, ignoreCase);
    // An absent switch yields an empty QString.
    value = at < 0 ? QString() : arguments[at];
}

QStringList KavProgramArguments(int argc, char **argv)
{
    QStringList arguments;
    // Index 0 is the program name and is skipped; a null argv gives an empty list.
    for (int i = 1; i < argc && argv; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

bool KavHideCmdLinePassword(int argc, char **argv, const QString &switchName,
                            const QString &switchChars, bool ignoreCase)
{
    if (argc < 2 || !argv)
        return false;
    const QStringList arguments = KavProgramArguments(argc, argv);
    const qsizetype at = cmdLineSwitchValueIndex(arguments, switchName, switchChars, ignoreCase);
    if (at < 0)
        return false;
    // Split as the logon is (LogonData::parse): the password lies between
    // the first "/" and the first "@", and only when "/" comes first. Both
    // are ASCII, so their bytes are found in the argument as it is encoded.
    char *value = argv[at + 1];
    // value is argv[at + 1] because arguments omits the program name, which shifts every index by
    // one.
    char *slash = std::strchr(value, '/');
    char *atSign = std::strchr(value, '@');
    if (!slash || !atSign || atSign < slash)
        return false;
    // Only the bytes strictly between the two separators change, and the string keeps its length:
    // "u/pw@db" becomes "u/xx@db".
    std::fill(slash + 1, atSign, 'x');
    // An empty password, as in "u/@db", overwrites nothing and answers false.
    return atSign > slash + 1;
}

void KavGetCmdLineSwitchValue(const QString &switchName, const QString &switchChars,
                              bool ignoreCase, QString &value)
{
    // mid(1) drops the program name, giving the form the list overload expects.
    KavGetCmdLineSwitchValue(QCoreApplication::arguments().mid(1), switchName, switchChars,
                             ignoreCase, value);
}

QString KavGetTempPath()
{
    QString path = QDir::tempPath();
    // The "/" is added only when missing, so callers can append a file name directly.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

TShiftState KavGetAsyncShiftState()
{
    TShiftState state;
    // Without a QGuiApplication, for example under a bare QCoreApplication, the keyboard and mouse
    // queries are not called and an empty state comes back.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return state;
    const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    state.setFlag(TShiftStateFlag::ssShift, keys.testFlag(Qt::ShiftModifier));
    state.setFlag(TShiftStateFlag::ssCtrl, keys.testFlag(Qt::ControlModifier));
    state.setFlag(TShiftStateFlag::ssAlt, keys.testFlag(Qt::AltModifier));
    // Qt reports the logical buttons, already exchanged for a left-handed mouse.
    state.setFlag(TShiftStateFlag::ssLeft, buttons.testFlag(Qt::LeftButton));
    state.setFlag(TShiftStateFlag::ssRight, buttons.testFlag(Qt::RightButton));
    state.setFlag(TShiftStateFlag::ssMiddle, buttons.testFlag(Qt::MiddleButton));
    return state;
}

// ---------------------------------------------------------------- hidden messages

namespace {

// The pressed buttons of hidden messages live in a sub-key, so the key itself
// holds only "Msg<n>" values with the signatures.
const QString answersGroup = QStringLiteral("Answers");

// The n of a value named "Msg<n>" (compared with case), or nothing.
std::optional<int> messageNumber(const QString &valueName)
{
    // Accepts "Msg" followed by 1 to 9 characters, each checked below to be an ASCII digit. Nine
    // digits at most (999999999) keeps toInt within int range.
    if (!valueName.startsWith(QLatin1String("Msg")) || valueName.size() == 3 ||
        valueName.size() > 12)
        return std::nullopt;
    for (qsizetype i = 3; i < valueName.size(); ++i) {
        const char16_t u = valueName[i].unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
    }
    return valueName.mid(3).toInt();
}

bool keyExists(QSettings &settings)
{
    // A group counts as existing when it holds a value or a sub-group such as "Answers".
    return !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
}

} // namespace

QString registryGroup(const QString &regKey)
{
    QString group = regKey;
    // Backslashes become "/", and leading and trailing separators are dropped: "\Software\KAV\X\"
    // becomes "Software/KAV/X".
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (group.startsWith(QLatin1Char('/')))
        group.remove(0, 1);
    while (group.endsWith(QLatin1Char('/')))
        group.chop(1);
    return group;
}

QString suppressedMessageSignature(const QString &caption, TMsgDlgType type, const QString &format,
                                   const QStringList &buttons, int defaultIndex, int cancelIndex)
{
    // Any change to the caption, type, format, buttons or indexes produces a different signature,
    // so an edited message is no longer found as hidden.
    QString signature = caption + QLatin1Char('#') + QString::number(int(type)) + QLatin1Char('#') +
                        format + QLatin1Char('#');
    for (const QString &button : buttons)
        signature += button + QLatin1Char('#');
    signature += QString::number(defaultIndex) + QLatin1Char('#') + QString::number(cancelIndex);
    return signature;
}

std::optional<int> findSuppressedMessage(const QString &regKey, const QString &signature,
                                         int defaultIndex)
{
    // An empty group would address the settings root, so such a key is never searched.
    if (registryGroup(regKey).isEmpty())
        return std::nullopt;
    QSettings settings;
    settings.beginGroup(registryGroup(regKey));
    // childKeys lists only the direct values, not those in the "Answers" sub-group. The first
    // "Msg<n>" whose signature matches wins.
    for (const QString &name : settings.childKeys()) {
        if (!messageNumber(name) || settings.value(name).toString() != signature)
            continue;
        bool ok = false;
        const int pressed = settings.value(answersGroup + QLatin1Char('/') + name).toInt(&ok);
        // A missing, non-numeric or negative stored button falls back to defaultIndex.
        return (ok && pressed >= 0) ? pressed : defaultIndex;
    }
    return std::nullopt;
}

void rememberSuppressedMessage(const QString &regKey, const QString &signature, int pressedButton)
{
    const QString group = registryGroup(regKey);
    if (group.isEmpty())
        return;
    QSettings settings;
    settings.beginGroup(group);
    const QStringList names = settings.childKeys();
    int n = 1;
    // This picks the first unused number from 1: with Msg1 and Msg3 present, the new name is Msg2.
    while (names.contains(QStringLiteral("Msg%1").arg(n)))
        ++n;
    const QString name = QStringLiteral("Msg%1").arg(n);
    // Signature and answer share the same name one level apart, which is how findSuppressedMessage
    // pairs them.
    settings.setValue(name, signature);
    settings.setValue(answersGroup + QLatin1Char('/') + name, pressedButton);
    settings.sync();
}

void KavResetSuppressedMessages(const QString &regKey)
{
    const QString group = registryGroup(regKey);
    if (group.isEmpty())
        return;
    QSettings settings;
    settings.beginGroup(group);
    if (!keyExists(settings))
        return;
    // Every direct value is checked before anything is removed, so an unknown name leaves the
    // whole key intact. The Answers sub-group is not among childKeys and is not checked.
    for (const QString &name : settings.childKeys()) {
        if (!messageNumber(name))
            throw EKavError(QStringLiteral("Ukjent registernøkkel [%1]").arg(name));
    }
    // An empty key inside the group removes the group itself, with all its values and sub-groups.
    settings.remove(QString());
    settings.endGroup();
    settings.sync();
}

// ---------------------------------------------------------------- property bag

std::shared_ptr<IKavProperty> TKavProperties::FindProperty(const QString &name) const
{
    for (const auto &property : m_properties) {
        // Names compare ignoring case, and the first match wins.
        if (property->GetName().compare(name, Qt::CaseInsensitive) == 0)
            return property;
    }
    return nullptr;
}

std::shared_ptr<IKavProperty> TKavProperties::MustFindProperty(const QString &name) const
{
    auto property = FindProperty(name);
    if (!property) {
        KavRaiseInternalError(QStringLiteral("Forventet å finne en egenskap med navn: \n") + name +
                              QStringLiteral("\n, men fant ingen slik egenskap."));
    }
    return property;
}

QVariant TKavProperties::GetValue(const QString &name) const
{
    const auto property = FindProperty(name);
    // A missing property reads as an invalid QVariant.
    return property ? property->GetValue() : QVariant();
}

void TKavProperties::SetValue(const QString &name, const QVariant &value)
{
    auto property = FindProperty(name);
    if (!property) {
        // An unknown name adds a new simple property at the end. An existing one keeps its
        // position and the letter case of its original name.
        property = std::make_shared<TKavSimpleVariantProperty>(name);
        m_properties.append(property);
    }
    property->SetValue(value);
}

bool TKavProperties::IsNull(const QString &name) const
{
    const auto property = FindProperty(name);
    // A missing property counts as null.
    return !property || property->IsNull();
}

} // namespace kav
