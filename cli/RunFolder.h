#pragma once

// A work folder of this run's own, so that any number of runs of one user go at once: a private
// folder inside the usual work folder, which the run's TEMP points at while it runs.

#include <string>

class RunFolder {
  public:
    RunFolder() = default;
    ~RunFolder();  // removes the folder with whatever the run left in it
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // Makes the folder and sets TEMP to it. Empty on success, otherwise why it cannot be.
    std::string Make();
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};
