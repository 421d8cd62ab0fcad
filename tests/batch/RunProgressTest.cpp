// What a run tells the window of its progress, and "Stop after current job".
#include <gtest/gtest.h>

#include "BatchFixture.h"

using Lines = std::vector<std::string>;

namespace {

std::string NameOf(Stage stage) {
    switch (stage) {
        case Stage::MatroskaConversion:
            return "conversion";
        case Stage::AnalysisPass:
            return "analysis";
        case Stage::EncodingPass:
            return "encoding";
        case Stage::AudioExtraction:
            return "extraction";
        case Stage::AudioEncoding:
            return "audio";
        case Stage::Mp4Merge:
            return "mp4";
        case Stage::MkvMerge:
            return "mkv";
    }
    return "?";
}

// Writes the run's progress calls down as lines, and answers "Stop after current job".
class ProgressHost : public FakeHost {
  public:
    Lines events;
    bool stopAfterJob = false;

    void JobStarted(int number, const std::vector<Stage>& stages) override {
        std::string line = "job " + std::to_string(number) + ":";
        for (Stage stage : stages) {
            line += " " + NameOf(stage);
        }
        events.push_back(line);
    }
    void StageStarted(Stage stage) override { events.push_back(NameOf(stage)); }
    void SourceMeasured(double seconds) override {
        events.push_back("source " + std::to_string(seconds).substr(0, 3));
    }
    void JobEnded(bool done, uint64_t outputBytes) override {
        events.push_back(std::string(done ? "done " : "failed ") + std::to_string(outputBytes));
    }
    bool StopAfterCurrentJob() const override { return stopAfterJob; }
};

class RunProgress : public testing::Test {
  protected:
    void SetUp() override { host.Use(tools); }
    StandInTools tools;
    ProgressHost host;
};

}  // namespace

// Each case is checked against the full, ordered list of event lines. The MKV case plans
// extraction and audio stages, but they never start once the analysis finds no sound.
TEST_F(RunProgress, EachJobItsStagesTheSourceLengthAndItsEnd) {
    struct Case {
        const char* name;
        const char* source;
        int format;
        bool audio;
        Lines events;
    };
    // The stand-in's output is its slot's name and a newline; its analysis reaches 1.0 s.
    const Case cases[] = {
        {"mp4 with sound",
         "a.avi",
         0,
         true,
         {"job 1: analysis encoding extraction audio mp4", "analysis", "source 1.0", "encoding",
          "extraction", "audio", "mp4", "done 11"}},
        {"mkv without sound: planned with it until the analysis tells",
         "a.avi",
         1,
         false,
         {"job 1: analysis encoding extraction audio mp4 mkv", "analysis", "source 1.0", "encoding",
          "mp4", "mkv", "done 13"}},
        {"ogm",
         "film.ogm",
         0,
         true,
         {"job 1: conversion analysis encoding extraction audio mp4", "conversion", "analysis",
          "source 1.0", "encoding", "extraction", "audio", "mp4", "done 11"}},
    };
    // Each case builds its own StandInTools and ProgressHost rather than the fixture's pair, so
    // events, settings and tool behaviour from one case cannot carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInTools local;
        ProgressHost run;
        run.Use(local);
        // The cases use 0 for MP4 and 1 for MKV. With 1, the planned stages gain "mkv" after
        // "mp4".
        run.settings.OutputFormat = c.format;
        if (!c.audio) {
            // Having mencoder report an empty audio_line makes the source soundless. The expected
            // events then skip straight from "encoding" to "mp4".
            local.Behave("mencoder.exe", "audio_line=''");
        }
        run.Queue(local.Source(c.source));
        RunBatch(run);
        EXPECT_EQ(run.events, c.events);
    }
}

