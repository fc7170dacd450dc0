#pragma once

// The explorer's directory model and its controllers.
//
// The explorer shows a tree of entries: directories (TKavDirectoryObject) that
// hold sub-directories and contents, and contents (TKavDirectoryContentObject)
// that are leaves. A directory owns its children; the directory controller
// owns the root. Code outside the tree holds an entry through its handle
// (IKavDirectoryContentObject, a shared_ptr), which outlives the entry and then
// raises "Objektet eksisterer ikke lenger".
//
// The model knows nothing of the database and nothing of widgets: the viewers
// and navigators are QObjects that implement the abstract viewer contract
// (IKavDirectoryContentViewer, IKavDirectoryOperationTarget) and are found with
// dynamic_cast. Every change of the tree travels as one entry and one change
// code (kavChangeName ... kavChangeImage) from the directory that holds the
// entry to its directory controller, the content controller of the viewers
// showing that directory, and from there to the viewers and their navigators.

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_DirectoryHandle.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace kav {

class TKavDirectoryContentObject;
class TKavDirectoryObject;
class TKavDirectoryOperation;
class TKavDirectoryOperations;
class TKavDirectoryController;
class TKavDirectoryContentController;
class IKavDirectoryContentController;
class IKavDirectoryContentObject;
class TKavDirectoryContentObjectList;
// The drag objects live with the widgets (kav_foundation_ui); the model only
// passes them on to the entries, which test their class in a _ui library.
class TKavDragControlObject;

// ------------------------------------------------------------------ change codes

// What happened to an entry; every change is reported with one of these.
using TKavChange = quint8;
inline constexpr TKavChange kavChangeName = 0;    // the name changed
inline constexpr TKavChange kavChangeAdded = 1;   // an entry was added
inline constexpr TKavChange kavChangeRemoved = 2; // an entry was removed
inline constexpr TKavChange kavChangeImage = 3;   // an image index changed

// ----------------------------------------------------------- operation names

// Operation names the framework itself acts on (compared exactly).
inline QString KavDirectoryOperationExplore()
{
    return QStringLiteral("KavDirectoryOperationExplore");
}
inline QString KavDirectoryOperationDelete()
{
    return QStringLiteral("KavDirectoryOperationDelete");
}
inline QString KavDirectoryOperationOpen()
{
    return QStringLiteral("KavDirectoryOperationOpen");
}
inline QString KavDirectoryOperationSelect()
{
    return QStringLiteral("KavDirectoryOperationSelect");
}

// The text a handle raises once its entry or controller is gone.
QString KavObjectNoLongerExistsText(); // "Objektet eksisterer ikke lenger"
// The text raised when a viewer lacks the viewer contract.
QString KavViewerInterfaceText(); // "Fremviser støtter ikke det riktige grensesnittet"

// ------------------------------------------------------------------- images

// An image list of the explorer: the images by index. Shared, never owned by
// an entry or controller alone; nullptr means "no list".
// An entry's overlay index names an overlay of the list: Overlays[i] is the
// image of overlay i. A list without overlays takes the overlay index as an
// image index (the explorer's own strips draw their overlays first).
class TKavExplorerImageList : public QList<QImage>
{
public:
    using QList<QImage>::QList;
    TKavExplorerImageList() = default;
    TKavExplorerImageList(QList<QImage> Images, QList<int> OverlayImages = {}) // NOLINT: implicit
        : QList<QImage>(std::move(Images)), Overlays(std::move(OverlayImages))
    {}

    // The image index of overlay Overlay; -1 when there is none.
    int OverlayImage(int Overlay) const
    {
        if (Overlay < 0)
            return -1;
        if (Overlays.isEmpty())
            return Overlay;
        return Overlay < Overlays.size() ? Overlays.at(Overlay) : -1;
    }

    QList<int> Overlays;
};
// (Named apart from the graphic symbols' image list of the form system.)
using TKavImageList = TKavExplorerImageList;
using TKavImageListPtr = std::shared_ptr<const TKavImageList>;

// ------------------------------------------------------------------- events

// What a drop carries: either the entries of an explorer drag (Objects) or a
// foreign drag object (Source), never both.
struct TKavDropped
{
    const TKavDirectoryContentObjectList *Objects = nullptr;
    TKavDragControlObject *Source = nullptr;
};

using TNotifyEvent = std::function<void(QObject *Sender)>;
using TKavOperationEvent =
    std::function<void(QObject *Sender, TKavDirectoryOperation *Operation, bool &Handled)>;
using TKavOperationObjectEvent =
    std::function<void(QObject *Sender, TKavDirectoryContentObject *AnObject,
                       TKavDirectoryOperation *Operation, bool &Handled)>;
using TKavDirectoryDragDropEvent = std::function<void(
    QObject *Sender, TKavDragControlObject *Source, int X, int Y, bool &Handled)>;
using TKavDirectoryOperationDropObjectsEvent = std::function<void(
    QObject *Sender, TKavDirectoryContentObject *AnObject, const TKavDropped &DroppedObjects,
    TKavDirectoryOperation *Operation, bool &Handled)>;
using TKavDirectorySelectObjectEvent =
    std::function<void(QObject *Sender, TKavDirectoryContentObject *AnObject, bool Selected)>;
using TBuildObjectOperationListEvent =
    std::function<void(QObject *Sender, TKavDirectoryOperations *AnOperationList)>;
// Sender is the content viewer; Accept arrives true.
using TKavDirectoryFilterEvent =
    std::function<void(QObject *Sender, TKavDirectoryContentObject *AnObject, bool &Accept)>;

// --------------------------------------------------------------- operations

// One operation offered in a menu or as the result of a drop.
class TKavDirectoryOperation
{
public:
    TKavDirectoryOperation() = default;
    TKavDirectoryOperation(const QString &name, const QString &caption, bool enabled = true,
                           bool visible = true, bool isDefault = false);
    virtual ~TKavDirectoryOperation();
    TKavDirectoryOperation(const TKavDirectoryOperation &) = delete;
    TKavDirectoryOperation &operator=(const TKavDirectoryOperation &) = delete;

    QString Name;         // identifier; menus find the operation by it (may be empty)
    QString Caption;      // menu text; "-" makes a separator
    bool Enabled = true;  //
    bool Visible = true;  // invisible operations never reach a menu
    bool Default = false; // run by a double-click or a plain left-button drop
    int Tag = 0;          // for the subclass that made the operation

    // The list that holds (and owns) the operation, or nullptr.
    TKavDirectoryOperations *Owner() const { return m_owner; }
    // Moves the operation: extracted from its list (not freed), appended to
    // the new one (which owns it from then on). With nullptr the caller owns it.
    void SetOwner(TKavDirectoryOperations *owner);

    // Copies Name, Caption, Enabled, Visible and Default (not Owner, not Tag).
    void AssignTo(TKavDirectoryOperation &dest) const;

private:
    friend class TKavDirectoryOperations;
    TKavDirectoryOperations *m_owner = nullptr;
};

// An ordered list that owns its operations.
class TKavDirectoryOperations
{
public:
    TKavDirectoryOperations() = default;
    ~TKavDirectoryOperations();
    TKavDirectoryOperations(const TKavDirectoryOperations &) = delete;
    TKavDirectoryOperations &operator=(const TKavDirectoryOperations &) = delete;

    // Appends / inserts and takes ownership; sets the operation's Owner.
    int Add(std::unique_ptr<TKavDirectoryOperation> operation);
    void Insert(int index, std::unique_ptr<TKavDirectoryOperation> operation);
    // Appends a new operation and answers it.
    TKavDirectoryOperation *Add(const QString &name, const QString &caption, bool enabled = true,
                                bool visible = true, bool isDefault = false);
    // Removes and frees the operation (nothing when the list does not hold it).
    void Remove(TKavDirectoryOperation *operation);
    // Removes the operation without freeing it; the caller owns it.
    std::unique_ptr<TKavDirectoryOperation> Extract(TKavDirectoryOperation *operation);
    void Clear();

    int Count() const { return int(m_items.size()); }
    TKavDirectoryOperation *Items(int index) const;
    TKavDirectoryOperation *operator[](int index) const { return Items(index); }
    int IndexOf(const TKavDirectoryOperation *operation) const;

    // The first operation whose Name equals `name` exactly (case-sensitive); -1 when none.
    int IndexOfName(const QString &name) const;
    TKavDirectoryOperation *FindByName(const QString &name) const;
    // The first operation with Default set; -1 when none.
    int DefaultIndex() const;

    // Keeps only the operations that `other` holds visibly (by name); a kept
    // operation stays default only when it is the default in `other` too.
    // Enabled and Caption stay as they are here.
    void Intersect(const TKavDirectoryOperations &other);

    // Appends a fresh copy of every operation to `dest`, in order; `dest` is
    // not cleared first.
    void AssignTo(TKavDirectoryOperations &dest) const;
    // Appends copies of the source's operations (source.AssignTo(*this)).
    void Assign(const TKavDirectoryOperations &source) { source.AssignTo(*this); }

private:
    std::vector<std::unique_ptr<TKavDirectoryOperation>> m_items;
};

// --------------------------------------------------------------- entry lists

// A typed list of entries, owning them or not as created (a directory's two
// lists own, a viewer's selection does not).
class TKavDirectoryContentObjectList
{
public:
    explicit TKavDirectoryContentObjectList(bool ownsObjects = false);
    ~TKavDirectoryContentObjectList();
    TKavDirectoryContentObjectList(const TKavDirectoryContentObjectList &) = delete;
    TKavDirectoryContentObjectList &operator=(const TKavDirectoryContentObjectList &) = delete;

    bool OwnsObjects() const { return m_ownsObjects; }
    int Add(TKavDirectoryContentObject *object);
    void Insert(int index, TKavDirectoryContentObject *object);
    TKavDirectoryContentObject *GetItem(int index) const;
    TKavDirectoryContentObject *operator[](int index) const { return GetItem(index); }
    int IndexOf(const TKavDirectoryContentObject *object) const;
    bool Contains(const TKavDirectoryContentObject *object) const;
    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.isEmpty(); }
    // Removes the first occurrence; frees it when the list owns its objects.
    // Answers the index it had, -1 when not held.
    int Remove(TKavDirectoryContentObject *object);
    // Removes every occurrence without freeing; answers how many.
    int Extract(TKavDirectoryContentObject *object);
    // Empties the list (freeing the objects when it owns them).
    void Clear();

    QList<TKavDirectoryContentObject *>::const_iterator begin() const { return m_items.begin(); }
    QList<TKavDirectoryContentObject *>::const_iterator end() const { return m_items.end(); }
    const QList<TKavDirectoryContentObject *> &AsList() const { return m_items; }

private:
    void held(TKavDirectoryContentObject *object);
    void released(TKavDirectoryContentObject *object, int times = 1);

    QList<TKavDirectoryContentObject *> m_items;
    // How often each entry occurs in m_items, kept in step with it: a
    // directory asks on every entry it adds whether it holds it already, and
    // discarding takes entries out one by one, each of which would otherwise
    // scan the whole list.
    QHash<const TKavDirectoryContentObject *, int> m_occurrences;
    bool m_ownsObjects;
};

