#pragma once

// TKavMuseumPackage: the client's one way to the museum server package
// kav_museum_package, which owns the collection's event graph (objects,
// events, attributes, relations, persons, storage places) and the warehouse
// rows derived from it. Every routine is a row of one table (name, kind,
// parameters in order with their types, result); a call turns its arguments
// into the server's types and runs ServerCall with named arguments on the
// session it was given (IKavDBServices::AssignConnectionTo). It keeps no data
// and commits nothing: the caller commits or rolls back its session. Server
// errors reach the caller unchanged.

#include "Platform/KavSessionComponents.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

namespace kav {

class TKavMuseumPackage : public QObject, public IKavSessionComponent
{
    Q_OBJECT
public:
    // How an argument travels: ids as 64-bit integers (the server's ids are
    // bigint), texts, dates, truth values. Null (and an empty text) is NULL.
    enum class ParamType { Id, Text, Date, Boolean };
    enum class RoutineKind { Procedure, Function };
    // A function's result; OutText is a procedure's text OUT parameter.
    enum class ResultType { None, Id, Text, OutText };

    struct Param
    {
        QString Name; // as the server names it, lower case
        ParamType Type;
    };
    struct Routine
    {
        QString Name; // upper case, as the callers write it
        RoutineKind Kind;
        QList<Param> Params; // the IN parameters, in order
        ResultType Result;
        QString OutName; // the OUT parameter of an OutText routine
        // Only reads: runs without opening a transaction when none is open.
        bool ReadsOnly = false;
    };

    // The schema of the package on the server.
    static QString PackageName();
    // Every routine of the package, each once.
    static const QList<Routine> &Routines();
    // The routine of that name (case-insensitive), nullptr when none.
    static const Routine *FindRoutine(const QString &Name);

    // The value an argument of the type travels as: a qint64, QString, QDate
    // or bool, or a null QVariant for NULL. A text that is no number (or no
    // date) raises EKavError naming it.
    static QVariant ToServer(ParamType Type, const QVariant &Value);
    // An id answered by the package, or 0 for none: the server answers 0 when
    // an object has no such event; NULL, a negative value or anything that is
    // no number is none too.
    static qint64 IdOrNone(const QVariant &Value);

    explicit TKavMuseumPackage(QObject *parent = nullptr);
    ~TKavMuseumPackage() override;

    PgSession *GetSession() const override { return m_session; }
    void SetSession(PgSession *session) override { m_session = session; }

    // Calls the routine with its arguments in the table's order. Answers a
    // function's result (qint64 or QString; a null QVariant for NULL), the
    // OUT text of an OutText procedure, else a null QVariant. An unknown
    // routine or a wrong number of arguments is an internal error.
    QVariant Call(const QString &RoutineName, const QVariantList &Args);

