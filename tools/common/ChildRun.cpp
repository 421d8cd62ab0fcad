/*
 * Starts the tools through childprocess::Spawn and follows them to their end. StartChild blocks
 * the stop signals around the fork and records the new pid, so that a stop signal kills it;
 * WaitChild forgets the pid before reaping it. RunChild puts it together: it opens the pipes that
 * the options ask for, maps them onto the tool's standard output and error, closes its own write
 * ends, drains the pipes with ReadUntilEnd, then waits. RunProducing wraps RunChild with StatFile
 * taken before and after, to judge the target and remove a half-written one.
 */
#include "tools/common/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/ChildProcess.h"
#include "tools/common/AdapterLife.h"
#include "tools/common/AdapterOutput.h"

namespace adapter {

Pipe::~Pipe() {
    CloseRead();
    CloseWrite();
}

bool Pipe::Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    read = fds[0];
    write = fds[1];
    return true;
}

void Pipe::CloseRead() {
    if (read >= 0) {
        close(read);
    }
    // Set to -1 so that a second call, or the destructor, closes nothing twice.
    read = -1;
}

void Pipe::CloseWrite() {
    if (write >= 0) {
        close(write);
    }
    write = -1;
}

pid_t StartChild(const std::vector<std::string>& argv, const std::vector<FdMapping>& fds,
                 const std::vector<int>& keepFds) {
    if (argv.empty()) {
        return -1;
    }
    childprocess::SpawnRequest request;
    request.argv = argv;
    for (const FdMapping& fd : fds) {
        request.fds.push_back({fd.from, fd.to});
    }
    request.keepFds = keepFds;
    // Keep a stop signal from slipping in between fork and recording the child: blocked until
    // the child is recorded, which happens before its program starts.
    StopSignalsBlocked blocked;
    // A stop that arrived before the block leaves nothing to start; RunChild then asks Stopped to
    // pick the exit code.
    if (Stopped()) {
        return -1;
    }
    pid_t forked = -1;
    // Runs in the adapter with the child's pid; a child that cannot be recorded is killed at once,
    // since no stop signal could reach it.
    request.onForked = [&](pid_t pid) {
        forked = pid;
        if (!TrackChild(pid)) {
            kill(pid, SIGKILL);
        }
        blocked.Release();
    };
    const childprocess::StartResult started = childprocess::Spawn(request);
    // Covers a failed fork, where onForked never ran and so never released the block.
    blocked.Release();
    if (started.pid < 0) {
        if (forked > 0) {
            // The child that could not start its program is reaped already.
            StopSignalsBlocked again;
            ForgetChild(forked);
        }
        Report("cannot start " + argv[0] + ": " + std::strerror(started.error));
        return -1;
    }
    return started.pid;
}

int WaitChild(pid_t pid) {
    // Wait without reaping first, so that a stop signal is never forwarded to a recycled pid.
    siginfo_t info;
    // Retries only on EINTR; any other error leaves the loop.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        StopSignalsBlocked blocked;
        // Forgotten while still unreaped, so the pid cannot pass to another process while a stop
        // handler might still signal it.
        ForgetChild(pid);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        NoteLastChildSignal(WTERMSIG(status));
        // Example: death by SIGTERM (15) gives 143.
        return 128 + WTERMSIG(status);
    }
    NoteLastChildSignal(0);
    return WEXITSTATUS(status);
}

void ReadUntilEnd(const std::vector<int>& fds,
                  const std::function<void(size_t, std::string_view)>& handler,
                  const std::function<void()>& tick) {
    std::vector<pollfd> polled;
    for (int fd : fds) {
        polled.push_back({fd, POLLIN, 0});
    }
    std::vector<char> buffer(1 << 16);
    // Counts the descriptors not yet at their end; the loop also stops when poll fails for a
    // reason other than EINTR.
    size_t open = fds.size();
    while (open > 0) {
        // The 250 ms timeout lets tick run even while the tools are silent.
        if (poll(polled.data(), polled.size(), 250) < 0) {
            if (errno != EINTR) {
                break;
            }
            tick();
            continue;
        }
        for (size_t i = 0; i < polled.size(); ++i) {
            // An entry set to -1 is one whose end was seen; poll ignores negative descriptors.
            if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const ssize_t n = ::read(polled[i].fd, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            // 0 is the end of the stream; any other read error closes the entry as well.
            if (n <= 0) {
                polled[i].fd = -1;
                --open;
                continue;
            }
            handler(i, std::string_view(buffer.data(), static_cast<size_t>(n)));
        }
        tick();
    }
}

int RunChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    // One pipe for what is passed on as it comes; two for what is kept, output and errors apart.
    Pipe out, err;
    // Capture wins when both are set; onOutput is then never called.
    const bool merged = options.onOutput && !options.capture;
    if (((merged || options.capture) && !out.Open()) || (options.capture && !err.Open())) {
        Report("cannot start " + (argv.empty() ? std::string() : argv[0]) + ": " +
               std::strerror(errno));
        return kStartFailedExit;
    }
    std::vector<FdMapping> fds;
    if (options.input >= 0) {
        fds.push_back({options.input, STDIN_FILENO});
    }
    if (out.write >= 0) {
        fds.push_back({out.write, STDOUT_FILENO});
        // Without an error pipe, standard error shares the output pipe, so the two interleave in
        // one stream.
        fds.push_back({err.write >= 0 ? err.write : out.write, STDERR_FILENO});
    }
    const pid_t pid = StartChild(argv, fds, options.keepFds);
    // The adapter's write ends must close here, or its reads would never see an end once the tool
    // has exited.
    out.CloseWrite();
    err.CloseWrite();
    if (pid < 0) {
        return Stopped() ? StoppedExit() : kStartFailedExit;
    }
    if (options.capture) {
        CapturedOutput& capture = *options.capture;
        ReadUntilEnd({out.read, err.read}, [&capture](size_t index, std::string_view data) {
            (index == 0 ? capture.output : capture.errors).append(data);
        });
    } else if (merged) {
        ReadUntilEnd({out.read},
                     [&options](size_t, std::string_view data) { options.onOutput(data); });
    }
    // With neither capture nor onOutput, the tool writes straight to the adapter's own
    // descriptors.
    return WaitChild(pid);
}

int RunProducing(const std::vector<std::string>& argv, const std::string& target,
                 const ChildOptions& options) {
    const FileState before = StatFile(target);
    int result = RunChild(argv, options);
    const FileState after = StatFile(target);
    // An empty regular file fails; an existing target that is not a regular file, such as a
    // device, passes.
    if (result == 0 && (!after.exists || (after.regular && after.size == 0))) {
        Report("nothing was written to " + target);
        result = 1;
    }
    // Every FileState field is compared, modification time included, so a target the failed run
    // never touched stays.
    if (result != 0 && after.exists && after.regular && after != before) {
        unlink(target.c_str());
    }
    return result;
}

FileState StatFile(const std::string& path) {
    FileState state;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return state;
    }
    state.exists = true;
    state.regular = S_ISREG(st.st_mode);
    state.size = static_cast<unsigned long long>(st.st_size);
    state.device = static_cast<unsigned long long>(st.st_dev);
    state.inode = static_cast<unsigned long long>(st.st_ino);
    // Seconds and nanoseconds folded into one count of nanoseconds.
    state.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return state;
}

}  // namespace adapter
