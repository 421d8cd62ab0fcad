/*
 * Plans how a probed video stream's colours become limited-range SDR BT.709 and renders that plan
 * as ffmpeg arguments. PlanColours turns the stream's tags, Dolby Vision fields, height and rate
 * into a ColourPlan, and ColourFilters and ColourOptions turn the plan into a filter chain and
 * output tags. For HDR, LutCommand builds an ffmpeg run whose raw float output LutText writes as a
 * .cube table headed by LutKey, which ColourFilters applies from a path. AnalysisToneMapping
 * reduces such a table's text to one lutyuv filter.
 */
#include "tools/video/ColourPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tools/video/VideoEngine.h"

namespace adapter {

namespace {

// HDR's reference white: linear light 1.0 is 100 nits, so a peak of 1000 nits is 10.
constexpr double kReferenceWhite = 100;
// Used when a PQ stream has no light-level metadata, and always for HLG.
constexpr double kDefaultPeak = 1000;

bool OneOf(const std::string& text, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (text == name) {
            return true;
        }
    }
    return false;
}

// The tag when it is one a player knows for SDR; otherwise the fallback.
std::string KnownOr(const std::string& tag, std::initializer_list<const char*> known,
                    const std::string& fallback) {
    return OneOf(tag, known) ? tag : fallback;
}

// Matching is by prefix, so rgb24, rgba and gbrp all count as RGB.
bool IsRgb(const std::string& pixelFormat) {
    for (const char* family : {"rgb", "bgr", "gbr", "argb", "abgr", "0rgb", "0bgr", "pal8"}) {
        if (pixelFormat.rfind(family, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The nominal rate wins over the average. With neither, 0 is returned, which matches neither 25
// nor 50.
double RateOf(const VideoStreamInfo& video) {
    const auto& rate = video.nominalRate ? video.nominalRate : video.averageRate;
    return rate ? static_cast<double>(rate->num) / static_cast<double>(rate->den) : 0;
}

std::string FamilyName(const std::string& matrix) {
    if (matrix == "bt709") {
        return "BT.709";
    }
    if (matrix == "smpte170m" || matrix == "bt470bg") {
        return "BT.601";
    }
    if (matrix == "bt2020nc" || matrix == "bt2020c") {
        return "BT.2020";
    }
    return matrix;
}

// swscale's name for a matrix, for an RGB source converted by it.
std::string SwscaleMatrix(const std::string& matrix) {
    if (matrix == "bt470bg") {
        return "bt470";
    }
    return matrix;
}

std::string NitsText(double nits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", nits);
    return text;
}

}  // namespace

ColourPlan PlanColours(const VideoStreamInfo& video) {
    ColourPlan plan;
    std::string transfer = video.colorTransfer;
    std::string dolbyVision;
    if (video.dolbyVisionProfile >= 0) {
        const int compatibility = video.dolbyVisionCompatibility;
        dolbyVision = "Dolby Vision " + std::to_string(video.dolbyVisionProfile) + "." +
                      std::to_string(compatibility);
        // Profile 5 (and any stream like it): the base layer's colours mean nothing without the
        // reshaping that only a Dolby Vision decoder applies; converted as they are they come
        // out green and purple.
        if (compatibility == 0 || compatibility == 3 || compatibility == 5 || compatibility > 6) {
            plan.refusal = "Dolby Vision profile " + std::to_string(video.dolbyVisionProfile) +
                           " has no base layer that can be shown without Dolby Vision's own "
                           "colour reshaping, which cannot be applied here";
            return plan;
        }
        // Only a transfer not already PQ or HLG is overridden: compatibility 1 and 6 imply PQ, 4
        // implies HLG, and 2 keeps the stream's own tag.
        if (!OneOf(transfer, {"smpte2084", "arib-std-b67"})) {
            if (compatibility == 1 || compatibility == 6) {
                transfer = "smpte2084";
            } else if (compatibility == 4) {
                transfer = "arib-std-b67";
            }
        }
    }
    // A yuvj pixel format means full range even when the range tag is empty or says otherwise.
    const bool fullRange = video.colorRange == "pc" || video.pixelFormat.rfind("yuvj", 0) == 0;
    plan.inRange = fullRange ? "pc" : "tv";

    if (transfer == "smpte2084" || transfer == "arib-std-b67") {
        plan.dynamic = transfer == "smpte2084" ? Dynamic::Pq : Dynamic::Hlg;
        plan.inTransfer = transfer;
        // Tags outside these sets fall back to BT.2020, so zscale and the table only ever get one
        // of these names.
        plan.inMatrix = KnownOr(video.colorSpace, {"bt2020nc", "bt2020c", "bt709"}, "bt2020nc");
        plan.inPrimaries = KnownOr(video.colorPrimaries, {"bt2020", "bt709", "smpte432"}, "bt2020");
        if (plan.dynamic == Dynamic::Pq) {
            // The PQ peak prefers the content light level, then the mastering peak, then 1000
            // nits. For example, a content light level of 4000 gives the description "PQ, 4000
            // nits".
            plan.peakNits = video.maxContentLight > 0 ? video.maxContentLight
                            : video.masteringPeak > 0 ? video.masteringPeak
                                                      : kDefaultPeak;
        } else {
            plan.peakNits = kDefaultPeak;
        }
        // Output tags are always BT.709; the source's colours live on only in the in* fields that
        // feed zscale and the table.
        plan.primaries = plan.transfer = plan.matrix = "bt709";
        const std::string what =
            plan.dynamic == Dynamic::Hlg ? "HLG" : "PQ, " + NitsText(plan.peakNits) + " nits";
        plan.description =
            "HDR (" + (dolbyVision.empty() ? "" : dolbyVision + ", ") + what + ") to SDR BT.709";
        return plan;
    }

    // SDR. What players assume of an untagged stream: BT.601 up to 576 lines (its PAL or its
    // NTSC primaries by the picture's family), BT.709 above.
    const bool sd = video.height > 0 && video.height <= 576;
    const double rate = RateOf(video);
    // For example, 720x480 at 29.97 gets smpte170m for all three, while 720x576 gets bt470bg
    // primaries and matrix with the bt709 curve.
    const bool pal = sd && (video.height == 288 || video.height == 576 ||
                            std::fabs(rate - 25) < 0.01 || std::fabs(rate - 50) < 0.01);
    const std::string primaries = !sd ? "bt709" : pal ? "bt470bg" : "smpte170m";
    const std::string curve = !sd || pal ? "bt709" : "smpte170m";  // the same curve
    const std::string matrix = !sd ? "bt709" : pal ? "bt470bg" : "smpte170m";
    plan.rgbSource = IsRgb(video.pixelFormat);
    plan.primaries = KnownOr(
        video.colorPrimaries,
        {"bt709", "bt470m", "bt470bg", "smpte170m", "smpte240m", "film", "bt2020"}, primaries);
    plan.transfer = KnownOr(transfer,
                            {"bt709", "gamma22", "gamma28", "smpte170m", "smpte240m",
                             "iec61966-2-1", "bt2020-10", "bt2020-12"},
                            curve);
    // An RGB picture becomes YUV by the matrix the stream says.
    plan.matrix =
        plan.rgbSource
            ? matrix
            : KnownOr(video.colorSpace,
                      {"bt709", "fcc", "bt470bg", "smpte170m", "smpte240m", "bt2020nc", "bt2020c"},
                      matrix);
    plan.inMatrix = plan.matrix;
    plan.inTransfer = plan.transfer;
    plan.inPrimaries = plan.primaries;
    const bool tagged =
        !video.colorSpace.empty() || !video.colorPrimaries.empty() || !video.colorTransfer.empty();
    plan.description = "SDR " + FamilyName(plan.matrix) +
                       (tagged ? ""
                        : sd   ? " (untagged SD, as players take it)"
                               : " (untagged, as players take it)");
    if (fullRange && !plan.rgbSource) {
        plan.description += ", full range to limited";
    }
    return plan;
}

// Backslash-escapes each filtergraph special character, including space, tab and newline. A NUL
// byte is escaped too, since strchr also finds the string's terminator.
std::string EscapeGraphText(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (std::strchr("\\',;[] \t\n", c) != nullptr) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

std::string ColourFilters(const ColourPlan& plan, const std::string& lutPath) {
    // Only the input matrix and range reach zscale; transfer, primaries and peak are baked into
    // the table, so the table at lutPath must come from this same plan. The path is escaped as an
    // option value, then the whole lut3d argument as graph text.
    if (plan.dynamic != Dynamic::Sdr) {
        // The table works on non-linear RGB in the source's colours; zimg's conversions either
        // side of it are the fast part.
        return "zscale=min=" + plan.inMatrix + ":rin=" + plan.inRange +
               ":m=gbr:r=pc,format=gbrpf32le,lut3d=" +
               EscapeGraphText("file=" + EscapeOptionValue(lutPath) + ":interp=tetrahedral") +
               ",zscale=m=bt709:r=tv,format=yuv420p,setparams=color_primaries=bt709:color_trc="
               "bt709:colorspace=bt709:range=tv";
    }
    if (plan.rgbSource) {
        return "scale=out_color_matrix=" + SwscaleMatrix(plan.matrix) +
               ":out_range=tv,format=yuv420p";
    }
    // Full-range YUV is squeezed to limited and retagged. Limited-range YUV needs no filter,
    // signalled by the empty string.
    if (plan.inRange == "pc") {
        return "scale=in_range=pc:out_range=tv,format=yuv420p,setparams=range=tv";
    }
    return "";
}

// Range is always tv, matching every chain ColourFilters builds.
std::vector<std::string> ColourOptions(const ColourPlan& plan) {
    return {"-color_primaries", plan.primaries, "-color_trc",   plan.transfer,
            "-colorspace",      plan.matrix,    "-color_range", "tv"};
}

// The key names every input the table depends on, so a table whose first line differs was made for
// another source or level. Starting with '#', it is a comment line in .cube text.
std::string LutKey(const ColourPlan& plan) {
    char key[200];
    std::snprintf(key, sizeof key, "# tone map 1: %s %s peak %.1f nits, hable, BT.709, level %d",
                  plan.inTransfer.c_str(), plan.inPrimaries.c_str(), plan.peakNits, kLutLevel);
    return key;
}

// One frame of an identity Hald table is tagged as the source's full-range RGB and linearised with
// 1.0 at 100 nits. It is then moved to BT.709 primaries, Hable-mapped with the peak in those units
// (1000 nits gives 10.0000) and re-encoded with the BT.709 curve.
std::vector<std::string> LutCommand(const ColourPlan& plan) {
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.4f", plan.peakNits / kReferenceWhite);
    const std::string chain =
        "format=gbrpf32le,setparams=color_primaries=" + plan.inPrimaries +
        ":color_trc=" + plan.inTransfer +
        ":colorspace=gbr:range=pc,zscale=t=linear:npl=" + NitsText(kReferenceWhite) +
        ",zscale=p=bt709,tonemap=tonemap=hable:desat=0:peak=" + peak +
        ",zscale=t=bt709,format=gbrpf32le";
    return {"ffmpeg",    "-nostdin",  "-hide_banner",
            "-loglevel", "error",     "-f",
            "lavfi",     "-i",        "haldclutsrc=level=" + std::to_string(kLutLevel),
            "-frames:v", "1",         "-vf",
            chain,       "-f",        "rawvideo",
            "-pix_fmt",  "gbrpf32le", "pipe:1"};
}

std::string LutText(const ColourPlan& plan, const std::string& rawPlanes) {
    // A level of 8 would give 64 points per axis, 262144 points, and 262144 × 3 × 4 bytes. Any
    // other size of input gives an empty string.
    const size_t size = static_cast<size_t>(kLutLevel) * kLutLevel;
    const size_t points = size * size * size;
    if (rawPlanes.size() != points * 3 * sizeof(float)) {
        return "";
    }
    // Planar G, B, R; the Hald picture runs red fastest, as a .cube file does.
    const auto plane = [&](int index, size_t i) {
        float value;
        std::memcpy(&value, rawPlanes.data() + (static_cast<size_t>(index) * points + i) * 4, 4);
        // NaN or infinity becomes 0 and the rest is clamped to 0..1.
        return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    };
    std::string text = LutKey(plan) + "\nLUT_3D_SIZE " + std::to_string(size) + "\n";
    text.reserve(text.size() + points * 27);
    char line[64];
    for (size_t i = 0; i < points; ++i) {
        // Planes 0, 1 and 2 are G, B and R, so each line prints R G B.
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", plane(2, i), plane(0, i), plane(1, i));
        text += line;
    }
    return text;
}

std::string AnalysisToneMapping(const std::string& tableText) {
    const size_t size = static_cast<size_t>(kLutLevel) * kLutLevel;
    std::vector<float> values;
    values.reserve(size * size * size * 3);
    const char* at = tableText.c_str();
    // The size line must follow a newline, so the key line before it is skipped, and it must match
    // this build's level. Otherwise the text is rejected.
    const char* sizeLine = std::strstr(at, "\nLUT_3D_SIZE ");
    if (sizeLine == nullptr || std::strtoul(sizeLine + 13, nullptr, 10) != size) {
        return "";
    }
    at = std::strchr(sizeLine + 1, '\n');
    // Numbers are read until the text stops parsing as one; a table with the wrong count is
    // rejected.
    while (at != nullptr && *at != '\0') {
        char* end = nullptr;
        const float value = std::strtof(at, &end);
        if (end == at) {
            break;
        }
        values.push_back(value);
        at = end;
    }
    if (values.size() != size * size * size * 3) {
        return "";
    }
    const auto point = [&](size_t r, size_t g, size_t b) {
        return &values[(r + g * size + b * size * size) * 3];
    };
    const auto luma709 = [](const float* rgb) {
        return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    };
    const double step = 1.0 / static_cast<double>(size - 1);
    // x: the luma from black 0 to white 1, the picture's limited range undone.
    const std::string x = "clip((val*1024/(maxval+1)-64)/876,0,1)";
    std::string curve;
    // Builds a piecewise-linear map of the grey diagonal's output luma, nested as
    // if(lt(X,bound),piece,...). For example, 3 points give step 0.5 and
    // if(lt(X,0.500000),piece0,piece1), closed by one paren.
    for (size_t i = 0; i + 1 < size; ++i) {
        const double from = luma709(point(i, i, i));
        const double to = luma709(point(i + 1, i + 1, i + 1));
        char piece[160];
        std::snprintf(piece, sizeof piece, "%.6f+(X-%.6f)*%.6f", from, i * step,
                      (to - from) / step);
        curve += i + 2 < size ? "if(lt(X," + std::to_string((i + 1) * step) + ")," + piece + ","
                              : std::string(piece);
    }
    curve += std::string(size - 2, ')');
    // Each X becomes the range-undoing expression. For 8-bit input, val 16 gives 0 and 235 gives
    // 1.
    for (size_t found; (found = curve.find('X')) != std::string::npos;) {
        curve.replace(found, 1, x);
    }
    // The chroma's gain: a mid red's (BT.2020 in, BT.709 out).
    const size_t red = (size - 1) * 3 / 5, rest = (size - 1) * 3 / 10;
    const double r = red * step, o = rest * step;
    // The input point's Cr under BT.2020 weights, where 1.4746 is 2(1−0.2627); the output's Cr
    // uses BT.709's 1.5748.
    const double inLuma = 0.2627 * r + 0.6780 * o + 0.0593 * o;
    const double inChroma = (r - inLuma) / 1.4746;
    const float* out = point(red, rest, rest);
    const double outChroma = (out[0] - luma709(out)) / 1.5748;
    // A non-positive input chroma keeps a gain of 1, and u and v are both scaled about mid-code by
    // the clamped gain.
    const double gain = inChroma > 0 ? std::clamp(outChroma / inChroma, 0.0, 4.0) : 1.0;
    char chroma[96];
    std::snprintf(chroma, sizeof chroma, "(maxval+1)/2+(val-(maxval+1)/2)*%.4f", gain);
    // Y returns to limited range, 64 to 940 in 10-bit codes, rescaled to the picture's maxval.
    return "lutyuv=" + EscapeGraphText("y=(64+876*(" + curve + "))*(maxval+1)/1024:u=" + chroma +
                                       ":v=" + chroma);
}

}  // namespace adapter
