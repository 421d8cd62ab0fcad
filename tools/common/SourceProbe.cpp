/*
 * Builds the ffprobe command lines and turns ffprobe's default key=value output into a SourceInfo.
 * ProbeSections splits the text into top-level sections, and ParseProbe keeps the STREAM and
 * FORMAT ones. It fills the video from the first video stream that is not a cover picture, and the
 * audio from the first default stream, else the first audio stream. ProbeNumber, ParseRate, Known
 * and TakeLightLevels read the single values. LightLevelProbeCommand and ParseLightLevels form a
 * later pass over the first picture's side data; that pass only overwrites light levels with
 * positive values.
 */
#include "tools/common/SourceProbe.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <sstream>
#include <utility>
#include <vector>

namespace adapter {

namespace {

long ParseLong(const std::string& text) {
    // strtol gives 0 for empty or non-numeric text such as "N/A", so an absent key reads as 0; a
    // missing nb_frames, for example, leaves frames at 0.
    return std::strtol(text.c_str(), nullptr, 10);
}

using Section = ProbeSection;

// "1000", "10000000/10000" (ffprobe's rationals); 0 for nothing usable.
double ParseNits(const std::string& text) {
    // With no slash, substr(0, npos) takes the whole text. For "10000000/10000" the numerator is
    // 10000000 and the denominator 10000, giving 1000 nits.
    const size_t slash = text.find('/');
    const std::optional<double> num = ProbeNumber(text.substr(0, slash));
    if (!num || *num <= 0) {
        return 0;
    }
    if (slash == std::string::npos) {
        return *num;
    }
    const std::optional<double> den = ProbeNumber(text.substr(slash + 1));
    return den && *den > 0 ? *num / *den : 0;
}

std::string Known(const std::string& text) {
    // These three names become empty, so a colour field is empty whenever the stream names nothing
    // usable.
    return text == "unknown" || text == "unspecified" || text == "reserved" ? "" : text;
}

// The section is non-const because operator[] inserts an empty value for a missing key, and
// ParseNits("") gives 0. Only a positive value replaces a field, so a pass that finds nothing
// keeps the earlier numbers.
void TakeLightLevels(Section& s, VideoStreamInfo& v) {
    if (const double cll = ParseNits(s["max_content"]); cll > 0) {
        v.maxContentLight = cll;
    }
    if (const double peak = ParseNits(s["max_luminance"]); peak > 0) {
        v.masteringPeak = peak;
    }
}

}  // namespace

std::vector<std::string> ProbeCommand(const std::string& input) {
    return {"ffprobe",
            "-v",
            "error",
            "-show_entries",
            "format=start_time,duration:stream=index,codec_type,codec_name,width,height,"
            "sample_aspect_ratio,pix_fmt,r_frame_rate,avg_frame_rate,start_time,duration,nb_frames,"
            "bit_rate,sample_rate,channels,color_range,color_space,color_transfer,color_primaries:"
            "stream_disposition=attached_pic,default:stream_side_data=rotation,max_content,max_"
            "luminance,"
            "dv_profile,dv_bl_signal_compatibility_id",
            input};
}

std::vector<std::string> LightLevelProbeCommand(const std::string& input, int index) {
    return {"ffprobe",
            "-v",
            "error",
            "-select_streams",
            std::to_string(index),
            "-read_intervals",
            "%+#1",
            "-show_entries",
            "frame_side_data=max_content,max_luminance",
            input};
}

void ParseLightLevels(const std::string& text, VideoStreamInfo& video) {
    Section values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t eq = line.find('=');
        // The first value of a key wins; a repeat of max_content further down the output is
        // ignored.
        if (eq != std::string::npos && !values.count(line.substr(0, eq))) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    TakeLightLevels(values, video);
}

std::optional<double> ProbeNumber(const std::string& text) {
    if (text.empty() || text == "N/A") {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod reads a leading number, so "12abc" gives 12; text with no digits at its start, and
    // "inf" or "nan", give nothing.
    if (end == text.c_str() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::pair<std::string, ProbeSection>> ProbeSections(const std::string& text) {
    std::vector<std::pair<std::string, ProbeSection>> sections;
    int depth = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // At depth 0 an opening tag starts a new section. A nested one, such as a stream's side
        // data, only raises the depth, so its values go to the enclosing section. A closing tag
        // lowers the depth, never below 0.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            if (line[1] == '/') {
                depth = depth > 0 ? depth - 1 : 0;
            } else if (depth++ == 0) {
                sections.emplace_back(line.substr(1, line.size() - 2), ProbeSection{});
            }
        } else if (depth > 0) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) {
                // A value line is taken only at depth above 0, and a section was pushed when the
                // depth left 0, so back() exists. emplace keeps the first value of a repeated key.
                sections.back().second.emplace(line.substr(0, eq), line.substr(eq + 1));
            }
        }
    }
    return sections;
}

