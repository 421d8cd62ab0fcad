/*
 * Checks the command-line builders against exact expected strings, character by character, doubled
 * and trailing spaces included. Each test starts from Defaults or AllFilters, changes a few
 * settings, calls one builder or BuildJobCommands and compares the result. Both fixed folders end
 * in a slash and the source path holds a space, so every expected line shows how names are joined
 * and which arguments get quoted. Merge lines are finished as a run finishes them: ReplaceFps
 * first, then AppendAudioPiece.
 */
#include <gtest/gtest.h>

#include "pipeline/CommandLines.h"

namespace {

// Both folders end in '/', and the builders join file names straight onto them, so kWork plus
// "video.264" gives the output path expected in the pass lines.
const std::string kApp = "/opt/quintaro/";
const std::string kWork = "/tmp/tarnok/";
// The space in the folder name shows which builders quote the source path and which do not.
const std::string kSource = "/home/ann/My Videos/clip.avi";

// Only the output folder is set; every other field keeps its EncodeSettings default, and all the
// expected strings below rely on those defaults.
EncodeSettings Defaults() {
    EncodeSettings s;
    s.OutputFolder = "/home/ann/out/";
    return s;
}

// Turns on every filter check box while each level and mode keeps its default, giving the longest
// chain with the default items.
EncodeSettings AllFilters() {
    EncodeSettings s = Defaults();
    s.FrameOn = s.ResizeOn = s.DenoiseOn = s.SharpenOn = s.PostProcessing = s.FixLevels = true;
    return s;
}

}  // namespace

