// quintaro-cli: the batch run of Quintaro's window, for scripts, servers and many machines.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "app/Intake.h"
#include "cli/CliHost.h"
#include "cli/CliOptions.h"
#include "cli/CliReport.h"
#include "cli/RunFolder.h"

namespace {

// The number of the first stop signal, or 0; the handler only writes it and the run reads it.
volatile std::sig_atomic_t stopSignal = 0;

void AskToStop(int signal) {
    // Later signals are ignored, so the exit code reflects the first: SIGINT then SIGTERM still
    // gives 130.
    if (stopSignal == 0) {
        stopSignal = signal;
    }
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    // A reader that went away (a pipe into head) must not end the run before it has cleaned up.
    signal(SIGPIPE, SIG_IGN);
}

// "." when the current folder cannot be read.
std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string(".") : folder.string();
}

// Sources and the output folder as full paths, which the log and the JSON lines name.
std::string Absolute(const std::string& path) {
    // A leading '/' counts as absolute. Anything else is joined to the current folder and
    // normalised: "clips/../a.mp4" run from /home/x gives /home/x/a.mp4.
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    return (std::filesystem::path(CurrentFolder()) / path).lexically_normal().string();
}

// Exit code 2 marks a command-line mistake, before anything has run.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "quintaro-cli: %s\nTry 'quintaro-cli --help' for more.\n",
                 message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ParsedCommandLine parsed = ParseCliArguments(arguments, CurrentFolder());
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    CliOptions& options = parsed.options;
    if (options.help) {
        std::fputs(CliUsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quintaro-cli %s\n", QUINTARO_VERSION);
        return 0;
    }
    std::vector<std::string> paths;
    // Every path must exist before the run starts; the first missing one ends it with 2.
    for (const std::string& path : options.paths) {
        struct stat info;
        if (stat(path.c_str(), &info) != 0) {
            return UsageError("no such file or folder: " + path);
        }
        paths.push_back(Absolute(path));
    }
    options.settings.OutputFolder = WithTrailingDelimiter(Absolute(options.settings.OutputFolder));
    const DroppedSources sources = SourcesOf(paths);
    // Refused files are reported, but the run goes on with the accepted ones.
    if (!sources.refused.empty()) {
        std::fprintf(stderr, "quintaro-cli: %s\n", RefusedFilesText(sources.refused).c_str());
    }

    // From here on these signals only set stopSignal, so main returns normally and RunFolder's
    // destructor still removes the run's folder.
    CatchStopSignals();
    QCoreApplication application(argc, argv);
    const CliReport::Mode mode = options.report == Report::Json ? CliReport::Mode::Json
                                 : isatty(STDOUT_FILENO)        ? CliReport::Mode::Terminal
                                                                : CliReport::Mode::Log;
    CliReport report(mode, stdout);
    RunFolder runFolder;
    if (const std::string problem = runFolder.Make(); !problem.empty()) {
        std::fprintf(stderr, "quintaro-cli: Error: %s\n", problem.c_str());
        // Even this early failure ends with a run-ended event, so a Json reader always gets one.
        report.RunEnded(0, 0, false, 1);
        return 1;
    }
    const std::string appDir =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + "/";
    CliHost host(sources.queued, options.settings, appDir, report, stopSignal);
    RunBatch(host);
    host.Finish();

    const int signalled = stopSignal;
    const RunSummary summary = host.Summary().value_or(RunSummary{});
    int exitCode = 0;
    // A signal gives 128 plus its number (SIGINT, 2, gives 130). Otherwise the code is 1 when the
    // run never started, any job failed or the queue was left unfinished, and 0 otherwise.
    if (signalled != 0) {
        exitCode = 128 + signalled;
    } else if (!host.RunStarted() || summary.failed > 0 || !summary.queueFinished) {
        exitCode = 1;
    }
    report.RunEnded(summary.done, summary.failed, signalled != 0, exitCode);
    return exitCode;
}
