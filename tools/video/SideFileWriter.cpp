#include "tools/video/SideFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/Paths.h"
#include "pipeline/SideFiles.h"
#include "pipeline/SourceInfo.h"
#include "tools/common/AdapterLife.h"
#include "tools/common/AdapterOutput.h"
#include "tools/common/Arguments.h"
#include "tools/common/ChildRun.h"
#include "tools/common/SourceMetadata.h"
#include "tools/video/VideoEngine.h"

namespace adapter {

namespace {

// What a tool writes on its standard output, and its exit status.
std::string Capture(const std::vector<std::string>& argv, int* status = nullptr) {
    CapturedOutput captured;
    ChildOptions options;
    options.capture = &captured;
    const int result = RunChild(argv, options);
    if (status) {
        *status = result;
    }
    return captured.output;
}

// The ffmpeg command copying the given subtitle streams and every attachment of source.
std::vector<std::string> ExtrasCommand(const std::string& source,
                                       const std::vector<SubtitleStream>& streams, bool attachments,
                                       const std::string& target) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                     "error",  "-y",       "-i",           FfmpegPath(source)};
    for (const SubtitleStream& stream : streams) {
        argv.insert(argv.end(), {"-map", "0:" + std::to_string(stream.index)});
    }
    if (attachments) {
        argv.insert(argv.end(), {"-map", "0:t?"});
    }
    argv.insert(argv.end(), {"-c", "copy"});
    // MP4's text subtitles have no place in Matroska as they are; SRT carries their text.
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].codec == "mov_text") {
            argv.insert(argv.end(), {"-c:s:" + std::to_string(i), "srt"});
        }
    }
    // The source's default flags as they are: none is made default on the way.
    argv.insert(argv.end(), {"-default_mode", "passthrough", "-f", "matroska", target});
    return argv;
}

// Copies the subtitle tracks and attachments into the extras file; a track that cannot be
// copied is left out with a note. Returns the tracks it holds.
std::vector<SubtitleStream> WriteExtras(const std::string& source, const ProbedMetadata& probed,
                                        const std::string& target, SourceMetadata& metadata) {
    std::vector<SubtitleStream> kept = probed.subtitles;
    if (kept.empty()) {
        return kept;
    }
    const bool attachments = probed.attachments > 0;
    if (RunProducing(ExtrasCommand(source, kept, attachments, target), target) == 0) {
        return kept;
    }
    // One of them spoils the copy: each is tried alone.
    kept.clear();
    for (size_t i = 0; i < probed.subtitles.size(); ++i) {
        const SubtitleStream& stream = probed.subtitles[i];
        if (Stopped()) {
            return {};
        }
        int status = 0;
        Capture(ExtrasCommand(source, {stream}, false, "/dev/null"), &status);
        if (status == 0) {
            kept.push_back(stream);
        } else {
            // Counted as a player lists them: the first subtitle track is 1.
            metadata.notes.push_back("The source's subtitle track " + std::to_string(i + 1) +
                                     " cannot be read; it is left out.");
        }
    }
    if (!kept.empty() &&
        RunProducing(ExtrasCommand(source, kept, attachments, target), target) == 0) {
        return kept;
    }
    if (!kept.empty()) {
        metadata.notes.push_back(
            "The source's subtitle tracks cannot be copied; they are left out.");
    }
    return {};
}

}  // namespace

void WriteSideFiles(const MencoderRequest& request, const SourceInfo& source,
                    const std::string& probeText) {
    const std::string folder = FolderOf(request.streamPath);
    for (const std::string& name : sidefiles::Names()) {
        unlink(sidefiles::SideFilePath(folder, name.c_str()).c_str());
    }
    const double outputStart = OutputStart(source);
    ProbedMetadata probed;
    if (request.dvd) {
        // The DVD's own chapters, from its title table; the title starts where its stream does.
        const std::string identify =
            Capture({"mplayer", "-noconfig", "all", "-identify", "-frames", "0", "-vo", "null",
                     "-ao", "null", "-nocache", "-dvd-device", request.source,
                     "dvd://" + std::to_string(request.dvdTitle)});
        probed.metadata.chapters = ParseDvdChapters(identify, outputStart);
    } else {
        int status = 0;
        const std::string text =
            !probeText.empty() ? probeText
                               : Capture(MetadataProbeCommand(FfmpegPath(request.source)), &status);
        if (status != 0) {
            return;
        }
        probed = ParseMetadataProbe(text, source.video.index, source.audio.index,
                                    source.start.value_or(0) + outputStart);
    }
    if (Stopped()) {
        return;
    }
    SourceMetadata& metadata = probed.metadata;
    // A DVD title without chapter marks still lists its start as one chapter.
    if (request.dvd && metadata.chapters.size() == 1) {
        metadata.chapters.clear();
    }
    if (!request.dvd) {
        for (const SubtitleStream& kept :
             WriteExtras(request.source, probed,
                         sidefiles::SideFilePath(folder, sidefiles::kExtras), metadata)) {
            ++(kept.picture ? metadata.pictureSubtitles : metadata.textSubtitles);
        }
        metadata.extrasOffset = outputStart;
    }
    if (Stopped() || metadata.Empty()) {
        return;
    }
    if (!sidefiles::WriteInfoFile(folder, metadata)) {
        Report("cannot write " + sidefiles::SideFilePath(folder, sidefiles::kInfo) +
               "; the source's date, place and chapters are not kept");
    }
}

}  // namespace adapter
