#pragma once

// The handle through which code outside the explorer tree holds one of its
// entries. The explorer's entries make their handles (Lib/Explorer); the
// form system meets them in its list actions and save dialogs
// (Lib/Skjemasystem/Control/KAV_DBList.h) and asks them, by dynamic cast, for
// what they are (a saved list's handle answers IKavDBList). One declaration
// for both, so a handle is the same type wherever it travels.

#include <memory>

namespace kav {

class TKavDirectoryContentObject;

// A handle on an entry that outlives it safely.
class IKavDirectoryContentObject
{
public:
    virtual ~IKavDirectoryContentObject() = default;
    // The entry; raises "Objektet eksisterer ikke lenger" once it is gone.
    virtual TKavDirectoryContentObject *GetContentObject() = 0;
    // Forgets the entry (the entry's destructor calls it).
    virtual void Detach() = 0;
    // Whether the entry still exists.
    virtual bool IsValid() const = 0;
};
using IKavDirectoryContentObjectPtr = std::shared_ptr<IKavDirectoryContentObject>;

} // namespace kav
