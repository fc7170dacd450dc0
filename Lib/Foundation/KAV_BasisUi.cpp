/*
 * Shows the program's dialogs and manages several pieces of widget state with Qt. The Kav* dialog
 * functions call ensureDialogPresenter, build a KavDialogRequest and pass it to presentDialog.
 * TKavQtDialogPresenter::present shows a request either as a QMessageBox or as the hand-laid-out
 * TKavMessageForm, depending on its style. TKAVControlDisabler disables the siblings along a
 * control's parent chain and later restores them. A single process-wide slot holds the current
 * TKavDragControlObject, and the viewer actions follow the focus widget to find an object viewer.
 * A static QPointer keeps the MDI host, and an event filter fits each of the host's sub-windows
 * into the visible area.
 */
#include "Lib/Foundation/KAV_BasisUi.h"

#include <QMdiArea>

#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace kav {

// ---------------------------------------------------------------- dialogs

namespace {

// Fixed height of every TKavMessageForm button; the form's total height also uses it below the
// button row.
constexpr int buttonHeight = 25;

// Uses the request's own check-box caption, falling back to kavSuppressBoxCaption when that
// caption is empty.
QString suppressCaptionOf(const KavDialogRequest &request)
{
    return request.suppressCaption.isEmpty() ? kavSuppressBoxCaption() : request.suppressCaption;
}

// The window dialogs are centred on: the main window, else the active one.
QWidget *mainForm()
{
    // The first visible QMainWindow wins; otherwise the active window, which may be null, so
    // dialogs can end up with no parent and present then skips centring.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    }
    return QApplication::activeWindow();
}

// mtCustom gets SP_CustomBase, but TKavMessageForm never asks for an icon for mtCustom.
QStyle::StandardPixmap iconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError: return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtInformation: return QStyle::SP_MessageBoxInformation;
    case TMsgDlgType::mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    case TMsgDlgType::mtCustom: break;
    }
    return QStyle::SP_CustomBase;
}

// The same mapping for QMessageBox; mtCustom shows no icon.
QMessageBox::Icon messageBoxIconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

// Checks the default and cancel indexes, which callers pass as -1 to mean none.
bool validIndex(int index, const QStringList &list)
{
    return index >= 0 && index < list.size();
}

} // namespace

