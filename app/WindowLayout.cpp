#include "app/WindowLayout.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <utility>

#include "app/Tfmain.h"

AnchorLayout::AnchorLayout(QWidget& window) : QLayout(&window), opening_(window.size()) {
    setContentsMargins(0, 0, 0, 0);
}

void AnchorLayout::Anchor(QWidget* control, Shares shares) {
    if (control != nullptr) {
        anchored_.push_back({control, control->geometry(), shares});
    }
}

void AnchorLayout::addItem(QLayoutItem* item) {
    // Controls are anchored, never added as items.
    delete item;
}

void AnchorLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QSize gained(std::max(rect.width() - opening_.width(), 0),
                       std::max(rect.height() - opening_.height(), 0));
    // One rounding for every edge with the same share, so that neighbours keep their gap.
    const auto part = [](double share, int room) { return qRound(share * room); };
    for (const Anchored& a : anchored_) {
        if (!a.control) {
            continue;
        }
        const QRect& o = a.opening;
        a.control->setGeometry(QRect(QPoint(o.left() + part(a.shares.left, gained.width()),
                                            o.top() + part(a.shares.top, gained.height())),
                                     QPoint(o.right() + part(a.shares.right, gained.width()),
                                            o.bottom() + part(a.shares.bottom, gained.height()))));
    }
    if (Placed) {
        Placed(gained);
    }
}

void LayOutWindow(Tfmain& window) {
    auto* layout = new AnchorLayout(window);
    using Shares = AnchorLayout::Shares;
    const Shares grows{0, 0, 1, 1};
    const Shares widens{0, 0, 1, 0};
    const Shares movesRight{1, 0, 1, 0};
    const Shares widensAtTheBottom{0, 1, 1, 1};
    const Shares movesToTheCorner{1, 1, 1, 1};
    // The Settings and About tabs have two columns, each of which takes half the new width.
    const Shares leftHalf{0, 0, 0.5, 0};
    const Shares leftHalfDown{0, 0, 0.5, 1};
    const Shares rightHalf{0.5, 0, 1, 0};
    const Shares rightHalfDown{0.5, 0, 1, 1};
    // A control in a half that grows with it: its share of that half's new width.
    const Shares widensWithItsHalf{0, 0, 0.5, 0};
    const Shares growsWithItsHalf{0, 0, 0.5, 1};

    const std::pair<const char*, Shares> anchors[] = {
        {"PageControl1", grows},
        // Status
        {"Image1", movesRight},
        {"lstLog", grows},
        {"chkStopAfterJob", widensAtTheBottom},
        {"lblQueuePlace", widensAtTheBottom},
        {"pbJob", widensAtTheBottom},
        {"txtLogEncoder", widensAtTheBottom},
        // Files
        {"lstFiles", grows},
        {"txtOutput", widensAtTheBottom},
        {"Button1", movesToTheCorner},
        // Settings
        {"grpGeneral", leftHalf},
        {"cboVSourceType", widensWithItsHalf},
        {"cboOutput", widensWithItsHalf},
        {"grpVideo", leftHalf},
        {"txtVBitrate", widensWithItsHalf},
        {"cboVQuality", widensWithItsHalf},
        {"grpAudio", leftHalf},
        {"cboAQuality", widensWithItsHalf},
        {"grpLanguage", leftHalfDown},
        {"grpFiltering", rightHalfDown},
        {"cboFResize", widensWithItsHalf},
        {"cboFDeInt", widensWithItsHalf},
        {"cboFDenoise", widensWithItsHalf},
        {"cboFSharpen", widensWithItsHalf},
        {"cboFSample", widensWithItsHalf},
        // About
        {"grpTitle", widens},
        {"lblTitle", widens},
        {"lblPlatform", movesRight},
        {"grpCredits", leftHalfDown},
        {"memCredits", growsWithItsHalf},
        {"grpLegal", rightHalf},
        {"lblLegal", widensWithItsHalf},
        {"grpEmpty", rightHalfDown},
    };
    for (const auto& [name, shares] : anchors) {
        QWidget* control = window.findChild<QWidget*>(QString::fromLatin1(name));
        if (control == nullptr) {
            qWarning("LayOutWindow: no control named %s", name);
        }
        layout->Anchor(control, shares);
    }

    // The window's smallest size is known from now on, shown or not.
    layout->activate();

    // The queue's "File" column takes the new width, on top of what the user made of it.
    QTableWidget* grid = window.lstFiles;
    layout->Placed = [grid, widthGained = 0](QSize gained) mutable {
        if (gained.width() != widthGained) {
            grid->setColumnWidth(1, std::max(grid->columnWidth(1) + gained.width() - widthGained,
                                             grid->horizontalHeader()->minimumSectionSize()));
            widthGained = gained.width();
        }
    };
}
