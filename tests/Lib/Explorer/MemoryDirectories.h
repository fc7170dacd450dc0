#pragma once

// An explorer tree held in memory, for the explorer's tests.
//
//   auto root = std::make_unique<TMemoryDirectory>("Rot");
//   TMemoryDirectory *a = root->AddSubDirectory("A");      // made now
//   TMemoryEntry *x = a->AddContent("x");                  // made now
//   a->AddOperation(KavDirectoryOperationExplore(), "Utforsk", true);
//   x->AddOperation(KavDirectoryOperationOpen(), "Åpne", true);
//   x->Deletable = false;               // Delete answers "not deleted"
//   x->FailRename = true;               // SetName raises
//   TMemoryDirectory *lazy = root->AddSubDirectory("Lat");
//   lazy->PlanContent("p");             // made by each ReadContents
//   controller.SetRootDirectory(std::move(root));
//
// Entries added with AddContent / AddSubDirectory mark the directory as read
// (its lists are complete as built); planned entries are made by the reads,
// which answer Done = ReadsDone and count themselves. Deleting is through
// Delete (the controller's DeleteObject) or by freeing an entry (`delete x`),
// which notifies its removal like any entry leaving the tree.

#include "Lib/Explorer/KAV_Explorer.h"
#include "Platform/KavExceptions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kav::test {

// What entries and directories of the memory tree share: scripted answers to
// Delete, SetName, CanEdit and drops, and a record of the operations run.
template<class Base>
class TMemoryBehaviour : public Base
{
public:
    explicit TMemoryBehaviour(const QString &name) : Base(name) {}

    bool Deletable = true;                  // Delete answers this
    bool FailDelete = false;                // Delete raises "Kunne ikke slette"
    bool FailRename = false;                // SetName raises "Kan ikke gi nytt navn"
    bool KeepName = false;                  // SetName keeps the old name silently
    std::optional<bool> Editable;           // CanEdit's answer (unset: unchanged)
    bool AcceptDrops = false;               // AcceptsDrop answers this
    TKavDirectoryOperations DropOperations; // offered for any drop
    int DeleteCalls = 0;
    QStringList Executed; // names of operations run on the entry, in order
    QStringList DropsRun; // names of drop operations run on the entry
    QObject *LastSender = nullptr;
    TKavDropped LastDropped;

    // Appends an operation to the entry's own list and answers it.
    TKavDirectoryOperation *AddOperation(const QString &name, const QString &caption,
                                         bool isDefault = false, bool visible = true,
                                         bool enabled = true)
    {
        return this->GetOperations()->Add(name, caption, enabled, visible, isDefault);
    }

    // Appends an operation offered when something is dropped on the entry.
    TKavDirectoryOperation *AddDropOperation(const QString &name, const QString &caption,
                                             bool isDefault = false)
    {
        AcceptDrops = true;
        return DropOperations.Add(name, caption, true, true, isDefault);
    }

    void Delete(bool &Deleted) override
    {
        ++DeleteCalls;
        if (FailDelete)
            throw EKavError(QStringLiteral("Kunne ikke slette"));
        Deleted = Deletable;
    }

    void SetName(const QString &Value) override
    {
        if (FailRename)
            throw EKavError(QStringLiteral("Kan ikke gi nytt navn"));
        if (!KeepName)
            Base::SetName(Value);
    }

    void CanEdit(bool &AllowEdit) override
    {
        if (Editable)
            AllowEdit = *Editable;
    }

    void ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation) override
    {
        LastSender = Sender;
        Executed << (Operation ? Operation->Name : QString());
    }

    bool AcceptsDrop(TKavDragControlObject *Source, TShiftState Shift) override
    {
        Q_UNUSED(Source);
        Q_UNUSED(Shift);
        return AcceptDrops;
    }

    void GetDropOperations(TKavDirectoryOperations *Operations, const TKavDropped &Dropped,
                           TShiftState Shift) override
    {
        Q_UNUSED(Dropped);
        Q_UNUSED(Shift);
        DropOperations.AssignTo(*Operations);
    }

    void ExecuteDropOperation(QObject *Sender, TKavDirectoryOperation *Operation,
                              const TKavDropped &Dropped) override
    {
        LastSender = Sender;
        LastDropped = Dropped;
        DropsRun << (Operation ? Operation->Name : QString());
    }
};

