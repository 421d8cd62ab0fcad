// A clip cut short, as a full memory card or a stopped copy leaves it: an MP4 with its index at
// the start and only the first 40% of its bytes. The video slot keeps every picture the file
// still holds, the last one that the cut goes through among them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/ToolTestSupport.h"
#include "tools/video/CutPicture.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunResult;
using tooltest::Slot;
using tooltest::TempDir;

// 4 s with B-frames and sound, index first; then its first 40%.
void MakeCutClip(const std::string& whole, const std::string& cut) {
    const RunResult made = tooltest::Run(tooltest::FfmpegClip(
        "testsrc2=size=320x180:rate=25:duration=4",
        "sine=frequency=440:sample_rate=48000:duration=4",
        {"-c:v", "libx264", "-b:v", "150k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
         "-ac", "1", "-movflags", "+faststart", whole}));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) * 40 / 100);
}

struct Packet {
    double pts = 0;
    unsigned long long pos = 0;
    unsigned long long size = 0;  // as much as the file holds
};

std::vector<Packet> VideoPackets(const std::string& path) {
    const RunResult probe =
        tooltest::Run({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                       "packet=pts_time,pos,size", "-of", "csv=p=0", "file:" + path});
    std::vector<Packet> packets;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);) {
        Packet packet;
        char* at = line.data();
        packet.pts = std::strtod(at, &at);
        packet.size = std::strtoull(at + 1, &at, 10);
        packet.pos = std::strtoull(at + 1, &at, 10);
        packets.push_back(packet);
    }
    return packets;
}

// PSNR of picture n of a against picture m of b.
double PicturePsnr(const std::string& a, int n, const std::string& b, int m) {
    const RunResult run =
        tooltest::Run({"ffmpeg", "-nostdin", "-v", "info", "-i", "file:" + a, "-i", "file:" + b,
                       "-filter_complex",
                       "[0:v]select=eq(n\\," + std::to_string(n) + ")[a];[1:v]select=eq(n\\," +
                           std::to_string(m) + ")[b];[a][b]psnr",
                       "-f", "null", "-"});
    const size_t at = run.output.rfind("average:");
    return at == std::string::npos ? 0 : std::strtod(run.output.c_str() + at + 8, nullptr);
}

TEST(CutClip, TheCutPictureIsFoundInTheIndex) {
    TempDir dir;
    MakeCutClip(dir / "whole.mp4", dir / "cut.mp4");
    const std::vector<Packet> packets = VideoPackets(dir / "cut.mp4");
    ASSERT_FALSE(packets.empty());
    const unsigned long long size = fs::file_size(dir / "cut.mp4");
    const Packet& last = packets.back();
    const auto cut = adapter::FindCutPicture(dir / "cut.mp4");
    if (last.pos + last.size < size) {
        GTEST_SKIP() << "this encode's cut falls between pictures";
    }
    ASSERT_TRUE(cut);
    // Its NAL unit lies in the last picture and ends where the file does.
    EXPECT_GE(cut->lengthOffset, last.pos);
    EXPECT_EQ(cut->lengthOffset + 4 + cut->length, size);
    EXPECT_EQ(adapter::CorrectedField(*cut).size(), 4u);

    // A whole file has no cut picture; nor has one whose index is at its end.
    EXPECT_FALSE(adapter::FindCutPicture(dir / "whole.mp4"));
    ASSERT_EQ(tooltest::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", dir / "whole.mp4", "-c",
                             "copy", dir / "index last.mp4"})
                  .exitCode,
              0);
    fs::resize_file(dir / "index last.mp4", size);
    EXPECT_FALSE(adapter::FindCutPicture(dir / "index last.mp4"));
}

TEST(CutClip, KeepsEveryPictureTheFileHolds) {
    TempDir dir;
    MakeCutClip(dir / "whole.mp4", dir / "cut clip.mp4");
    const std::string work = dir / "work/";
    fs::create_directory(work);
    const std::string x264 =
        "deblock=1,1:bframes=5:frameref=5:threads=auto:b_pyramid:nofast_pskip:nopsnr:bitrate=400";
    const std::string stream = work + "video.264";
    const std::vector<std::string> analysis =
        tooltest::VideoPassArgv({dir / "cut clip.mp4"}, stream, x264 + ":pass=1:turbo=2");
    const std::vector<std::string> encoding =
        tooltest::VideoPassArgv({dir / "cut clip.mp4"}, stream, x264 + ":pass=2", true);
    const RunResult first = tooltest::Run(analysis);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const RunResult second = tooltest::Run(encoding);
    ASSERT_EQ(second.exitCode, 0) << second.output;
    const std::string out = dir / "out.mp4";
    const RunResult merge = tooltest::Run(
        {Slot("MP4Box.exe"), "-tmp", work, "-add", work + "video.264", "-fps", "25", "-new", out});
    ASSERT_EQ(merge.exitCode, 0) << merge.output;

    // The picture lasts until the last picture the file holds has had its time.
    double latest = 0;
    for (const Packet& packet : VideoPackets(dir / "cut clip.mp4")) {
        latest = std::max(latest, packet.pts);
    }
    const tooltest::MediaInfo info = tooltest::Probe(out);
    EXPECT_NEAR(info.duration, latest + 0.04, 0.021);
    // And its last picture is that one, not the one before it repeated.
    const int last = static_cast<int>(info.frames) - 1;
    const int shown = static_cast<int>(latest * 25 + 0.5);
    const double right = PicturePsnr(out, last, dir / "whole.mp4", shown);
    // The pictures between are not in the file: the one before them is shown meanwhile.
    const double earlier = PicturePsnr(out, last, out, last - 1);
    RecordProperty("psnr", std::to_string(right) + " (against the picture shown before it: " +
                               std::to_string(earlier) + ")");
    // How much of the cut picture the decoder conceals from the one before varies with its
    // threads, so the picture is held to being that one in part, not to how closely.
    EXPECT_LT(earlier, 40) << "the last picture repeats the one before it";
    EXPECT_GT(right, 18) << right << " against " << earlier;
}

}  // namespace
