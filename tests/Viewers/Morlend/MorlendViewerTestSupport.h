// The main object viewer's window tests share this: a user's controller with
// the program's registry and module list, and the revision view's search
// window opened on objects with the viewer shown.
#pragma once

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/TreeList/Fra_MetaTreeview.h"
#include "Lib/Skjemasystem/TreeList/KAV_Treeview_DXTreeList.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/ServicesBrowser.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"
#include "tests/support/ViewerWindowFixture.h"

#include <QAction>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace kav::test {

constexpr int kRevisionView = 101; // KAV_MUSEUM.VIEW_MORLEND_MAGASINREVISJON

// The storage tree as the user sees it: the path of ids from the top of
// every row ("12/40/41"), in order, those of the rows that are open, and of
// those that can be opened.
struct ShownStorageTree
{
    QStringList rows;
    QSet<QString> expanded;
    QSet<QString> expandable;
};
inline ShownStorageTree shownStorageTree(TKAVMorlend *viewer)
{
    ShownStorageTree shown;
    const std::function<void(QTreeWidgetItem *, const QString &)> walk = [&](QTreeWidgetItem *item,
                                                                             const QString &above) {
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem *child = item->child(i);
            const IKavTreeNodePtr node = KavTreeListNodePtrOf(child);
            const QString path = above + (above.isEmpty() ? QString() : QStringLiteral("/")) +
                                 (node ? node->GetID() : QStringLiteral("?"));
            shown.rows << path;
            if (child->isExpanded())
                shown.expanded << path;
            if (child->childCount() > 0 ||
                child->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator)
                shown.expandable << path;
            walk(child, path);
        }
    };
    walk(viewer->StoragePage()->TreeFrame()->dxTreeList1()->invisibleRootItem(), QString());
    return shown;
}
// The rows shown more than once.
inline QStringList repeatedRows(const ShownStorageTree &shown)
{
    QStringList repeated;
    QSet<QString> seen;
    for (const QString &row : shown.rows)
        if (seen.contains(row) && !repeated.contains(row))
            repeated << row;
        else
            seen << row;
    return repeated;
}

// The revision view's search window as a user logged on sees it.
class MorlendViewerBase : public LoggedOnViewerWindowFixture
{
protected:
    // The revision view's search window on the objects, the first shown.
    TKAVMorlend *openOn(const QStringList &ids)
    {
        if (!openSearchOn(kRevisionView, QSize(1200, 900), ids))
            return nullptr;
        if (!QTest::qWaitFor([this] { return !window->IsSearching() && !window->ShowQueued(); },
                             30000))
            return nullptr;
        auto *viewer = dynamic_cast<TKAVMorlend *>(window->Viewer()->GetControl());
        if (viewer)
            (void)QTest::qWaitFor([viewer] { return !viewer->SessionBusy(); }, 30000);
        return viewer;
    }
    TKAVMorlend *openAs(const QString &user, const QString &id)
    {
        logOn(user);
        return openOn({id});
    }

    // Opens the rows of the storage tree down to the place, as the user does.
    void openTreeTo(TKAVMorlend *viewer, const QString &place) const
    {
        QStringList ids =
            scalar(QStringLiteral("select coalesce(kav_museum_package.finnstedsti(%1), '')")
                       .arg(place))
                .split(QLatin1Char('#'), Qt::SkipEmptyParts);
        ids << place;
        IKavTreeNodePtr node = viewer->StorageTree()->GetRootNode();
        for (const QString &id : ids) {
            node = node->FindChildByID(id, nullptr, 1, true);
            node->SetExpanded(true);
        }
    }
    // The rows open before that are closed or gone after (a row left with
    // nothing under it cannot be open).
    static QStringList closedAgain(const ShownStorageTree &before, const ShownStorageTree &after)
    {
        QStringList closed;
        for (const QString &open : before.expanded)
            if (!after.expanded.contains(open) &&
                (!after.rows.contains(open) || after.expandable.contains(open)))
                closed << open;
        closed.sort();
        return closed;
    }

    QString scalar(const QString &sql) const { return db.scalar(sql); }
    // The first object whose revision is open (or closed).
    QString objectWithRevision(bool closed) const
    {
        return scalar(
            QStringLiteral(
                "select min(r.fra_id) from kav_museum.relasjon r join kav_museum.hendelser h "
                "on h.hid = r.til_id and h.hendelsetype = 'KLASSIFIKASJON' "
                "join kav_museum.object o on o.objectid = r.fra_id "
                "join kav_museum.objecttyper t on t.objecttypeid = o.objecttypeid "
                "where h.avsluttet = '%1' and t.objecttype = 'morlendgjenstand'")
                .arg(closed ? 1 : 0));
    }
    QString revisionOf(const QString &id) const
    {
        return scalar(QStringLiteral("select kav_museum_package.dwh_finnhendelse_for_objekt(%1, "
                                     "'KLASSIFIKASJON')")
                          .arg(id));
    }
    static QString value(DataSet *data, const QString &field)
    {
        if (!data->isActive() || data->isEmpty())
            return QString();
        return data->fieldByName(field)->value().toString();
    }
    static QAction *action(TKAVMorlend *viewer, const char *name)
    {
        return viewer->ActionNamed(QString::fromLatin1(name));
    }
    // An action's state once the session is free again.
    static bool enabledSoon(TKAVMorlend *viewer, const char *name, bool on = true)
    {
        return QTest::qWaitFor(
            [&] {
                viewer->UpdateActions();
                return action(viewer, name)->isEnabled() == on;
            },
            30000);
    }
};

} // namespace kav::test