// Lays the form out with absolute geometry from top to bottom: the text label, an optional icon
// beside it, an optional suppress check box, then a centred row of equal-width buttons; bottom
// tracks how far down the layout has reached.
TKavMessageForm::TKavMessageForm(const KavDialogRequest &request, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    KAV_ASSERT(!request.buttons.isEmpty(), "TKavMessageForm: a dialog needs at least one button");
    setWindowTitle(request.caption);
    setModal(true);

    const bool message = request.style == KavDialogStyle::SuppressibleMessage;
    const QFontMetrics fm(font());
    const int count = int(request.buttons.size());

    // Every button takes the width of the widest caption plus 10, with 60 as the minimum. Example:
    // caption advances of 20 and 40 give max(60, 30, 50) = 60, and rowWidth = 2 * 70 = 140. A
    // message form is then max(450, 160) = 450 wide, and a button dialog max(160, 200) = 200.
    int buttonWidth = 60;
    for (const QString &caption : request.buttons)
        buttonWidth = std::max(buttonWidth, fm.horizontalAdvance(caption) + 10);
    const int rowWidth = count * (buttonWidth + 10);
    // A message dialog is 450 wide unless its buttons need more.
    const int formWidth = message ? std::max(450, rowWidth + 20) : std::max(rowWidth + 20, 200);

    const int lineHeight = fm.height();
    const int textWidth = fm.horizontalAdvance(request.text);
    // Message dialogs keep 60 px on the left for the 32 px icon, even when no icon is shown.
    const int labelLeft = message ? 60 : 10;
    const int labelWidth = formWidth - labelLeft - (message ? 20 : 10);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(request.text);
    int labelHeight = lineHeight;
    if (message) {
        m_text->setWordWrap(true);
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Rough line count from the single-line text width. Example: a 450 wide message gives
        // labelWidth 370; a text 900 wide gives 900 / 370 + 2 = 4 lines. Button dialogs that wrap
        // get one more line of slack.
        labelHeight = (textWidth > labelWidth ? textWidth / labelWidth + 2 : 2) * lineHeight;
    } else if (textWidth > labelWidth) {
        m_text->setWordWrap(true);
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        labelHeight = (textWidth / labelWidth + 3) * lineHeight;
    } else {
        m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    // Line breaks in the text need room of their own.
    const int needed =
        fm.boundingRect(QRect(0, 0, labelWidth, 1 << 20), Qt::TextWordWrap, request.text).height();
    // The wrapped bounding rectangle, measured against a very tall limit so nothing is clipped,
    // wins whenever it is taller than the estimate.
    labelHeight = std::max(labelHeight, needed);
    m_text->setGeometry(labelLeft, 10, labelWidth, labelHeight);
    int bottom = 10 + labelHeight;

    // mtCustom shows no icon, even in message style.
    if (message && request.type != TMsgDlgType::mtCustom) {
        m_icon = new QLabel(this);
        m_icon->setObjectName(QStringLiteral("icon"));
        m_icon->setPixmap(
            style()->standardIcon(iconOf(request.type), nullptr, this).pixmap(32, 32));
        m_icon->setGeometry(10, 10, 32, 32);
    }

    if (request.offerSuppress) {
        // The box sits 15 px below the text and is at least as wide as its caption plus 20, or its
        // size hint, whichever is larger.
        m_suppress = new QCheckBox(suppressCaptionOf(request), this);
        m_suppress->setObjectName(QStringLiteral("suppress"));
        const QSize hint = m_suppress->sizeHint();
        const int top = bottom + 15;
        m_suppress->setGeometry(
            10, top, std::max(fm.horizontalAdvance(m_suppress->text()) + 20, hint.width()),
            hint.height());
        bottom = top + hint.height();
    }

    // An out-of-range cancel index becomes -1, which reject() reads as "no cancel button".
    m_cancelIndex = validIndex(request.cancelIndex, request.buttons) ? request.cancelIndex : -1;
    const int top = bottom + 10;
    // Centres the button row; rowWidth + 20 never exceeds formWidth, so left is at least 10.
    const int left = (formWidth - rowWidth) / 2;
    for (int j = 0; j < count; ++j) {
        auto *button = new QPushButton(request.buttons[j], this);
        button->setObjectName(QStringLiteral("button%1").arg(j));
        button->setGeometry(left + j * (buttonWidth + 10), top, buttonWidth, buttonHeight);
        // The exec result is j + 1, so it never equals QDialog::Rejected's 0. answer() reads
        // m_pressed, not the exec result.
        connect(button, &QPushButton::clicked, this, [this, j] {
            m_pressed = j;
            done(j + 1);
        });
        m_buttons.append(button);
    }
    // Focus goes to a valid default button, which also becomes the Enter button; otherwise it goes
    // to the first button, which is not made default.
    QPushButton *focused = m_buttons.front();
    if (validIndex(request.defaultIndex, request.buttons)) {
        focused = m_buttons[request.defaultIndex];
        focused->setDefault(true);
    }
    focused->setFocus();
    // Height is the bottom of the button row plus a 10 px margin; the form cannot be resized.
    setFixedSize(formWidth, top + buttonHeight + 10);
}

KavDialogAnswer TKavMessageForm::answer() const
{
    // suppress is true only when the check box was created and the user ticked it.
    return KavDialogAnswer{m_pressed, m_suppress && m_suppress->isChecked()};
}

void TKavMessageForm::reject()
{
    // Escape and the window manager's close press the cancel button; a
    // dialog without one stays until a button is pressed.
    if (m_cancelIndex >= 0)
        m_buttons[m_cancelIndex]->click();
}

// Returns an index that is always valid for request.buttons: either the pressed button, or the
// cancel index (else 0) when nothing was pressed. MessageBox style uses QMessageBox with
// ActionRole buttons in request order; every other style uses TKavMessageForm.
KavDialogAnswer TKavQtDialogPresenter::present(const KavDialogRequest &request)
{
    KAV_ASSERT(detail::onGuiThread(), "Dialogs are shown on the GUI thread only");
    KAV_ASSERT(!request.buttons.isEmpty(), "A dialog needs at least one button");
    QWidget *main = mainForm();

    if (request.style == KavDialogStyle::MessageBox) {
        QMessageBox box(main);
        box.setWindowTitle(request.caption);
        box.setIcon(messageBoxIconOf(request.type));
        box.setTextFormat(Qt::PlainText);
        box.setText(request.text);
        QList<QPushButton *> buttons;
        for (const QString &caption : request.buttons)
            buttons.append(box.addButton(caption, QMessageBox::ActionRole));
        if (validIndex(request.defaultIndex, request.buttons))
            box.setDefaultButton(buttons[request.defaultIndex]);
        if (validIndex(request.cancelIndex, request.buttons))
            box.setEscapeButton(buttons[request.cancelIndex]);
        if (request.offerSuppress)
            box.setCheckBox(new QCheckBox(suppressCaptionOf(request), &box));
        box.exec();
        KavDialogAnswer answer;
        // clickedButton may be null, or may not be one of these buttons; indexOf then gives -1,
        // which the fallback below replaces.
        answer.button = int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
        if (answer.button < 0)
            answer.button =
                validIndex(request.cancelIndex, request.buttons) ? request.cancelIndex : 0;
        answer.suppress = box.checkBox() && box.checkBox()->isChecked();
        return answer;
    }

    TKavMessageForm form(request);
    if (main)
        form.move(main->frameGeometry().center() - form.rect().center());
    form.exec();
    KavDialogAnswer answer = form.answer();
    if (answer.button < 0) // closed by the program itself
        answer.button = validIndex(request.cancelIndex, request.buttons) ? request.cancelIndex : 0;
    return answer;
}

std::optional<QString> TKavQtDialogPresenter::selectDirectory(const QString &caption,
                                                              const QString &start)
{
    KAV_ASSERT(detail::onGuiThread(), "Dialogs are shown on the GUI thread only");
    const QString dir = QFileDialog::getExistingDirectory(mainForm(), caption, start);
    // A cancelled directory dialog returns an empty string, which becomes nullopt.
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

std::optional<QString> TKavQtDialogPresenter::selectSaveFile(const QString &caption,
                                                             const QString &start,
                                                             const QStringList &filters,
                                                             const QString &defaultSuffix,
                                                             QString *chosenFilter)
{
    KAV_ASSERT(detail::onGuiThread(), "Dialogs are shown on the GUI thread only");
    QFileDialog dialog(mainForm(), caption, start);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(defaultSuffix);
    // chosenFilter is written only when a file was accepted; on cancel it keeps its old value.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    if (chosenFilter)
        *chosenFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().constFirst();
}

namespace {
// Shared by the single- and multi-file open helpers; returns an empty list on cancel.
QStringList chooseFilesToOpen(const QString &caption, const QString &start,
                              const QStringList &filters, QFileDialog::FileMode mode)
{
    KAV_ASSERT(detail::onGuiThread(), "Dialogs are shown on the GUI thread only");
    QFileDialog dialog(mainForm(), caption, start);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mode);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}
} // namespace

std::optional<QString> TKavQtDialogPresenter::selectOpenFile(const QString &caption,
                                                             const QString &start,
                                                             const QStringList &filters)
{
    const QStringList files = chooseFilesToOpen(caption, start, filters, QFileDialog::ExistingFile);
    if (files.isEmpty())
        return std::nullopt;
    // Only the first selected file is used.
    return files.constFirst();
}

QStringList TKavQtDialogPresenter::selectOpenFiles(const QString &caption, const QString &start,
                                                   const QStringList &filters)
{
    return chooseFilesToOpen(caption, start, filters, QFileDialog::ExistingFiles);
}

std::optional<QString> TKavQtDialogPresenter::inputText(const QString &caption,
                                                        const QString &prompt,
                                                        const QString &initial)
{
    KAV_ASSERT(detail::onGuiThread(), "Dialogs are shown on the GUI thread only");
    QInputDialog dialog(mainForm());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(kavOkCaption());
    dialog.setCancelButtonText(kavCancelCaption());
    // Only cancel gives nullopt; an accepted empty text returns an empty string.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void installQtDialogPresenter()
{
    setDialogPresenter(std::make_shared<TKavQtDialogPresenter>());
}

void ensureDialogPresenter()
{
    // A presenter that is already set stays; the Qt one is installed only when none is set.
    if (!dialogPresenter())
        installQtDialogPresenter();
}

bool KavConfirm(const QString &msg)
{
    ensureDialogPresenter();
    // Yes is the default (index 0) and Cancel the escape button (index 2).
    const int button =
        presentDialog(kavDialogRequest(TMsgDlgType::mtConfirmation, msg)
                          .withButtons({kavYesCaption(), kavNoCaption(), kavCancelCaption()}, 0, 2))
            .button;
    switch (button) {
    case 0: return true;
    case 1: return false;
    // Cancel, Escape, and any index other than Yes or No go to KavAbortOperation instead of
    // returning a value.
    default: KavAbortOperation();
    }
}

int KavButtonDialog(const QString &caption, const QString &text, const QStringList &buttons,
                    int cancelIndex)
{
    KAV_ASSERT(!buttons.isEmpty(), "KavButtonDialog: at least one button");
    ensureDialogPresenter();
    // Offers no default button (-1), so the form focuses the first button; the pressed index is
    // returned as it is.
    return presentDialog(kavDialogRequest(TMsgDlgType::mtCustom, text)
                             .withStyle(KavDialogStyle::ButtonDialog)
                             .withCaption(caption)
                             .withButtons(buttons, -1, cancelIndex))
        .button;
}

KavSaveAnswer KavAskSaveChanges(const QString &caption, const QString &text,
                                std::optional<KavSaveAnswer> preselected)
{
    // In the order of the answers.
    static const QStringList buttons = {QStringLiteral("&Lagre"), QStringLiteral("&Forkast"),
                                        QStringLiteral("&Avbryt")};
    ensureDialogPresenter();
    // The captions follow the values of KavSaveAnswer, so casting the enum gives the button index:
    // a preselected answer becomes the default, and Cancel the escape button.
    const int button = presentDialog(kavDialogRequest(TMsgDlgType::mtCustom, text)
                                         .withStyle(KavDialogStyle::ButtonDialog)
                                         .withCaption(caption)
                                         .withButtons(buttons, preselected ? int(*preselected) : -1,
                                                      int(KavSaveAnswer::Cancel)))
                           .button;
    // Any index other than 0 or 1 is treated as Cancel.
    switch (button) {
    case 0: return KavSaveAnswer::Save;
    case 1: return KavSaveAnswer::Discard;
    default: return KavSaveAnswer::Cancel;
    }
}

int KavSuppressibleMessageDlg(const QString &caption, TMsgDlgType dlgType, const QString &format,
                              const QVariantList &args, const QStringList &buttons,
                              int defaultIndex, int cancelIndex, const QString &regKey)
{
    KAV_ASSERT(!buttons.isEmpty(), "KavSuppressibleMessageDlg: at least one button");
    // Only a regKey with a non-empty registry group lets the message be hidden and offers the
    // check box.
    const bool hideable = !registryGroup(regKey).isEmpty();
    // The signature uses the unformatted format string, not args, so calls that differ only in
    // their arguments share one remembered answer.
    const QString signature =
        suppressedMessageSignature(caption, dlgType, format, buttons, defaultIndex, cancelIndex);
    if (hideable) {
        // A remembered answer for this signature is returned without showing anything.
        if (const auto hidden = findSuppressedMessage(regKey, signature, defaultIndex))
            return *hidden;
    }

    ensureDialogPresenter();
    const KavDialogAnswer answer =
        presentDialog(kavDialogRequest(dlgType, KavFormat(format, args))
                          .withStyle(KavDialogStyle::SuppressibleMessage)
                          .withCaption(caption)
                          .withButtons(buttons, defaultIndex, cancelIndex)
                          .withSuppressBox(hideable));
    // The answer is stored only when the user ticked the box; a later call with the same signature
    // then returns it directly.
    if (hideable && answer.suppress)
        rememberSuppressedMessage(regKey, signature, answer.button);
    return answer.button;
}

// ---------------------------------------------------------------- control disabler

TKAVControlDisabler::TKAVControlDisabler(QWidget *form, QWidget *control, bool holdLook)
    : m_holdLook(holdLook)
{
    // Disables at once; m_holdLook decides whether disabled siblings get their repaints held back.
    DisableOtherControls(form, control);
}

std::shared_ptr<IKAVControlDisabler> TKAVControlDisabler::Create(QWidget *form, QWidget *control)
{
    // Uses the two-argument constructor and hands the result out through the IKAVControlDisabler
    // interface.
    return std::make_shared<TKAVControlDisabler>(form, control);
}

// Walks from control up to form, stopping at a window or a widget without a parent. At each level
// it disables every direct sibling of the current widget, while the chain itself stays enabled, so
// control remains usable. Example: a button in a group box on the form disables the button's
// siblings in the box and the box's siblings on the form.
void TKAVControlDisabler::DisableOtherControls(QWidget *form, QWidget *control)
{
    KAV_ASSERT(form, "TKAVControlDisabler.DisableOtherControls: Form");
    KAV_ASSERT(control, "TKAVControlDisabler.DisableOtherControls: Control");
    m_form = form;
    QWidget *focus = QApplication::focusWidget();
    // The focus is remembered only when it lies inside the form; RestoreControls may later return
    // it there.
    m_focus = focus && form->isAncestorOf(focus) ? focus : nullptr;
    for (QWidget *current = control;
         current != form && !current->isWindow() && current->parentWidget();
         current = current->parentWidget()) {
        // A control on the path that was disabled of its own goes back to
        // that when the operation ends.
        if (current->testAttribute(Qt::WA_ForceDisabled)) {
            // The explicitly disabled widget is enabled so the path to control is usable;
            // RestoreControls disables it again.
            m_reenabled.append(current);
            current->setEnabled(true);
        }
        const auto siblings =
            current->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *sibling : siblings) {
            // Only controls not disabled of their own are disabled and
            // remembered, so restoring leaves the others as they were.
            if (sibling == current || sibling->isWindow() ||
                sibling->testAttribute(Qt::WA_ForceDisabled))
                continue;
            // A widget whose updates are off repaints nothing when it is
            // disabled; its updates back on repaint it whole.
            if (m_holdLook && sibling->updatesEnabled()) {
                sibling->setUpdatesEnabled(false);
                m_held.append(sibling);
            }
            sibling->setEnabled(false);
            m_controls.append(sibling);
        }
    }
}

void TKAVControlDisabler::showLookOf(QWidget *control)
{
    // Only widgets this disabler holds get their updates back.
    if (m_held.removeAll(control) > 0)
        control->setUpdatesEnabled(true);
}

void TKAVControlDisabler::ShowDisabledLook()
{
    // exchange empties m_held first, so a second call does nothing; QPointer skips widgets deleted
    // in the meantime.
    for (const QPointer<QWidget> &control : std::exchange(m_held, {}))
        if (control)
            control->setUpdatesEnabled(true);
}

void TKAVControlDisabler::EnableControl(QWidget *control)
{
    // Only controls this disabler disabled are touched; any other widget is left as it is.
    if (!control || !m_controls.contains(control))
        return;
    control->setEnabled(true);
    // Its held repaint is released as well, so it paints enabled.
    showLookOf(control);
}

void TKAVControlDisabler::RestoreControls()
{
    // The order matters: enable the controls, release held updates, disable the path widgets
    // again, then restore focus.
    for (const QPointer<QWidget> &control : std::as_const(m_controls)) {
        if (control)
            control->setEnabled(true);
    }
    // Painted once, enabled.
    ShowDisabledLook();
    // With the lists cleared, a second RestoreControls changes no enabled state.
    m_controls.clear();
    for (const QPointer<QWidget> &control : std::as_const(m_reenabled)) {
        if (control)
            control->setEnabled(false);
    }
    m_reenabled.clear();
    // Disabling took the focus away (to nothing, or to the one control left
    // usable): it goes back. Focus the user gave another window stays there.
    QWidget *focus = QApplication::focusWidget();
    // Focus counts as lost when nothing has it, or when it is inside the form or on the form
    // itself.
    const bool lost = !focus || (m_form && (m_form->isAncestorOf(focus) || focus == m_form));
    if (lost && m_focus && m_focus->isEnabled() && m_focus->isVisible())
        m_focus->setFocus(Qt::OtherFocusReason);
    // The remembered focus is used at most once.
    m_focus = nullptr;
}

// ---------------------------------------------------------------- drag object

namespace {

// The one process-wide slot that owns the current drag object.
std::unique_ptr<TKavDragControlObject> &currentDragObject()
{
    static std::unique_ptr<TKavDragControlObject> current;
    return current;
}

} // namespace

TKavDragControlObject::TKavDragControlObject(QWidget *control) : m_control(control) {}

TKavDragControlObject::~TKavDragControlObject() = default;

void TKavDragControlObject::setCurrent(std::unique_ptr<TKavDragControlObject> object)
{
    auto &current = currentDragObject();
    // With an explicit reset, the previous object is destroyed while Current() already returns
    // null. Move-assigning alone would first store the new object and only then destroy the old
    // one.
    current.reset(); // the previous drag's object goes first
    current = std::move(object);
}

TKavDragControlObject *TKavDragControlObject::Current()
{
    return currentDragObject().get();
}

void TKavDragControlObject::FreeCurrent()
{
    // Destroys the current object, if any; Current() returns null afterwards.
    currentDragObject().reset();
}

Qt::KeyboardModifiers TKavDragControlObject::keyboardModifiers() const
{
    // Reads the application's modifier state at the moment of the call.
    return QGuiApplication::keyboardModifiers();
}

// Maps the modifiers to a mode: 1 for none, 2 for Shift, 3 for Ctrl, 4 for both. GetDragCursor
// uses 0 for no target.
quint8 TKavDragControlObject::GetKeyDragMode() const
{
    const Qt::KeyboardModifiers keys = keyboardModifiers();
    const bool shift = keys.testFlag(Qt::ShiftModifier);
    const bool ctrl = keys.testFlag(Qt::ControlModifier);
    if (shift && ctrl)
        return 4;
    if (shift)
        return 2;
    if (ctrl)
        return 3;
    return 1;
}

TCursor TKavDragControlObject::GetDragCursor(bool accepted, int x, int y)
{
    if (!accepted) {
        // When a mode was active, the handler learns that it ends (mode 0); its answer is forced
        // to true and then ignored. The target passed along may already be null.
        if (OnModeChange && Mode != 0) {
            bool accept = true; // leaving a target always ends its mode
            OnModeChange(this, m_dragOverTarget, x, y, 0, accept);
        }
        Mode = 0;
        return crNoDrop;
    }
    // A key mode applies only when a target was recorded since the last call and UseKeyModes is
    // set; otherwise the mode is 0.
    const quint8 newMode = (m_dragOverTarget && UseKeyModes) ? GetKeyDragMode() : 0;
    if (OnModeChange) {
        if (newMode != Mode) {
            bool accept = true;
            // The handler can veto a change by clearing accept, which keeps the old Mode. Example:
            // Ctrl held over a target with Mode 1 asks for mode 3; if accepted, CtrlCursor is
            // returned.
            OnModeChange(this, m_dragOverTarget, x, y, newMode, accept);
            if (accept)
                Mode = newMode;
        }
    } else {
        Mode = newMode;
    }
    // A target must accept again at the next move.
    m_dragOverTarget = nullptr;
    // Modes 0 and 1 both show crDrag.
    switch (Mode) {
    case 2: return ShiftCursor;
    case 3: return CtrlCursor;
    case 4: return ShiftCtrlCursor;
    default: return crDrag;
    }
}

void TKavDragControlObject::Finished(QObject *target, int x, int y, bool accepted)
{
    // The base implementation ignores every argument and does nothing.
    Q_UNUSED(target);
    Q_UNUSED(x);
    Q_UNUSED(y);
    Q_UNUSED(accepted);
}

// ---------------------------------------------------------------- viewer actions

TKavObjectViewerAction::TKavObjectViewerAction(QObject *parent) : QAction(parent)
{
    // Triggering acts on whatever widget has focus at that moment. Each focus change re-evaluates
    // the enabled state, and the action starts disabled until the first one.
    connect(this, &QAction::triggered, this, &TKavObjectViewerAction::executeOnFocus);
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, &TKavObjectViewerAction::update);
    setEnabled(false);
}

