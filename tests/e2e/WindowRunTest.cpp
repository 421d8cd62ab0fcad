/*
 * Drives the main window through Start, Stop and closing, with the tool slots pointed at the
 * scripted tools in Tools. Each test then checks row statuses, log lines, button states and
 * message boxes, and that no tool process outlives the run. Behave replaces one tool's script, so
 * a pass can print a progress text and sleep. WhenDuringRun fires an action once a condition holds
 * during the run, which here means the encoder line shows that text. Clicking Start returns after
 * the run has ended, so the checks that follow it see the finished state.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <functional>

#include "../app/AppTestSupport.h"
#include "../batch/BatchFixture.h"

namespace {

// A window whose tool slots are stand-ins, pressed Start on.
class WindowRunTest : public WindowTest {
  protected:
    // The app folder and output folder are set before any entry is queued, so every run looks up
    // its tools in Tools.AppDir() and writes into Tools.OutputFolder().
    void SetUp() override {
        WindowTest::SetUp();
        Window->Run->SetAppDir(Tools.AppDir());
        Window->tFiles->txtOutput->setText(QString::fromStdString(Tools.OutputFolder()));
    }

    // An exact match on the encoder line, which is where a script's progress text appears.
    bool Progress(const char* text) const { return Window->tStatus->txtLogEncoder->text() == text; }

    StandInTools Tools;
};

}  // namespace

// Two jobs give 16 lines of eight each, so the "Took" lines sit at 7 and 15, and "Finished!" at 14
// comes just before the last one.
TEST_F(WindowRunTest, StartEncodesTheQueueAndLogsEachStage) {
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tFiles->AddQueueEntry(Tools.Source("b.avi"));
    Window->tStatus->btnStart->click();

    EXPECT_EQ(Statuses(), (std::vector<std::string>{"done", "done", ""}));
    const std::vector<std::string> log = Window->tStatus->LogLines();
    ASSERT_EQ(log.size(), 16u);
    EXPECT_TRUE(log[0].front() == '[' && EndsWith(log[0], "] Encoding: a.avi")) << log[0];
    EXPECT_TRUE(EndsWith(log[1], "] > Running video analysis... done.")) << log[1];
    EXPECT_TRUE(EndsWith(log[5], "] > Merging audio and video to MP4... done.")) << log[5];
    EXPECT_TRUE(EndsWith(log[14], "] > Finished!")) << log[14];
    // Each finished job says how long it took and how big its output is.
    for (const size_t took : {7, 15}) {
        EXPECT_NE(log[took].find("] > Took 0:0"), std::string::npos) << log[took];
        EXPECT_TRUE(EndsWith(log[took], " for 11 bytes.")) << log[took];
    }
    // Eventually polls, because the encoder line may take its last text only after Start has
    // returned.
    EXPECT_TRUE(Eventually([this] { return Progress("Pos:   1.0s     25f (100%)  25 fps"); }))
        << Window->tStatus->txtLogEncoder->text().toStdString();
    EXPECT_TRUE(Window->tStatus->btnStart->isEnabled());
    EXPECT_FALSE(Window->tStatus->btnStop->isEnabled());
    EXPECT_FALSE(Window->Run->Running());
    EXPECT_TRUE(FileExists(Tools.OutputFolder() + "a.mp4"));
    EXPECT_TRUE(Boxes.empty());
}

// The first click has an empty queue. The output folder is then set to a path under Root that was
// never created, so the second click fails its writability check; neither click leaves Start
// disabled.
TEST_F(WindowRunTest, EmptyQueueAndUnwritableFolderLeaveTheButtons) {
    Window->tStatus->btnStart->click();
    Window->tFiles->txtOutput->setText(QString::fromStdString(Tools.Root() + "/nowhere"));
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tStatus->btnStart->click();
    const std::vector<std::string> log = Window->tStatus->LogLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(EndsWith(log[0], "] Nothing to do. Queue is empty!"));
    EXPECT_TRUE(EndsWith(log[1], "] Error: Output folder not writable."));
    EXPECT_TRUE(Window->tStatus->btnStart->isEnabled());
    EXPECT_FALSE(Window->tStatus->btnStop->isEnabled());
}

// Only the second pass prints its text and sleeps, so Stop is pressed while a tool is still
// running.
TEST_F(WindowRunTest, StopButtonEndsTheRunAndTheTool) {
    Tools.Behave("mencoder.exe",
                 "case \"$*\" in *pass=2*) progress='second pass'; delay=30.731;; esac");
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tFiles->AddQueueEntry(Tools.Source("b.avi"));
    bool buttonsDuringRun = false;
    WhenDuringRun([this] { return Progress("second pass"); },
                  [this, &buttonsDuringRun] {
                      buttonsDuringRun = !Window->tStatus->btnStart->isEnabled() &&
                                         Window->tStatus->btnStop->isEnabled();
                      Window->tStatus->btnStop->click();
                      EXPECT_FALSE(Window->tStatus->btnStop->isEnabled());
                  });
    Window->tStatus->btnStart->click();

    EXPECT_TRUE(buttonsDuringRun);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"ready", "ready", ""}));
    const std::vector<std::string> log = Window->tStatus->LogLines();
    ASSERT_GE(log.size(), 2u);
    // The killed tool shows up as "error #-1" on the stage it was in, followed by the run's own
    // stop line.
    EXPECT_TRUE(EndsWith(log[log.size() - 2], "] > Running video encoding... error #-1"));
    EXPECT_TRUE(EndsWith(log.back(), "] >> Stopped."));
    EXPECT_TRUE(Window->tStatus->btnStart->isEnabled());
    EXPECT_FALSE(Window->tStatus->btnStop->isEnabled());
    // Each test gives its sleep a different length, so this search by command line only finds this
    // test's tool.
    EXPECT_TRUE(NoProcessWith("sleep 30.731"));
}

// close() is refused while the run goes on, yet the window ends hidden with no close left pending:
// the close is carried out once the run has stopped.
TEST_F(WindowRunTest, ClosingDuringARunStopsTheToolThenCloses) {
    Tools.Behave("mencoder.exe", "progress='analysing'; delay=30.732");
    Window->show();
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    bool closedAtOnce = true;
    WhenDuringRun([this] { return Progress("analysing"); },
                  [this, &closedAtOnce] { closedAtOnce = Window->close(); });
    Window->tStatus->btnStart->click();

    EXPECT_FALSE(closedAtOnce);  // the window stays until the run has ended
    EXPECT_FALSE(Window->isVisible());
    EXPECT_FALSE(Window->Run->ClosePending());
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"ready", ""}));
    EXPECT_TRUE(NoProcessWith("sleep 30.732"));
}

// With the encoder gone, each job fails at its first call, so one critical box is expected per
// job. Eventually waits because boxes may arrive after Start returns.
TEST_F(WindowRunTest, MissingToolIsReportedInAnErrorBox) {
    unlink((Tools.AppDir() + "mencoder.exe").c_str());
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tFiles->AddQueueEntry(Tools.Source("b.avi"));
    Window->tStatus->btnStart->click();
    Eventually([this] { return Boxes.size() >= 2; });
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Boxes[0].Title, "Quintaro 6");
    EXPECT_TRUE(EndsWith(Boxes[0].Text,
                         "bframes=5:frameref=5:threads=auto:b_pyramid:nofast_pskip:"
                         "nopsnr:bitrate=268:pass=1:turbo=2 -vf harddup doesn't "
                         "exist."))
        << Boxes[0].Text;
    // The box text begins with the quoted tool path, as rfind at position 0 checks.
    EXPECT_EQ(Boxes[0].Text.rfind("\"" + Tools.AppDir() + "mencoder.exe\"", 0), 0u);
    EXPECT_TRUE(EndsWith(Window->tStatus->LogLines()[1], "] > Running video analysis... error #2"));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"error", "error", ""}));
}

// DefaultNotice makes the window open real boxes, so this test sees whether the run would block on
// them.
TEST_F(WindowRunTest, TheRunDoesNotWaitForAnOpenErrorBox) {
    Window->Dialogs.Notice = DefaultNotice;
    unlink((Tools.AppDir() + "mencoder.exe").c_str());
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    Window->tFiles->AddQueueEntry(Tools.Source("b.avi"));
    // Ends only when the run does, with nobody answering the boxes.
    Window->tStatus->btnStart->click();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"error", "error", ""}));
    EXPECT_TRUE(Window->tStatus->btnStart->isEnabled());

    QList<QMessageBox*> boxes;
    Eventually([&] {
        boxes = Window->findChildren<QMessageBox*>();
        return boxes.size() >= 2;
    });
    ASSERT_EQ(boxes.size(), 2);
    for (QMessageBox* box : boxes) {
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isModal()) << "Stop and the window stay usable";
        EXPECT_EQ(box->windowTitle(), "Quintaro 6");
        EXPECT_TRUE(box->text().endsWith(" doesn't exist.")) << box->text().toStdString();
        box->close();
    }
    // Pending deleteLater calls run here, so a box freed on close no longer shows up among the
    // window's children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Window->findChildren<QMessageBox*>().isEmpty()) << "a closed box is freed";
}

// The second window uses the same Tools, so it gets the same work folder. Copying the dialog hooks
// sends its boxes into the same Boxes list.
TEST_F(WindowRunTest, TwoWindowsNeverShareAWorkFolder) {
    Tools.Behave("mencoder.exe", "progress='analysing'; delay=30.733");
    Tfmain other;
    other.Run->SetAppDir(Tools.AppDir());
    other.tFiles->txtOutput->setText(QString::fromStdString(Tools.OutputFolder()));
    other.Dialogs.MessageBox = Window->Dialogs.MessageBox;
    other.Dialogs.Notice = Window->Dialogs.Notice;
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    other.tFiles->AddQueueEntry(Tools.Source("b.avi"));
    std::vector<std::string> otherLog;
    WhenDuringRun([this] { return Progress("analysing"); },
                  [this, &other, &otherLog] {
                      // The refusal is a single log line, and the row stays "ready", as checked
                      // below.
                      other.tStatus->btnStart->click();  // returns at once: the folder is taken
                      otherLog = other.tStatus->LogLines();
                      Window->tStatus->btnStop->click();
                  });
    Window->tStatus->btnStart->click();

    ASSERT_EQ(otherLog.size(), 1u);
    EXPECT_TRUE(EndsWith(otherLog[0], "] Error: Another Quintaro run is using the work folder \"" +
                                          Tools.WorkFolder() +
                                          "\"; start again when it has ended."))
        << otherLog[0];
    EXPECT_EQ(other.tFiles->RowStatus(1), "ready");
    EXPECT_TRUE(other.tStatus->btnStart->isEnabled());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);

    // Once the first run has ended, the other window's run goes ahead.
    Tools.Behave("mencoder.exe", "");
    // With the script emptied, the encoder returns at once, and the retried run finishes the row.
    other.tStatus->btnStart->click();
    EXPECT_EQ(other.tFiles->RowStatus(1), "done");
}

TEST_F(WindowRunTest, StartRightAfterStopNeverMeetsTheStoppedTool) {
    // The second pass writes its process id into "group" under Tools.Root(), so the test can check
    // afterwards that the stopped process group has no live members.
    Tools.Behave("mencoder.exe",
                 "case \"$*\" in *pass=2*) echo $$ > \"$STANDIN_DIR/group\"; "
                 "progress='second pass'; delay=30.734;; esac");
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    WhenDuringRun([this] { return Progress("second pass"); },
                  [this] { Window->tStatus->btnStop->click(); });
    Window->tStatus->btnStart->click();
    const pid_t stopped = static_cast<pid_t>(std::stol(ReadFile(Tools.Root() + "/group")));
    EXPECT_FALSE(GroupHasLiveMembers(stopped));

    Tools.Behave("mencoder.exe", "");
    Window->tStatus->btnStart->click();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"done", ""}));
    // If a stopped tool had still written a.mp4 after the new run began, the new output would have
    // been named "a (2).mp4".
    EXPECT_FALSE(FileExists(Tools.OutputFolder() + "a (2).mp4"));
    EXPECT_TRUE(FileExists(Tools.OutputFolder() + "a.mp4"));
}
