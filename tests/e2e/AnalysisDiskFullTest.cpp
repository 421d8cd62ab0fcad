// A scratch disk that is full, or fills up, during the analysis pass of a source of today's size,
// with the real tool slots: the reason line names the full disk. A 720p picture makes x264's
// statistics meet the full disk before the stream does, where the small test clips never show.
#include <filesystem>
#include <optional>

#include "../batch/BatchFixture.h"
#include "../support/ScopedEnv.h"
#include "../tools/ToolTestSupport.h"

namespace fs = std::filesystem;

namespace {

class AnalysisDiskFull : public testing::Test {
  protected:
    void SetUp() override {
        temp_ = dir_ / "temp";
        fs::create_directories(temp_);
        fs::create_directories(dir_ / "out");
        disk_ = std::make_unique<tooltest::SmallDisk>(temp_ + "/tarnok", "16m");
        if (!disk_->Mounted()) {
            GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
        }
        source_ = dir_ / "holiday.mp4";
        const tooltest::RunResult made = tooltest::Run(
            {"ffmpeg",   "-nostdin", "-v",      "error",
             "-f",       "lavfi",    "-i",      "testsrc2=size=1280x720:rate=25:duration=3",
             "-f",       "lavfi",    "-i",      "sine=duration=3",
             "-c:v",     "libx264",  "-preset", "ultrafast",
             "-pix_fmt", "yuv420p",  "-c:a",    "aac",
             source_});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        scopedTemp_.emplace(temp_);
    }

    tooltest::TempDir dir_;
    std::string temp_;
    std::string source_;
    std::unique_ptr<tooltest::SmallDisk> disk_;
    std::optional<testsupport::ScopedTemp> scopedTemp_;
};

}  // namespace

TEST_F(AnalysisDiskFull, TheReasonNamesTheFullDisk) {
    // Full from the start, and filling up during the pass.
    for (const unsigned long long free : {0ull, 60000ull}) {
        SCOPED_TRACE(free);
        disk_->Empty();
        disk_->LeaveFree(free);
        FakeHost host;
        host.appDir = std::string(QUINTARO_BIN_DIR) + "/";
        host.settings.OutputFolder = dir_ / "out/";
        host.Queue(source_);
        RunBatch(host);

        EXPECT_EQ(host.Statuses(), std::vector<std::string>{"error"});
        ASSERT_EQ(host.log.size(), 3u) << testing::PrintToString(host.log);
        EXPECT_EQ(host.log[1], "> Running video analysis... error #1");
        EXPECT_EQ(host.log[2], ">> No space left on device (" + temp_ + "/tarnok/)");
    }
}