    // One member per routine (the arguments as the table names them).
    void AVSLUTT_HENDELSE(const QVariant &I_HID);
    void AVSLUTTHENDELSEORNOT(const QVariant &I_HID, const QVariant &I_AVSLUTT);
    void DELETEHENDKOMMENTAR(const QVariant &I_STRINGID, const QVariant &I_HID);
    QVariant DWH_ALLEHENDELSER_FOR_OBJEKT(const QVariant &I_OID, const QVariant &I_HENDELSETYPE);
    QVariant DWH_FINNHENDELSE_FOR_OBJEKT(const QVariant &I_OID, const QVariant &I_HENDELSETYPE);
    QVariant DWH_FINNHENDELSE_TIL_ATTRIBUTT(const QVariant &I_OID, const QVariant &I_ATTRIBUTTNAVN);
    QVariant ERTOPPSTEDNODE(const QVariant &I_STEDID);
    void FINN_APPID_TIL_HID(const QVariant &I_HID);
    QVariant FINNATTRIBUTTIDTILHID(const QVariant &I_HID, const QVariant &I_VERDI,
                                   const QVariant &I_ATTRIBUTT);
    QVariant FINNMORLENDKORTMEDIAFILER(const QVariant &I_MUSNR);
    QVariant FINN_LAG_ACTORTYPES(const QVariant &I_ACTORTYPE);
    QVariant FINNLAGUNIKIDFOROBJEKT(const QVariant &I_OBJEKTID, const QVariant &I_SAMLING,
                                    const QVariant &I_HID);
    QVariant FINNSTEDSTI(const QVariant &I_STEDID);
    void FJERNATTRIBUTT(const QVariant &I_HID, const QVariant &I_ATTRID,
                        const QVariant &I_GMLVERDI);
    void FJERN_RELASJON(const QVariant &I_FRA_ID, const QVariant &I_TIL_ID,
                        const QVariant &I_TYPERELASJON);
    void HARMUSEUMSNR_RELASJON(const QVariant &FRA_ID, const QVariant &TIL_ID);
    void KOPIERATTRIBUTTTILHID(const QVariant &I_FRAHID, const QVariant &I_TILHID,
                               const QVariant &I_ATTRIBUTTNAVN, const QVariant &I_OID);
    void KOPIERHASNOTESTILHID(const QVariant &I_FRAHID, const QVariant &I_TILHID,
                              const QVariant &I_HASNOTETYPE, const QVariant &I_OID);
    QVariant LAG_ATTRIBUTT_I_HENDELSE(const QVariant &I_HID, const QVariant &I_ATTR,
                                      const QVariant &I_VALUE);
    QVariant LAG_IDENTIFIERASSIGM_HENDELSE(const QVariant &I_OBJECTID);
    QVariant LAG_MUSEUMSNUMMER(const QVariant &I_MUSEUMSNUMMER, const QVariant &I_UNDERNUMMER);
    QVariant LAGSTREKKODELAPP(const QVariant &I_STREKKODEID);
    QVariant LAG_STRINGS(const QVariant &I_TEKST, const QVariant &I_TYPE);
    void LEGGTILACTORPAAHENDELSE(const QVariant &I_HID, const QVariant &I_TYPERELASJON);
    QVariant NY_KLASSIFIKASJON(const QVariant &I_OBJECTID);
    QVariant NY_PERSON(const QVariant &I_OBJECTID, const QVariant &I_NAVN,
                       const QVariant &I_ACTORTYPEID);
    void NY_RELASJON(const QVariant &I_FRA_ID, const QVariant &I_TIL_ID,
                     const QVariant &I_TYPERELASJON);
    void OPPDATER_DWH(const QVariant &I_OBJID, const QVariant &I_HID, const QVariant &I_ATTR);
    void OPPDATER_DWH_KLASSKOMMENTAR(const QVariant &I_OBJECTID, const QVariant &I_KLASS_KOMMENTAR,
                                     const QVariant &I_HID);
    void OPPDATER_DWH_MED_VERDIER(const QVariant &I_OBJID, const QVariant &I_HID,
                                  const QVariant &I_ATTR, const QVariant &I_VALUESTR);
    void OPPDATER_DWH_MNR(const QVariant &I_OBJECTID, const QVariant &I_HID);
    QVariant POSTMATERIALTRIPPELFRAMORLENDMAG(const QVariant &I_HID, const QVariant &I_MATERIALE,
                                              const QVariant &I_MATRTYPE,
                                              const QVariant &I_MATELEMENT);
    void SETTSLUTTDATO(const QVariant &I_TIMESPANID, const QVariant &I_SLUTTDATO);
    void SLAA_SAMMEN_OBJEKTER(const QVariant &I_KILDER, const QVariant &I_SKALLAGE,
                              QVariant &O_HARLAGET);
    void UPDATEATTRIBUTTVERDI(const QVariant &I_ATTRIBUTTID, const QVariant &I_VERDI,
                              const QVariant &I_ATTRIBUTTNAVN, const QVariant &I_HID,
                              const QVariant &I_GMLVERDI);
    void UPDATETIMEPRIMITIV(const QVariant &I_TPID, const QVariant &I_TYPEDATO,
                            const QVariant &I_DATO);

private:
    PgSession *m_session = nullptr;
};

} // namespace kav