// -------------------------------------------------------------------- handles

// The handle IKavDirectoryContentObject (with IKavDirectoryContentObjectPtr)
// is declared in Lib/Foundation/KAV_DirectoryHandle.h.

// The handle class. A subclass may add interfaces of its own to the handle
// (found with dynamic_pointer_cast on the handle).
class TKavDirectoryContentObjectImp : public IKavDirectoryContentObject
{
public:
    // `object` asserted.
    explicit TKavDirectoryContentObjectImp(TKavDirectoryContentObject *object);

    TKavDirectoryContentObject *GetContentObject() override;
    void Detach() override;
    bool IsValid() const override;
    // Raises "Objektet eksisterer ikke lenger" when the entry is gone.
    void CheckValid() const;

private:
    TKavDirectoryContentObject *m_object;
};

// The entry behind a handle, or nullptr when the handle is empty or its entry is gone.
TKavDirectoryContentObject *KavContentObjectOrNull(const IKavDirectoryContentObjectPtr &handle);

// A list of entry handles.
class TKavDirectoryContentInterfaceList
{
public:
    void Add(const IKavDirectoryContentObjectPtr &handle) { m_items.append(handle); }
    IKavDirectoryContentObjectPtr GetItem(int index) const { return m_items.at(index); }
    int Count() const { return int(m_items.size()); }
    void Clear() { m_items.clear(); }
    const QList<IKavDirectoryContentObjectPtr> &AsList() const { return m_items; }

private:
    QList<IKavDirectoryContentObjectPtr> m_items;
};

