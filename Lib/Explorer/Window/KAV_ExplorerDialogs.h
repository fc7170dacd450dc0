#pragma once

// The directory open and save dialogs, and the actions that save into an
// entry of the explorer tree.
//
// The dialogs let the user pick an entry, or name a new one in a chosen
// directory, in a small explorer inside a modal dialog; between two Execute
// calls the explorer keeps its directory, filter and selection. The save
// action runs its dialog and then lets the target's action handler do the
// saving (the handler reads GetContentObject: the chosen existing entry, or
// null for a new one); the save-in-object action carries a known entry; the
// menu item keeps an entry for menus that list entries.

#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Explorer/Window/KAV_ExplorerWindow.h"
#include "Lib/Skjemasystem/Actions/Kav_Actions.h"
#include "Lib/Skjemasystem/Control/KAV_DBList.h"

#include <QAction>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

namespace kav {

class TKavDirectoryContentObjectAction;
class TKavDirectorySaveDialog;

using TKavDirectoryContentObjectActionEvent =
    std::function<void(TKavDirectoryContentObjectAction *Sender)>;

// Puts "Velg" (KavDirectoryOperationSelect, default) and a separator first
// when the list offers "KavDirectoryOperationOpen", taking the default from
// every other operation; leaves any other list as it is.
void KavAddSelectOperation(TKavDirectoryOperations &Operations);

// ---------------------------------------------------------------------------
// Open dialog

class TKavDirectoryOpenDialog : public QDialog, public virtual IKavDirectoryOpenDialog
{
    Q_OBJECT

public:
    explicit TKavDirectoryOpenDialog(QWidget *Parent = nullptr);
    ~TKavDirectoryOpenDialog() override;

    // Shows the dialog modally; true when it closed with OK ("Åpne",
    // "Lagre" or the "Velg" operation).
    bool Execute();

    // Set by the caller: a text that is not empty becomes the window title in
    // place of the dialog's own ("Åpne", "Lagre i"). Empty at first.
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &Value);

    TKavDirectoryExplorer *Explorer() const { return m_explorer; }
    TKavDirectoryController *DirectoryController() const;
    void SetDirectoryController(TKavDirectoryController *Value);
    bool MultiSelect() const;
    void SetMultiSelect(bool Value);
    TKavDirectoryObject *GetDirectory() const;
    void SetDirectory(TKavDirectoryObject *Directory);

    // The explorer's list.
    int SelectedCount() const;
    virtual TKavDirectoryContentObject *GetSelected(int Index) const;
    bool SelectObject(TKavDirectoryContentObject *Obj);
    void Refresh() override;

    // The explorer's filters.
    TKavDirectoryFilter *AddFilter(std::unique_ptr<TKavDirectoryFilter> Filter);
    TKavDirectoryFilter *GetFilter() const;
    void SetFilter(TKavDirectoryFilter *Filter);
    // IKavDirectoryOpenDialog: a filter that is not a form-system filter
    // answers null there; FilterFor gives the explorer's own.
    int FilterCount() const override;
    IKavDirectoryFilter *GetFilterByIndex(int Index) const override;
    TKavDirectoryFilter *FilterFor(int Index) const;

    // The owner's events (Sender: the explorer).
    TKavOperationEvent OnOperation;
    TKavOperationObjectEvent OnObjectOperation;

protected:
    // Whether OK may end the dialog now; the open dialog always lets it.
    virtual bool MayCloseWithOK();
    // The title: the caller's Caption, else the explorer's caption.
    void ApplyTitle();

private:
    void explorerModalResult(int Result);

    TKavDirectoryExplorer *m_explorer;
    QString m_caption;
};

// ---------------------------------------------------------------------------
// Save dialog

// Whether a new entry named Name may be made in Directory; Accept arrives
// true.
using TKavCanCreateObjectEvent =
    std::function<void(TKavDirectorySaveDialog *Sender, TKavDirectoryObject *Directory,
                       const QString &Name, bool &Accept)>;

