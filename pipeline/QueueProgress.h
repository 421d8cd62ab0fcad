#pragma once

// How far a job and the queue have come, and the texts that say so: the arithmetic behind the
// Status tab's progress bar and its line "Job 2 of 5 · 1:23 elapsed · about 4 min left", and
// the log's "> Took 1:23 for 12.3 MB.". No clocks and no widgets: callers pass the times.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/ExternalTools.h"

// A stage's share of a job's time, in the seconds it took in the encode benchmark at 720p.
double StageWeight(Stage stage);

// The stages a job is expected to run: an ".ogm" source is converted first, MKV output adds the
// last merge, and the audio stages run only for a source with sound.
std::vector<Stage> PlannedStages(bool ogmSource, bool mkvOutput, bool withAudio);

// The percentage a tool's progress line shows, as in "470f (31%)" or "Progress: 37%": the first
// number from 0 to 100 followed by "%" that starts the line or follows a blank or "(". -1 when
// the line shows none.
int ProgressPercent(const std::string& line);

// How far into its stage a tool's line says it is, 0 to 100, or -1 when it does not say. The
// audio extraction (mplayer) shows no percentage of its own, only its position in the sound
// ("A:  12.3"), which is set against the source's length when it is known (0 when not).
int StagePercent(Stage stage, const std::string& line, double sourceSeconds);

// How many seconds of source the analysis pass went through: the position of its last progress
// line ("Pos:  41.2s ..."), which is where the source ended.
std::optional<double> SourceSecondsOf(const std::vector<std::string>& analysisOutput);

// One job's progress over all of its stages, each weighted by how long it takes. It never goes
// back: a stage that turns out not to run (no sound) leaves the plan, which moves it forward.
class JobProgress {
  public:
    JobProgress() = default;
    explicit JobProgress(std::vector<Stage> plan);

    // A stage begins; the stages before it are done, and planned ones skipped on the way are
    // dropped. A stage that was not planned is added.
    void StageStarted(Stage stage);
    // Stages found to be needed once the job runs (the source's other audio tracks): they go
    // before the merge.
    void AddStages(const std::vector<Stage>& stages);
    // The running stage's own progress, 0 to 100.
    void StageProgress(int percent);
    // The whole job done (its last stage ended well).
    void Finish();

    double Fraction() const { return shown_; }  // 0 to 1
    int Percent() const;                        // 0 to 100, whole points reached

  private:
    void Update();

    std::vector<Stage> plan_;
    std::optional<size_t> current_;
    double stageFraction_ = 0;
    double shown_ = 0;
};

// A job of this run that finished, for the time the later ones will take.
struct FinishedJob {
    double seconds = 0;        // how long it took
    double sourceSeconds = 0;  // how long its source was
};

// What the time left is judged from.
struct QueueState {
    double jobSeconds = 0;   // how long the running job has run
    double jobFraction = 0;  // how far it is, 0 to 1
    std::optional<double> jobSourceSeconds;
    int jobsAfter = 0;  // jobs the run will do after the running one
    std::vector<FinishedJob> finished;
};

// Seconds until the run ends, or nothing while there is no basis for a guess. The running job
// is judged by its own pace once it has shown some, and by the seconds per second of source
// that the finished jobs took; a source not measured yet (the later jobs', and the running
// one's before its analysis pass) counts as long as the average one measured so far.
std::optional<double> SecondsLeft(const QueueState& state);

// Whole seconds as "m:ss", from an hour on as "h:mm:ss".
std::string ClockText(int64_t seconds);

// "about 40 s left" below a minute (rounded up to 5 s), "about 4 min left" below an hour (to
// the nearest minute), then "about 1 h 25 min left" (to the nearest 5 min).
std::string TimeLeftText(double seconds);

// "Job 2 of 5 · 1:23 elapsed · about 4 min left", without the last part while no guess can be
// made. UTF-8.
std::string PlaceText(int job, int jobs, double elapsedSeconds, std::optional<double> secondsLeft);

// A file size in decimal units, as file managers show it: "512 bytes", "45 kB", "12.3 MB",
// "1.25 GB" (1 kB = 1000 bytes, 1 MB = 1000 kB).
std::string SizeText(uint64_t bytes);

// "> Took 1:23 for 12.3 MB.": a finished job's time, to the nearest second, and its output's size.
std::string TookText(double seconds, uint64_t outputBytes);
