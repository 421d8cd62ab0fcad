// Damaged files as downloads, copies and memory cards leave them, through the slots with the
// program's own command lines: every job ends within a bound, and either comes out "done" with
// an output that decodes from start to end and keeps at least 90% of the picture ffmpeg can
// still decode from the damaged file, or fails with a line that says why in words.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/tools/DamagedSupport.h"
#include "tests/tools/SlotJob.h"
#include "tests/tools/ToolTestSupport.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

struct Case {
    const char* container;  // a test clip's kind
    Damage damage;
};

class DamagedSourceTest : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedSourceTest, ComesOutWholeOrSaysWhy) {
    const Case c = GetParam();
    TempDir dir;
    const bool dvd = std::string(c.container) == "dvd";
    std::string source;
    std::string damagedFile;
    if (dvd) {
        source = dir / "DAMAGED DVD";
        fs::copy(Clip("dvd"), source, fs::copy_options::recursive);
        damagedFile = source + "/VIDEO_TS/VTS_01_1.VOB";
        MakeDamaged(Clip("dvd") + "/VIDEO_TS/VTS_01_1.VOB", damagedFile, c.damage);
    } else {
        const std::string clip = Clip(c.container);
        source = dir / ("damaged" + fs::path(clip).extension().string());
        damagedFile = source;
        MakeDamaged(clip, source, c.damage);
    }
    fs::create_directory(dir / "work");
    const std::string output = dir / "out.mp4";
    const SlotJob job = RunSlotJob(source, dvd, 0, dir / "work/", output, 120);
    const std::string what = std::string(c.container) + " " + NameOf(c.damage);
    ASSERT_FALSE(job.overran) << what << ": " << job.Failure();
    if (!job.done) {
        std::printf("[damaged] %s: error at %s: %s\n", what.c_str(), job.failedStage.c_str(),
                    job.reason.c_str());
        EXPECT_TRUE(SaysWhyInWords(job.reason)) << what << ": " << job.Failure();
        EXPECT_FALSE(fs::exists(output)) << what;
        return;
    }
    const long decodable = DecodablePictures(damagedFile);
    const long kept = DecodablePictures(output);
    std::printf("[damaged] %s: done, %ld of %ld pictures (%.0f%%)\n", what.c_str(), kept, decodable,
                decodable > 0 ? 100.0 * kept / decodable : 0.0);
    EXPECT_TRUE(DecodesCleanly(output)) << what;
    EXPECT_GT(kept, 0) << what;
    EXPECT_GE(kept * 10, decodable * 9) << what << ": " << kept << " of " << decodable;
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const char* container : {"avi", "mpg", "mp4", "webm", "dvd"}) {
        for (Damage damage : kDamages) {
            cases.push_back({container, damage});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryContainer, DamagedSourceTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.container) + "_" +
                                    NameOf(info.param.damage);
                         });

}  // namespace
