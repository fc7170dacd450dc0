/*
 * Builds the explorer's tree of entries and the controllers that show it in viewers. Directories
 * keep sub-directories and plain entries in two separate lists, filled lazily by
 * ReadSubDirectories and ReadContents. Each entry hands out a shared handle that is detached when
 * the entry dies, so holders can test for a freed entry instead of keeping a dangling pointer. A
 * directory controller owns the root directory and a list of viewers. A change flows from an entry
 * through NotifyParent to the root's controller, then to the content controller a viewer shows for
 * that directory, and for directories also to each viewer's structure view.
 */
#include "Lib/Explorer/KAV_Explorer.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"

#include <QCollator>
#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <functional>

namespace kav {

QString KavObjectNoLongerExistsText()
{
    // Message of the EKavError raised when a detached entry handle or directory controller handle
    // is used.
    return QStringLiteral("Objektet eksisterer ikke lenger");
}

QString KavViewerInterfaceText()
{
    // Message raised by KavRequireContentViewer when a QObject does not implement
    // IKavDirectoryContentViewer.
    return QStringLiteral("Fremviser støtter ikke det riktige grensesnittet");
}

namespace {

// Names and column texts compare in Norwegian order without regard to case.
int compareTexts(const QString &a, const QString &b)
{
    // Built on the first call in each thread; thread_local gives every thread its own collator.
    static thread_local const QCollator collator = [] {
        QCollator c{QLocale(QLocale::NorwegianBokmal, QLocale::Norway)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int r = collator.compare(a, b);
    // Folds the collator's result to -1, 0 or 1, e.g. any negative value becomes -1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Removes every occurrence of `viewer` from `list`.
void removeAll(QList<QObject *> &list, QObject *viewer)
{
    list.removeAll(viewer);
}

} // namespace

// ============================================================== operations

TKavDirectoryOperation::TKavDirectoryOperation(const QString &name, const QString &caption,
                                               bool enabled, bool visible, bool isDefault)
    : Name(name), Caption(caption), Enabled(enabled), Visible(visible), Default(isDefault)
{}

TKavDirectoryOperation::~TKavDirectoryOperation() = default;

// Moves the operation between lists: it is extracted from its current owner, if any, and handed to
// the new one. With a null owner it ends up in no list, and the caller must free it.
void TKavDirectoryOperation::SetOwner(TKavDirectoryOperations *owner)
{
    // Setting the same owner, including null again, changes nothing.
    if (owner == m_owner)
        return;
    std::unique_ptr<TKavDirectoryOperation> self;
    if (m_owner)
        self = m_owner->Extract(this); // not freed: we hold it now
    if (owner) {
        // When no list held it (Extract gave null or there was no owner), the new list adopts this
        // raw pointer.
        if (self)
            owner->Add(std::move(self));
        else
            owner->Add(std::unique_ptr<TKavDirectoryOperation>(this));
    } else {
        (void)self.release(); // the caller owns the operation from now on
    }
}

// Copies the five fields only; dest keeps its own owner.
void TKavDirectoryOperation::AssignTo(TKavDirectoryOperation &dest) const
{
    dest.Name = Name;
    dest.Caption = Caption;
    dest.Enabled = Enabled;
    dest.Visible = Visible;
    dest.Default = Default;
}

// Clear frees every operation still held.
TKavDirectoryOperations::~TKavDirectoryOperations()
{
    Clear();
}

// Takes ownership. An operation still listed in another list is taken out of it, and that list's
// unique_ptr is released so only `operation` owns it. Returns the new index, e.g. 2 when two
// operations were held before.
int TKavDirectoryOperations::Add(std::unique_ptr<TKavDirectoryOperation> operation)
{
    KAV_ASSERT(operation, "Assertion failure");
    if (operation->m_owner && operation->m_owner != this)
        (void)operation->m_owner->Extract(operation.get()).release();
    operation->m_owner = this;
    m_items.push_back(std::move(operation));
    return Count() - 1;
}

// Same ownership handling as Add; index may equal Count() to append at the end.
void TKavDirectoryOperations::Insert(int index, std::unique_ptr<TKavDirectoryOperation> operation)
{
    KAV_ASSERT(operation, "Assertion failure");
    KAV_ASSERT(index >= 0 && index <= Count(), "Ugyldig indeks");
    if (operation->m_owner && operation->m_owner != this)
        (void)operation->m_owner->Extract(operation.get()).release();
    operation->m_owner = this;
    m_items.insert(m_items.begin() + index, std::move(operation));
}

TKavDirectoryOperation *TKavDirectoryOperations::Add(const QString &name, const QString &caption,
                                                     bool enabled, bool visible, bool isDefault)
{
    // The list owns the new operation; the returned pointer stays valid until it is removed or the
    // list is cleared.
    auto op = std::make_unique<TKavDirectoryOperation>(name, caption, enabled, visible, isDefault);
    TKavDirectoryOperation *raw = op.get();
    Add(std::move(op));
    return raw;
}

// Frees the operation if this list holds it; a pointer not in the list is ignored.
void TKavDirectoryOperations::Remove(TKavDirectoryOperation *operation)
{
    Extract(operation); // the unique_ptr frees it here
}

// Gives the operation back to the caller with its owner cleared, or null when this list does not
// hold it.
std::unique_ptr<TKavDirectoryOperation>
TKavDirectoryOperations::Extract(TKavDirectoryOperation *operation)
{
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [operation](const auto &p) { return p.get() == operation; });
    if (it == m_items.end())
        return nullptr;
    std::unique_ptr<TKavDirectoryOperation> result = std::move(*it);
    m_items.erase(it);
    result->m_owner = nullptr;
    return result;
}

void TKavDirectoryOperations::Clear()
{
    // Freed from the last, each leaving the list first.
    while (!m_items.empty()) {
        std::unique_ptr<TKavDirectoryOperation> op = std::move(m_items.back());
        m_items.pop_back();
        op->m_owner = nullptr;
    }
}

// Asserts 0 <= index < Count().
TKavDirectoryOperation *TKavDirectoryOperations::Items(int index) const
{
    KAV_ASSERT(index >= 0 && index < Count(), "Ugyldig indeks");
    return m_items[size_t(index)].get();
}

int TKavDirectoryOperations::IndexOf(const TKavDirectoryOperation *operation) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)].get() == operation)
            return i;
    return -1;
}

