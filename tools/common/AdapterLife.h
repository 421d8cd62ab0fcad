#pragma once

// An adapter's life: the stop signals and how it ends. A stop request (SIGTERM, SIGINT, SIGHUP)
// kills the tools the adapter runs; the adapter then finishes its clean-up and ends as stopped.

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace adapter {

// Exit code of an adapter whose command line cannot be read.
constexpr int kUsageExit = 2;

// Prints the problem and the usage text to standard error and exits with kUsageExit.
[[noreturn]] void UsageError(const std::string& problem, const std::string& usage);

// From now on a stop signal kills the running tools and is remembered, for Stopped. SIGPIPE is
// ignored so that a vanished reader never kills the adapter before its tool.
void InstallStopHandling();
// Whether a stop signal has come.
bool Stopped();
// The exit code of a stopped adapter (128 + the signal), which Finish turns into that signal.
int StoppedExit();

// For an adapter that does its work itself instead of running a tool: from now on a stop signal
// ends the adapter at once, of that same signal, after removing the file SetStopCleanup named.
void EndOnStop();
// The temporary file a stop removes (the pointer is kept, not the text); nullptr for none.
void SetStopCleanup(const char* path);

// The adapter's exit: when result stands for a signal (its own stop, or the death of its last
// tool), the adapter dies of that same signal, so that its caller sees a signal and not an exit
// code of 128 + n, which a reader of signed exit codes would take for a negative number.
// Otherwise returns result.
int Finish(int result);

// For the child runner (ChildRun.cpp): the tools a stop signal kills, and what the last one
// died of. Recording and forgetting happen with the stop signals blocked.
class StopSignalsBlocked {
  public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;
    // Lets the stop signals in again before the end of the scope.
    void Release();

  private:
    sigset_t previous_;
    bool blocked_ = false;
};
// False when the table is full (the caller then kills the child).
bool TrackChild(pid_t pid);
void ForgetChild(pid_t pid);
// 0 when the last tool waited for exited.
void NoteLastChildSignal(int signal);

}  // namespace adapter
