#pragma once

// Clips with the colours phones and old cameras write, and how a BT.709 player would see a file:
// its colour tags and the saturation and brightness of its picture.

#include <string>
#include <vector>

namespace tooltest {

// A 1 s clip of colour bars, generated once per build. Kinds: "hlg" (HEVC Main 10, BT.2020 and
// HLG, as an iPhone writes it, with AAC sound), "pq" (HEVC Main 10, BT.2020 and PQ, MaxCLL 1000
// and a 1000-nit mastering display, as Android phones write HDR10), "fullrange" (H.264 in
// full-range yuvj420p, tagged BT.709 "pc"), "untaggedsd" (352x288 at 25 fps, H.264 without
// colour tags).
std::string ColourClip(const std::string& kind);

// ffmpeg output options that turn an SDR BT.709 picture input into HEVC Main 10 with BT.2020
// primaries and the HLG transfer, tagged in the stream and the container as an iPhone does.
std::vector<std::string> HlgVideoOptions();

struct ColourTags {
    std::string range;
    std::string matrix;
    std::string transfer;
    std::string primaries;
};
ColourTags TagsOf(const std::string& path);

struct PictureStats {
    double saturation = 0;  // mean chroma magnitude, in 8-bit limited-range steps
    double brightness = 0;  // mean luma from black 0 to white 1
};
// The picture of path's first video stream as a player shows it; `filter` first converts it (a
// full-range picture is measured as its limited-range equivalent).
PictureStats StatsOf(const std::string& path, const std::string& filter = "");

// An HDR clip converted to SDR BT.709 the exact (and slow) way: linear light, BT.709 primaries,
// a hable roll-off from peakNits without desaturation, BT.709 transfer, limited range.
std::string ReferenceToneMapping(double peakNits);

}  // namespace tooltest
