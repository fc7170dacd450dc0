/*
 * Drives the batch photo import without its window. The two settings objects become one process
 * text, and that text goes with every upload and every record made without files. Import takes the
 * file lines in order. It wraps each opened file in StoppableFile, so progress is reported and a
 * stop can end the upload partway through the file. It uploads to the fixed record, to a record
 * found by file name, or to a new record, and it ends at the first failure or stop, with what is
 * left described in TKavImportResult. CreateWithoutFiles makes records and empty images under one
 * savepoint, and the remaining methods load or save settings and fill the window's lists.
 */
#include "Lib/Media/U_BildeInnleggingLogikk.h"

#include "Lib/Foundation/KAV_Basis_Imp.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Lib/Media/KAV_PhotoUploading_Imp.h"
#include "Lib/Media/KavPersonSearch.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kav {

namespace {

// The file as the uploader reads it: progress after every block, and a stop
// that makes the next read fail, so the block being written is the last one
// and the upload's savepoint takes the file back. Once the content has been
// read to its end, reads (the stamp image) no longer look at the stop.
class StoppableFile : public QIODevice
{
public:
    StoppableFile(std::unique_ptr<QFile> file, IKavImportProgress *progress)
        : m_file(std::move(file)), m_progress(progress)
    {
        // Opened here so the uploader can read at once; Unbuffered makes every read call reach
        // readData, so the stop check and the progress report happen for each block the uploader
        // asks for.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file->size(); }
    // Both positions move together, because readData reads from the wrapped file and reports that
    // file's pos().
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && m_file->seek(pos); }
    bool stopped() const { return m_stopped; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // A stop counts only until the content has been read once. Returning -1 makes the
        // uploader's read fail, and m_stopped lets Import tell this failure from a real read
        // error.
        if (!m_contentRead && m_progress && m_progress->StopRequested()) {
            m_stopped = true;
            setErrorString(QStringLiteral("Stoppet av brukeren"));
            return -1;
        }
        const qint64 n = m_file->read(data, maxSize);
        if (n < 0) {
            setErrorString(m_file->errorString());
            return -1;
        }
        // Progress is the absolute position: a 1000-byte file read in blocks of 400 reports 400,
        // 800 and 1000, and the last report sets m_contentRead.
        const qint64 at = m_file->pos();
        if (!m_contentRead) {
            if (m_progress)
                m_progress->BytesSent(at, size());
            if (at >= size())
                m_contentRead = true;
        }
        return n;
    }
    // Read-only: any write fails.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::unique_ptr<QFile> m_file;
    IKavImportProgress *m_progress;
    // Set once the position reaches the size; from then on, stop requests and progress reports are
    // skipped.
    bool m_contentRead = false;
    // True only when a read was refused because a stop was requested.
    bool m_stopped = false;
};

// Ja/Nei/Avbryt; Avbryt is the silent abort.
bool confirm(const QString &text)
{
    // Button indexes follow the order given: 0 is Ja, 1 is Nei, 2 is Avbryt.
    const int button =
        presentDialog(kavDialogRequest(TMsgDlgType::mtConfirmation, text)
                          .withButtons({kavYesCaption(), kavNoCaption(), kavCancelCaption()}, 0, 2))
            .button;
    if (button == 0)
        return true;
    if (button == 1)
        return false;
    // Any answer other than Ja or Nei ends the whole operation through KavAbortOperation.
    KavAbortOperation();
}

// Wraps a path in the filename object that the upload handler and the uploader take.
IKAVFilenamePtr fileName(const QString &name)
{
    return std::make_shared<TKAVFilename>(name);
}

} // namespace

QStringList TKavImportResult::Remaining() const
{
    // The failed file comes first, so a rerun retries it before the files that were never tried.
    QStringList lines;
    if (!FailedFile.isEmpty())
        lines.append(FailedFile);
    lines.append(Left);
    return lines;
}

