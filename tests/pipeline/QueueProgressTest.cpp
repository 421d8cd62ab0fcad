// The arithmetic behind the progress bar, the place line and the "> Took" line.
#include <gtest/gtest.h>

#include <limits>

#include <functional>
#include <optional>

#include "pipeline/QueueProgress.h"

using Stages = std::vector<Stage>;

// The third flag adds AudioExtraction and AudioEncoding before Mp4Merge; with the first two set as
// well, MatroskaConversion is put first and MkvMerge last.
TEST(QueueProgress, PlannedStagesFollowTheSourceAndTheOutput) {
    using S = Stage;
    EXPECT_EQ(PlannedStages(false, false, true),
              (Stages{S::AnalysisPass, S::EncodingPass, S::AudioExtraction, S::AudioEncoding,
                      S::Mp4Merge}));
    EXPECT_EQ(PlannedStages(false, false, false),
              (Stages{S::AnalysisPass, S::EncodingPass, S::Mp4Merge}));
    EXPECT_EQ(PlannedStages(true, true, true),
              (Stages{S::MatroskaConversion, S::AnalysisPass, S::EncodingPass, S::AudioExtraction,
                      S::AudioEncoding, S::Mp4Merge, S::MkvMerge}));
    // The passes take nearly all of a job's time, the encoding pass about twice the analysis.
    EXPECT_GT(StageWeight(S::EncodingPass), 1.5 * StageWeight(S::AnalysisPass));
    EXPECT_GT(StageWeight(S::AnalysisPass), 10 * StageWeight(S::Mp4Merge));
}