// Walks from the target up its parent chain. The nearest widget that is a viewer wins; the nearest
// owner ends the search with its own viewer, even when that viewer is null.
IKAVObjectViewer *TKavObjectViewerAction::FindViewer(QObject *target)
{
    if (!target || !target->isWidgetType())
        return nullptr;
    for (QWidget *w = static_cast<QWidget *>(target); w; w = w->parentWidget()) {
        if (auto *viewer = dynamic_cast<IKAVObjectViewer *>(w))
            return viewer;
        if (auto *owner = dynamic_cast<IKavObjectViewerOwner *>(w))
            return owner->OwnedObjectViewer();
    }
    return nullptr;
}

bool TKavObjectViewerAction::HandlesTarget(QObject *target) const
{
    IKAVObjectViewer *viewer = FindViewer(target);
    // A viewer alone is not enough; it must also have a browser.
    return viewer && viewer->GetBrowser() != nullptr;
}

void TKavObjectViewerAction::UpdateTarget(QObject *target)
{
    Q_UNUSED(target);
    // The base version enables the action for any handled target.
    setEnabled(true);
}

void TKavObjectViewerAction::update()
{
    // Ignores focusChanged's arguments and reads the current focus widget instead.
    QWidget *focus = QApplication::focusWidget();
    if (HandlesTarget(focus))
        UpdateTarget(focus);
    else
        setEnabled(false);
}

