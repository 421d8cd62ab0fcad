#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "../app/AppTestSupport.h"
#include "../batch/BatchFixture.h"
#include "app/JobDetailsView.h"

namespace {

// Shell lines for the mencoder stand-in: its video encoding of a.avi prints a long story, then
// an error line, and fails with code 3.
constexpr char kFailingEncoding[] =
    "case \"$*\" in *pass=2*) case \"$*\" in *a.avi*)"
    " seq 1 4100; printf 'mencoder.exe: cannot write the stream\\n'; progress=''; code=3;;"
    " esac;; esac";

class JobDetailsTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        Window->Run->SetAppDir(Tools.AppDir());
        Window->tFiles->txtOutput->setText(QString::fromStdString(Tools.OutputFolder()));
    }

    // Opens "Show details" on a row and returns the view.
    JobDetailsView* ShowDetails(int row) {
        // The action works on the selected row, so the cell is selected before it is triggered.
        Window->tFiles->lstFiles->setCurrentCell(row, 0);
        Window->findChild<QAction*>("Showdetails1")->trigger();
        auto* view = Window->findChild<JobDetailsView*>("JobDetailsView");
        EXPECT_NE(view, nullptr);
        EXPECT_TRUE(view && view->isVisible());
        return view;
    }

    // The failure reasons the log gives, without their ">> ", one a line.
    std::string LoggedReasons() const {
        std::string reasons;
        for (const std::string& line : Window->tStatus->LogLines()) {
            const size_t at = line.find("] >> ");
            if (at != std::string::npos) {
                // Skips the five characters of "] >> " and joins the reasons with newlines, with
                // none before the first.
                reasons += (reasons.empty() ? "" : "\n") + line.substr(at + 5);
            }
        }
        return reasons;
    }

    std::string ToolTip(int row, int column) const {
        return Window->tFiles->lstFiles->item(row, column)->toolTip().toStdString();
    }

    StandInTools Tools;
};

