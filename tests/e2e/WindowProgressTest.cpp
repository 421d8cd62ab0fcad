// The queue as a person watches it through the real window, with stand-in tools: the job's bar,
// the line that says where the queue stands, and "Stop after current job".
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <set>

#include "../app/AppTestSupport.h"
#include "../batch/BatchFixture.h"

namespace {

using Lines = std::vector<std::string>;

class WindowProgress : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        Window->Run->SetAppDir(Tools.AppDir());
        Window->tFiles->txtOutput->setText(QString::fromStdString(Tools.OutputFolder()));
    }

    // Every 10 ms while a run goes on: the bar's value and the place line.
    void WatchTheRun() {
        auto* timer = new QTimer(Window.get());
        QObject::connect(timer, &QTimer::timeout, [this] {
            if (Window->Run->Running()) {
                Bar.push_back(Window->tStatus->pbJob->value());
                Place.push_back(Window->tStatus->lblQueuePlace->text().toStdString());
                QAccessibleInterface* accessible =
                    QAccessible::queryAccessibleInterface(Window->tStatus->pbJob);
                AccessibleValue.push_back(accessible && accessible->valueInterface()
                                              ? accessible->valueInterface()->currentValue().toInt()
                                              : -1);
            }
        });
        timer->start(10);
    }

    std::vector<std::string> PlaceOfJob(const std::string& head) const {
        std::vector<std::string> texts;
        for (const std::string& text : Place) {
            if (text.rfind(head, 0) == 0) {
                texts.push_back(text);
            }
        }
        return texts;
    }

    bool Progress(const char* text) const { return Window->tStatus->txtLogEncoder->text() == text; }

    StandInTools Tools;
    std::vector<int> Bar;
    std::vector<int> AccessibleValue;
    std::vector<std::string> Place;
};

const std::string kDot = "\u00b7";

}  // namespace

TEST_F(WindowProgress, TheBarMovesDuringAJobAndNeverGoesBack) {
    // The encoding pass goes 10%, 40%, then (starting over) 20%, then 90%.
    Tools.Behave("mencoder.exe",
                 "case \"$*\" in *pass=2*) progress='';"
                 " for p in 10 40 20 90; do printf 'Pos: 1.0s 25f (%d%%) 25 fps\\n' $p;"
                 " sleep 0.25; done;; esac");
    Window->tFiles->AddQueueEntry(Tools.Source("a.avi"));
    EXPECT_EQ(Window->tStatus->pbJob->value(), 0);
    WatchTheRun();
    Window->tStatus->btnStart->click();

    ASSERT_FALSE(Bar.empty());
    EXPECT_EQ(Statuses(), (Lines{"done", ""}));
    EXPECT_TRUE(std::is_sorted(Bar.begin(), Bar.end())) << testing::PrintToString(Bar);
    // During the encoding pass (a third to 94% of the job) the bar stood at several places.
    std::set<int> duringEncoding;
    for (int value : Bar) {
        if (value > 32 && value < 94) {
            duringEncoding.insert(value);
        }
    }
    EXPECT_GE(duringEncoding.size(), 3u) << testing::PrintToString(Bar);
    EXPECT_EQ(AccessibleValue, Bar) << "a screen reader reads the bar's value";
    EXPECT_EQ(Window->tStatus->pbJob->value(), 0) << "no job runs any more";
}

TEST_F(WindowProgress, ThePlaceLineSaysWhichJobOfHowManyAndTheTime) {
    // The second job's encoding pass is quiet for a while: the line goes on counting.
    Tools.Behave("mencoder.exe", "case \"$*\" in *b.avi*pass=2*) delay=1.3;; esac");
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        Window->tFiles->AddQueueEntry(Tools.Source(name));
    }
    EXPECT_EQ(Window->tStatus->lblQueuePlace->text(), "");
    WatchTheRun();
    Window->tStatus->btnStart->click();

    EXPECT_EQ(Statuses(), (Lines{"done", "done", "done", ""}));
    const Lines first = PlaceOfJob("Job 1 of 3 " + kDot + " 0:0");
    ASSERT_FALSE(first.empty()) << testing::PrintToString(Place);
    // Nothing to judge the time by at the start of the first job.
    EXPECT_EQ(first.front(), "Job 1 of 3 " + kDot + " 0:00 elapsed");
    const Lines second = PlaceOfJob("Job 2 of 3 " + kDot + " ");
    ASSERT_FALSE(second.empty()) << testing::PrintToString(Place);
    // The first job's pace gives a guess; "s left" under a minute.
    EXPECT_TRUE(std::any_of(second.begin(), second.end(), [](const std::string& text) {
        return text.find(" elapsed " + kDot + " about ") != std::string::npos &&
               EndsWith(text, " s left");
    })) << testing::PrintToString(second);
    // The elapsed time moves on while the tool says nothing.
    std::set<std::string> elapsed;
    for (const std::string& text : second) {
        const size_t from = text.find(kDot) + kDot.size() + 1;
        elapsed.insert(text.substr(from, text.find(" elapsed") - from));
    }
    EXPECT_GE(elapsed.size(), 2u) << testing::PrintToString(second);
    EXPECT_FALSE(PlaceOfJob("Job 3 of 3 " + kDot + " ").empty());
    EXPECT_EQ(Window->tStatus->lblQueuePlace->text(), "") << "empty when no run goes on";
}

TEST_F(WindowProgress, StopAfterCurrentJobEndsTheRunAfterTheRunningJob) {
    Tools.Behave("mencoder.exe",
                 "case \"$*\" in *b.avi*pass=2*) progress='second job'; delay=0.8;; esac");
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        Window->tFiles->AddQueueEntry(Tools.Source(name));
    }
    QCheckBox* box = Window->tStatus->chkStopAfterJob;
    EXPECT_EQ(box->text(), "Stop after current job");
    EXPECT_FALSE(box->isEnabled()) << "nothing to stop after while no run goes on";
    bool usable = false;
    WhenDuringRun([this] { return Progress("second job"); },
                  [box, &usable] {
                      usable = box->isEnabled();
                      box->click();
                  });
    WatchTheRun();
    Window->tStatus->btnStart->click();

    EXPECT_TRUE(usable);
    EXPECT_EQ(Statuses(), (Lines{"done", "done", "ready", ""}));
    const Lines log = Window->tStatus->LogLines();
    ASSERT_GE(log.size(), 3u);
    EXPECT_TRUE(EndsWith(log[log.size() - 3], "] > Finished!")) << log[log.size() - 3];
    EXPECT_NE(log[log.size() - 2].find("] > Took 0:0"), std::string::npos) << log[log.size() - 2];
    EXPECT_TRUE(EndsWith(log.back(), "] > Stopped after the current job.")) << log.back();
    // Once checked, the running job is the last one of the run.
    EXPECT_FALSE(PlaceOfJob("Job 2 of 2 " + kDot + " ").empty()) << testing::PrintToString(Place);
    EXPECT_FALSE(box->isChecked()) << "cleared when the run ends";
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(Window->tStatus->btnStart->isEnabled());
    EXPECT_TRUE(Boxes.empty());

    // The next run goes on with the rest of the queue, as far as it goes.
    Window->tStatus->btnStart->click();
    EXPECT_EQ(Statuses(), (Lines{"done", "done", "done", ""}));
    EXPECT_TRUE(EndsWith(Window->tStatus->LogLines().back(), " for 11 bytes."))
        << Window->tStatus->LogLines().back();
}
