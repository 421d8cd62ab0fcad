/*
 * Turns tool output and elapsed times into progress and time estimates. Single lines are parsed
 * for a percentage or an audio position. JobProgress keeps a current index into its planned stages
 * and the running stage's fraction, and it weights each stage with StageWeight to place that
 * fraction within the whole job. SecondsLeft blends the running job's own pace with the finished
 * jobs' seconds per second of source. The remaining functions format clocks, time left, the place
 * line, sizes and the took line.
 */
#include "pipeline/QueueProgress.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Before this much of a job and this many seconds, its own pace says too little.
constexpr double kOwnPaceFraction = 0.05;
constexpr double kOwnPaceSeconds = 3;

// The number that starts text (after blanks), if one does.
std::optional<double> LeadingNumber(const std::string& text, size_t from = 0) {
    // Only spaces are skipped, and a digit must come first, so "-1", ".5" and tabs give nothing.
    // strtod then reads as far as it can: "41.2s" gives 41.2.
    while (from < text.size() && text[from] == ' ') {
        ++from;
    }
    if (from >= text.size() || !std::isdigit(static_cast<unsigned char>(text[from]))) {
        return std::nullopt;
    }
    return std::strtod(text.c_str() + from, nullptr);
}

}  // namespace

double StageWeight(Stage stage) {
    // Only the ratios matter. A job without sound or MKV output weighs 2.75 + 5.38 + 0.23 = 8.36,
    // so its analysis pass ends at about 33%.
    switch (stage) {
        case Stage::AnalysisPass:
            return 2.75;
        case Stage::EncodingPass:
            return 5.38;
        case Stage::AudioExtraction:
        case Stage::AudioEncoding:
            return 0.12;
        case Stage::MatroskaConversion:  // a copy, as the merges are
        case Stage::Mp4Merge:
        case Stage::MkvMerge:
            return 0.23;
    }
    // Reached only for a value outside the listed enumerators; such a stage adds nothing to the
    // total.
    return 0;
}

std::vector<Stage> PlannedStages(bool ogmSource, bool mkvOutput, bool withAudio) {
    std::vector<Stage> stages;
    // The order built here is the running order that JobProgress counts through.
    if (ogmSource) {
        stages.push_back(Stage::MatroskaConversion);
    }
    stages.push_back(Stage::AnalysisPass);
    stages.push_back(Stage::EncodingPass);
    if (withAudio) {
        stages.push_back(Stage::AudioExtraction);
        stages.push_back(Stage::AudioEncoding);
    }
    stages.push_back(Stage::Mp4Merge);
    if (mkvOutput) {
        stages.push_back(Stage::MkvMerge);
    }
    return stages;
}

int ProgressPercent(const std::string& line) {
    for (size_t percent = line.find('%'); percent != std::string::npos;
         percent = line.find('%', percent + 1)) {
        size_t start = percent;
        bool dot = false;
        // Walks back over digits and at most one dot, so "31.5%" starts at "3".
        while (start > 0) {
            const char c = line[start - 1];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                --start;
            } else if (c == '.' && !dot) {
                dot = true;
                --start;
            } else {
                break;
            }
        }
        // The number must begin with a digit, so ".5%" and a bare "%" are passed over.
        if (start == percent || !std::isdigit(static_cast<unsigned char>(line[start]))) {
            continue;
        }
        if (start > 0 && line[start - 1] != ' ' && line[start - 1] != '(') {
            continue;  // "kbit/100.00%" is a rate, not progress
        }
        const double value = std::strtod(line.substr(start, percent - start).c_str(), nullptr);
        // A value over 100 is skipped in favour of a later "%" on the line; 99.9 truncates to 99.
        if (value >= 0 && value <= 100) {
            return static_cast<int>(value);
        }
    }
    return -1;
}

int StagePercent(Stage stage, const std::string& line, double sourceSeconds) {
    if (stage != Stage::AudioExtraction) {
        return ProgressPercent(line);
    }
    // mplayer's status line: "A:  12.3 V: ..." with a video stream, "A:  12.3 (12.2) of 60.0
    // (01:00.0)" without. Its percentages are CPU loads.
    const size_t start = line.find_first_not_of(' ');
    // A line with fewer than two characters after its blanks compares unequal and is rejected as
    // well.
    if (start == std::string::npos || line.compare(start, 2, "A:") != 0) {
        return -1;
    }
    const std::optional<double> position = LeadingNumber(line, start + 2);
    if (!position) {
        return -1;
    }
    double length = sourceSeconds;
    if (const size_t of = line.find(" of "); of != std::string::npos) {
        // "A:  12.3 (12.2) of 60.0" gives length 60 and 20.5%, shown as 20. Without " of ", the
        // source's length is used, and 0 there makes the line say nothing.
        length = LeadingNumber(line, of + 4).value_or(length);
    }
    // Beyond a double's range ("1e999") a number is infinite, and says nothing.
    if (!(length > 0) || !std::isfinite(length) || !std::isfinite(*position)) {
        return -1;
    }
    // A position past the length shows 100.
    return static_cast<int>(std::clamp(*position / length * 100, 0.0, 100.0));
}