// Linear, case-sensitive search by name; when names repeat, the first match wins.
int TKavDirectoryOperations::IndexOfName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)]->Name == name)
            return i;
    return -1;
}

TKavDirectoryOperation *TKavDirectoryOperations::FindByName(const QString &name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? nullptr : m_items[size_t(i)].get();
}

// Index of the first operation marked Default, or -1 when none is.
int TKavDirectoryOperations::DefaultIndex() const
{
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)]->Default)
            return i;
    return -1;
}

// Keeps only operations that `other` also has by name and shows as visible; a kept one stays
// default only if both are default. Walks backwards so a removal does not shift the indexes still
// to visit. Example: this {Open(default), Delete} against other {Open(default, visible),
// Delete(hidden)} leaves {Open(default)}.
void TKavDirectoryOperations::Intersect(const TKavDirectoryOperations &other)
{
    for (int i = Count() - 1; i >= 0; --i) {
        TKavDirectoryOperation *op = m_items[size_t(i)].get();
        const int j = other.IndexOfName(op->Name);
        if (j < 0 || !other.Items(j)->Visible) {
            Remove(op);
            continue;
        }
        op->Default = op->Default && other.Items(j)->Default;
    }
}

// Appends copies to dest without clearing it first; dest owns the copies.
void TKavDirectoryOperations::AssignTo(TKavDirectoryOperations &dest) const
{
    // Copies first: assigning a list to itself appends each operation once.
    std::vector<std::unique_ptr<TKavDirectoryOperation>> copies;
    copies.reserve(m_items.size());
    for (const auto &op : m_items) {
        auto copy = std::make_unique<TKavDirectoryOperation>();
        op->AssignTo(*copy);
        copies.push_back(std::move(copy));
    }
    for (auto &copy : copies)
        dest.Add(std::move(copy));
}

// ============================================================== entry lists

TKavDirectoryContentObjectList::TKavDirectoryContentObjectList(bool ownsObjects)
    : m_ownsObjects(ownsObjects)
{}

// Frees the entries too when the list owns them.
TKavDirectoryContentObjectList::~TKavDirectoryContentObjectList()
{
    Clear();
}

// m_occurrences counts how often each pointer sits in m_items, so Contains is a hash lookup and
// Extract knows how many copies to take out.
void TKavDirectoryContentObjectList::held(TKavDirectoryContentObject *object)
{
    ++m_occurrences[object];
}

// Lowers the count by `times` and drops the key at zero; asserts the pointer is held at least that
// often.
void TKavDirectoryContentObjectList::released(TKavDirectoryContentObject *object, int times)
{
    const auto it = m_occurrences.find(object);
    KAV_ASSERT(it != m_occurrences.end() && it.value() >= times, "Assertion failure");
    if ((it.value() -= times) == 0)
        m_occurrences.erase(it);
}

// Duplicates are allowed; each one adds one to the pointer's count.
int TKavDirectoryContentObjectList::Add(TKavDirectoryContentObject *object)
{
    m_items.append(object);
    held(object);
    return int(m_items.size()) - 1;
}

void TKavDirectoryContentObjectList::Insert(int index, TKavDirectoryContentObject *object)
{
    KAV_ASSERT(index >= 0 && index <= Count(), "Ugyldig indeks");
    m_items.insert(index, object);
    held(object);
}

TKavDirectoryContentObject *TKavDirectoryContentObjectList::GetItem(int index) const
{
    KAV_ASSERT(index >= 0 && index < Count(), "Ugyldig indeks");
    return m_items.at(index);
}

bool TKavDirectoryContentObjectList::Contains(const TKavDirectoryContentObject *object) const
{
    return m_occurrences.contains(object);
}

// Returns the first index of the pointer, or -1 when it is absent.
int TKavDirectoryContentObjectList::IndexOf(const TKavDirectoryContentObject *object) const
{
    const auto it = m_occurrences.constFind(object);
    if (it == m_occurrences.cend())
        return -1;
    // Entries are added at the end and taken from the end: look there first.
    if (it.value() == 1 && m_items.constLast() == object)
        return int(m_items.size()) - 1;
    return int(m_items.indexOf(const_cast<TKavDirectoryContentObject *>(object)));
}

// Takes out the first occurrence only, frees the entry when the list owns it, and returns its
// former index or -1.
int TKavDirectoryContentObjectList::Remove(TKavDirectoryContentObject *object)
{
    const int i = IndexOf(object);
    if (i < 0)
        return -1;
    m_items.removeAt(i);
    released(object);
    if (m_ownsObjects)
        delete object;
    return i;
}