// -------------------------------------------------------------------- entries

// Every entry of the explorer tree.
class TKavDirectoryContentObject
{
public:
    TKavDirectoryContentObject();
    explicit TKavDirectoryContentObject(const QString &name);
    // Frees the sub-items and operations, sets Destroying, detaches the
    // handle and, when attached, leaves the parent (Parent cleared first, then
    // the parent's RemoveChild, which notifies kavChangeRemoved).
    virtual ~TKavDirectoryContentObject();
    TKavDirectoryContentObject(const TKavDirectoryContentObject &) = delete;
    TKavDirectoryContentObject &operator=(const TKavDirectoryContentObject &) = delete;

    // --- virtual operations
    // The display name (sorting, paths and captions use this); the base answers Name().
    virtual QString GetName() const;
    // Asked before an in-place rename; the base leaves AllowEdit as it is.
    virtual void CanEdit(bool &AllowEdit);
    // Renames; the base stores the name and notifies kavChangeName.
    virtual void SetName(const QString &Value);
    // The negation of Other's Compare with this entry: the other entry's class decides.
    virtual int CompareWith(TKavDirectoryContentObject *Other, int Column, bool Ascending);
    // Column 0 compares the names, column n the texts SubItems[n-1]
    // (Norwegian order, case-blind; an entry without the text comes first);
    // negated when not Ascending.
    virtual int Compare(TKavDirectoryContentObject *Other, int Column, bool Ascending);
    // Run each time the operations are read, to adjust them first; empty here.
    virtual void UpdateOperations();
    // Carries out one of the entry's own operations; empty here.
    virtual void ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation);
    // The parent's path, "/" and GetName(); a root answers its name.
    virtual QString GetPath() const;
    // Removes the entry from its store; the base deletes nothing (Deleted false).
    virtual void Delete(bool &Deleted);
    // Carries out a drop with this entry as target; empty here.
    virtual void ExecuteDropOperation(QObject *Sender, TKavDirectoryOperation *Operation,
                                      const TKavDropped &Dropped);
    // Whether a drag source may be dropped here; the base answers false.
    virtual bool AcceptsDrop(TKavDragControlObject *Source, TShiftState Shift);
    // Appends the operations a drop of Dropped would offer; empty here.
    virtual void GetDropOperations(TKavDirectoryOperations *Operations, const TKavDropped &Dropped,
                                   TShiftState Shift);

    // --- fields
    const QString &Name() const { return m_name; } // the stored name
    TKavDirectoryObject *Parent() const { return m_parent; }
    int ImageIndex() const { return m_imageIndex; }
    int OverlayIndex() const { return m_overlayIndex; }
    int StateIndex() const { return m_stateIndex; }
    void SetStateIndex(int value) { m_stateIndex = value; }
    // SubItems[n-1] is the entry's text in column n of the content list.
    QStringList &SubItems() { return m_subItems; }
    const QStringList &SubItems() const { return m_subItems; }
    bool InheritImages() const { return m_inheritImages; }
    void SetInheritImages(bool value) { m_inheritImages = value; }
    bool Destroying() const { return m_destroying; }

    // Stores the name and notifies kavChangeName (no write-back to a store).
    void SetNameInternal(const QString &Value);
    // Store and notify kavChangeImage.
    void SetImageIndex(int Value);
    void SetOverlayIndex(int Value);

    // The entry's own lists, else (with InheritImages) the parent's.
    TKavImageListPtr GetLargeImages() const;
    TKavImageListPtr GetSmallImages() const;
    TKavImageListPtr GetStateImages() const;
    void SetLargeImages(TKavImageListPtr value) { m_largeImages = std::move(value); }
    void SetSmallImages(TKavImageListPtr value) { m_smallImages = std::move(value); }

    // Runs UpdateOperations, then answers the list.
    TKavDirectoryOperations *GetOperations();

    // Leaves the current parent (not freed) and joins the new one (which owns
    // it from then on; nullptr: the caller owns it again).
    void SetParent(TKavDirectoryObject *NewParent);
    // Follows the parents up.
    TKavDirectoryContentObject *GetRoot();
    // True when Directory is this entry or one of its ancestors.
    bool IsInside(const TKavDirectoryContentObject *Directory) const;
    // This entry or the nearest ancestor for which `test` answers true.
    TKavDirectoryContentObject *
    FindAncestorOf(const std::function<bool(TKavDirectoryContentObject *)> &test);
    // This entry or the nearest ancestor of class T.
    template<class T>
    T *FindAncestorOfClass()
    {
        return dynamic_cast<T *>(FindAncestorOf(
            [](TKavDirectoryContentObject *o) { return dynamic_cast<T *>(o) != nullptr; }));
    }
    // The entry's handle.
    IKavDirectoryContentObjectPtr AsInterface() const { return m_handle; }
    const IKavDirectoryContentObjectPtr &Handle() const { return m_handle; }

