#pragma once

// Helpers of the form-system tests: a connection of the general library on
// the test database, a model loaded over it, and a count of the statements
// the access layer runs.

#include "Lib/DBServices/L1DOA.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"

#include <QMutex>
#include <QStringList>

#include <memory>

namespace kav::test {

inline IKAVDatabaseConnectionPtr connectTo(const TestDatabase &db,
                                           const QString &user = QStringLiteral("kav_admin"))
{
    LogonData logon;
    logon.user = user;
    logon.database = db.logonDatabase();
    auto *session = new PgSession(logon);
    auto connection = TKAVDatabaseConnection::Create(session, true);
    session->connect();
    return connection;
}

// A model built for the application, its load notices collected.
struct LoadedModel
{
    std::shared_ptr<TKAVMetaData> model;
    QStringList notices;
};

inline std::shared_ptr<LoadedModel> loadModel(const IKAVDatabaseConnectionPtr &connection,
                                              int applicationID,
                                              const KavMetaDataServiceFactories &factories = {})
{
    auto loaded = std::make_shared<LoadedModel>();
    loaded->model = TKAVMetaData::Create(factories);
    auto *notices = &loaded->notices;
    loaded->model->SetNoticeHandler([notices](const QString &text) { notices->append(text); });
    loaded->model->BuildFromDatabaseConnection(connection, applicationID);
    return loaded;
}

// Counts (and keeps the text of) every statement the access layer runs while
// it lives. One at a time.
class StatementLog
{
public:
    StatementLog()
    {
        QMutexLocker lock(&mutex());
        texts().clear();
        m_previous = setStatementTraceSink(&StatementLog::sink);
    }
    ~StatementLog() { setStatementTraceSink(m_previous); }
    StatementLog(const StatementLog &) = delete;
    StatementLog &operator=(const StatementLog &) = delete;

    int count() const
    {
        QMutexLocker lock(&mutex());
        return int(texts().size());
    }
    QStringList statements() const
    {
        QMutexLocker lock(&mutex());
        return texts();
    }
    // Statements whose text contains Part (without regard to case).
    int countContaining(const QString &part) const
    {
        int n = 0;
        for (const QString &s : statements())
            if (s.contains(part, Qt::CaseInsensitive))
                ++n;
        return n;
    }
    void clear()
    {
        QMutexLocker lock(&mutex());
        texts().clear();
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &texts()
    {
        static QStringList t;
        return t;
    }
    static void sink(const StatementTrace &trace)
    {
        QMutexLocker lock(&mutex());
        texts().append(trace.sql);
    }

    StatementTraceSink m_previous = nullptr;
};

} // namespace kav::test
