/*
 * ProbeMedia runs the probe command through RunChild with its output captured and reduces
 * ParseProbe's result to the streams and duration found. CheckMadeFrom probes the made file and
 * compares it with the summary of its source.
 */
#include "tools/common/MediaCheck.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/common/Arguments.h"
#include "tools/common/ChildRun.h"
#include "tools/common/SourceProbe.h"

namespace adapter {

MediaSummary ProbeMedia(const std::string& path) {
    CapturedOutput listing;
    ChildOptions options;
    options.capture = &listing;
    MediaSummary summary;
    // Any failed probe, including a tool that cannot start, leaves every field false and the
    // duration 0.
    if (RunChild(ProbeCommand(FfmpegPath(path)), options) != 0) {
        return summary;
    }
    const SourceInfo info = ParseProbe(listing.output);
    summary.video = info.video.index >= 0;
    summary.audio = info.audio.index >= 0;
    summary.duration = info.duration.value_or(0);
    // Readable means at least one video or audio stream was found.
    summary.readable = summary.video || summary.audio;
    return summary;
}

std::string CheckMadeFrom(const std::string& made, const MediaSummary& from) {
    const MediaSummary out = ProbeMedia(made);
    if (!out.readable) {
        return made + " cannot be read back";
    }
    if (from.video && !out.video) {
        return made + " holds no video";
    }
    if (from.audio && !out.audio) {
        return made + " holds no audio";
    }
    // The allowed gap is 2% or 0.1 s, whichever is larger: 1.2 s for a 60 s source, 0.1 s for a 3
    // s one; a source of unknown duration (0) skips the check.
    if (from.duration > 0 &&
        std::fabs(out.duration - from.duration) > std::max(0.02 * from.duration, 0.1)) {
        char text[128];
        std::snprintf(text, sizeof text, " lasts %.2f s instead of %.2f s", out.duration,
                      from.duration);
        return made + text;
    }
    return {};
}

}  // namespace adapter
