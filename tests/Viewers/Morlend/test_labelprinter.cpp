// The raw label printer: a real IPP printer receives the label byte for byte
// as a raw job titled "hallo"; a printer that cannot be reached is reported;
// the memory sink keeps what it is given.

#include "Platform/KavExceptions.h"
#include "Viewers/Morlend/U_KavDataMax.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace kav;

namespace {

// A label as the server composes it: control characters, line ends, and a
// byte that is no ASCII.
const QString kLabel =
    QString(QChar(2)) + QStringLiteral("L\r\nD11\r\n1e6205000300030KAV-0000001234\r\n"
                                       "121100000100040Æ KAV-0000001234\r\nE\r\n");

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

TEST(LabelPrinter, MemorySinkKeepsTheJobAndReportsAFailure)
{
    TKavMemoryRawPrinter sink;
    TKavDataMaxPrinter().PrintRaw(kLabel, sink);
    ASSERT_EQ(sink.Jobs.size(), 1);
    EXPECT_EQ(sink.Jobs[0].Title, QStringLiteral("hallo"));
    EXPECT_EQ(sink.Jobs[0].Data, kLabel.toUtf8());

    sink.FailWith = QStringLiteral("papiret er tomt");
    try {
        TKavDataMaxPrinter().PrintRaw(kLabel, sink);
        ADD_FAILURE() << "no error";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("papiret er tomt")));
    }
    EXPECT_EQ(sink.Jobs.size(), 1);
}

TEST(LabelPrinter, ThePrinterOfTheRunCanBeReplacedAndPutBack)
{
    auto sink = std::make_shared<TKavMemoryRawPrinter>();
    SetKavLabelPrinter(sink);
    EXPECT_EQ(KavLabelPrinter().get(), sink.get());
    SetKavLabelPrinter(nullptr);
    EXPECT_NE(dynamic_cast<TKavCupsRawPrinter *>(KavLabelPrinter().get()), nullptr);
    EXPECT_TRUE(TKavCupsRawPrinter::IsAddress(QStringLiteral("ipp://h:631/ipp/print")));
    EXPECT_FALSE(TKavCupsRawPrinter::IsAddress(QStringLiteral("Etikett_1")));
}

// A printer nobody answers at is said so, with its address.
TEST(LabelPrinter, AnUnreachablePrinterIsReported)
{
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    const QString address = QStringLiteral("ipp://127.0.0.1:%1/ipp/print").arg(port);
    TKavCupsRawPrinter printer(address, 2000);
    try {
        TKavDataMaxPrinter().PrintRaw(kLabel, printer);
        ADD_FAILURE() << "no error";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Kunne ikke skrive ut på etikettskriveren «%1»").arg(address)))
            << e.message().toStdString();
        // One Norwegian sentence: the print system's English goes to the trace.
        EXPECT_FALSE(e.message().contains(QLatin1Char('('))) << e.message().toStdString();
    }
}

// A real IPP printer on a free port with a spool folder of its own.
TEST(LabelPrinter, AnIppPrinterSpoolsTheLabelByteForByte)
{
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("ippeveprinter"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    ASSERT_FALSE(program.isEmpty()) << "ippeveprinter (Debian cups-ipp-utils) is needed";
    // The printer announces itself over DNS-SD: a private message bus, on
    // which nobody answers, lets it start without a system bus.
    const QString busProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    ASSERT_FALSE(busProgram.isEmpty()) << "dbus-daemon (Debian dbus-daemon) is needed";
    QProcess bus;
    bus.start(busProgram, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(20000));
    QDeadlineTimer busReady(20000);
    while (!bus.canReadLine() && !busReady.hasExpired() && bus.state() == QProcess::Running)
        bus.waitForReadyRead(1000);
    const QString busAddress = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(busAddress.isEmpty());

    QTemporaryDir spool;
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    QProcess printer;
    printer.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
    printer.setProcessEnvironment(environment);
    printer.start(program,
                  {QStringLiteral("-k"), QStringLiteral("-f"),
                   QStringLiteral("application/vnd.cups-raw"), QStringLiteral("-n"),
                   QStringLiteral("localhost"), QStringLiteral("-p"), QString::number(port),
                   QStringLiteral("-d"), spool.path(), QStringLiteral("-r"), QStringLiteral("off"),
                   QStringLiteral("KAV etikett")});
    ASSERT_TRUE(printer.waitForStarted(20000));
    // Ready once it takes connections.
    QDeadlineTimer ready(30000);
    bool listening = false;
    while (!listening && !ready.hasExpired() && printer.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        listening = probe.waitForConnected(1000);
    }
    ASSERT_TRUE(listening) << printer.readAll().toStdString();

    TKavCupsRawPrinter cups(QStringLiteral("ipp://localhost:%1/ipp/print").arg(port));
    TKavDataMaxPrinter().PrintRaw(kLabel, cups);

    // The job's file in the spool folder holds exactly the label.
    const QByteArray expected = kLabel.toUtf8();
    QDeadlineTimer spooled(30000);
    QByteArray got;
    QString name;
    while (got != expected && !spooled.hasExpired()) {
        for (const QFileInfo &f : QDir(spool.path()).entryInfoList(QDir::Files)) {
            QFile file(f.absoluteFilePath());
            if (file.open(QIODevice::ReadOnly)) {
                got = file.readAll();
                name = f.fileName();
            }
        }
        if (got != expected)
            printer.waitForReadyRead(100);
    }
    EXPECT_EQ(got, expected) << name.toStdString();
    EXPECT_TRUE(name.contains(QStringLiteral("hallo"))) << name.toStdString();
    printer.terminate();
    printer.waitForFinished(20000);
    bus.terminate();
    bus.waitForFinished(20000);
}
