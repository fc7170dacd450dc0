/*
 * Each routine of the server package is run the same way: callOf builds a ServerCall, the method
 * attaches named arguments, and the call is run through the base class's Call. Routines that
 * answer a value go through function instead, which takes the out value named "result". The
 * wrapper keeps no state of its own between calls, so the methods can be called in any order.
 * Arguments are bound by name, so each name must match the server routine's own spelling exactly,
 * prefix and quoting included.
 */
#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"

#include "Platform/ServerCall.h"

namespace kav {

namespace {
// Gives the call the package name, the routine name and a label joining the class name and the
// routine, for example "TMediaFileUtilities.GET_DEST_PATH" for GET_DEST_PATH; the routine names
// are plain ASCII literals, hence fromLatin1.
ServerCall callOf(const char *routine)
{
    const QString name = QString::fromLatin1(routine);
    return ServerCall(TMediaFileUtilities::PackageName(), name,
                      QStringLiteral("TMediaFileUtilities.") + name);
}
} // namespace

const QString &TMediaFileUtilities::PackageName()
{
    // A function-local static is built once, on the first call, and C++ makes that first build
    // thread-safe; callers get a reference to that one string.
    static const QString name = QStringLiteral("media_file_utilities");
    return name;
}

QVariant TMediaFileUtilities::function(const ServerCall &Call) const
{
    // Every routine here that answers a value comes through this, so the server routine must put
    // its answer in the out parameter named result; other out values are not read.
    return TKavServerPackage::Call(Call).outValue(QStringLiteral("result"));
}

QVariant TMediaFileUtilities::ADD_EMPTY_IMAGE(qlonglong TabellId, qlonglong RadId,
                                              const QString &ProcessString)
{
    ServerCall c = callOf("ADD_EMPTY_IMAGE");
    // arg returns the call itself, which is why the arguments chain.
    c.arg(QStringLiteral("V_TABELL_ID"), TabellId)
        .arg(QStringLiteral("V_RAD_ID"), RadId)
        .arg(QStringLiteral("V_PROCESS_STRING"), ProcessString);
    return function(c);
}

void TMediaFileUtilities::ADD_MEDIAGRUPPE_TIL_EOBJEKT(qlonglong TabellId, qlonglong RadId,
                                                      qlonglong MediagruppeEnhetsId)
{
    ServerCall c = callOf("ADD_MEDIAGRUPPE_TIL_EOBJEKT");
    c.arg(QStringLiteral("V_TABELL_ID"), TabellId)
        .arg(QStringLiteral("V_RAD_ID"), RadId)
        .arg(QStringLiteral("V_MEDIAGRUPPE_ENHETS_ID"), MediagruppeEnhetsId);
    // Routines without an answer use Call directly and ignore any out values.
    Call(c);
}

void TMediaFileUtilities::CONNECT_MEDIA_FIL_TO_FILENAME(qlonglong MediafilId,
                                                        const QString &FileName)
{
    ServerCall c = callOf("CONNECT_MEDIA_FIL_TO_FILENAME");
    c.arg(QStringLiteral("MEDIAFIL_ID"), MediafilId).arg(QStringLiteral("FILENAME"), FileName);
    Call(c);
}

void TMediaFileUtilities::FJERN_MEDIAGRUPPE_FRA_EOBJEKT(qlonglong MediagruppeEnhetsId,
                                                        qlonglong TabellId, qlonglong RadId)
{
    ServerCall c = callOf("FJERN_MEDIAGRUPPE_FRA_EOBJEKT");
    // The row id goes as RAD_ID, without the V_ prefix the two before it carry; the same holds in
    // SET_DEF_MEDIAGRUPPE_EOBJEKT and SLETT_MEDIAGRUPPE.
    c.arg(QStringLiteral("V_MEDIAGRUPPE_ENHETS_ID"), MediagruppeEnhetsId)
        .arg(QStringLiteral("V_TABELL_ID"), TabellId)
        .arg(QStringLiteral("RAD_ID"), RadId);
    Call(c);
}

QVariant TMediaFileUtilities::GET_DEST_PATH(qlonglong FormatId, qlonglong TabellId)
{
    ServerCall c = callOf("GET_DEST_PATH");
    c.arg(QStringLiteral("FORMAT_ID"), FormatId).arg(QStringLiteral("TABELL_ID"), TabellId);
    return function(c);
}

void TMediaFileUtilities::KOPIERMEDIAGRUPPELINKER(qlonglong FraTabellId, qlonglong FraObjektId,
                                                  qlonglong TilTabellId, qlonglong TilObjektId)
{
    ServerCall c = callOf("KOPIERMEDIAGRUPPELINKER");
    c.arg(QStringLiteral("V_FRATABELLID"), FraTabellId)
        .arg(QStringLiteral("V_FRAOBJEKTID"), FraObjektId)
        .arg(QStringLiteral("V_TILTABELLID"), TilTabellId)
        .arg(QStringLiteral("V_TILOBJEKTID"), TilObjektId);
    Call(c);
}

QVariant TMediaFileUtilities::LOADIMAGE(qlonglong MediafilId, const QString &Schema,
                                        qlonglong RadId, qlonglong TabellId,
                                        const QString &ProcessString, const QString &FilFilmnr)
{
    ServerCall c = callOf("LOADIMAGE");
    c.arg(QStringLiteral("V_MEDIAFIL_ID"), MediafilId)
        .arg(QStringLiteral("V_SCHEMA"), Schema)
        .arg(QStringLiteral("V_RAD_ID"), RadId)
        .arg(QStringLiteral("V_TABELL_ID"), TabellId)
        .arg(QStringLiteral("V_PROCESS_STRING"), ProcessString)
        .arg(QStringLiteral("V_FIL_FILMNR"), FilFilmnr);
    return function(c);
}

QVariant TMediaFileUtilities::NEW_EMPTY_EXTERNAL_MEDIAFILE()
{
    // This routine takes no arguments, so the bare call goes straight to function.
    return function(callOf("NEW_EMPTY_EXTERNAL_MEDIAFILE"));
}

void TMediaFileUtilities::SET_DEF_MEDIAGRUPPE_EOBJEKT(qlonglong MediagruppeEnhetsId,
                                                      qlonglong TabellId, qlonglong RadId)
{
    ServerCall c = callOf("SET_DEF_MEDIAGRUPPE_EOBJEKT");
    c.arg(QStringLiteral("V_MEDIAGRUPPE_ENHETS_ID"), MediagruppeEnhetsId)
        .arg(QStringLiteral("V_TABELL_ID"), TabellId)
        .arg(QStringLiteral("RAD_ID"), RadId);
    Call(c);
}

QVariant TMediaFileUtilities::SET_FILE_AS_MEDIASRC(const QString &FullPath, qlonglong MediaObjektId,
                                                   qlonglong FormatId, const QString &Skjema)
{
    ServerCall c = callOf("SET_FILE_AS_MEDIASRC");
    c.arg(QStringLiteral("FULLPATH"), FullPath)
        .arg(QStringLiteral("MEDIAOBJEKT_ID"), MediaObjektId)
        .arg(QStringLiteral("V_FORMAT_ID"), FormatId)
        .arg(QStringLiteral("SKJEMA"), Skjema);
    return function(c);
}

void TMediaFileUtilities::SLETT_MEDIAGRUPPE(qlonglong MediagruppeEnhetsId, qlonglong TabellId,
                                            qlonglong RadId)
{
    ServerCall c = callOf("SLETT_MEDIAGRUPPE");
    c.arg(QStringLiteral("V_MEDIAGRUPPE_ENHETS_ID"), MediagruppeEnhetsId)
        .arg(QStringLiteral("V_TABELL_ID"), TabellId)
        .arg(QStringLiteral("RAD_ID"), RadId);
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

QVariant TMediaFileUtilities::GET_MEDIAGRUPPE_TITTEL(qlonglong MediagruppeEnhetsId)
{
    ServerCall c = callOf("GET_MEDIAGRUPPE_TITTEL");
    // This is the only call in the package that is marked read only.
    c.arg(QStringLiteral("MEDIAGRUPPE_ENHETS_ID"), MediagruppeEnhetsId).setReadOnly(true);
    return function(c);
}

void TMediaFileUtilities::SET_FRIMERKEBILDE(qlonglong MediafilId, const QByteArray &Frimerkebilde)
{
    ServerCall c = callOf("SET_FRIMERKEBILDE");
    c.arg(QStringLiteral("V_MEDIAFIL_ID"), MediafilId)
        .arg(QStringLiteral("V_FRIMERKEBILDE"), Frimerkebilde);
    Call(c);
}

} // namespace kav
