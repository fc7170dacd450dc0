/*
 * Writes a grid's rows from an IKavGridExportSource either as an HTML table or as an xlsx
 * workbook. Both writers write into a temporary file in the target's folder and rename it over the
 * target only after the whole export has succeeded. FileBeside owns that temporary file and
 * removes it when an exception unwinds before commit. HtmlOut gathers the HTML in a buffer and
 * writes it in 64 KiB chunks. The xlsx writer instead closes the file and lets libxlsxwriter write
 * it by path. Both writers call the proceed callback every 256 rows and once more before the
 * rename, so a stop throws EKavAbort and the old target is left as it was.
 */
#include "Lib/Skjemasystem/Grid/KavGridExportWriter.h"

#include "Lib/Foundation/L1FileEx.h"
#include "Platform/KavDateText.h"
#include "Platform/KavExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace kav {

namespace {

QString cannotWrite(const QString &fileName, const QString &reason)
{
    // The path is shown with the platform's separators.
    return QStringLiteral("Kan ikke skrive filen \"%1\": %2")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

// A temporary file in the target's folder, renamed over the target by
// commit(); removed unless committed.
class FileBeside
{
public:
    // An absolute path puts the temporary file in the target's folder, so the rename in commit
    // stays within one file system.
    explicit FileBeside(const QString &target) : m_target(QFileInfo(target).absoluteFilePath())
    {
        const QFileInfo info(m_target);
        // For a target report.html the temporary file is a hidden .report.html followed by six
        // generated characters.
        m_temp.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                               QStringLiteral(".XXXXXX"));
        // The file must survive the QTemporaryFile so commit can rename it; the destructor removes
        // it when there is no commit.
        m_temp.setAutoRemove(false);
        if (!m_temp.open())
            throw EKavError(cannotWrite(m_target, m_temp.errorString()));
        m_path = m_temp.fileName();
        // The new file gets the old one's permissions, or the usual ones
        // of a new file (the temporary file is private to its owner).
        struct stat old;
        mode_t mode;
        if (::stat(QFile::encodeName(m_target).constData(), &old) == 0) {
            // Keeps all permission bits of the old file, including the special ones.
            mode = old.st_mode & 07777;
        } else {
            // The umask can only be read by setting it, so it is set and then restored. With umask
            // 022 the mode is 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(m_temp.handle(), mode);
    }
    ~FileBeside()
    {
        // On any exit without commit, including an exception, the half-written file is removed.
        if (!m_committed) {
            m_temp.close();
            QFile::remove(m_path);
        }
    }

    QFile &file() { return m_temp; }
    const QString &path() const { return m_path; }

    void commit()
    {
        // The HTML writer still has the file open; the xlsx writer closed it before writing.
        if (m_temp.isOpen()) {
            m_temp.close();
            if (m_temp.error() != QFileDevice::NoError)
                throw EKavError(cannotWrite(m_target, m_temp.errorString()));
        }
        // On POSIX, rename replaces an existing target in one step, so readers see either the old
        // file or the complete new one.
        if (std::rename(QFile::encodeName(m_path).constData(),
                        QFile::encodeName(m_target).constData()) != 0)
            throw EKavError(cannotWrite(m_target, L1SystemErrorText(errno)));
        m_committed = true;
    }

private:
    QString m_target;
    QString m_path;
    QTemporaryFile m_temp;
    bool m_committed = false;
};

void checkProceed(const KavExportContinue &proceed)
{
    // With no callback the export never stops.
    if (proceed && !proceed())
        throw EKavAbort();
}

// ---------------------------------------------------------------- HTML

class HtmlOut
{
public:
    // Reserves the 64 KiB (1 << 16 bytes) at which flushIfFull writes.
    explicit HtmlOut(QFile &file) : m_file(file) { m_buffer.reserve(1 << 16); }
    HtmlOut &operator<<(const char *text)
    {
        m_buffer.append(text);
        return *this;
    }
    HtmlOut &text(const QString &text)
    {
        m_buffer.append(KavHtmlEscape(text).toUtf8());
        return *this;
    }
    // A cell's text: escaped, its line breaks kept as <br>.
    HtmlOut &lines(const QString &text)
    {
        m_buffer.append(KavHtmlLines(text).toUtf8());
        return *this;
    }
    void flushIfFull(const QString &target)
    {
        // A buffer can pass 64 KiB by up to one row before it is written.
        if (m_buffer.size() >= (1 << 16))
            flush(target);
    }
    void flush(const QString &target)
    {
        // errno is cleared so that only an error from this write is reported.
        errno = 0;
        if (m_file.write(m_buffer) != m_buffer.size() || !m_file.flush()) {
            // The system's reason where there is one (Qt may only know "Unknown error").
            const int error = errno;
            throw EKavError(
                cannotWrite(target, error ? L1SystemErrorText(error) : m_file.errorString()));
        }
        m_buffer.clear();
    }

private:
    QFile &m_file;
    QByteArray m_buffer;
};

// ---------------------------------------------------------------- xlsx

struct Workbook
{
    // Owns the workbook until workbook_close takes it.
    lxw_workbook *book = nullptr;
    ~Workbook()
    {
        // Never closed (an error or a stop): the temporary file is removed by
        // its owner; closing writes it, so only free what was made.
        if (book)
            lxw_workbook_free(book);
    }
};

QString excelSheetName(int index)
{
    // Called after result.sheets has been incremented, so sheets are numbered from 1.
    return QStringLiteral("Ark%1").arg(index);
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Every line break (\n, \r\n or \r) as \n.
void toNewlines(QString &text)
{
    // \r\n is replaced first, so it becomes one \n rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

QString KavHtmlEscape(const QString &text)
{
    QString out;
    // Reserves an eighth more than the input, for the longer entities.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QString KavHtmlLines(const QString &text)
{
    // Escaping comes first, so the <br> added below is not escaped. Example: "a<b\r\nc" becomes
    // "a&lt;b<br>c".
    QString out = KavHtmlEscape(text);
    if (!hasLineBreak(out))
        return out;
    toNewlines(out);
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return out;
}

void KavWriteGridHTML(const IKavGridExportSource &source, const QString &fileName,
                      const KavExportContinue &proceed)
{
    FileBeside target(fileName);
    HtmlOut out(target.file());
    const int columns = source.columnCount();
    out << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
    out.text(QFileInfo(fileName).completeBaseName());
    out << "</title>\n<style>\ntable { border-collapse: collapse; }\n"
           "th, td { border: 1px solid #a0a0a0; padding: 2px 4px; vertical-align: top; }\n"
           "th { background: #e0e0e0; text-align: left; }\n"
           "td.group { background: #f0f0f0; font-weight: bold; }\n</style>\n"
           "</head>\n<body>\n<table>\n<thead>\n<tr>";
    for (int c = 0; c < columns; ++c) {
        out << "<th>";
        out.text(source.caption(c));
        out << "</th>";
    }
    out << "</tr>\n</thead>\n<tbody>\n";
    // At least 1, so the group cell's colspan is valid even with no columns.
    const QByteArray span = QByteArray::number(qMax(columns, 1));
    QString group;
    const int rows = source.rowCount();
    for (int r = 0; r < rows; ++r) {
        // Checks at rows 0, 256, 512 and so on.
        if ((r & 255) == 0)
            checkProceed(proceed);
        if (source.groupRow(r, &group)) {
            out << "<tr><td class=\"group\" colspan=\"" << span.constData() << "\">";
            out.lines(group);
            out << "</td></tr>\n";
        } else {
            out << "<tr>";
            for (int c = 0; c < columns; ++c) {
                out << "<td>";
                out.lines(source.displayText(r, c));
                out << "</td>";
            }
            out << "</tr>\n";
        }
        out.flushIfFull(fileName);
    }
    out << "</tbody>\n</table>\n</body>\n</html>\n";
    out.flush(fileName);
    // A stop requested during the last rows still prevents the rename.
    checkProceed(proceed);
    target.commit();
}

KavXlsxResult KavWriteGridXLSX(const IKavGridExportSource &source, const QString &fileName,
                               const KavXlsxOptions &options, const KavExportContinue &proceed)
{
    KavXlsxResult result;
    FileBeside target(fileName);
    // Closed now, but FileBeside still removes the file if the export fails.
    target.file().close(); // the workbook writes the file by its name

    const int columns = source.columnCount();
    const int rows = source.rowCount();
    // Both limits are at least 1: a value of 0 or less would give empty sheets or cells.
    const int perSheet = qMax(1, options.rowsPerSheet);
    const int maxText = qMax(1, options.maxCellText);

    lxw_workbook_options bookOptions = {};
    // In constant-memory mode each row must be written in order, which the loop below does.
    bookOptions.constant_memory = LXW_TRUE;
    // Zip64 only where one sheet's XML may pass 4 GB.
    bookOptions.use_zip64 = qint64(qMin(rows, perSheet)) * qMax(columns, 1) > 20'000'000;
    const QByteArray path = QFile::encodeName(target.path());
    Workbook wb;
    wb.book = workbook_new_opt(path.constData(), &bookOptions);
    if (!wb.book)
        throw EKavError(cannotWrite(fileName, L1SystemErrorText(errno ? errno : ENOMEM)));

    lxw_format *bold = workbook_add_format(wb.book);
    format_set_bold(bold);
    lxw_format *dateFormat = workbook_add_format(wb.book);
    format_set_num_format(dateFormat, KavSpreadsheetDateFormat);
    lxw_format *dateTimeFormat = workbook_add_format(wb.book);
    format_set_num_format(dateTimeFormat, KavSpreadsheetDateTimeFormat);
    // A text of several lines shows them all (wrapped) when the row is opened.
    lxw_format *linesFormat = workbook_add_format(wb.book);
    format_set_text_wrap(linesFormat);

    QList<QByteArray> captions;
    for (int c = 0; c < columns; ++c)
        captions.append(source.caption(c).toUtf8());

    const auto fail = [&](lxw_error error) {
        throw EKavError(cannotWrite(fileName, QString::fromUtf8(lxw_strerror(error))));
    };

    // Texts go in as text: worksheet_write_string never makes a formula.
    QString text;
    // All edits use the shared text buffer. Truncation keeps maxText UTF-16 units, one fewer if
    // the last one would split a surrogate pair. Each cut is counted in result.cutCells.
    const auto writeText = [&](lxw_worksheet *sheet, lxw_row_t row, lxw_col_t col,
                               const QString &value, lxw_format *format) {
        const QString *out = &value;
        if (value.contains(QLatin1Char('\r'))) {
            // A cell breaks its lines at \n only.
            text = value;
            toNewlines(text);
            out = &text;
        }
        if (out->size() > maxText) {
            qsizetype n = maxText;
            if (out->at(n - 1).isHighSurrogate())
                --n;
            text = out->left(n);
            out = &text;
            ++result.cutCells;
        }
        const QByteArray utf8 = out->toUtf8();
        const lxw_error e = worksheet_write_string(sheet, row, col, utf8.constData(), format);
        if (e != LXW_NO_ERROR)
            fail(e);
    };

    lxw_worksheet *sheet = nullptr;
    lxw_row_t row = 0;
    // Starting at perSheet forces a new sheet before the first row.
    int onSheet = perSheet; // a new sheet before the first row
    const auto newSheet = [&] {
        ++result.sheets;
        sheet = workbook_add_worksheet(wb.book, excelSheetName(result.sheets).toUtf8().constData());
        if (!sheet)
            fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        for (int c = 0; c < columns; ++c) {
            const lxw_error e =
                worksheet_write_string(sheet, 0, lxw_col_t(c), captions[c].constData(), bold);
            if (e != LXW_NO_ERROR)
                fail(e);
        }
        worksheet_freeze_panes(sheet, 1, 0);
        row = 1;
        onSheet = 0;
    };

    KavExportCell cell;
    QString group;
    for (int r = 0; r < rows; ++r) {
        if ((r & 255) == 0)
            checkProceed(proceed);
        // Example: with perSheet 3, rows 0–2 go to the first sheet and row 3 starts the second.
        if (onSheet == perSheet)
            newSheet();
        if (source.groupRow(r, &group)) {
            // An empty group text leaves a blank row.
            if (!group.isEmpty())
                writeText(sheet, row, 0, group, bold);
        } else {
            for (int c = 0; c < columns; ++c) {
                source.cell(r, c, cell);
                lxw_error e = LXW_NO_ERROR;
                switch (cell.type) {
                case KavExportCell::Empty: break;
                case KavExportCell::Text:
                    if (!cell.text.isEmpty())
                        writeText(sheet, row, lxw_col_t(c), cell.text,
                                  hasLineBreak(cell.text) ? linesFormat : nullptr);
                    break;
                case KavExportCell::Number:
                    e = worksheet_write_number(sheet, row, lxw_col_t(c), cell.number, nullptr);
                    break;
                case KavExportCell::Date:
                case KavExportCell::DateTime: {
                    const QDate d = cell.dateTime.date();
                    const QTime t = cell.dateTime.time();
                    // Years outside 1900 to 9999, and invalid dates, are written as text.
                    if (!d.isValid() || d.year() < 1900 || d.year() > 9999) {
                        // Outside what a spreadsheet date holds: the text.
                        const QString shown = cell.type == KavExportCell::Date
                                                  ? KavDateText(d)
                                                  : KavDateTimeText(cell.dateTime);
                        if (!shown.isEmpty())
                            writeText(sheet, row, lxw_col_t(c), shown, nullptr);
                        break;
                    }
                    // A Date cell, or a DateTime without a valid time, gets midnight.
                    lxw_datetime dt = {d.year(), d.month(), d.day(), 0, 0, 0.0};
                    if (cell.type == KavExportCell::DateTime && t.isValid()) {
                        dt.hour = t.hour();
                        dt.min = t.minute();
                        // Milliseconds go into fractional seconds, e.g. 12.250.
                        dt.sec = t.second() + t.msec() / 1000.0;
                    }
                    e = worksheet_write_datetime(sheet, row, lxw_col_t(c), &dt,
                                                 cell.type == KavExportCell::Date ? dateFormat
                                                                                  : dateTimeFormat);
                    break;
                }
                }
                if (e != LXW_NO_ERROR)
                    fail(e);
            }
        }
        ++row;
        ++onSheet;
    }
    if (!sheet)
        newSheet(); // the header alone
    checkProceed(proceed);

    lxw_workbook *book = wb.book;
    // workbook_close frees the book whether it succeeds or not, so the Workbook destructor must
    // not free it again.
    wb.book = nullptr; // workbook_close frees it
    // errno is cleared so that only a system error from closing is added to the reason.
    errno = 0;
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        QString reason = QString::fromUtf8(lxw_strerror(closed));
        if (errno)
            reason += QStringLiteral(" (") + L1SystemErrorText(errno) + QLatin1Char(')');
        throw EKavError(cannotWrite(fileName, reason));
    }
    target.commit();
    return result;
}

} // namespace kav