// A job's bar through its stages: each step and the percent shown after it.
TEST(QueueProgress, JobBarWeighsItsStagesAndNeverGoesBack) {
    using S = Stage;
    // One event on a job and the percent expected straight after it.
    struct Step {
        std::optional<S> stage;  // a stage begins, or else
        // -1 means the tool gave no figure, so the bar shows only the stages started so far.
        int toolPercent;         // the running tool says this
        int shown;
    };
    struct Case {
        const char* name;
        Stages plan;
        std::vector<Step> steps;
    };
    const Stages mp4 = PlannedStages(false, false, true);
    // The analysis pass weighs 2.75 of the 8.6: half of it is 1.375/8.6 = 15.99%, shown as 15, and
    // its end is 2.75/8.6 = 31.98%, shown as 31, so Percent rounds down. Starting a later stage
    // counts every earlier planned stage as done, which is why skipping the audio stages still
    // lands the merge at 97, the same as with sound.
    const Case cases[] = {
        {"mp4 with sound (total 8.6)",
         mp4,
         {{S::AnalysisPass, -1, 0},
          {{}, 50, 15},  // 1.375 of 8.6
          {S::EncodingPass, -1, 31},
          {{}, 50, 63},
          {{}, 10, 63},  // a tool that starts over does not move the bar back
          {{}, 100, 94},
          {S::AudioExtraction, -1, 94},
          {S::AudioEncoding, -1, 95},
          {S::Mp4Merge, -1, 97},
          {{}, 100, 100}}},
        {"no sound: the audio stages leave the plan",
         mp4,
         {{S::AnalysisPass, -1, 0}, {S::EncodingPass, 100, 94}, {S::Mp4Merge, -1, 97}}},
        {"ogm into mkv (total 9.06)",
         PlannedStages(true, true, true),
         {{S::MatroskaConversion, 100, 2}, {S::AnalysisPass, 0, 2}, {S::EncodingPass, -1, 32}}},
        {"a stage that was not planned does not move the bar back",
         PlannedStages(false, false, false),
         {{S::AnalysisPass, -1, 0}, {S::EncodingPass, 100, 97}, {S::MkvMerge, 0, 97}}},
        {"progress before any stage is ignored", mp4, {{{}, 80, 0}, {S::AnalysisPass, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh JobProgress per row; Percent depends on every earlier StageStarted and
        // StageProgress call.
        JobProgress job(c.plan);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.stage) {
                job.StageStarted(*step.stage);
            }
            job.StageProgress(step.toolPercent);
            EXPECT_EQ(job.Percent(), step.shown) << "step " << i;
        }
        // Finish makes the bar 100 whatever stage it stopped in.
        job.Finish();
        EXPECT_EQ(job.Percent(), 100);
    }
}

// StagePercent reads one console line for a given stage and returns -1 when the line holds no
// progress figure.
TEST(QueueProgress, StagePercentReadsEachToolsLine) {
    using S = Stage;
    struct Case {
        S stage;
        const char* line;
        double sourceSeconds;
        int percent;
    };
    // mplayer's "A:" position 5.9 s against a 12 s source gives 49.17%, shown as 49; with no
    // source length (0) there is nothing to measure against, so -1. A line of the form "A: 3.0
    // (...) of 6.0" carries its own length and gives 50 without one. 70 s against 60 s is held at
    // 100, and an infinite position or length gives -1.
    const Case cases[] = {
        {S::AnalysisPass,
         "Pos:  15.6s    400f (26%) 208.49fps Trem:   0min   1mb  A-V:0.000 [270:0]", 0, 26},
        {S::EncodingPass, "Pos:   0.0s     52f ( 0%)  0.00fps Trem:   1min    1mb", 0, 0},
        {S::EncodingPass, "VIDEO:  [H264]  1280x720  24bpp  25.000 fps", 0, -1},
        {S::AudioEncoding, "enhAacPlusEnc.exe: 37% (2.2 of 6.0 s)", 0, 37},
        {S::AudioEncoding, "enhAacPlusEnc.exe: HE-AAC v2 at 32000 bit/s (Fraunhofer FDK AAC)", 0,
         -1},
        {S::Mp4Merge, "Progress: 64%", 0, 64},
        {S::MkvMerge, "Progress: 100%", 0, 100},
        // mplayer's percentages are its CPU load; its position against the source's length.
        {S::AudioExtraction, "A:   5.9 V:   0.0 A-V:  5.944 ct:  0.000   0/  0  0%  0%  0.0% 0 0",
         12, 49},
        {S::AudioExtraction, "A:   5.9 V:   0.0 A-V:  5.944 ct:  0.000   0/  0  0%  0%  0.0% 0 0",
         0, -1},
        {S::AudioExtraction, "A:   3.0 (03.0) of 6.0 (06.0)  0.3% ", 0, 50},
        {S::AudioExtraction, "A:  70.0 V:   0.0 A-V:  5.944", 60, 100},
        {S::AudioExtraction, "Exiting... (End of file)", 60, -1},
        // Numbers beyond a double's range say nothing (found by fuzzing: infinity over infinity
        // was taken for a whole number).
        {S::AudioExtraction, "A: 1e999 (1) of 1e999 (0)", 0, -1},
        {S::AudioExtraction, "A: 1e999 V: 0.0", 60, -1},
        {S::AudioExtraction, "A: 3.0 V: 0.0", std::numeric_limits<double>::infinity(), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StagePercent(c.stage, c.line, c.sourceSeconds), c.percent) << c.line;
    }
}

// The length comes from the last "Pos:" line's seconds; the "Video stream" line after it is not
// needed. A zero position or no "Pos:" line at all gives no length.
TEST(QueueProgress, SourceLengthIsWhereTheAnalysisPassEnded) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(SourceSecondsOf({"VIDEO:  [H264]  1280x720", "Pos:   1.0s     25f ( 16%)",
                               "Pos:   6.0s    150f (100%) 200.00fps", "",
                               "Video stream:  280.520 kbit/s  6.000 secs  150 frames"}),
              6.0);
    EXPECT_EQ(SourceSecondsOf({"Pos:  41.2s   1030f (12%)"}), 41.2);
    EXPECT_EQ(SourceSecondsOf(Lines{"VIDEO: x", "AUDIO: y"}), std::nullopt);
    EXPECT_EQ(SourceSecondsOf(Lines{"Pos:   0.0s      0f ( 0%)"}), std::nullopt);
    EXPECT_EQ(SourceSecondsOf(Lines{}), std::nullopt);
}