TEST(CommandLines, WorkedExamplesCharacterForCharacter) {
    const EncodeSettings s = Defaults();
    const std::string src = SourceArgument(kSource, SourceKind::File, kWork);
    const std::string out = OutputPath(s.OutputFolder, kSource, false, s.OutputFormat);
    // The merge as a run completes it: [FPS] is replaced first, then the audio piece is appended,
    // which is why the "-add" of audio.mp4 comes after "-new".
    std::string merge =
        AppendAudioPiece(ReplaceFps(Mp4MergeCommand(kApp, kWork, out, s), "25.000"), kWork);
    EncodeSettings mkv = s;
    mkv.OutputFormat = 1;
    struct Case {
        const char* stage;
        std::string actual;
        std::string expected;
    };
    // The two spaces after the source come from SourceArgument's trailing space followed by " -mc
    // 0". The "%21%" is the byte length of the work folder's audio.wav path, 12 + 9. The
    // MKV-output merge keeps its [FPS] placeholder and writes tempout.mp4 in the work folder,
    // because only the MKV merge writes the final name.
    const Case cases[] = {
        {"analysis pass", AnalysisPassCommand(kApp, kWork, src, s),
         "\"/opt/quintaro/mencoder.exe\" \"/home/ann/My Videos/clip.avi\"  -mc 0 -of rawvideo "
         "-ovc x264 -oac pcm -o /tmp/tarnok/video.264 -x264encopts "
         "deblock=1,1:bframes=5:frameref=5:threads=auto:b_pyramid:nofast_pskip:nopsnr:bitrate=268:"
         "pass=1:turbo=2 -vf harddup"},
        {"encoding pass", EncodingPassCommand(kApp, kWork, src, s),
         "\"/opt/quintaro/mencoder.exe\" \"/home/ann/My Videos/clip.avi\"  -mc 0 -of rawvideo "
         "-ovc x264 -oac pcm -o /tmp/tarnok/video.264 -x264encopts "
         "deblock=1,1:bframes=5:frameref=5:threads=auto:b_pyramid:nofast_pskip:nopsnr:bitrate=268:"
         "pass=2:8x8dct:weight_b:mixed_refs:me=umh:bime:partitions=all:subq=6:brdo:trellis=1  "
         "-nosound  -vf harddup"},
        {"audio extraction", AudioExtractionCommand(kApp, kWork, src, s),
         "\"/opt/quintaro/mplayer.exe\" \"/home/ann/My Videos/clip.avi\"  -mc 0 "
         "-ao pcm:waveheader:fast:file=\"%21%/tmp/tarnok/audio.wav\" -vo null -vc null "
         "-af channels=2"},
        {"audio encoding", AudioEncodingCommand(kApp, kWork, s),
         "\"/opt/quintaro/enhAacPlusEnc.exe\" \"/tmp/tarnok/audio.wav\" "
         "\"/tmp/tarnok/audio.mp4\" --cbr 32000 "},
        {"MP4 merge as run", merge,
         "\"/opt/quintaro/MP4Box.exe\" -tmp \"/tmp/tarnok/\" -add /tmp/tarnok/video.264 "
         "-fps 25.000 -new \"/home/ann/out/clip.mp4\" -add \"/tmp/tarnok/audio.mp4\" "},
        {"MP4 merge for MKV output", Mp4MergeCommand(kApp, kWork, "/home/ann/out/clip.mkv", mkv),
         "\"/opt/quintaro/MP4Box.exe\" -tmp \"/tmp/tarnok/\" -add /tmp/tarnok/video.264 "
         "-fps [FPS] -new \"/tmp/tarnok/tempout.mp4\""},
        {"MKV merge", MkvMergeCommand(kApp, kWork, "/home/ann/out/clip.mkv"),
         "\"/opt/quintaro/mkv/mkvmerge.exe\" \"/tmp/tarnok/tempout.mp4\" -o "
         "\"/home/ann/out/clip.mkv\""},
        {"Matroska conversion", MatroskaConversionCommand(kApp, kWork, "/v/a.ogm"),
         "\"/opt/quintaro/mkv/mkvmerge.exe\" \"/v/a.ogm\" -o \"/tmp/tarnok/source.mkv\""},
        {"merge without audio", ReplaceFps(Mp4MergeCommand(kApp, kWork, out, s), "23.976"),
         "\"/opt/quintaro/MP4Box.exe\" -tmp \"/tmp/tarnok/\" -add /tmp/tarnok/video.264 "
         "-fps 23.976 -new \"/home/ann/out/clip.mp4\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.stage;
    }
}

TEST(CommandLines, FilterChainOrderAndEdges) {
    struct Case {
        const char* name;
        EncodeSettings settings;
        std::string expected;
    };
    std::vector<Case> cases;
    // Even with no check box set the chain is " -vf harddup", so both passes always carry a -vf
    // option.
    cases.push_back({"none", Defaults(), " -vf harddup"});
    EncodeSettings s = AllFilters();
    // The order is fixed: frame filter, scale, denoise, sharpen, fspp for post processing, then
    // pp=al:f for level fixing, whatever order the settings were set in.
    cases.push_back({"all, default items", s,
                     " -vf harddup,kerndeint,scale=640:480,hqdn3d=3:2:5,"
                     "unsharp=l5x5:0.5:c:5x5:0.5,fspp,pp=al:f"});
    // FrameMode 1 swaps kerndeint for pullup,softskip. DenoiseLevel 2 turns 3:2:5 into 5:4:7,
    // SharpenLevel 1 turns the unsharp amount 0.5 into 1, and ResizeTo is copied as given.
    s.FrameMode = 1;
    s.DenoiseLevel = 2;
    s.SharpenLevel = 1;
    s.ResizeTo = "1280:720";
    cases.push_back({"all, other items", s,
                     " -vf harddup,pullup,softskip,scale=1280:720,hqdn3d=5:4:7,"
                     "unsharp=l5x5:1:c:5x5:1,fspp,pp=al:f"});
    s = Defaults();
    s.FixLevels = true;
    cases.push_back({"fix levels only", s, " -vf harddup,pp=al:f"});
    s = Defaults();
    s.PostProcessing = true;
    cases.push_back({"post processing only", s, " -vf harddup,fspp"});
    s = Defaults();
    s.ResizeOn = true;
    // An empty size is not checked: it leaves a bare "scale=", and the next filter still follows
    // after a comma.
    s.ResizeTo = "";
    cases.push_back({"empty resize", s, " -vf harddup,scale="});
    s.DenoiseOn = true;
    // Level 1 lies between the default and level 2: 4:3:6.
    s.DenoiseLevel = 1;
    cases.push_back({"empty resize then denoise", s, " -vf harddup,scale=,hqdn3d=4:3:6"});
    s = Defaults();
    s.FrameMode = 1;  // a mode without the check box adds nothing
    s.SharpenOn = true;
    // SharpenLevel 2 gives 1.5, so the three levels step 0.5, 1, 1.5.
    s.SharpenLevel = 2;
    cases.push_back({"sharpen high", s, " -vf harddup,unsharp=l5x5:1.5:c:5x5:1.5"});
    for (const Case& c : cases) {
        EXPECT_EQ(FilterChain(c.settings), c.expected) << c.name;
    }
}

// The filter chain must be the very end of both pass lines, so any option added to a pass has to
// go before -vf.
TEST(CommandLines, AllFiltersEndBothPasses) {
    const EncodeSettings s = AllFilters();
    const std::string src = SourceArgument(kSource, SourceKind::File, kWork);
    const std::string chain =
        " -vf harddup,kerndeint,scale=640:480,hqdn3d=3:2:5,unsharp=l5x5:0.5:c:5x5:0.5,fspp,pp=al:f";
    for (const std::string& line :
         {AnalysisPassCommand(kApp, kWork, src, s), EncodingPassCommand(kApp, kWork, src, s)}) {
        ASSERT_GE(line.size(), chain.size());
        EXPECT_EQ(line.substr(line.size() - chain.size()), chain);
    }
    // In the encoding pass " -nosound " sits between the encoder options and the chain, with two
    // spaces on each side.
    EXPECT_NE(EncodingPassCommand(kApp, kWork, src, s).find("trellis=1  -nosound  -vf harddup,"),
              std::string::npos);
}

TEST(CommandLines, PassVariants) {
    const std::string src = SourceArgument(kSource, SourceKind::File, kWork);
    EncodeSettings s = Defaults();
    // An empty bitrate is passed through unchecked and leaves "bitrate=:" in both passes.
    s.VideoBitrate = "";
    EXPECT_NE(AnalysisPassCommand(kApp, kWork, src, s).find(":bitrate=:pass=1:turbo=2 -vf"),
              std::string::npos);
    EXPECT_NE(EncodingPassCommand(kApp, kWork, src, s).find(":bitrate=:pass=2:8x8dct"),
              std::string::npos);

    s = Defaults();
    // VideoQuality 1 changes only the encoding pass, raising subq from 6 to 7 and trellis from 1
    // to 2; the analysis line stays identical to the default one.
    s.VideoQuality = 1;
    EXPECT_EQ(AnalysisPassCommand(kApp, kWork, src, s),
              AnalysisPassCommand(kApp, kWork, src, Defaults()));
    EXPECT_NE(EncodingPassCommand(kApp, kWork, src, s)
                  .find(":pass=2:8x8dct:weight_b:mixed_refs:me=umh:bime:partitions=all:subq=7:"
                        "brdo:trellis=2  -nosound  -vf harddup"),
              std::string::npos);

    // Source types 2 to 4 each put SourceTypeText's text right after "-x264encopts ", in the span
    // that holds "deblock=1,1:bframes=5:frameref=5:" by default, ending just before
    // "threads=auto:".
    for (int type : {2, 3, 4}) {
        s = Defaults();
        s.SourceType = type;
        EXPECT_NE(AnalysisPassCommand(kApp, kWork, src, s)
                      .find("-x264encopts " + SourceTypeText(type) + "threads=auto:"),
                  std::string::npos);
    }
    s = Defaults();
    s.SourceType = 2;
    EXPECT_NE(AnalysisPassCommand(kApp, kWork, src, s).find("deblock=-2,-1:"), std::string::npos);
    // The bitrate text goes in as typed, spaces included and without quotes.
    s.VideoBitrate = "12 34";
    EXPECT_NE(AnalysisPassCommand(kApp, kWork, src, s).find("bitrate=12 34:pass=1"),
              std::string::npos);
}

TEST(CommandLines, SourceArguments) {
    // A file is quoted and followed by one space; a DVD folder is read as title 1 through
    // -dvd-device; a converted OGM source ignores the given path and reads source.mkv from the
    // work folder.
    EXPECT_EQ(SourceArgument(kSource, SourceKind::File, kWork),
              "\"/home/ann/My Videos/clip.avi\" ");
    EXPECT_EQ(SourceArgument("/media/MY DVD", SourceKind::Dvd, kWork),
              "dvd://1 -dvd-device \"/media/MY DVD\" ");
    EXPECT_EQ(SourceArgument("/v/a.ogm", SourceKind::ConvertedOgm, kWork),
              "\"/tmp/tarnok/source.mkv\" ");
    const std::string dvd = SourceArgument("/media/DVD", SourceKind::Dvd, kWork);
    // rfind from position 0 can only match at the start, so this checks that the DVD analysis line
    // begins with the tool and the DVD arguments.
    EXPECT_EQ(
        AnalysisPassCommand(kApp, kWork, dvd, Defaults())
            .rfind("\"/opt/quintaro/mencoder.exe\" dvd://1 -dvd-device \"/media/DVD\"  -mc 0 ", 0),
        0u);
}

TEST(CommandLines, AudioVariants) {
    const std::string src = SourceArgument(kSource, SourceKind::File, kWork);
    EncodeSettings s = Defaults();
    // Mono appends " --force-mono --channel-count 1" after the line's trailing space, which gives
    // two spaces, and turns channels=2 into channels=1 in the extraction.
    s.Stereo = false;
    EXPECT_EQ(AudioEncodingCommand(kApp, kWork, s),
              "\"/opt/quintaro/enhAacPlusEnc.exe\" \"/tmp/tarnok/audio.wav\" "
              "\"/tmp/tarnok/audio.mp4\" --cbr 32000  --force-mono --channel-count 1");
    EXPECT_TRUE(AudioExtractionCommand(kApp, kWork, src, s).ends_with(" -af channels=1"));
    // AudioBitrate 4 gives 64000 and adds --disable-ps; with stereo the line again ends in a
    // single trailing space.
    s.AudioBitrate = 4;
    EXPECT_EQ(AudioEncodingCommand(kApp, kWork, s),
              "\"/opt/quintaro/enhAacPlusEnc.exe\" \"/tmp/tarnok/audio.wav\" "
              "\"/tmp/tarnok/audio.mp4\" --cbr 64000 --disable-ps  --force-mono --channel-count 1");
    s.Stereo = true;
    EXPECT_TRUE(AudioEncodingCommand(kApp, kWork, s).ends_with(" --cbr 64000 --disable-ps "));

    s = Defaults();
    // Resampling follows the channel count in the same -af list; the default rate gives 44100 and
    // ResampleRate 1 gives 48000.
    s.ResampleOn = true;
    EXPECT_TRUE(AudioExtractionCommand(kApp, kWork, src, s)
                    .ends_with(" -vo null -vc null -af channels=2,resample=44100:0:2"));
    s.ResampleRate = 1;
    EXPECT_TRUE(AudioExtractionCommand(kApp, kWork, src, s)
                    .ends_with(" -vo null -vc null -af channels=2,resample=48000:0:2"));
    s.Stereo = false;
    EXPECT_TRUE(AudioExtractionCommand(kApp, kWork, src, s)
                    .ends_with(" -af channels=1,resample=48000:0:2"));
}

// Another audio track of the source: the main track's two stages with its own files and aid.
TEST(CommandLines, OtherAudioTracksFollowTheMainTrack) {
    const std::string src = SourceArgument(kSource, SourceKind::File, kWork);
    EncodeSettings s = Defaults();
    s.Stereo = false;
    s.ResampleOn = true;
    // The track number and the aid are independent: 3 names the side files audio.3.wav and
    // audio.3.mp4, "129" only goes into the trailing -aid, and "%23%" is the byte length of the
    // longer wav path, 12 + 11.
    EXPECT_EQ(ExtraAudioExtractionCommand(kApp, kWork, src, s, 3, "129"),
              "\"/opt/quintaro/mplayer.exe\" \"/home/ann/My Videos/clip.avi\"  -mc 0 "
              "-ao pcm:waveheader:fast:file=\"%23%/tmp/tarnok/audio.3.wav\" -vo null -vc null "
              "-af channels=1,resample=44100:0:2 -aid 129");
    EXPECT_EQ(ExtraAudioEncodingCommand(kApp, kWork, s, 3),
              "\"/opt/quintaro/enhAacPlusEnc.exe\" \"/tmp/tarnok/audio.3.wav\" "
              "\"/tmp/tarnok/audio.3.mp4\" --cbr 32000  --force-mono --channel-count 1");
    // The main track's lines stay as they are.
    EXPECT_EQ(AudioEncodingCommand(kApp, kWork, s),
              "\"/opt/quintaro/enhAacPlusEnc.exe\" \"/tmp/tarnok/audio.wav\" "
              "\"/tmp/tarnok/audio.mp4\" --cbr 32000  --force-mono --channel-count 1");
}

TEST(CommandLines, WavLengthCountsBytes) {
    struct Case {
        std::string work;
        std::string piece;
    };
    // The number between the percent signs counts bytes, not characters: the two-byte "ä" makes
    // the third path 35 bytes for 34 characters, and a doubled slash is kept and counted.
    const Case cases[] = {
        {"/t/", "file=\"%12%/t/audio.wav\""},  // one digit would be 9 or fewer bytes
        {"/tmp//tarnok/", "file=\"%22%/tmp//tarnok/audio.wav\""},
        {"/home/änne/.cache/tarnok/", "file=\"%35%/home/änne/.cache/tarnok/audio.wav\""},
        {"/tarnok/", "file=\"%17%/tarnok/audio.wav\""},
    };
    for (const Case& c : cases) {
        const std::string line = AudioExtractionCommand(
            kApp, c.work, SourceArgument(kSource, SourceKind::File, c.work), Defaults());
        EXPECT_NE(line.find(c.piece), std::string::npos) << line;
    }
}

TEST(CommandLines, MergeCompletion) {
    const std::string cmd = "a [FPS] b [FPS][FPS] [FPS";
    // Every complete "[FPS]" is replaced, adjacent ones too; an unclosed "[FPS" at the end stays
    // as it is, and an empty rate simply removes the placeholder.
    EXPECT_EQ(ReplaceFps(cmd, "29.970"), "a 29.970 b 29.97029.970 [FPS");
    EXPECT_EQ(ReplaceFps(cmd, ""), "a  b  [FPS");
    EXPECT_EQ(ReplaceFps("x", "[FPS]"), "x");
    // The audio piece is appended after a space and itself ends in a trailing space.
    EXPECT_EQ(AppendAudioPiece("m", kWork), "m -add \"/tmp/tarnok/audio.mp4\" ");
}

TEST(CommandLines, OutputPaths) {
    struct Case {
        std::string folder;
        std::string source;
        bool dvd;
        int format;
        std::string expected;
    };
    // A missing trailing slash is added, and an empty folder gives a root path. Only the last
    // extension is replaced, whatever its case, and a dot in a folder name is not taken for one.
    // DVD sources always give dvdout, whatever the folder is called.
    const Case cases[] = {
        {"/out", "/v/clip.avi", false, 0, "/out/clip.mp4"},
        {"/out/", "/v/clip.avi", false, 1, "/out/clip.mkv"},
        {"", "/v/clip.avi", false, 0, "/clip.mp4"},
        {"/out", "/v/my.holiday.2007.wmv", false, 0, "/out/my.holiday.2007.mp4"},
        {"/out", "/v.d/clip.AVI", false, 0, "/out/clip.mp4"},
        {"/out", "/v/a:b.mkv", false, 0, "/out/a:b.mp4"},  // ':' is an ordinary character
        {"/out", "/media/MY_DVD", true, 0, "/out/dvdout.mp4"},
        {"/out", "/media/MY_DVD.2", true, 1, "/out/dvdout.mkv"},
        {"/out", "/v/a.ogm", false, 0, "/out/a.mp4"},
        {"/out", "/v/noext", false, 0, "/out/noext.mp4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutputPath(c.folder, c.source, c.dvd, c.format), c.expected) << c.source;
    }
}

// Only an exact lower-case ".ogm" at the very end counts; the same letters in a folder name or
// before another extension do not.
TEST(CommandLines, OgmDetectionIsExactAndCaseSensitive) {
    EXPECT_TRUE(IsOgmSource("/v/film.ogm"));
    EXPECT_TRUE(IsOgmSource("/v.ogm/film.x.ogm"));
    EXPECT_FALSE(IsOgmSource("/v/film.OGM"));
    EXPECT_FALSE(IsOgmSource("/v/film.Ogm"));
    EXPECT_FALSE(IsOgmSource("/v/film.ogm.avi"));
    EXPECT_FALSE(IsOgmSource("/v.ogm/film"));
}

TEST(CommandLines, JobCommandsFollowTheSourceKind) {
    EncodeSettings s = Defaults();
    // For an OGM source all three stages that read the source read the converted source.mkv, and
    // MP4 output leaves MkvMerge empty.
    JobCommands ogm = BuildJobCommands(kApp, kWork, "/v/a.ogm", false, s,
                                       OutputPath(s.OutputFolder, "/v/a.ogm", false, 0));
    EXPECT_TRUE(ogm.IsOgm);
    EXPECT_EQ(ogm.MatroskaConversion, MatroskaConversionCommand(kApp, kWork, "/v/a.ogm"));
    EXPECT_NE(ogm.AnalysisPass.find("\"/tmp/tarnok/source.mkv\"  -mc 0"), std::string::npos);
    EXPECT_NE(ogm.EncodingPass.find("\"/tmp/tarnok/source.mkv\"  -mc 0"), std::string::npos);
    EXPECT_NE(ogm.AudioExtraction.find("\"/tmp/tarnok/source.mkv\"  -mc 0"), std::string::npos);
    EXPECT_EQ(ogm.OutputPath, "/home/ann/out/a.mp4");
    EXPECT_TRUE(ogm.MkvMerge.empty());

    // An upper-case ".OGM" is a plain file: there is no conversion, and the original path is read.
    JobCommands upper = BuildJobCommands(kApp, kWork, "/v/A.OGM", false, s, "/o/A.mp4");
    EXPECT_FALSE(upper.IsOgm);
    EXPECT_TRUE(upper.MatroskaConversion.empty());
    EXPECT_NE(upper.AnalysisPass.find("\"/v/A.OGM\"  -mc 0"), std::string::npos);

    // With MKV output the MP4 merge writes tempout.mp4 in the work folder, and only MkvMerge
    // writes the final path.
    s.OutputFormat = 1;
    JobCommands dvd = BuildJobCommands(kApp, kWork, "/media/DVD", true, s,
                                       OutputPath(s.OutputFolder, "/media/DVD", true, 1));
    EXPECT_FALSE(dvd.IsOgm);
    EXPECT_EQ(dvd.OutputPath, "/home/ann/out/dvdout.mkv");
    EXPECT_NE(dvd.AnalysisPass.find("dvd://1 -dvd-device \"/media/DVD\"  -mc 0"),
              std::string::npos);
    EXPECT_NE(dvd.Mp4Merge.find("-new \"/tmp/tarnok/tempout.mp4\""), std::string::npos);
    EXPECT_EQ(dvd.MkvMerge, MkvMergeCommand(kApp, kWork, "/home/ann/out/dvdout.mkv"));
}
