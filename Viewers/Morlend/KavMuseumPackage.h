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

    // One member per routine, its arguments in the table's order (named after
    // the server's parameters without their "i_").
    void AVSLUTT_HENDELSE(const QVariant &Hid);
    void AVSLUTTHENDELSEORNOT(const QVariant &Hid, const QVariant &Avslutt);
    QVariant BRUKAR_PERSON(const QVariant &Navn);
    void DELETEHENDKOMMENTAR(const QVariant &Stringid, const QVariant &Hid);
    QVariant DWH_ALLEHENDELSER_FOR_OBJEKT(const QVariant &Oid, const QVariant &Hendelsetype);
    QVariant DWH_FINNHENDELSE_FOR_OBJEKT(const QVariant &Oid, const QVariant &Hendelsetype);
    QVariant DWH_FINNHENDELSE_TIL_ATTRIBUTT(const QVariant &Oid, const QVariant &Attributtnavn);
    QVariant ERTOPPSTEDNODE(const QVariant &Stedid);
    void FINN_APPID_TIL_HID(const QVariant &Hid);
    QVariant FINNATTRIBUTTIDTILHID(const QVariant &Hid, const QVariant &Verdi,
                                   const QVariant &Attributt);
    QVariant FINNMORLENDKORTMEDIAFILER(const QVariant &Musnr);
    QVariant FINN_LAG_ACTORTYPES(const QVariant &Actortype);
    QVariant FINNLAGUNIKIDFOROBJEKT(const QVariant &Objektid, const QVariant &Samling,
                                    const QVariant &Hid);
    QVariant FINNSTEDSTI(const QVariant &Stedid);
    void FJERNATTRIBUTT(const QVariant &Hid, const QVariant &Attrid, const QVariant &Gmlverdi);
    void FJERN_RELASJON(const QVariant &FraId, const QVariant &TilId, const QVariant &Typerelasjon);
    void HARMUSEUMSNR_RELASJON(const QVariant &FraId, const QVariant &TilId);
    void KOPIERATTRIBUTTTILHID(const QVariant &Frahid, const QVariant &Tilhid,
                               const QVariant &Attributtnavn, const QVariant &Oid);
    void KOPIERHASNOTESTILHID(const QVariant &Frahid, const QVariant &Tilhid,
                              const QVariant &Hasnotetype, const QVariant &Oid);
    QVariant LAG_ATTRIBUTT_I_HENDELSE(const QVariant &Hid, const QVariant &Attr,
                                      const QVariant &Value);
    QVariant LAG_IDENTIFIERASSIGM_HENDELSE(const QVariant &Objectid);
    QVariant LAG_MUSEUMSNUMMER(const QVariant &Museumsnummer, const QVariant &Undernummer);
    QVariant LAGSTREKKODELAPP(const QVariant &Strekkodeid);
    QVariant LAAS_REVISJONSRAD(const QVariant &Hid, const QVariant &Tabell, const QVariant &Id);
    QVariant LAG_STRINGS(const QVariant &Tekst, const QVariant &Type);
    void LEGGTILACTORPAAHENDELSE(const QVariant &Hid, const QVariant &Typerelasjon);
    QVariant NY_KLASSIFIKASJON(const QVariant &Objectid);
    QVariant NY_PERSON(const QVariant &Objectid, const QVariant &Navn, const QVariant &Actortypeid);
    void NY_RELASJON(const QVariant &FraId, const QVariant &TilId, const QVariant &Typerelasjon);
    void OPPDATER_DWH(const QVariant &Objid, const QVariant &Hid, const QVariant &Attr);
    void OPPDATER_DWH_KLASSKOMMENTAR(const QVariant &Objectid, const QVariant &KlassKommentar,
                                     const QVariant &Hid);
    void OPPDATER_DWH_MED_VERDIER(const QVariant &Objid, const QVariant &Hid, const QVariant &Attr,
                                  const QVariant &Valuestr);
    void OPPDATER_DWH_MNR(const QVariant &Objectid, const QVariant &Hid);
    QVariant POSTMATERIALTRIPPELFRAMORLENDMAG(const QVariant &Hid, const QVariant &Materiale,
                                              const QVariant &Matrtype, const QVariant &Matelement);
    void SETTSLUTTDATO(const QVariant &Timespanid, const QVariant &Sluttdato);
    void SLAA_SAMMEN_OBJEKTER(const QVariant &Kilder, const QVariant &Skallage, QVariant &Harlaget);
    void UPDATEATTRIBUTTVERDI(const QVariant &Attributtid, const QVariant &Verdi,
                              const QVariant &Attributtnavn, const QVariant &Hid,
                              const QVariant &Gmlverdi);
    void UPDATETIMEPRIMITIV(const QVariant &Tpid, const QVariant &Typedato, const QVariant &Dato);

private:
    PgSession *m_session = nullptr;
};

} // namespace kav
