/*
 * Builds the HTML viewer frame: two tool bars above a TKavObjectViewHTML, with actions for
 * previous, next, font and print. InitForTable stores the meta controller and table id and sets
 * the action texts. BrowserAssigned passes those values and the database services to the view.
 * ShowObject hands each non-empty id to the view, which loads its page.
 */
#include "Viewers/Felles/Fra_ViewHTML.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Viewers/Felles/KAV_ObjectHTML.h"

#include <QAction>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace kav {

namespace {

// "Short|long": the tool tip, then the status-bar text.
void setHint(QAction *Action, const QString &Hint)
{
    // For "Forrige|Vis forrige fra søkeresultat" the tool tip is "Forrige" and the status tip is
    // the rest; without a bar, both get the whole text.
    const int bar = Hint.indexOf(QLatin1Char('|'));
    Action->setToolTip(bar < 0 ? Hint : Hint.left(bar));
    Action->setStatusTip(bar < 0 ? Hint : Hint.mid(bar + 1));
}

} // namespace

TKavViewHTML::TKavViewHTML(QWidget *Owner) : TKavObjectViewerFrame(Owner, staticMetaObject)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bars = new QHBoxLayout;
    bars->setContentsMargins(0, 0, 0, 0);
    m_toolBar1 = new QToolBar(this);
    m_toolBar1->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar2 = new QToolBar(this);
    m_toolBar2->setObjectName(QStringLiteral("ToolBar2"));
    bars->addWidget(m_toolBar1);
    bars->addWidget(m_toolBar2);
    bars->addStretch();
    layout->addLayout(bars);

    m_view = new TKavObjectViewHTML(this);
    m_view->setObjectName(QStringLiteral("KavObjectViewHTML"));
    layout->addWidget(m_view, 1);

    m_previous = new QAction(this);
    m_previous->setObjectName(QStringLiteral("ActionPrevious"));
    m_previous->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_next = new QAction(this);
    m_next->setObjectName(QStringLiteral("ActionNext"));
    m_next->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    m_font = new QAction(this);
    m_font->setObjectName(QStringLiteral("ActionFont"));
    m_print = new QAction(this);
    m_print->setObjectName(QStringLiteral("ActionPrint"));

    // Four places kept for buttons to come, inactive.
    for (int i = 0; i < 4; ++i) {
        // Four hidden, disabled actions sit ahead of previous and next on the first tool bar.
        QAction *placeholder = m_toolBar1->addAction(QString());
        placeholder->setEnabled(false);
        placeholder->setVisible(false);
    }
    m_toolBar1->addAction(m_previous);
    m_toolBar1->addAction(m_next);
    m_toolBar2->addAction(m_font);
    m_toolBar2->addAction(m_print);

    // Previous and next do nothing while no browser is assigned.
    connect(m_previous, &QAction::triggered, this, [this] {
        if (auto browser = GetBrowser())
            browser->PreviousObject(false);
    });
    connect(m_next, &QAction::triggered, this, [this] {
        if (auto browser = GetBrowser())
            browser->NextObject(false);
    });
    connect(m_font, &QAction::triggered, m_view, &TKavObjectViewHTML::ChooseFont);
    // A print failure is shown as an error dialog instead of leaving the slot as an exception.
    connect(m_print, &QAction::triggered, this, [this] {
        try {
            m_view->PrintDocument();
        } catch (const EKavError &e) {
            presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
        }
    });
    // No browser exists yet, so previous and next start disabled.
    updateActions();
}

void TKavViewHTML::InitForTable(TKAV_MetaController *MetaController, int TableID)
{
    TKavObjectViewerFrame::InitForTable(MetaController, TableID);
    // These are kept for BrowserAssigned, which hands them to the view; before InitForTable they
    // are null and 0.
    m_metaController = MetaController;
    m_tableId = TableID;
    m_objectId.clear();
    m_previous->setText(QStringLiteral("Forrige"));
    setHint(m_previous, QStringLiteral("Forrige|Vis forrige fra søkeresultat"));
    m_next->setText(QStringLiteral("Neste"));
    setHint(m_next, QStringLiteral("Neste|Vis neste fra søkeresultat"));
    m_font->setText(QStringLiteral("Skrifttype"));
    setHint(m_font, QStringLiteral("Skrifttype|Velg standard skrifttype og størrelse"));
    m_print->setText(QStringLiteral("Skriv ut..."));
    setHint(m_print, QStringLiteral("Skriv ut|Send innholdet til skriver"));
}

void TKavViewHTML::BrowserAssigned()
{
    TKavObjectViewerFrame::BrowserAssigned();
    // Services may be null; the view then gets the null pointer.
    const IKavDBServicesPtr services = GetDBServices();
    if (services)
        services->AssignConnectionToAll(this);
    m_view->SetDBServices(services);
    m_view->SetMetaController(m_metaController);
    m_view->SetTableID(m_tableId);
    // Assigning a browser is what enables previous and next.
    updateActions();
}

void TKavViewHTML::updateActions()
{
    const bool browsing = GetBrowser() != nullptr;
    m_previous->setEnabled(browsing);
    m_next->setEnabled(browsing);
}

void TKavViewHTML::ShowObject(const QString &ObjectID,
                              std::shared_ptr<IKAVObjectViewerArgument> Argument)
{
    Q_UNUSED(Argument);
    // The enabled state is refreshed on every object, because the browser can change between
    // calls.
    updateActions();
    m_objectId = ObjectID;
    // An empty id leaves the view's last page in place; only the stored id is emptied.
    if (!ObjectID.isEmpty())
        m_view->SetPrimaryKey(ObjectID);
}

void TKavViewHTML::ClearObject(bool CreateNew)
{
    Q_UNUSED(CreateNew);
    // Only the id is forgotten; the view keeps its page.
    m_objectId.clear();
}

} // namespace kav
