// The activity log: time stamps in the locale's format, appending, its menu, saving.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QListView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolTip>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AppTestSupport.h"
#include "app/LogText.h"

namespace {

// Switches LC_TIME for one test and back.
class TimeLocale {
  public:
    // Saves the current LC_TIME name before switching. setlocale with nullptr only queries, and
    // its result may be overwritten by the next setlocale call, so it is copied into a std::string
    // that the destructor can still use. ok_ records whether the requested locale exists on this
    // machine.
    explicit TimeLocale(const char* name) : previous_(std::setlocale(LC_TIME, nullptr)) {
        ok_ = std::setlocale(LC_TIME, name) != nullptr;
    }
    // Restores the saved locale when the object leaves scope. Each loop iteration below therefore
    // starts from the same LC_TIME, and a failing ASSERT still leaves later tests with the
    // original setting.
    ~TimeLocale() { std::setlocale(LC_TIME, previous_.c_str()); }
    bool ok() const { return ok_; }

  private:
    std::string previous_;
    bool ok_ = false;
};

// Reads the file as raw bytes. Binary mode keeps each "\r\n" pair as two bytes, so the expected
// strings below spell out the CR LF endings exactly.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using Log = WindowTest;

}  // namespace

// Only the hour, minute and second are set and the rest of tm stays zero. The same times must come
// out as 24-hour text under en_GB and as 12-hour text with AM/PM under en_US, so hour 21 gives
// "21:05:03" in one and "09:05:03 PM" in the other.
TEST(LogTime, FollowsTheLocaleTimeFormat) {
    struct Case {
        const char* Locale;
        int Hour;
        const char* Expected;
    };
    const Case cases[] = {
        {"en_GB.UTF-8", 9, "09:05:03"},
        {"en_GB.UTF-8", 21, "21:05:03"},
        {"en_US.UTF-8", 9, "09:05:03 AM"},
        {"en_US.UTF-8", 21, "09:05:03 PM"},
    };
    for (const Case& c : cases) {
        TimeLocale locale(c.Locale);
        // A missing locale fails the test rather than letting it pass with whatever format the C
        // locale gives.
        ASSERT_TRUE(locale.ok()) << c.Locale << " is missing: run scripts/setup.sh";
        std::tm time{};
        time.tm_hour = c.Hour;
        time.tm_min = 5;
        time.tm_sec = 3;
        EXPECT_EQ(FormatLogTime(time), c.Expected) << c.Locale;
    }
}

// LogLine prefixes its text with the bracketed time stamp and a space, and the newly added row
// becomes the current one. With two lines logged, that is row 1.
TEST_F(Log, LogLineStampsAndSelectsTheNewLine) {
    struct Case {
        const char* Locale;
        const char* Pattern;
    };
    const Case cases[] = {
        {"en_GB.UTF-8", R"(^\[\d\d:\d\d:\d\d\] Encoding: a\.avi$)"},
        {"en_US.UTF-8", R"(^\[\d\d:\d\d:\d\d (AM|PM)\] Encoding: a\.avi$)"},
    };
    for (const Case& c : cases) {
        TimeLocale locale(c.Locale);
        ASSERT_TRUE(locale.ok()) << c.Locale << " is missing: run scripts/setup.sh";
        Window->tStatus->LogLine("first");
        Window->tStatus->LogLine("Encoding: a.avi");
        const std::vector<std::string> lines = Window->tStatus->LogLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(
            QRegularExpression(c.Pattern).match(QString::fromStdString(lines[1])).hasMatch())
            << lines[1];
        EXPECT_EQ(Window->tStatus->lstLog->currentIndex().row(), 1);
        // Empties the log so the next locale again starts from exactly two lines.
        Window->Clear1Click();
    }
}

// LogAppend joins its text to the last line with one space, so two appends give "... done. error #
// -2". It leaves the current index where it was, here row 0.
TEST_F(Log, LogAppendExtendsTheLastLineAndKeepsTheSelection) {
    Window->tStatus->LogLine("Analysis pass...");
    Window->tStatus->LogLine("Encoding pass...");
    Window->tStatus->lstLog->setCurrentIndex(Window->tStatus->lstLog->model()->index(0, 0));
    Window->tStatus->LogAppend("done.");
    Window->tStatus->LogAppend("error # -2");
    const std::vector<std::string> lines = Window->tStatus->LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("] Encoding pass... done. error # -2")) << lines[1];
    EXPECT_TRUE(lines[0].ends_with("] Analysis pass...")) << lines[0];
    EXPECT_EQ(Window->tStatus->lstLog->currentIndex().row(), 0);
}