protected:
    // The state image list has no public setter.
    void SetStateImages(TKavImageListPtr value) { m_stateImages = std::move(value); }
    // Replaces the handle by one of a subclass (the old one is detached).
    void ReplaceHandle(std::shared_ptr<TKavDirectoryContentObjectImp> handle);
    // Leaves the parent as the destructor does; the directory's destructor
    // calls it while the entry still is a directory.
    void DetachFromParent();
    void MarkDestroying() { m_destroying = true; }
    // Notifies the parent of a change of this entry.
    void NotifyParent(TKavChange change);

private:
    friend class TKavDirectoryObject;

    QString m_name;
    TKavDirectoryObject *m_parent = nullptr;
    int m_imageIndex = -1;
    int m_overlayIndex = -1;
    int m_stateIndex = -1;
    QStringList m_subItems;
    bool m_inheritImages = true;
    bool m_destroying = false;
    IKavDirectoryContentObjectPtr m_handle;
    std::unique_ptr<TKavDirectoryOperations> m_operations;
    TKavImageListPtr m_largeImages;
    TKavImageListPtr m_smallImages;
    TKavImageListPtr m_stateImages;
};

// Makes the content controller of a directory (the class reference of a
// directory class: each directory class names the controller its contents get).
using TKavDirectoryContentControllerClass =
    std::function<std::shared_ptr<IKavDirectoryContentController>()>;

