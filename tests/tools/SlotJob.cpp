#include "tests/tools/SlotJob.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "console/ChildProcess.h"
#include "pipeline/AnalysisOutput.h"
#include "pipeline/CommandLines.h"
#include "pipeline/EncodeSettings.h"
#include "pipeline/FailureReason.h"
#include "pipeline/Paths.h"
#include "pipeline/SideFiles.h"
#include "tests/tools/ToolTestSupport.h"

namespace fs = std::filesystem;

namespace tooltest {

namespace {

std::vector<std::string> Lines(const std::string& output) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : output) {
        if (c == '\n' || c == '\r') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// timeout's exit code when it stopped the command.
constexpr int kTimedOut = 124;

}  // namespace

std::string SlotJob::Failure() const {
    return failedStage + " (" + std::to_string(exitCode) + "): " + reason + "\n" + output;
}

SlotJob RunSlotJob(const std::string& source, bool isDvd, int format, const std::string& work,
                   const std::string& output, int stageSeconds) {
    EncodeSettings settings;
    settings.OutputFormat = format;
    const JobCommands job = BuildJobCommands(std::string(QUINTARO_BIN_DIR) + "/", work, source,
                                             isDvd, settings, output);
    SlotJob run;
    std::vector<std::string> lines;
    // A stage that overruns gets SIGTERM, as Stop stops a slot; one that ignores it, SIGKILL.
    const auto stage = [&](const std::string& name, const std::string& line) {
        std::vector<std::string> argv = {"timeout", "-k", "10", std::to_string(stageSeconds)};
        const std::vector<std::string> words = childprocess::SplitCommandLine(line);
        argv.insert(argv.end(), words.begin(), words.end());
        const RunResult result = Run(argv);
        lines = Lines(result.output);
        if (result.exitCode != 0) {
            run.failedStage = name;
            run.exitCode = result.exitCode;
            run.overran = result.exitCode == kTimedOut || result.exitCode == 128 + 9;
            run.output = result.output;
            run.reason = FailureReason(line, result.exitCode, {}, lines,
                                       {work, WithTrailingDelimiter(FolderOf(output))});
        }
        return run.failedStage.empty();
    };
    if (!stage("analysis", job.AnalysisPass)) {
        return run;
    }
    fs::remove(work + "video.264");
    const bool audio = HasAudio(lines);
    const std::optional<std::string> rate = FrameRate(lines);
    if (!rate) {
        run.failedStage = "analysis";
        run.reason = "No frame rate in the video analysis output.";
        return run;
    }
    if (!stage("encoding", job.EncodingPass)) {
        return run;
    }
    if (audio &&
        !(stage("extraction", job.AudioExtraction) && stage("audio encoding", job.AudioEncoding))) {
        return run;
    }
    std::ifstream info(work + sidefiles::kInfo);
    std::ostringstream text;
    text << info.rdbuf();
    run.info = text.str();
    run.extras = fs::exists(work + sidefiles::kExtras);
    std::string merge = ReplaceFps(job.Mp4Merge, *rate);
    if (audio) {
        merge = AppendAudioPiece(merge, work);
    }
    if (!stage("MP4 merge", merge)) {
        return run;
    }
    if (!job.MkvMerge.empty() && !stage("MKV merge", job.MkvMerge)) {
        return run;
    }
    run.done = true;
    return run;
}

}  // namespace tooltest
