// What the video slot decides about a source's colours, from what ffprobe says of it, and the
// tone-mapping table's text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/common/SourceProbe.h"
#include "tools/video/ColourPlan.h"
#include "tools/video/VideoEngine.h"

namespace {

using adapter::ColourPlan;
using adapter::Dynamic;
using adapter::PlanColours;
using adapter::VideoStreamInfo;

// Every case below starts from this 30000/1001 fps yuv420p stream at index 0 and changes only the
// fields it is about. An empty tag string stands for a tag ffprobe did not give.
VideoStreamInfo Stream(int width, int height, const std::string& transfer = "",
                       const std::string& primaries = "", const std::string& matrix = "") {
    VideoStreamInfo video;
    video.index = 0;
    video.width = width;
    video.height = height;
    video.pixelFormat = "yuv420p";
    video.nominalRate = adapter::FrameRate{30000, 1001};
    video.colorTransfer = transfer;
    video.colorPrimaries = primaries;
    video.colorSpace = matrix;
    return video;
}

// Each HDR case must come out unrefused and tagged BT.709 in all three tags with limited range.
// Its filters must be the table file read with tetrahedral interpolation plus a zscale to the
// BT.709 matrix. The expected peak follows the source: MaxCLL when set (650, not the 4000
// mastering display), else the mastering display, else 1000 nits. The HLG cases expect 1000 too.
TEST(ColourPlan, HdrBecomesSdrBt709WithThePeakTheSourceHolds) {
    struct Case {
        std::string name;
        VideoStreamInfo video;
        Dynamic dynamic;
        double peak;
        std::string description;
    };
    // maxCll sets both light levels at once, so its case shows which one wins. mastering is the
    // same stream with MaxCLL zeroed, leaving only the mastering display.
    VideoStreamInfo maxCll = Stream(3840, 2160, "smpte2084", "bt2020", "bt2020nc");
    maxCll.maxContentLight = 650;
    maxCll.masteringPeak = 4000;
    VideoStreamInfo mastering = maxCll;
    mastering.maxContentLight = 0;
    // Profile 8 with compatibility 4 on an HLG stream: the expected description names "8.4" and
    // the plan takes the HLG path.
    VideoStreamInfo iphone = Stream(1920, 1080, "arib-std-b67", "bt2020", "bt2020nc");
    iphone.dolbyVisionProfile = 8;
    iphone.dolbyVisionCompatibility = 4;
    // A Dolby Vision 8.1 stream whose base layer is not tagged: its compatibility says HDR10.
    VideoStreamInfo dv81 = Stream(1920, 1080, "", "bt2020", "bt2020nc");
    dv81.dolbyVisionProfile = 8;
    dv81.dolbyVisionCompatibility = 1;
    // Descriptions are compared whole. The Dolby Vision variant comes first, then the transfer,
    // and nits appear only for PQ.
    const std::vector<Case> cases = {
        {"HLG", Stream(1280, 720, "arib-std-b67", "bt2020", "bt2020nc"), Dynamic::Hlg, 1000,
         "HDR (HLG) to SDR BT.709"},
        {"PQ with MaxCLL", maxCll, Dynamic::Pq, 650, "HDR (PQ, 650 nits) to SDR BT.709"},
        {"PQ with a mastering display only", mastering, Dynamic::Pq, 4000,
         "HDR (PQ, 4000 nits) to SDR BT.709"},
        {"PQ without light levels", Stream(1280, 720, "smpte2084", "bt2020", "bt2020nc"),
         Dynamic::Pq, 1000, "HDR (PQ, 1000 nits) to SDR BT.709"},
        {"Dolby Vision 8.4", iphone, Dynamic::Hlg, 1000,
         "HDR (Dolby Vision 8.4, HLG) to SDR BT.709"},
        {"Dolby Vision 8.1", dv81, Dynamic::Pq, 1000,
         "HDR (Dolby Vision 8.1, PQ, 1000 nits) to SDR BT.709"},
    };
    // All cases share one loop, so SCOPED_TRACE tags each failure with the case's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColourPlan plan = PlanColours(c.video);
        EXPECT_EQ(plan.refusal, "");
        EXPECT_EQ(plan.dynamic, c.dynamic);
        EXPECT_DOUBLE_EQ(plan.peakNits, c.peak);
        EXPECT_EQ(plan.description, c.description);
        EXPECT_EQ(plan.primaries + " " + plan.transfer + " " + plan.matrix, "bt709 bt709 bt709");
        // The options are compared as a whole vector, so their order (primaries, transfer, matrix,
        // then range) is part of what is tested.
        EXPECT_EQ(adapter::ColourOptions(plan),
                  (std::vector<std::string>{"-color_primaries", "bt709", "-color_trc", "bt709",
                                            "-colorspace", "bt709", "-color_range", "tv"}));
        // Only substrings are looked for, so the rest of the chain and its order are not pinned by
        // this test.
        const std::string filters = adapter::ColourFilters(plan, "/w/tonemap.cube");
        EXPECT_NE(filters.find("lut3d=file=/w/tonemap.cube:interp=tetrahedral"), std::string::npos)
            << filters;
        EXPECT_NE(filters.find("zscale=m=bt709:r=tv"), std::string::npos) << filters;
    }
}