// Takes out every occurrence without freeing and returns how many there were, 0 when absent; e.g.
// an entry added twice returns 2.
int TKavDirectoryContentObjectList::Extract(TKavDirectoryContentObject *object)
{
    const auto it = m_occurrences.constFind(object);
    if (it == m_occurrences.cend())
        return 0;
    const int n = it.value();
    if (n == 1 && m_items.constLast() == object)
        m_items.removeLast();
    else
        m_items.removeAll(object);
    released(object, n);
    return n;
}

void TKavDirectoryContentObjectList::Clear()
{
    // A non-owning list just forgets its pointers.
    if (!m_ownsObjects) {
        m_items.clear();
        m_occurrences.clear();
        return;
    }
    // An owned entry may leave the list by itself while it is freed.
    while (!m_items.isEmpty()) {
        // Taken out and released before delete, so an entry that tries to leave this list while it
        // is freed no longer finds itself in it.
        TKavDirectoryContentObject *last = m_items.takeLast();
        released(last);
        delete last;
    }
}

// ============================================================== handles

TKavDirectoryContentObjectImp::TKavDirectoryContentObjectImp(TKavDirectoryContentObject *object)
    : m_object(object)
{
    KAV_ASSERT(object, "Assertion failure");
}

// Raises EKavError once the entry behind the handle is gone.
TKavDirectoryContentObject *TKavDirectoryContentObjectImp::GetContentObject()
{
    CheckValid();
    return m_object;
}

// Called from the entry's destructor or when a new handle replaces this one; IsValid is false from
// then on.
void TKavDirectoryContentObjectImp::Detach()
{
    m_object = nullptr;
}

bool TKavDirectoryContentObjectImp::IsValid() const
{
    return m_object != nullptr;
}

void TKavDirectoryContentObjectImp::CheckValid() const
{
    if (!m_object)
        throw EKavError(KavObjectNoLongerExistsText(),
                        QStringLiteral("TKavDirectoryContentObjectImp.CheckValid"));
}

// Null for an empty or detached handle, so callers can skip freed entries without catching an
// exception.
TKavDirectoryContentObject *KavContentObjectOrNull(const IKavDirectoryContentObjectPtr &handle)
{
    return handle && handle->IsValid() ? handle->GetContentObject() : nullptr;
}

// ============================================================== entries

TKavDirectoryContentObject::TKavDirectoryContentObject()
    : m_handle(std::make_shared<TKavDirectoryContentObjectImp>(this)),
      m_operations(std::make_unique<TKavDirectoryOperations>())
{}

TKavDirectoryContentObject::TKavDirectoryContentObject(const QString &name)
    : TKavDirectoryContentObject()
{
    m_name = name;
}

// Order matters. Sub-items and operations go first. Then m_destroying is set, so the parent's
// RemoveChild and NotifyChange stop relying on this object's class. Then the handle is detached,
// so holders see the entry as gone. Last, the entry leaves its parent.
TKavDirectoryContentObject::~TKavDirectoryContentObject()
{
    m_subItems.clear();
    m_operations.reset();
    m_destroying = true;
    if (m_handle)
        m_handle->Detach();
    DetachFromParent();
}

// m_parent is cleared before RemoveChild, so nothing reached from that call walks back up through
// this entry. FreeIt is true, but RemoveChild does not delete an entry that is Destroying.
void TKavDirectoryContentObject::DetachFromParent()
{
    if (!m_parent)
        return;
    TKavDirectoryObject *former = m_parent;
    m_parent = nullptr;
    former->RemoveChild(this, true);
}

// The old handle is detached, so anyone still holding it sees the entry as gone.
void TKavDirectoryContentObject::ReplaceHandle(
    std::shared_ptr<TKavDirectoryContentObjectImp> handle)
{
    KAV_ASSERT(handle, "Assertion failure");
    if (m_handle)
        m_handle->Detach();
    m_handle = std::move(handle);
}

QString TKavDirectoryContentObject::GetName() const
{
    return m_name;
}

// The base version leaves AllowEdit as the caller set it.
void TKavDirectoryContentObject::CanEdit(bool &AllowEdit)
{
    Q_UNUSED(AllowEdit);
}

void TKavDirectoryContentObject::SetName(const QString &Value)
{
    SetNameInternal(Value);
}

// Asks Other to compare and flips the sign, so Other's override decides the order.
int TKavDirectoryContentObject::CompareWith(TKavDirectoryContentObject *Other, int Column,
                                            bool Ascending)
{
    KAV_ASSERT(Other, "Assertion failure");
    return -Other->Compare(this, Column, Ascending);
}

// Column 0 or below compares names; column n compares sub-item n-1, and an entry that has that
// sub-item sorts after one that lacks it. Example: Column 2 with sub-items {"a","b"} against {"a"}
// gives 1, and Ascending false turns it into -1.
int TKavDirectoryContentObject::Compare(TKavDirectoryContentObject *Other, int Column,
                                        bool Ascending)
{
    KAV_ASSERT(Other, "Assertion failure");
    int result = 0;
    if (Column <= 0) {
        result = compareTexts(GetName(), Other->GetName());
    } else {
        const int i = Column - 1;
        const bool mine = i < m_subItems.size();
        const bool theirs = i < Other->m_subItems.size();
        if (mine && theirs)
            result = compareTexts(m_subItems.at(i), Other->m_subItems.at(i));
        else if (mine)
            result = 1;
        else if (theirs)
            result = -1;
    }
    return Ascending ? result : -result;
}

