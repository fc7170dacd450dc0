#pragma once

// A meta controller over a session of a demo user, for the tests of the
// database explorer's entries. Its GUI controller opens nothing: it keeps
// each browse request and hands the "window" a browser that keeps the
// objects it is told to show. Declared without the meta controller's header
// (see KAV_ExplorerDBMeta.h for why).

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "tests/support/TestDatabase.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace kav {
class PgSession;
class TKAV_DOAMetaController;
} // namespace kav

namespace kav::test {

struct DBExplorerFixture
{
    explicit DBExplorerFixture(const TestDatabase &db,
                               const QString &user = QStringLiteral("kav_bruker"));
    ~DBExplorerFixture();

    TKAV_DOAMetaController *controller() const;
    PgSession *session() const;
    // The meta controller's database services (the tests' list session).
    IKavDBServicesPtr services() const;
    IKAVMetaData &model() const;
    TKavMetaData_Table *table(int id) const;

    // The tables of the browse requests, in order.
    QList<TKavMetaData_Table *> browsedTables() const;
    // What the browsers of the opened "windows" were told to show, in order.
    QList<QStringList> browsedObjects() const;

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kav::test
