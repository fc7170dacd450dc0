/*
 * Works on one image column of one table, finding rows by a key column. The constructor checks and
 * quotes the table, column and key names once; after that they are spliced into the SQL text, and
 * the row id is always bound as :id. LoadFromFile locks the row, copies the local file into a new
 * server file named by TMediaFileUtilities::GET_DEST_PATH and points the column's content at it.
 * SaveToFile reads the content's large object back in 1 MiB blocks. Process and ProcessCopy run an
 * ordsys command on the server, ProcessCopy writing its result into another column of the same
 * row.
 */
#include "Lib/Media/KAV_Oracle_OrdImage.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Lib/Media/KAV_PhotoUploading_Imp.h"
#include "Platform/KavExceptions.h"
#include "Platform/SqlStatement.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace kav {

namespace {
// 1 MiB is 1048576 bytes; in SaveToFile, a block shorter than this ends the read.
constexpr qint64 kBlock = 1024 * 1024;

bool isIdentifier(const QString &name)
{
    // A name must start with a letter or an underscore, followed by letters, digits, _, $ or #;
    // "bilde_1" passes, while "bilde-1" and "a b" fail.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
    return re.match(name).hasMatch();
}
} // namespace

// The name is trimmed and split on dots. "Media.Bilde" with AllowSchema gives two parts, each
// lowered and quoted, joined by a dot. A third part, or a second one without AllowSchema, throws.
// An empty name leaves one empty part, which fails the pattern and throws.
QString KavQuotedSqlName(const QString &Name, bool AllowSchema)
{
    const QStringList parts = Name.trimmed().split(QLatin1Char('.'));
    if (parts.size() > (AllowSchema ? 2 : 1))
        throw EKavError(QStringLiteral("Ugyldig navn i SQL: ") + Name);
    QStringList quoted;
    for (const QString &part : parts) {
        if (!isIdentifier(part))
            throw EKavError(QStringLiteral("Ugyldig navn i SQL: ") + Name);
        quoted.append(quoteIdentifier(part.toLower()));
    }
    return quoted.join(QLatin1Char('.'));
}

// Both the quoted names (for SQL text) and the raw names (for messages and for
// InitEmptyImageInColumn) are kept; a bad name throws here, before any SQL runs.
TKavOracleOrdImage::TKavOracleOrdImage(IKavDBServicesPtr DBServices, const QString &Column,
                                       const QString &KeyField, const QString &Table)
    : m_dbServices(std::move(DBServices)), m_table(KavQuotedSqlName(Table, true)),
      m_column(KavQuotedSqlName(Column, false)), m_key(KavQuotedSqlName(KeyField, false)),
      m_tableName(Table), m_columnName(Column), m_keyName(KeyField)
{
    KAV_ASSERT(m_dbServices, QStringLiteral("TKavOracleOrdImage: mangler databasetjenester"));
}

void TKavOracleOrdImage::CheckID(const QVariant &Id)
{
    // A null or invalid id fails. A string id must not be empty. Any other id must convert to a
    // number of at least 0, so 0 passes and -1 fails.
    bool valid = Id.isValid() && !Id.isNull();
    if (valid) {
        if (Id.typeId() == QMetaType::QString) {
            valid = !Id.toString().isEmpty();
        } else {
            bool ok = false;
            const double v = Id.toDouble(&ok);
            valid = ok && v >= 0;
        }
    }
    if (!valid)
        KavRaiseInternalError(QStringLiteral("Manglende ID"),
                              QStringLiteral("TKavOracleOrdImage.CheckID"));
}

// Strings are bound as text and every other id as a 64-bit integer.
QVariant TKavOracleOrdImage::IdToSQL(const QVariant &Id)
{
    if (Id.typeId() == QMetaType::QString)
        return Id.toString();
    return Id.toLongLong();
}

SqlStatement TKavOracleOrdImage::statement(const QString &Text, const QVariant &Id) const
{
    SqlStatement st(Text, QStringLiteral("TKavOracleOrdImage"));
    st.bind(QStringLiteral("id"), IdToSQL(Id));
    return st;
}

