/*
 * Places the anchored controls on each resize. Each edge of a control moves from its opening
 * position by its share of the width or height the window has gained, and then the Placed hook is
 * told the gain. Opening geometries are captured when Anchor is called, so a control must already
 * have its opening-size geometry when it is anchored.
 */
#include "app/WindowLayout.h"

#include <QWidget>
#include <QtGlobal>
#include <algorithm>

// Margins are zero because every control carries its own absolute position.
AnchorLayout::AnchorLayout(QWidget& window) : QLayout(&window), opening_(window.size()) {
    setContentsMargins(0, 0, 0, 0);
}

void AnchorLayout::Anchor(QWidget* control, Shares shares) {
    if (control != nullptr) {
        anchored_.push_back({control, control->geometry(), shares});
    }
}

// The item is deleted because the layout owns what addItem gives it and keeps no item list.
void AnchorLayout::addItem(QLayoutItem* item) {
    // Controls are anchored, never added as items.
    delete item;
}

void AnchorLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // Clamped at zero, so a window smaller than its opening size leaves controls at their opening
    // places, e.g. 280 wide against a 310 opening gains 0.
    const QSize gained(std::max(rect.width() - opening_.width(), 0),
                       std::max(rect.height() - opening_.height(), 0));
    // One rounding for every edge with the same share, so that neighbours keep their gap.
    const auto part = [](double share, int room) { return qRound(share * room); };
    for (const Anchored& a : anchored_) {
        if (!a.control) {
            continue;
        }
        const QRect& o = a.opening;
        // A control with left and right shares of 1 keeps its width: a gain of 31 moves both edges
        // by 31.
        a.control->setGeometry(QRect(QPoint(o.left() + part(a.shares.left, gained.width()),
                                            o.top() + part(a.shares.top, gained.height())),
                                     QPoint(o.right() + part(a.shares.right, gained.width()),
                                            o.bottom() + part(a.shares.bottom, gained.height()))));
    }
    if (Placed) {
        Placed(gained);
    }
}