void TKavObjectViewerAction::executeOnFocus()
{
    QWidget *focus = QApplication::focusWidget();
    // Checks again because focus can change between the update and the trigger.
    if (HandlesTarget(focus))
        ExecuteTarget(focus);
}

TKavObjectViewerActionNextObject::TKavObjectViewerActionNextObject(QObject *parent)
    : TKavObjectViewerAction(parent)
{
    // Alt+Down moves to the next object.
    setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
}

void TKavObjectViewerActionNextObject::ExecuteTarget(QObject *target)
{
    IKAVObjectViewer *viewer = FindViewer(target);
    // Beeps when the viewer reports that it could not show a next object.
    if (viewer && !viewer->ShowNextObject())
        QApplication::beep();
}

TKavObjectViewerActionPreviousObject::TKavObjectViewerActionPreviousObject(QObject *parent)
    : TKavObjectViewerAction(parent)
{
    // Alt+Up moves to the previous object.
    setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
}

void TKavObjectViewerActionPreviousObject::ExecuteTarget(QObject *target)
{
    IKAVObjectViewer *viewer = FindViewer(target);
    // Beeps when the viewer reports that it could not show a previous object.
    if (viewer && !viewer->ShowPreviousObject())
        QApplication::beep();
}

// ---------------------------------------------------------------- MDI host