// A content entry (a leaf).
class TMemoryEntry : public TMemoryBehaviour<TKavDirectoryContentObject>
{
public:
    explicit TMemoryEntry(const QString &name) : TMemoryBehaviour(name) {}
};

// A directory whose children are made now (Add...) or by its reads (Plan...).
class TMemoryDirectory : public TMemoryBehaviour<TKavDirectoryObject>
{
public:
    explicit TMemoryDirectory(const QString &name) : TMemoryBehaviour(name) {}

    bool ReadsDone = true; // the Done answer of both reads
    int ContentReads = 0;
    int SubDirectoryReads = 0;
    QStringList PlannedContents;       // made by each ReadContents
    QStringList PlannedSubDirectories; // made by each ReadSubDirectories
    // Run by the reads after the planned entries are made (may add more).
    std::function<void(TMemoryDirectory &)> OnReadContents;
    std::function<void(TMemoryDirectory &)> OnReadSubDirectories;

    // A content entry made and attached now; the content list counts as read.
    TMemoryEntry *AddContent(const QString &name)
    {
        auto *entry = new TMemoryEntry(name);
        entry->SetParent(this);
        SetContentsRead(true);
        return entry;
    }

    // A sub-directory made and attached now; the sub-directory list counts as read.
    // The new directory itself starts read and empty.
    TMemoryDirectory *AddSubDirectory(const QString &name)
    {
        auto *dir = new TMemoryDirectory(name);
        dir->SetContentsRead(true);
        dir->SetSubDirectoriesRead(true);
        dir->SetParent(this);
        SetSubDirectoriesRead(true);
        return dir;
    }

    // Entries the reads make (the lists stay unread until a read answers Done).
    void PlanContent(const QString &name) { PlannedContents << name; }
    void PlanSubDirectory(const QString &name) { PlannedSubDirectories << name; }

    // The child of that name (directories first), nullptr when none. No reading.
    TKavDirectoryContentObject *Child(const QString &name) const
    {
        for (TKavDirectoryContentObject *o : SubDirectories())
            if (o->GetName() == name)
                return o;
        for (TKavDirectoryContentObject *o : Contents())
            if (o->GetName() == name)
                return o;
        return nullptr;
    }
    TMemoryDirectory *Dir(const QString &name) const
    {
        return dynamic_cast<TMemoryDirectory *>(Child(name));
    }
    TMemoryEntry *Entry(const QString &name) const
    {
        return dynamic_cast<TMemoryEntry *>(Child(name));
    }

    // The names of the children as they stand (no reading).
    QStringList ContentNames() const
    {
        QStringList names;
        for (TKavDirectoryContentObject *o : Contents())
            names << o->GetName();
        return names;
    }
    QStringList SubDirectoryNames() const
    {
        QStringList names;
        for (TKavDirectoryContentObject *o : SubDirectories())
            names << o->GetName();
        return names;
    }

    void ReadContents(bool &Done) override
    {
        ++ContentReads;
        for (const QString &name : PlannedContents)
            (new TMemoryEntry(name))->SetParent(this);
        if (OnReadContents)
            OnReadContents(*this);
        Done = ReadsDone;
    }

    void ReadSubDirectories(bool &Done) override
    {
        ++SubDirectoryReads;
        for (const QString &name : PlannedSubDirectories)
            (new TMemoryDirectory(name))->SetParent(this);
        if (OnReadSubDirectories)
            OnReadSubDirectories(*this);
        Done = ReadsDone;
    }
};

// The directory at a path of names below `root` ("A/B"), nullptr when missing.
inline TMemoryDirectory *MemoryPath(TMemoryDirectory *root, const QString &path)
{
    TMemoryDirectory *dir = root;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!dir)
            return nullptr;
        dir = dir->Dir(part);
    }
    return dir;
}

} // namespace kav::test
