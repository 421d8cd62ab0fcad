/*
 * Keeps one process-wide Output record, made on first use and shared by Report and WriteAll: the
 * slot name, whether the last bytes sent to standard output or error ended inside a line, and
 * whether a write has failed. WriteAll sets the mid-line mark that Report reads to start its line
 * on a fresh one. ErrorWatch passes each chunk on through WriteAll and splits it into lines to
 * keep the tool's last error line.
 */
#include "tools/common/AdapterOutput.h"

#include <unistd.h>

#include <cerrno>

namespace adapter {

namespace {

struct Output {
    std::string toolName = "adapter";
    // The tools' output that passed through ended inside a line: a report of ours starts a new
    // one.
    bool midLine = false;
    bool gone = false;  // the reader is gone; the tool still runs to its end
};

Output& TheOutput() {
    static Output output;
    return output;
}

}  // namespace

void SetToolName(std::string name) {
    TheOutput().toolName = std::move(name);
}

const std::string& ToolName() {
    return TheOutput().toolName;
}

void Report(const std::string& message) {
    const Output& out = TheOutput();
    // When the last output ended inside a line, the leading newline keeps the report on a line of
    // its own.
    WriteAll(STDERR_FILENO, (out.midLine ? "\n" : "") + out.toolName + ": " + message + "\n");
}

void WriteAll(int fd, std::string_view data) {
    Output& out = TheOutput();
    if ((fd == STDOUT_FILENO || fd == STDERR_FILENO) && !data.empty()) {
        // Only a final '\n' or '\r' counts as a line end, so a progress line ended by '\r' counts
        // as finished.
        out.midLine = data.back() != '\n' && data.back() != '\r';
    }
    while (!data.empty() && !out.gone) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any error but EINTR sets gone, and from then on every WriteAll writes nothing, to
            // any descriptor.
            out.gone = true;
            return;
        }
        // A short write leaves the rest for the next pass of the loop.
        data.remove_prefix(static_cast<size_t>(n));
    }
}

void ErrorWatch::Feed(std::string_view chunk) {
    WriteAll(STDOUT_FILENO, chunk);
    for (char c : chunk) {
        if (c != '\n' && c != '\r') {
            // Past 4096 characters the rest of a line is dropped, but the line still ends at the
            // next CR or LF.
            if (partial_.size() < 4096) {
                partial_ += c;
            }
            continue;
        }
        Take();
    }
}

const std::string& ErrorWatch::LastError() {
    // Take first, so that a last line without a line end is judged too.
    Take();
    return lastError_;
}

void ErrorWatch::Take() {
    // Once an "Error: " line is seen, plain "what: why" lines no longer replace it: lines "a: b"
    // then "Error: c" leave "c".
    if (partial_.rfind("Error: ", 0) == 0) {
        lastError_ = partial_.substr(7);
        sawErrorLine_ = true;
    } else if (!sawErrorLine_ && !partial_.empty() && partial_.rfind("Progress: ", 0) != 0 &&
               partial_.rfind("Warning: ", 0) != 0 && partial_.find(": ") != std::string::npos) {
        lastError_ = partial_;
    }
    partial_.clear();
}

}  // namespace adapter
