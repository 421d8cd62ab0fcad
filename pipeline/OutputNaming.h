#pragma once

// The name a job's output gets. The output never replaces a file: not what an earlier job of the
// run wrote, not a source that waits to be encoded, not anything else that is there, nor a
// ".part" that is not the run's own. A taken name moves on to "name (2).mp4", "name (3).mp4", ...

#include <optional>
#include <set>
#include <string>
#include <vector>

// How the naming sees the files; the real disk unless a test gives another.
class FileLook {
  public:
    virtual ~FileLook() = default;
    // Anything by that name, a dangling link too.
    virtual bool Exists(const std::string& path) const;
    // Both paths name one existing file, through links too.
    virtual bool SameFile(const std::string& a, const std::string& b) const;
    // 0 or the errno; EEXIST when `to` is there, which is never replaced.
    virtual int RenameWithoutReplacing(const std::string& from, const std::string& to) const;
    // Creates an empty file that must not be there yet: 0 or the errno (EEXIST when it is).
    virtual int CreateNew(const std::string& path) const;
    // Removes path when it is an empty file.
    virtual void RemoveIfEmpty(const std::string& path) const;
};

// The finished ".part" under its final name, or nothing with the reason.
struct Published {
    std::optional<std::string> path;
    std::string why;  // when there is no path
};

// The naming of one job: its numbering goes on from where it stands, so that a name taken while
// the job ran moves on instead of starting over.
class OutputNaming {
  public:
    // The run's written outputs and its clean-up list (its own ".part" files among them) are
    // read as they are when asked; `queued` are the queue's sources when the job started.
    OutputNaming(const FileLook& files, const std::set<std::string>& written,
                 const std::vector<std::string>& queued, const std::vector<std::string>& ownFiles,
                 std::string extension);

    // Why path cannot be the output, said as the log says it, or nothing when it can.
    std::optional<std::string> Conflict(const std::string& path) const;

    // The output path itself when it is free, else the first free numbered one. Each move to
    // another name adds its log line to `notes`. The name's ".part" is taken at once (created
    // empty), so that a run beside this one (another quintaro-cli, the window) that names its
    // output alike moves on instead of writing into the same file.
    std::string Claim(const std::string& outputPath, std::vector<std::string>& notes);

    // The ".part" that Claim created, for a job that ends before its merge wrote into it to give
    // back (RemoveIfEmpty); empty when it took none.
    const std::string& TakenPart() const { return takenPart_; }

    // Gives the finished part its final name, claiming another one while the name is taken.
    Published Publish(const std::string& part, std::string outputPath,
                      std::vector<std::string>& notes);

  private:
    std::string Claim(const std::string& outputPath, int firstNumber, bool takePart,
                      std::vector<std::string>& notes);
    std::optional<std::string> Unavailable(const std::string& path, bool takePart);
    template <typename Paths>
    bool NamesAnyOf(const std::string& path, const Paths& paths) const;

    const FileLook& files_;
    const std::set<std::string>& written_;
    const std::vector<std::string>& queued_;
    const std::vector<std::string>& ownFiles_;
    const std::string extension_;
    std::string numberedBase_;
    int nextNumber_ = 2;
    std::string takenPart_;
};

// What the last merge writes: the output's name with ".part" appended.
std::string PartPath(const std::string& outputPath);