// Profile 5 with compatibility 0 must come back with a refusal naming the profile and reshaping.
// Only those substrings are checked, so the wording around them may change.
TEST(ColourPlan, DolbyVisionWithoutACompatibleBaseLayerIsRefused) {
    VideoStreamInfo profile5 = Stream(1920, 1080, "", "", "");
    profile5.dolbyVisionProfile = 5;
    profile5.dolbyVisionCompatibility = 0;
    const ColourPlan plan = PlanColours(profile5);
    EXPECT_NE(plan.refusal.find("Dolby Vision profile 5"), std::string::npos) << plan.refusal;
    EXPECT_NE(plan.refusal.find("reshaping"), std::string::npos) << plan.refusal;

    // Profile 8.2's base layer is SDR: it is encoded as the SDR it is.
    VideoStreamInfo sdrBase = Stream(1920, 1080, "bt709", "bt709", "bt709");
    // Compatibility 2 with BT.709 tags gives no refusal and Dynamic::Sdr: a Dolby Vision profile
    // alone does not make the plan tone-map.
    sdrBase.dolbyVisionProfile = 8;
    sdrBase.dolbyVisionCompatibility = 2;
    EXPECT_EQ(PlanColours(sdrBase).refusal, "");
    EXPECT_EQ(PlanColours(sdrBase).dynamic, Dynamic::Sdr);
}