namespace {
QPointer<QMdiArea> &mdiHost()
{
    // A QPointer, so the host reads as null once the area is destroyed.
    static QPointer<QMdiArea> host;
    return host;
}

// Watches the host's sub-windows: each is fitted into the visible part of
// the area when it is shown or restored, whatever size its content asked for
// and wherever the area's placement put it.
class KavSubWindowFitter : public QObject
{
public:
    // Parented to the area, so it is destroyed with it. It watches the viewport for new children,
    // and each sub-window that already exists.
    explicit KavSubWindowFitter(QMdiArea *Area) : QObject(Area), m_viewport(Area->viewport())
    {
        setObjectName(name());
        Area->viewport()->installEventFilter(this);
        for (QMdiSubWindow *sub : Area->subWindowList())
            sub->installEventFilter(this);
    }

    // KavSetMDIHost finds an existing fitter by this name.
    static QString name() { return QStringLiteral("KavSubWindowFitter"); }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // The viewport, not the area, is asked: while the area is being
        // destroyed its widget part still sends events (its window closes),
        // and the area is then no longer a QMdiArea.
        if (Watched == m_viewport) {
            // A child is a sub-window once made whole (it is polished before
            // it is shown).
            if (Event->type() == QEvent::ChildAdded || Event->type() == QEvent::ChildPolished) {
                QObject *child = static_cast<QChildEvent *>(Event)->child();
                if (auto *sub = qobject_cast<QMdiSubWindow *>(child)) {
                    // Removing first keeps exactly one installation per sub-window, because the
                    // same child reports both ChildAdded and ChildPolished.
                    sub->removeEventFilter(this);
                    sub->installEventFilter(this);
                }
            }
        } else if (Event->type() == QEvent::Show || Event->type() == QEvent::WindowStateChange) {
            // Shown, or back from maximised or minimised to its own geometry.
            if (auto *sub = qobject_cast<QMdiSubWindow *>(Watched)) {
                // The window is fitted now, and again once the queued call runs after later moves;
                // the guard skips a window deleted in between.
                KavFitSubWindowInArea(sub);
                // Placement (and the return to the normal geometry) can still
                // move it after this.
                QPointer<QMdiSubWindow> guard(sub);
                QMetaObject::invokeMethod(
                    this,
                    [guard] {
                        if (guard)
                            KavFitSubWindowInArea(guard);
                    },
                    Qt::QueuedConnection);
            }
        }
        // Events are only observed and always passed on.
        return false;
    }

private:
    QPointer<QWidget> m_viewport;
};
} // namespace