QString TKavImportResult::Summary() const
{
    // Feilet is 0 or 1 because the loop ends at its first failure: 3 done, a fourth failing and 2
    // after it gives 3, 1, 2.
    QString text = QStringLiteral("Lagt inn: %1\nFeilet: %2\nGjenstår: %3")
                       .arg(Done.size())
                       .arg(FailedFile.isEmpty() ? 0 : 1)
                       .arg(Left.size());
    if (Stopped)
        text += QStringLiteral("\n\nStoppet av brukeren.");
    if (!FailedFile.isEmpty())
        text += QStringLiteral("\n\n%1:\n%2").arg(FailedFile, FailedReason);
    // The resume hint shows whenever any file failed or is left, stops included.
    if (!Remaining().isEmpty())
        text += QStringLiteral("\n\nFilene som gjenstår, står igjen i lista; trykk \"Legg inn "
                               "bilder!\" på nytt for å fortsette.");
    return text;
}

// ---------------------------------------------------------------------------

TBildeInnleggingLogikk::TBildeInnleggingLogikk(IKavDBServicesPtr DBServices,
                                               TKavMetaData_Table *Table, QString PhotoRecordId,
                                               IKavPhotoUploadingHandlerPtr UploadingHandler)
    : m_dbServices(std::move(DBServices)), m_table(Table),
      m_photoRecordId(std::move(PhotoRecordId)), m_uploadingHandler(std::move(UploadingHandler))
{
    KAV_ASSERT(m_dbServices && m_table && m_uploadingHandler,
               QStringLiteral("TfrmBildeInnlegging.Create"));
    // The Oracle services are needed by the uploader and by AddPerson's sequence; services without
    // them fail the assertion.
    m_oracleServices = std::dynamic_pointer_cast<IKavOracleDBServices>(m_dbServices);
    KAV_ASSERT(m_oracleServices,
               QStringLiteral("TfrmBildeInnlegging.Create: mangler Oracle-tjenester"));
    m_mediaFileUtilities = std::make_unique<TMediaFileUtilities>(m_dbServices);
    // -1 is the fallback when the table has no fotobase row, and that value then goes into person
    // searches and new persons.
    m_personUniverse = m_dbServices->SelectInteger(
        SqlStatement(
            QStringLiteral("select personunivers_id from kav_felles.fotobase where tabell_id=:t"))
            .bind(QStringLiteral("t"), m_table->TableID()),
        -1);
    m_uploader = std::make_unique<TKavPhotoUploader>(m_uploadingHandler, m_oracleServices, m_table);
    // The flag is false for analog and true for digital, matching the loaded copies in
    // LoadFormDataFromXML.
    m_analog = std::make_unique<TFotoOppsettDataObjekt>(false, m_dbServices);
    m_digital = std::make_unique<TFotoOppsettDataObjekt>(true, m_dbServices);
}

TBildeInnleggingLogikk::~TBildeInnleggingLogikk() = default;

QString TBildeInnleggingLogikk::GetFormDataXML()
{
    // Digital first, then analog; the result is the process text passed unchanged to every upload
    // and empty image.
    return KavFotoOppsettToXML(*m_digital, *m_analog);
}

void TBildeInnleggingLogikk::SaveFormDataToFile(const QString &FileName)
{
    const QByteArray text = GetFormDataXML().toUtf8();
    QSaveFile file(FileName);
    // QSaveFile writes to a temporary file and replaces FileName only on commit, so a short write
    // or a failed commit leaves any old file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw EKavError(QStringLiteral("Klarte ikke lagre oppsettet i %1: %2")
                            .arg(FileName, file.errorString()));
}

void TBildeInnleggingLogikk::LoadFormDataFromXML(const QString &Text)
{
    // Loaded into fresh objects first, so a text the reader refuses throws before the current
    // settings change.
    TFotoOppsett digital(true), analog(false);
    KavLoadFotoOppsett(Text, digital, analog);
    // Only the TFotoOppsett base part of each data object is replaced.
    static_cast<TFotoOppsett &>(*m_digital) = digital;
    static_cast<TFotoOppsett &>(*m_analog) = analog;
    m_digital->LookupPersonName();
    m_analog->LookupPersonName();
}

void TBildeInnleggingLogikk::LoadFormDataFromFile(const QString &FileName)
{
    // The size is checked before the file is read.
    const KavFotoOppsettDocument doc = KavReadFotoOppsettFile(FileName);
    // Goes back through text so that files and XML strings share one loading path.
    LoadFormDataFromXML(doc.document.toString());
}

QStringList TBildeInnleggingLogikk::FileLines(const QStringList &Lines)
{
    QStringList files;
    for (const QString &line : Lines)
        if (!line.trimmed().isEmpty())
            files.append(line.trimmed());
    return files;
}

