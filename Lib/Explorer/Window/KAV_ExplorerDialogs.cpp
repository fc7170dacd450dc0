/*
 * Builds the open and save dialogs around one embedded directory explorer, and the actions that
 * run a save dialog. The open dialog adds a default "Velg" operation to every entry menu that
 * offers opening. Choosing it sets the explorer's modal result, which reaches explorerModalResult;
 * the dialog closes only when MayCloseWithOK agrees. The save dialog reuses all of this with an
 * editable name field and its own closing rule. The save action makes its dialog on first use
 * through MakeDialog, runs it, calls OnNew for a new name, then OnOpen; most dialog accessors just
 * forward to the explorer.
 */
#include "Lib/Explorer/Window/KAV_ExplorerDialogs.h"

#include "Lib/Explorer/Views/KAV_ExplorerViews.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Platform/KavExceptions.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kav {

// Lists without the open operation are left unchanged; otherwise "Velg" goes to index 0 with a
// separator at index 1, so [Open, Delete] becomes [Velg, -, Open, Delete].
void KavAddSelectOperation(TKavDirectoryOperations &Operations)
{
    if (Operations.IndexOfName(KavDirectoryOperationOpen()) < 0)
        return;
    // Clearing every Default flag first means no existing operation stays marked as default after
    // the insert.
    for (int i = 0; i < Operations.Count(); ++i)
        Operations.Items(i)->Default = false;
    Operations.Insert(0, std::make_unique<TKavDirectoryOperation>(KavDirectoryOperationSelect(),
                                                                  QStringLiteral("Velg"), true,
                                                                  true, true));
    // The separator has an empty name and the caption "-", and sits directly under Velg.
    Operations.Insert(1, std::make_unique<TKavDirectoryOperation>(QString(), QStringLiteral("-"),
                                                                  true, true, false));
}

// ---------------------------------------------------------------- open dialog

TKavDirectoryOpenDialog::TKavDirectoryOpenDialog(QWidget *Parent)
    : QDialog(Parent), m_explorer(new TKavDirectoryExplorer(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_explorer);
    setSizeGripEnabled(true);
    resize(450, 280);

    m_explorer->SetExplorerCaption(QStringLiteral("Åpne"));
    m_explorer->SetOptions(TKavDirectoryExplorerOptions(eoStatusBar) | eoToolBar |
                           eoSingleWindowBrowsing | eoFilterBar);
    m_explorer->SetMultiSelect(false);
    // Runs for every operation list the explorer builds for a menu; a null list is skipped.
    m_explorer->SetOnBuildObjectOperationList([](QObject *, TKavDirectoryOperations *Operations) {
        if (Operations)
            KavAddSelectOperation(*Operations);
    });
    // Operations other than entry operations go to the dialog's own OnOperation, when one is
    // assigned, which decides Handled.
    m_explorer->OnOperation = [this](QObject *Sender, TKavDirectoryOperation *Operation,
                                     bool &Handled) {
        if (OnOperation)
            OnOperation(Sender, Operation, Handled);
    };
    m_explorer->OnObjectOperation = [this](QObject *Sender, TKavDirectoryContentObject *Obj,
                                           TKavDirectoryOperation *Operation, bool &Handled) {
        // The select operation is consumed here and never reaches OnObjectOperation; the dialog
        // reacts to the explorer's modalResultSet signal in explorerModalResult.
        if (Operation && Operation->Name == KavDirectoryOperationSelect()) {
            m_explorer->SetModalResult(QDialog::Accepted);
            Handled = true;
            return;
        }
        if (OnObjectOperation)
            OnObjectOperation(Sender, Obj, Operation, Handled);
    };
    connect(m_explorer, &TKavDirectoryExplorer::modalResultSet, this,
            &TKavDirectoryOpenDialog::explorerModalResult);
    // The title follows the explorer's title unless SetCaption gave a caption of its own.
    connect(m_explorer, &QWidget::windowTitleChanged, this, [this] { ApplyTitle(); });
    ApplyTitle();
}

TKavDirectoryOpenDialog::~TKavDirectoryOpenDialog() = default;

bool TKavDirectoryOpenDialog::Execute()
{
    // The title is applied again before the modal loop starts; Execute answers true only when the
    // dialog was accepted.
    ApplyTitle();
    return exec() == QDialog::Accepted;
}

void TKavDirectoryOpenDialog::explorerModalResult(int Result)
{
    // Only an Accepted result can close with OK, and only when MayCloseWithOK, run through
    // KavGuarded, returned true. While may stays false, the dialog stays open. Any other result
    // rejects.
    if (Result == QDialog::Accepted) {
        bool may = false;
        KavGuarded([&] { may = MayCloseWithOK(); });
        if (may)
            accept();
    } else {
        reject();
    }
}