void KavSetMDIHost(QMdiArea *Area)
{
    // Replaces the host; passing null clears it.
    mdiHost() = Area;
    // At most one fitter per area, found by object name among the area's direct children.
    if (Area && !Area->findChild<QObject *>(KavSubWindowFitter::name(), Qt::FindDirectChildrenOnly))
        new KavSubWindowFitter(Area);
}

void KavFitSubWindowInArea(QMdiSubWindow *Window)
{
    // Maximised and minimised windows, windows outside an area and areas with an empty viewport
    // are left alone.
    if (!Window || Window->isMaximized() || Window->isMinimized())
        return;
    QMdiArea *area = Window->mdiArea();
    if (!area)
        return;
    const QRect room = area->viewport()->rect();
    if (room.isEmpty())
        return;
    QRect r = Window->geometry();
    // Smaller than the area where the window allows it; its minimum size wins.
    const QSize least = Window->minimumSize().expandedTo(Window->minimumSizeHint());
    // Example: a room 800 wide and a window 1000 wide with a least width of 300 gives max(800,
    // 300) = 800. A least width of 900 gives 900, which is wider than the room.
    r.setWidth(std::max(std::min(r.width(), room.width()), std::min(least.width(), r.width())));
    r.setHeight(
        std::max(std::min(r.height(), room.height()), std::min(least.height(), r.height())));
    // Its top left corner inside, and as much of the rest as fits.
    r.moveLeft(std::max(room.left(), std::min(r.left(), room.right() + 1 - r.width())));
    r.moveTop(std::max(room.top(), std::min(r.top(), room.bottom() + 1 - r.height())));
    // setGeometry runs only on an actual change, so an already fitting window gets no extra move
    // or resize.
    if (r != Window->geometry())
        Window->setGeometry(r);
}

QMdiArea *KavMDIHost()
{
    // Null when no host is set or the area has been destroyed.
    return mdiHost().data();
}

} // namespace kav
