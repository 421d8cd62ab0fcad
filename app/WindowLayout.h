#pragma once

#include <QLayout>
#include <QPointer>
#include <QRect>
#include <functional>
#include <vector>

// The window's layout. Every control keeps the place and size it was given for the window's
// opening size, and takes a share of the room the window gains beyond it: each of its edges
// moves by a share (0, a half or all) of the extra width or height, as the original's anchors
// did, with halves so that two columns can share the room. The window cannot be made smaller
// than its opening size. Controls inside tabs and groups are placed from the window's gain too,
// so their containers must grow by the same shares.
class AnchorLayout : public QLayout {
  public:
    // Shares of the extra width (left and right edges) and of the extra height (top, bottom).
    struct Shares {
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
    };

    // The window's size now is its opening size.
    explicit AnchorLayout(QWidget& window);

    // The control's geometry now is its place at the opening size.
    void Anchor(QWidget* control, Shares shares);
    // Called after every placing with the room gained beyond the opening size.
    std::function<void(QSize gained)> Placed;

    void addItem(QLayoutItem* item) override;
    int count() const override { return 0; }
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    QSize sizeHint() const override { return opening_; }
    QSize minimumSize() const override { return opening_; }
    void setGeometry(const QRect& rect) override;

  private:
    struct Anchored {
        QPointer<QWidget> control;
        QRect opening;
        Shares shares;
    };
    QSize opening_;
    std::vector<Anchored> anchored_;
};

// How the window's controls take the room it gains.
namespace anchor {
using Shares = AnchorLayout::Shares;
inline constexpr Shares Grows{0, 0, 1, 1};
inline constexpr Shares Widens{0, 0, 1, 0};
inline constexpr Shares MovesRight{1, 0, 1, 0};
inline constexpr Shares WidensAtTheBottom{0, 1, 1, 1};
inline constexpr Shares MovesToTheCorner{1, 1, 1, 1};
// The Settings and About tabs have two columns, each of which takes half the new width.
inline constexpr Shares LeftHalf{0, 0, 0.5, 0};
inline constexpr Shares LeftHalfDown{0, 0, 0.5, 1};
inline constexpr Shares RightHalf{0.5, 0, 1, 0};
inline constexpr Shares RightHalfDown{0.5, 0, 1, 1};
// A control in a half that grows with it: its share of that half's new width.
inline constexpr Shares WidensWithItsHalf{0, 0, 0.5, 0};
inline constexpr Shares GrowsWithItsHalf{0, 0, 0.5, 1};
}  // namespace anchor