void TKavDirectoryContentObject::UpdateOperations() {}

void TKavDirectoryContentObject::ExecuteOperation(QObject *Sender,
                                                  TKavDirectoryOperation *Operation)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Operation);
}

// Joins names from the root down with '/', e.g. root "A", directory "B" and entry "C" give
// "A/B/C".
QString TKavDirectoryContentObject::GetPath() const
{
    if (!m_parent)
        return GetName();
    return m_parent->GetPath() + QLatin1Char('/') + GetName();
}

// The base version refuses: Deleted false makes TKavDirectoryController::DeleteObject return
// without freeing.
void TKavDirectoryContentObject::Delete(bool &Deleted)
{
    Deleted = false;
}

void TKavDirectoryContentObject::ExecuteDropOperation(QObject *Sender,
                                                      TKavDirectoryOperation *Operation,
                                                      const TKavDropped &Dropped)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Operation);
    Q_UNUSED(Dropped);
}

// The base version accepts no drops.
bool TKavDirectoryContentObject::AcceptsDrop(TKavDragControlObject *Source, TShiftState Shift)
{
    Q_UNUSED(Source);
    Q_UNUSED(Shift);
    return false;
}

void TKavDirectoryContentObject::GetDropOperations(TKavDirectoryOperations *Operations,
                                                   const TKavDropped &Dropped, TShiftState Shift)
{
    Q_UNUSED(Operations);
    Q_UNUSED(Dropped);
    Q_UNUSED(Shift);
}

// An entry without a parent notifies no one.
void TKavDirectoryContentObject::NotifyParent(TKavChange change)
{
    if (m_parent)
        m_parent->NotifyChange(this, change);
}

void TKavDirectoryContentObject::SetNameInternal(const QString &Value)
{
    m_name = Value;
    NotifyParent(kavChangeName);
}

// Both image setters report kavChangeImage, which content controllers pass on as ObjectChanged.
void TKavDirectoryContentObject::SetImageIndex(int Value)
{
    m_imageIndex = Value;
    NotifyParent(kavChangeImage);
}

void TKavDirectoryContentObject::SetOverlayIndex(int Value)
{
    m_overlayIndex = Value;
    NotifyParent(kavChangeImage);
}

// Returns the entry's own list if it is set. Otherwise, when inheriting and parented, it returns
// the parent's list, which may itself be inherited from further up.
TKavImageListPtr TKavDirectoryContentObject::GetLargeImages() const
{
    if (m_largeImages || !m_inheritImages || !m_parent)
        return m_largeImages;
    return m_parent->GetLargeImages();
}

TKavImageListPtr TKavDirectoryContentObject::GetSmallImages() const
{
    if (m_smallImages || !m_inheritImages || !m_parent)
        return m_smallImages;
    return m_parent->GetSmallImages();
}

TKavImageListPtr TKavDirectoryContentObject::GetStateImages() const
{
    if (m_stateImages || !m_inheritImages || !m_parent)
        return m_stateImages;
    return m_parent->GetStateImages();
}

// UpdateOperations runs on every call before the list is returned; the list stays owned by the
// entry.
TKavDirectoryOperations *TKavDirectoryContentObject::GetOperations()
{
    UpdateOperations();
    return m_operations.get();
}

// Leaves the old parent without being freed (FreeIt false), then joins the new one, which files it
// by kind and reports kavChangeAdded. A null parent only detaches.
void TKavDirectoryContentObject::SetParent(TKavDirectoryObject *NewParent)
{
    KAV_ASSERT(NewParent != this, "Assertion failure");
    if (m_parent)
        m_parent->RemoveChild(this, false);
    m_parent = NewParent;
    if (NewParent)
        NewParent->AddChild(this);
}

// Follows parents up to the topmost entry; an entry without a parent is its own root.
TKavDirectoryContentObject *TKavDirectoryContentObject::GetRoot()
{
    TKavDirectoryContentObject *o = this;
    while (o->m_parent)
        o = o->m_parent;
    return o;
}

// True when Directory is this entry or one of its ancestors.
bool TKavDirectoryContentObject::IsInside(const TKavDirectoryContentObject *Directory) const
{
    for (const TKavDirectoryContentObject *o = this; o; o = o->m_parent)
        if (o == Directory)
            return true;
    return false;
}

// Tests this entry first, then each ancestor, and returns the first that passes, or null.
TKavDirectoryContentObject *TKavDirectoryContentObject::FindAncestorOf(
    const std::function<bool(TKavDirectoryContentObject *)> &test)
{
    for (TKavDirectoryContentObject *o = this; o; o = o->m_parent)
        if (test(o))
            return o;
    return nullptr;
}

// ============================================================== directories

TKavDirectoryObject::TKavDirectoryObject()
    : m_contentControllerClass(KavContentControllerClass<TKavDirectoryContentController>())
{}

TKavDirectoryObject::TKavDirectoryObject(const QString &name) : TKavDirectoryObject()
{
    // The new directory has no parent yet, so nothing is notified.
    SetNameInternal(name);
}

