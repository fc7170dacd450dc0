// A small program with a version note for the self-update test. Started with
// "-u user/password@database" and the environment variable KAV_PROBE_MARKERS
// naming a folder, it records how it was started (ran-<version>.txt: its
// /proc/self/cmdline), runs the start-up version check (answering every
// question with its default button) and records that it got through
// (done-<version>.txt). When the check restarts it through the updater, the
// instruction file it handed over is copied to instructions-<version>.txt first.

#include "Applikasjon/Versions/KAV_DynamicModuleVersionControl.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavFileVersion.h"
#include "Platform/PgSession.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {

QString g_markers;

void record(const QString &name, const QByteArray &bytes)
{
    QFile f(g_markers + QLatin1Char('/') + name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(bytes);
}

class DefaultAnswers : public kav::IKavDialogPresenter
{
public:
    kav::KavDialogAnswer present(const kav::KavDialogRequest &request) override
    {
        record(QStringLiteral("dialogs.txt"), request.text.toUtf8() + '\n');
        return kav::KavDialogAnswer{request.defaultIndex >= 0 ? request.defaultIndex : 0, false};
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    g_markers = qEnvironmentVariable("KAV_PROBE_MARKERS");
    const QString version =
        kav::KavFileVersionToText(kav::KavGetFileVersion(kav::KavExecutablePath()));
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    cmdline.open(QIODevice::ReadOnly);
    record(QStringLiteral("ran-%1.txt").arg(version), cmdline.readAll());

    kav::setDialogPresenter(std::make_shared<DefaultAnswers>());
    QString logonText;
    kav::KavGetCmdLineSwitchValue(QStringLiteral("u"), QStringLiteral("-/"), true, logonText);
    kav::LogonData logon;
    if (!kav::LogonData::parse(logonText, logon)) {
        record(QStringLiteral("error-%1.txt").arg(version), "no logon\n");
        return 3;
    }
    try {
        kav::PgSession session(logon);
        session.connect();
        kav::TKavModuleVersionControl control;
        control.SetExitHook([&](const QString &instructionFile) {
            QFile f(instructionFile);
            f.open(QIODevice::ReadOnly);
            record(QStringLiteral("instructions-%1.txt").arg(version), f.readAll());
            record(QStringLiteral("instruction-path-%1.txt").arg(version),
                   instructionFile.toUtf8());
            std::fflush(nullptr);
            ::_exit(0);
        });
        kav::KavRunStartupVersionCheck(control, session);
    } catch (const std::exception &e) {
        record(QStringLiteral("error-%1.txt").arg(version), QByteArray(e.what()) + '\n');
        return 4;
    }
    record(QStringLiteral("done-%1.txt").arg(version), "done\n");
    return 0;
}