QString TKavOracleOrdImage::GetContentFunction() const
{
    // m_useBFile picks whether reads use the image's server file (getbfile) or its stored content.
    return m_useBFile ? QStringLiteral("getbfile") : QStringLiteral("getcontent");
}

// No matching row gives the default empty string, so a missing row also counts as a null image.
bool TKavOracleOrdImage::IsImageNull(const QVariant &Id)
{
    CheckID(Id);
    // num_nulls: an image whose fields are all NULL is still an image (a row
    // value "IS NULL" would call it NULL).
    return m_dbServices
        ->SelectString(statement(QStringLiteral("select %1::text from %2 where num_nulls(%3) = 0 "
                                                "and %1 = :id")
                                     .arg(m_key, m_table, m_column),
                                 Id),
                       QString())
        .trimmed()
        .isEmpty();
}

void TKavOracleOrdImage::InitEmptyImage(const QVariant &Id)
{
    CheckID(Id);
    // An existing image is left alone. If the row is missing, it reads as null and the update
    // below changes no rows.
    if (!IsImageNull(Id))
        return;
    m_dbServices->ExecSQL(
        statement(QStringLiteral("update %1 set %2 = ordsys.init() where %3 = :id")
                      .arg(m_table, m_column, m_key),
                  Id),
        true);
}

void TKavOracleOrdImage::InitEmptyImageInColumn(const QVariant &Id, const QString &Column)
{
    // A temporary reader on the same table and key; its constructor checks DestColumn and throws
    // on a bad name.
    TKavOracleOrdImage(m_dbServices, Column, m_keyName, m_tableName).InitEmptyImage(Id);
}

QVariant TKavOracleOrdImage::GetLOBLocator(const QVariant &Id, bool ForUpdate)
{
    CheckID(Id);
    TKavWait wait = TKavWaitManager::CreateWait();
    // What is written is always the content; the server file is read only.
    const QString fn = ForUpdate ? QStringLiteral("getcontent") : GetContentFunction();
    QString sql = QStringLiteral("select ordsys.%1(%2) lobcolumn from %3 where %4 = :id")
                      .arg(fn, m_column, m_table, m_key);
    // for update locks the row until the transaction ends.
    if (ForUpdate)
        sql += QStringLiteral(" for update");
    return m_dbServices->SelectVariant(statement(sql, Id), QVariant());
}

void TKavOracleOrdImage::LoadFromFile(const QVariant &Id, const QString &FileName)
{
    CheckID(Id);
    TKavWait wait = TKavWaitManager::CreateWait();
    // The local file is opened before any SQL runs, so a missing file fails before the row is
    // touched.
    std::unique_ptr<QFile> file = OpenFileForReading(FileName);
    // The column gets an empty image first if it reads as null, so the update below starts from an
    // initialised image rather than NULL.
    InitEmptyImage(Id);
    // The row first (and locked), so that no server file is written for a
    // row that is not there.
    if (m_dbServices
            ->SelectRow(statement(
                QStringLiteral("select %1 from %2 where %1 = :id for update").arg(m_key, m_table),
                Id))
            .isNull())
        throw EKavError(QStringLiteral("Fant ikke raden %1 i %2.").arg(Id.toString(), m_tableName));
    TMediaFileUtilities package(m_dbServices);
    // Both the format id and the table id are passed as 0.
    const QString serverFile = package.GET_DEST_PATH(0, 0).toString();
    // The whole local file is on the server before the column refers to it; if the write throws,
    // the row is not updated.
    WriteStreamToServerFile(m_dbServices, *file, serverFile);
    SqlStatement st = statement(
        QStringLiteral("update %1 set %2 = ordsys.setproperties(ordsys.setcontent(%2, :fil)) "
                       "where %3 = :id")
            .arg(m_table, m_column, m_key),
        Id);
    st.bind(QStringLiteral("fil"), serverFile);
    m_dbServices->ExecSQL(st, true);
}