// The factory of a controller class T (default constructible).
template<class T>
TKavDirectoryContentControllerClass KavContentControllerClass()
{
    return [] { return std::shared_ptr<IKavDirectoryContentController>(std::make_shared<T>()); };
}

// An entry with children.
class TKavDirectoryObject : public TKavDirectoryContentObject
{
public:
    TKavDirectoryObject();
    explicit TKavDirectoryObject(const QString &name);
    // Moves viewers out, frees the contents, then the sub-directories, then
    // leaves the parent.
    ~TKavDirectoryObject() override;

    // --- virtual operations
    // Create the children (each attached with SetParent) and answer whether
    // the list is complete; the base creates nothing and answers false.
    virtual void ReadSubDirectories(bool &Done);
    virtual void ReadContents(bool &Done);
    // Read when not read yet, then the length of the list (nothing discarded).
    virtual int GetContentCount();
    virtual int GetSubDirectoryCount();
    // When not read yet: free what the list holds, then read.
    virtual void EnsureSubDirectories();
    virtual void EnsureContents();
    // Reads again what has been read, for a store that others change
    // ("Oppdater"): entries gone leave, new ones join, the rest are brought
    // up to date, each change notified. The base holds nothing that changes
    // beneath it and does nothing.
    virtual void Reread();

    // --- fields
    const TKavDirectoryContentObjectList &SubDirectories() const { return m_subDirectories; }
    const TKavDirectoryContentObjectList &Contents() const { return m_contents; }
    bool ContentsRead() const { return m_contentsRead; }
    bool SubDirectoriesRead() const { return m_subDirectoriesRead; }
    // A reader that fills its lists by itself may set these.
    void SetContentsRead(bool value) { m_contentsRead = value; }
    void SetSubDirectoriesRead(bool value) { m_subDirectoriesRead = value; }
    int SelectedIndex() const { return m_selectedIndex; }
    void SetSelectedIndex(int value) { m_selectedIndex = value; }
    const TKavDirectoryContentControllerClass &ContentControllerClass() const
    {
        return m_contentControllerClass;
    }

    // Typed access without reading.
    TKavDirectoryContentObject *GetContent(int Index) const;
    TKavDirectoryObject *GetSubDirectory(int Index) const;

    // The directory controller of the tree (the root's), nullptr when none.
    TKavDirectoryController *GetDirectoryController() const;
    // For roots only ("Can not assign directory-controller to child node").
    void SetDirectoryController(TKavDirectoryController *Controller);
    void SetContentControllerClass(TKavDirectoryContentControllerClass AClass);
    // The controller of a viewer already showing this directory, else a new one.
    std::shared_ptr<IKavDirectoryContentController> GetContentController();

