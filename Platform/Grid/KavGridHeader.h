#pragma once

// The grid's column headers: a click sorts (in group mode), a drag takes
// the column to the group panel. Internal to the grid.

#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QPoint>
#include <QSize>
#include <QString>

namespace kav {

class KavGrid;

class KavGridHeader : public QHeaderView
{
public:
    explicit KavGridHeader(KavGrid *grid);

protected:
    void mousePressEvent(QMouseEvent *e) override;

    void mouseMoveEvent(QMouseEvent *e) override;

    void mouseReleaseEvent(QMouseEvent *e) override;

    // A section's size for its caption, measured once per caption: every
    // new set of rows (a viewer's "Neste" shows a dozen grids anew) resets
    // the header, which then measured each caption again, shaping its text,
    // for the same captions. Measured anew in another font or style.
    QSize sectionSizeFromContents(int logicalIndex) const override;

    void changeEvent(QEvent *e) override;

private:
    // By caption, with and without the room of a sort indicator.
    mutable QHash<QString, QSize> m_measured[2];
    mutable QFont m_measuredFont;
    mutable const QStyle *m_measuredStyle = nullptr;

    KavGrid *m_grid;
    QPoint m_pressPos;
    int m_pressed = -1;
    bool m_dragged = false;
};

} // namespace kav
