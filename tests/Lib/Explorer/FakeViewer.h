#pragma once

// A content viewer without widgets for the explorer's tests: it keeps the
// viewer contract as the real viewers do (registering with its controllers,
// reading the shown directory on Refresh) and records every call it gets in
// `Log` ("Refresh", "Added x", "Removed", "Changed x", "Structure 2 A", ...).

#include "Lib/Explorer/KAV_Explorer.h"

#include <QObject>
#include <QStringList>

#include <functional>

namespace kav::test {

class TFakeViewer : public QObject, public IKavDirectoryContentViewer
{
public:
    explicit TFakeViewer(QObject *parent = nullptr) : QObject(parent) {}
    ~TFakeViewer() override
    {
        // As a real viewer: let go of both controllers (unless a test wants
        // to see the controllers forget a destroyed viewer by themselves).
        if (!UnregisterOnDestroy) {
            // Only lets go of its reference; the controllers still list it.
            IKavDirectoryContentControllerPtr released = std::move(m_content);
            return;
        }
        SetContentController(nullptr);
        SetDirectoryController(nullptr);
    }

    bool UnregisterOnDestroy = true;

    QStringList Log;
    QStringList Items; // the names shown: sub-directories, then contents
    QList<TKavDirectoryContentObject *> Selection;
    int Refreshes = 0;
    int DirectoryChanges = 0;
    // Run after a change reached the viewer (to change the tree from a handler).
    std::function<void(TKavDirectoryContentObject *)> OnObjectChangedHook;

    // --- IKavDirectoryOperationTarget
    TKavDirectoryContentObject *GetObjectAt(int, int) override { return nullptr; }
    void ExecuteObjectOperation(TKavDirectoryContentObject *Obj,
                                TKavDirectoryOperation *Operation) override
    {
        if (m_content)
            m_content->ExecuteObjectOperation(this, Obj, Operation);
    }
    void ExecuteOperation(TKavDirectoryOperation *Operation) override
    {
        if (m_content)
            m_content->ExecuteOperation(this, Operation);
    }

    // --- IKavDirectoryContentViewer
    TKavOperationEvent GetOnOperation() const override { return m_onOperation; }
    void SetOnOperation(TKavOperationEvent Value) override { m_onOperation = std::move(Value); }
    TNotifyEvent GetOnDirectoryChanged() const override { return m_onDirectoryChanged; }
    void SetOnDirectoryChanged(TNotifyEvent Value) override
    {
        m_onDirectoryChanged = std::move(Value);
    }
    IKavDirectoryContentControllerPtr GetContentController() const override { return m_content; }
    void SetContentController(const IKavDirectoryContentControllerPtr &Controller) override
    {
        if (Controller == m_content)
            return;
        IKavDirectoryContentControllerPtr old = m_content;
        if (old)
            old->RemoveViewer(this);
        m_content = Controller;
        if (!m_content) {
            Items.clear();
            Selection.clear();
        }
        if (m_content)
            m_content->AddViewer(this);
        ++DirectoryChanges;
        if (m_onDirectoryChanged)
            m_onDirectoryChanged(this);
    }
    void SetDirectoryController(TKavDirectoryController *Value) override
    {
        if (Value == m_controller)
            return;
        if (m_controller)
            m_controller->RemoveViewer(this);
        m_controller = Value;
        if (m_controller)
            m_controller->AddViewer(this);
    }
    TKavDirectoryController *GetDirectoryController() const override { return m_controller; }
    void AddNavigator(QObject *) override {}
    void RemoveNavigator(QObject *) override {}
    TKavDirectoryContentObject *GetSelected(int Index) const override
    {
        return Selection.value(Index);
    }
    TKavDirectoryObject *GetDirectory() const override
    {
        return m_content ? m_content->GetDirectory() : nullptr;
    }
    void SetDirectory(TKavDirectoryObject *Directory) override
    {
        Selection.clear();
        if (!Directory) {
            SetContentController(nullptr);
            return;
        }
        IKavDirectoryContentControllerPtr c = Directory->GetContentController();
        if (c != m_content)
            SetContentController(c);
    }
    void ObjectChanged(TKavDirectoryContentObject *Obj) override
    {
        Log << QStringLiteral("Changed %1").arg(Obj->GetName());
        const int i = m_shown.indexOf(Obj);
        if (i >= 0)
            Items[i] = Obj->GetName();
        if (OnObjectChangedHook)
            OnObjectChangedHook(Obj);
    }
    void DirectoryStructureChanged(TKavDirectoryContentObject *Obj, TKavChange Change) override
    {
        // A removed directory may be on its way out: only its pointer is used.
        Log << QStringLiteral("Structure %1").arg(Change);
        StructureObjects << Obj;
    }
    void ObjectRemoved(TKavDirectoryContentObject *Obj) override
    {
        Log << QStringLiteral("Removed");
        Selection.removeAll(Obj);
        const int i = m_shown.indexOf(Obj);
        if (i >= 0) {
            m_shown.removeAt(i);
            Items.removeAt(i);
        }
    }
    void ObjectAdded(TKavDirectoryContentObject *Obj) override
    {
        Log << QStringLiteral("Added %1").arg(Obj->GetName());
        m_shown << Obj;
        Items << Obj->GetName();
    }
    void Refresh() override
    {
        ++Refreshes;
        Log << QStringLiteral("Refresh");
        m_shown.clear();
        Items.clear();
        TKavDirectoryObject *dir = GetDirectory();
        if (!dir)
            return;
        dir->EnsureSubDirectories();
        dir->EnsureContents();
        for (TKavDirectoryContentObject *o : dir->SubDirectories())
            m_shown << o;
        for (TKavDirectoryContentObject *o : dir->Contents())
            m_shown << o;
        for (TKavDirectoryContentObject *o : m_shown)
            Items << o->GetName();
    }
    void UpdateNavigators() override {}

    QList<TKavDirectoryContentObject *> StructureObjects;

private:
    TKavDirectoryController *m_controller = nullptr;
    IKavDirectoryContentControllerPtr m_content;
    QList<TKavDirectoryContentObject *> m_shown;
    TKavOperationEvent m_onOperation;
    TNotifyEvent m_onDirectoryChanged;
};

} // namespace kav::test
