#pragma once

// Raw printing of barcode labels. The label is the label printer's own
// command text, composed by the server; it goes to the printer unchanged, as
// a raw job titled "hallo", with no page frame and no translation.
//
// The printer is behind a small interface: the CUPS back end prints to a
// queue (by default the default one) or to an IPP address; the memory sink
// keeps the jobs (tests, and a machine without printers).

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace kav {

class IKavRawPrinter
{
public:
    virtual ~IKavRawPrinter() = default;
    // What the user is told the printer is.
    virtual QString Name() const = 0;
    // Sends Data as one raw job. Raises EKavError (with the printer's name
    // and the reason) when the printer cannot be opened or refuses the job.
    virtual void PrintRaw(const QByteArray &Data, const QString &JobTitle) = 0;
};

// A CUPS destination: a queue name ("" the default queue) or an IPP address
// ("ipp://host:631/printers/etikett", "ipps://...").
class TKavCupsRawPrinter : public IKavRawPrinter
{
public:
    explicit TKavCupsRawPrinter(QString Destination, int TimeoutMs = 30000);
    QString Name() const override;
    void PrintRaw(const QByteArray &Data, const QString &JobTitle) override;

    // Whether Destination is an IPP address rather than a queue name.
    static bool IsAddress(const QString &Destination);

private:
    QString m_destination;
    int m_timeoutMs;
};

// Keeps every job in memory; can be told to fail as a printer that cannot be
// opened does.
class TKavMemoryRawPrinter : public IKavRawPrinter
{
public:
    struct Job
    {
        QString Title;
        QByteArray Data;
    };

    QString Name() const override { return QStringLiteral("minne"); }
    void PrintRaw(const QByteArray &Data, const QString &JobTitle) override;

    QList<Job> Jobs;
    // When set, PrintRaw raises this text as a printer that cannot be opened.
    QString FailWith;
};

// The settings key (QSettings) of the label printer: a queue name or an IPP
// address; empty for the default queue.
inline constexpr char kLabelPrinterSettingKey[] = "Morlend/Etikettskriver";

// The label printer of the run: the one a test put in place, else the CUPS
// destination of the setting.
std::shared_ptr<IKavRawPrinter> KavLabelPrinter();
// Puts a printer in place of the configured one (nullptr: the setting again).
void SetKavLabelPrinter(std::shared_ptr<IKavRawPrinter> Printer);

class TKavDataMaxPrinter
{
public:
    // The job title every label job has.
    static QString JobTitle() { return QStringLiteral("hallo"); }
    // Sends the label text to the printer as raw bytes (UTF-8, as the server
    // gave it). Errors of the printer reach the caller as EKavError.
    void PrintRaw(const QString &Data, IKavRawPrinter &Printer) const;
};

} // namespace kav