    // The notification route (see the file's head).
    void NotifyChange(TKavDirectoryContentObject *Obj, TKavChange Change);
    // Adds Obj to the list of its kind unless held, then notifies kavChangeAdded.
    void AddChild(TKavDirectoryContentObject *Obj);
    // Extracts every occurrence and notifies kavChangeRemoved when held; then
    // frees Obj when FreeIt and Obj is not being destroyed.
    void RemoveChild(TKavDirectoryContentObject *Obj, bool FreeIt);

private:
    void discard(TKavDirectoryContentObjectList &list);

    TKavDirectoryContentObjectList m_contents{true};
    TKavDirectoryContentObjectList m_subDirectories{true};
    bool m_contentsRead = false;
    bool m_subDirectoriesRead = false;
    bool m_ensuringContents = false;
    bool m_ensuringSubDirectories = false;
    int m_selectedIndex = -1;
    TKavDirectoryContentControllerClass m_contentControllerClass;
    TKavDirectoryController *m_directoryController = nullptr;
};

// -------------------------------------------------------------------- filters

// The base of the explorer's content filters.
class TKavDirectoryFilter
{
public:
    TKavDirectoryFilter() = default;
    explicit TKavDirectoryFilter(const QString &caption) : Caption(caption) {}
    virtual ~TKavDirectoryFilter() = default;

    QString Caption;                   // shown in the explorer's type combo
    TKavDirectoryFilterEvent OnFilter; // set by each concrete filter
};

// -------------------------------------------------------------------- columns

// One column of the detailed content list.
struct TKavDirectoryContentColumn
{
    bool AutoSize = false;
    QString Caption;
    Qt::Alignment Alignment = Qt::AlignLeft;
    int ImageIndex = -1;
    int MinWidth = 0;
    int MaxWidth = 0;
    int Width = -2; // the width of the header text
};

// An owning list of columns.
class TKavDirectoryContentColumns
{
public:
    int Add(std::unique_ptr<TKavDirectoryContentColumn> column);
    TKavDirectoryContentColumn *Add(const QString &caption, int width = -2);
    TKavDirectoryContentColumn *Items(int index) const { return m_items.at(size_t(index)).get(); }
    int Count() const { return int(m_items.size()); }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TKavDirectoryContentColumn>> m_items;
};

// ----------------------------------------------------------- viewer contract

// What any control that runs operations offers.
class IKavDirectoryOperationTarget
{
public:
    virtual ~IKavDirectoryOperationTarget() = default;
    // The entry under a client point.
    virtual TKavDirectoryContentObject *GetObjectAt(int X, int Y) = 0;
    virtual void ExecuteObjectOperation(TKavDirectoryContentObject *Obj,
                                        TKavDirectoryOperation *Operation) = 0;
    // An operation on the shown directory.
    virtual void ExecuteOperation(TKavDirectoryOperation *Operation) = 0;
};

// What both controllers require of a viewer. Viewers are QObjects (widgets)
// that implement this; the controllers find it with dynamic_cast and forget a
// viewer when it is destroyed.
class IKavDirectoryContentViewer : public IKavDirectoryOperationTarget
{
public:
    virtual TKavOperationEvent GetOnOperation() const = 0;
    virtual void SetOnOperation(TKavOperationEvent Value) = 0;
    virtual TNotifyEvent GetOnDirectoryChanged() const = 0;
    virtual void SetOnDirectoryChanged(TNotifyEvent Value) = 0;
    virtual std::shared_ptr<IKavDirectoryContentController> GetContentController() const = 0;
    virtual void
    SetContentController(const std::shared_ptr<IKavDirectoryContentController> &Controller) = 0;
    virtual void SetDirectoryController(TKavDirectoryController *Value) = 0;
    virtual TKavDirectoryController *GetDirectoryController() const = 0;
    virtual void AddNavigator(QObject *Navigator) = 0;
    virtual void RemoveNavigator(QObject *Navigator) = 0;
    virtual TKavDirectoryContentObject *GetSelected(int Index) const = 0;
    virtual TKavDirectoryObject *GetDirectory() const = 0;
    virtual void SetDirectory(TKavDirectoryObject *Directory) = 0;
    virtual void ObjectChanged(TKavDirectoryContentObject *Obj) = 0;
    virtual void DirectoryStructureChanged(TKavDirectoryContentObject *Obj, TKavChange Change) = 0;
    // Obj may already be freed: compare it, never reach it.
    virtual void ObjectRemoved(TKavDirectoryContentObject *Obj) = 0;
    virtual void ObjectAdded(TKavDirectoryContentObject *Obj) = 0;
    virtual void Refresh() = 0;
    virtual void UpdateNavigators() = 0;
};

