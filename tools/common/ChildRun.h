#pragma once

// Starting the real tools: without a shell, in the adapter's own process group, with a
// parent-death signal, killed by a stop signal (AdapterLife.h); and keeping what they say.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

// Exit code when the real tool cannot be started at all.
constexpr int kStartFailedExit = 127;

// What a tool said, standard output and standard error apart.
struct CapturedOutput {
    std::string output;
    std::string errors;
};

struct ChildOptions {
    // Where the tool's output goes; at most one of the two. Neither: to the adapter's own output.
    // onOutput: standard output and error through one pipe, each chunk passed on as it arrives.
    std::function<void(std::string_view)> onOutput;
    // capture: kept whole, for the adapter to read once the tool has ended.
    CapturedOutput* capture = nullptr;
    // What the tool reads as standard input; -1 for the adapter's own.
    int input = -1;
    // Descriptors the tool inherits (everything else above standard error is closed).
    std::vector<int> keepFds;
};

// Runs argv (argv[0] looked up on PATH) and waits for it. Returns its exit status (0..255),
// 128 + n when it died of signal n, 128 + n as well when a stop signal arrived before it could
// start, and kStartFailedExit (after reporting why) when it could not be started.
int RunChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Runs a tool that writes target (RunChild's results) and makes sure of it: success only when
// target exists afterwards and is not an empty file (1 otherwise). When the run fails, a target
// that the tool created or changed is removed, so that no half-written file looks finished; one
// it never touched stays.
int RunProducing(const std::vector<std::string>& argv, const std::string& target,
                 const ChildOptions& options = {});

// A pipe whose ends close with it.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe();
    bool Open();  // close-on-exec; false (errno set) when it cannot
    void CloseRead();
    void CloseWrite();
};

struct FdMapping {
    int from;  // a descriptor of the adapter
    int to;    // the number the tool sees it under
};

// For a tool whose descriptors are more than RunChild's: starts argv without waiting; a stop
// signal kills it. fds are handed over under their new numbers (everything else above standard
// error is closed, but keepFds). Returns its pid, or -1 (after reporting why, unless a stop
// signal came first) when it could not be started.
pid_t StartChild(const std::vector<std::string>& argv, const std::vector<FdMapping>& fds,
                 const std::vector<int>& keepFds = {});
// Waits for a child of StartChild: its exit status (0..255), or 128 + n when it died of signal n.
int WaitChild(pid_t pid);

// Reads fds until each reports its end; handler(index, data) gets every chunk as it arrives;
// tick runs at least every quarter second.
void ReadUntilEnd(
    const std::vector<int>& fds, const std::function<void(size_t, std::string_view)>& handler,
    const std::function<void()>& tick = [] {});

struct FileState {
    bool exists = false;
    bool regular = false;
    unsigned long long size = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long mtimeNs = 0;
    bool operator==(const FileState&) const = default;
};
FileState StatFile(const std::string& path);

}  // namespace adapter
