/*
 * Builds the report entries of a window's menu and runs them. Each TKavReportAction holds one
 * report, one format and a row selection, looks up the format's stylesheet once when it is made,
 * and shows its text as a caption. When triggered, it asks the window's provider for the chosen
 * rows or all rows, runs KavRunReport and passes the result to the installed viewer.
 * KavInstallReportPrintPreview installs that viewer as the HTML print preview.
 */
#include "Lib/Skjemasystem/Control/KAV_ReportMenus.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Skjemasystem/Control/F_KAV_HTMLPrint.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"

#include <QMenu>

namespace kav {

namespace {

// Uses the stylesheet's display name, or else the format's stylesheet name. For example, title
// "T", display name "D", format "XHTML" and chosen rows give "T  [D, XHTML]  (markerte)".
QString captionOf(const IKavReportPtr &Report, const IKavReportFormatPtr &Format,
                  const IKavReportStylesheetPtr &Stylesheet, bool AllRows)
{
    QString shown = Stylesheet ? Stylesheet->GetDisplayName() : QString();
    if (shown.isEmpty())
        shown = Format->GetStylesheetName();
    return Report->GetTitle() + QStringLiteral("  [") + shown + QStringLiteral(", ") +
           Format->GetName() + QStringLiteral("]  ") +
           (AllRows ? QStringLiteral("(alle)") : QStringLiteral("(markerte)"));
}

void showError(const QString &Text)
{
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, Text));
}

} // namespace

TKavReportAction::TKavReportAction(QObject *Owner,
                                   const std::shared_ptr<IKavTableObjectIteratorProvider> &Provider,
                                   IKavDBServicesPtr DBServices, bool AllRows,
                                   IKavReportFormatPtr Format, IKavReportPtr Report)
    : QAction(Owner), m_report(std::move(Report)), m_format(std::move(Format)),
      m_dbServices(std::move(DBServices)), m_provider(Provider), m_allRows(AllRows)
{
    KAV_ASSERT(Owner, "TKavReportAction.Create: no owner");
    KAV_ASSERT(Provider, "TKavReportAction.Create: no row provider");
    KAV_ASSERT(m_dbServices, "TKavReportAction.Create: no database services");
    KAV_ASSERT(m_format, "TKavReportAction.Create: no format");
    KAV_ASSERT(m_report, "TKavReportAction.Create: no report");
    // The lookup is made only when the format names a stylesheet and the model, catalogue and
    // stylesheet cache are all present; otherwise m_stylesheet stays null. FindStylesheet may
    // query the database the first time a name is asked for.
    if (!m_format->GetStylesheetName().isEmpty()) {
        if (IKAVMetaData *model = m_report->GetObjectType()->GetMetaData())
            if (const IKavReportsPtr reports = model->GetReports())
                if (const IKavReportStylesheetsPtr stylesheets = reports->GetStylesheets())
                    m_stylesheet = stylesheets->FindStylesheet(m_format->GetStylesheetName());
    }
    setText(captionOf(m_report, m_format, m_stylesheet, m_allRows));
    setEnabled(true);
    connect(this, &QAction::triggered, this, &TKavReportAction::runReportShowingErrors);
}

void TKavReportAction::RunReport()
{
    // The provider is held weakly, so the window's rows must still exist when the action runs.
    const std::shared_ptr<IKavTableObjectIteratorProvider> provider = m_provider.lock();
    KAV_ASSERT(provider, "TKavReportAction.RunReport: the window's rows are gone");
    // m_allRows chooses between the chosen rows and every row of the result.
    const IKavTableObjectIteratorPtr objects = provider->GetObjectIterator(m_allRows);
    KAV_ASSERT(objects, "TKavReportAction.RunReport: no objects");
    KavShowReportResult(KavRunReport(m_report, m_format, m_dbServices, objects));
}

void TKavReportAction::runReportShowingErrors()
{
    // Failures of RunReport reach the second callable, which shows their text in an error dialog.
    KavGuarded([this] { RunReport(); },
               [](const std::exception &e) { showError(KavErrorText(e)); });
}

void AddReportMenuItems(const IKavReportsForObjectTypePtr &Reports, QMenu *Parent,
                        const std::shared_ptr<IKavTableObjectIteratorProvider> &Provider)
{
    KAV_ASSERT(Reports, "AddReportMenuItems: no reports");
    KAV_ASSERT(Parent, "AddReportMenuItems: no menu");
    if (Reports->GetCount() == 0)
        return;
    Parent->menuAction()->setVisible(true);
    // One database services object, taken from the object type, is shared by every action built
    // here.
    const IKavDBServicesPtr services = Reports->GetObjectType()->GetDBServices();
    // The first pass adds the chosen-rows actions and the second adds the all-rows actions after a
    // separator.
    for (const bool allRows : {false, true}) {
        if (allRows)
            Parent->addSeparator();
        for (int r = 0; r < Reports->GetCount(); ++r) {
            const IKavReportPtr report = Reports->GetReport(r);
            const IKavReportFormatsPtr formats = report->GetFormats();
            for (int f = 0; f < formats->GetCount(); ++f) {
                const IKavReportFormatPtr format = formats->GetFormat(f);
                Parent->addAction(
                    new TKavReportAction(Parent, Provider, services, allRows, format, report));
            }
        }
    }
}

void KavInstallReportPrintPreview()
{
    KavSetReportViewer([](const QString &HTML, std::optional<bool> Landscape, double MarginTop) {
        const IKavHTMLPrintArgsPtr args = KavCreateHTMLPrintArgs();
        args->SetHTML(HTML);
        args->SetMarginTop(MarginTop);
        // When the stylesheet gives no orientation, the print arguments keep their own default.
        if (Landscape)
            args->SetOrientation(*Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        KavPrintHTML(args);
    });
}

} // namespace kav