class TKavDirectorySaveDialog : public TKavDirectoryOpenDialog,
                                public virtual IKavDirectorySaveDialog
{
    Q_OBJECT

public:
    explicit TKavDirectorySaveDialog(QWidget *Parent = nullptr);

    // The text of the name field.
    QString GetObjectName() const;
    // The one selected entry when its name, trimmed, is the typed name,
    // trimmed (letter case counts); else null.
    TKavDirectoryContentObject *GetExistingObject() const;

    // Asked when "Lagre" is pressed with a new name in a shown directory:
    // the dialog closes only when it accepts. Unassigned, every directory
    // takes a new entry.
    TKavCanCreateObjectEvent OnCanCreateObject;

protected:
    // OK ends the dialog when an existing entry is chosen, or when a name is
    // typed in a directory that can take a new entry; else it stays open.
    bool MayCloseWithOK() override;
};

// ---------------------------------------------------------------------------
// Actions

// The marker of the content-object actions.
class IKavDirectoryContentObjectAction
{
public:
    virtual ~IKavDirectoryContentObjectAction() = default;
};

// An action that the target's action handler carries out on an entry; then
// OnOpen runs. No fallback behaviour: without a handler it does nothing.
class TKavDirectoryContentObjectAction : public TKavAction, public IKavDirectoryContentObjectAction
{
    Q_OBJECT

public:
    explicit TKavDirectoryContentObjectAction(QObject *Parent = nullptr);

    virtual TKavDirectoryController *GetDirectoryController() const = 0;
    virtual void SetDirectoryController(TKavDirectoryController *Value) = 0;

    // The target's handler, then OnOpen (Sender: this action).
    void ExecuteTarget(QObject *Target) override;

    TKavDirectoryContentObjectActionEvent OnOpen;
};

class TKavDirectoryContentObjectSaveAction : public TKavDirectoryContentObjectAction,
                                             public IKavDirectoryContentObjectSaveAction
{
    Q_OBJECT

public:
    explicit TKavDirectoryContentObjectSaveAction(QObject *Parent = nullptr);

    // Not owned; null at first.
    TKavDirectorySaveDialog *Dialog() const { return m_dialog; }
    void SetDialog(TKavDirectorySaveDialog *Value) { m_dialog = Value; }
    // Makes the dialog (its owner keeps it) when one is first needed and none
    // was set: the dialog, the controller, running.
    std::function<TKavDirectorySaveDialog *()> MakeDialog;

    // The dialog's controller (null without dialog); setting it is ignored.
    TKavDirectoryController *GetDirectoryController() const override;
    void SetDirectoryController(TKavDirectoryController *Value) override;

    // IKavDirectoryContentObjectSaveAction
    IKavDirectorySaveDialog *GetDialog() const override;
    // The handle of the dialog's existing entry; null without dialog or
    // existing entry.
    IKavDirectoryContentObjectPtr GetContentObject() const override;

    // Runs the dialog; on OK: OnNew first when a new name was typed in a
    // shown directory (the owner makes the entry), then the target's
    // handler and OnOpen.
    void ExecuteTarget(QObject *Target) override;

    TKavDirectoryContentObjectActionEvent OnNew;

private:
    // The dialog, made if need be and possible.
    TKavDirectorySaveDialog *dialog() const;

    mutable QPointer<TKavDirectorySaveDialog> m_dialog;
};

// Saves into the one entry it carries.
class TKavDirectoryContentObjectSaveInObjectAction
    : public TKavAction,
      public IKavDirectoryContentObjectSaveInObjectAction
{
    Q_OBJECT

public:
    explicit TKavDirectoryContentObjectSaveInObjectAction(QObject *Parent = nullptr);
    ~TKavDirectoryContentObjectSaveInObjectAction() override;

    IKavDirectoryContentObjectPtr GetContentObject() const override { return m_contentObject; }
    void SetContentObject(IKavDirectoryContentObjectPtr Value)
    {
        m_contentObject = std::move(Value);
    }

private:
    IKavDirectoryContentObjectPtr m_contentObject;
};

// A menu item that keeps an entry (through its handle).
class TKavDirectoryContentObjectMenuItem : public QAction
{
    Q_OBJECT

public:
    explicit TKavDirectoryContentObjectMenuItem(QObject *Parent = nullptr);

    // The entry; raises "Objektet eksisterer ikke lenger" once it is gone
    // (and null when none was set).
    TKavDirectoryContentObject *ContentObject() const;
    void SetContentObject(TKavDirectoryContentObject *Value);
    IKavDirectoryContentObjectPtr Handle() const { return m_handle; }

private:
    IKavDirectoryContentObjectPtr m_handle;
};

} // namespace kav
