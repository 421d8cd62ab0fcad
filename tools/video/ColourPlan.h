#pragma once

// Which colours the stream holds and how the picture gets there. An HDR source (PQ or HLG, Dolby
// Vision with such a base layer among them) is tone-mapped to SDR BT.709, because most players
// show an 8-bit HDR stream grey and dull; an SDR source keeps its colours, full range made
// limited; and every stream says its colours in its VUI, an untagged one as players assume them.

#include <string>
#include <vector>

#include "tools/common/SourceProbe.h"

namespace adapter {

enum class Dynamic { Sdr, Hlg, Pq };

struct ColourPlan {
    std::string refusal;  // why the source cannot be converted right; empty when it can
    Dynamic dynamic = Dynamic::Sdr;
    double peakNits = 0;  // HDR: the brightest the source holds
    // The source as it is read (tags, or what is assumed for missing ones).
    std::string inRange;  // "tv" or "pc"
    std::string inMatrix;
    std::string inTransfer;
    std::string inPrimaries;
    bool rgbSource = false;  // an RGB picture: the matrix is ours to choose
    // What the stream says in its VUI (ffmpeg's names); always limited range.
    std::string primaries;
    std::string transfer;
    std::string matrix;
    std::string description;  // the slot's first line: "HDR (HLG) to SDR BT.709"
};

// Decides from what the probe found. PQ's peak is MaxCLL, else the mastering display's, else
// 1000 nits; HLG's is its nominal 1000 nits.
ColourPlan PlanColours(const VideoStreamInfo& video);

// The filters that turn the decoded picture into the plan's colours ("" when nothing changes);
// lutPath is the tone-mapping table of an HDR plan (see ToneMapLut).
std::string ColourFilters(const ColourPlan& plan, const std::string& lutPath);

// ffmpeg's output options that put the plan's colours into the H.264 stream's VUI.
std::vector<std::string> ColourOptions(const ColourPlan& plan);

// The tone-mapping as a 3D table, built once per job from the exact conversion (linear light,
// BT.709 primaries, a hable roll-off without desaturation, BT.709 transfer) and applied to every
// picture at a fraction of its cost.
constexpr int kLutLevel = 6;  // a Hald level: a table of 36 x 36 x 36 points
// The first line of the table's file: says which conversion it holds, so that the encoding pass
// uses the analysis pass's table only when it is the same.
std::string LutKey(const ColourPlan& plan);
// The ffmpeg command line that writes the exact conversion of every table point to its output,
// as planar 32-bit float G, B and R.
std::vector<std::string> LutCommand(const ColourPlan& plan);
// The .cube text of that output; "" when it is not a whole table.
std::string LutText(const ColourPlan& plan, const std::string& rawPlanes);

// The analysis pass's tone-mapping, from the same table at a fifth of its cost: the table's curve
// on the greys applied to the luma, and its gain on a mid red applied to the chroma, on the
// decoded picture as it is. x264's first pass only measures how costly each picture is to
// encode, which the picture's structure decides, not its exact colours; the encoding pass
// applies the whole table. "" when tableText is no table of LutText's.
std::string AnalysisToneMapping(const std::string& tableText);

// Escapes a whole filter's argument text for an ffmpeg filter graph.
std::string EscapeGraphText(const std::string& text);

}  // namespace adapter
