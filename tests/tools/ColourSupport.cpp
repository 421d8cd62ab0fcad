/*
 * Makes the colour test clips and measures files with ffmpeg and ffprobe. Recipe builds an ffmpeg
 * command for each clip kind from lavfi bars, and ColourClip hands that command to CachedClip.
 * ColourClip's callback appends the output path and runs the command. TagsOf and StatsOf parse
 * key=value lines from what those tools print. ReferenceToneMapping supplies a filter chain that
 * StatsOf applies before measuring, so an HDR source is measured as SDR.
 */
#include "tests/tools/ColourSupport.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/CachedClip.h"
#include "tests/tools/ToolTestSupport.h"

namespace tooltest {

namespace {

// Bars are 320x180, 25 fps and 1 s long; only the hlg recipe adds the sine as a second input.
const std::string kBars = "smptebars=size=320x180:rate=25:duration=1";
const std::string kSound = "sine=frequency=440:sample_rate=48000:duration=1";

// SDR bars as an HDR camera would have recorded them: BT.2020 primaries, the HDR transfer.
std::string ToHdr(const std::string& transfer) {
    // zscale reads the bars as BT.709 limited range and writes the given transfer with BT.2020
    // primaries and matrix. npl=100 puts the bars' white at 100 nits.
    return "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=" + transfer +
           ":m=bt2020nc:p=bt2020:r=tv:npl=100,format=yuv420p10le";
}

std::vector<std::string> Recipe(const std::string& kind) {
    // The "-f lavfi" here applies to the first -i only, which is why the hlg branch repeats it
    // before the sine input.
    const std::vector<std::string> head = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                           "error",  "-y",       "-f",           "lavfi"};
    std::vector<std::string> argv = head;
    if (kind == "hlg") {
        argv.insert(argv.end(), {"-i", kBars, "-f", "lavfi", "-i", kSound});
        const std::vector<std::string> hlg = HlgVideoOptions();
        argv.insert(argv.end(), hlg.begin(), hlg.end());
        argv.insert(argv.end(), {"-c:a", "aac", "-f", "mp4"});
    } else if (kind == "pq") {
        argv.insert(argv.end(),
                    {"-i", kBars, "-vf", ToHdr("smpte2084"), "-c:v", "libx265", "-x265-params",
                     "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
                     "hdr10=1:max-cll=1000,400:master-display=G(13250,34500)B(7500,3000)"
                     "R(34000,16000)WP(15635,16450)L(10000000,1)",
                     "-tag:v", "hvc1", "-f", "mp4"});
    } else if (kind == "fullrange") {
        argv.insert(argv.end(), {"-i", kBars, "-vf",
                                 "scale=out_color_matrix=bt709:out_range=pc,format=yuvj420p",
                                 "-c:v", "libx264", "-color_range", "pc", "-colorspace", "bt709",
                                 "-color_primaries", "bt709", "-color_trc", "bt709", "-f", "mp4"});
    } else if (kind == "untaggedsd") {
        // No colour options are given, so this clip carries no colour tags.
        argv.insert(argv.end(), {"-i", "smptebars=size=352x288:rate=25:duration=1", "-pix_fmt",
                                 "yuv420p", "-c:v", "libx264", "-f", "mp4"});
    } else {
        // An unknown kind throws, failing whichever test asked for it.
        throw std::invalid_argument("no such colour clip: " + kind);
    }
    return argv;
}

// Each line is split at its first '=', so a value may itself contain '='. Lines without '=' are
// skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> Values(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

}  // namespace

std::vector<std::string> HlgVideoOptions() {
    return {"-vf",
            ToHdr("arib-std-b67"),
            "-c:v",
            "libx265",
            "-x265-params",
            "log-level=error:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc",
            "-tag:v",
            "hvc1"};
}

std::string ColourClip(const std::string& kind) {
    std::vector<std::string> argv = Recipe(kind);
    // argv is captured by reference, so the output path is pushed onto this function's vector and
    // run. A nonzero exit throws with ffmpeg's output.
    return testsupport::CachedClip("colour-" + kind, ".mp4", argv, [&](const std::string& part) {
        argv.push_back(part);
        const RunResult made = Run(argv);
        if (made.exitCode != 0) {
            throw std::runtime_error("cannot make the " + kind + " clip:\n" + made.output);
        }
    });
}

ColourTags TagsOf(const std::string& path) {
    auto values = Values(Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=color_range,color_space,color_transfer,color_primaries",
                              "-of", "default=noprint_wrappers=1", "file:" + path})
                             .output);
    // Missing keys read as empty strings through operator[]. The braces follow ColourTags' field
    // order: range, matrix, transfer, primaries.
    return {values["color_range"], values["color_space"], values["color_transfer"],
            values["color_primaries"]};
}

PictureStats StatsOf(const std::string& path, const std::string& filter) {
    const RunResult run =
        Run({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + path, "-map", "0:v:0", "-vf",
             (filter.empty() ? "" : filter + ",") + "signalstats,metadata=print:file=-", "-f",
             "null", "-"});
    double saturation = 0, luma = 0;
    int saturations = 0, lumas = 0;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const double value = std::strtod(line.c_str() + eq + 1, nullptr);
        // Per-frame SATAVG and YAVG values are summed and then averaged over the frames.
        if (line.find("signalstats.SATAVG=") != std::string::npos) {
            saturation += value;
            ++saturations;
        } else if (line.find("signalstats.YAVG=") != std::string::npos) {
            luma += value;
            ++lumas;
        }
    }
    PictureStats stats;
    // If either measure never appeared, both stay 0.
    if (saturations > 0 && lumas > 0) {
        stats.saturation = saturation / saturations;
        // Limited-range luma runs from 16 to 235: a YAVG of 125.5 gives (125.5 - 16) / 219 = 0.5.
        stats.brightness = (luma / lumas - 16) / 219;
    }
    return stats;
}

std::string ReferenceToneMapping(double peakNits) {
    char peak[32];
    // tonemap's peak is relative to 100 nits, so 1000 nits becomes "10.000".
    std::snprintf(peak, sizeof peak, "%.3f", peakNits / 100);
    return std::string(
               "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap="
               "hable:desat=0:peak=") +
           peak + ",zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
}

}  // namespace tooltest
