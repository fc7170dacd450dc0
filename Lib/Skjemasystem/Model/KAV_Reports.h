#pragma once

// The report catalogue of a model: reports offered on rows of tables, run
// through server-side stylesheets. The model makes one and initialises it
// while it loads.
//
// What reports exist is data (schema kav_metadata): RAPPORT__RAPPORT (name,
// title, the statement that makes the report), RAPPORT__RAPPORT_OBJEKTTYPE
// (for which tables), RAPPORT__RAPPORT_MED_FORMAT and RAPPORT__FORMAT (its
// formats, each with a stylesheet) and RAPPORT__STYLESHEET. A report runs on
// a session of its own: its statement gets the chosen ids as a text array and
// answers the page; the format's stylesheet, unless it is "Identitet",
// transforms it on the server (kav_rapport.apply_stylesheet1). The XHTML is
// then shown in the print preview.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kav {

class TKavMetaData_Table;

class IKavReportFormat
{
public:
    virtual ~IKavReportFormat() = default;
    virtual QString GetName() const = 0;
    // May be empty.
    virtual QString GetStylesheetName() const = 0;
};
using IKavReportFormatPtr = std::shared_ptr<IKavReportFormat>;

class IKavReportFormats
{
public:
    virtual ~IKavReportFormats() = default;
    virtual int GetCount() const = 0;
    virtual IKavReportFormatPtr GetFormat(int Index) const = 0;
    // Appends a format for each row of SQL (columns FORMATNAVN, STYLESHEETNAVN).
    virtual void LoadFromSQL(const IKavDBServicesPtr &DBServices, const SqlStatement &SQL) = 0;
};
using IKavReportFormatsPtr = std::shared_ptr<IKavReportFormats>;

class IKavReport
{
public:
    virtual ~IKavReport() = default;
    virtual QString GetName() const = 0;
    virtual QString GetTitle() const = 0;
    // The report's statement, read on first request. A failed read is not
    // kept (the next request reads again); a report without one raises.
    virtual QString GetImplementation() = 0;
    virtual IKavReportFormatsPtr GetFormats() const = 0;
    // The table the report was loaded for (asserted).
    virtual TKavMetaData_Table *GetObjectType() const = 0;
};
using IKavReportPtr = std::shared_ptr<IKavReport>;

// The reports offered for rows of one table.
class IKavReportsForObjectType
{
public:
    virtual ~IKavReportsForObjectType() = default;
    virtual TKavMetaData_Table *GetObjectType() const = 0;
    // Reads the reports of the table and their formats.
    virtual void Load() = 0;
    virtual int GetCount() const = 0;
    virtual IKavReportPtr GetReport(int Index) const = 0;
};
using IKavReportsForObjectTypePtr = std::shared_ptr<IKavReportsForObjectType>;

class IKavReportStylesheet
{
public:
    virtual ~IKavReportStylesheet() = default;
    // The name as asked for.
    virtual QString GetName() const = 0;
    virtual QString GetDisplayName() const = 0;
    virtual QString GetURL() const = 0;
    virtual bool GetLandscape() const = 0;
};
using IKavReportStylesheetPtr = std::shared_ptr<IKavReportStylesheet>;

// Stylesheets by name, each looked up once per model (absence included).
class IKavReportStylesheets
{
public:
    virtual ~IKavReportStylesheets() = default;
    // Null when the database has no stylesheet of that name (compared
    // without regard to case).
    virtual IKavReportStylesheetPtr FindStylesheet(const QString &Name) = 0;
};
using IKavReportStylesheetsPtr = std::shared_ptr<IKavReportStylesheets>;

class IKavReports
{
public:
    virtual ~IKavReports() = default;
    // Once per catalogue, with the model's database services.
    virtual void Initialize(const IKavDBServicesPtr &DBServices) = 0;
    // The stylesheet cache (null before Initialize).
    virtual IKavReportStylesheetsPtr GetStylesheets() const = 0;
    // The reports of the table, loaded on the first request and kept.
    virtual IKavReportsForObjectTypePtr GetReportsForObjectType(TKavMetaData_Table *Table) = 0;
    // The session the stylesheets are applied on (the model's; asserted).
    virtual IKavDBServicesPtr GetSession() const = 0;
};

using IKavReportsPtr = std::shared_ptr<IKavReports>;

// The report catalogue a new model owns when nothing else is asked for: it
// knows no reports, warns in the trace when initialised and raises an
// internal error when asked for a table's reports (the meta controller gives
// its models the real one).
IKavReportsPtr KavCreateReports();

// The classes of that empty catalogue; fakes in tests derive from them.
class TKavEmptyReportsForObjectType : public IKavReportsForObjectType
{
public:
    explicit TKavEmptyReportsForObjectType(TKavMetaData_Table *Table) : m_table(Table) {}
    TKavMetaData_Table *GetObjectType() const override { return m_table; }
    void Load() override {}
    int GetCount() const override { return 0; }
    IKavReportPtr GetReport(int Index) const override;

private:
    TKavMetaData_Table *m_table;
};

class TKavEmptyReports : public IKavReports
{
public:
    void Initialize(const IKavDBServicesPtr &DBServices) override;
    IKavReportStylesheetsPtr GetStylesheets() const override { return nullptr; }
    IKavReportsForObjectTypePtr GetReportsForObjectType(TKavMetaData_Table *Table) override;
    IKavDBServicesPtr GetSession() const override;

private:
    IKavDBServicesPtr m_dbServices;
};

} // namespace kav
