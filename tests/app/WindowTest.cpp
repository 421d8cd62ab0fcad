// The window as a new start shows it: caption, geometry, tabs, controls, defaults, menus.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>

#include "AppTestSupport.h"

namespace {

// Collects a combo box's item texts in index order, so a comparison checks both the items and
// their order; an empty combo gives an empty list.
QStringList ItemsOf(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

// Converts a std::string item list into a QStringList, keeping its order, so it compares directly
// with what ItemsOf returns.
QStringList Texts(const std::vector<std::string>& items) {
    QStringList texts;
    for (const std::string& item : items) {
        texts << QString::fromStdString(item);
    }
    return texts;
}

}  // namespace

using NewWindow = WindowTest;

// The opening size is also the minimum, so the window can only grow; a maximum above 2000 in each
// direction shows it is not fixed at that size.
TEST_F(NewWindow, HasCaptionSizeAndWindowButtons) {
    EXPECT_EQ(Window->objectName(), "fmain");
    EXPECT_EQ(Window->windowTitle(), "Quintaro 6");
    EXPECT_EQ(Window->size(), QSize(328, 352));
    // It opens at the size of the original, and can be made larger but not smaller.
    EXPECT_EQ(Window->minimumSize(), QSize(328, 352));
    EXPECT_GT(Window->maximumSize().width(), 2000);
    EXPECT_GT(Window->maximumSize().height(), 2000);
    const Qt::WindowFlags flags = Window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint) << "it grows, so it can be maximized";
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    // 240/255 is about 0.941. It is compared within 0.01 rather than exactly.
    EXPECT_NEAR(Window->windowOpacity(), 240.0 / 255.0, 0.01);
    EXPECT_FALSE(Window->windowIcon().isNull());
    EXPECT_EQ(Window->font().family(), "Tahoma");
    EXPECT_EQ(Window->font().pointSize(), 8);
}

// Each tab is checked by its page's object name and its caption at the same index, so any
// reordering of tabs fails here. Status must be the tab shown first.
TEST_F(NewWindow, ShowsFourTabsInOrderWithStatusFirst) {
    auto* tabs = Window->findChild<QTabWidget*>("PageControl1");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->geometry(), QRect(8, 8, 315, 337));
    const char* names[] = {"tStatus", "tFiles", "tSettings", "tAbout"};
    const char* captions[] = {"Status", "Files", "Settings", "About"};
    ASSERT_EQ(tabs->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName(), names[i]);
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
}

// Each geometry is relative to the control's parent page or group, as QWidget::geometry gives it,
// not to the window. For example, lstLog ends at y 34 + 165 = 199, so the When done row starts at
// 202.
TEST_F(NewWindow, PlacesControlsAtTheirPositions) {
    struct Place {
        const char* Name;
        QRect Geometry;
    };
    // The log gives up its lower rows to "When done:" and its notice, "Stop after current job",
    // the queue's place line and the job's bar.
    const Place places[] = {
        {"btnStart", {3, 3, 75, 25}},
        {"btnStop", {84, 3, 75, 25}},
        {"Image1", {207, 3, 97, 23}},
        {"lstLog", {3, 34, 301, 165}},
        {"lblWhenDone", {3, 202, 67, 21}},
        {"cboWhenDone", {72, 202, 94, 21}},
        {"lblWhenDoneNotice", {3, 202, 245, 21}},
        {"btnCancelWhenDone", {252, 201, 52, 23}},
        {"chkStopAfterJob", {3, 226, 301, 19}},
        {"lblQueuePlace", {3, 248, 301, 15}},
        {"pbJob", {3, 266, 301, 16}},
        {"txtLogEncoder", {3, 285, 301, 22}},
        {"lstFiles", {3, 1, 301, 278}},
        {"txtOutput", {3, 285, 270, 21}},
        {"Button1", {279, 287, 25, 19}},
        {"grpGeneral", {3, 3, 134, 70}},
        {"grpVideo", {3, 79, 134, 74}},
        {"grpAudio", {3, 159, 134, 74}},
        {"grpLanguage", {3, 239, 134, 67}},
        {"grpFiltering", {143, 3, 161, 206}},
        {"grpTitle", {3, 3, 301, 86}},
        {"grpCredits", {3, 95, 150, 211}},
        {"grpLegal", {159, 95, 145, 105}},
        {"grpEmpty", {159, 206, 145, 100}},
    };
    // Looks each control up by name anywhere under the window; a missing name stops the test with
    // that name in the message instead of dereferencing null.
    for (const Place& place : places) {
        auto* widget = Window->findChild<QWidget*>(place.Name);
        ASSERT_NE(widget, nullptr) << place.Name;
        EXPECT_EQ(widget->geometry(), place.Geometry) << place.Name;
    }
    // children() counts every QObject child, layouts included, so zero means the group holds no
    // layout and no widgets at all.
    EXPECT_EQ(Window->findChild<QGroupBox*>("grpLanguage")->children().size(), 0u)
        << "the Language group holds nothing";
}

