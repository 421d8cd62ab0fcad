// Colours through the slots, stage by stage as the batch run calls them: HDR phone clips come out
// tone-mapped to SDR BT.709, SDR clips keep their colours, and every output says which colours
// it holds, in MP4 and in MKV.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/EncodeSettings.h"
#include "tests/tools/ColourSupport.h"
#include "tests/tools/ToolTestSupport.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunResult;
using tooltest::Slot;
using tooltest::TempDir;

std::vector<std::string> VideoPass(const std::string& source, const std::string& work,
                                   bool second) {
    return tooltest::VideoPassArgv({source}, work + "video.264",
                                   tooltest::X264Options(EncodeSettings(), second), second);
}

struct Job {
    std::string output;
    std::string analysis;  // the analysis pass's output
};

// The video stages and the merges (the sound is not what is looked at here).
Job EncodeVideo(const std::string& source, const std::string& work, const std::string& outFolder,
                bool mkv) {
    Job job;
    const RunResult analysis = tooltest::Run(VideoPass(source, work, false));
    EXPECT_EQ(analysis.exitCode, 0) << analysis.output;
    job.analysis = analysis.output;
    fs::remove(work + "video.264");
    const RunResult encoding = tooltest::Run(VideoPass(source, work, true));
    EXPECT_EQ(encoding.exitCode, 0) << encoding.output;
    job.output = outFolder + "/out" + (mkv ? ".mkv" : ".mp4");
    const std::string mp4 = mkv ? work + "tempout.mp4" : job.output;
    const RunResult merge =
        tooltest::Run({Slot("MP4Box.exe"), "-tmp", work, "-add", work + "video.264", "-fps",
                       tooltest::FrameRateWord(analysis.output), "-new", mp4});
    EXPECT_EQ(merge.exitCode, 0) << merge.output;
    if (mkv) {
        const RunResult merged = tooltest::Run({Slot("mkv/mkvmerge.exe"), mp4, "-o", job.output});
        EXPECT_EQ(merged.exitCode, 0) << merged.output;
    }
    return job;
}

std::string FirstLine(const std::string& output) {
    return output.substr(0, output.find('\n'));
}

struct ColourCase {
    std::string name;
    std::string kind;
    bool mkv;
    std::string firstLine;
    std::string tags;       // primaries, transfer, matrix, range of the output
    std::string reference;  // how the source is measured: its exact conversion
    double saturation;      // allowed relative difference of the saturation
    double brightness;      // allowed difference of the brightness (0 black, 1 white)
};

class SlotColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(SlotColours, ComeOutAsAPlayerShouldShowThem) {
    const ColourCase& c = GetParam();
    TempDir dir;
    // A work folder with the characters the tone-mapping table's path must survive.
    const std::string work = dir / "work [1], it's:here/";
    fs::create_directory(work);
    const std::string source = tooltest::ColourClip(c.kind);
    const Job job = EncodeVideo(source, work, dir.path(), c.mkv);
    if (HasFailure()) {
        return;
    }
    EXPECT_EQ(FirstLine(job.analysis), c.firstLine);
    const tooltest::ColourTags tags = tooltest::TagsOf(job.output);
    EXPECT_EQ(tags.primaries + " " + tags.transfer + " " + tags.matrix + " " + tags.range, c.tags);

    const tooltest::PictureStats reference = tooltest::StatsOf(source, c.reference);
    const tooltest::PictureStats out = tooltest::StatsOf(job.output);
    RecordProperty("saturation",
                   std::to_string(out.saturation) + " of " + std::to_string(reference.saturation));
    RecordProperty("brightness",
                   std::to_string(out.brightness) + " of " + std::to_string(reference.brightness));
    ASSERT_GT(reference.saturation, 10) << "the bars themselves";
    EXPECT_NEAR(out.saturation / reference.saturation, 1.0, c.saturation)
        << out.saturation << " against " << reference.saturation;
    EXPECT_NEAR(out.brightness, reference.brightness, c.brightness);
    EXPECT_TRUE(tooltest::DecodesCleanly(job.output));
}

const std::string kHdr709 = "bt709 bt709 bt709 tv";

INSTANTIATE_TEST_SUITE_P(
    Slots, SlotColours,
    ::testing::Values(ColourCase{"HlgToMp4", "hlg", false, "HDR (HLG) to SDR BT.709", kHdr709,
                                 tooltest::ReferenceToneMapping(1000), 0.20, 0.15},
                      ColourCase{"HlgToMkv", "hlg", true, "HDR (HLG) to SDR BT.709", kHdr709,
                                 tooltest::ReferenceToneMapping(1000), 0.20, 0.15},
                      ColourCase{"PqToMp4", "pq", false, "HDR (PQ, 1000 nits) to SDR BT.709",
                                 kHdr709, tooltest::ReferenceToneMapping(1000), 0.20, 0.15},
                      ColourCase{"PqToMkv", "pq", true, "HDR (PQ, 1000 nits) to SDR BT.709",
                                 kHdr709, tooltest::ReferenceToneMapping(1000), 0.20, 0.15},
                      // Full range made limited: neither crushed nor washed out.
                      ColourCase{"FullRangeToMp4", "fullrange", false,
                                 "SDR BT.709, full range to limited", "bt709 bt709 bt709 tv",
                                 "scale=in_range=pc:out_range=tv,format=yuv420p", 0.05, 0.03},
                      // Untagged SD is BT.601, as players take it, and is said so.
                      ColourCase{"UntaggedSdToMkv", "untaggedsd", true,
                                 "SDR BT.601 (untagged SD, as players take it)",
                                 "bt470bg bt709 bt470bg tv", "", 0.05, 0.03}),
    [](const auto& info) { return info.param.name; });

// The table an HDR job builds once is left for the encoding pass in the work folder, where the
// batch run's clean-up finds it; SDR jobs have none.
TEST(ToneMappingTable, StaysInTheWorkFolderForTheEncodingPass) {
    TempDir dir;
    const std::string work = dir / "tarnok/";
    fs::create_directory(work);
    EncodeVideo(tooltest::ColourClip("pq"), work, dir.path(), false);
    std::ifstream table(work + "tonemap.cube");
    std::string first, second;
    ASSERT_TRUE(std::getline(table, first) && std::getline(table, second));
    EXPECT_NE(first.find("smpte2084"), std::string::npos) << first;
    EXPECT_EQ(second, "LUT_3D_SIZE 36");

    TempDir sdr;
    fs::create_directory(sdr / "tarnok");
    EncodeVideo(tooltest::ColourClip("untaggedsd"), sdr / "tarnok/", sdr.path(), false);
    EXPECT_FALSE(fs::exists(sdr / "tarnok/tonemap.cube"));
}

}  // namespace
