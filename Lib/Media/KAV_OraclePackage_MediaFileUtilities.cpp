#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"

#include "Platform/ServerCall.h"

namespace kav {

namespace {
ServerCall callOf(const char *routine)
{
    const QString name = QString::fromLatin1(routine);
    return ServerCall(TMediaFileUtilities::PackageName(), name,
                      QStringLiteral("TMediaFileUtilities.") + name);
}
} // namespace

const QString &TMediaFileUtilities::PackageName()
{
    static const QString name = QStringLiteral("media_file_utilities");
    return name;
}

QVariant TMediaFileUtilities::function(const ServerCall &Call) const
{
    return TKavServerPackage::Call(Call).outValue(QStringLiteral("result"));
}

QVariant TMediaFileUtilities::ADD_EMPTY_IMAGE(qlonglong V_TABELL_ID, qlonglong V_RAD_ID,
                                              const QString &V_PROCESS_STRING)
{
    ServerCall c = callOf("ADD_EMPTY_IMAGE");
    c.arg(QStringLiteral("V_TABELL_ID"), V_TABELL_ID)
        .arg(QStringLiteral("V_RAD_ID"), V_RAD_ID)
        .arg(QStringLiteral("V_PROCESS_STRING"), V_PROCESS_STRING);
    return function(c);
}

void TMediaFileUtilities::ADD_MEDIAGRUPPE_TIL_EOBJEKT(qlonglong V_TABELL_ID, qlonglong V_RAD_ID,
                                                      qlonglong V_MEDIAGRUPPE_ENHETS_ID)
{
    ServerCall c = callOf("ADD_MEDIAGRUPPE_TIL_EOBJEKT");
    c.arg(QStringLiteral("V_TABELL_ID"), V_TABELL_ID)
        .arg(QStringLiteral("V_RAD_ID"), V_RAD_ID)
        .arg(QStringLiteral("V_MEDIAGRUPPE_ENHETS_ID"), V_MEDIAGRUPPE_ENHETS_ID);
    Call(c);
}

void TMediaFileUtilities::CONNECT_MEDIA_FIL_TO_FILENAME(qlonglong MEDIAFIL_ID,
                                                        const QString &FILENAME)
{
    ServerCall c = callOf("CONNECT_MEDIA_FIL_TO_FILENAME");
    c.arg(QStringLiteral("MEDIAFIL_ID"), MEDIAFIL_ID).arg(QStringLiteral("FILENAME"), FILENAME);
    Call(c);
}

void TMediaFileUtilities::FJERN_MEDIAGRUPPE_FRA_EOBJEKT(qlonglong V_MEDIAGRUPPE_ENHETS_ID,
                                                        qlonglong V_TABELL_ID, qlonglong RAD_ID)
{
    ServerCall c = callOf("FJERN_MEDIAGRUPPE_FRA_EOBJEKT");
    c.arg(QStringLiteral("V_MEDIAGRUPPE_ENHETS_ID"), V_MEDIAGRUPPE_ENHETS_ID)
        .arg(QStringLiteral("V_TABELL_ID"), V_TABELL_ID)
        .arg(QStringLiteral("RAD_ID"), RAD_ID);
    Call(c);
}

QVariant TMediaFileUtilities::GET_DEST_PATH(qlonglong FORMAT_ID, qlonglong TABELL_ID)
{
    ServerCall c = callOf("GET_DEST_PATH");
    c.arg(QStringLiteral("FORMAT_ID"), FORMAT_ID).arg(QStringLiteral("TABELL_ID"), TABELL_ID);
    return function(c);
}

void TMediaFileUtilities::KOPIERMEDIAGRUPPELINKER(qlonglong V_FRATABELLID, qlonglong V_FRAOBJEKTID,
                                                  qlonglong V_TILTABELLID, qlonglong V_TILOBJEKTID)
{
    ServerCall c = callOf("KOPIERMEDIAGRUPPELINKER");
    c.arg(QStringLiteral("V_FRATABELLID"), V_FRATABELLID)
        .arg(QStringLiteral("V_FRAOBJEKTID"), V_FRAOBJEKTID)
        .arg(QStringLiteral("V_TILTABELLID"), V_TILTABELLID)
        .arg(QStringLiteral("V_TILOBJEKTID"), V_TILOBJEKTID);
    Call(c);
}

QVariant TMediaFileUtilities::LOADIMAGE(qlonglong V_MEDIAFIL_ID, const QString &V_SCHEMA,
                                        qlonglong V_RAD_ID, qlonglong V_TABELL_ID,
                                        const QString &V_PROCESS_STRING,
                                        const QString &V_FIL_FILMNR)
{
    ServerCall c = callOf("LOADIMAGE");
    c.arg(QStringLiteral("V_MEDIAFIL_ID"), V_MEDIAFIL_ID)
        .arg(QStringLiteral("V_SCHEMA"), V_SCHEMA)
        .arg(QStringLiteral("V_RAD_ID"), V_RAD_ID)
        .arg(QStringLiteral("V_TABELL_ID"), V_TABELL_ID)
        .arg(QStringLiteral("V_PROCESS_STRING"), V_PROCESS_STRING)
        .arg(QStringLiteral("V_FIL_FILMNR"), V_FIL_FILMNR);
    return function(c);
}

QVariant TMediaFileUtilities::NEW_EMPTY_EXTERNAL_MEDIAFILE()
{
    return function(callOf("NEW_EMPTY_EXTERNAL_MEDIAFILE"));
}

void TMediaFileUtilities::SET_DEF_MEDIAGRUPPE_EOBJEKT(qlonglong V_MEDIAGRUPPE_ENHETS_ID,
                                                      qlonglong V_TABELL_ID, qlonglong RAD_ID)
{
    ServerCall c = callOf("SET_DEF_MEDIAGRUPPE_EOBJEKT");
    c.arg(QStringLiteral("V_MEDIAGRUPPE_ENHETS_ID"), V_MEDIAGRUPPE_ENHETS_ID)
        .arg(QStringLiteral("V_TABELL_ID"), V_TABELL_ID)
        .arg(QStringLiteral("RAD_ID"), RAD_ID);
    Call(c);
}

QVariant TMediaFileUtilities::SET_FILE_AS_MEDIASRC(const QString &FULLPATH,
                                                   qlonglong MEDIAOBJEKT_ID, qlonglong V_FORMAT_ID,
                                                   const QString &SKJEMA)
{
    ServerCall c = callOf("SET_FILE_AS_MEDIASRC");
    c.arg(QStringLiteral("FULLPATH"), FULLPATH)
        .arg(QStringLiteral("MEDIAOBJEKT_ID"), MEDIAOBJEKT_ID)
        .arg(QStringLiteral("V_FORMAT_ID"), V_FORMAT_ID)
        .arg(QStringLiteral("SKJEMA"), SKJEMA);
    return function(c);
}

void TMediaFileUtilities::SLETT_MEDIAGRUPPE(qlonglong V_MEDIAGRUPPE_ENHETS_ID,
                                            qlonglong V_TABELL_ID, qlonglong RAD_ID)
{
    ServerCall c = callOf("SLETT_MEDIAGRUPPE");
    c.arg(QStringLiteral("V_MEDIAGRUPPE_ENHETS_ID"), V_MEDIAGRUPPE_ENHETS_ID)
        .arg(QStringLiteral("V_TABELL_ID"), V_TABELL_ID)
        .arg(QStringLiteral("RAD_ID"), RAD_ID);
    Call(c);
}

void TMediaFileUtilities::WRITE_TO_FILE(const QByteArray &Block, const QString &FileName,
                                        qint64 Offset)
{
    ServerCall c = callOf("WRITE_TO_FILE");
    c.arg(QStringLiteral("blob"), Block)
        .arg(QStringLiteral("filename"), FileName)
        .arg(QStringLiteral("\"offset\""), qlonglong(Offset));
    Call(c);
}

void TMediaFileUtilities::DEBUG_MESSAGE(const QString &Text)
{
    ServerCall c = callOf("DEBUG_MESSAGE");
    c.arg(QStringLiteral("tekst"), Text);
    Call(c);
}

QVariant TMediaFileUtilities::GET_MEDIAGRUPPE_TITTEL(qlonglong MEDIAGRUPPE_ENHETS_ID)
{
    ServerCall c = callOf("GET_MEDIAGRUPPE_TITTEL");
    c.arg(QStringLiteral("MEDIAGRUPPE_ENHETS_ID"), MEDIAGRUPPE_ENHETS_ID).setReadOnly(true);
    return function(c);
}

void TMediaFileUtilities::SET_FRIMERKEBILDE(qlonglong V_MEDIAFIL_ID,
                                            const QByteArray &V_FRIMERKEBILDE)
{
    ServerCall c = callOf("SET_FRIMERKEBILDE");
    c.arg(QStringLiteral("V_MEDIAFIL_ID"), V_MEDIAFIL_ID)
        .arg(QStringLiteral("V_FRIMERKEBILDE"), V_FRIMERKEBILDE);
    Call(c);
}

} // namespace kav