// Returns the first file that the handler links to a record, or empty. There is one server call
// per file until a match, and the count out value is not used.
QString TBildeInnleggingLogikk::firstFileOnExistingRecord(const QStringList &files)
{
    for (const QString &f : files) {
        QString id;
        int count = 0;
        m_uploadingHandler->FindPhotoRecordByFileName(m_dbServices, fileName(f), id, count);
        if (!id.isEmpty())
            return f;
    }
    return QString();
}

TKavImportResult TBildeInnleggingLogikk::Import(const QStringList &Lines,
                                                IKavImportProgress *Progress)
{
    // Built once, so every file in the batch gets the same process text.
    const QString process = GetFormDataXML();
    if (DebugWindow().IsActive())
        DebugWindow().Print(QStringLiteral("XML-skript: \n") + process);
    const QStringList files = FileLines(Lines);
    TKavImportResult result;
    bool onExisting = false;
    // Asked at most once, before any upload; with no match there is no question, and files go to
    // new records unless a fixed record id is set.
    const QString existing = firstFileOnExistingRecord(files);
    if (!existing.isEmpty())
        onExisting = confirm(
            QStringLiteral("Filen: ") + existing +
            QStringLiteral(" (og muligens andre) er tilknyttet eksisterende kort.") +
            QStringLiteral("\n\n") +
            QStringLiteral("Ønsker du å forsøke å laste inn bilder på eksisterende kort (istedet "
                           "for utelukkende å opprette nye kort) der det er overenstemmelse med "
                           "filnavnet?"));
    for (int i = 0; i < files.size(); ++i) {
        const QString &f = files.at(i);
        // Checked before each file: a stop between files puts file i and those after it in Left,
        // and nothing is marked failed.
        if (Progress && Progress->StopRequested()) {
            result.Stopped = true;
            result.Left = files.mid(i);
            break;
        }
        bool stopped = false;
        try {
            // The files are those the user named, a link among them his own
            // choice; but a folder, a device or a pipe is no photo (a pipe or
            // a device would be read without end).
            if (const QFileInfo info(f); info.exists() && !info.isFile())
                throw EKavError(
                    QStringLiteral("%1 er ikke en vanlig fil og lastes ikke opp.").arg(f));
            std::unique_ptr<QFile> file = OpenFileForReading(f);
            if (Progress)
                Progress->FileStarted(i, int(files.size()), f, file->size());
            StoppableFile stream(std::move(file), Progress);
            // A fixed record id wins; otherwise, if the user said Ja, the record matching the file
            // name is used; if target is still empty, a new record is made.
            QString target = m_photoRecordId;
            if (target.isEmpty() && onExisting) {
                int count = 0;
                m_uploadingHandler->FindPhotoRecordByFileName(m_dbServices, fileName(f), target,
                                                              count);
            }
            try {
                if (!target.isEmpty()) {
                    m_uploader->UploadStream(stream, fileName(f), target, process, true);
                    ++result.ExistingRecords;
                } else {
                    QString id;
                    m_uploader->UploadStream_ToNewPhotoRecord(stream, fileName(f), process, id);
                    ++result.NewRecords;
                }
            } catch (...) {
                stopped = stream.stopped();
                throw;
            }
            result.Done.append(f);
        } catch (const EKavError &e) {
            // With files a, b, c and the trouble at b, a stop gives Left [b, c], while a failure
            // gives FailedFile b and Left [c].
            if (stopped) {
                result.Stopped = true;
                result.Left = files.mid(i);
            } else {
                result.FailedFile = f;
                result.FailedReason = e.message();
                result.Left = files.mid(i + 1);
            }
            break;
        }
    }
    return result;
}