bool HasLine(const std::string& text, const std::string& line) {
    // The leading "\n" lets the story's first line match. A line counts only when a newline
    // follows it, so a last line without one is not found.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

TEST_F(JobDetailsTest, AFailedJobsDetailsShowItsCommandLineAndWhatTheToolSaid) {
    Tools.Behave("mencoder.exe", kFailingEncoding);
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tFiles->AddQueueEntry(Tools.Source("b.avi"));
    Window->tStatus->btnStart->click();
    // Rows 1 and 2 hold a.avi and b.avi; the trailing empty status is the queue's blank row.
    ASSERT_EQ(Statuses(), (std::vector<std::string>{"error", "done", ""}));

    // The tooltip says what the log says after the failure.
    const std::string reason = LoggedReasons();
    EXPECT_NE(reason.find("cannot write the stream"), std::string::npos) << reason;
    EXPECT_EQ(ToolTip(1, 0), reason);
    EXPECT_EQ(ToolTip(1, 1), reason);
    EXPECT_EQ(ToolTip(2, 0), "");

    JobDetailsView* view = ShowDetails(1);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->txtDetails->isReadOnly());
    const std::string story = EightBit(view->txtDetails->toPlainText());
    // Every stage's command line, the failed one last, with the tool's lines and exit code.
    std::vector<std::string> commandLines;
    // Only "$ " at the start of the story or of a line marks a command line; the two characters
    // are left off the stored line.
    for (size_t at = 0; (at = story.find("$ ", at)) != std::string::npos; ++at) {
        if (at == 0 || story[at - 1] == '\n') {
            commandLines.push_back(story.substr(at + 2, story.find('\n', at) - at - 2));
        }
    }
    ASSERT_GE(commandLines.size(), 2u) << story;
    EXPECT_EQ(commandLines.back().rfind("\"" + Tools.AppDir() + "mencoder.exe\"", 0), 0u);
    EXPECT_NE(commandLines.back().find("pass=2"), std::string::npos);
    EXPECT_NE(commandLines.back().find("a.avi"), std::string::npos);
    EXPECT_TRUE(HasLine(story, "mencoder.exe: cannot write the stream")) << story;
    EXPECT_TRUE(HasLine(story, "[exit code 3]"));
    // 4101 lines: the first and last 2000 are kept, and the story says how many are not.
    for (const char* kept : {"1", "2000", "2102", "4100"}) {
        EXPECT_TRUE(HasLine(story, kept)) << kept;
    }
    EXPECT_TRUE(HasLine(story, "[101 lines left out]"));
    for (const char* leftOut : {"2001", "2101"}) {
        EXPECT_FALSE(HasLine(story, leftOut)) << leftOut;
    }

    // Find next selects the match; Copy takes the whole story.
    view->txtFind->setText(QStringLiteral("cannot write"));
    view->btnFindNext->click();
    // Find next must select exactly the found text in the details box.
    EXPECT_EQ(view->txtDetails->textCursor().selectedText(), QStringLiteral("cannot write"));
    view->btnCopy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view->txtDetails->toPlainText());

    // The job that was done has its story too; a new row has none yet.
    view = ShowDetails(2);
    const std::string done = EightBit(view->txtDetails->toPlainText());
    // The done job's story starts with its first command line, the quoted tool path.
    EXPECT_EQ(done.rfind("$ \"" + Tools.AppDir(), 0), 0u) << done;
    EXPECT_TRUE(HasLine(done, "[exit code 0]"));
    EXPECT_NE(done.find("b.avi"), std::string::npos);
    Window->tFiles->AddQueueEntry(Tools.Source("c.avi"));
    view = ShowDetails(3);
    // Row 3 was added after the run, so it has no story yet.
    EXPECT_EQ(view->txtDetails->toPlainText(), QStringLiteral("This job has not run yet."));
    view->btnClose->click();
    EXPECT_FALSE(view->isVisible());
    // No message box was shown at any point.
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(JobDetailsTest, TheSavedLogEndsWithTheFailedJobsDetails) {
    Tools.Behave("mencoder.exe", kFailingEncoding);
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tFiles->AddQueueEntry(Tools.Source("b.avi"));
    Window->tStatus->btnStart->click();
    ASSERT_EQ(Statuses(), (std::vector<std::string>{"error", "done", ""}));

    const std::string path = Tools.Root() + "/saved.log";
    // The save dialog is replaced so the action writes straight to the test's path.
    Window->Dialogs.SaveFile = [&] { return QString::fromStdString(path); };
    Window->findChild<QAction*>("Savelogsas1")->trigger();
    std::string expected;
    for (const std::string& line : Window->tStatus->LogLines()) {
        // The saved log uses CRLF line ends, then a blank line and the failed job's heading.
        expected += line + "\r\n";
    }
    expected += "\r\nDetails of a.avi:\r\n";
    std::string story = Window->tFiles->JobStoryOf(1);
    // Each "\n" becomes "\r\n", and the search moves two characters on so the same "\n" is not
    // found again. For example, "x\ny" becomes "x\r\ny": the match at 1 is replaced and the next
    // search starts at 3.
    for (size_t at = 0; (at = story.find('\n', at)) != std::string::npos; at += 2) {
        story.replace(at, 1, "\r\n");
    }
    expected += story;
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(JobDetailsTest, TheStoryFollowsItsRowWhenRowsAboveGo) {
    // The encoding of a.avi waits until the test has removed the row above it.
    const std::string go = Tools.Root() + "/go";
    // The a.avi encoding prints "waiting", then polls for the go file every 0.05 s up to 1200
    // times (about 60 s). It then fails with code 4 either way.
    Tools.Behave("mencoder.exe",
                 "case \"$*\" in *pass=2*) case \"$*\" in *a.avi*) printf 'waiting\\n';"
                 " n=0; while [ ! -f '" +
                     go +
                     "' ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done;"
                     " printf 'mencoder.exe: gave up\\n'; progress=''; code=4;; esac;; esac");
    Window->tFiles->AddQueueEntry(Tools.Source("x.avi"));
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tFiles->AddQueueEntry(Tools.Source("y.avi"));
    // Once the encoder shows "waiting", row 1 (x.avi, already done) is deleted and only then is
    // the go file written, so the deletion happens while a.avi is still running.
    WhenDuringRun([this] { return Window->tStatus->txtLogEncoder->text() == "waiting"; },
                  [this, go] {
                      Window->tFiles->DeleteQueueRow(1);
                      std::ofstream(go) << "go";
                  });
    Window->tStatus->btnStart->click();

    ASSERT_EQ(Statuses(), (std::vector<std::string>{"error", "done", ""}));
    // With x.avi gone, a.avi has moved up to row 1 and must have brought its own story and
    // tooltip.
    EXPECT_EQ(Window->tFiles->RowFileName(1), "a.avi");
    EXPECT_TRUE(HasLine(Window->tFiles->JobStoryOf(1), "mencoder.exe: gave up"));
    EXPECT_EQ(ToolTip(1, 0), LoggedReasons());
    EXPECT_NE(Window->tFiles->JobStoryOf(2).find("y.avi"), std::string::npos);
    EXPECT_EQ(ToolTip(2, 0), "");
}

TEST_F(JobDetailsTest, ARunAgainReplacesTheStory) {
    // The same failing first run as above, so the second run has an old story to replace.
    Tools.Behave("mencoder.exe", kFailingEncoding);
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tStatus->btnStart->click();
    ASSERT_EQ(Statuses(), (std::vector<std::string>{"error", ""}));

    Tools.Behave("mencoder.exe", "");
    // Resetting all statuses makes the finished row run again on the next Start.
    Window->findChild<QAction*>("ResetallStatus1")->trigger();
    Window->tStatus->btnStart->click();
    ASSERT_EQ(Statuses(), (std::vector<std::string>{"done", ""}));
    const std::string story = Window->tFiles->JobStoryOf(1);
    EXPECT_EQ(story.find("cannot write the stream"), std::string::npos);
    EXPECT_TRUE(HasLine(story, "[exit code 0]"));
    // A successful run clears the tooltips the failure had set.
    EXPECT_EQ(ToolTip(1, 0), "");
    EXPECT_EQ(ToolTip(1, 1), "");
}
