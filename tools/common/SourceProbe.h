#pragma once

// What the video engine needs to know of a source before it encodes it: its first video stream
// (size, aspect, rates, rotation, start) and the audio stream the output's main track comes from
// (the first marked default, else the first), as ffprobe describes them.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/H264Timing.h"

namespace adapter {

struct VideoStreamInfo {
    int index = -1;  // in the container; -1 when the source has no video
    std::string codec;
    int width = 0;
    int height = 0;
    FrameRate sar{1, 1};
    std::string pixelFormat;
    std::optional<FrameRate> nominalRate;  // r_frame_rate
    std::optional<FrameRate> averageRate;  // avg_frame_rate
    std::optional<double> start;
    std::optional<double> duration;
    long frames = 0;     // as the container counts them, 0 when unknown
    int rotation = 0;    // 0, 90, 180 or 270, as the display matrix turns the picture
    double bitRate = 0;  // bit/s, 0 when unknown
    // Colours, in ffprobe's names ("bt709", "smpte2084", "tv"); empty when the stream says none.
    std::string colorRange;
    std::string colorSpace;  // the matrix
    std::string colorTransfer;
    std::string colorPrimaries;
    // HDR light levels in nits, 0 when unknown: MaxCLL and the mastering display's peak.
    double maxContentLight = 0;
    double masteringPeak = 0;
    // Dolby Vision: the profile (-1 without) and the base layer's compatibility (0: none,
    // 1: HDR10, 2: SDR, 4: HLG, 6: Blu-ray HDR10).
    int dolbyVisionProfile = -1;
    int dolbyVisionCompatibility = 0;
};

struct AudioStreamInfo {
    int index = -1;  // -1 when the source has no audio
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    std::optional<double> start;
    double bitRate = 0;
};

struct SourceInfo {
    VideoStreamInfo video;
    AudioStreamInfo audio;
    std::optional<double> start;     // the container's start time
    std::optional<double> duration;  // the container's duration
};

// The ffprobe command line whose output ParseProbe reads; input is what ffprobe opens.
std::vector<std::string> ProbeCommand(const std::string& input);

// Reads ffprobe's default output of ProbeCommand. Cover pictures do not count as video.
SourceInfo ParseProbe(const std::string& text);

// The light levels of a PQ stream are often only in its pictures: the ffprobe command line that
// reads the side data of the first picture of stream index, and what it says (nits, 0 unknown).
std::vector<std::string> LightLevelProbeCommand(const std::string& input, int index);
void ParseLightLevels(const std::string& text, VideoStreamInfo& video);

// A number as ffprobe writes it ("12.345"); nothing for "N/A", "" or what is not a number.
std::optional<double> ProbeNumber(const std::string& text);

// ffprobe's default output as its sections ("STREAM", "CHAPTER", "FORMAT"), in order, each with
// its values (the first of a key counts). A section inside another (a stream's side data) gives
// its values to the one around it.
using ProbeSection = std::map<std::string, std::string>;
std::vector<std::pair<std::string, ProbeSection>> ProbeSections(const std::string& text);

// "30000/1001", "25/1", "0/0" (nothing), "N/A".
std::optional<FrameRate> ParseRate(const std::string& text);

}  // namespace adapter