void TKavOracleOrdImage::InsertFromFile(const QVariant &Id, const QString &FileName)
{
    CheckID(Id);
    // The row is inserted with only its key; LoadFromFile then finds it, locks it and fills the
    // image.
    m_dbServices->ExecSQL(
        statement(QStringLiteral("insert into %1 (%2) values (:id)").arg(m_table, m_key), Id),
        true);
    LoadFromFile(Id, FileName);
}

void TKavOracleOrdImage::SaveToFile(const QVariant &Id, const QString &FileName)
{
    CheckID(Id);
    TKavWait wait = TKavWaitManager::CreateWait();
    // A null locator throws before the output file is created.
    const QVariant lob = GetLOBLocator(Id, false);
    if (lob.isNull())
        throw EKavError(
            QStringLiteral("Klarte ikke lagre bildet til fil fordi bildet=NULL.\nFil: ") +
            FileName + QStringLiteral("\n(ID=") + Id.toString() + QLatin1Char(')'));
    // QSaveFile writes to a temporary file and replaces FileName only on commit, so a throw
    // partway leaves any earlier file as it was.
    QSaveFile out(FileName);
    if (!out.open(QIODevice::WriteOnly))
        throw EKavError(
            QStringLiteral("Klarte ikke skrive fila %1: %2").arg(FileName, out.errorString()));
    // lo_get offsets start at 0. For a 2.5 MiB object the reads start at 0, 1 MiB and 2 MiB, and
    // the 0.5 MiB third block ends the loop. A size that is an exact multiple of 1 MiB takes one
    // more read, which returns an empty block.
    for (qint64 pos = 0;; pos += kBlock) {
        SqlStatement st(QStringLiteral("select lo_get(:lob, :pos, :len)"),
                        QStringLiteral("TKavOracleOrdImage.SaveToFile"));
        st.bind(QStringLiteral("lob"), lob.toLongLong())
            .bind(QStringLiteral("pos"), pos)
            .bind(QStringLiteral("len"), int(kBlock));
        const QByteArray block = m_dbServices->SelectVariant(st, QByteArray()).toByteArray();
        if (out.write(block) != block.size())
            throw EKavError(
                QStringLiteral("Klarte ikke skrive fila %1: %2").arg(FileName, out.errorString()));
        if (block.size() < kBlock)
            break;
    }
    if (!out.commit())
        throw EKavError(
            QStringLiteral("Klarte ikke skrive fila %1: %2").arg(FileName, out.errorString()));
}

void TKavOracleOrdImage::Process(const QVariant &Id, const QString &Command)
{
    CheckID(Id);
    TKavWait wait = TKavWaitManager::CreateWait();
    SqlStatement st =
        statement(QStringLiteral("update %1 set %2 = ordsys.process(%2, :cmd) where %3 = :id")
                      .arg(m_table, m_column, m_key),
                  Id);
    st.bind(QStringLiteral("cmd"), Command);
    m_dbServices->ExecSQL(st, true);
}

void TKavOracleOrdImage::LoadFromFileAndProcess(const QVariant &Id, const QString &FileName,
                                                const QString &Command)
{
    // If Process throws, the load has already been executed on the session.
    LoadFromFile(Id, FileName);
    Process(Id, Command);
}

void TKavOracleOrdImage::ProcessCopy(const QVariant &Id, const QString &Command,
                                     const QString &DestColumn)
{
    CheckID(Id);
    TKavWait wait = TKavWaitManager::CreateWait();
    const QString dest = KavQuotedSqlName(DestColumn, false);
    // The target column is given an empty image first if it reads as null; processcopy then reads
    // m_column and writes its result into dest.
    InitEmptyImageInColumn(Id, DestColumn);
    SqlStatement st = statement(
        QStringLiteral("update %1 set %2 = ordsys.processcopy(%3, :cmd, %2) where %4 = :id")
            .arg(m_table, dest, m_column, m_key),
        Id);
    st.bind(QStringLiteral("cmd"), Command);
    m_dbServices->ExecSQL(st, true);
}

} // namespace kav
