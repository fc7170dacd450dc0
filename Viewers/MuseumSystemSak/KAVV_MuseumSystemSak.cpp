/*
 * The constructor builds the system-case form and binds a package owned by the frame.
 * BrowserAssigned fills the responsible list from the database once, then opens the case row.
 * CreateNewObject takes a new case number from the server package and hands it back as text.
 */
#include "Viewers/MuseumSystemSak/KAVV_MuseumSystemSak.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "Platform/SqlStatement.h"
#include "Viewers/Common/KavDatabaseActions.h"
#include "Viewers/MuseumSystemSak/KavMuseumSystemsakPackage.h"

#include <QComboBox>
#include <QPlainTextEdit>

namespace kav {

TKAVV_MuseumSystemSak::TKAVV_MuseumSystemSak(QWidget *Owner)
    : TKavSystemSakViewerBase(Owner, staticMetaObject)
{
    // Owned by the frame, so binding the frame binds it to the session.
    m_package = new TKavMuseumSystemsak(this);

    AddEdit(QStringLiteral("saksnr"), QStringLiteral("SaksNr"));
    AddEdit(QStringLiteral("prioritering"), QStringLiteral("Prioritering"));
    AddEdit(QStringLiteral("status"), QStringLiteral("Status"));
    AddEdit(QStringLiteral("kategori"), QStringLiteral("Kategori"));
    AddCombo(QStringLiteral("ansvarlig"), QStringLiteral("Ansvarlig"));
    AddEdit(QStringLiteral("variant_av"), QStringLiteral("Variant av"));
    AddDate(QStringLiteral("innmeldtdato"), QStringLiteral("Innmeldt, dato"));
    AddDate(QStringLiteral("losningsdato"), QStringLiteral("Løsning, dato"));
    AddDate(QStringLiteral("statusdato"), QStringLiteral("Status, dato"),
            QStringLiteral("Dato for når status sist ble endret"));
    AddMemo(QStringLiteral("gjenstander"), QStringLiteral("Gjenstander"));
    AddMemo(QStringLiteral("beskrivelse"), QStringLiteral("Beskrivelse"));
    AddMemo(QStringLiteral("forslag"), QStringLiteral("Forslag"));
    AddMemo(QStringLiteral("losning"), QStringLiteral("Løsning"));
    // Each group pairs a comment field with its date field under one caption.
    AddCommentGroup(QStringLiteral("Kommentar, Tosmer"), QStringLiteral("tosmerkommentar"),
                    QStringLiteral("tosmerkommentardato"));
    AddCommentGroup(QStringLiteral("Kommentar, DokSeksjonen"), QStringLiteral("doksekkommentar"),
                    QStringLiteral("doksekkommentardato"));
    AddCommentGroup(QStringLiteral("Kommentar, Quelbo"), QStringLiteral("quelbokommentar"),
                    QStringLiteral("quelbokommentardato"));
}

QString TKAVV_MuseumSystemSak::ResponsibleSql() const
{
    // The list lives beside the register, in the meta table's schema.
    return QStringLiteral("select navn from ") +
           SqlNameInTableSchema(QStringLiteral("systemsak_ansvarlig")) +
           QStringLiteral(" order by sorteringsnr, navn");
}

void TKAVV_MuseumSystemSak::BrowserAssigned()
{
    TKavSystemSakViewerBase::BrowserAssigned();
    DatabaseActions()->ApplyTexts();
    const IKavDBServicesPtr services = GetDBServices();
    // The flag stays false after a failure, so a later BrowserAssigned tries the list again; once
    // filled, it is not read or added to a second time.
    if (services && !m_responsibleFilled) {
        try {
            QStringList items;
            services->SelectIntoStrings(
                SqlStatement(ResponsibleSql(), QStringLiteral("TKAVV_MuseumSystemSak.Ansvarlig")),
                &items);
            if (QComboBox *box = Combo(QStringLiteral("ansvarlig")))
                box->addItems(items);
            m_responsibleFilled = true;
        } catch (const EKavAbort &) {
            throw;
        } catch (const std::exception &e) {
            // Other errors are shown and the viewer carries on, so the case row below is still
            // opened with an empty responsible list.
            ShowInitProblem(e);
        }
    }
    OpenDataSak();
}

void TKAVV_MuseumSystemSak::CreateNewObject(QString &ObjectID)
{
    QVariant id;
    m_package->NEW_SAK(id);
    // A null id means the server gave no number, and the new object is refused.
    if (id.isNull())
        throw EKavError(QStringLiteral("Serveren ga ikke noe nytt saksnummer"));
    // The number is returned in decimal text; the server has already inserted the row.
    ObjectID = QString::number(id.toLongLong());
    if (QPlainTextEdit *objects = Memo(QStringLiteral("gjenstander")))
        objects->setFocus();
}

} // namespace kav
