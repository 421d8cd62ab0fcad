/*
 * Turns the batch run's events into output in one of three modes. Json writes one object per
 * event, built by the free *Json functions on top of JsonString. Terminal prints a line per job
 * and keeps one bar line that is redrawn in place with a carriage return and an erase-line escape,
 * taken away before any full line is written and put back after log lines. Log writes the log's
 * lines alone. bar_ holds what is on screen, and the last* fields let Json skip repeated progress;
 * JobStarted resets them for each job.
 */
#include "cli/CliReport.h"

#include <cmath>

#include "pipeline/Paths.h"
#include "pipeline/QueueProgress.h"

namespace {

// The length of the UTF-8 sequence that starts at text[i], or 0 when it is none.
size_t Utf8Length(const std::string& text, size_t i) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    // Lead bytes 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) and 0xF5 up give
    // length 0; "é" as C3 A9 gives 2.
    size_t length = lead < 0x80                   ? 1
                    : lead >= 0xC2 && lead < 0xE0 ? 2
                    : lead >= 0xE0 && lead < 0xF0 ? 3
                    : lead >= 0xF0 && lead < 0xF5 ? 4
                                                  : 0;
    // A sequence that would run past the end of the text counts as none.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    // Each following byte must be a continuation byte, 10xxxxxx.
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Overlong forms and surrogates are no characters.
    if ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) >= 0xA0) ||
        (lead == 0xF0 && byte(i + 1) < 0x90) || (lead == 0xF4 && byte(i + 1) >= 0x90)) {
        return 0;
    }
    return length;
}

// One decimal place for the seconds field, so 12.345 becomes "12.3".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

std::string StageKey(Stage stage) {
    switch (stage) {
        case Stage::MatroskaConversion:
            return "matroska-conversion";
        case Stage::AnalysisPass:
            return "analysis-pass";
        case Stage::EncodingPass:
            return "encoding-pass";
        case Stage::AudioExtraction:
            return "audio-extraction";
        case Stage::AudioEncoding:
            return "audio-encoding";
        case Stage::Mp4Merge:
            return "mp4-merge";
        case Stage::MkvMerge:
            return "mkv-merge";
    }
    return {};
}

std::string StageLabel(Stage stage) {
    switch (stage) {
        case Stage::MatroskaConversion:
            return "converting to Matroska";
        case Stage::AnalysisPass:
            return "video analysis";
        case Stage::EncodingPass:
            return "video encoding";
        case Stage::AudioExtraction:
            return "audio extracting";
        case Stage::AudioEncoding:
            return "audio encoding";
        case Stage::Mp4Merge:
            return "merging to MP4";
        case Stage::MkvMerge:
            return "merging to MKV";
    }
    return {};
}

std::string BarText(int percent, int width) {
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    // Integer division rounds down: 40 percent of 30 cells fills 12 and leaves 18 dashes, and
    // "%3d%%" pads to " 40%".
    const int filled = percent * width / 100;
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(width - filled), '-') + "] " + number;
}

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c == '\t') {
            json += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else if (c >= 0x80) {
            const size_t length = Utf8Length(text, i);
            if (length == 0) {
                json += "\\ufffd";
                // Only the bad byte is replaced, so the byte after it is checked again as a
                // possible start.
                ++i;
                continue;
            }
            json.append(text, i, length);
            i += length;
            continue;
        } else {
            json += static_cast<char>(c);
        }
        ++i;
    }
    return json + "\"";
}

std::string JobStartedJson(int job, int jobs, const std::string& source) {
    return "{\"event\":\"job-started\",\"job\":" + std::to_string(job) +
           ",\"jobs\":" + std::to_string(jobs) + ",\"source\":" + JsonString(source) + "}";
}

// A negative stage percent is written as 0. seconds_left is rounded to whole seconds (12.5 becomes
// 13), or null when it cannot be judged.
std::string ProgressJson(int job, Stage stage, int stagePercent, int jobPercent,
                         std::optional<double> secondsLeft) {
    return "{\"event\":\"progress\",\"job\":" + std::to_string(job) +
           ",\"stage\":" + JsonString(StageKey(stage)) +
           ",\"stage_percent\":" + std::to_string(stagePercent < 0 ? 0 : stagePercent) +
           ",\"percent\":" + std::to_string(jobPercent) + ",\"seconds_left\":" +
           (secondsLeft ? std::to_string(std::lround(*secondsLeft)) : "null") + "}";
}

std::string LogJson(const std::string& line) {
    return "{\"event\":\"log\",\"line\":" + JsonString(line) + "}";
}

