#pragma once

// A tab widget that lays out again only when its tab bar, pages or corner
// widgets would move.

#include <QTabWidget>

namespace kav {

// QTabWidget takes every layout request (a page's size hint changed: a tool
// button's action enabled, a layout pass below it) as a reason to place its
// tab bar and pages anew and repaint itself whole, and with it every control
// on its pages that does not paint its own background. A page's size hint
// does not move anything inside the tab widget, so here such a request is
// only passed on to the parent's layout; the tab widget's own layout runs
// when something in it would really move (a tab's caption, an icon, the
// style).
class KavTabWidget : public QTabWidget
{
public:
    explicit KavTabWidget(QWidget *parent = nullptr) : QTabWidget(parent) {}

protected:
    bool event(QEvent *event) override;

private:
    bool placesChange() const;
};

} // namespace kav
