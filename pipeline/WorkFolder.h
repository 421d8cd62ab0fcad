#pragma once

// The scratch folder of a run: where it is, the rules it must meet, the lock that keeps one run
// at a time on it, and the list of intermediate files a run has named for deletion.

#include <string>
#include <vector>

// The scratch folder for the run's intermediate files, ending with "/": TEMP + "/tarnok/", or the
// user's cache folder + "/tarnok/" when TEMP is not set.
std::string WorkFolderPath();

// Makes sure the scratch folder exists, is a real folder of this user and is private.
// Returns an empty text on success, otherwise why it cannot be used.
std::string PrepareWorkFolder(const std::string& workFolder);

// Keeps one run at a time on a work folder: two windows of one user share it, and its files
// have fixed names. The lock goes with the process, so a crashed program leaves none behind.
class WorkFolderLock {
  public:
    WorkFolderLock() = default;
    ~WorkFolderLock();
    WorkFolderLock(const WorkFolderLock&) = delete;
    WorkFolderLock& operator=(const WorkFolderLock&) = delete;
    // Empty on success, otherwise why the folder cannot be used now.
    std::string Take(const std::string& workFolder);

  private:
    int fd_ = -1;
};

// The intermediate files of a run, deleted when a job completes. It is kept for the whole run,
// so what an earlier failed job left goes too; each file is named once, in the order first named.
class CleanupList {
  public:
    void Add(const std::vector<std::string>& files);
    bool Names(const std::string& file) const;
    const std::vector<std::string>& Files() const { return files_; }

  private:
    std::vector<std::string> files_;
};