// output and reason are null rather than empty strings, so a reader can test for their absence.
std::string JobEndedJson(const JobRecord& record) {
    return "{\"event\":\"job-ended\",\"job\":" + std::to_string(record.job) +
           ",\"source\":" + JsonString(record.source) + ",\"status\":" + JsonString(record.status) +
           ",\"output\":" + (record.output.empty() ? "null" : JsonString(record.output)) +
           ",\"seconds\":" + Number(record.seconds) + ",\"bytes\":" + std::to_string(record.bytes) +
           ",\"reason\":" + (record.reason.empty() ? "null" : JsonString(record.reason)) + "}";
}

std::string RunEndedJson(int done, int failed, bool stopped, int exitCode) {
    return "{\"event\":\"run-ended\",\"done\":" + std::to_string(done) +
           ",\"failed\":" + std::to_string(failed) +
           ",\"stopped\":" + (stopped ? "true" : "false") +
           ",\"exit_code\":" + std::to_string(exitCode) + "}";
}

// Flushing after each line lets a program reading through a pipe see every event at once.
void CliReport::Write(const std::string& line) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

// "\r\033[K" returns to the start of the line and erases it. Only Terminal mode ever sets bar_, so
// Log and Json output never gets these escapes.
void CliReport::ClearBar() {
    if (!bar_.empty()) {
        std::fputs("\r\033[K", out_);
        bar_.clear();
    }
}

// Resetting the last values makes the first progress event of each job always appear in Json mode.
void CliReport::JobStarted(int job, int jobs, const std::string& source) {
    lastJobPercent_ = lastStagePercent_ = -1;
    lastStage_.reset();
    switch (mode_) {
        case Mode::Json:
            Write(JobStartedJson(job, jobs, source));
            break;
        case Mode::Terminal:
            ClearBar();
            Write("Job " + std::to_string(job) + " of " + std::to_string(jobs) + ": " +
                  LastComponentOf(source));
            break;
        case Mode::Log:
            break;
    }
}

void CliReport::Progress(int job, Stage stage, int stagePercent, int jobPercent,
                         std::optional<double> secondsLeft) {
    if (mode_ == Mode::Log) {
        return;
    }
    if (mode_ == Mode::Json) {
        // A line for each whole point, not for each of the tool's lines.
        if (lastStage_ == stage && stagePercent == lastStagePercent_ &&
            jobPercent == lastJobPercent_) {
            return;
        }
        lastStage_ = stage;
        lastStagePercent_ = stagePercent;
        lastJobPercent_ = jobPercent;
        // Once a value changes, the next identical call is skipped again.
        Write(ProgressJson(job, stage, stagePercent, jobPercent, secondsLeft));
        return;
    }
    (void)job;
    (void)stagePercent;
    // Terminal mode shows only the job's percent and the stage's name; job and stagePercent are
    // unused here.
    std::string bar = "  " + BarText(jobPercent, 30) + "  " + StageLabel(stage);
    if (secondsLeft) {
        bar += ", " + TimeLeftText(*secondsLeft);
    }
    // Redrawn only when the text changes. The bar has no newline, so the cursor stays on its line
    // for the next redraw.
    if (bar != bar_) {
        std::fputs(("\r\033[K" + bar).c_str(), out_);
        std::fflush(out_);
        bar_ = bar;
    }
}

void CliReport::LogLine(const std::string& line) {
    if (mode_ == Mode::Json) {
        Write(LogJson(line));
        return;
    }
    // Copied first because ClearBar empties bar_.
    const std::string bar = bar_;
    ClearBar();
    Write(line);
    // The bar stays under the log's last line.
    if (!bar.empty()) {
        std::fputs(bar.c_str(), out_);
        std::fflush(out_);
        bar_ = bar;
    }
}

// Called in every mode; it does nothing when no bar is shown.
void CliReport::JobFinishing() {
    ClearBar();
    std::fflush(out_);
}

// Outside Json the job's end adds no line of its own; the log's lines already tell it.
void CliReport::JobEnded(const JobRecord& record) {
    if (mode_ == Mode::Json) {
        Write(JobEndedJson(record));
        return;
    }
    ClearBar();
    std::fflush(out_);
}

void CliReport::RunEnded(int done, int failed, bool stopped, int exitCode) {
    if (mode_ == Mode::Json) {
        Write(RunEndedJson(done, failed, stopped, exitCode));
        return;
    }
    ClearBar();
    std::fflush(out_);
}
