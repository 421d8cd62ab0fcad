#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What one job's tools said, kept for the person who finds a failure in the morning: every
// command line that ran and the lines its tool printed. A stage keeps its first and its last
// lines up to a bound each; a tool that prints a progress line a frame would otherwise make a
// night's queue hold gigabytes.
class JobStory {
  public:
    static constexpr size_t kDefaultKeep = 2000;
    explicit JobStory(size_t keepEachEnd = kDefaultKeep) : keep_(keepEachEnd) {}

    // One stage: its command line, every line its tool printed (in order) and its result.
    // Entries flagged unfinished are a line caught before its end, whose whole form follows;
    // they are skipped unless nothing followed them.
    void AddStage(const std::string& commandLine, const std::vector<std::string>& lines,
                  const std::vector<bool>& unfinished, int result);
    bool Empty() const { return stages_.empty(); }

    // The whole story as text: per stage "$ " and the command line, the kept lines, where lines
    // were left out a line saying how many, and the tool's exit code.
    std::string Text() const;

  private:
    struct Stage {
        std::string commandLine;
        std::vector<std::string> head;
        std::vector<std::string> tail;
        size_t leftOut = 0;
        int result = 0;
    };
    size_t keep_;
    std::vector<Stage> stages_;
};
