/*
 * Runs the built quintaro-cli as a child process and reads what it wrote. CliProcess spawns the
 * program with standard input from /dev/null and its standard output and error in files. A test
 * can therefore read those files while the run goes on, send a signal, then Wait for the exit
 * status. A CliProcess that was never waited for is killed and reaped when it goes out of scope.
 * JsonLines turns the output into one JSON object per line, Events picks out one kind of event,
 * and ProcessesMentioning searches /proc for processes a run left behind.
 */
#pragma once

// Running the built quintaro-cli as a user would: its own process, its output in files.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace clitest {

inline std::string CliProgram() {
    // QUINTARO_BIN_DIR must be defined as a string literal at build time.
    return std::string(QUINTARO_BIN_DIR) + "/quintaro-cli";
}

inline std::string ReadFile(const std::string& path) {
    // A missing or unreadable file gives an empty string; a file still being written gives what is
    // there so far.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A quintaro-cli started with its standard output and error in files of their own.
class CliProcess {
  public:
    CliProcess(const std::vector<std::string>& arguments, const std::string& outPath,
               const std::string& errPath)
        : out_(outPath), err_(errPath) {
        std::vector<std::string> words = {CliProgram()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // argv points into words, so words must outlive the spawn.
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Truncating the files means a reused path holds only the latest run's output.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // argv[0] is used as a path, with no search of PATH. If the spawn fails, pid_ becomes -1
        // and Wait returns -1.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CliProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Wait reaps the killed child, so no zombie is left.
            Wait();
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const { kill(pid_, signal); }
    // The exit status, or 128 + n when a signal n ended it.
    int Wait() {
        if (pid_ <= 0) {
            return exit_;
        }
        int status = 0;
        // waitpid is tried again when a signal interrupts it.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        // A process ended by SIGTERM (15) gives 143.
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_;
    }
    std::string Out() const { return ReadFile(out_); }
    std::string Err() const { return ReadFile(err_); }

  private:
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
    int exit_ = -1;
};

// Every line of text parsed as a JSON object; a line that is not one fails the test.
inline std::vector<QJsonObject> JsonLines(const std::string& text) {
    std::vector<QJsonObject> objects;
    std::istringstream lines(text);
    // A line that fails to parse is still added, as an empty object, after the failure is
    // recorded.
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_TRUE(error.error == QJsonParseError::NoError && document.isObject()) << line;
        objects.push_back(document.object());
    }
    return objects;
}

inline std::vector<QJsonObject> Events(const std::vector<QJsonObject>& lines, const char* kind) {
    std::vector<QJsonObject> found;
    for (const QJsonObject& line : lines) {
        if (line["event"].toString() == kind) {
            found.push_back(line);
        }
    }
    return found;
}

// The processes whose command line mentions text: what a run left behind.
inline std::vector<std::string> ProcessesMentioning(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only numeric entries are processes, and the test's own process is left out.
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            name == std::to_string(getpid())) {
            continue;
        }
        // cmdline separates arguments with NUL bytes. Turning them into spaces lets text that
        // spans several arguments match.
        std::string command = ReadFile(entry.path().string() + "/cmdline");
        for (char& c : command) {
            c = c == '\0' ? ' ' : c;
        }
        if (command.find(text) != std::string::npos) {
            found.push_back(name + ": " + command);
        }
    }
    return found;
}

}  // namespace clitest