// With no line to extend, LogAppend starts a new line, and that line has no time stamp: the whole
// log is exactly "done.".
TEST_F(Log, LogAppendOnAnEmptyLogStartsALine) {
    Window->tStatus->LogAppend("done.");
    EXPECT_EQ(Window->tStatus->LogLines(), std::vector<std::string>{"done."});
}

TEST_F(Log, LongLinesCanBeReadWhole) {
    QListView* log = Window->tStatus->lstLog;
    QScrollBar* sideways = log->horizontalScrollBar();
    Window->show();
    Window->tStatus->LogLine("Encoding: a.avi");
    // Lays out the items and flushes pending events so the scroll range reflects only the short
    // line before the first check.
    log->doItemsLayout();
    QCoreApplication::processEvents();
    EXPECT_EQ(sideways->maximum(), 0) << "short lines need no scrolling";

    Window->tStatus->LogLine("> dvdout.mkv was written earlier in this run by another entry");
    Window->tStatus->LogAppend(
        "error #17 and a reason that runs far past the right edge of the list");
    const std::string line = Window->tStatus->LogLines()[1];
    // The list scrolls sideways far enough to show the line's end.
    ASSERT_TRUE(Eventually([&] { return sideways->isVisible() && sideways->maximum() > 0; }));
    sideways->setValue(sideways->maximum());
    // Scrolled fully right, the row's rectangle must be at least as wide as the whole text in the
    // list's font, and its right edge must lie inside the viewport, so the line's end is visible.
    const QRect shown = log->visualRect(log->model()->index(1, 0));
    const int textWidth = log->fontMetrics().horizontalAdvance(QString::fromStdString(line));
    EXPECT_GE(shown.width(), textWidth);
    EXPECT_LE(shown.right(), log->viewport()->width());

    // Resting the pointer on a line shows the whole line.
    for (int row : {0, 1}) {
        // Scrolls back to the left so each row's centre lies inside the viewport before the help
        // event is built.
        sideways->setValue(0);
        const QPoint at = log->visualRect(log->model()->index(row, 0)).center();
        // A ToolTip help event at the row's centre, as the pointer resting there would produce.
        // The tooltip must equal the full stored line for both the short row 0 and the long row 1.
        QHelpEvent help(QEvent::ToolTip, at, log->viewport()->mapToGlobal(at));
        QApplication::sendEvent(log->viewport(), &help);
        EXPECT_EQ(QToolTip::text().toStdString(), Window->tStatus->LogLines()[row]);
        // Hides the tooltip so the next row's check cannot read the previous row's text.
        QToolTip::hideText();
    }
}

// Clear1 empties the list model. Showcommandline1 only raises an information box with no icon,
// which the fixture records in Boxes.
TEST_F(Log, ClearAndShowDetails) {
    Window->tStatus->LogLine("one");
    Window->findChild<QAction*>("Clear1")->trigger();
    EXPECT_EQ(Window->findChild<QListView*>("lstLog")->model()->rowCount(), 0);
    Window->findChild<QAction*>("Showcommandline1")->trigger();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "in dev...");
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(Boxes[0].Title, "Quintaro 6");
}

