// Colours through the window: HDR phone clips (HLG as an iPhone writes it, PQ with its light
// levels as Android phones do) come out as SDR BT.709 that looks like an exact tone-mapping of
// them, and SDR clips keep their colours; every output says which colours it holds, in MP4 and
// MKV, and the job's tone-mapping table goes with its other intermediates.
#include <QComboBox>
#include <QPushButton>
#include <filesystem>

#include "../tools/ColourSupport.h"
#include "../tools/ToolTestSupport.h"
#include "RealToolsWindowTest.h"

namespace fs = std::filesystem;

namespace {

class ColourTest : public RealToolsWindowTest {
  protected:
    std::string Queue(const std::string& kind, const std::string& name) {
        const std::string path = Sources() + "/" + name;
        fs::copy(tooltest::ColourClip(kind), path);
        Window->tFiles->AddQueueEntry(path);
        return path;
    }

    // Tagged BT.709 and limited, with the saturation within 20% and the brightness within 0.15
    // of the reference conversion of the source.
    void ExpectLike(const std::string& output, const std::string& source,
                    const std::string& reference, const std::string& tags, double saturation,
                    double brightness) {
        SCOPED_TRACE(output);
        ASSERT_TRUE(fs::exists(output));
        const tooltest::ColourTags got = tooltest::TagsOf(output);
        EXPECT_EQ(got.primaries + " " + got.transfer + " " + got.matrix + " " + got.range, tags);
        const tooltest::PictureStats want = tooltest::StatsOf(source, reference);
        const tooltest::PictureStats out = tooltest::StatsOf(output);
        ASSERT_GT(want.saturation, 10) << "the bars themselves";
        EXPECT_NEAR(out.saturation / want.saturation, 1.0, saturation)
            << out.saturation << " against " << want.saturation;
        EXPECT_NEAR(out.brightness, want.brightness, brightness);
    }
};

}  // namespace

TEST_F(ColourTest, HdrPhoneClipsComeOutAsSdrAndSdrKeepsItsColours) {
    const std::string bt709 = "bt709 bt709 bt709 tv";
    const std::string toneMapped = tooltest::ReferenceToneMapping(1000);
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        const std::string ext = format == 0 ? ".mp4" : ".mkv";
        const std::string tag = format == 0 ? " mp4" : " mkv";
        const std::string hlg = Queue("hlg", "iphone" + tag + ".mov");
        const std::string pq = Queue("pq", "android" + tag + ".mp4");
        const std::string full = Queue("fullrange", "full range" + tag + ".mp4");
        const std::string sd = Queue("untaggedsd", "old camera" + tag + ".mp4");
        Window->tSettings->cboOutput->setCurrentIndex(format);
        Window->tStatus->btnStart->click();
        for (const std::string& status : Statuses()) {
            EXPECT_TRUE(status == "done" || status.empty()) << status;
        }
        const std::string out = Outputs() + "/";
        ExpectLike(out + "iphone" + tag + ext, hlg, toneMapped, bt709, 0.20, 0.15);
        EXPECT_EQ(tooltest::Probe(out + "iphone" + tag + ext).audioCodec, "aac");
        ExpectLike(out + "android" + tag + ext, pq, toneMapped, bt709, 0.20, 0.15);
        ExpectLike(out + "full range" + tag + ext, full,
                   "scale=in_range=pc:out_range=tv,format=yuv420p", bt709, 0.05, 0.03);
        ExpectLike(out + "old camera" + tag + ext, sd, "", "bt470bg bt709 bt470bg tv", 0.05, 0.03);
        // The table went with the job's other intermediates.
        EXPECT_FALSE(fs::exists(WorkFolder() + "tonemap.cube"));
    }
}
