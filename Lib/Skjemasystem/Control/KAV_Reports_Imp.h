#pragma once

// The report catalogue and the running of a report, without widgets. The
// "Rapporter" menu and its actions are in KAV_ReportMenus.h; the result is
// shown by the viewer installed with KavSetReportViewer (the print preview in
// the application).

#include "Lib/Skjemasystem/Model/KAV_Reports.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace kav {

class TKavReportFormat : public IKavReportFormat
{
public:
    TKavReportFormat(QString Name, QString StylesheetName)
        : m_name(std::move(Name)), m_stylesheetName(std::move(StylesheetName))
    {}
    QString GetName() const override { return m_name; }
    QString GetStylesheetName() const override { return m_stylesheetName; }

private:
    QString m_name;
    QString m_stylesheetName;
};

class TKavReportFormats : public IKavReportFormats
{
public:
    int GetCount() const override { return int(m_items.size()); }
    IKavReportFormatPtr GetFormat(int Index) const override;
    void LoadFromSQL(const IKavDBServicesPtr &DBServices, const SqlStatement &SQL) override;

private:
    QList<IKavReportFormatPtr> m_items;
};

class TKavReport : public IKavReport
{
public:
    // Table asserted.
    TKavReport(TKavMetaData_Table *Table, QString Name, QString Title);

    QString GetName() const override { return m_name; }
    QString GetTitle() const override { return m_title; }
    QString GetImplementation() override;
    IKavReportFormatsPtr GetFormats() const override { return m_formats; }
    TKavMetaData_Table *GetObjectType() const override;

private:
    QString m_name;
    QString m_title;
    QString m_implementation;
    bool m_implementationRead = false;
    TKavMetaData_Table *m_table;
    IKavReportFormatsPtr m_formats;
};

class TKavReportsForObjectType : public IKavReportsForObjectType
{
public:
    // Table asserted.
    explicit TKavReportsForObjectType(TKavMetaData_Table *Table);

    TKavMetaData_Table *GetObjectType() const override { return m_table; }
    void Load() override;
    int GetCount() const override { return int(m_items.size()); }
    IKavReportPtr GetReport(int Index) const override;

private:
    QList<IKavReportPtr> m_items;
    TKavMetaData_Table *m_table;
};

class TKavReportStylesheet : public IKavReportStylesheet
{
public:
    TKavReportStylesheet(QString Name, QString DisplayName, QString URL, bool Landscape)
        : m_name(std::move(Name)), m_displayName(std::move(DisplayName)), m_url(std::move(URL)),
          m_landscape(Landscape)
    {}
    QString GetName() const override { return m_name; }
    QString GetDisplayName() const override { return m_displayName; }
    QString GetURL() const override { return m_url; }
    bool GetLandscape() const override { return m_landscape; }

private:
    QString m_name;
    QString m_displayName;
    QString m_url;
    bool m_landscape;
};

class TKavReportStylesheets : public IKavReportStylesheets
{
public:
    // Services asserted.
    explicit TKavReportStylesheets(IKavDBServicesPtr DBServices);
    IKavReportStylesheetPtr FindStylesheet(const QString &Name) override;

    // How many times the database was asked (each name once).
    int Lookups() const { return m_lookups; }

private:
    IKavDBServicesPtr m_dbServices;
    QList<IKavReportStylesheetPtr> m_stylesheets;
    // Lower-case name -> index in m_stylesheets, or -1 for a name the database lacks.
    QHash<QString, int> m_cache;
    int m_lookups = 0;
};

class TKavReports : public IKavReports
{
public:
    void Initialize(const IKavDBServicesPtr &DBServices) override;
    IKavReportStylesheetsPtr GetStylesheets() const override { return m_stylesheets; }
    IKavReportsForObjectTypePtr GetReportsForObjectType(TKavMetaData_Table *Table) override;
    IKavDBServicesPtr GetSession() const override;

private:
    IKavReportStylesheetsPtr m_stylesheets;
    IKavDBServicesPtr m_session;
    QHash<const TKavMetaData_Table *, IKavReportsForObjectTypePtr> m_perTable;
};

// The real catalogue, for KavMetaDataServiceFactories::reports.
IKavReportsPtr KavNewReports();

// The catalogue of the current model (both asserted).
IKavReportsPtr KavGetReports();

// The implementation with its placeholders put in: [%ObjektIDListe%] becomes
// :ObjektIDListe, [%Resultatobjekt%] :ResultatObjekt and [%ObjektTypeID%]
// the table id, each without regard to case.
QString KavPrepareReportSQL(const QString &Implementation, int TableID);

// The ids as a PostgreSQL text-array value ("{"1","2"}"), every element quoted,
// to be bound as one parameter.
QString KavTextArrayLiteral(const QStringList &Values);

// The result with the stylesheet of that name applied on the server ("Identitet"
// or an empty name: the result itself). A name the database does not know
// raises "Intern feil, fant ikke stylesheet for denne rapporten: " + the name.
QString KavApplyReportStylesheet(const QString &XML, const QString &StylesheetName);

// What a run produced: the XHTML and the format's stylesheet (null when the
// format names none or one the database lacks).
struct TKavReportResult
{
    QString HTML;
    IKavReportStylesheetPtr Stylesheet;
};

// Runs the report for the objects on a clone of DBServices (rolled back and
// released at the end, whatever happens) and applies the format's
// stylesheet. All four asserted. Errors of the server reach the caller.
TKavReportResult KavRunReport(const IKavReportPtr &Report, const IKavReportFormatPtr &Format,
                              const IKavDBServicesPtr &DBServices,
                              const IKavTableObjectIteratorPtr &Objects);

// Shows a result: top margin 0.5 inch; with a stylesheet landscape or
// portrait as it says, without one the printer's orientation stays.
using KavReportViewer =
    std::function<void(const QString &HTML, std::optional<bool> Landscape, double MarginTop)>;
void KavSetReportViewer(KavReportViewer Viewer);
// Raises an internal error when no viewer is installed.
void KavShowReportResult(const TKavReportResult &Result);

} // namespace kav
