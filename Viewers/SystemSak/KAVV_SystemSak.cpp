/*
 * The system-case viewer builds its controls through the base class's Add helpers in the
 * constructor. It finishes setup in BrowserAssigned, after the base step, by setting captions,
 * action texts and pick lists, then opens the case row. New cases come from CreateNewObject, which
 * draws a number from the table's sequence and inserts the row. All SQL here names the table
 * through tableName, so statements follow the metadata table's schema.
 */
#include "Viewers/SystemSak/KAVV_SystemSak.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "Platform/SqlStatement.h"
#include "Viewers/Common/KavDatabaseActions.h"

#include <QComboBox>
#include <QDate>
#include <QPlainTextEdit>

namespace kav {

namespace {

// A field with no combo box is skipped, so a pick list for a missing control is dropped without an
// error.
void appendTo(QComboBox *Box, const QStringList &Items)
{
    if (Box)
        Box->addItems(Items);
}

} // namespace

// The call order sets the layout order: edits, combos and dates fill the form rows top-down, memos
// stack in the memo column, and the three comment groups sit side by side below.
TKAVV_SystemSak::TKAVV_SystemSak(QWidget *Owner) : TKavSystemSakViewerBase(Owner, staticMetaObject)
{
    AddEdit(QStringLiteral("saksnr"), QStringLiteral("SaksNr"));
    AddEdit(QStringLiteral("prioritering"), QStringLiteral("Prioritering"));
    AddCombo(QStringLiteral("status"), QStringLiteral("Status"));
    AddCombo(QStringLiteral("kategori"), QStringLiteral("Kategori"));
    AddCombo(QStringLiteral("ansvarlig"), QStringLiteral("Ansvarlig"));
    AddEdit(QStringLiteral("variant_av"), QStringLiteral("Variant av"));
    AddDate(QStringLiteral("innmeldtdato"), QStringLiteral("Innmeldt, dato"));
    AddDate(QStringLiteral("losningsdato"), QStringLiteral("Løsning, dato"));
    AddDate(QStringLiteral("statusdato"), QStringLiteral("Status, dato"),
            QStringLiteral("Dato for når status sist ble endret"));
    AddMemo(QStringLiteral("objekter"), QStringLiteral("Objekter"));
    AddMemo(QStringLiteral("beskrivelse"), QStringLiteral("Beskrivelse"));
    AddMemo(QStringLiteral("forslag"), QStringLiteral("Forslag"));
    AddMemo(QStringLiteral("losning"), QStringLiteral("Løsning"));
    AddCommentGroup(QStringLiteral("Kommentar, Bruker"), QStringLiteral("kommentar_bruker"),
                    QStringLiteral("kommentar_bruker_dato"));
    AddCommentGroup(QStringLiteral("Kommentar, Faglig"), QStringLiteral("kommentar_faglig"),
                    QStringLiteral("kommentar_faglig_dato"));
    AddCommentGroup(QStringLiteral("Kommentar, Utvikler"), QStringLiteral("kommentar_utvikler"),
                    QStringLiteral("kommentar_utvikler_dato"));
}

QString TKAVV_SystemSak::tableName() const
{
    TKavMetaData_Table *table = Table();
    KAV_ASSERT(table, "TKAVV_SystemSak: no meta table");
    // Yields the quoted table name, qualified by the metadata table's schema when it has one, so
    // every statement here targets the same table.
    return SqlNameInTableSchema(table->Name());
}

QString TKAVV_SystemSak::ResponsibleSql() const
{
    // "order by 1" sorts by the single selected column, giving an alphabetical list of the
    // distinct responsible parties.
    return QStringLiteral("select distinct(ansvarlig) from ") + tableName() +
           QStringLiteral(" order by 1");
}

QString TKAVV_SystemSak::StatusSql() const
{
    // "Bug" and "OK" are always offered, stored or not.
    return QStringLiteral("select distinct(status) from ") + tableName() +
           QStringLiteral(" union (select 'Bug') union (select 'OK') order by 1");
}

QString TKAVV_SystemSak::CategorySql() const
{
    return QStringLiteral("select distinct(kategori) from ") + tableName() +
           QStringLiteral(" order by 1");
}

void TKAVV_SystemSak::BrowserAssigned()
{
    // The base step runs first, so its action texts and action states are set before the guarded
    // steps.
    TKavSystemSakViewerBase::BrowserAssigned();
    try {
        captionsFromMetadata();
        DatabaseActions()->ApplyTexts();
        fillPickLists();
    } catch (const EKavAbort &) {
        // An abort is passed on unchanged; only other errors are turned into the init-problem
        // dialog.
        throw;
    } catch (const std::exception &e) {
        // After an error, the remaining guarded steps are skipped. For example, if a caption
        // lookup fails, the pick lists stay unfilled.
        ShowInitProblem(e);
    }
    // Outside the try block, so the case row opens even after an init problem, and any error from
    // the open reaches the caller.
    OpenDataSak();
}

void TKAVV_SystemSak::captionsFromMetadata()
{
    TKavMetaData_Table *table = Table();
    KAV_ASSERT(table, "TKAVV_SystemSak: no meta table");
    // These four fields take their captions from metadata: the three comment memos set their group
    // titles and "objekter" sets its label, as SetCaption chooses.
    for (const char *column :
         {"kommentar_bruker", "kommentar_faglig", "kommentar_utvikler", "objekter"}) {
        const QString field = QString::fromLatin1(column);
        const QString name = table->MustFindFieldByName(field)->GetDisplayName();
        // An empty display name keeps the caption given in the constructor.
        if (!name.isEmpty())
            SetCaption(field, name);
    }
}

void TKAVV_SystemSak::fillPickLists()
{
    const IKavDBServicesPtr services = GetDBServices();
    // Without services the lists keep whatever they already hold.
    if (!services)
        return;
    const auto fill = [&](const QString &Sql, const QString &Field) {
        QStringList items;
        services->SelectIntoStrings(SqlStatement(Sql, QStringLiteral("TKAVV_SystemSak.PickList")),
                                    &items);
        // Items are appended, so filling twice would list each value twice.
        appendTo(Combo(Field), items);
    };
    fill(ResponsibleSql(), QStringLiteral("ansvarlig"));
    fill(StatusSql(), QStringLiteral("status"));
    fill(CategorySql(), QStringLiteral("kategori"));
}

void TKAVV_SystemSak::CreateNewObject(QString &ObjectID)
{
    TKavMetaData_Table *table = Table();
    KAV_ASSERT(table, "TKAVV_SystemSak.CreateNewObject: no meta table");
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "TKAVV_SystemSak.CreateNewObject: no database services");
    auto oracle = std::dynamic_pointer_cast<IKavOracleDBServices>(services);
    KAV_ASSERT(oracle, "TKAVV_SystemSak.CreateNewObject: no sequences");
    // A blank or whitespace-only sequence name is refused before any number is drawn.
    if (table->Sequence().trimmed().isEmpty())
        throw EKavError(QStringLiteral("Tabellen %1 har ingen sekvens for nye saksnumre")
                            .arg(table->GetSQLName()));
    // The sequence hands every session its own number; the first case gets 1.
    const qint64 number = oracle->GetNextSequenceValue(table->Sequence());
    SqlStatement insert(
        QStringLiteral("INSERT INTO ") + tableName() +
            QStringLiteral(" (saksnr, innmeldtdato) VALUES (:saksnr, :innmeldtdato)"),
        QStringLiteral("TKAVV_SystemSak.CreateNewObject"));
    insert.bind(QStringLiteral("saksnr"), number);
    insert.bind(QStringLiteral("innmeldtdato"), QDate::currentDate());
    // The insert sets only the key and today's date; the other columns are left for the user to
    // fill in.
    services->ExecSQL(insert, true);
    // The new key is handed back as decimal text, for example 57 becomes "57".
    ObjectID = QString::number(number);
    // Focus goes to the objects memo when that control exists.
    if (QPlainTextEdit *objects = Memo(QStringLiteral("objekter")))
        objects->setFocus();
}

} // namespace kav