int TBildeInnleggingLogikk::CreateWithoutFiles(const QStringList &Lines, const QString &Count)
{
    // Held for the whole call.
    TKavWait wait = TKavWaitManager::CreateWait();
    const QString process = GetFormDataXML();
    if (DebugWindow().IsActive())
        DebugWindow().Print(QStringLiteral("XML-skript: \n") + process);
    QStringList names = FileLines(Lines);
    if (!names.isEmpty()) {
        const QString existing = firstFileOnExistingRecord(names);
        // Here a match is only a warning: Nei or Avbryt both abort, and only Ja goes on.
        if (!existing.isEmpty() &&
            !confirm(QStringLiteral("Filen: ") + existing +
                     QStringLiteral(" (og muligens andre) er muligens lagt inn fra før.") +
                     QStringLiteral("\n\n") +
                     QStringLiteral("Er du sikker på at du ønsker å opprette nye kort basert på "
                                    "disse filnavnene?")))
            KavAbortOperation();
    } else {
        bool ok = false;
        // With no file lines, Count decides: " 3 " gives three records with empty file names, "0"
        // gives none, and "-1" or "x" is refused before anything is made.
        const int n = Count.trimmed().toInt(&ok);
        if (!ok || n < 0)
            throw EKavError(QStringLiteral("'%1' er ikke et gyldig antall.").arg(Count));
        for (int i = 0; i < n; ++i)
            names.append(QString());
    }
    // One unit: after a failure part-way nothing of the batch is left, so a
    // second press makes each record once.
    KavWithSavepoint(*m_dbServices, kWithoutFilesSavepoint, [&] {
        for (const QString &name : names) {
            QString target = m_photoRecordId;
            if (target.isEmpty())
                m_uploadingHandler->CreatePhotoRecord(m_dbServices, fileName(name), target);
            bool ok = false;
            // The record id must parse as an integer for ADD_EMPTY_IMAGE; an empty id from
            // CreatePhotoRecord fails here, and the savepoint takes back the whole batch.
            const qlonglong row = target.toLongLong(&ok);
            if (!ok)
                throw EKavError(
                    QStringLiteral("Fotopostens ID er ikke et heltall: '%1'").arg(target));
            m_mediaFileUtilities->ADD_EMPTY_IMAGE(m_table->TableID(), row, process);
        }
    });
    // Equals the records made, since any failure throws out of the savepoint before this line.
    return int(names.size());
}

SqlStatement TBildeInnleggingLogikk::PersonQuery(const QString &SearchText) const
{
    // Searches are limited to this table's person universe.
    return KavPersonSearchStatement(SearchText, m_personUniverse);
}

qlonglong TBildeInnleggingLogikk::AddPerson(const QString &Name)
{
    // The id is drawn from the sequence before the insert, so it can be returned without reading
    // the row back.
    const qint64 id =
        m_oracleServices->GetNextSequenceValue(QStringLiteral("KAV_FELLES.PERSON_SEQ"));
    SqlStatement st(QStringLiteral("INSERT INTO FELLES__PERSON (PERSON_ID, NAVN, MUSEUMS_ID) "
                                   "VALUES (:id, :navn, :univers)"));
    st.bind(QStringLiteral("id"), qlonglong(id))
        .bind(QStringLiteral("navn"), Name)
        .bind(QStringLiteral("univers"), m_personUniverse);
    m_dbServices->ExecSQL(st, true);
    return id;
}

QStringList TBildeInnleggingLogikk::RecordingDevices(int Kind)
{
    QStringList list;
    m_dbServices->SelectIntoStrings(
        SqlStatement(QStringLiteral("select navn from kav_felles.opptaksenhet where "
                                    "enhets_type=:k order by navn"))
            .bind(QStringLiteral("k"), Kind),
        &list);
    return list;
}

QStringList TBildeInnleggingLogikk::FilmFormats(bool ReflexCopy)
{
    QStringList list;
    m_dbServices->SelectIntoStrings(
        SqlStatement(
            QStringLiteral(
                "select navn from kav_felles.filmformat where enhets_type=:k order by navn"))
            .bind(QStringLiteral("k"), ReflexCopy ? 2 : 1),
        &list);
    return list;
}

QStringList TBildeInnleggingLogikk::BaseMaterials()
{
    QStringList list;
    m_dbServices->SelectIntoStrings(
        SqlStatement(QStringLiteral("select navn from kav_felles.basemateriale order by navn")),
        &list);
    return list;
}

KavStringsWithObjects TBildeInnleggingLogikk::Roles()
{
    KavStringsWithObjects list;
    m_dbServices->SelectIntoStrings(
        SqlStatement(QStringLiteral("select navn, personrolle_id from kav_felles.personrolle "
                                    "where er_prosess_relatert='1' order by navn")),
        &list, true, 0);
    return list;
}

} // namespace kav