std::optional<FrameRate> ParseRate(const std::string& text) {
    // The colon form "16:9" is accepted too. "0/0" and "N/A" give nothing. For "60000/2002" the
    // gcd is 2, which reduces the rate to 30000/1001.
    const size_t slash = text.find_first_of("/:");
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const long num = ParseLong(text.substr(0, slash));
    const long den = ParseLong(text.substr(slash + 1));
    if (num <= 0 || den <= 0) {
        return std::nullopt;
    }
    const long divisor = std::gcd(num, den);
    return FrameRate{static_cast<uint64_t>(num / divisor), static_cast<uint64_t>(den / divisor)};
}

SourceInfo ParseProbe(const std::string& text) {
    std::vector<Section> streams;
    Section format;
    for (auto& [kind, values] : ProbeSections(text)) {
        if (kind == "STREAM") {
            streams.push_back(std::move(values));
        } else if (kind == "FORMAT") {
            format = std::move(values);
        }
    }

    SourceInfo info;
    // Without a FORMAT section the lookup reads an empty string, which ProbeNumber turns into
    // nothing.
    info.start = ProbeNumber(format["start_time"]);
    info.duration = ProbeNumber(format["duration"]);
    bool audioDefault = false;
    for (Section& s : streams) {
        const std::string type = s["codec_type"];
        // The index test keeps only the first qualifying stream; a stream marked as an attached
        // picture is skipped even when it comes first.
        if (type == "video" && info.video.index < 0 && s["DISPOSITION:attached_pic"] != "1") {
            VideoStreamInfo& v = info.video;
            v.index = static_cast<int>(ParseLong(s["index"]));
            v.codec = s["codec_name"];
            v.width = static_cast<int>(ParseLong(s["width"]));
            v.height = static_cast<int>(ParseLong(s["height"]));
            if (const auto sar = ParseRate(s["sample_aspect_ratio"])) {
                v.sar = *sar;
            }
            v.pixelFormat = s["pix_fmt"];
            v.nominalRate = ParseRate(s["r_frame_rate"]);
            v.averageRate = ParseRate(s["avg_frame_rate"]);
            v.start = ProbeNumber(s["start_time"]);
            v.duration = ProbeNumber(s["duration"]);
            v.frames = ParseLong(s["nb_frames"]);
            v.bitRate = ProbeNumber(s["bit_rate"]).value_or(0);
            v.colorRange = Known(s["color_range"]);
            v.colorSpace = Known(s["color_space"]);
            v.colorTransfer = Known(s["color_transfer"]);
            v.colorPrimaries = Known(s["color_primaries"]);
            TakeLightLevels(s, v);
            // dv_profile appears only when the stream carries Dolby Vision side data; otherwise
            // the profile stays -1.
            if (!s["dv_profile"].empty()) {
                v.dolbyVisionProfile = static_cast<int>(ParseLong(s["dv_profile"]));
                v.dolbyVisionCompatibility =
                    static_cast<int>(ParseLong(s["dv_bl_signal_compatibility_id"]));
            }
            // ffprobe gives the counter-clockwise angle of the display matrix.
            // A damaged file may claim any angle: it is taken within one turn first.
            if (const auto angle = ProbeNumber(s["rotation"]); angle && std::isfinite(*angle)) {
                // The angle is negated to a clockwise turn and rounded to a quarter turn. Side
                // data of 90 gives -90, and the next line maps it to 270; -90 gives 90; 450 gives
                // fmod(-450, 360) = -90, which is again 270.
                const long turned = std::lround(std::fmod(-*angle, 360.0) / 90.0) * 90;
                v.rotation = static_cast<int>(((turned % 360) + 360) % 360);
            }
        } else if (type == "audio" &&
                   (info.audio.index < 0 || (!audioDefault && s["DISPOSITION:default"] == "1"))) {
            // The sound kept is the source's default track, else its first.
            audioDefault = s["DISPOSITION:default"] == "1";
            // A later default stream replaces a kept non-default one. Once a default stream is
            // kept, audioDefault stops any further replacement.
            AudioStreamInfo& a = info.audio;
            a.index = static_cast<int>(ParseLong(s["index"]));
            a.codec = s["codec_name"];
            a.sampleRate = static_cast<int>(ParseLong(s["sample_rate"]));
            a.channels = static_cast<int>(ParseLong(s["channels"]));
            a.start = ProbeNumber(s["start_time"]);
            a.bitRate = ProbeNumber(s["bit_rate"]).value_or(0);
        }
    }
    return info;
}

}  // namespace adapter
