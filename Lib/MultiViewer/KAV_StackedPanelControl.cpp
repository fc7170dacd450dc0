/*
 * Keeps panels in m_order, a back-to-front list of QPointers, with m_active as the front one, kept
 * in step with the QStackedWidget's current widget. Panels join and leave through their own
 * SetStackedPanelControl and destructor, which call the friend methods panelAdded and
 * panelRemoved. SetActivePanel does the reordering, hiding and enabling. A freed panel leaves a
 * null QPointer, so the list is pruned before it is walked.
 */
#include "Lib/MultiViewer/KAV_StackedPanelControl.h"

namespace kav {

TKavStackedPanelControl::TKavStackedPanelControl(QWidget *Parent) : QStackedWidget(Parent) {}

TKavStackedPanelControl::~TKavStackedPanelControl()
{
    // The panels go with the widget; they need not tell a control that is
    // going away that they leave.
    for (const QPointer<TKavStackedPanel> &panel : std::as_const(m_order))
        if (panel)
            panel->m_control = nullptr;
    m_order.clear();
}

void TKavStackedPanelControl::pruneOrder()
{
    m_order.removeIf([](const QPointer<TKavStackedPanel> &P) { return P.isNull(); });
}

TKavStackedPanel *TKavStackedPanelControl::ActivePanel() const
{
    return m_active;
}

QList<TKavStackedPanel *> TKavStackedPanelControl::Panels() const
{
    QList<TKavStackedPanel *> result;
    for (const QPointer<TKavStackedPanel> &panel : m_order)
        if (panel)
            result.append(panel);
    return result;
}

int TKavStackedPanelControl::PanelCount() const
{
    return int(Panels().size());
}

void TKavStackedPanelControl::SetActivePanel(TKavStackedPanel *Value)
{
    // Pruned first so the loop below never dereferences a freed panel.
    pruneOrder();
    if (Value) {
        for (const QPointer<TKavStackedPanel> &panel : std::as_const(m_order))
            if (panel != Value) {
                panel->setEnabled(false);
                panel->hide();
            }
        // A panel of another control hides all of ours. With order [A,B], B active, and a foreign
        // C, both A and B are hidden, m_active stays B, and B is then shown again below.
        if (m_order.contains(Value))
            m_active = Value;
        if (!m_active && !m_order.isEmpty())
            m_active = m_order.last();
    } else if (!m_order.isEmpty()) {
        m_active = m_order.last();
    }
    if (!m_active)
        return;
    TKavStackedPanel *active = m_active;
    // To the front.
    m_order.removeAll(QPointer<TKavStackedPanel>(active));
    m_order.append(active);
    active->setEnabled(true);
    setCurrentWidget(active);
    active->show();
    active->update();
}

void TKavStackedPanelControl::makeActive(TKavStackedPanel *Panel)
{
    SetActivePanel(Panel);
}

void TKavStackedPanelControl::NextPanel()
{
    pruneOrder();
    if (m_order.size() < 2)
        return;
    // Example: [A,B,C] with C active becomes [C,A,B], and B is now active.
    TKavStackedPanel *back = m_active ? m_active.data() : m_order.last().data();
    m_order.removeAll(QPointer<TKavStackedPanel>(back));
    m_order.prepend(back);
    m_active = m_order.last();
    SetActivePanel(m_active);
}

void TKavStackedPanelControl::panelAdded(TKavStackedPanel *Panel)
{
    if (!m_order.contains(Panel))
        m_order.append(Panel);
    // QStackedWidget::addWidget reparents the panel into the stack.
    if (indexOf(Panel) < 0)
        addWidget(Panel);
    makeActive(Panel);
}

void TKavStackedPanelControl::panelRemoved(TKavStackedPanel *Panel)
{
    m_order.removeAll(QPointer<TKavStackedPanel>(Panel));
    pruneOrder();
    if (indexOf(Panel) >= 0)
        removeWidget(Panel);
    if (m_active != Panel)
        return;
    // The active panel left: the next one comes to the front.
    m_active = nullptr;
    if (!m_order.isEmpty())
        makeActive(m_order.last());
}

// ---------------------------------------------------------------------------

TKavStackedPanel::TKavStackedPanel(TKavStackedPanelControl *Control) : QWidget(nullptr)
{
    setContentsMargins(0, 0, 0, 0);
    if (Control)
        SetStackedPanelControl(Control);
}

TKavStackedPanel::~TKavStackedPanel()
{
    if (m_control) {
        TKavStackedPanelControl *control = m_control;
        m_control = nullptr;
        control->panelRemoved(this);
    }
}

bool TKavStackedPanel::Active() const
{
    return m_control && m_control->ActivePanel() == this;
}

void TKavStackedPanel::SetActive(bool Value)
{
    if (!m_control)
        return;
    if (Value) {
        m_control->SetActivePanel(this);
    } else if (Active()) {
        const QList<TKavStackedPanel *> panels = m_control->Panels();
        // panels.first() is the back panel; if this is the only panel, it simply stays active.
        m_control->SetActivePanel(panels.first());
    }
}

void TKavStackedPanel::SetStackedPanelControl(TKavStackedPanelControl *Control)
{
    if (Control == m_control)
        return;
    TKavStackedPanelControl *old = m_control;
    m_control = nullptr;
    if (old) {
        old->panelRemoved(this);
        // removeWidget only takes the panel out of the stack's layout; setParent detaches it from
        // the old control's widget tree.
        setParent(nullptr);
        const QList<TKavStackedPanel *> panels = old->Panels();
        // This overrides the front panel that panelRemoved picked with the back panel. Example:
        // leaving [A,B,C] as C makes A active, not B.
        if (!panels.isEmpty())
            old->SetActivePanel(panels.first());
    }
    m_control = Control;
    if (Control)
        Control->panelAdded(this);
}

} // namespace kav
