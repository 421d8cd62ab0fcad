#include "pipeline/JobPlan.h"

#include "pipeline/OutputNaming.h"
#include "pipeline/SideFiles.h"

namespace {

std::vector<std::string> CleanupNames(const JobPlan& plan) {
    const std::string& work = plan.workFolder;
    std::vector<std::string> names;
    // "tonemap.cube": the video slot's tone-mapping table for an HDR source; "source-probe.txt":
    // its reading of the source, which the analysis pass leaves for the encoding pass.
    for (const char* name :
         {"video.264", "audio.wav", "audio.mp4", "tonemap.cube", "source-probe.txt"}) {
        names.push_back(work + name);
    }
    // What the analysis pass found in the source for the merge, beside the stream.
    for (const std::string& name : sidefiles::Names()) {
        names.push_back(work + name);
    }
    if (plan.mkvOutput) {
        names.push_back(work + "tempout.mp4");
    }
    // The encoder keeps its two-pass statistics beside the stream; while it writes them they
    // are ".temp" files, which stay when the pass is stopped.
    for (const char* name : {"divx2pass.log", "divx2pass.log.mbtree", "divx2pass.log.temp",
                             "divx2pass.log.mbtree.temp"}) {
        names.push_back(work + name);
    }
    names.push_back(plan.partPath);
    if (plan.isOgm) {
        names.push_back(work + "source.mkv");
    }
    return names;
}

const char* MergeCaption(bool mkvOutput, bool hasAudio) {
    if (mkvOutput) {
        return hasAudio ? "> Merging audio and video to temporary MP4..."
                        : "> Merging video to temporary MP4...";
    }
    return hasAudio ? "> Merging audio and video to MP4..." : "> Merging video to MP4...";
}

PlannedStage Judged(Stage stage, std::string caption, std::string commandLine) {
    return {.stage = stage, .caption = std::move(caption), .commandLine = std::move(commandLine)};
}

std::vector<PlannedStage> AudioStages(const JobPlan& plan, const AnalysisFindings& findings,
                                      const std::vector<sidefiles::AudioTrack>& tracks) {
    if (!findings.hasAudio) {
        return {};
    }
    std::vector<PlannedStage> stages = {
        Judged(Stage::AudioExtraction, "> Running audio extracting...",
               plan.commands.AudioExtraction),
        Judged(Stage::AudioEncoding, "> Running audio encoding...", plan.commands.AudioEncoding)};
    // The source's other tracks, each through the same two stages into its own side files.
    for (const sidefiles::AudioTrack& track : tracks) {
        if (track.main) {
            continue;
        }
        const std::string which = " (track " + std::to_string(track.number) + ")...";
        const std::string wav = plan.workFolder + sidefiles::ExtraAudioWav(track.number);
        const std::string aac = plan.workFolder + sidefiles::ExtraAudioMp4(track.number);
        PlannedStage extraction = Judged(
            Stage::AudioExtraction, "> Running audio extracting" + which,
            ExtraAudioExtractionCommand(plan.appDir, plan.workFolder, plan.commands.SourceArgument,
                                        plan.settings, track.number, track.aid));
        extraction.audioTrack = track.number;
        extraction.deletedBefore = {wav, aac};
        PlannedStage encoding = Judged(
            Stage::AudioEncoding, "> Running audio encoding" + which,
            ExtraAudioEncodingCommand(plan.appDir, plan.workFolder, plan.settings, track.number));
        encoding.audioTrack = track.number;
        encoding.deletedBefore = {aac};
        // Only its encoded sound is needed from here on.
        encoding.deletedAfter = {wav};
        stages.push_back(std::move(extraction));
        stages.push_back(std::move(encoding));
    }
    return stages;
}

}  // namespace

JobPlan PlanJob(const EncodeSettings& settings, const JobSource& source, const JobFolders& folders,
                const std::string& outputPath) {
    JobPlan plan;
    plan.source = source;
    plan.mkvOutput = settings.OutputFormat == 1;
    plan.outputPath = outputPath;
    plan.partPath = PartPath(outputPath);
    plan.extension = OutputExtension(settings.OutputFormat);
    plan.workFolder = folders.workFolder;
    plan.appDir = folders.appDir;
    plan.settings = settings;
    // The last merge writes beside the output and the name is given only to a complete file.
    plan.commands = BuildJobCommands(folders.appDir, folders.workFolder, source.path, source.isDvd,
                                     settings, plan.partPath);
    plan.isOgm = plan.commands.IsOgm;
    plan.cleanupNames = CleanupNames(plan);

    // The analysis pass reads the converted file whether or not the conversion wrote it.
    if (plan.isOgm) {
        plan.stages.push_back({.stage = Stage::MatroskaConversion,
                               .caption = "> Converting to Matroska...",
                               .commandLine = plan.commands.MatroskaConversion,
                               .judged = false});
    }
    PlannedStage analysis =
        Judged(Stage::AnalysisPass, "> Running video analysis...", plan.commands.AnalysisPass);
    // The encoding pass writes the stream anew; the analysis pass's copy is only in the way.
    analysis.deletedAfter = {folders.workFolder + "video.264"};
    analysis.completesPlan = true;
    plan.stages.push_back(std::move(analysis));
    plan.stages.push_back(
        Judged(Stage::EncodingPass, "> Running video encoding...", plan.commands.EncodingPass));
    return plan;
}

void CompletePlan(JobPlan& plan, const AnalysisFindings& findings,
                  const std::vector<sidefiles::AudioTrack>& audioTracks) {
    for (PlannedStage& stage : AudioStages(plan, findings, audioTracks)) {
        // Every other track's side files go with the other intermediates.
        if (stage.stage == Stage::AudioExtraction && stage.audioTrack != 0) {
            plan.cleanupNames.insert(plan.cleanupNames.end(), stage.deletedBefore.begin(),
                                     stage.deletedBefore.end());
        }
        plan.stages.push_back(std::move(stage));
    }
    std::string merge = ReplaceFps(plan.commands.Mp4Merge, findings.frameRate);
    if (findings.hasAudio) {
        merge = AppendAudioPiece(merge, plan.workFolder);
    }
    plan.stages.push_back(
        Judged(Stage::Mp4Merge, MergeCaption(plan.mkvOutput, findings.hasAudio), std::move(merge)));
    if (plan.mkvOutput) {
        plan.stages.push_back(Judged(Stage::MkvMerge, "> Merging temporary MP4 to final MKV...",
                                     plan.commands.MkvMerge));
    }
    plan.completed = true;
}
