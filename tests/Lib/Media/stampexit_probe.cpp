// A program that ends while a stamp session's end, posted from another
// thread, waits in its event queue: its test expects it to exit (exit code
// 0). Arguments: the logon ("user/password@database") and a program name of
// its own, which its stamp session takes over.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Media/KAV_MediaStampReader.h"
#include "Lib/Media/KAV_ThumbnailDecoder.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <memory>
#include <thread>

using namespace kav;

namespace {

// Whether another backend of this program (its stamp session) is logged on.
bool stampSessionLoggedOn(PgSession &session)
{
    return session
               .execute(SqlStatement(QStringLiteral(
                   "select count(*) from pg_stat_activity where pid <> pg_backend_pid() and "
                   "application_name = current_setting('application_name')")))
               .text(0, 0)
               .toInt() > 0;
}

} // namespace

int main(int argc, char **argv)
{
    auto *app = new QApplication(argc, argv);
    LogonData logon;
    if (argc < 3 || !LogonData::parse(QString::fromLocal8Bit(argv[1]), logon)) {
        std::fprintf(stderr, "usage: %s user/password@database program-name\n", argv[0]);
        return 2;
    }
    auto session = std::make_unique<PgSession>(logon);
    session->setModuleName(QString::fromLocal8Bit(argv[2]));
    session->connect();
    std::shared_ptr<TKAVDOADBServices> services =
        TKAVDOADBServices::Create(session.release(), true);
    auto reader =
        std::make_shared<KavMediaStampReader>(services, std::make_shared<KavThumbnailDecoder>(1));
    reader->Prepare();
    const QDeadlineTimer bound(std::chrono::seconds(60));
    while (!stampSessionLoggedOn(services->GetSession())) {
        if (bound.hasExpired()) {
            std::fprintf(stderr, "the stamp session did not log on\n");
            return 3;
        }
        QThread::msleep(20); // between two looks at the server
    }
    reader.reset();
    // The session goes on another thread (as when a dataset's release on its
    // worker drops the last reference), which posts its stamp session's end
    // here; the application object goes before that runs.
    services->GetSession().releaseThread();
    std::thread([&services] { services.reset(); }).join();
    delete app;
    return 0;
}