// lblWhenDone and lblWhenDoneNotice share the row at y 202 and overlap; the notice starts hidden,
// as the settings test checks.
TEST_F(NewWindow, ShowsCaptionsHintsAndStartState) {
    EXPECT_EQ(Window->findChild<QPushButton*>("btnStart")->text(), "Start");
    EXPECT_TRUE(Window->findChild<QPushButton*>("btnStart")->isEnabled());
    EXPECT_EQ(Window->findChild<QPushButton*>("btnStop")->text(), "Stop");
    EXPECT_FALSE(Window->findChild<QPushButton*>("btnStop")->isEnabled());
    EXPECT_EQ(Window->findChild<QPushButton*>("Button1")->text(), "...");
    EXPECT_EQ(Window->findChild<QLineEdit*>("txtLogEncoder")->font().family(), "Arial");
    // The image label's pixmap is exactly as large as its 97x23 place.
    EXPECT_EQ(Window->findChild<QLabel*>("Image1")->pixmap().size(), QSize(97, 23));
    EXPECT_EQ(Window->findChild<QLabel*>("Image1")->cursor().shape(), Qt::PointingHandCursor);

    // An empty Hint means the check box must have no tooltip at all, since toolTip() is compared
    // exactly.
    struct Check {
        const char* Name;
        const char* Caption;
        const char* Hint;
        bool Checked;
    };
    const Check checks[] = {
        {"chkStereo", "Stereo", "Uncheck for mono", true},
        {"chkFLevel", "Fix Levels", "", false},
        {"chkFPP", "Post Processing", "FSPP, applied on the source", false},
        {"chkFResize", "Resize", "", false},
        {"chkDeInt", "Frame", "", false},
        {"chkFDenoise", "Denoise", "", false},
        {"chkFSharpen", "Sharpen", "", false},
        {"chkFSample", "Audio SR", "", false},
    };
    for (const Check& check : checks) {
        auto* box = Window->findChild<QCheckBox*>(check.Name);
        ASSERT_NE(box, nullptr) << check.Name;
        EXPECT_EQ(box->text(), check.Caption);
        EXPECT_EQ(box->toolTip(), check.Hint) << check.Name;
        EXPECT_EQ(box->isChecked(), check.Checked) << check.Name;
    }
    // Each filter's drop-down sits beside its check box, rows in order.
    const char* rows[][2] = {{"chkFResize", "cboFResize"},
                             {"chkDeInt", "cboFDeInt"},
                             {"chkFDenoise", "cboFDenoise"},
                             {"chkFSharpen", "cboFSharpen"},
                             {"chkFSample", "cboFSample"}};
    // lastY starts at -1 so the first row passes; each later check box must sit strictly lower
    // than the one before. QRect::right() is left + width - 1, so right() < left() lets the
    // drop-down touch the check box but not overlap it.
    int lastY = -1;
    for (const auto& row : rows) {
        const QRect check = Window->findChild<QWidget*>(row[0])->geometry();
        const QRect list = Window->findChild<QWidget*>(row[1])->geometry();
        EXPECT_EQ(check.y(), list.y()) << row[1];
        EXPECT_LT(check.right(), list.left()) << row[1];
        EXPECT_GT(check.y(), lastY) << row[0];
        lastY = check.y();
    }
}

