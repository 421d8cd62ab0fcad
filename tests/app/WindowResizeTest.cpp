// A window that can be made larger: the queue, the log and the settings take the room, and it
// never gets smaller than it opens.
#include <QHeaderView>
#include <QListView>
#include <QScreen>
#include <QTableWidget>
#include <map>

#include "AppTestSupport.h"

namespace {

using Resizing = WindowTest;

std::map<QString, QRect> PlacesOfNamedControls(const QWidget& window) {
    std::map<QString, QRect> places;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_")) {
            places[widget->objectName()] = widget->geometry();
        }
    }
    return places;
}

}  // namespace

TEST_F(Resizing, TheQueueTheLogAndTheSettingsGrowWithTheWindow) {
    Window->show();
    const std::map<QString, QRect> opening = PlacesOfNamedControls(*Window);
    const int fileColumn = Window->tFiles->lstFiles->columnWidth(1);

    Window->resize(640, 600);  // 312 wider, 248 higher
    ASSERT_TRUE(Eventually([this] { return Window->tStatus->lstLog->height() > 165; }));
    struct Grown {
        const char* name;
        QRect place;
    };
    const Grown grown[] = {
        {"PageControl1", {8, 8, 315 + 312, 337 + 248}},
        // Status: the log takes the room; what is under it goes down and widens.
        {"lstLog", {3, 34, 301 + 312, 165 + 248}},
        {"lblWhenDone", {3, 202 + 248, 67, 21}},
        {"cboWhenDone", {72, 202 + 248, 94, 21}},
        {"lblWhenDoneNotice", {3, 202 + 248, 245 + 312, 21}},
        {"btnCancelWhenDone", {252 + 312, 201 + 248, 52, 23}},
        {"chkStopAfterJob", {3, 226 + 248, 301 + 312, 19}},
        {"lblQueuePlace", {3, 248 + 248, 301 + 312, 15}},
        {"pbJob", {3, 266 + 248, 301 + 312, 16}},
        {"txtLogEncoder", {3, 285 + 248, 301 + 312, 22}},
        {"btnStop", {84, 3, 75, 25}},
        {"Image1", {207 + 312, 3, 97, 23}},
        // Files: the queue takes the room; the output folder stays under it.
        {"lstFiles", {3, 1, 301 + 312, 278 + 248}},
        {"txtOutput", {3, 285 + 248, 270 + 312, 21}},
        {"Button1", {279 + 312, 287 + 248, 25, 19}},
        // Settings: two columns, each half of the new width; their lists widen.
        {"grpGeneral", {3, 3, 134 + 156, 70}},
        {"cboVSourceType", {47, 19, 83 + 156, 21}},
        {"grpLanguage", {3, 239, 134 + 156, 67 + 248}},
        {"grpFiltering", {143 + 156, 3, 161 + 156, 206 + 248}},
        {"chkFResize", {6, 70, 74, 21}},
        {"cboFResize", {80, 70, 76 + 156, 21}},
        // About: the credits take the left half down to the bottom.
        {"grpTitle", {3, 3, 301 + 312, 86}},
        {"memCredits", {4, 6, 142 + 156, 200 + 248}},
        {"grpLegal", {159 + 156, 95, 145 + 156, 105}},
    };
    for (const Grown& g : grown) {
        auto* widget = Window->findChild<QWidget*>(g.name);
        ASSERT_NE(widget, nullptr) << g.name;
        EXPECT_EQ(widget->geometry(), g.place) << g.name;
    }
    EXPECT_EQ(Window->tFiles->lstFiles->columnWidth(1), fileColumn + 312)
        << "file names get the room";

    // The user's own column width is kept as the window changes.
    Window->tFiles->lstFiles->setColumnWidth(1, 300);
    Window->resize(540, 600);
    ASSERT_TRUE(Eventually([this] { return Window->width() == 540; }));
    EXPECT_EQ(Window->tFiles->lstFiles->columnWidth(1), 200);

    // Never smaller than it opens; back there, everything is where it was.
    Window->resize(200, 150);
    ASSERT_TRUE(Eventually([this] { return Window->tStatus->lstLog->height() == 165; }));
    EXPECT_EQ(Window->size(), QSize(328, 352));
    EXPECT_EQ(PlacesOfNamedControls(*Window), opening);
}

TEST_F(Resizing, MaximizedTheQueueTheLogAndTheSettingsTakeTheScreen) {
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    const std::map<QString, QRect> opening = PlacesOfNamedControls(*Window);

    Window->showMaximized();
    ASSERT_TRUE(Eventually([this] { return Window->isMaximized() && Window->width() > 328; }));
    const QRect screen = Window->screen()->availableGeometry();
    EXPECT_EQ(Window->frameGeometry().size(), screen.size()) << "the whole screen's room";
    ASSERT_TRUE(Eventually([this] { return Window->tStatus->lstLog->height() > 165; }));
    const int wider = Window->width() - 328;
    const int higher = Window->height() - 352;
    ASSERT_GT(wider, 0);
    ASSERT_GT(higher, 0);
    const int leftHalf = qRound(wider / 2.0);  // the settings' two columns share the width
    struct Grown {
        const char* name;
        QSize size;
    };
    const Grown grown[] = {
        {"lstLog", {301 + wider, 165 + higher}},
        {"lstFiles", {301 + wider, 278 + higher}},
        {"grpLanguage", {134 + leftHalf, 67 + higher}},
        {"grpFiltering", {161 + wider - leftHalf, 206 + higher}},
    };
    for (const Grown& g : grown) {
        auto* widget = Window->findChild<QWidget*>(g.name);
        ASSERT_NE(widget, nullptr) << g.name;
        EXPECT_EQ(widget->size(), g.size) << g.name;
    }

    // Back to normal, it is the window it opened as.
    Window->showNormal();
    ASSERT_TRUE(Eventually([this] { return !Window->isMaximized() && Window->width() == 328; }));
    ASSERT_TRUE(Eventually([this] { return Window->tStatus->lstLog->height() == 165; }));
    EXPECT_EQ(Window->size(), QSize(328, 352));
    EXPECT_EQ(PlacesOfNamedControls(*Window), opening);
}
