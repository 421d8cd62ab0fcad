#include "tools/video/SideFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// mplayer's description of the source: its streams with the ids its options take.
std::string Identify(const MencoderRequest& request) {
    std::vector<std::string> argv = {"mplayer", "-noconfig", "all", "-identify", "-frames", "0",
                                     "-vo",     "null",      "-ao", "null",      "-nocache"};
    if (request.dvd) {
        argv.insert(argv.end(), {"-dvd-device", SafePathArgument(request.source),
                                 "dvd://" + std::to_string(request.dvdTitle)});
    } else {
        argv.push_back(SafePathArgument(request.source));
    }
    return Capture(argv);
}

void RemoveFolder(const std::string& folder) {
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                unlink((folder + "/" + name).c_str());
            }
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

// Where a DVD's subpicture streams are taken apart, beside the stream; gone when done.
constexpr const char* kSubpictureFolder = "subpictures";

// Copies a DVD title's subpicture streams, with the palette of its IFO and their languages,
// into the extras file: mencoder writes each as VobSub, mkvmerge puts them together. A stream
// that cannot be copied is left out with a note. Returns how many it holds.
int WriteDvdExtras(const MencoderRequest& request, const std::vector<DvdStream>& streams,
                   const std::string& target, SourceMetadata& metadata) {
    if (streams.empty()) {
        return 0;
    }
    const std::string scratch = sidefiles::SideFilePath(FolderOf(target), kSubpictureFolder);
    RemoveFolder(scratch);
    if (mkdir(scratch.c_str(), 0700) != 0) {
        return 0;
    }
    std::vector<std::string> mkvmerge = {"mkvmerge", "-q", "-o", target};
    int kept = 0;
    for (size_t i = 0; i < streams.size() && !Stopped(); ++i) {
        const std::string base = scratch + "/" + std::to_string(i);
        // mencoder needs a language to name the stream in the index.
        const std::string id = streams[i].code.size() == 2 ? streams[i].code : "xx";
        int status = 0;
        Capture({"mencoder",
                 "-noconfig",
                 "all",
                 "-really-quiet",
                 "-nocache",
                 "-dvd-device",
                 SafePathArgument(request.source),
                 "dvd://" + std::to_string(request.dvdTitle),
                 "-nosound",
                 "-ovc",
                 "copy",
                 "-of",
                 "rawvideo",
                 "-o",
                 "/dev/null",
                 "-vobsubout",
                 base,
                 "-vobsuboutindex",
                 "0",
                 "-vobsuboutid",
                 id,
                 "-sid",
                 streams[i].id},
                &status);
        struct stat sub;
        if (status != 0 || stat((base + ".sub").c_str(), &sub) != 0 || sub.st_size == 0) {
            metadata.notes.push_back("The source's subtitle track " + std::to_string(i + 1) +
                                     " cannot be read; it is left out.");
            continue;
        }
        if (!streams[i].language.empty()) {
            mkvmerge.insert(mkvmerge.end(), {"--language", "0:" + streams[i].language});
        }
        mkvmerge.push_back(base + ".idx");
        ++kept;
    }
    // mkvmerge's 1 is a warning, with the file written.
    int merged = 2;
    if (kept > 0 && !Stopped()) {
        Capture(mkvmerge, &merged);
    }
    const bool written = merged <= 1 && StatFile(target).size > 0;
    RemoveFolder(scratch);
    if (kept > 0 && !written) {
        unlink(target.c_str());
        metadata.notes.push_back(
            "The source's subtitle tracks cannot be copied; they are left out.");
        return 0;
    }
    return kept;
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
    std::string identify;
    if (request.dvd) {
        // The DVD's own chapters and languages, from its title table; the title starts where
        // its stream does.
        identify = Identify(request);
        probed.metadata.chapters = ParseDvdChapters(identify, outputStart);
        const std::vector<DvdStream> audio = ParseDvdAudio(identify);
        if (!audio.empty()) {
            probed.metadata.audioLanguage = audio.front().language;
        }
        // mplayer takes the title's first audio stream; the others travel beside it.
        for (size_t i = 0; audio.size() > 1 && i < audio.size(); ++i) {
            probed.metadata.audioTracks.push_back({static_cast<int>(i) + 1, audio[i].id,
                                                   audio[i].language, "", i == 0, false, i == 0});
        }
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
        if (probed.audio.size() > 1) {
            SourceMetadata& m = probed.metadata;
            m.audioTracks = ListAudioTracks(probed.audio, Identify(request), m.notes);
            // The language of the sound that is kept, not of the first track.
            for (const sidefiles::AudioTrack& track : m.audioTracks) {
                if (track.main) {
                    m.audioLanguage = track.language;
                }
            }
        }
    }
    if (Stopped()) {
        return;
    }
    SourceMetadata& metadata = probed.metadata;
    // A DVD title without chapter marks still lists its start as one chapter.
    if (request.dvd && metadata.chapters.size() == 1) {
        metadata.chapters.clear();
    }
    const std::string extras = sidefiles::SideFilePath(folder, sidefiles::kExtras);
    if (!request.dvd) {
        for (const SubtitleStream& kept : WriteExtras(request.source, probed, extras, metadata)) {
            ++(kept.picture ? metadata.pictureSubtitles : metadata.textSubtitles);
        }
        metadata.extrasOffset = outputStart;
    } else {
        // VobSub times count from the title's start, as its stream's do.
        metadata.pictureSubtitles =
            WriteDvdExtras(request, ParseDvdSubpictures(identify), extras, metadata);
        metadata.extrasOffset = metadata.pictureSubtitles > 0 ? outputStart : 0;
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
