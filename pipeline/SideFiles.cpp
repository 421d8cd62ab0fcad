/*
 * Lists the side files' names for clean-up, turns the info file in the work folder into lines for
 * the job's log, and gives the output the source's modification time. LogLinesFor reads through
 * ReadInfoFile, so it finds nothing while the info file still has its ".part" name.
 */
#include "pipeline/SideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include "pipeline/DvdFolder.h"
#include "pipeline/SourceInfo.h"

namespace sidefiles {

std::vector<std::string> Names() {
    // The info file is written under a ".part" name first.
    return {kInfo, std::string(kInfo) + ".part", kExtras};
}

std::vector<std::string> LogLinesFor(const std::string& workFolder, bool mp4Output) {
    std::vector<std::string> lines;
    const std::optional<SourceMetadata> info = ReadInfoFile(workFolder);
    if (!info) {
        return lines;
    }
    for (const std::string& note : info->notes) {
        if (!note.empty()) {
            lines.push_back("> " + note);
        }
    }
    const long pictureSubtitles = info->pictureSubtitles;
    // For 2 picture tracks and MP4 output the line reads "> 2 picture subtitle tracks are not kept
    // in MP4; choose MKV to keep them."
    if (mp4Output && pictureSubtitles > 0) {
        lines.push_back("> " + std::to_string(pictureSubtitles) +
                        (pictureSubtitles == 1 ? " picture subtitle track is"
                                               : " picture subtitle tracks are") +
                        " not kept in MP4; choose MKV to keep " +
                        (pictureSubtitles == 1 ? "it." : "them."));
    }
    return lines;
}

std::string TimeSourceOf(const std::string& source, bool isDvd) {
    return isDvd ? FirstVobOf(source) : source;
}

bool KeepSourceTime(const std::string& source, bool isDvd, const std::string& output) {
    const std::string from = TimeSourceOf(source, isDvd);
    struct stat info;
    if (from.empty() || stat(from.c_str(), &info) != 0) {
        return false;
    }
    // UTIME_OMIT leaves the access time as it is; only the modification time is copied, to the
    // nanosecond.
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    return utimensat(AT_FDCWD, output.c_str(), times, 0) == 0;
}

}  // namespace sidefiles