TKavDirectoryObject::~TKavDirectoryObject()
{
    MarkDestroying();
    // Viewers still showing this directory (or one inside it) move to the
    // parent while the tree around it is whole.
    if (TKavDirectoryController *controller = GetDirectoryController())
        controller->DirectoryDeleted(this);
    // Each child freed here leaves through RemoveChild, which still reaches the controller because
    // this directory is attached to its root.
    discard(m_contents);
    discard(m_subDirectories);
    // Leave the parent while this still is a directory, so the parent takes
    // it out of the sub-directory list and the route treats it as one.
    Handle()->Detach();
    DetachFromParent();
}

// The base version reads nothing and leaves Done false, so the list counts as unread and is asked
// for again later.
void TKavDirectoryObject::ReadSubDirectories(bool &Done)
{
    Done = false;
}

void TKavDirectoryObject::ReadContents(bool &Done)
{
    Done = false;
}

// Reads contents on the first count, guarded against re-entry. Unlike EnsureContents, it keeps
// entries already in the list. If ReadContents throws, the guard is reset and the list stays
// unread.
int TKavDirectoryObject::GetContentCount()
{
    if (!m_contentsRead && !m_ensuringContents) {
        m_ensuringContents = true;
        try {
            bool done = false;
            ReadContents(done);
            m_contentsRead = done;
        } catch (...) {
            m_ensuringContents = false;
            throw;
        }
        m_ensuringContents = false;
    }
    return m_contents.Count();
}

// Same lazy, re-entry-guarded read as GetContentCount, for sub-directories.
int TKavDirectoryObject::GetSubDirectoryCount()
{
    if (!m_subDirectoriesRead && !m_ensuringSubDirectories) {
        m_ensuringSubDirectories = true;
        try {
            bool done = false;
            ReadSubDirectories(done);
            m_subDirectoriesRead = done;
        } catch (...) {
            m_ensuringSubDirectories = false;
            throw;
        }
        m_ensuringSubDirectories = false;
    }
    return m_subDirectories.Count();
}

void TKavDirectoryObject::discard(TKavDirectoryContentObjectList &list)
{
    // Each entry leaves the list by itself while it is freed (notifying its
    // removal); one that does not is taken out here.
    while (!list.IsEmpty()) {
        TKavDirectoryContentObject *last = list.GetItem(list.Count() - 1);
        // Already being destroyed, so only the pointer is taken out; deleting it again is avoided.
        if (last->Destroying()) {
            list.Extract(last);
            continue;
        }
        delete last;
        list.Extract(last); // compares the pointer only
    }
}

namespace {

// Reads one of a directory's two lists unless it is read already or being
// read: a viewer refreshed while the old entries are discarded may ask again.
// A read that raises leaves the list unread.
void readOnce(bool &Read, bool &Reading, const std::function<void(bool &Done)> &DiscardAndRead)
{
    if (Read || Reading)
        return;
    Reading = true;
    const auto finished = qScopeGuard([&] { Reading = false; });
    bool done = false;
    DiscardAndRead(done);
    Read = done;
}

} // namespace

// Unless already read or being read, discards the current sub-directories and reads them afresh.
void TKavDirectoryObject::EnsureSubDirectories()
{
    readOnce(m_subDirectoriesRead, m_ensuringSubDirectories, [this](bool &Done) {
        discard(m_subDirectories);
        ReadSubDirectories(Done);
    });
}

void TKavDirectoryObject::EnsureContents()
{
    readOnce(m_contentsRead, m_ensuringContents, [this](bool &Done) {
        discard(m_contents);
        ReadContents(Done);
    });
}

// The base version does nothing.
void TKavDirectoryObject::Reread() {}

TKavDirectoryContentObject *TKavDirectoryObject::GetContent(int Index) const
{
    return m_contents.GetItem(Index);
}

TKavDirectoryObject *TKavDirectoryObject::GetSubDirectory(int Index) const
{
    // AddChild puts only entries that dynamic_cast to TKavDirectoryObject into this list.
    return static_cast<TKavDirectoryObject *>(m_subDirectories.GetItem(Index));
}

// Walks to the root and returns the controller set there, so every directory in a tree shares the
// root's controller.
TKavDirectoryController *TKavDirectoryObject::GetDirectoryController() const
{
    const TKavDirectoryContentObject *o = this;
    while (o->Parent())
        o = o->Parent();
    // The root of a tree is a directory whenever it has children; a lone
    // content entry has no controller.
    const auto *root = dynamic_cast<const TKavDirectoryObject *>(o);
    return root ? root->m_directoryController : nullptr;
}

// Only a root may hold a controller; other directories find it through GetDirectoryController.
void TKavDirectoryObject::SetDirectoryController(TKavDirectoryController *Controller)
{
    KAV_ASSERT(!Parent(), "Can not assign directory-controller to child node");
    m_directoryController = Controller;
}

void TKavDirectoryObject::SetContentControllerClass(TKavDirectoryContentControllerClass AClass)
{
    m_contentControllerClass = std::move(AClass);
}

// Prefers the content controller a viewer already shows for this directory, so changes reach that
// viewer. Otherwise it makes a new one from the class and points it at this directory.
std::shared_ptr<IKavDirectoryContentController> TKavDirectoryObject::GetContentController()
{
    KAV_ASSERT(bool(m_contentControllerClass), "No controller class assignd to directory object");
    if (TKavDirectoryController *controller = GetDirectoryController())
        if (auto shown = controller->FindContentController(this))
            return shown;
    std::shared_ptr<IKavDirectoryContentController> created = m_contentControllerClass();
    KAV_ASSERT(bool(created), "No controller class assignd to directory object");
    created->SetDirectory(this);
    return created;
}

