#pragma once

// The navigator at the left of the main window: one group per directory, each
// showing the directory's entries; a click runs an entry's default operation
// through the owner's object-operation handler.
//
// The main window reaches its navigator only through this class.
// KavCreateMainNavigator makes the navigator the program uses: the explorer's
// navigator bar (TKavDirectoryDCOutBar).

#include "Lib/Explorer/KAV_Explorer.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace kav {

class TKavMainNavigator
{
public:
    virtual ~TKavMainNavigator() = default;

    // The navigator's widget (owned by the parent given at creation).
    virtual QWidget *Widget() const = 0;
    // Adds a group at Position (-1: at the end) captioned with the
    // directory's name and showing it; ShowDirectories lists its
    // sub-directories too.
    virtual void AddGroup(TKavDirectoryObject *Directory, bool ShowDirectories, int Position,
                          TKavDirectoryController *Controller,
                          TKavOperationObjectEvent OnObjectOperation) = 0;
    virtual void RemoveGroup(int Index) = 0;
    virtual int GroupCount() const = 0;
    // The directory a group shows (null when it is gone).
    virtual TKavDirectoryObject *GroupDirectory(int Index) const = 0;
    virtual int ActiveGroup() const = 0;
    virtual void SetActiveGroup(int Index) = 0;
    // Runs before the navigator's context menu opens, to fill it.
    virtual void SetPopupBuilder(std::function<void(QMenu *Menu)> Builder) = 0;
};

std::unique_ptr<TKavMainNavigator> KavCreateMainNavigator(QWidget *Parent);

} // namespace kav
