#pragma once

// A stacked-panel control shows one of several child panels at a time, all
// in the same place, like the pages of a notebook without tabs. The panels
// keep an order from back to front; the front one is the active panel, the
// only one shown and enabled.

#include <QList>
#include <QPointer>
#include <QStackedWidget>

namespace kav {

class TKavStackedPanel;

class TKavStackedPanelControl : public QStackedWidget
{
    Q_OBJECT

public:
    explicit TKavStackedPanelControl(QWidget *Parent = nullptr);
    ~TKavStackedPanelControl() override;

    // The active panel; null when the control holds no panel.
    TKavStackedPanel *ActivePanel() const;
    // Hides and disables every other panel and brings Value (when it is one
    // of this control's panels) to the front. Null, or a panel of another
    // control, makes the front panel active when there is no active one.
    void SetActivePanel(TKavStackedPanel *Value);
    // With at least two panels: sends the active panel to the back and
    // makes the new front panel active.
    void NextPanel();

    // The panels from back to front.
    QList<TKavStackedPanel *> Panels() const;
    int PanelCount() const;

private:
    friend class TKavStackedPanel;
    // A panel joined this control (it becomes the active one) or left it.
    void panelAdded(TKavStackedPanel *Panel);
    void panelRemoved(TKavStackedPanel *Panel);
    void makeActive(TKavStackedPanel *Panel);
    void pruneOrder();

    // Back to front.
    QList<QPointer<TKavStackedPanel>> m_order;
    QPointer<TKavStackedPanel> m_active;
};

class TKavStackedPanel : public QWidget
{
    Q_OBJECT

public:
    // Control: the stacked-panel control the panel joins (may be null).
    explicit TKavStackedPanel(TKavStackedPanelControl *Control = nullptr);
    ~TKavStackedPanel() override;

    // It has a control and is that control's active panel.
    bool Active() const;
    // True makes it its control's active panel; false, when it is the active
    // panel, makes the control's back panel active.
    void SetActive(bool Value);

    TKavStackedPanelControl *StackedPanelControl() const { return m_control; }
    // Moves the panel to Control (null: no control). The new control makes
    // it active; the old one makes its back panel active.
    void SetStackedPanelControl(TKavStackedPanelControl *Control);

private:
    friend class TKavStackedPanelControl;
    QPointer<TKavStackedPanelControl> m_control;
};

} // namespace kav