// The viewer contract of a component, or nullptr.
IKavDirectoryContentViewer *KavFindContentViewer(QObject *viewer);
// The same, raising "Fremviser støtter ikke det riktige grensesnittet" when missing.
IKavDirectoryContentViewer *KavRequireContentViewer(QObject *viewer);

// ------------------------------------------------------------ content controller

// One per directory being shown, shared by every viewer showing it (the
// viewers hold it; it dies with the last of them).
class IKavDirectoryContentController
{
public:
    virtual ~IKavDirectoryContentController() = default;
    virtual void AddViewer(QObject *Viewer) = 0;
    virtual void RemoveViewer(QObject *Viewer) = 0;
    // The directory, nullptr when none or when it was freed.
    virtual TKavDirectoryObject *GetDirectory() const = 0;
    virtual void SetDirectory(TKavDirectoryObject *Directory) = 0;
    virtual TKavImageListPtr GetLargeImages() const = 0;
    virtual TKavImageListPtr GetSmallImages() const = 0;
    virtual TKavImageListPtr GetStateImages() const = 0;
    virtual TKavDirectoryContentColumns *GetColumns() = 0;
    virtual TKavDirectoryOperations *GetOperations() = 0;
    virtual void SetLargeImages(TKavImageListPtr Value) = 0;
    virtual void SetSmallImages(TKavImageListPtr Value) = 0;
    virtual void SetStateImages(TKavImageListPtr Value) = 0;
    virtual void NotifyObjectChange(TKavDirectoryContentObject *Obj, TKavChange Change) = 0;
    virtual void CanDeleteObject(TKavDirectoryContentObject *Obj, bool &Allow) = 0;
    virtual void CanEditObject(TKavDirectoryContentObject *Obj, bool &AllowEdit) = 0;
    virtual void RenameObject(TKavDirectoryContentObject *Obj, const QString &NewName) = 0;
    virtual void ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation) = 0;
    virtual void ExecuteObjectOperation(QObject *Sender, TKavDirectoryContentObject *Obj,
                                        TKavDirectoryOperation *Operation) = 0;
};
using IKavDirectoryContentControllerPtr = std::shared_ptr<IKavDirectoryContentController>;

// The base content controller: no columns, no directory operations; routes
// object operations and renames to the entries.
class TKavDirectoryContentController : public IKavDirectoryContentController
{
public:
    TKavDirectoryContentController();
    // Tells every remaining viewer, last to first, SetContentController(nullptr).
    ~TKavDirectoryContentController() override;
    TKavDirectoryContentController(const TKavDirectoryContentController &) = delete;
    TKavDirectoryContentController &operator=(const TKavDirectoryContentController &) = delete;

    // Registers once (the viewer must have the viewer contract) and refreshes it.
    void AddViewer(QObject *Viewer) override;
    void RemoveViewer(QObject *Viewer) override;
    TKavDirectoryObject *GetDirectory() const override;
    // Stores it, takes its image lists and refreshes the viewers (nothing
    // when it is the current one).
    void SetDirectory(TKavDirectoryObject *Directory) override;
    TKavImageListPtr GetLargeImages() const override { return m_largeImages; }
    TKavImageListPtr GetSmallImages() const override { return m_smallImages; }
    TKavImageListPtr GetStateImages() const override { return m_stateImages; }
    TKavDirectoryContentColumns *GetColumns() override { return &m_columns; }
    TKavDirectoryOperations *GetOperations() override { return &m_operations; }
    // Each stores the list and refreshes the viewers, only when it differs.
    void SetLargeImages(TKavImageListPtr Value) override;
    void SetSmallImages(TKavImageListPtr Value) override;
    void SetStateImages(TKavImageListPtr Value) override;
    // Added / removed / changed to every viewer; a change caused while
    // notifying is not passed on.
    void NotifyObjectChange(TKavDirectoryContentObject *Obj, TKavChange Change) override;
    // The base allows.
    void CanDeleteObject(TKavDirectoryContentObject *Obj, bool &Allow) override;
    // The base asks the entry's CanEdit.
    void CanEditObject(TKavDirectoryContentObject *Obj, bool &AllowEdit) override;
    // Obj->SetName(NewName).
    void RenameObject(TKavDirectoryContentObject *Obj, const QString &NewName) override;
    // Empty in the base.
    void ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation) override;
    // Obj->ExecuteOperation(Sender, Operation).
    void ExecuteObjectOperation(QObject *Sender, TKavDirectoryContentObject *Obj,
                                TKavDirectoryOperation *Operation) override;

    // The registered viewers, in registration order.
    const QList<QObject *> &Viewers() const { return m_viewers; }
    bool Notifying() const { return m_notifying; }

