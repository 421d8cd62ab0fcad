/*
 * Runs one encoding job the way a batch slot would, stage by stage through the plan's command
 * lines with the real tools, and records how it ended in a SlotJob. Each stage runs under timeout,
 * and the run stops at the first judged failure or overrun. After a stage, its no-longer-needed
 * files are deleted. The stage that completes the plan feeds its output back to extend the plan.
 * Only when every stage passes is the part file renamed to the output.
 */
#include "tests/tools/SlotJob.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "console/ChildProcess.h"
#include "pipeline/AnalysisOutput.h"
#include "pipeline/EncodeSettings.h"
#include "pipeline/ExternalTools.h"
#include "pipeline/FailureReason.h"
#include "pipeline/JobPlan.h"
#include "pipeline/Paths.h"
#include "pipeline/SideFiles.h"
#include "pipeline/SourceInfo.h"
#include "tests/tools/ToolTestSupport.h"

namespace fs = std::filesystem;

namespace tooltest {

namespace {

// Splits on both "\n" and "\r", so "a\r\nb" yields "a", "", "b". A last line without a newline is
// still kept.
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

// With caption "analysis" and exit code 1 this gives "analysis (1): <reason>\n<output>".
std::string SlotJob::Failure() const {
    return failedStage + " (" + std::to_string(exitCode) + "): " + reason + "\n" + output;
}

SlotJob RunSlotJob(const std::string& source, bool isDvd, int format, const std::string& work,
                   const std::string& output, int stageSeconds) {
    EncodeSettings settings;
    settings.OutputFormat = format;
    JobPlan plan =
        PlanJob(settings, {source, isDvd}, {std::string(QUINTARO_BIN_DIR) + "/", work}, output);
    SlotJob run;
    // The work folder and the output's folder, which FailureReason is given along with the failed
    // stage's output lines.
    const std::vector<std::string> folders = {work, WithTrailingDelimiter(FolderOf(output))};
    // The plan grows once the analysis pass has run: walked by index.
    for (size_t i = 0; i < plan.stages.size(); ++i) {
        // Copied rather than referenced, because CompletePlan may append to plan.stages and move
        // its elements.
        const PlannedStage stage = plan.stages[i];
        if (stage.stage == Stage::Mp4Merge) {
            // Read just before the merge runs, so it shows what the merge saw. If the file is
            // missing, info stays empty.
            std::ifstream info(work + sidefiles::kInfo);
            std::ostringstream text;
            text << info.rdbuf();
            run.info = text.str();
            run.extras = fs::exists(work + sidefiles::kExtras);
        }
        // A stage that overruns gets SIGTERM, as Stop stops a slot; one that ignores it, SIGKILL.
        std::vector<std::string> argv = {"timeout", "-k", "10", std::to_string(stageSeconds)};
        const std::vector<std::string> words = childprocess::SplitCommandLine(stage.commandLine);
        argv.insert(argv.end(), words.begin(), words.end());
        const RunResult result = Run(argv);
        const std::vector<std::string> lines = Lines(result.output);
        // 124 is timeout's SIGTERM exit; 128 + 9 = 137 means the "-k 10" SIGKILL was needed.
        if (result.exitCode == kTimedOut || result.exitCode == 128 + 9) {
            run.overran = true;
        }
        // A non-zero exit from an unjudged stage is ignored unless that stage overran.
        if (result.exitCode != 0 && (stage.judged || run.overran)) {
            run.failedStage = stage.caption;
            run.exitCode = result.exitCode;
            run.output = result.output;
            run.reason = FailureReason(stage.commandLine, result.exitCode, {}, lines, folders);
            return run;
        }
        for (const std::string& file : stage.deletedAfter) {
            fs::remove(file);
        }
        if (stage.completesPlan) {
            const std::optional<AnalysisFindings> findings = FindingsOf(lines);
            // This failure leaves exitCode at 0 and output empty.
            if (!findings) {
                run.failedStage = stage.caption;
                run.reason = "No frame rate in the video analysis output.";
                return run;
            }
            // The source's other audio tracks, as the analysis pass listed them beside its stream.
            const std::optional<sidefiles::SourceMetadata> info =
                sidefiles::ReadInfoFile(plan.workFolder);
            CompletePlan(plan, *findings,
                         info ? info->audioTracks : std::vector<sidefiles::AudioTrack>{});
        }
    }
    fs::rename(plan.partPath, output);
    run.done = true;
    return run;
}

}  // namespace tooltest
