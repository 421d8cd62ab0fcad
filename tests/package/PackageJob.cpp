// One job through the program's own batch run, with the window's default settings and the tool
// slots of a given program folder, for scripts/package.sh: inside a fresh system it runs the
// installed slots with exactly the command lines the program builds.
//
// Usage: quintaro_package_job PROGRAM_FOLDER SOURCE OUTPUT_FOLDER [mkv]
// Prints the log and each stage's command line; exit 0 only when the job ended "done".

#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/BatchRun.h"

namespace {

std::string WithSlash(std::string folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

class ConsoleHost : public BatchHost {
  public:
    ConsoleHost(std::string appDir, std::string source, EncodeSettings settings)
        : appDir_(std::move(appDir)), source_(std::move(source)), settings_(std::move(settings)) {}

    const std::string& status() const { return status_; }

    int QueueRowCount() const override { return 3; }  // header, the job, the empty last row
    std::string RowStatus(int row) const override {
        return row == 0 ? "Status" : row == 1 ? status_ : "";
    }
    void SetRowStatus(int row, const std::string& status) override {
        if (row == 1) {
            status_ = status;
        }
    }
    std::vector<std::string> QueuedPathList() const override { return {source_}; }
    void LogLine(const std::string& text) override { Print("\n" + text); }
    void LogAppend(const std::string& text) override { Print(" " + text); }
    EncodeSettings CurrentSettings() const override { return settings_; }
    std::string AppDir() const override { return appDir_; }
    void SetRunButtons(bool) override {}
    void ClearStopRequest() override {}
    void ReportError(const std::string& message) override { Print("\nerror box: " + message); }
    std::vector<std::string>& LastToolOutput() override { return lastOutput_; }
    bool StopRequested() const override { return false; }
    void SetProgressText(const std::string&) override {}
    int RunStage(const std::string& commandLine, ToolRunDetails& details) override {
        Print("\n  $ " + commandLine);
        const int result = BatchHost::RunStage(commandLine, details);
        if (result != 0) {
            for (const std::string& line : lastOutput_) {
                Print("\n  | " + line);
            }
        }
        return result;
    }

  private:
    static void Print(const std::string& text) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }

    std::string appDir_;
    std::string source_;
    EncodeSettings settings_;
    std::string status_ = JobStatus::Ready;
    std::vector<std::string> lastOutput_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "mkv")) {
        std::fprintf(stderr, "Usage: %s PROGRAM_FOLDER SOURCE OUTPUT_FOLDER [mkv]\n", argv[0]);
        return 2;
    }
    EncodeSettings settings;
    settings.OutputFolder = WithSlash(argv[3]);
    settings.OutputFormat = argc == 5 ? 1 : 0;
    ConsoleHost host(WithSlash(argv[1]), argv[2], settings);
    RunBatch(host);
    std::printf("\nstatus: %s\n", host.status().c_str());
    return host.status() == JobStatus::Done ? 0 : 1;
}
