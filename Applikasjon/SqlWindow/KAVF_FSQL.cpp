#include "Applikasjon/SqlWindow/KAVF_FSQL.h"

#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Services/KavWorker.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace kav {

TKAVFormSQL *TKAVFormSQL::Open(QWidget *Owner, const std::optional<LogonData> &Logon)
{
    auto *form = new TKAVFormSQL(Owner);
    form->logOn(Logon);
    form->show();
    return form;
}

TKAVFormSQL::TKAVFormSQL(QWidget *parent)
    : QWidget(parent), m_session(std::make_shared<PgSession>())
{
    m_memo = new QPlainTextEdit(this);
    m_grid = new KavGrid(this);
    m_toolBar = new QToolBar(this);
    m_statusBar = new QStatusBar(this);
    for (auto &panel : m_panels)
        panel = new QLabel(this);
    m_actionRun = new QAction(QStringLiteral("Utfør"), this);
    m_actionStop = new QAction(QStringLiteral("Stopp"), this);
    m_actionCommit = new QAction(QStringLiteral("Lagre endringer"), this);
    m_actionRollback = new QAction(QStringLiteral("Forkast endringer"), this);
    m_actionClear = new QAction(QStringLiteral("Tøm spørring"), this);
}

TKAVFormSQL::~TKAVFormSQL() = default;

void TKAVFormSQL::ActionRunExecute() {}
void TKAVFormSQL::ActionStopExecute() {}
void TKAVFormSQL::ActionCommitExecute() {}
void TKAVFormSQL::ActionRollbackExecute() {}
void TKAVFormSQL::ActionClearExecute()
{
    m_memo->clear();
}
void TKAVFormSQL::UpdateActions() {}
QString TKAVFormSQL::MessageText() const
{
    return m_panels[0]->text();
}
QString TKAVFormSQL::ErrorText() const
{
    return m_panels[2]->text();
}
void TKAVFormSQL::closeEvent(QCloseEvent *event)
{
    event->accept();
}
void TKAVFormSQL::logOn(const std::optional<LogonData> &) {}
void TKAVFormSQL::runQuery(const QString &, bool) {}
void TKAVFormSQL::runStatement(const QString &, bool) {}
void TKAVFormSQL::finishRun() {}
void TKAVFormSQL::showError(const QString &text)
{
    m_panels[2]->setText(text);
}
void TKAVFormSQL::showMessage(const QString &text)
{
    m_panels[0]->setText(text);
}

} // namespace kav
