#include "tools/merge/ExtrasCut.h"

#include <cstdio>

#include "tools/common/AdapterOutput.h"
#include "tools/common/Arguments.h"
#include "tools/common/ChildRun.h"

namespace adapter {

std::string CutExtras(const std::string& extras, double end, int fd) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", end);
    // -t drops the cues that begin at the end or later; setts shortens the one that runs over
    // (a tick is left of a cue at least: a muxer would take none for a cue of unknown length).
    const std::string shorten =
        std::string("setts=duration='min(DURATION,max(1,") + seconds + "/TB-PTS))'";
    ChildOptions options;
    options.keepFds = {fd};
    ErrorWatch watch;
    options.onOutput = [&watch](std::string_view chunk) { watch.Feed(chunk); };
    const int result =
        RunChild({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                  FfmpegPath(extras), "-map", "0", "-c", "copy", "-bsf:s", shorten, "-t", seconds,
                  "-f", "matroska", "file:/proc/self/fd/" + std::to_string(fd)},
                 options);
    if (result == 0) {
        return "";
    }
    return watch.LastError().empty() ? "ffmpeg failed with code " + std::to_string(result)
                                     : watch.LastError();
}

}  // namespace adapter
