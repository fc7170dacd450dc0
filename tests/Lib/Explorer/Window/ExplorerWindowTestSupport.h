#pragma once

// What the explorer window and dialog tests share: a small tree in memory,
// and clicks on the entries of an explorer's list.

#include "Lib/Explorer/Views/KAV_ExplorerViews.h"
#include "Lib/Explorer/Window/KAV_ExplorerWindow.h"
#include "tests/Lib/Explorer/MemoryDirectories.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace kav::test {

// Rot
// ├── Utvalg
// │   ├── Mine
// │   ├── Felles
// │   ├── Funn          (a list: opens)
// │   └── Gjenstander   (a list: opens)
// ├── Verktøy
// └── Notat             (no operations)
struct ExplorerTree
{
    ExplorerTree()
    {
        auto r = std::make_unique<TMemoryDirectory>(QStringLiteral("Rot"));
        root = r.get();
        utvalg = root->AddSubDirectory(QStringLiteral("Utvalg"));
        mine = utvalg->AddSubDirectory(QStringLiteral("Mine"));
        felles = utvalg->AddSubDirectory(QStringLiteral("Felles"));
        funn = utvalg->AddContent(QStringLiteral("Funn"));
        gjenstander = utvalg->AddContent(QStringLiteral("Gjenstander"));
        verktoy = root->AddSubDirectory(QStringLiteral("Verktøy"));
        notat = root->AddContent(QStringLiteral("Notat"));
        for (TMemoryDirectory *d : {utvalg, mine, felles, verktoy}) {
            d->AddOperation(KavDirectoryOperationExplore(), QStringLiteral("Utforsk"), true);
            d->AddOperation(KavDirectoryOperationDelete(), QStringLiteral("Slett"));
        }
        for (TMemoryEntry *e : {funn, gjenstander}) {
            e->AddOperation(KavDirectoryOperationOpen(), QStringLiteral("Åpne"), true);
            e->AddOperation(KavDirectoryOperationDelete(), QStringLiteral("Slett"));
        }
        controller.SetRootDirectory(std::move(r));
    }

    TKavDirectoryController controller;
    TMemoryDirectory *root, *utvalg, *mine, *felles, *verktoy;
    TMemoryEntry *funn, *gjenstander, *notat;
};

inline QAbstractItemView *itemView(TKavDirectoryExplorer *e)
{
    return e->ListViewer()->ItemView();
}

// Clicks the entry's item in the explorer's list (with modifiers for more).
inline void clickEntry(TKavDirectoryExplorer *e, TKavDirectoryContentObject *entry,
                       Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QModelIndex i = e->ListViewer()->Model()->IndexOf(entry);
    ASSERT_TRUE(i.isValid()) << entry->GetName().toStdString();
    QTest::mouseClick(itemView(e)->viewport(), Qt::LeftButton, mods,
                      itemView(e)->visualRect(i).center());
}

// Selects the entries in order, by clicks.
inline void selectEntries(TKavDirectoryExplorer *e,
                          const QList<TKavDirectoryContentObject *> &entries)
{
    bool first = true;
    for (TKavDirectoryContentObject *entry : entries) {
        clickEntry(e, entry, first ? Qt::NoModifier : Qt::ControlModifier);
        first = false;
    }
}

// The names the explorer's list shows, in order.
inline QStringList shownNames(TKavDirectoryExplorer *e)
{
    QStringList names;
    TKavDirectoryContentModel *m = e->ListViewer()->Model();
    for (int r = 0; r < m->rowCount(); ++r)
        names << m->index(r, 0).data().toString();
    return names;
}

inline QStringList selectedNames(TKavDirectoryExplorer *e)
{
    QStringList names;
    for (int i = 0; i < e->SelectedCount(); ++i)
        names << e->GetSelected(i)->GetName();
    return names;
}

// The popup of the selection as it would open now, and its item texts.
inline QMenu *buildPopup(TKavDirectoryExplorer *e)
{
    e->ListViewer()->BuildPopupMenu();
    return e->ListViewer()->OperationsHandler()->GetPopupMenu();
}

inline QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// Clicks the popup item of the operation named `name`.
inline void runFromPopup(TKavDirectoryExplorer *e, const QString &name)
{
    QMenu *menu = buildPopup(e);
    for (QAction *a : menu->actions()) {
        if (a->objectName() == name) {
            a->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no popup item " << name.toStdString();
}

} // namespace kav::test
