#pragma once

// The "Rapporter" menu of a window: an action per report and format, for the
// chosen rows and for all rows. An action runs its report (KavRunReport) and
// shows the XHTML in the print preview.

#include "Lib/Skjemasystem/Control/KAV_Reports_Imp.h"

#include <QAction>

#include <memory>

class QMenu;

namespace kav {

class TKavReportAction : public QAction
{
    Q_OBJECT

public:
    // Everything asserted. The action holds the provider weakly: it belongs
    // to the window, which outlives its menu.
    TKavReportAction(QObject *Owner,
                     const std::shared_ptr<IKavTableObjectIteratorProvider> &Provider,
                     IKavDBServicesPtr DBServices, bool AllRows, IKavReportFormatPtr Format,
                     IKavReportPtr Report);

    IKavReportPtr Report() const { return m_report; }
    IKavReportFormatPtr Format() const { return m_format; }
    bool AllRows() const { return m_allRows; }
    // The format's stylesheet, found when the action was made (may be null).
    IKavReportStylesheetPtr Stylesheet() const { return m_stylesheet; }

    // Runs the report and shows it; errors go to the caller.
    void RunReport();

private:
    // The action's trigger: runs the report, showing any error as a message.
    void runReportShowingErrors();

    IKavReportPtr m_report;
    IKavReportFormatPtr m_format;
    IKavDBServicesPtr m_dbServices;
    std::weak_ptr<IKavTableObjectIteratorProvider> m_provider;
    bool m_allRows;
    IKavReportStylesheetPtr m_stylesheet;
};

// Fills Parent (asserted with Reports) with the reports' actions: for each
// report and format one for the chosen rows, then a separator, then the same
// for all rows. With no report, Parent stays as it was; otherwise its menu
// entry becomes visible.
void AddReportMenuItems(const IKavReportsForObjectTypePtr &Reports, QMenu *Parent,
                        const std::shared_ptr<IKavTableObjectIteratorProvider> &Provider);

// Makes report results show in the print preview (the application does this
// at start-up).
void KavInstallReportPrintPreview();

} // namespace kav