// Items binds a reference to the SettingItems lists, so each drop-down is checked against those
// lists themselves, item for item and in order, not against a copy kept in the test.
TEST_F(NewWindow, SettingsListsHoldTheirItemsAndDefaults) {
    struct List {
        const char* Name;
        const std::vector<std::string>& Items;
        const char* Current;
    };
    const List lists[] = {
        {"cboVSourceType", SettingItems::SourceType, "Anime"},
        {"cboOutput", SettingItems::OutputFormat, "MP4"},
        {"cboVQuality", SettingItems::VideoQuality, "Normal"},
        {"cboAQuality", SettingItems::AudioBitrate, "32 kbps PS"},
        {"cboFResize", SettingItems::ResizeTo, "640:480"},
        {"cboFDeInt", SettingItems::FrameMode, "IVTC"},
        {"cboFDenoise", SettingItems::DenoiseLevel, "Low"},
        {"cboFSharpen", SettingItems::SharpenLevel, "Low"},
        {"cboFSample", SettingItems::ResampleRate, "44 khz"},
    };
    for (const List& list : lists) {
        auto* combo = Window->findChild<QComboBox*>(list.Name);
        ASSERT_NE(combo, nullptr) << list.Name;
        EXPECT_EQ(ItemsOf(combo), Texts(list.Items)) << list.Name;
        EXPECT_EQ(combo->currentText(), list.Current) << list.Name;
        // Only the resize list takes typed text.
        EXPECT_EQ(combo->isEditable(), std::string(list.Name) == "cboFResize") << list.Name;
    }
    // "When done:" on the Status tab starts at "Do nothing" at every start.
    auto* whenDone = Window->findChild<QComboBox*>("cboWhenDone");
    // The notice and cancel button start hidden; isVisibleTo checks this relative to the window
    // even though the window has not been shown.
    ASSERT_NE(whenDone, nullptr);
    EXPECT_EQ(ItemsOf(whenDone), (QStringList{"Do nothing", "Quit", "Suspend", "Power off"}));
    EXPECT_EQ(whenDone->currentText(), "Do nothing");
    EXPECT_FALSE(whenDone->isEditable());
    EXPECT_FALSE(Window->findChild<QWidget*>("lblWhenDoneNotice")->isVisibleTo(Window.get()));
    EXPECT_FALSE(Window->findChild<QWidget*>("btnCancelWhenDone")->isVisibleTo(Window.get()));
    // A new window shows 268 as the video bitrate text and DefaultOutputFolder() as the output
    // folder.
    EXPECT_EQ(Window->findChild<QLineEdit*>("txtVBitrate")->text(), "268");
    EXPECT_EQ(Window->findChild<QLineEdit*>("txtOutput")->text().toStdString(),
              DefaultOutputFolder());

    // A default-constructed EncodeSettings with only the output folder set gives the expected
    // values, so the widgets' defaults must agree with that struct's defaults.
    EncodeSettings expected;
    expected.OutputFolder = DefaultOutputFolder();
    const EncodeSettings read = Window->Run->CurrentSettings();
    EXPECT_EQ(read.SourceType, expected.SourceType);
    EXPECT_EQ(read.OutputFormat, expected.OutputFormat);
    EXPECT_EQ(read.VideoBitrate, expected.VideoBitrate);
    EXPECT_EQ(read.VideoQuality, expected.VideoQuality);
    EXPECT_EQ(read.AudioBitrate, expected.AudioBitrate);
    EXPECT_EQ(read.Stereo, expected.Stereo);
    EXPECT_EQ(read.ResizeTo, expected.ResizeTo);
    EXPECT_EQ(read.OutputFolder, expected.OutputFolder);
    EXPECT_FALSE(read.FixLevels || read.PostProcessing || read.ResizeOn || read.FrameOn ||
                 read.DenoiseOn || read.SharpenOn || read.ResampleOn);
}

