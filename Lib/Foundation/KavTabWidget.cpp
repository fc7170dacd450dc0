/*
 * Intercepts layout requests. While the widget is visible, a request is answered only with
 * updateGeometry, so the parent layout learns of a new size hint. The stock handling runs instead
 * when placesChange finds the tab bar, the page stack or a corner widget away from the rectangle
 * the current style would give it.
 */
#include "Lib/Foundation/KavTabWidget.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace kav {

bool KavTabWidget::event(QEvent *event)
{
    // A hidden widget always takes the stock path.
    if (event->type() == QEvent::LayoutRequest && isVisible() && !placesChange()) {
        updateGeometry();
        return true;
    }
    return QTabWidget::event(event);
}

bool KavTabWidget::placesChange() const
{
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    const auto at = [&](QStyle::SubElement element) {
        return style()->subElementRect(element, &option, this);
    };
    if (tabBar()->geometry() != at(QStyle::SE_TabWidgetTabBar))
        return true;
    // The pages' stack is the parent of every page.
    if (const QWidget *page = currentWidget();
        page && page->parentWidget() &&
        page->parentWidget()->geometry() != at(QStyle::SE_TabWidgetTabContents))
        return true;
    const QWidget *left = cornerWidget(Qt::TopLeftCorner);
    const QWidget *right = cornerWidget(Qt::TopRightCorner);
    // A missing corner widget counts as in place.
    return (left && left->geometry() != at(QStyle::SE_TabWidgetLeftCorner)) ||
           (right && right->geometry() != at(QStyle::SE_TabWidgetRightCorner));
}

} // namespace kav