bool TKavDirectoryOpenDialog::MayCloseWithOK()
{
    // Only a chosen entry closes the dialog; a directory chosen alone is opened
    // in it, as a double click would, and with nothing chosen it stays as it is.
    bool entryChosen = false;
    TKavDirectoryObject *directory = nullptr;
    // Examples: [dirA] leaves directory = dirA and no entry, so dirA is opened and false is
    // returned. [dirA, file] sets directory to null because the count is 2, marks an entry and
    // closes. [dirA, dirB] finds nothing and changes nothing. A null entry from SelectedOrNull is
    // skipped.
    for (int i = 0; i < SelectedCount(); ++i) {
        TKavDirectoryContentObject *entry = m_explorer->SelectedOrNull(i);
        if (auto *dir = dynamic_cast<TKavDirectoryObject *>(entry))
            directory = SelectedCount() == 1 ? dir : nullptr;
        else if (entry)
            entryChosen = true;
    }
    if (!entryChosen && directory)
        SetDirectory(directory);
    return entryChosen;
}

void TKavDirectoryOpenDialog::ApplyTitle()
{
    // An empty caption falls back to the explorer's current title.
    setWindowTitle(m_caption.isEmpty() ? m_explorer->windowTitle() : m_caption);
}

void TKavDirectoryOpenDialog::SetCaption(const QString &Value)
{
    m_caption = Value;
    ApplyTitle();
}

TKavDirectoryController *TKavDirectoryOpenDialog::DirectoryController() const
{
    return m_explorer->DirectoryController();
}

void TKavDirectoryOpenDialog::SetDirectoryController(TKavDirectoryController *Value)
{
    m_explorer->SetDirectoryController(Value);
}

bool TKavDirectoryOpenDialog::MultiSelect() const
{
    return m_explorer->MultiSelect();
}

void TKavDirectoryOpenDialog::SetMultiSelect(bool Value)
{
    m_explorer->SetMultiSelect(Value);
}

TKavDirectoryObject *TKavDirectoryOpenDialog::GetDirectory() const
{
    return m_explorer->Directory();
}

void TKavDirectoryOpenDialog::SetDirectory(TKavDirectoryObject *Directory)
{
    m_explorer->SetDirectory(Directory);
}

int TKavDirectoryOpenDialog::SelectedCount() const
{
    return m_explorer->SelectedCount();
}

TKavDirectoryContentObject *TKavDirectoryOpenDialog::GetSelected(int Index) const
{
    return m_explorer->GetSelected(Index);
}

bool TKavDirectoryOpenDialog::SelectObject(TKavDirectoryContentObject *Obj)
{
    return m_explorer->SelectObject(Obj);
}

void TKavDirectoryOpenDialog::Refresh()
{
    m_explorer->Refresh();
}

TKavDirectoryFilter *TKavDirectoryOpenDialog::AddFilter(std::unique_ptr<TKavDirectoryFilter> Filter)
{
    // Ownership of the filter passes to the explorer; the raw pointer returned stays valid only as
    // long as the explorer keeps it.
    return m_explorer->AddFilter(std::move(Filter));
}

TKavDirectoryFilter *TKavDirectoryOpenDialog::GetFilter() const
{
    return m_explorer->GetFilter();
}

void TKavDirectoryOpenDialog::SetFilter(TKavDirectoryFilter *Filter)
{
    m_explorer->SetFilter(Filter);
}

int TKavDirectoryOpenDialog::FilterCount() const
{
    return m_explorer->FilterCount();
}

TKavDirectoryFilter *TKavDirectoryOpenDialog::FilterFor(int Index) const
{
    return m_explorer->GetFilterByIndex(Index);
}

IKavDirectoryFilter *TKavDirectoryOpenDialog::GetFilterByIndex(int Index) const
{
    // Null when no filter is at Index or when the filter does not implement IKavDirectoryFilter.
    return dynamic_cast<IKavDirectoryFilter *>(FilterFor(Index));
}

// ---------------------------------------------------------------- save dialog

TKavDirectorySaveDialog::TKavDirectorySaveDialog(QWidget *Parent) : TKavDirectoryOpenDialog(Parent)
{
    // Runs after the open dialog's constructor, so the Velg operation and the signal wiring stay
    // in place. ApplyTitle runs again because the explorer's caption changed.
    Explorer()->SetExplorerCaption(QStringLiteral("Lagre i"));
    Explorer()->NameField()->setReadOnly(false);
    Explorer()->SetMultiSelect(false);
    Explorer()->OkButton()->setText(QStringLiteral("Lagre"));
    ApplyTitle();
}

QString TKavDirectorySaveDialog::GetObjectName() const
{
    return Explorer()->NameField()->text();
}