// Routes a change in three steps. A removed directory first moves viewers out of it. Then the
// content controller showing this directory is told. Then, for directories only, every viewer's
// structure view hears of it.
void TKavDirectoryObject::NotifyChange(TKavDirectoryContentObject *Obj, TKavChange Change)
{
    TKavDirectoryController *controller = GetDirectoryController();
    if (!controller)
        return;
    // Obj may be on its way out: its class is tested only while it is whole.
    auto *asDirectory = Obj->Destroying() && Change != kavChangeRemoved
                            ? nullptr
                            : dynamic_cast<TKavDirectoryObject *>(Obj);
    if (Change == kavChangeRemoved && asDirectory)
        controller->DirectoryDeleted(asDirectory);
    if (auto contentController = controller->FindContentController(this))
        contentController->NotifyObjectChange(Obj, Change);
    if (asDirectory)
        controller->NotifyDirectoryChange(Obj, Change);
}

// Files Obj by kind; adding one already present does nothing and sends no notification.
void TKavDirectoryObject::AddChild(TKavDirectoryContentObject *Obj)
{
    KAV_ASSERT(Obj, "Assertion failure");
    TKavDirectoryContentObjectList &list =
        dynamic_cast<TKavDirectoryObject *>(Obj) ? m_subDirectories : m_contents;
    if (list.Contains(Obj))
        return;
    list.Add(Obj);
    NotifyChange(Obj, kavChangeAdded);
}

void TKavDirectoryObject::RemoveChild(TKavDirectoryContentObject *Obj, bool FreeIt)
{
    KAV_ASSERT(Obj, "Assertion failure");
    // The list of Obj's kind; while Obj is being destroyed its class may be
    // gone already, so both lists are looked at.
    bool held = false;
    if (dynamic_cast<TKavDirectoryObject *>(Obj) || Obj->Destroying())
        held = m_subDirectories.Extract(Obj) > 0;
    if (!held)
        held = m_contents.Extract(Obj) > 0;
    // kavChangeRemoved goes out only when Obj was found in one of the lists.
    if (held)
        NotifyChange(Obj, kavChangeRemoved);
    // An entry already being destroyed is not deleted again.
    if (FreeIt && !Obj->Destroying())
        delete Obj;
}

// ============================================================== viewers

IKavDirectoryContentViewer *KavFindContentViewer(QObject *viewer)
{
    // Null for a QObject that does not implement the viewer interface.
    return dynamic_cast<IKavDirectoryContentViewer *>(viewer);
}

// Throwing form, used where every registered viewer must implement the interface.
IKavDirectoryContentViewer *KavRequireContentViewer(QObject *viewer)
{
    IKavDirectoryContentViewer *v = KavFindContentViewer(viewer);
    if (!v)
        throw EKavError(KavViewerInterfaceText());
    return v;
}

// ============================================================== content controller

TKavDirectoryContentController::TKavDirectoryContentController()
    : m_watch(std::make_unique<QObject>())
{}

TKavDirectoryContentController::~TKavDirectoryContentController()
{
    // Normally empty: a viewer lets go of its controller before it is freed.
    while (!m_viewers.isEmpty()) {
        QObject *viewer = m_viewers.takeLast();
        if (IKavDirectoryContentViewer *v = KavFindContentViewer(viewer)) {
            try {
                // Exceptions are swallowed so the destructor never throws.
                v->SetContentController(nullptr);
            } catch (...) {
            }
        }
    }
    // Freeing m_watch disconnects the destroyed-signal lambdas that use it as context, so none can
    // reach this controller later.
    m_watch.reset();
}

// Registers a viewer once and refreshes it. The destroyed connection uses m_watch as context and
// drops the viewer from the list when it dies.
void TKavDirectoryContentController::AddViewer(QObject *Viewer)
{
    IKavDirectoryContentViewer *v = KavRequireContentViewer(Viewer);
    if (m_viewers.contains(Viewer))
        return;
    m_viewers.append(Viewer);
    QObject::connect(Viewer, &QObject::destroyed, m_watch.get(),
                     [this, Viewer] { removeAll(m_viewers, Viewer); });
    v->Refresh();
}

// Drops the viewer and its destroyed connection; viewers not registered are ignored.
void TKavDirectoryContentController::RemoveViewer(QObject *Viewer)
{
    if (!m_viewers.contains(Viewer))
        return;
    removeAll(m_viewers, Viewer);
    QObject::disconnect(Viewer, &QObject::destroyed, m_watch.get(), nullptr);
}

TKavDirectoryObject *TKavDirectoryContentController::GetDirectory() const
{
    // Goes through the handle, so a freed directory reads as null instead of a dangling pointer.
    return static_cast<TKavDirectoryObject *>(KavContentObjectOrNull(m_directory));
}

// Returns early only when the directory is unchanged, and for null only when no handle is held. A
// detached handle with Directory null is still cleared and the viewers refreshed. The image lists
// are taken from the directory, possibly inherited.
void TKavDirectoryContentController::SetDirectory(TKavDirectoryObject *Directory)
{
    if (Directory == GetDirectory() && (Directory || !m_directory))
        return;
    m_directory = Directory ? Directory->AsInterface() : nullptr;
    if (Directory) {
        SetLargeImages(Directory->GetLargeImages());
        SetSmallImages(Directory->GetSmallImages());
        SetStateImages(Directory->GetStateImages());
    }
    RefreshViewers();
}