// Moves each widget away from its default and then reads the settings once, so CurrentSettings
// must take each value from the widget at the time of the call.
TEST_F(NewWindow, CurrentSettingsReadsEveryWidgetAsItIsNow) {
    auto combo = [this](const char* name) { return Window->findChild<QComboBox*>(name); };
    auto check = [this](const char* name) { return Window->findChild<QCheckBox*>(name); };
    combo("cboVSourceType")->setCurrentIndex(4);
    combo("cboOutput")->setCurrentIndex(1);
    // An empty bitrate must be read back as an empty string, with no default put in its place.
    Window->findChild<QLineEdit*>("txtVBitrate")->setText("");
    combo("cboVQuality")->setCurrentIndex(1);
    combo("cboAQuality")->setCurrentIndex(4);
    check("chkStereo")->setChecked(false);
    for (const char* name : {"chkFLevel", "chkFPP", "chkFResize", "chkDeInt", "chkFDenoise",
                             "chkFSharpen", "chkFSample"}) {
        check(name)->setChecked(true);
    }
    // On an editable combo, setCurrentText puts the text in its edit field without adding an item;
    // ResizeTo must read that typed text.
    combo("cboFResize")->setCurrentText("720:-2");  // typed, not an item
    combo("cboFDeInt")->setCurrentIndex(1);
    combo("cboFDenoise")->setCurrentIndex(2);
    combo("cboFSharpen")->setCurrentIndex(1);
    combo("cboFSample")->setCurrentIndex(1);
    Window->findChild<QLineEdit*>("txtOutput")->setText("/media/out dir");

    const EncodeSettings s = Window->Run->CurrentSettings();
    // The combos report their item index: index 4 of the source type list reads back as SourceType
    // 4.
    EXPECT_EQ(s.SourceType, 4);
    EXPECT_EQ(s.OutputFormat, 1);
    EXPECT_EQ(s.VideoBitrate, "");
    EXPECT_EQ(s.VideoQuality, 1);
    EXPECT_EQ(s.AudioBitrate, 4);
    EXPECT_FALSE(s.Stereo);
    EXPECT_TRUE(s.FixLevels && s.PostProcessing && s.ResizeOn && s.FrameOn && s.DenoiseOn &&
                s.SharpenOn && s.ResampleOn);
    EXPECT_EQ(s.ResizeTo, "720:-2");
    EXPECT_EQ(s.FrameMode, 1);
    EXPECT_EQ(s.DenoiseLevel, 2);
    EXPECT_EQ(s.SharpenLevel, 1);
    EXPECT_EQ(s.ResampleRate, 1);
    EXPECT_EQ(s.OutputFolder, "/media/out dir");
}

// Each section heading must appear somewhere in the credits followed by a starred line, and the
// tools list must be the very end of the text; the names within the other sections are not
// checked.
TEST_F(NewWindow, AboutTabNamesThisPlatformAndTheToolsUsed) {
    EXPECT_EQ(Window->findChild<QLabel*>("lblVersion")->text(), "2007-09-25");
    EXPECT_EQ(Window->findChild<QLabel*>("lblPlatform")->text(), "for Linux");
    EXPECT_TRUE(Window->findChild<QLabel*>("lblPlatform")->font().italic());
    auto* credits = Window->findChild<QPlainTextEdit*>("memCredits");
    ASSERT_NE(credits, nullptr);
    EXPECT_TRUE(credits->isReadOnly());
    const QString text = credits->toPlainText();
    for (const char* section : {"Developer:\n* ", "\n\nThanks to:\n* ", "\n\nBased on:\n* "}) {
        EXPECT_TRUE(text.contains(section)) << section;
    }
    EXPECT_TRUE(text.endsWith(
        "\n\nUsing:\n* mplayer/mencoder\n* Fraunhofer FDK AAC\n* ffmpeg\n* mkvtoolnix"))
        << text.toStdString();
}

