#include "BatchFixture.h"

#include "pipeline/ExternalTools.h"
#include "tests/support/Wait.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::vector<std::string> FakeHost::Statuses() const {
    std::vector<std::string> statuses;
    for (const Entry& entry : entries) {
        statuses.push_back(entry.status);
    }
    return statuses;
}

// Row 0 is the grid's header, and rows 1..n map to entries[row-1]; the extra last row that
// QueueRowCount counts, and any other row, reads as empty.
std::string FakeHost::RowStatus(int row) const {
    if (row == 0) {
        return "Status";
    }
    if (row >= 1 && row <= static_cast<int>(entries.size())) {
        return entries[static_cast<size_t>(row - 1)].status;
    }
    return "";
}

// Writes to the header, to the trailing empty row, or to a row past the entries (say after an
// entry was erased mid-run) are dropped, so they never land on another entry.
void FakeHost::SetRowStatus(int row, const std::string& status) {
    if (row >= 1 && row <= static_cast<int>(entries.size())) {
        entries[static_cast<size_t>(row - 1)].status = status;
    }
}

std::vector<std::string> FakeHost::QueuedPathList() const {
    std::vector<std::string> paths;
    for (const Entry& entry : entries) {
        paths.push_back(entry.path);
    }
    return paths;
}

// Continues the last log line after a space, so "> Running video analysis..." followed by "done."
// reads as one line; with no line yet it starts one.
void FakeHost::LogAppend(const std::string& text) {
    if (log.empty()) {
        log.push_back(text);
    } else {
        log.back() += " " + text;
    }
}

// Counts every call: a run that switches the buttons on and back off leaves buttonChanges at 2.
void FakeHost::SetRunButtons(bool isRunning) {
    running = isRunning;
    ++buttonChanges;
}

void FakeHost::SetProgressText(const std::string& text) {
    progress.push_back(text);
    if (onProgress) {
        onProgress(*this, text);
    }
}

void FakeHost::Use(const StandInTools& tools) {
    appDir = tools.AppDir();
    settings.OutputFolder = tools.OutputFolder();
}

// The command is recorded before the stage runs, and afterStage gets the result after it returns,
// so a hook can inspect the files the stage left or request a stop before the next stage.
int FakeHost::RunStage(const std::string& commandLine, ToolRunDetails& details) {
    commandsRun.push_back(commandLine);
    const int result = BatchHost::RunStage(commandLine, details);
    if (afterStage) {
        afterStage(*this, commandLine, result);
    }
    return result;
}

// Members initialise in declaration order, so dir_ exists before root_ reads its path, and temp_
// is built from root_ + "/temp".
StandInTools::StandInTools() : root_(dir_.path().toStdString()), temp_(root_ + "/temp") {
    mkdir((root_ + "/app").c_str(), 0755);
    mkdir((root_ + "/app/mkv").c_str(), 0755);
    mkdir((root_ + "/temp").c_str(), 0755);
    mkdir((root_ + "/out").c_str(), 0755);
    mkdir((root_ + "/src").c_str(), 0755);
    for (const ExternalTool& tool : ExternalTools()) {
        const std::string target = root_ + "/app/" + tool.SlotFile;
        symlink(STANDIN_SCRIPT, target.c_str());
    }
    // Overwritten on each construction, so STANDIN_DIR names the folder of the most recently built
    // StandInTools.
    setenv("STANDIN_DIR", root_.c_str(), 1);
}

StandInTools::~StandInTools() = default;

std::string StandInTools::Source(const std::string& name, const std::string& content) {
    const std::string path = root_ + "/src/" + name;
    std::ofstream(path) << content;
    return path;
}

void StandInTools::Behave(const std::string& slot, const std::string& shellLines) {
    std::ofstream(root_ + "/" + slot + ".sh") << shellLines << "\n";
}

// A missing log file reads as no calls.
std::vector<std::string> StandInTools::Calls() const {
    std::vector<std::string> calls;
    std::ifstream in(root_ + "/calls.log");
    for (std::string line; std::getline(in, line);) {
        calls.push_back(line);
    }
    return calls;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Uses lstat, so a dangling symbolic link counts as existing.
bool FileExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// pgrep exits with 1 when no process matches; WaitFor keeps asking until that happens or its limit
// runs out.
bool NoProcessWith(const std::string& marker) {
    return testsupport::WaitFor([&] {
        return QProcess::execute("pgrep", {"-f", QString::fromStdString(marker)}) == 1;
    });
}

bool GroupHasLiveMembers(pid_t pgid) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // Entries that are not processes, and processes gone before the read, give no line and are
        // skipped.
        if (!std::getline(stat, text)) {
            continue;
        }
        // The command name in parentheses may hold blanks or ')', so the fields are read after the
        // last ')': state, then parent pid, then process group.
        const size_t close = text.rfind(')');
        std::istringstream rest(close == std::string::npos ? "" : text.substr(close + 1));
        char state = 0;
        long ppid = 0, group = 0;
        if (rest >> state >> ppid >> group && group == pgid && state != 'Z' && state != 'X') {
            return true;
        }
    }
    return false;
}