std::optional<double> SourceSecondsOf(const std::vector<std::string>& analysisOutput) {
    // The last "Pos:" line decides alone: when its number is missing or not positive, earlier
    // lines are not tried.
    for (auto line = analysisOutput.rbegin(); line != analysisOutput.rend(); ++line) {
        const size_t start = line->find_first_not_of(' ');
        if (start == std::string::npos || line->compare(start, 4, "Pos:") != 0) {
            continue;
        }
        const std::optional<double> seconds = LeadingNumber(*line, start + 4);
        if (seconds && *seconds > 0) {
            return seconds;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

JobProgress::JobProgress(std::vector<Stage> plan) : plan_(std::move(plan)) {}

void JobProgress::StageStarted(Stage stage) {
    // The search starts after the current stage, so a stage already passed is never found again.
    const size_t from = current_ ? *current_ + 1 : 0;
    size_t at = from;
    while (at < plan_.size() && plan_[at] != stage) {
        ++at;
    }
    if (at == plan_.size()) {
        // An unplanned stage goes right after the current one, and the stages after it stay
        // planned.
        plan_.insert(plan_.begin() + static_cast<std::ptrdiff_t>(from), stage);
        at = from;
    } else {
        // The planned stages in between are dropped. For example, with plan [AnalysisPass,
        // EncodingPass, AudioExtraction, AudioEncoding, Mp4Merge] at EncodingPass, a starting
        // Mp4Merge erases both audio stages and becomes index 2.
        plan_.erase(plan_.begin() + static_cast<std::ptrdiff_t>(from),
                    plan_.begin() + static_cast<std::ptrdiff_t>(at));
        at = from;
    }
    current_ = at;
    stageFraction_ = 0;
    Update();
}

void JobProgress::AddStages(const std::vector<Stage>& stages) {
    size_t at = current_ ? *current_ + 1 : 0;
    // The new stages go before the next Mp4Merge after the current stage, or at the end when none
    // follows.
    while (at < plan_.size() && plan_[at] != Stage::Mp4Merge) {
        ++at;
    }
    plan_.insert(plan_.begin() + static_cast<std::ptrdiff_t>(at), stages.begin(), stages.end());
    Update();
}

void JobProgress::StageProgress(int percent) {
    if (!current_ || percent < 0) {
        return;
    }
    // Within a stage the fraction only grows, and values over 100 count as 100.
    stageFraction_ = std::max(stageFraction_, std::min(percent, 100) / 100.0);
    Update();
}

void JobProgress::Finish() {
    // Set directly, so stages still left in plan_ do not hold the job below 100.
    shown_ = 1;
}

int JobProgress::Percent() const {
    // A hair of rounding must not hold back the last point.
    return static_cast<int>(std::floor(shown_ * 100 + 1e-9));
}

void JobProgress::Update() {
    double total = 0;
    double done = 0;
    for (size_t i = 0; i < plan_.size(); ++i) {
        const double weight = StageWeight(plan_[i]);
        total += weight;
        // Stages before the current one count in full, and the current one by its fraction.
        // Nothing counts as done before the first StageStarted.
        if (current_ && i < *current_) {
            done += weight;
        } else if (current_ && i == *current_) {
            done += weight * stageFraction_;
        }
    }
    if (total > 0) {
        // shown_ only rises. Dropping stages shrinks the total and moves the fraction forward.
        // Adding stages lowers done/total, which leaves shown_ where it was. An empty plan leaves
        // it untouched.
        shown_ = std::max(shown_, std::min(done / total, 1.0));
    }
}

std::optional<double> SecondsLeft(const QueueState& state) {
    double finishedSeconds = 0;
    double finishedSource = 0;
    int finishedCount = 0;
    for (const FinishedJob& job : state.finished) {
        // A job with no time or no measured source is left out of both sums.
        if (job.seconds > 0 && job.sourceSeconds > 0) {
            finishedSeconds += job.seconds;
            finishedSource += job.sourceSeconds;
            ++finishedCount;
        }
    }
    // 0 while the running job's source has not been measured.
    const double source = std::max(state.jobSourceSeconds.value_or(0), 0.0);
    const double fraction = std::clamp(state.jobFraction, 0.0, 1.0);

    // The running job's whole time, from its own pace and from the finished jobs' pace, each
    // trusted as far as it goes: its own more, the further it has come.
    std::optional<double> byOwnPace;
    // The job's own pace needs 5% of the job and 3 s behind it; for example, 90 s at 0.25 gives a
    // whole job of 360 s.
    if (fraction >= kOwnPaceFraction && state.jobSeconds >= kOwnPaceSeconds) {
        byOwnPace = state.jobSeconds / fraction;
    }
    // Until its analysis pass has measured it, the running job's source counts as an average one.
    std::optional<double> byFinished;
    if (finishedCount > 0) {
        byFinished = finishedSeconds / finishedSource *
                     (source > 0 ? source : finishedSource / static_cast<double>(finishedCount));
    }
    double jobTotal;
    if (byOwnPace && byFinished) {
        // Weighted by how far the job has come. Take one finished job of 600 s for 1200 s of
        // source (pace 0.5) and a running 600 s source, so byFinished is 300. At 0.25 after 90 s,
        // 0.25 * 360 + 0.75 * 300 = 315 s, leaving 236.25 s.
        jobTotal = fraction * *byOwnPace + (1 - fraction) * *byFinished;
    } else if (byOwnPace || byFinished) {
        jobTotal = byOwnPace ? *byOwnPace : *byFinished;
    } else {
        return std::nullopt;
    }
    const double jobLeft = jobTotal * (1 - fraction);
    if (state.jobsAfter <= 0) {
        return jobLeft;
    }

    // Seconds of work per second of source, and the average source.
    double pace;
    // Without finished jobs, the running job's own total sets the pace, and that needs its source
    // measured.
    if (finishedCount > 0) {
        pace = finishedSeconds / finishedSource;
    } else if (source > 0) {
        pace = jobTotal / source;
    } else {
        return std::nullopt;
    }
    const double averageSource =
        (finishedSource + source) / static_cast<double>(finishedCount + (source > 0 ? 1 : 0));
    // Continuing the example with two jobs after it: the average source is (1200 + 600) / 2 = 900.
    // That gives 236.25 + 2 * 0.5 * 900 = 1136.25 s.
    return jobLeft + state.jobsAfter * pace * averageSource;
}

std::string ClockText(int64_t seconds) {
    seconds = std::max<int64_t>(seconds, 0);
    char text[32];
    // 125 gives "2:05", and 3725 gives "1:02:05".
    if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60),
                      static_cast<int>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    }
    return text;
}

std::string TimeLeftText(double seconds) {
    seconds = std::max(seconds, 0.0);
    // Under a minute the number would change every second; steps of 5 s read calmer, and
    // rounding up never promises the end too early.
    const auto fives = static_cast<int64_t>(std::ceil(seconds / 5 - 1e-9));
    // 42 s gives 9 fives, read as "about 45 s left", and 0 still says 5 s. The 1e-9 keeps an exact
    // 40 at 40 instead of 45.
    if (fives * 5 < 60) {
        return "about " + std::to_string(std::max<int64_t>(fives, 1) * 5) + " s left";
    }
    const auto minutes = std::max<int64_t>(std::llround(seconds / 60), 1);
    // 57 s gives 12 fives, that is 60, so it reads "about 1 min left". 3570 s rounds to 60 min and
    // goes on to the hours form.
    if (minutes < 60) {
        return "about " + std::to_string(minutes) + " min left";
    }
    // Rounded to 5 min before the split: 5100 s gives 85, read as "1 h 25 min", and 3570 s gives
    // 60, read as "1 h" with no minutes.
    const int64_t rounded = std::llround(seconds / 300) * 5;
    const int64_t hours = rounded / 60;
    const int64_t rest = rounded % 60;
    return "about " + std::to_string(hours) + " h" +
           (rest ? " " + std::to_string(rest) + " min" : std::string()) + " left";
}

std::string PlaceText(int job, int jobs, double elapsedSeconds, std::optional<double> secondsLeft) {
    static const std::string kDot = " \u00b7 ";
    // The total is raised to the job's number, so the line never reads "Job 6 of 5".
    std::string text = "Job " + std::to_string(job) + " of " + std::to_string(std::max(jobs, job)) +
                       kDot + ClockText(static_cast<int64_t>(std::floor(elapsedSeconds))) +
                       " elapsed";
    if (secondsLeft) {
        text += kDot + TimeLeftText(*secondsLeft);
    }
    return text;
}

std::string SizeText(uint64_t bytes) {
    char text[32];
    // The limits sit where rounding would reach the next unit: 999499 gives "999 kB", 999500 gives
    // "1.0 MB", and 999950000 gives "1.00 GB".
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else if (bytes < 999500) {
        std::snprintf(text, sizeof text, "%llu kB",
                      static_cast<unsigned long long>((bytes + 500) / 1000));
    } else if (bytes < 999950000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    }
    return text;
}

std::string TookText(double seconds, uint64_t outputBytes) {
    // Rounded to the nearest second, so 82.6 s reads "1:23".
    return "> Took " + ClockText(std::llround(std::max(seconds, 0.0))) + " for " +
           SizeText(outputBytes) + ".";
}
