/*
 * Holds the report catalogue and runs reports. For each table, TKavReportsForObjectType loads its
 * reports and each report's formats, and TKavReports caches these per table. TKavReportStylesheets
 * caches stylesheet lookups by lowercased name. KavRunReport reads a report's SQL, fills in its
 * placeholders, collects the chosen object ids and runs the query on a cloned session. It then has
 * the server either check the result as a page or transform it with the stylesheet.
 * KavShowReportResult hands the result to the viewer set through KavSetReportViewer, which must be
 * installed first. TKavReports::Initialize must run, once, before its session or stylesheets are
 * used.
 */
#include "Lib/Skjemasystem/Control/KAV_Reports_Imp.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QScopeGuard>

namespace kav {

namespace {

// One viewer for the whole process. It is empty until KavSetReportViewer is called.
KavReportViewer &reportViewer()
{
    static KavReportViewer viewer;
    return viewer;
}

// Case-insensitive, so "identitet" also counts.
bool isIdentity(const QString &StylesheetName)
{
    return StylesheetName.compare(QLatin1String("Identitet"), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------- formats

IKavReportFormatPtr TKavReportFormats::GetFormat(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_items.size(),
               QStringLiteral("TKavReportFormats.GetFormat: index %1 out of range").arg(Index));
    return m_items.at(Index);
}

// Appends in the query's row order and never clears the list. The query object is freed when this
// function leaves.
void TKavReportFormats::LoadFromSQL(const IKavDBServicesPtr &DBServices, const SqlStatement &SQL)
{
    KAV_ASSERT(DBServices, "TKavReportFormats.LoadFromSQL: no database services");
    const std::unique_ptr<DbQuery> rows = DBServices->OpenDataSet(SQL);
    for (; !rows->Eof(); rows->Next())
        m_items.append(std::make_shared<TKavReportFormat>(
            rows->Field(QStringLiteral("Formatnavn")).toString(),
            rows->Field(QStringLiteral("Stylesheetnavn")).toString()));
}

// ---------------------------------------------------------------- report

TKavReport::TKavReport(TKavMetaData_Table *Table, QString Name, QString Title)
    : m_name(std::move(Name)), m_title(std::move(Title)), m_table(Table),
      m_formats(std::make_shared<TKavReportFormats>())
{
    // Only asserted after the members are initialised; the formats list always exists.
    KAV_ASSERT(Table, "TKavReport.Create: no table");
}

TKavMetaData_Table *TKavReport::GetObjectType() const
{
    KAV_ASSERT(m_table, "TKavReport.GetObjectType: no table");
    return m_table;
}

// The implementation is read from the database on the first call only; later calls reuse the
// stored text.
QString TKavReport::GetImplementation()
{
    if (!m_implementationRead) {
        // Kept only once read: a failed read is asked again next time.
        const IKavDBServicesPtr services = GetObjectType()->GetDBServices();
        KAV_ASSERT(services, "TKavReport.GetImplementation: no database services");
        m_implementation = services->SelectString(
            SqlStatement(QStringLiteral("select implementasjon from kav_metadata.rapport__rapport "
                                        "where rapportnavn=:navn"),
                         QStringLiteral("TKavReport.GetImplementation"))
                .bind(QStringLiteral("navn"), m_name),
            QString());
        m_implementationRead = true;
    }
    // Checked on every call, so a blank implementation that was cached still throws each time.
    if (m_implementation.trimmed().isEmpty())
        throw EKavError(
            QStringLiteral("Rapporten %1 har ingen implementasjon i databasen.").arg(m_name));
    return m_implementation;
}

// ---------------------------------------------------------------- reports of a table

TKavReportsForObjectType::TKavReportsForObjectType(TKavMetaData_Table *Table) : m_table(Table)
{
    KAV_ASSERT(Table, "TKavReportsForObjectType.Create: no table");
}

// Reports come sorted by rapportnavn. Each report then loads its formats in sorteringsnr order
// with its own query.
void TKavReportsForObjectType::Load()
{
    const IKavDBServicesPtr services = m_table->GetDBServices();
    KAV_ASSERT(services, "TKavReportsForObjectType.Load: no database services");
    const std::unique_ptr<DbQuery> rows = services->OpenDataSet(
        SqlStatement(
            QStringLiteral(
                "select t.rapportnavn, t.tittel from kav_metadata.rapport__rapport t, "
                "kav_metadata.rapport__rapport_objekttype rop where t.rapportnavn=rop.rapportnavn "
                "and rop.tabell_id=:tabell_id order by t.rapportnavn"),
            QStringLiteral("TKavReportsForObjectType.Load"))
            .bind(QStringLiteral("tabell_id"), m_table->TableID()));
    for (; !rows->Eof(); rows->Next()) {
        auto report = std::make_shared<TKavReport>(
            m_table, rows->Field(QStringLiteral("RAPPORTNAVN")).toString(),
            rows->Field(QStringLiteral("TITTEL")).toString());
        // The report is appended before its formats load. A failing format query leaves it in the
        // list with the formats read so far.
        m_items.append(report);
        report->GetFormats()->LoadFromSQL(
            services,
            SqlStatement(
                QStringLiteral(
                    "select f.formatnavn, rf.stylesheetnavn from "
                    "kav_metadata.rapport__rapport_med_format rf, kav_metadata.rapport__format f "
                    "where rf.rapportnavn=:rapportnavn and rf.formatnavn=f.formatnavn "
                    "order by f.sorteringsnr"),
                QStringLiteral("TKavReportsForObjectType.Load"))
                .bind(QStringLiteral("rapportnavn"), report->GetName()));
    }
}

IKavReportPtr TKavReportsForObjectType::GetReport(int Index) const
{
    KAV_ASSERT(
        Index >= 0 && Index < m_items.size(),
        QStringLiteral("TKavReportsForObjectType.GetReport: index %1 out of range").arg(Index));
    return m_items.at(Index);
}

// ---------------------------------------------------------------- stylesheets

TKavReportStylesheets::TKavReportStylesheets(IKavDBServicesPtr DBServices)
    : m_dbServices(std::move(DBServices))
{
    KAV_ASSERT(m_dbServices, "TKavReportStylesheets.Create: no database services");
}

// The cache maps the lowercased name to an index into m_stylesheets, or to -1 for a name that was
// not found. Repeat lookups, found or not, make no further query. For example, "Liste" and then
// "LISTE" run one query and return the same object. m_lookups counts the queries.
IKavReportStylesheetPtr TKavReportStylesheets::FindStylesheet(const QString &Name)
{
    const QString key = Name.toLower();
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return *it < 0 ? nullptr : m_stylesheets.at(*it);
    ++m_lookups;
    const QVariant row = m_dbServices->SelectRow(
        SqlStatement(QStringLiteral(
                         "select display_navn, url, landskap from kav_metadata.rapport__stylesheet "
                         "where lower(navn)=lower(:navn)"),
                     QStringLiteral("TKavReportStylesheets.FindStylesheet"))
            .bind(QStringLiteral("navn"), Name));
    if (row.isNull()) {
        m_cache.insert(key, -1);
        return nullptr;
    }
    const QVariantList values = row.toList();
    auto stylesheet = std::make_shared<TKavReportStylesheet>(
        Name, values.value(0).toString(), values.value(1).toString(),
        values.value(2).toString() == QLatin1String("1"));
    m_stylesheets.append(stylesheet);
    m_cache.insert(key, int(m_stylesheets.size()) - 1);
    return stylesheet;
}

// ---------------------------------------------------------------- catalogue

void TKavReports::Initialize(const IKavDBServicesPtr &DBServices)
{
    KAV_ASSERT(DBServices, "TKavReports.Initialize: no database services");
    // May run only once per catalogue. It creates the stylesheet cache on the services it is
    // given.
    KAV_ASSERT(!m_session, "TKavReports.Initialize: initialised already");
    m_stylesheets = std::make_shared<TKavReportStylesheets>(DBServices);
    m_session = DBServices;
}

IKavReportsForObjectTypePtr TKavReports::GetReportsForObjectType(TKavMetaData_Table *Table)
{
    KAV_ASSERT(Table, "TKavReports.GetReportsForObjectType: no table");
    // Cached by table pointer. If Load throws, nothing is cached and the next call loads again.
    if (auto it = m_perTable.constFind(Table); it != m_perTable.constEnd())
        return *it;
    auto reports = std::make_shared<TKavReportsForObjectType>(Table);
    reports->Load();
    m_perTable.insert(Table, reports);
    return reports;
}

IKavDBServicesPtr TKavReports::GetSession() const
{
    KAV_ASSERT(m_session, "TKavReports.GetSession: not initialised");
    return m_session;
}

IKavReportsPtr KavNewReports()
{
    return std::make_shared<TKavReports>();
}

IKavReportsPtr KavGetReports()
{
    const IKAVMetaDataPtr model = KavCurrentMetaData();
    KAV_ASSERT(model, "KavGetReports: no metadata model");
    IKavReportsPtr reports = model->GetReports();
    KAV_ASSERT(reports, "KavGetReports: the model has no report catalogue");
    return reports;
}

// ---------------------------------------------------------------- running

QString KavPrepareReportSQL(const QString &Implementation, int TableID)
{
    // Placeholders are matched case-insensitively. Two of them become bind names, and the object
    // type id is written in as a number. For example, "= any([%ObjektIDListe%]) and
    // t=[%ObjektTypeID%]" with TableID 42 becomes "= any(:ObjektIDListe) and t=42".
    QString sql = Implementation;
    sql.replace(QStringLiteral("[%ObjektIDListe%]"), QStringLiteral(":ObjektIDListe"),
                Qt::CaseInsensitive);
    sql.replace(QStringLiteral("[%Resultatobjekt%]"), QStringLiteral(":ResultatObjekt"),
                Qt::CaseInsensitive);
    sql.replace(QStringLiteral("[%ObjektTypeID%]"), QString::number(TableID), Qt::CaseInsensitive);
    return sql;
}

QString KavTextArrayLiteral(const QStringList &Values)
{
    // Each value is double-quoted inside braces. Backslashes are doubled before quotes are
    // escaped, so the escapes added for quotes are not doubled again. For example, a and b"c give
    // {"a","b\"c"}, and an empty list gives {}.
    QString literal = QStringLiteral("{");
    for (int i = 0; i < Values.size(); ++i) {
        if (i > 0)
            literal += QLatin1Char(',');
        QString element = Values.at(i);
        element.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        element.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        literal += QLatin1Char('"') + element + QLatin1Char('"');
    }
    return literal + QLatin1Char('}');
}

QString KavApplyReportStylesheet(const QString &XML, const QString &StylesheetName)
{
    // The identity stylesheet returns the input unchanged without touching the database.
    if (isIdentity(StylesheetName))
        return XML;
    const IKavReportsPtr reports = KavGetReports();
    const IKavReportStylesheetsPtr stylesheets = reports->GetStylesheets();
    KAV_ASSERT(stylesheets, "KavApplyReportStylesheet: the report catalogue is not initialised");
    const IKavReportStylesheetPtr stylesheet = stylesheets->FindStylesheet(StylesheetName);
    if (!stylesheet)
        throw EKavError(QStringLiteral("Intern feil, fant ikke stylesheet for denne rapporten: ") +
                        StylesheetName);
    // The transform runs on the catalogue's session, not on the report's cloned one.
    return reports->GetSession()->SelectString(
        SqlStatement(
            QStringLiteral("select kav_rapport.apply_stylesheet1(:i_xml, :i_stylesheeturl)"),
            QStringLiteral("KavApplyReportStylesheet"))
            .bind(QStringLiteral("i_xml"), XML)
            .bind(QStringLiteral("i_stylesheeturl"), stylesheet->GetURL()),
        QString());
}

TKavReportResult KavRunReport(const IKavReportPtr &Report, const IKavReportFormatPtr &Format,
                              const IKavDBServicesPtr &DBServices,
                              const IKavTableObjectIteratorPtr &Objects)
{
    KAV_ASSERT(Report, "KavRunReport: no report");
    KAV_ASSERT(Format, "KavRunReport: no format");
    KAV_ASSERT(DBServices, "KavRunReport: no database services");
    KAV_ASSERT(Objects, "KavRunReport: no objects");
    const L1TraceBlock trace(QStringLiteral("TKavReportAction.RunReport ") + Report->GetName());

    // Only XHTML can be shown; nothing is run for another format.
    if (Format->GetName().compare(QLatin1String("XHTML"), Qt::CaseInsensitive) != 0)
        throw EKavError(
            QStringLiteral(
                "Rapportsystemet er ikke ferdig i denne versjonen av applikasjonen, formatet: ") +
            Format->GetName() +
            QStringLiteral(
                " er ennå ikke støttet. Muligens hjelper det å oppgradere til nyere versjon "
                "av applikasjonen."));

    TKavMetaData_Table *table = Report->GetObjectType();
    // GetImplementation throws when the report has no SQL, before any ids are collected.
    const QString sql = KavPrepareReportSQL(Report->GetImplementation(), table->TableID());

    QStringList ids;
    // The iterator is rewound first. Ids are kept as strings in iteration order.
    for (Objects->First(); !Objects->Eof(); Objects->Next()) {
        DebugWindow().Print(QStringLiteral("Count: %1").arg(ids.size()));
        ids.append(Objects->GetCurrentID());
    }

    // The report runs on a session of its own, which never keeps anything:
    // it is rolled back and released however the run ends.
    IKavDBServicesPtr clone = DBServices->Clone();
    KAV_ASSERT(clone, "KavRunReport: the database services gave no clone");
    // The guard runs on every exit, including the throws below. A failing rollback is only traced.
    const auto release = qScopeGuard([&clone] {
        try {
            clone->Rollback();
        } catch (const std::exception &e) {
            DebugWindow().Warning(
                QStringLiteral("KavRunReport: rollback of the report session failed: ") +
                KavErrorText(e));
        }
        // Drops this function's reference to the clone.
        clone.reset();
    });

    // ResultatObjekt is always bound as null.
    const QVariant value =
        clone->SelectVariant(SqlStatement(sql, QStringLiteral("TKavReportAction.RunReport"))
                                 .bind(QStringLiteral("ObjektIDListe"), KavTextArrayLiteral(ids))
                                 .bind(QStringLiteral("ResultatObjekt"), QVariant()),
                             QVariant());
    const QString text = value.toString();
    // A null value and an empty text both count as no result.
    if (value.isNull() || text.isEmpty())
        throw EKavError(
            QStringLiteral("Rapporten %1 ga ikke noe resultat.").arg(Report->GetName()));

    TKavReportResult result;
    const QString stylesheetName = Format->GetStylesheetName();
    if (stylesheetName.isEmpty() || isIdentity(stylesheetName)) {
        // Shown as it is: the server first makes sure it is a well-formed page.
        result.HTML = clone->SelectString(
            SqlStatement(QStringLiteral("select kav_rapport.check_document(:i_xml)"),
                         QStringLiteral("TKavReportAction.RunReport"))
                .bind(QStringLiteral("i_xml"), text),
            QString());
    } else {
        result.HTML = KavApplyReportStylesheet(text, stylesheetName);
    }
    // The stylesheet is attached only for its orientation. With no matching row it stays null.
    if (!stylesheetName.isEmpty()) {
        if (const IKavReportStylesheetsPtr stylesheets = KavGetReports()->GetStylesheets())
            result.Stylesheet = stylesheets->FindStylesheet(stylesheetName);
    }
    return result;
}

void KavSetReportViewer(KavReportViewer Viewer)
{
    // Replaces any viewer installed before.
    reportViewer() = std::move(Viewer);
}

void KavShowReportResult(const TKavReportResult &Result)
{
    // Raises an internal error when no viewer has been installed.
    if (!reportViewer())
        KavRaiseInternalError(QStringLiteral("Ingen visning av rapporter er installert."),
                              QStringLiteral("TKavReportAction.ShowReportResult"));
    // Left unset without a stylesheet, so the viewer chooses the orientation.
    std::optional<bool> landscape;
    if (Result.Stylesheet)
        landscape = Result.Stylesheet->GetLandscape();
    // 0.5 is passed as the viewer's top margin.
    reportViewer()(Result.HTML, landscape, 0.5);
}

} // namespace kav