TEST(QueueProgress, TimeLeftFromTheJobsOwnPaceAndTheFinishedJobs) {
    struct Case {
        const char* name;
        // In the order used here: seconds elapsed, fraction of the job done, the source's length
        // if known, the number of later jobs, and the finished jobs.
        QueueState state;
        std::optional<double> left;
    };
    // Each entry holds the seconds the job took and its source's length: 100 s for 50 s of source
    // is 2 s of work per second of source.
    const std::vector<FinishedJob> twoSecondsPerSecond = {{100, 50}};
    // Own pace: 30 s at 0.25 done gives 120 s in all, so 90 s left. Each later job is taken as 60
    // s of source at 120/60 = 2 s per second of source, adding 120 s each. A job's elapsed time
    // and fraction must both pass a minimum before they give a pace, and a finished job with a
    // source length of 0 gives no pace.
    const Case cases[] = {
        {"too little of the job to judge", {10, 0.02, {}, 0, {}}, std::nullopt},
        {"too short a time to judge", {2, 0.5, {}, 0, {}}, std::nullopt},
        {"the last job, by its own pace", {30, 0.25, {}, 0, {}}, 90},
        {"later jobs but no length to go by", {30, 0.25, {}, 2, {}}, std::nullopt},
        {"later jobs taken as long as this one, at its pace",
         {30, 0.25, 60.0, 2, {}},
         90 + 2 * 120},
        {"a new job, before its analysis: an average one at the finished pace",
         {1, 0, {}, 0, twoSecondsPerSecond},
         100},
        {"both paces, weighed by how far the job is",
         {40, 0.5, 30.0, 1, twoSecondsPerSecond},
         // own 80 s, finished pace 60 s: 70 s in all, 35 left; then 40 s of source at 2 s/s
         35 + 80},
        {"finished jobs of unknown length give no pace", {40, 0.5, {}, 0, {{100, 0}}}, 40},
        {"the job done", {50, 1.0, 25.0, 0, {}}, 0},
    };
    for (const Case& c : cases) {
        const std::optional<double> left = SecondsLeft(c.state);
        // The presence of an estimate must match before the values are compared; a missing one is
        // never compared with a number.
        ASSERT_EQ(left.has_value(), c.left.has_value()) << c.name;
        if (left) {
            EXPECT_NEAR(*left, *c.left, 1e-6) << c.name;
        }
    }
}

// ClockText writes m:ss under an hour and h:mm:ss from there on; negative values show 0:00.
TEST(QueueProgress, TimeTexts) {
    const std::pair<int64_t, const char*> clocks[] = {
        {0, "0:00"},       {9, "0:09"},       {83, "1:23"},        {600, "10:00"}, {3599, "59:59"},
        {3600, "1:00:00"}, {3723, "1:02:03"}, {36000, "10:00:00"}, {-5, "0:00"},
    };
    for (const auto& [seconds, text] : clocks) {
        EXPECT_EQ(ClockText(seconds), text) << seconds;
    }
    // Under a minute: up to the next 5 s. Under an hour: the nearest minute. Then hours and the
    // nearest 5 minutes.
    const std::pair<double, const char*> left[] = {
        {0, "about 5 s left"},           {0.4, "about 5 s left"},         {5, "about 5 s left"},
        {5.2, "about 10 s left"},        {41, "about 45 s left"},         {55, "about 55 s left"},
        {55.1, "about 1 min left"},      {89, "about 1 min left"},        {90, "about 2 min left"},
        {250, "about 4 min left"},       {3569, "about 59 min left"},     {3570, "about 1 h left"},
        {5100, "about 1 h 25 min left"}, {5240, "about 1 h 25 min left"}, {7200, "about 2 h left"},
        {-3, "about 5 s left"},
    };
    for (const auto& [seconds, text] : left) {
        EXPECT_EQ(TimeLeftText(seconds), text) << seconds;
    }
    // Elapsed time is cut down to the whole second (83.9 shows 1:23), and the "left" part appears
    // only when there is an estimate.
    EXPECT_EQ(PlaceText(2, 5, 83.9, 250.0),
              "Job 2 of 5 \u00b7 1:23 elapsed \u00b7 about 4 min left");
    EXPECT_EQ(PlaceText(1, 3, 4, std::nullopt), "Job 1 of 3 \u00b7 0:04 elapsed");
    EXPECT_EQ(PlaceText(3, 2, 4000, 20.0),
              "Job 3 of 3 \u00b7 1:06:40 elapsed \u00b7 about 20 s left")
        << "never fewer jobs than the one running";
}

