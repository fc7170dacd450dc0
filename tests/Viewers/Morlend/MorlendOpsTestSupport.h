// The fixture the object operations' tests on the server share (header
// only; the programs that include it link kav_dbservices and
// kav_viewer_morlend).
#pragma once

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "tests/Viewers/Morlend/MuseumPackageTestSupport.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <memory>

namespace kav::test {

// A database of the suite's own (the tests commit) and, in each test, a
// session of the editing user with the museum package on it.
class MorlendOpsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { db = new TestDatabase; }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        session = connectedSession(*db, demo::kBruker);
        services = TKAVDOADBServices::Create(session.get(), false);
        services->AssignConnectionTo(&package);
    }
    void TearDown() override
    {
        if (session->isConnected())
            session->rollback();
    }
    // A column of the object's warehouse row, empty when it has none (read
    // in a transaction of its own).
    QString dwh(const QString &column, const QString &id)
    {
        const QString v =
            one(*session, SqlStatement("select " + column +
                                       " from kav_museum.dwh_klassifikasjon_morlend where "
                                       "objectid = :o")
                              .bind("o", id.toLongLong()))
                .toString();
        session->rollback();
        return v;
    }

    inline static TestDatabase *db = nullptr;
    std::unique_ptr<PgSession> session;
    IKavDBServicesPtr services;
    TKavMuseumPackage package;
};

} // namespace kav::test