// Viewers are refreshed only when the list pointer changes.
void TKavDirectoryContentController::SetLargeImages(TKavImageListPtr Value)
{
    if (Value == m_largeImages)
        return;
    m_largeImages = std::move(Value);
    RefreshViewers();
}

void TKavDirectoryContentController::SetSmallImages(TKavImageListPtr Value)
{
    if (Value == m_smallImages)
        return;
    m_smallImages = std::move(Value);
    RefreshViewers();
}

void TKavDirectoryContentController::SetStateImages(TKavImageListPtr Value)
{
    if (Value == m_stateImages)
        return;
    m_stateImages = std::move(Value);
    RefreshViewers();
}

// Iterates a copy and skips viewers that an earlier Refresh removed.
void TKavDirectoryContentController::RefreshViewers()
{
    const QList<QObject *> viewers = m_viewers;
    for (QObject *viewer : viewers)
        if (m_viewers.contains(viewer))
            if (IKavDirectoryContentViewer *v = KavFindContentViewer(viewer))
                v->Refresh();
}

// Calls made while viewers are already being told are dropped, and the flag is reset even when a
// viewer throws. kavChangeName and kavChangeImage both become ObjectChanged; other changes are
// ignored.
void TKavDirectoryContentController::NotifyObjectChange(TKavDirectoryContentObject *Obj,
                                                        TKavChange Change)
{
    if (m_notifying)
        return;
    m_notifying = true;
    try {
        const QList<QObject *> viewers = m_viewers;
        for (QObject *viewer : viewers) {
            if (!m_viewers.contains(viewer))
                continue; // dropped by an earlier viewer's handler
            IKavDirectoryContentViewer *v = KavRequireContentViewer(viewer);
            switch (Change) {
            case kavChangeAdded: v->ObjectAdded(Obj); break;
            case kavChangeRemoved: v->ObjectRemoved(Obj); break;
            case kavChangeName:
            case kavChangeImage: v->ObjectChanged(Obj); break;
            default: break;
            }
        }
    } catch (...) {
        m_notifying = false;
        throw;
    }
    m_notifying = false;
}

void TKavDirectoryContentController::CanDeleteObject(TKavDirectoryContentObject *Obj, bool &Allow)
{
    Q_UNUSED(Obj);
    // The base version allows any deletion.
    Allow = true;
}

// Lets the entry decide; a null Obj leaves AllowEdit unchanged.
void TKavDirectoryContentController::CanEditObject(TKavDirectoryContentObject *Obj, bool &AllowEdit)
{
    if (Obj)
        Obj->CanEdit(AllowEdit);
}

void TKavDirectoryContentController::RenameObject(TKavDirectoryContentObject *Obj,
                                                  const QString &NewName)
{
    KAV_ASSERT(Obj, "Assertion failure");
    Obj->SetName(NewName);
}

void TKavDirectoryContentController::ExecuteOperation(QObject *Sender,
                                                      TKavDirectoryOperation *Operation)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Operation);
}

void TKavDirectoryContentController::ExecuteObjectOperation(QObject *Sender,
                                                            TKavDirectoryContentObject *Obj,
                                                            TKavDirectoryOperation *Operation)
{
    KAV_ASSERT(Obj, "Assertion failure");
    Obj->ExecuteOperation(Sender, Operation);
}

// ============================================================== directory controller

TKavInterfacedDirectoryController::TKavInterfacedDirectoryController(
    TKavDirectoryController *controller)
    : m_controller(controller)
{
    KAV_ASSERT(controller, "Assertion failure");
}

TKavDirectoryController *TKavInterfacedDirectoryController::GetDirectoryController()
{
    // Throws once the controller has been destroyed and Detach was called.
    if (!m_controller)
        throw EKavError(KavObjectNoLongerExistsText(),
                        QStringLiteral("TKavInterfacedDirectoryController.GetDirectoryController"));
    return m_controller;
}

void TKavInterfacedDirectoryController::Detach()
{
    m_controller = nullptr;
}

// m_handle lets others keep a reference that turns invalid when this controller dies.
TKavDirectoryController::TKavDirectoryController(QObject *parent)
    : QObject(parent), m_handle(std::make_shared<TKavInterfacedDirectoryController>(this))
{}

TKavDirectoryController::~TKavDirectoryController()
{
    // Every viewer lets go of the tree before it is freed.
    while (!m_viewers.isEmpty()) {
        QObject *viewer = m_viewers.last();
        if (IKavDirectoryContentViewer *v = KavFindContentViewer(viewer)) {
            try {
                v->SetContentController(nullptr);
                v->SetDirectoryController(nullptr);
            } catch (...) {
            }
        }
        if (!m_viewers.isEmpty() && m_viewers.last() == viewer)
            RemoveViewer(viewer); // one that did not unregister itself
    }
    // The handle is detached before the root goes. The root is then cut from this controller, so
    // its teardown notifies nobody.
    m_handle->Detach();
    m_handle.reset();
    if (m_root) {
        m_root->SetDirectoryController(nullptr);
        m_root.reset();
    }
}

