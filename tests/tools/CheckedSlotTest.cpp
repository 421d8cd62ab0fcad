// The slots that run a tool as it is and then check what it wrote (mkvmerge, mplayer): what fails
// leaves nothing behind and says why.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/ToolTestSupport.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Clip;
using tooltest::LastLine;
using tooltest::RunResult;
using tooltest::Slot;
using tooltest::TempDir;

TEST(MkvmergeSlot, WritesMatroskaThatHoldsWhatTheSourceHeld) {
    TempDir dir;
    const std::string target = dir / "clip.mkv.part";
    const RunResult merged = tooltest::Run({Slot("mkv/mkvmerge.exe"), Clip("mp4"), "-o", target});
    ASSERT_EQ(merged.exitCode, 0) << merged.output;
    const tooltest::MediaInfo in = tooltest::Probe(Clip("mp4"));
    const tooltest::MediaInfo out = tooltest::Probe(target);
    // The merge must keep H.264 video and the source's audio codec, with a duration within 0.05 s
    // of the source.
    EXPECT_EQ(out.videoCodec, "h264");
    EXPECT_EQ(out.audioCodec, in.audioCodec);
    EXPECT_NEAR(out.duration, in.duration, 0.05);
}

TEST(MkvmergeSlot, FailuresSayWhyAndLeaveNoTarget) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        int exitCode;
        std::string lastLine;
    };
    // Every case must exit with 2, print a line starting 'mkvmerge.exe: ' and leave no out.mkv;
    // only the missing source's exact message is compared.
    const Case cases[] = {
        {"source missing",
         {Slot("mkv/mkvmerge.exe"), dir / "nothere.mp4", "-o", dir / "out.mkv"},
         2,
         "mkvmerge.exe: The file '" + (dir / "nothere.mp4") +
             "' could not be opened for reading: open file error."},
        {"no target", {Slot("mkv/mkvmerge.exe"), Clip("mp4")}, 2, ""},
        {"not media", {Slot("mkv/mkvmerge.exe"), Clip("corrupt"), "-o", dir / "out.mkv"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = tooltest::Run(c.argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        if (!c.lastLine.empty()) {
            EXPECT_EQ(LastLine(run.output), c.lastLine);
        }
        EXPECT_TRUE(run.output.find("mkvmerge.exe: ") != std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(dir / "out.mkv"));
    }
}

// Runs argv with `folder` full after `room` bytes: a small tmpfs where mounting is allowed, else
// a file size limit (the same failure as far as the writer can tell). Returns the run and whether
// it was a real full disk.
std::pair<RunResult, bool> RunWithFullFolder(const std::string& folder, const char* room,
                                             const std::vector<std::string>& argv) {
    RunResult run;
    bool mounted = false;
    {
        tooltest::SmallDisk disk(folder, room);
        mounted = disk.Mounted();
        struct rlimit saved;
        // The current limits are saved so that the test process gets them back after the run.
        getrlimit(RLIMIT_FSIZE, &saved);
        if (!mounted) {
            // room is read by stoul up to its first non-digit, so '16k' gives 16 x 1024 = 16384
            // bytes; the hard limit stays as it was.
            const struct rlimit small = {std::stoul(room) * 1024, saved.rlim_max};
            // With SIGXFSZ ignored, the writer is not ended when it passes the limit; its write
            // fails instead, with an error it can report.
            signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &small);
        }
        run = tooltest::Run(argv);
        if (!mounted) {
            // Restored right after the run, since the limit and the ignored signal hold for this
            // process too.
            setrlimit(RLIMIT_FSIZE, &saved);
            signal(SIGXFSZ, SIG_DFL);
        }
        EXPECT_TRUE(fs::is_empty(folder)) << "a failed write leaves nothing behind";
    }
    return {run, mounted};
}

TEST(CheckedSlots, AFullDiskIsAFailureThatSaysSo) {
    TempDir dir;
    const std::string full = dir / "full";
    struct Case {
        const char* slot;
        std::vector<std::string> options;  // after the source
        std::string target;
    };
    const std::string wav = full + "/audio.wav";
    // mplayer's file=%length%name form keeps the ':' and other separators in a name from ending
    // the suboption list.
    const Case cases[] = {
        {"mkv/mkvmerge.exe", {"-o", full + "/clip.mkv.part"}, full + "/clip.mkv.part"},
        {"mplayer.exe",
         {"-mc", "0", "-ao", "pcm:waveheader:fast:file=%" + std::to_string(wav.size()) + "%" + wav,
          "-vo", "null", "-vc", "null", "-af", "channels=2"},
         wav},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        std::vector<std::string> argv = {Slot(c.slot), Clip("mp4")};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const auto [run, mounted] = RunWithFullFolder(full, "16k", argv);
        EXPECT_NE(run.exitCode, 0) << run.output;
        // The tool's name as it prints it: the slot's file name without its folder, such as
        // mkvmerge.exe.
        const std::string name = fs::path(c.slot).filename().string();
        // Only a real full disk gives the exact 'No space left on device' line; under the size
        // limit, only the tool's name at the start of the last line is checked.
        if (mounted) {
            EXPECT_EQ(LastLine(run.output),
                      name + ": No space left on device (writing " + c.target + ")");
        } else {
            EXPECT_EQ(LastLine(run.output).rfind(name + ": ", 0), 0u) << run.output;
        }
    }
}

TEST(MplayerSlot, WritesTheWholeSoundOfTheSource) {
    TempDir dir;
    // A ':' and a blank in the name check that the length-prefixed file= form carries them
    // through.
    const std::string wav = dir / "audio a:b.wav";
    const RunResult run =
        tooltest::Run({Slot("mplayer.exe"), Clip("mp4"), "-mc", "0", "-ao",
                       "pcm:waveheader:fast:file=%" + std::to_string(wav.size()) + "%" + wav, "-vo",
                       "null", "-vc", "null", "-af", "channels=2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(tooltest::Probe(wav).channels, 2);
    const RunResult length = tooltest::Run(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", wav});
    // ffprobe's duration for the wav must be within 0.1 s of the source's.
    EXPECT_NEAR(std::stod(length.output), tooltest::Probe(Clip("mp4")).duration, 0.1);
}

TEST(MplayerSlot, WritesTheSoundMplayerItselfWritesOnlySooner) {
    // The slot has mplayer skip its waits for the picture it does not show; the sound must come
    // out the same to the byte, also where it starts after the picture.
    TempDir dir;
    const std::string late = dir / "late.avi";
    // A 4 s picture with 3 s of sine sound delayed by 700 ms, so the sound starts after the
    // picture.
    const RunResult made = tooltest::Run(tooltest::FfmpegClip(
        "testsrc=size=160x120:rate=30000/1001:duration=4", "sine=frequency=440:duration=3",
        {"-af", "adelay=700", "-c:v", "mpeg4", "-c:a", "libmp3lame", late}));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const std::string& source : {Clip("mp4"), late}) {
        SCOPED_TRACE(source);
        std::vector<std::string> written;
        // The slot runs first, then plain mplayer. Each wav is named by how many were written
        // before, so written[0] is the slot's and written[1] is mplayer's.
        for (const std::string& program : {Slot("mplayer.exe"), std::string("mplayer")}) {
            const std::string wav = dir / ("sound" + std::to_string(written.size()) + ".wav");
            const RunResult run = tooltest::Run(
                {program, source, "-mc", "0", "-ao",
                 "pcm:waveheader:fast:file=%" + std::to_string(wav.size()) + "%" + wav, "-vo",
                 "null", "-vc", "null", "-af", "channels=2"});
            ASSERT_EQ(run.exitCode, 0) << run.output;
            std::ifstream in(wav, std::ios::binary);
            written.emplace_back(std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>());
        }
        // More than a 44-byte WAV header is required, so two empty sounds cannot pass as equal.
        ASSERT_GT(written[0].size(), 44u);
        EXPECT_TRUE(written[0] == written[1]) << written[0].size() << " and " << written[1].size();
    }
}

}  // namespace
