/*
 * Sends raw label data to a printer through CUPS; an in-memory printer instead records jobs or
 * fails on request. KavLabelPrinter hands out the printer given to SetKavLabelPrinter, else a new
 * CUPS printer for the destination in the settings; the mutex guards only that shared pointer.
 * TKavDataMaxPrinter encodes its text as UTF-8 and passes it, with its job title, to the printer
 * it is given.
 */
#include "Viewers/Morlend/U_KavDataMax.h"

#include "Lib/Foundation/L1basis.h"
#include "Platform/KavExceptions.h"

#include <QMutex>
#include <QSettings>

#include <cups/cups.h>

namespace kav {

namespace {

const QString kDataMaxSource = QStringLiteral("U_KavDataMax");

// The user reads one Norwegian sentence; the print system's own words (in
// English) go to the trace.
[[noreturn]] void printerError(const QString &name, const QString &what)
{
    // The CUPS error text is read before the throw; when it is empty, no trace is written.
    const QString reason = QString::fromUtf8(cupsLastErrorString());
    const QString sentence =
        QStringLiteral("Kunne ikke skrive ut på etikettskriveren «%1»: %2").arg(name, what);
    if (!reason.isEmpty())
        L1Trace(L1TraceKind::Warning, sentence + QStringLiteral(" CUPS: ") + reason);
    throw EKavError(sentence, kDataMaxSource);
}

// Frees what CUPS handed out, in every case.
struct CupsJob
{
    cups_dest_t *dest = nullptr;
    http_t *http = nullptr;
    cups_dinfo_t *info = nullptr;
    // Freed in reverse order of acquisition, each pointer checked, so a job that failed midway
    // frees only what it got.
    ~CupsJob()
    {
        if (info)
            cupsFreeDestInfo(info);
        if (http)
            httpClose(http);
        if (dest)
            cupsFreeDests(1, dest);
    }
};

QMutex g_printerLock;
std::shared_ptr<IKavRawPrinter> g_printer;

} // namespace

TKavCupsRawPrinter::TKavCupsRawPrinter(QString Destination, int TimeoutMs)
    : m_destination(Destination.trimmed()), m_timeoutMs(TimeoutMs)
{}

bool TKavCupsRawPrinter::IsAddress(const QString &Destination)
{
    return Destination.contains(QLatin1String("://"));
}

QString TKavCupsRawPrinter::Name() const
{
    return m_destination.isEmpty() ? QStringLiteral("standardskriveren") : m_destination;
}

void TKavCupsRawPrinter::PrintRaw(const QByteArray &Data, const QString &JobTitle)
{
    CupsJob job;
    const QByteArray destination = m_destination.toUtf8();
    // A destination containing "://" is looked up as a URI. Any other text is a queue name, and an
    // empty name is passed as nullptr for the default destination.
    if (IsAddress(m_destination))
        job.dest = cupsGetDestWithURI(nullptr, destination.constData());
    else
        job.dest = cupsGetNamedDest(
            CUPS_HTTP_DEFAULT, destination.isEmpty() ? nullptr : destination.constData(), nullptr);
    if (!job.dest)
        printerError(Name(), QStringLiteral("fant ikke skriveren."));

    char resource[1024] = {0};
    // An address is the printer itself; a queue lives with its scheduler.
    const unsigned flags = IsAddress(m_destination) ? CUPS_DEST_FLAGS_DEVICE : CUPS_DEST_FLAGS_NONE;
    job.http = cupsConnectDest(job.dest, flags, m_timeoutMs, nullptr, resource, sizeof resource,
                               nullptr, nullptr);
    if (!job.http)
        printerError(Name(), QStringLiteral("fikk ikke kontakt med skriveren."));
    job.info = cupsCopyDestInfo(job.http, job.dest);
    if (!job.info)
        printerError(Name(), QStringLiteral("skriveren svarer ikke."));

    const QByteArray title = JobTitle.toUtf8();
    int jobId = 0;
    // Statuses above IPP_STATUS_OK_EVENTS_COMPLETE are errors, so every success code passes; a job
    // id of zero or less also counts as a failure.
    if (cupsCreateDestJob(job.http, job.dest, job.info, &jobId, title.constData(), 0, nullptr) >
            IPP_STATUS_OK_EVENTS_COMPLETE ||
        jobId <= 0)
        printerError(Name(), QStringLiteral("skriveren tok ikke imot jobben."));
    // The document is started in raw format with last_document 1, so this one document ends the
    // job; if it cannot start, the created job is cancelled before the error.
    if (cupsStartDestDocument(job.http, job.dest, job.info, jobId, title.constData(),
                              CUPS_FORMAT_RAW, 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
        cupsCancelDestJob(job.http, job.dest, jobId);
        printerError(Name(), QStringLiteral("skriveren tok ikke imot etiketten."));
    }
    // A failed write still calls cupsFinishDestDocument before the error, and that call's status
    // is ignored.
    if (cupsWriteRequestData(job.http, Data.constData(), size_t(Data.size())) !=
        HTTP_STATUS_CONTINUE) {
        cupsFinishDestDocument(job.http, job.dest, job.info);
        printerError(Name(), QStringLiteral("sendingen ble avbrutt."));
    }
    if (cupsFinishDestDocument(job.http, job.dest, job.info) > IPP_STATUS_OK_EVENTS_COMPLETE)
        printerError(Name(), QStringLiteral("skriveren avviste etiketten."));
}

void TKavMemoryRawPrinter::PrintRaw(const QByteArray &Data, const QString &JobTitle)
{
    // A non-empty FailWith makes every print throw the same sentence as the CUPS printer and
    // records no job.
    if (!FailWith.isEmpty())
        throw EKavError(QStringLiteral("Kunne ikke skrive ut på etikettskriveren «%1»: %2")
                            .arg(Name(), FailWith),
                        kDataMaxSource);
    Jobs.append({JobTitle, Data});
}

std::shared_ptr<IKavRawPrinter> KavLabelPrinter()
{
    {
        QMutexLocker lock(&g_printerLock);
        if (g_printer)
            return g_printer;
    }
    // Without a set printer each call builds a new CUPS printer. An unset setting gives an empty
    // destination, which Name shows as the default printer.
    return std::make_shared<TKavCupsRawPrinter>(
        QSettings().value(QLatin1String(kLabelPrinterSettingKey)).toString());
}

void SetKavLabelPrinter(std::shared_ptr<IKavRawPrinter> Printer)
{
    QMutexLocker lock(&g_printerLock);
    g_printer = std::move(Printer);
}

void TKavDataMaxPrinter::PrintRaw(const QString &Data, IKavRawPrinter &Printer) const
{
    Printer.PrintRaw(Data.toUtf8(), JobTitle());
}

} // namespace kav
