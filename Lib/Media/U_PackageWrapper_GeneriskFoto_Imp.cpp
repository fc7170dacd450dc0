/*
 * Wraps a schema's photo package. The constructor asks the schema for its package name and checks
 * both names against an identifier pattern. From then on, each routine call is built by callOf
 * with quoted schema and routine names. The upload-handler methods connect the package to the
 * caller's services before each call, while the card operations use m_cardPackage on the
 * constructor's services. Media-group linking goes through TMediaFileUtilities rather than the
 * package.
 */
#include "Lib/Media/U_PackageWrapper_GeneriskFoto_Imp.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "Platform/ServerCall.h"

#include <QRegularExpression>

namespace kav {

namespace {
bool isPackageIdentifier(const QString &name)
{
    // An unquoted identifier: a letter or underscore, then letters, digits, _, $ or #. Names that
    // pass contain no double quote.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
    return re.match(name).hasMatch();
}

QString quoted(const QString &name)
{
    // Inner quotes are not escaped; callers pass names that passed isPackageIdentifier or are
    // built from them.
    return QLatin1Char('"') + name + QLatin1Char('"');
}
} // namespace

TFotoPakkeWrapper::TFotoPakkeWrapper(IKavDBServicesPtr DBServices,
                                     const TKavMetaData_Table *FotoarkTable)
    : m_dbServices(std::move(DBServices)), m_table(FotoarkTable)
{
    KAV_ASSERT(m_dbServices, QStringLiteral("TFotoPakkeWrapper: mangler databasetjenester"));
    KAV_ASSERT(m_table, QStringLiteral("TFotoPakkeWrapper: mangler fotoarkivtabell"));
    m_schema = m_table->Schema();
    const QString missing =
        QStringLiteral("Metoden GET_PHOTO_PACKAGE_NAME må implementeres i skjemaet: ") + m_schema;
    // The schema is checked before it is used as a call target; one message covers both a bad
    // schema and a missing package name.
    if (!isPackageIdentifier(m_schema))
        throw EKavError(missing);
    ServerCall c(m_schema, QStringLiteral("get_photo_package_name"),
                 QStringLiteral("TFotoPakkeWrapper.GET_PHOTO_PACKAGE_NAME"));
    c.setReadOnly(true);
    m_cardPackage = std::make_unique<TKavServerPackage>(m_dbServices);
    // Surrounding spaces are trimmed, so an answer of only spaces fails the check below.
    m_packageName = m_cardPackage->Call(c).outValue(QStringLiteral("result")).toString().trimmed();
    if (m_packageName.isEmpty() || !isPackageIdentifier(m_packageName))
        throw EKavError(missing);
    m_mediaFileUtilities = std::make_unique<TMediaFileUtilities>(m_dbServices);
}

TFotoPakkeWrapper::~TFotoPakkeWrapper() = default;

QString TFotoPakkeWrapper::RoutineName(const QString &Routine) const
{
    // All-capital names are folded, others kept: "FOTO_PKG" gives "foto_pkg__new_empty_fotoark",
    // while "Foto_Pkg" gives "Foto_Pkg__new_empty_fotoark".
    const QString package =
        m_packageName == m_packageName.toUpper() ? m_packageName.toLower() : m_packageName;
    return package + QStringLiteral("__") + Routine.toLower();
}

ServerCall TFotoPakkeWrapper::callOf(const QString &Routine) const
{
    // The schema is always lower-cased and quoted; the third argument is the readable P.R form of
    // the name.
    return ServerCall(quoted(m_schema.toLower()), quoted(RoutineName(Routine)),
                      m_packageName + QLatin1Char('.') + Routine);
}

std::unique_ptr<TKavServerPackage> TFotoPakkeWrapper::CreatePackage()
{
    // Created without services; the handler methods call ConnectPackage with the caller's services
    // before using Package().
    return std::make_unique<TKavServerPackage>();
}

// --- upload handler: on the caller's services --------------------------------

void TFotoPakkeWrapper::CreatePhotoRecord(const IKavDBServicesPtr &DBServices,
                                          const IKAVFilenamePtr &FileName, QString &PhotoRecordId)
{
    ConnectPackage(DBServices);
    ServerCall c = callOf(QStringLiteral("NEW_EMPTY_FOTOARK"));
    // The id goes in as null and the new card's id comes back as v_fotoark_id; the file name is
    // passed as V_ANNEN_ARKIVIDENT, empty when there is none.
    c.arg(QStringLiteral("V_FOTOARK_ID"), QVariant())
        .arg(QStringLiteral("V_ANNEN_ARKIVIDENT"), FileName ? FileName->GetFileName() : QString());
    const QVariant id = Package().Call(c).outValue(QStringLiteral("v_fotoark_id"));
    // A null id gives an empty string, which callers read as no record.
    PhotoRecordId = id.isNull() ? QString() : QString::number(id.toLongLong());
}

void TFotoPakkeWrapper::FindPhotoRecordByFileName(const IKavDBServicesPtr &DBServices,
                                                  const IKAVFilenamePtr &FileName,
                                                  QString &PhotoRecordId, int &Count)
{
    ConnectPackage(DBServices);
    ServerCall c = callOf(QStringLiteral("FINN_KORT_MED_FILNAVN"));
    c.arg(QStringLiteral("V_FILNAVN"), FileName ? FileName->GetFileName() : QString());
    const PgResult r = Package().Call(c);
    const QVariant id = r.outValue(QStringLiteral("result"));
    PhotoRecordId = id.isNull() ? QString() : QString::number(id.toLongLong());
    // Count is the v_antall out value, and 0 when that value is null.
    Count = r.outValue(QStringLiteral("v_antall")).toInt();
}

void TFotoPakkeWrapper::MediaFileUploaded(const IKavMediaFileUploadedArgsPtr &Args)
{
    KAV_ASSERT(Args, QStringLiteral("TFotoPakkeWrapper.MediaFileUploaded: mangler argumenter"));
    bool isInteger = false;
    // Spaces are trimmed before parsing, so " 42 " is card 42; the error shows the untrimmed
    // value.
    const qlonglong card = Args->GetPhotoRecordId().trimmed().toLongLong(&isInteger);
    if (!isInteger)
        throw EKavError(QStringLiteral("Fotopostens ID er ikke et heltall: '%1'")
                            .arg(Args->GetPhotoRecordId()));
    ConnectPackage(Args->GetDBServices());
    ServerCall c = callOf(QStringLiteral("MEDIAFIL_LAGT_TIL_KORT"));
    c.arg(QStringLiteral("V_MEDIAFIL_ID"), Args->GetMediaFileId())
        .arg(QStringLiteral("V_FOTO_KORT_ID"), card)
        .arg(QStringLiteral("V_FILNAVN"),
             Args->GetFilename() ? Args->GetFilename()->GetFileName() : QString());
    Package().Call(c);
}

// --- card operations: on the constructor's services ---------------------------

void TFotoPakkeWrapper::Commit()
{
    // Asserts the card package exists, though the commit itself runs on m_dbServices.
    KAV_ASSERT(m_cardPackage, QStringLiteral("TFotoPakkeWrapper.Commit: mangler pakke"));
    m_dbServices->Commit();
}

void TFotoPakkeWrapper::LinkMediaGroup(qlonglong RowId, qlonglong MediaGruppeEnhetsId)
{
    m_mediaFileUtilities->ADD_MEDIAGRUPPE_TIL_EOBJEKT(m_table->TableID(), RowId,
                                                      MediaGruppeEnhetsId);
}

void TFotoPakkeWrapper::MergeArchiveCards(qlonglong FromCard, qlonglong ToCard)
{
    ServerCall c = callOf(QStringLiteral("KOBLE_SAMMEN_ARKIVKORT"));
    c.arg(QStringLiteral("V_FRA_ARKIVKORT"), FromCard)
        .arg(QStringLiteral("V_TIL_ARKIVKORT"), ToCard);
    // Runs on m_cardPackage without ConnectPackage, so on the constructor's services.
    m_cardPackage->Call(c);
}

void TFotoPakkeWrapper::DeleteArchiveCard(qlonglong FotoarkId)
{
    ServerCall c = callOf(QStringLiteral("FJERN_ARKIVKORT"));
    c.arg(QStringLiteral("V_FOTOARK_ID"), FotoarkId);
    m_cardPackage->Call(c);
}

void TFotoPakkeWrapper::GetArchiveCardHtml(qlonglong FotoarkId, QString &Html)
{
    ServerCall c = callOf(QStringLiteral("FOTOARK_RAPP_HTML"));
    c.arg(QStringLiteral("V_FOTOARK_ID"), FotoarkId);
    Html = m_cardPackage->Call(c).outValue(QStringLiteral("v_fotoark_html")).toString();
}

} // namespace kav