TEST_F(Log, SaveWritesEightBitLinesEndedByCrLf) {
    const std::string path = TempPath("log.txt");
    // The file dialog is replaced by a lambda returning a fixed path; below, a lambda returning an
    // empty QString is how Cancel is reported.
    Window->Dialogs.SaveFile = [&] { return QString::fromStdString(path); };
    QAction* save = Window->findChild<QAction*>("Savelogsas1");

    // Saving an empty log still creates the file, with zero bytes in it.
    save->trigger();  // empty log
    EXPECT_EQ(ReadBytes(path), "");
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path)));

    // Bytes that are not UTF-8 (a Latin-1 file name) come back unchanged.
    Window->tStatus->LogLine("Encoding: caf\xe9.avi");
    Window->tStatus->LogAppend("done.");
    Window->tStatus->LogLine("> Finished!");
    const std::vector<std::string> lines = Window->tStatus->LogLines();
    // Each line is written as its stored bytes followed by CR LF, with no conversion, so the file
    // equals the lines joined and ended with "\r\n".
    save->trigger();
    EXPECT_EQ(ReadBytes(path), lines[0] + "\r\n" + lines[1] + "\r\n");
    EXPECT_TRUE(lines[0].ends_with("] Encoding: caf\xe9.avi done."));

    // A shorter log replaces a longer file entirely.
    Window->Clear1Click();
    // After Clear1Click, this append starts an unstamped line "x". Saving it over the longer file
    // must truncate the file to exactly "x\r\n", and no error box is raised.
    Window->tStatus->LogAppend("x");
    save->trigger();
    EXPECT_EQ(ReadBytes(path), "x\r\n");
    EXPECT_TRUE(Boxes.empty());

    Window->Dialogs.SaveFile = [] { return QString(); };  // Cancel
    // A cancelled dialog writes nothing, so the file keeps its last contents.
    save->trigger();
    EXPECT_EQ(ReadBytes(path), "x\r\n");
}

TEST_F(Log, SaveThatCannotCreateTheFileReportsIt) {
    // The folder named in the path does not exist, so creating the file fails. The box quotes the
    // path and the system's reason with a period added, and the log is left as it was.
    const std::string path = TempPath("no such folder/log.txt");
    Window->Dialogs.SaveFile = [&] { return QString::fromStdString(path); };
    Window->tStatus->LogLine("kept");
    Window->findChild<QAction*>("Savelogsas1")->trigger();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "Cannot create file \"" + path + "\". No such file or directory.");
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Window->tStatus->LogLines().size(), 1u);
}

TEST_F(Log, SaveThatCannotWriteLeavesTheOldFileWhole) {
    const std::string path = TempPath("kept.txt");
    { std::ofstream(path) << "the old log\r\n"; }
    // Mode 0640 is set here so the final check can tell whether a later successful save keeps the
    // file's permissions.
    chmod(path.c_str(), 0640);
    Window->Dialogs.SaveFile = [&] { return QString::fromStdString(path); };
    // 2000 lines of roughly 80 bytes each, plus their stamps and CR LF, put the save far past the
    // 16 KiB limit set below.
    for (int i = 0; i < 2000; ++i) {
        Window->tStatus->LogLine(
            "a line of the log that is long enough to need some room on the disk");
    }
    // The disk fills up after 16 KiB: writes past it fail as they would on a full disk.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    const struct rlimit small = {16384, saved.rlim_max};
    // SIGXFSZ is ignored before the limit is lowered. Otherwise its default action would end the
    // process, whereas ignored it lets the oversized write fail with EFBIG. Both the limit and the
    // signal are restored right after the save.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    Window->findChild<QAction*>("Savelogsas1")->trigger();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);

    ASSERT_EQ(Boxes.size(), 1u);
    // The reason is the system text for EFBIG. The old file's bytes are unchanged, so the failed
    // save never overwrote it in place.
    EXPECT_EQ(Boxes[0].Text, "Cannot write file \"" + path + "\". File too large.");
    EXPECT_EQ(ReadBytes(path), "the old log\r\n");
    // Nothing is left beside it, and a save that works keeps the file's permissions.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(TempPath("")),
                            std::filesystem::directory_iterator{}),
              1);
    // After a clear, a save that succeeds must replace the contents with "new\r\n".
    Window->Clear1Click();
    Window->tStatus->LogAppend("new");
    Window->findChild<QAction*>("Savelogsas1")->trigger();
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The permission bits survive the replacement: still 0640 as set above.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A period is added only when the last character compares greater than '.'. '?' sorts after it, so
// "Question?" gains one. ')', '-' and '.' itself do not, so those strings stay as they are, and
// the empty string stays empty.
TEST(ErrorBox, AddsAPeriodOnlyAfterCharactersSortingAfterIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"Stream write error", "Stream write error."},
        {"Already ends.", "Already ends."},
        {"List index out of bounds (0)", "List index out of bounds (0)"},
        {"Question?", "Question?."},
        {"dash-", "dash-"},
        {"", ""},
    };
    for (const auto& [message, shown] : cases) {
        EXPECT_EQ(ErrorBoxText(message), shown);
    }
}
