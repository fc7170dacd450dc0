#pragma once

// The list window over a fresh copy of the demo database as the demo user
// kav_bruker: a meta controller on a session of its own, the list session,
// the demo's mixed list "Bilder og steder" (photos with pictures, places,
// objects) and a scripted dialog presenter.

#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/KAV_DBList/KAV_DBListView.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace kav::test {

// Object tables of the demo database the list window is shown on.
constexpr int kObjects = 102;
constexpr int kPlaces = 111;
constexpr int kPhotos = 113;

class DBListView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        changeDatabase();
        f = std::make_unique<ControllerFixture>(db, -1, true, QStringLiteral("kav_bruker"));
        listSession = connectedSession(db, QStringLiteral("kav_bruker"));
        mixedId =
            db.scalar(QStringLiteral("select liste_id from kav_museum.lister__liste where namn = "
                                     "'Bilder og steder'"))
                .toInt();
        ASSERT_GT(mixedId, 0);
    }
    void TearDown() override
    {
        for (const QPointer<TKavDBListViewForm> &w : windows)
            delete w.data();
        windows.clear();
        f.reset();
    }

    // What a test changes in the database before the metadata is read.
    virtual void changeDatabase() {}

    std::shared_ptr<TKavDBList> list(int ListId)
    {
        auto l = TKavDBList::Create(listSession.get(), f->controller.get());
        l->LoadFromDatabase(ListId);
        return l;
    }
    // A new empty list of kav_bruker in the user's own directory.
    std::shared_ptr<TKavDBList> newList(int TableId)
    {
        auto l = TKavDBList::Create(listSession.get(), f->controller.get());
        l->CreateNew(2, TableId);
        return l;
    }
    TKavDBListViewForm *open(const IKavDBListPtr &List)
    {
        auto *w = TKavDBListViewForm::ShowList(f->controller.get(), listSession.get(), List);
        windows.append(w);
        return w;
    }
    QStringList membersInDatabase(int ListId) const
    {
        return db
            .scalar(QStringLiteral("select string_agg(tabell_id || ':' || objekt_id, ',' "
                                   "order by tabell_id, objekt_id) from "
                                   "kav_museum.lister__listedata where liste_id = %1")
                        .arg(ListId))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    // The model's members as "table:id", sorted.
    static QStringList membersShown(const TKavDBListViewForm &w)
    {
        QStringList out;
        for (int row = 0; row < w.Model()->MemberCount(); ++row) {
            const TKavDBListObject *m = w.Model()->Member(row);
            out << QString::number(m->TableId) + QLatin1Char(':') + m->ObjectIdText();
        }
        std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) {
            const QStringList pa = a.split(QLatin1Char(':'));
            const QStringList pb = b.split(QLatin1Char(':'));
            return pa[0].toInt() != pb[0].toInt() ? pa[0].toInt() < pb[0].toInt()
                                                  : pa[1].toLongLong() < pb[1].toLongLong();
        });
        return out;
    }
    static int rowOf(const TKavDBListViewForm &w, int TableId, qint64 ObjectId = -1)
    {
        for (int row = 0; row < w.Model()->MemberCount(); ++row) {
            const TKavDBListObject *m = w.Model()->Member(row);
            if (m->TableId == TableId && (ObjectId < 0 || m->ObjectId == ObjectId))
                return row;
        }
        return -1;
    }

    TestDatabase db;
    std::shared_ptr<ScriptedDialogPresenter> dialogs = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter presenter{dialogs};
    std::unique_ptr<ControllerFixture> f;
    std::unique_ptr<PgSession> listSession;
    int mixedId = 0;
    QList<QPointer<TKavDBListViewForm>> windows;
};

} // namespace kav::test