// Each case must stay SDR, get no filters, and end its options with the "tv" range; only the tags
// differ. Untagged HD expects BT.709 throughout and 720x480 expects smpte170m throughout. 720x576,
// 352x288 and 320x180 expect bt470bg primaries and matrix with a bt709 transfer. Streams with tags
// keep them, apart from the "log100" transfer, after which all three expected tags are bt709.
TEST(ColourPlan, SdrKeepsItsTagsAndUntaggedIsWhatPlayersAssume) {
    struct Case {
        std::string name;
        VideoStreamInfo video;
        std::string tags;  // primaries, transfer, matrix of the output
    };
    VideoStreamInfo pal = Stream(720, 576);
    pal.nominalRate = adapter::FrameRate{25, 1};
    VideoStreamInfo cif = Stream(352, 288);
    VideoStreamInfo smallPal = Stream(320, 180);
    smallPal.nominalRate = adapter::FrameRate{25, 1};
    // Only the matrix is set, and the expected tags keep it while the primaries and transfer get
    // bt709.
    VideoStreamInfo matrixOnly = Stream(1920, 1080, "", "", "bt470bg");
    const std::vector<Case> cases = {
        {"HD untagged", Stream(1920, 1080), "bt709 bt709 bt709"},
        {"NTSC DVD untagged", Stream(720, 480), "smpte170m smpte170m smpte170m"},
        {"PAL DVD untagged", pal, "bt470bg bt709 bt470bg"},
        {"CIF untagged", cif, "bt470bg bt709 bt470bg"},
        {"a small 25 fps picture", smallPal, "bt470bg bt709 bt470bg"},
        {"tagged BT.601 HD keeps its tags",
         Stream(1280, 720, "smpte170m", "smpte170m", "smpte170m"), "smpte170m smpte170m smpte170m"},
        {"SDR BT.2020 keeps its tags", Stream(3840, 2160, "bt2020-10", "bt2020", "bt2020nc"),
         "bt2020 bt2020-10 bt2020nc"},
        {"only the matrix tagged", matrixOnly, "bt709 bt709 bt470bg"},
        {"a tag no player knows", Stream(1920, 1080, "log100", "bt709", "bt709"),
         "bt709 bt709 bt709"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColourPlan plan = PlanColours(c.video);
        EXPECT_EQ(plan.dynamic, Dynamic::Sdr);
        EXPECT_EQ(plan.primaries + " " + plan.transfer + " " + plan.matrix, c.tags);
        // Nothing to convert: the picture goes as it is, its colours said.
        EXPECT_EQ(adapter::ColourFilters(plan, ""), "");
        // back() is the range value, since the options end with "-color_range".
        EXPECT_EQ(adapter::ColourOptions(plan).back(), "tv");
    }
}

// A yuvj420p pixel format and an explicit "pc" range must both give the same conversion. That
// conversion is a scale from full to limited range, yuv420p, and setparams marking the frames
// "tv". The flagged stream is portrait, 1080x1920.
TEST(ColourPlan, FullRangeAndRgbPicturesAreConverted) {
    VideoStreamInfo jpeg = Stream(1920, 1080, "bt709", "bt709", "bt709");
    jpeg.pixelFormat = "yuvj420p";
    VideoStreamInfo flagged = Stream(1080, 1920, "bt709", "bt709", "bt709");
    flagged.colorRange = "pc";
    for (const VideoStreamInfo& video : {jpeg, flagged}) {
        const ColourPlan plan = PlanColours(video);
        EXPECT_EQ(plan.description, "SDR BT.709, full range to limited");
        EXPECT_EQ(adapter::ColourFilters(plan, ""),
                  "scale=in_range=pc:out_range=tv,format=yuv420p,setparams=range=tv");
    }
    // An RGB picture becomes YUV with the matrix the stream then says, not swscale's default.
    VideoStreamInfo rgb = Stream(1280, 720, "", "", "gbr");
    rgb.pixelFormat = "gbrp";
    const ColourPlan plan = PlanColours(rgb);
    // The "gbr" tag is replaced by a YUV matrix. At 720 lines that is bt709, and at 480 lines it
    // is smpte170m, the same choice as for untagged SDR of those sizes.
    EXPECT_EQ(plan.matrix, "bt709");
    EXPECT_EQ(adapter::ColourFilters(plan, ""),
              "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p");
    rgb.height = 480;
    EXPECT_EQ(adapter::ColourFilters(PlanColours(rgb), ""),
              "scale=out_color_matrix=smpte170m:out_range=tv,format=yuv420p");
}

// ParseProbe reads ffprobe's sectioned key=value text, with the light levels and Dolby Vision
// fields in SIDE_DATA blocks inside the stream. max_luminance is a fraction, so 10000000/10000
// reads as 1000 nits, while max_content is taken as it stands (800).
TEST(ColourPlan, ProbeReadsColoursLightLevelsAndDolbyVision) {
    const std::string text =
        "[STREAM]\nindex=0\ncodec_name=hevc\ncodec_type=video\nwidth=1920\nheight=1080\n"
        "pix_fmt=yuv420p10le\ncolor_range=tv\ncolor_space=bt2020nc\ncolor_transfer=smpte2084\n"
        "color_primaries=bt2020\n[SIDE_DATA]\nmax_luminance=10000000/10000\n[/SIDE_DATA]\n"
        "[SIDE_DATA]\nmax_content=800\n[/SIDE_DATA]\n[SIDE_DATA]\ndv_profile=8\n"
        "dv_bl_signal_compatibility_id=1\n[/SIDE_DATA]\n[/STREAM]\n";
    const adapter::SourceInfo info = adapter::ParseProbe(text);
    EXPECT_EQ(info.video.colorTransfer, "smpte2084");
    EXPECT_EQ(info.video.colorPrimaries, "bt2020");
    EXPECT_EQ(info.video.colorSpace, "bt2020nc");
    EXPECT_EQ(info.video.colorRange, "tv");
    EXPECT_DOUBLE_EQ(info.video.masteringPeak, 1000);
    EXPECT_DOUBLE_EQ(info.video.maxContentLight, 800);
    EXPECT_EQ(info.video.dolbyVisionProfile, 8);
    EXPECT_EQ(info.video.dolbyVisionCompatibility, 1);

    // "unknown" is no tag; a stream without Dolby Vision has no profile.
    const adapter::SourceInfo plain = adapter::ParseProbe(
        "[STREAM]\nindex=0\ncodec_type=video\ncolor_transfer=unknown\ncolor_space=unknown\n"
        "[/STREAM]\n");
    // "unknown" reads back as an empty tag, and a stream with no Dolby Vision block keeps profile
    // -1.
    EXPECT_EQ(plain.video.colorTransfer, "");
    EXPECT_EQ(plain.video.colorSpace, "");
    EXPECT_EQ(plain.video.dolbyVisionProfile, -1);

    // Light levels only in the pictures, as libx265 writes them.
    adapter::VideoStreamInfo video;
    // ParseLightLevels reads frame-level text into a stream it is handed: 4000/1 gives a 4000-nit
    // mastering peak and max_content gives 1000.
    adapter::ParseLightLevels(
        "[FRAME]\n[SIDE_DATA]\nmax_luminance=4000/1\n[/SIDE_DATA]\n[SIDE_DATA]\nmax_content=1000\n"
        "[/SIDE_DATA]\n[/FRAME]\n",
        video);
    EXPECT_DOUBLE_EQ(video.maxContentLight, 1000);
    EXPECT_DOUBLE_EQ(video.masteringPeak, 4000);
}

// The table is built from the float planes ffmpeg writes for gbrpf32le. size is kLutLevel squared
// and there are size³ points. The expected second point's red, 0.028571, is 1/35, so here size is
// 36.
TEST(ColourPlan, TableTextRunsRedFastestAndSaysItsConversion) {
    const ColourPlan plan = PlanColours(Stream(1280, 720, "arib-std-b67", "bt2020", "bt2020nc"));
    const size_t size = adapter::kLutLevel * adapter::kLutLevel;
    const size_t points = size * size * size;
    // Planar G, B, R as ffmpeg writes gbrpf32le; point i holds r = i % size.
    std::string planes(points * 3 * sizeof(float), '\0');
    // Point i holds red i % size, green (i / size) % size and blue i / size², each divided by size
    // - 1 to lie in 0..1. Point 1 thus has red 1/35 and green and blue 0.
    for (size_t i = 0; i < points; ++i) {
        const float r = static_cast<float>(i % size) / static_cast<float>(size - 1);
        const float g = static_cast<float>(i / size % size) / static_cast<float>(size - 1);
        // Only the last point's blue is 2.0, above the range, so the clamp shows in the table's
        // last line.
        const float b = i == points - 1 ? 2.0f : static_cast<float>(i / size / size) / (size - 1);
        // Planes run G, B, R, and point i's float in plane p starts at byte (p * points + i) * 4.
        std::memcpy(&planes[(0 * points + i) * 4], &g, 4);
        std::memcpy(&planes[(1 * points + i) * 4], &b, 4);
        std::memcpy(&planes[(2 * points + i) * 4], &r, 4);
    }
    const std::string text = adapter::LutText(plan, planes);
    const std::string head = adapter::LutKey(plan) + "\nLUT_3D_SIZE " + std::to_string(size) +
                             "\n0.000000 0.000000 0.000000\n" +
                             std::string("0.028571 0.000000 0.000000\n");
    // The text is LutKey's line, the LUT_3D_SIZE line, then one "r g b" line per point with six
    // decimals and red running fastest.
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Out of range values are clamped.
    EXPECT_EQ(text.substr(text.size() - 27), "1.000000 1.000000 1.000000\n");
    // The key carries the source transfer, so tables for different conversions have different
    // keys.
    EXPECT_NE(adapter::LutKey(plan).find("arib-std-b67"), std::string::npos);
    // Another peak is another table.
    VideoStreamInfo pq = Stream(1280, 720, "smpte2084", "bt2020", "bt2020nc");
    pq.maxContentLight = 600;
    // The PQ stream with MaxCLL 600 gets a different peak from the HLG plan, and with it a
    // different key.
    EXPECT_NE(adapter::LutKey(PlanColours(pq)), adapter::LutKey(plan));
    // A cut-short output is no table.
    EXPECT_EQ(adapter::LutText(plan, planes.substr(1)), "");

    // The analysis pass's cheap form of the same table: a curve on the luma, a gain on the
    // chroma, escaped for the filter graph; nothing from what is no table.
    const std::string analysis = adapter::AnalysisToneMapping(text);
    // rfind(prefix, 0) == 0 checks that the text starts with the prefix. Luma is taken to 10-bit
    // limited-range steps, 64 black over a span of 876, and commas are escaped with a backslash
    // for the filter graph.
    EXPECT_EQ(analysis.rfind("lutyuv=y=(64+876*(if(lt(clip((val*1024/(maxval+1)-64)/876\\,0", 0),
              0u)
        << analysis.substr(0, 80);
    // Chroma is scaled about its midpoint (maxval+1)/2 by a gain.
    EXPECT_NE(analysis.find(":u=(maxval+1)/2+(val-(maxval+1)/2)*"), std::string::npos);
    // Half a table, or a size line with no points, gives an empty string rather than a partial
    // curve.
    EXPECT_EQ(adapter::AnalysisToneMapping(text.substr(0, text.size() / 2)), "");
    EXPECT_EQ(adapter::AnalysisToneMapping("LUT_3D_SIZE 36\n"), "");
}

// With rotation 90 the graph must begin with transpose=clock, then the colour conversion, then the
// plan's own scale=640:360.
TEST(ColourPlan, FilterGraphConvertsColoursAfterTheRotation) {
    adapter::FilterPlan filters;
    filters.filters = {"scale=640:360"};
    const std::string graph =
        adapter::FilterGraph(filters, 90, {25, 1}, 0, "scale=in_range=pc:out_range=tv");
    EXPECT_EQ(graph.find("transpose=clock,scale=in_range=pc:out_range=tv,scale=640:360,"), 0u)
        << graph;
    // A table in a folder with the characters a filter graph and its options treat specially.
    ColourPlan hlg = PlanColours(Stream(1280, 720, "arib-std-b67", "bt2020", "bt2020nc"));
    // After C++ unescaping, the expected text has three backslashes before the space and the
    // quote, two before the colon and one before the comma. The escaping thus goes one level for
    // the filter graph and one more for the option value.
    EXPECT_NE(adapter::ColourFilters(hlg, "/a b,c'd:e/t.cube")
                  .find("lut3d=file=/a\\\\\\ b\\,c\\\\\\'d\\\\:e/t.cube:interp=tetrahedral"),
              std::string::npos)
        << adapter::ColourFilters(hlg, "/a b,c'd:e/t.cube");
}

}  // namespace
