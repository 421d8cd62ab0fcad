#include "tools/common/AdapterLife.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/common/AdapterOutput.h"

namespace adapter {

namespace {

// What the stop handler needs: the tools running now (a slot may run a reader feeding its
// tool), the signal, and for an adapter that ends at once the file it removes.
constexpr int kMaxChildren = 4;
volatile sig_atomic_t g_children[kMaxChildren] = {};
volatile sig_atomic_t g_stopSignal = 0;
volatile sig_atomic_t g_endOnStop = 0;
const char* volatile g_stopCleanup = nullptr;
// What the last tool died of, for Finish.
int g_childSignal = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The tool is killed outright: ffmpeg, for one, only notes a SIGTERM and goes on waiting for
// an input that does not come.
void OnStopSignal(int sig) {
    if (g_stopSignal == 0) {
        g_stopSignal = sig;
    }
    for (int i = 0; i < kMaxChildren; ++i) {
        const pid_t child = g_children[i];
        if (child > 0) {
            kill(child, SIGKILL);
        }
    }
    if (g_endOnStop) {
        if (const char* path = g_stopCleanup) {
            unlink(path);
        }
        // Blocked while this handler runs, the signal ends the process as soon as it returns.
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

}  // namespace

void UsageError(const std::string& problem, const std::string& usage) {
    Report(problem);
    WriteAll(STDERR_FILENO, "usage: " + ToolName() + " " + usage + "\n");
    std::exit(kUsageExit);
}

void InstallStopHandling() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kStopSignals) {
        sigaction(sig, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
}

bool Stopped() {
    return g_stopSignal != 0;
}

int StoppedExit() {
    return 128 + g_stopSignal;
}

void EndOnStop() {
    g_endOnStop = 1;
    if (g_stopSignal != 0) {
        raise(g_stopSignal);
    }
}

void SetStopCleanup(const char* path) {
    g_stopCleanup = path;
}

int Finish(int result) {
    const int sig = g_stopSignal != 0 ? g_stopSignal : g_childSignal;
    if (sig == 0 || result != 128 + sig) {
        return result;
    }
    // The tool's crash is the tool's: no core file of the adapter for it.
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    return result;  // a signal whose default is not to end the process
}

StopSignalsBlocked::StopSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) {
        sigaddset(&set, sig);
    }
    sigprocmask(SIG_BLOCK, &set, &previous_);
    blocked_ = true;
}

StopSignalsBlocked::~StopSignalsBlocked() {
    Release();
}

void StopSignalsBlocked::Release() {
    if (blocked_) {
        sigprocmask(SIG_SETMASK, &previous_, nullptr);
        blocked_ = false;
    }
}

bool TrackChild(pid_t pid) {
    for (int i = 0; i < kMaxChildren; ++i) {
        if (g_children[i] == 0) {
            g_children[i] = pid;
            return true;
        }
    }
    return false;
}

void ForgetChild(pid_t pid) {
    for (int i = 0; i < kMaxChildren; ++i) {
        if (g_children[i] == pid) {
            g_children[i] = 0;
        }
    }
}

void NoteLastChildSignal(int signal) {
    g_childSignal = signal;
}

}  // namespace adapter