TKavDirectoryContentObject *TKavDirectorySaveDialog::GetExistingObject() const
{
    // A match needs exactly one selected entry whose name KavNameMeansEntry pairs with the typed
    // name; otherwise the typed name counts as a new entry.
    if (SelectedCount() != 1)
        return nullptr;
    // Nothing, rather than an error, for an entry freed meanwhile.
    TKavDirectoryContentObject *entry = Explorer()->SelectedOrNull(0);
    if (!entry || !KavNameMeansEntry(entry->GetName(), GetObjectName()))
        return nullptr;
    return entry;
}

bool TKavDirectorySaveDialog::MayCloseWithOK()
{
    TKavSaveDialogState state;
    state.ExistingChosen = GetExistingObject() != nullptr;
    state.TypedName = GetObjectName();
    state.DirectoryShown = GetDirectory() != nullptr;
    // Accept defaults to true, so with no OnCanCreateObject handler a new entry is allowed. The
    // handler is asked only when the state wants a new entry, and gets the trimmed name.
    // KavSaveDialogMayClose makes the final decision.
    bool accept = true;
    if (KavSaveDialogWantsNewEntry(state) && OnCanCreateObject)
        OnCanCreateObject(this, GetDirectory(), state.TypedName.trimmed(), accept);
    return KavSaveDialogMayClose(state, accept);
}

// ---------------------------------------------------------------- actions

TKavDirectoryContentObjectAction::TKavDirectoryContentObjectAction(QObject *Parent)
    : TKavAction(Parent)
{}

void TKavDirectoryContentObjectAction::ExecuteTarget(QObject *Target)
{
    // The base action's own target handling runs before OnOpen is called.
    TKavAction::ExecuteTarget(Target);
    if (OnOpen)
        OnOpen(this);
}

TKavDirectoryContentObjectSaveAction::TKavDirectoryContentObjectSaveAction(QObject *Parent)
    : TKavDirectoryContentObjectAction(Parent)
{}

TKavDirectorySaveDialog *TKavDirectoryContentObjectSaveAction::dialog() const
{
    // The dialog is made once, on first need, and reused afterwards. Without MakeDialog it stays
    // null, and every caller must allow for that.
    if (!m_dialog && MakeDialog)
        m_dialog = MakeDialog();
    return m_dialog;
}

TKavDirectoryController *TKavDirectoryContentObjectSaveAction::GetDirectoryController() const
{
    TKavDirectorySaveDialog *made = dialog();
    return made ? made->DirectoryController() : nullptr;
}

void TKavDirectoryContentObjectSaveAction::SetDirectoryController(TKavDirectoryController *Value)
{
    Q_UNUSED(Value);
}

IKavDirectorySaveDialog *TKavDirectoryContentObjectSaveAction::GetDialog() const
{
    return dialog();
}

IKavDirectoryContentObjectPtr TKavDirectoryContentObjectSaveAction::GetContentObject() const
{
    // Unlike the other accessors, this one never creates the dialog, so it answers null until the
    // dialog exists.
    if (!m_dialog)
        return nullptr;
    TKavDirectoryContentObject *existing = m_dialog->GetExistingObject();
    return existing ? existing->AsInterface() : nullptr;
}

void TKavDirectoryContentObjectSaveAction::ExecuteTarget(QObject *Target)
{
    // Nothing happens when no dialog can be made or the user cancels.
    if (!dialog() || !m_dialog->Execute())
        return;
    // OnNew fires only for a non-blank name, no matching existing entry, and a shown directory.
    // With a typed "  ", OnNew is skipped but OnOpen still runs below.
    if (!m_dialog->GetExistingObject() && !m_dialog->GetObjectName().trimmed().isEmpty() &&
        m_dialog->GetDirectory() && OnNew)
        OnNew(this);
    TKavDirectoryContentObjectAction::ExecuteTarget(Target);
}

TKavDirectoryContentObjectSaveInObjectAction::TKavDirectoryContentObjectSaveInObjectAction(
    QObject *Parent)
    : TKavAction(Parent)
{}

TKavDirectoryContentObjectSaveInObjectAction::~TKavDirectoryContentObjectSaveInObjectAction()
{
    DebugWindow().Print(QStringLiteral("Sletter Action"));
}

TKavDirectoryContentObjectMenuItem::TKavDirectoryContentObjectMenuItem(QObject *Parent)
    : QAction(Parent)
{}

TKavDirectoryContentObject *TKavDirectoryContentObjectMenuItem::ContentObject() const
{
    // The entry is read through the stored interface handle, not a raw pointer, and is null when
    // none was set.
    return m_handle ? m_handle->GetContentObject() : nullptr;
}

void TKavDirectoryContentObjectMenuItem::SetContentObject(TKavDirectoryContentObject *Value)
{
    m_handle = Value ? Value->AsInterface() : nullptr;
}

} // namespace kav
