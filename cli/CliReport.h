#pragma once

// What quintaro-cli tells while it runs: on a terminal a line per job, a bar over its stages
// with the time left, and the log's lines; elsewhere the log's lines alone; with --json one
// JSON object per line for other programs.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "pipeline/ExternalTools.h"

// How a job ended, as the report tells it.
struct JobRecord {
    int job = 0;
    std::string source;
    std::string status;  // "done", "error" or "stopped"
    std::string output;  // the output file, for a job that is done
    double seconds = 0;
    uint64_t bytes = 0;
    std::string reason;  // why a job failed, in the log's words
};

// A stage as the JSON lines name it ("analysis-pass") and as the bar shows it ("video analysis").
std::string StageKey(Stage stage);
std::string StageLabel(Stage stage);

// The bar: "[########------------]  40%", width cells wide between the brackets.
std::string BarText(int percent, int width);

// One JSON object per line; texts are 8-bit, bytes that are not UTF-8 are written as U+FFFD.
std::string JsonString(const std::string& text);
std::string JobStartedJson(int job, int jobs, const std::string& source);
std::string ProgressJson(int job, Stage stage, int stagePercent, int jobPercent,
                         std::optional<double> secondsLeft);
std::string LogJson(const std::string& line);
std::string JobEndedJson(const JobRecord& record);
std::string RunEndedJson(int done, int failed, bool stopped, int exitCode);

class CliReport {
  public:
    enum class Mode { Terminal, Log, Json };
    CliReport(Mode mode, std::FILE* out) : mode_(mode), out_(out) {}

    void JobStarted(int job, int jobs, const std::string& source);
    // The running stage, how far it and the job are, and the time left when it can be judged.
    void Progress(int job, Stage stage, int stagePercent, int jobPercent,
                  std::optional<double> secondsLeft);
    // A complete, time-stamped log line.
    void LogLine(const std::string& line);
    // The running job's bar goes; its last log lines follow.
    void JobFinishing();
    void JobEnded(const JobRecord& record);
    void RunEnded(int done, int failed, bool stopped, int exitCode);

  private:
    void Write(const std::string& line);
    void ClearBar();

    Mode mode_;
    std::FILE* out_;
    std::string bar_;  // the bar line on screen, empty when none
    int lastJobPercent_ = -1;
    int lastStagePercent_ = -1;
    std::optional<Stage> lastStage_;
};
