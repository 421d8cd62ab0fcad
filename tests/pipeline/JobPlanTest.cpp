/*
 * Checks PlanJob and CompletePlan, which turn settings and a source into stages, each with a
 * caption, a command line, a judged flag and files to delete, plus the job's clean-up list. A new
 * plan is incomplete and holds only the stages that need no analysis result. CompletePlan, given
 * the findings of the analysis pass, brings it to the full list. Each stage's command line must
 * equal what BuildJobCommands makes for the same job, with the merge finished by ReplaceFps and,
 * with sound, AppendAudioPiece. FindingsOf reads the analysis output into those findings.
 */
#include <gtest/gtest.h>

#include "pipeline/JobPlan.h"

namespace {

const std::string kApp = "/opt/quintaro/";
const std::string kWork = "/tmp/tarnok/";
// Program folder, then work folder, both ending in '/'.
const JobFolders kFolders{kApp, kWork};

// judged is compared with each planned stage's flag; in these cases only the Matroska conversion
// has it false.
struct Expected {
    Stage stage;
    const char* caption;
    bool judged;
};

// The names every job leaves for the clean-up, before its own part file.
std::vector<std::string> WorkFiles(bool mkvOutput) {
    std::vector<std::string> names;
    // The clean-up list is compared whole, so these names must come in this order.
    for (const char* name :
         {"video.264", "audio.wav", "audio.mp4", "tonemap.cube", "source-probe.txt",
          "source-info.txt", "source-info.txt.part", "source-extras.mkv"}) {
        names.push_back(kWork + name);
    }
    // tempout.mp4 is added only for MKV output, between the fixed names and the two-pass log
    // files.
    if (mkvOutput) {
        names.push_back(kWork + "tempout.mp4");
    }
    for (const char* name : {"divx2pass.log", "divx2pass.log.mbtree", "divx2pass.log.temp",
                             "divx2pass.log.mbtree.temp"}) {
        names.push_back(kWork + name);
    }
    return names;
}

}  // namespace