protected:
    // Refresh to every viewer that has the viewer contract.
    void RefreshViewers();

private:
    QList<QObject *> m_viewers;
    std::unique_ptr<QObject> m_watch; // context of the viewers' destroyed() connections
    IKavDirectoryContentObjectPtr m_directory;
    bool m_notifying = false;
    TKavDirectoryOperations m_operations;
    TKavDirectoryContentColumns m_columns;
    TKavImageListPtr m_largeImages;
    TKavImageListPtr m_smallImages;
    TKavImageListPtr m_stateImages;
};

// ---------------------------------------------------------- directory controller

// A handle on the directory controller for modules that must not own it.
class IKavDirectoryController
{
public:
    virtual ~IKavDirectoryController() = default;
    // Raises "Objektet eksisterer ikke lenger" once detached.
    virtual TKavDirectoryController *GetDirectoryController() = 0;
    virtual void Detach() = 0;
};
using IKavDirectoryControllerPtr = std::shared_ptr<IKavDirectoryController>;

class TKavInterfacedDirectoryController : public IKavDirectoryController
{
public:
    // `controller` asserted.
    explicit TKavInterfacedDirectoryController(TKavDirectoryController *controller);
    TKavDirectoryController *GetDirectoryController() override;
    void Detach() override;

private:
    TKavDirectoryController *m_controller;
};

// Owns the tree through its root and keeps the viewers that browse it.
class TKavDirectoryController : public QObject
{
    Q_OBJECT

public:
    explicit TKavDirectoryController(QObject *parent = nullptr);
    // Lets every viewer go (last to first: no content controller, no
    // directory controller), detaches the handle, frees the tree.
    ~TKavDirectoryController() override;

    IKavDirectoryControllerPtr AsInterface() const { return m_handle; }

    TKavDirectoryObject *GetRootDirectory() const { return m_root.get(); }
    // Takes the root (it must have no parent: "A root node cannot have any
    // parents"); every viewer moves to the new root (or to no directory),
    // then the old tree is freed.
    void SetRootDirectory(std::unique_ptr<TKavDirectoryObject> Root);

    // Registers once (the viewer must have the viewer contract) and shows it
    // the root; a destroyed viewer drops out by itself.
    void AddViewer(QObject *Viewer);
    void RemoveViewer(QObject *Viewer);
    const QList<QObject *> &Viewers() const { return m_viewers; }

    // The content controller of the first viewer showing Directory, else nullptr.
    IKavDirectoryContentControllerPtr FindContentController(TKavDirectoryObject *Directory) const;

    // Obj->Delete; when it deleted and Obj has a parent: viewers leave a
    // deleted directory, every viewer's list drops Obj, and Obj is freed.
    // Answers whether Obj was deleted (and freed). Never asks the user (see
    // KAV_ExplorerDelete.h for the question).
    bool DeleteObject(TKavDirectoryContentObject *Obj);
    // Every viewer showing Directory or a directory inside it shows Directory's parent.
    void DirectoryDeleted(TKavDirectoryObject *Directory);
    // DirectoryStructureChanged to every viewer.
    void NotifyDirectoryChange(TKavDirectoryContentObject *Obj, TKavChange Change);

private:
    IKavDirectoryControllerPtr m_handle;
    QList<QObject *> m_viewers;
    std::unique_ptr<TKavDirectoryObject> m_root;
};

} // namespace kav