TEST(QueueProgress, SizesAndTheTookLine) {
    // Decimal units: whole bytes below 1000, whole kB, MB with one decimal, GB with two. When
    // rounding reaches 1000 of a unit, the next unit is used instead: 999500 bytes is 999.5 kB,
    // which would round to 1000 kB and is shown as 1.0 MB.
    const std::pair<uint64_t, const char*> sizes[] = {
        {0, "0 bytes"},         {999, "999 bytes"},      {1000, "1 kB"},
        {45499, "45 kB"},       {45500, "46 kB"},        {999499, "999 kB"},
        {999500, "1.0 MB"},     {12345678, "12.3 MB"},   {999949999, "999.9 MB"},
        {999950000, "1.00 GB"}, {1250000000, "1.25 GB"}, {12345678901, "12.35 GB"},
    };
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(SizeText(bytes), text) << bytes;
    }
    // Unlike PlaceText's elapsed time, TookText rounds to the nearest second: 83.4 gives 1:23 and
    // 83.5 gives 1:24.
    EXPECT_EQ(TookText(83.4, 12345678), "> Took 1:23 for 12.3 MB.");
    EXPECT_EQ(TookText(83.5, 12345678), "> Took 1:24 for 12.3 MB.") << "to the nearest second";
    EXPECT_EQ(TookText(0.2, 11), "> Took 0:00 for 11 bytes.");
    EXPECT_EQ(TookText(4000, 2500000000), "> Took 1:06:40 for 2.50 GB.");
}

// The source's other audio tracks, found after the analysis pass, go before the merge: the bar
// counts them from then on and their stages of the same names follow one another.
TEST(QueueProgress, AudioTracksFoundLaterAreCountedBeforeTheMerge) {
    using S = Stage;
    JobProgress one(PlannedStages(false, false, true));
    JobProgress three(PlannedStages(false, false, true));
    for (JobProgress* job : {&one, &three}) {
        job->StageStarted(S::AnalysisPass);
        job->StageStarted(S::EncodingPass);
    }
    // Adds two more pairs of extraction and encoding stages, so the plan holds three of each.
    three.AddStages({S::AudioExtraction, S::AudioEncoding, S::AudioExtraction, S::AudioEncoding});
    // The same point of the job is less of it with more to do.
    one.StageStarted(S::AudioExtraction);
    three.StageStarted(S::AudioExtraction);
    // The same stage start counts for less of the job when there is more still to do.
    EXPECT_LT(three.Fraction(), one.Fraction());
    double before = three.Fraction();
    // Each repeated start of a same-named stage moves on to its next occurrence in the plan, so
    // the fraction rises every time.
    for (S stage : {S::AudioEncoding, S::AudioExtraction, S::AudioEncoding, S::AudioExtraction}) {
        three.StageStarted(stage);
        EXPECT_GT(three.Fraction(), before);
        before = three.Fraction();
    }
    const double lastTrack = three.Fraction();
    three.StageStarted(S::AudioEncoding);
    three.StageStarted(S::Mp4Merge);
    EXPECT_GT(three.Fraction(), lastTrack);
    // The merge is the last stage, so its tool reporting 100 fills the bar.
    three.StageProgress(100);
    EXPECT_EQ(three.Percent(), 100);
}
