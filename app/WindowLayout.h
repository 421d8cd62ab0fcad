#pragma once

#include <QLayout>
#include <QPointer>
#include <QRect>
#include <functional>
#include <vector>

class Tfmain;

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

// Gives the window its layout: the queue, the log and the settings grow with it.
void LayOutWindow(Tfmain& window);