TEST(JobPlan, StagesCaptionsPathsAndCleanupPerSourceAndSettings) {
    using S = Stage;
    const Expected conversion{S::MatroskaConversion, "> Converting to Matroska...", false};
    const Expected analysis{S::AnalysisPass, "> Running video analysis...", true};
    const Expected encoding{S::EncodingPass, "> Running video encoding...", true};
    const Expected extraction{S::AudioExtraction, "> Running audio extracting...", true};
    const Expected audio{S::AudioEncoding, "> Running audio encoding...", true};
    const Expected mkvMerge{S::MkvMerge, "> Merging temporary MP4 to final MKV...", true};
    struct Case {
        const char* name;
        JobSource source;
        int format;
        bool hasAudio;
        std::string output;
        std::vector<Expected> stages;
    };
    // PlanJob takes the output name as given, so "clip (2).mkv" passes through unchanged. Merge
    // captions say "audio and video" only with sound and add "temporary" for MKV output. The DVD
    // case has an .ogm name but gets no conversion stage, so isDvd takes precedence over the OGM
    // check.
    const Case cases[] = {
        {"MP4 from a file with sound",
         {"/v/clip.avi", false},
         0,
         true,
         "/out/clip.mp4",
         {analysis,
          encoding,
          extraction,
          audio,
          {S::Mp4Merge, "> Merging audio and video to MP4...", true}}},
        {"MP4 from a silent file",
         {"/v/clip.avi", false},
         0,
         false,
         "/out/clip.mp4",
         {analysis, encoding, {S::Mp4Merge, "> Merging video to MP4...", true}}},
        {"MKV from a file with sound",
         {"/v/clip.avi", false},
         1,
         true,
         "/out/clip (2).mkv",
         {analysis,
          encoding,
          extraction,
          audio,
          {S::Mp4Merge, "> Merging audio and video to temporary MP4...", true},
          mkvMerge}},
        {"MKV from a silent file",
         {"/v/clip.avi", false},
         1,
         false,
         "/out/clip.mkv",
         {analysis,
          encoding,
          {S::Mp4Merge, "> Merging video to temporary MP4...", true},
          mkvMerge}},
        {"MP4 from an OGM file",
         {"/v/film.ogm", false},
         0,
         true,
         "/out/film.mp4",
         {conversion,
          analysis,
          encoding,
          extraction,
          audio,
          {S::Mp4Merge, "> Merging audio and video to MP4...", true}}},
        {"an OGM name in capitals is a plain file",
         {"/v/FILM.OGM", false},
         0,
         false,
         "/out/FILM.mp4",
         {analysis, encoding, {S::Mp4Merge, "> Merging video to MP4...", true}}},
        {"MKV from a DVD folder",
         {"/v/DISC.ogm", true},
         1,
         true,
         "/out/dvdout.mkv",
         {analysis,
          encoding,
          extraction,
          audio,
          {S::Mp4Merge, "> Merging audio and video to temporary MP4...", true},
          mkvMerge}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeSettings settings;
        settings.OutputFolder = "/out/";
        settings.OutputFormat = c.format;
        JobPlan plan = PlanJob(settings, c.source, kFolders, c.output);
        // The builder gets the part path, because the plan's last merge writes there.
        const JobCommands commands = BuildJobCommands(kApp, kWork, c.source.path, c.source.isDvd,
                                                      settings, c.output + ".part");

        EXPECT_EQ(plan.outputPath, c.output);
        EXPECT_EQ(plan.partPath, c.output + ".part");
        EXPECT_EQ(plan.extension, c.format == 1 ? ".mkv" : ".mp4");
        EXPECT_EQ(plan.mkvOutput, c.format == 1);
        const bool ogm = c.stages.front().stage == S::MatroskaConversion;
        EXPECT_EQ(plan.isOgm, ogm);

        // Before the analysis pass: up to the encoding pass, which does not depend on it.
        EXPECT_FALSE(plan.completed);
        // Before completion only the optional conversion, the analysis pass and the encoding pass
        // are present.
        ASSERT_EQ(plan.stages.size(), ogm ? 3u : 2u);
        EXPECT_EQ(plan.stages.back().stage, S::EncodingPass);
        for (const PlannedStage& stage : plan.stages) {
            // Only the analysis pass completes the plan, and only it deletes video.264 after
            // running; the encoding pass writes to that same path.
            EXPECT_EQ(stage.completesPlan, stage.stage == S::AnalysisPass);
            EXPECT_EQ(stage.deletedAfter, stage.stage == S::AnalysisPass
                                              ? std::vector<std::string>{kWork + "video.264"}
                                              : std::vector<std::string>{});
        }

        // The findings: whether the source has sound, and the frame rate that replaces [FPS] in
        // the merge.
        CompletePlan(plan, {c.hasAudio, "23.976"});
        EXPECT_TRUE(plan.completed);
        ASSERT_EQ(plan.stages.size(), c.stages.size());
        for (size_t i = 0; i < c.stages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(plan.stages[i].stage, c.stages[i].stage);
            EXPECT_EQ(plan.stages[i].caption, c.stages[i].caption);
            EXPECT_EQ(plan.stages[i].judged, c.stages[i].judged);
        }
        // Each stage runs the command line its builder makes, the merge with the frame rate and,
        // with sound, the audio piece.
        std::string merge = ReplaceFps(commands.Mp4Merge, "23.976");
        if (c.hasAudio) {
            merge = AppendAudioPiece(merge, kWork);
        }
        for (const PlannedStage& stage : plan.stages) {
            const std::string expected =
                stage.stage == S::MatroskaConversion ? commands.MatroskaConversion
                : stage.stage == S::AnalysisPass     ? commands.AnalysisPass
                : stage.stage == S::EncodingPass     ? commands.EncodingPass
                : stage.stage == S::AudioExtraction  ? commands.AudioExtraction
                : stage.stage == S::AudioEncoding    ? commands.AudioEncoding
                : stage.stage == S::Mp4Merge         ? merge
                                                     : commands.MkvMerge;
            EXPECT_EQ(stage.commandLine, expected);
        }
        // Only the last merge writes the part file; the finished name is given later.
        const std::string& last = plan.stages.back().commandLine;
        EXPECT_NE(last.find("\"" + plan.partPath + "\""), std::string::npos);
        EXPECT_EQ(last.find("\"" + plan.outputPath + "\""), std::string::npos);

        // The clean-up list ends with the part file and, for OGM sources, the converted
        // source.mkv.
        std::vector<std::string> cleanup = WorkFiles(plan.mkvOutput);
        cleanup.push_back(plan.partPath);
        if (ogm) {
            cleanup.push_back(kWork + "source.mkv");
        }
        EXPECT_EQ(plan.cleanupNames, cleanup);
    }
}

TEST(JobPlan, AnalysisFindingsNeedAFrameRate) {
    // Without a VIDEO line there is no frame rate, and then no findings at all, even with an AUDIO
    // line present.
    EXPECT_FALSE(FindingsOf({"AUDIO: 48000 Hz", "Pos: 1.0s"}).has_value());
    const std::optional<AnalysisFindings> silent =
        FindingsOf({"VIDEO: [H264] 640x480 24bpp 25.000 fps"});
    ASSERT_TRUE(silent.has_value());
    EXPECT_FALSE(silent->hasAudio);
    EXPECT_EQ(silent->frameRate, "25.000");
    // The frame rate is the number before "fps" on the VIDEO line; the lower-case "Audio: no
    // sound" line does not stop hasAudio from being true when an AUDIO line is present.
    const std::optional<AnalysisFindings> sound =
        FindingsOf({"Audio: no sound", "VIDEO: [H264] 640x480 24bpp 29.970 fps", "AUDIO: 48000"});
    ASSERT_TRUE(sound.has_value());
    EXPECT_TRUE(sound->hasAudio);
    EXPECT_EQ(sound->frameRate, "29.970");
}

// The source's other audio tracks, as the analysis pass listed them: each through the audio
// stages into its own side files after the main track, the merges after them; nothing for them
// without sound.
TEST(JobPlan, OtherAudioTracksFollowTheMainTrack) {
    EncodeSettings settings;
    settings.OutputFolder = "/out/";
    settings.Stereo = false;
    const JobSource source{"/v/film.mkv", false};
    // The second field is the aid given to the extraction and the first is the number used in
    // captions and side-file names. Only tracks 1 and 3 get stages below; track 2, the one with
    // its first and third flags set, gets none.
    const std::vector<sidefiles::AudioTrack> tracks = {
        {1, "0", "eng", "", false, false, false},
        {2, "1", "fre", "", true, false, true},
        {3, "2", "eng", "Commentary", false, true, false}};
    JobPlan plan = PlanJob(settings, source, kFolders, "/out/film.mp4");
    const size_t before = plan.cleanupNames.size();
    // The third argument adds the other tracks' stages to the completed plan.
    CompletePlan(plan, {true, "25.000"}, tracks);
    const JobCommands commands =
        BuildJobCommands(kApp, kWork, source.path, false, settings, "/out/film.mp4.part");
    struct Expected {
        const char* caption;
        int track;
        std::string commandLine;
        std::vector<std::string> deletedBefore;
        std::vector<std::string> deletedAfter;
    };
    const std::string src = commands.SourceArgument;
    // The main track's two stages delete nothing. Each extra extraction deletes both of its side
    // files before running, and each extra encoding deletes its mp4 before and its wav after.
    const std::vector<Expected> expected = {
        {"> Running audio extracting...", 0, commands.AudioExtraction, {}, {}},
        {"> Running audio encoding...", 0, commands.AudioEncoding, {}, {}},
        {"> Running audio extracting (track 1)...",
         1,
         ExtraAudioExtractionCommand(kApp, kWork, src, settings, 1, "0"),
         {kWork + "audio.1.wav", kWork + "audio.1.mp4"},
         {}},
        {"> Running audio encoding (track 1)...",
         1,
         ExtraAudioEncodingCommand(kApp, kWork, settings, 1),
         {kWork + "audio.1.mp4"},
         {kWork + "audio.1.wav"}},
        {"> Running audio extracting (track 3)...",
         3,
         ExtraAudioExtractionCommand(kApp, kWork, src, settings, 3, "2"),
         {kWork + "audio.3.wav", kWork + "audio.3.mp4"},
         {}},
        {"> Running audio encoding (track 3)...",
         3,
         ExtraAudioEncodingCommand(kApp, kWork, settings, 3),
         {kWork + "audio.3.mp4"},
         {kWork + "audio.3.wav"}},
    };
    // Analysis and encoding, six audio stages, then one merge; with MP4 output there is no MKV
    // stage.
    ASSERT_EQ(plan.stages.size(), 2 + expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        const PlannedStage& stage = plan.stages[2 + i];
        SCOPED_TRACE(expected[i].caption);
        EXPECT_EQ(stage.caption, expected[i].caption);
        EXPECT_EQ(stage.audioTrack, expected[i].track);
        EXPECT_EQ(stage.commandLine, expected[i].commandLine);
        EXPECT_EQ(stage.deletedBefore, expected[i].deletedBefore);
        EXPECT_EQ(stage.deletedAfter, expected[i].deletedAfter);
        EXPECT_TRUE(stage.judged);
    }
    EXPECT_EQ(plan.stages.back().stage, Stage::Mp4Merge);
    // Their side files go with the other intermediates.
    EXPECT_EQ(std::vector<std::string>(plan.cleanupNames.begin() + static_cast<long>(before),
                                       plan.cleanupNames.end()),
              (std::vector<std::string>{kWork + "audio.1.wav", kWork + "audio.1.mp4",
                                        kWork + "audio.3.wav", kWork + "audio.3.mp4"}));

    // Without sound the other tracks are skipped as well, leaving analysis, encoding and merge.
    JobPlan silent = PlanJob(settings, source, kFolders, "/out/film.mp4");
    CompletePlan(silent, {false, "25.000"}, tracks);
    EXPECT_EQ(silent.stages.size(), 3u);
}