// Menus are found by object name and compared action by action. Separators carry their own names
// (N5, N7, N1) and are checked with isSeparator instead of by text.
TEST_F(NewWindow, MenusHoldTheirItemsInOrder) {
    struct Item {
        const char* Name;
        const char* Caption;  // "-" for a separator
        bool Enabled;
    };
    const std::vector<Item> queueMenu = {
        {"Add1", "Add", true},
        {"N5", "-", true},
        {"Remove1", "Remove", true},
        {"Clearfinished1", "Clear finished", true},
        {"Clearall1", "Clear all", true},
        {"resetstatus1", "Reset status", false},
        {"ResetallStatus1", "Reset all Status", true},
        {"Showdetails1", "Show details", true},
        {"N7", "-", true},
        {"Properties1", "Properties", true},
    };
    const std::vector<Item> logMenu = {
        {"Clear1", "Clear", true},
        {"Showcommandline1", "Show details", true},
        {"N1", "-", true},
        {"Savelogsas1", "Save logs as...", true},
    };
    // Each pair copies its vector, and the structured binding walks both menus with the same
    // checks.
    for (const auto& [menuName, items] :
         {std::pair{"PopupMenu1", queueMenu}, std::pair{"PopupMenu2", logMenu}}) {
        auto* menu = Window->findChild<QMenu*>(menuName);
        ASSERT_NE(menu, nullptr) << menuName;
        const QList<QAction*> actions = menu->actions();
        // The counts must match first, so a missing or extra action fails before any indexing.
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size())) << menuName;
        for (size_t i = 0; i < items.size(); ++i) {
            const QAction* action = actions[static_cast<qsizetype>(i)];
            EXPECT_EQ(action->objectName(), items[i].Name);
            if (std::string(items[i].Caption) == "-") {
                EXPECT_TRUE(action->isSeparator()) << items[i].Name;
            } else {
                EXPECT_EQ(action->text(), items[i].Caption);
            }
            // Only Reset status starts disabled; every other item, separators included, must be
            // enabled.
            EXPECT_EQ(action->isEnabled(), items[i].Enabled) << items[i].Name;
        }
    }
    // Both lists use a custom context menu policy, so a right click raises
    // customContextMenuRequested instead of showing a default menu.
    EXPECT_EQ(Window->findChild<QTableWidget*>("lstFiles")->contextMenuPolicy(),
              Qt::CustomContextMenu);
    EXPECT_EQ(Window->findChild<QListView*>("lstLog")->contextMenuPolicy(), Qt::CustomContextMenu);
}

// With one entry added, QueueRowCount reports 3. Triggering Properties must show no message box
// and leave that count unchanged.
TEST_F(NewWindow, PropertiesDoesNothing) {
    Window->tFiles->AddQueueEntry("/v/a.avi");
    Window->findChild<QAction*>("Properties1")->trigger();
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(Window->tFiles->QueueRowCount(), 3);
}

TEST_F(NewWindow, KnowsItsProgramFolderAndStartsEmpty) {
    // AppDir is the executable's folder with a trailing slash appended.
    EXPECT_EQ(Window->Run->AppDir(), QCoreApplication::applicationDirPath().toStdString() + "/");
    // A new window has no queued paths, no tool output, no stop request and an empty log.
    EXPECT_TRUE(Window->tFiles->QueuedPaths.empty());
    EXPECT_TRUE(Window->Run->LastToolOutput().empty());
    EXPECT_FALSE(Window->Run->StopRequested());
    EXPECT_EQ(Window->findChild<QListView*>("lstLog")->model()->rowCount(), 0);
    // The tray icon carries the window caption as its tooltip, has an icon, and has no context
    // menu of its own.
    auto* tray = Window->findChild<QSystemTrayIcon*>("TrayIcon1");
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), "Quintaro 6");
    EXPECT_FALSE(tray->icon().isNull());
    EXPECT_EQ(tray->contextMenu(), nullptr);
}