// Takes ownership of the new root; passing the current root again is a no-op. Viewers move to the
// new root's content controller, or to null, before the old tree is freed. The old root loses its
// controller first, so its destruction raises no notifications.
void TKavDirectoryController::SetRootDirectory(std::unique_ptr<TKavDirectoryObject> Root)
{
    if (Root && Root.get() == m_root.get()) {
        (void)Root.release(); // the same root: we own it already
        return;
    }
    KAV_ASSERT(!Root || !Root->Parent(), "A root node cannot have any parents");
    std::unique_ptr<TKavDirectoryObject> old = std::move(m_root);
    m_root = std::move(Root);
    IKavDirectoryContentControllerPtr content;
    if (m_root) {
        m_root->SetDirectoryController(this);
        content = m_root->GetContentController();
    }
    // Every viewer leaves the old tree before it is freed.
    const QList<QObject *> viewers = m_viewers;
    for (QObject *viewer : viewers)
        if (m_viewers.contains(viewer))
            KavRequireContentViewer(viewer)->SetContentController(content);
    if (old) {
        old->SetDirectoryController(nullptr); // freeing it notifies nobody
        old.reset();
    }
}

// Registers a viewer once and shows the root in it; the viewer is dropped from the list when it is
// destroyed.
void TKavDirectoryController::AddViewer(QObject *Viewer)
{
    IKavDirectoryContentViewer *v = KavRequireContentViewer(Viewer);
    if (m_viewers.contains(Viewer))
        return;
    m_viewers.append(Viewer);
    connect(Viewer, &QObject::destroyed, this, [this, Viewer] { removeAll(m_viewers, Viewer); });
    v->SetDirectory(m_root.get());
}

void TKavDirectoryController::RemoveViewer(QObject *Viewer)
{
    if (!m_viewers.contains(Viewer))
        return;
    removeAll(m_viewers, Viewer);
    disconnect(Viewer, &QObject::destroyed, this, nullptr);
}

// Returns the first content controller, among the viewers, that shows exactly Directory, or null.
IKavDirectoryContentControllerPtr
TKavDirectoryController::FindContentController(TKavDirectoryObject *Directory) const
{
    if (!Directory)
        return nullptr;
    for (QObject *viewer : m_viewers) {
        IKavDirectoryContentViewer *v = KavFindContentViewer(viewer);
        if (!v)
            continue;
        IKavDirectoryContentControllerPtr c = v->GetContentController();
        if (c && c->GetDirectory() == Directory)
            return c;
    }
    return nullptr;
}

// The entry decides through Delete, and a refusal or an entry without a parent returns false
// without freeing. Viewers showing a deleted directory move to its parent. Then every viewer's
// content controller hears of the removal, newest viewer first, before the entry is freed.
bool TKavDirectoryController::DeleteObject(TKavDirectoryContentObject *Obj)
{
    KAV_ASSERT(Obj, "Assertion failure");
    bool deleted = false;
    Obj->Delete(deleted);
    if (!deleted || !Obj->Parent())
        return false;
    if (auto *directory = dynamic_cast<TKavDirectoryObject *>(Obj))
        DirectoryDeleted(directory);
    const QList<QObject *> viewers = m_viewers;
    for (auto it = viewers.crbegin(); it != viewers.crend(); ++it) {
        if (!m_viewers.contains(*it))
            continue;
        IKavDirectoryContentViewer *v = KavRequireContentViewer(*it);
        if (IKavDirectoryContentControllerPtr c = v->GetContentController())
            c->NotifyObjectChange(Obj, kavChangeRemoved);
    }
    delete Obj;
    return true;
}

// Each viewer showing Directory, or anything inside it, moves to Directory's parent; for the root
// that parent is null.
void TKavDirectoryController::DirectoryDeleted(TKavDirectoryObject *Directory)
{
    KAV_ASSERT(Directory, "Assertion failure");
    const QList<QObject *> viewers = m_viewers;
    for (QObject *viewer : viewers) {
        if (!m_viewers.contains(viewer))
            continue;
        IKavDirectoryContentViewer *v = KavRequireContentViewer(viewer);
        TKavDirectoryObject *shown = v->GetDirectory();
        if (shown && shown->IsInside(Directory))
            v->SetDirectory(Directory->Parent());
    }
}

// Tells each viewer still registered about a change in the directory tree.
void TKavDirectoryController::NotifyDirectoryChange(TKavDirectoryContentObject *Obj,
                                                    TKavChange Change)
{
    const QList<QObject *> viewers = m_viewers;
    for (QObject *viewer : viewers)
        if (m_viewers.contains(viewer))
            KavRequireContentViewer(viewer)->DirectoryStructureChanged(Obj, Change);
}

// ============================================================== errors

// ------------------------------------------------------------------ columns

int TKavDirectoryContentColumns::Add(std::unique_ptr<TKavDirectoryContentColumn> column)
{
    m_items.push_back(std::move(column));
    return int(m_items.size()) - 1;
}

// Creates, fills and keeps a column; the list still owns the column behind the returned pointer.
TKavDirectoryContentColumn *TKavDirectoryContentColumns::Add(const QString &caption, int width)
{
    auto column = std::make_unique<TKavDirectoryContentColumn>();
    column->Caption = caption;
    column->Width = width;
    TKavDirectoryContentColumn *raw = column.get();
    Add(std::move(column));
    return raw;
}

} // namespace kav