// The script sets exit code 1 only when the arguments contain bad.avi followed by pass=2. So only
// the second job's encoding fails, while the first and third complete.
TEST_F(RunProgress, JobsAreCountedThroughTheRunFailedOnesToo) {
    tools.Behave("mencoder.exe", "case \"$*\" in *bad.avi*pass=2*) code=1;; esac");
    host.Queue(tools.Source("a.avi"));
    host.Queue(tools.Source("bad.avi"));
    host.Queue(tools.Source("c.avi"));
    RunBatch(host);
    Lines jobs;
    // Keeps job starts and job ends only. A "job N: ..." line is cut at its ':' to "job N".
    // "done"/"failed" lines contain no ':', so find gives npos and substr keeps them whole.
    for (const std::string& event : host.events) {
        // rfind(prefix, 0) == 0 is a starts-with test: it only looks for the prefix at position 0.
        if (event.rfind("job ", 0) == 0 || event.rfind("done", 0) == 0 ||
            event.rfind("failed", 0) == 0) {
            jobs.push_back(event.substr(0, event.find(':')));
        }
    }
    // Numbering goes on past the failed job. The failed job reports 0 output bytes.
    EXPECT_EQ(jobs, (Lines{"job 1", "done 11", "job 2", "failed 0", "job 3", "done 11"}));
}

TEST_F(RunProgress, StopAfterCurrentJobEndsTheRunOnceTheJobHasEnded) {
    struct Case {
        const char* name;
        const char* checkDuring;  // the source whose analysis pass sees the box checked
        const char* failing;      // a source whose encoding pass fails, or ""
        bool stopToo;             // Stop pressed as well
        Lines statuses;
        bool stoppedLine;
        bool queueFinished;
    };
    const Case cases[] = {
        {"during the second of three", "b.avi", "", false, {"done", "done", "ready"}, true, false},
        {"the job fails meanwhile",
         "b.avi",
         "b.avi",
         false,
         {"done", "error", "ready"},
         true,
         false},
        {"during the last job the queue just finishes",
         "c.avi",
         "",
         false,
         {"done", "done", "done"},
         false,
         true},
        {"Stop keeps its meaning", "b.avi", "", true, {"done", "ready", "ready"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInTools local;
        ProgressHost run;
        run.Use(local);
        // With failing set to "", the pattern becomes *pass=2* and matches every encoding pass,
        // but [ -n '' ] is false, so no job fails. With "b.avi", only b.avi's encoding pass exits
        // with 1.
        local.Behave("mencoder.exe", std::string("case \"$*\" in *") + c.failing +
                                         "*pass=2*) [ -n '" + c.failing + "' ] && code=1;; esac");
        for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
            run.Queue(local.Source(name));
        }
        const std::string during = c.checkDuring;
        const bool stopToo = c.stopToo;
        // The callback captures copies of the case's values. It acts only on the analysis pass
        // (pass=1) of the chosen source, checking the box there and pressing Stop too when stopToo
        // is set.
        run.afterStage = [during, stopToo](FakeHost& host, const std::string& line, int) {
            if (line.find(during) != std::string::npos &&
                line.find("pass=1") != std::string::npos) {
                // The host passed to the callback is run itself, a ProgressHost, which is how the
                // cast reaches stopAfterJob.
                static_cast<ProgressHost&>(host).stopAfterJob = true;
                // The OR keeps a Stop that was already pressed rather than clearing it.
                host.stop = host.stop || stopToo;
            }
        };
        RunBatch(run);
        // Checking the box during b lets b end as done or error, and c stays ready. Checking it
        // during c just lets the queue finish. With Stop also pressed, b itself ends ready.
        EXPECT_EQ(run.Statuses(), c.statuses);
        ASSERT_FALSE(run.log.empty());
        // The stop line must be the log's last line exactly when the box, not the end of the queue
        // or a Stop, ended the run.
        EXPECT_EQ(run.log.back() == "> Stopped after the current job.", c.stoppedLine)
            << run.log.back();
        // Each run yields one summary, and its queueFinished is true only where every queued job
        // got to run.
        ASSERT_EQ(run.summaries.size(), 1u);
        EXPECT_EQ(run.summaries[0].queueFinished, c.queueFinished);
        // The run is no longer marked running once it has stopped, whichever way it ended.
        EXPECT_FALSE(run.running);
    }
}
