// "MP4Box.exe": -tmp DIR -add VIDEO -fps RATE -new TARGET [-add AUDIO]
// Writes TARGET as MP4 holding the raw H.264 stream VIDEO (and the AAC track of AUDIO), copied,
// not re-encoded. ffmpeg cannot mux a raw H.264 stream with B-frames into MP4 by itself (every
// packet gets the same timestamps and the first frame is lost), so mkvmerge first gives the
// stream its timestamps in a temporary Matroska file, and ffmpeg copies that into MP4.
// Whatever TARGET's name, it is written as MP4. Exit code 0 only when TARGET was written and reads
// back with its video (and audio) lasting as long as the stream; otherwise nothing is left under
// TARGET that was not there before, and the last line says why.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/Paths.h"
#include "pipeline/SideFiles.h"
#include "tools/common/AdapterLife.h"
#include "tools/common/AdapterOutput.h"
#include "tools/common/Arguments.h"
#include "tools/common/ChildRun.h"
#include "tools/common/FailureWords.h"
#include "tools/common/H264Timing.h"
#include "tools/common/SourceMetadata.h"
#include "tools/common/SourceProbe.h"
#include "tools/merge/ExtrasCut.h"
#include "tools/merge/Mp4Tracks.h"

namespace {

constexpr const char* kUsage = "-tmp DIR -add VIDEO.264 -fps RATE -new TARGET.mp4 [-add AUDIO.mp4]";

struct Request {
    std::string tmp;
    std::vector<std::string> inputs;
    std::optional<std::string> fps;
    std::string target;
};

bool IsOption(const std::string& word) {
    return word == "-tmp" || word == "-add" || word == "-fps" || word == "-new";
}

Request ParseRequest(const std::vector<std::string>& args) {
    Request request;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (!IsOption(option)) {
            adapter::UsageError("unexpected argument \"" + option + "\"", kUsage);
        }
        // An empty frame-rate text leaves "-fps" directly before the next option.
        if (option == "-fps" && (i + 1 >= args.size() || IsOption(args[i + 1]))) {
            request.fps = "";
            continue;
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            adapter::UsageError("option " + option + " needs a value", kUsage);
        }
        const std::string& value = args[++i];
        if (option == "-tmp") {
            request.tmp = value;
        } else if (option == "-add") {
            request.inputs.push_back(value);
        } else if (option == "-fps") {
            request.fps = value;
        } else {
            request.target = value;
        }
    }
    if (request.inputs.empty()) {
        adapter::UsageError("no video stream given (-add VIDEO)", kUsage);
    }
    if (request.inputs.size() > 2) {
        adapter::UsageError("at most one video stream and one audio track can be added", kUsage);
    }
    if (request.target.empty()) {
        adapter::UsageError("no target given (-new TARGET)", kUsage);
    }
    return request;
}

// An unnamed scratch file in folder: it disappears with the last descriptor, however the
// adapter ends. The tools reach it through /proc/self/fd.
int OpenScratchFile(const std::string& folder) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // File systems without O_TMPFILE: a named file, unlinked at once.
    std::string name = folder + "/MP4Box-XXXXXX.mkv";
    fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd >= 0) {
        unlink(name.c_str());
    }
    return fd;
}

// A movie time scale in which every frame time is a whole number: a multiple of the rate's
// numerator, at least 10000 for fine-grained edits.
std::optional<long> TimeScaleFor(const adapter::FrameRate& rate) {
    if (rate.num == 0 || rate.num > INT_MAX) {
        return std::nullopt;
    }
    const uint64_t factor = (10000 + rate.num - 1) / rate.num;
    const uint64_t scale = rate.num * factor;
    if (scale > INT_MAX) {
        return static_cast<long>(rate.num);
    }
    return static_cast<long>(scale);
}

// Why a tool that wrote into folder failed: a full disk first, as the system says it.
std::string WhyFailed(const std::string& folder, adapter::ErrorWatch& watch,
                      const std::string& otherwise) {
    const std::string& said = watch.LastError();
    if (adapter::FolderNearlyFull(folder) ||
        said.find(std::strerror(ENOSPC)) != std::string::npos) {
        return adapter::NoSpaceLeft(WithTrailingDelimiter(folder));
    }
    return said.empty() ? otherwise : said;
}

// How long the stream's pictures last at the rate.
double StreamSeconds(long pictures, const adapter::FrameRate& rate) {
    return static_cast<double>(pictures) * static_cast<double>(rate.den) /
           static_cast<double>(rate.num);
}

// Whether the picture lasts as long as the stream's pictures at the rate, within 2%.
bool LastsAsLong(double seconds, std::optional<long> pictures, const adapter::FrameRate& rate) {
    if (!pictures || *pictures <= 0) {
        return true;
    }
    const double expected = StreamSeconds(*pictures, rate);
    return std::fabs(seconds - expected) <= 0.02 * expected;
}

// The check below read by ourselves, as a player reads the file's tracks: true only when the file
// plainly passes. Anything else goes to ffprobe, which says what is wrong as before.
bool PlainlyRight(const std::string& target, bool audio, std::optional<long> pictures,
                  const adapter::FrameRate& rate) {
    const std::optional<std::vector<adapter::Mp4Track>> tracks = adapter::ReadMp4Tracks(target);
    if (!tracks) {
        return false;
    }
    const adapter::Mp4Track* video = nullptr;
    bool sound = false;
    for (const adapter::Mp4Track& track : *tracks) {
        if (track.handler == "vide" && video == nullptr) {
            video = &track;
        }
        sound = sound || track.handler == "soun";
    }
    return video != nullptr && (video->format == "avc1" || video->format == "avc3") &&
           video->samples > 0 && video->seconds && (sound || !audio) &&
           LastsAsLong(*video->seconds, pictures, rate);
}

// The merged file as a player opens it: readable, with the video (and the audio when one was
// added), the picture lasting as long as the stream's within 2%. "" when it is.
std::string CheckOutput(const std::string& target, bool audio, std::optional<long> pictures,
                        const adapter::FrameRate& rate) {
    if (PlainlyRight(target, audio, pictures, rate)) {
        return "";
    }
    adapter::CapturedOutput probe;
    adapter::ChildOptions options;
    options.capture = &probe;
    const int status =
        adapter::RunChild(adapter::ProbeCommand(adapter::FfmpegPath(target)), options);
    const adapter::SourceInfo info = adapter::ParseProbe(probe.output);
    if (status != 0 || info.video.index < 0) {
        return "the merged file " + target + " cannot be read back";
    }
    if (info.video.codec != "h264") {
        return "the merged file " + target + " holds no H.264 video";
    }
    if (audio && info.audio.index < 0) {
        return "the merged file " + target + " holds no audio";
    }
    const double got = info.video.duration.value_or(info.duration.value_or(0));
    if (!LastsAsLong(got, pictures, rate)) {
        char message[160];
        std::snprintf(message, sizeof message, "lasts %.3f s instead of the stream's %.3f s", got,
                      StreamSeconds(*pictures, rate));
        return "the merged file " + target + " " + message;
    }
    return "";
}

// What the video slot found in the source beside the stream, for ffmpeg: its date, place,
// title, camera and chapters from an ffmetadata file, the track languages, and its text
// subtitles as mov_text. Picture subtitles MP4 cannot carry; the batch run says so.
struct KeptFromSource {
    std::vector<std::string> inputs;     // added after the stream's and the sound's
    std::vector<std::string> audioMaps;  // every audio track in the source's order; empty: as is
    std::vector<std::string> outputOptions;
    std::vector<int> fds;  // the scratch files ffmpeg reads
    bool metadataTags = false;
};

// The source's audio tracks in its order: the main one from the command line (input 1), the
// others from their side files beside the stream, those that could not be made left out. One
// alternate group, as ffmpeg writes MP4's audio, so that players offer the choice; the main
// track is enabled, as the source's default.
void AddAudioTracks(const std::string& folder, const adapter::SourceMetadata& m, int& nextInput,
                    KeptFromSource& kept) {
    int output = 0;
    for (const sidefiles::AudioTrack& track : adapter::KeptAudioTracks(folder, m)) {
        std::string input = "1";
        if (!track.main) {
            const std::string side =
                sidefiles::SideFilePath(folder, sidefiles::ExtraAudioMp4(track.number).c_str());
            input = std::to_string(nextInput++);
            kept.inputs.insert(kept.inputs.end(), {"-i", adapter::FfmpegPath(side)});
        }
        kept.audioMaps.insert(kept.audioMaps.end(), {"-map", input + ":a:0"});
        const std::string stream = "s:a:" + std::to_string(output++);
        if (!track.language.empty()) {
            kept.outputOptions.insert(kept.outputOptions.end(),
                                      {"-metadata:" + stream, "language=" + track.language});
        }
        // Players read an MP4 track's name from its handler.
        if (!track.title.empty()) {
            kept.outputOptions.insert(kept.outputOptions.end(),
                                      {"-metadata:" + stream, "title=" + track.title,
                                       "-metadata:" + stream, "handler_name=" + track.title});
        }
        kept.outputOptions.insert(kept.outputOptions.end(), {"-disposition:" + stream.substr(2),
                                                             track.main ? "default" : "0"});
    }
}

// end: where the output's picture ends, in seconds, when known; no chapter or cue runs past it.
KeptFromSource FromSource(const std::string& folder, const std::string& tmp, int nextInput,
                          bool audio, std::optional<double> end) {
    KeptFromSource kept;
    std::optional<adapter::SourceMetadata> found = sidefiles::ReadInfoFile(folder);
    if (!found) {
        return kept;
    }
    adapter::SourceMetadata& m = *found;
    if (end) {
        m.chapters = adapter::ChaptersWithin(m.chapters, *end);
    }
    if (audio && !m.audioTracks.empty()) {
        AddAudioTracks(folder, m, nextInput, kept);
    }
    const std::string text = adapter::FfmetadataText(m);
    const int fd = OpenScratchFile(tmp);
    if (fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        kept.fds.push_back(fd);
        kept.inputs.insert(kept.inputs.end(),
                           {"-f", "ffmetadata", "-i", "file:/proc/self/fd/" + std::to_string(fd)});
        const std::string input = std::to_string(nextInput++);
        kept.outputOptions.insert(kept.outputOptions.end(),
                                  {"-map_metadata", input, "-map_chapters", input});
    } else if (fd >= 0) {
        close(fd);
    }
    if (!m.videoLanguage.empty()) {
        kept.outputOptions.insert(kept.outputOptions.end(),
                                  {"-metadata:s:v:0", "language=" + m.videoLanguage});
    }
    if (!m.audioLanguage.empty() && kept.audioMaps.empty()) {
        kept.outputOptions.insert(kept.outputOptions.end(),
                                  {"-metadata:s:a:0", "language=" + m.audioLanguage});
    }
    std::string extras = sidefiles::SideFilePath(folder, sidefiles::kExtras);
    if (m.textSubtitles > 0 && access(extras.c_str(), R_OK) == 0) {
        if (end) {
            const int cut = OpenScratchFile(tmp);
            const std::string why = cut < 0
                                        ? std::strerror(errno)
                                        : adapter::CutExtras(extras, *end + m.extrasOffset, cut);
            if (!why.empty()) {
                adapter::Report("the source's subtitles cannot be cut to the output's length (" +
                                why + "); they are left out");
                if (cut >= 0) {
                    close(cut);
                }
                return kept;
            }
            kept.fds.push_back(cut);
            extras = "/proc/self/fd/" + std::to_string(cut);
        }
        // The cues on the output's time line: mkvmerge moves them and drops those before its
        // start (negative times would move every track in the MP4).
        if (m.extrasOffset > 0.0005) {
            const int synced = OpenScratchFile(tmp);
            adapter::CapturedOutput unwanted;
            adapter::ChildOptions options;
            options.keepFds = kept.fds;
            options.keepFds.push_back(synced);
            options.capture = &unwanted;
            const std::string path = "/proc/self/fd/" + std::to_string(synced);
            if (synced < 0 ||
                adapter::RunChild({"mkvmerge", "-q", "-o", path, "--sync",
                                   "-1:" + std::to_string(std::lround(-m.extrasOffset * 1000)),
                                   adapter::SafePathArgument(extras)},
                                  options) > 1) {
                adapter::Report(
                    "the source's subtitles cannot be moved to the output's time; "
                    "they are left out");
                if (synced >= 0) {
                    close(synced);
                }
                return kept;
            }
            kept.fds.push_back(synced);
            extras = path;
        }
        adapter::CapturedOutput probe;
        adapter::ChildOptions options;
        options.capture = &probe;
        options.keepFds = kept.fds;
        if (adapter::RunChild(adapter::MetadataProbeCommand(adapter::FfmpegPath(extras)),
                              options) == 0) {
            const adapter::ProbedMetadata tracks =
                adapter::ParseMetadataProbe(probe.output, -1, -1, 0);
            const std::string input = std::to_string(nextInput++);
            bool any = false;
            for (const adapter::SubtitleStream& track : tracks.subtitles) {
                if (!track.picture) {
                    kept.outputOptions.insert(kept.outputOptions.end(),
                                              {"-map", input + ":" + std::to_string(track.index)});
                    any = true;
                }
            }
            if (any) {
                kept.inputs.insert(kept.inputs.end(),
                                   {"-f", "matroska", "-i", adapter::FfmpegPath(extras)});
                kept.outputOptions.insert(kept.outputOptions.end(), {"-c:s", "mov_text"});
            }
        }
    }
    // Apple's keys (the zoned date, the place, the camera) are written only as metadata tags.
    kept.metadataTags =
        !m.appleCreationDate.empty() || !m.location.empty() || !m.make.empty() || !m.model.empty();
    return kept;
}

}  // namespace

int Main(int argc, char** argv) {
    adapter::SetToolName(QUINTARO_SLOT_NAME);  // as the program names the slot
    const Request request = ParseRequest(std::vector<std::string>(argv + 1, argv + argc));
    adapter::InstallStopHandling();
    const std::string& video = request.inputs[0];
    const std::string fpsText = request.fps.value_or("");

    // The stream's own timing is the truth: the rate on the command line comes from mencoder's
    // description of the source, which reads "1)" for MPEG-2 and 1000 for ASF.
    adapter::FrameRate rate{25, 1};
    bool forceRate = false;
    if (const auto own = adapter::ReadH264FrameRate(video)) {
        rate = *own;
        const auto given = adapter::ParsePositiveNumber(fpsText);
        const double ownFps = static_cast<double>(rate.num) / static_cast<double>(rate.den);
        if (request.fps && (!given || std::fabs(*given - ownFps) > 0.01)) {
            adapter::Report("using the stream's own frame rate " + adapter::ToText(rate) +
                            " (-fps \"" + fpsText + "\" ignored)");
        }
    } else if (const auto given = adapter::ParsePositiveNumber(fpsText)) {
        rate = adapter::FrameRateFromDecimal(*given);
        forceRate = true;
    } else {
        adapter::Report("the stream declares no frame rate and -fps \"" + fpsText +
                        "\" is none: 25 assumed");
        forceRate = true;
    }

    std::string tmp = request.tmp;
    if (tmp.empty()) {
        const char* env = std::getenv("TMPDIR");
        tmp = env && *env ? env : "/tmp";
    }
    const int scratch = OpenScratchFile(tmp);
    if (scratch < 0) {
        adapter::Report("cannot create a temporary file in " + tmp + ": " + std::strerror(errno));
        return 1;
    }
    const std::string scratchPath = "/proc/self/fd/" + std::to_string(scratch);
    adapter::ChildOptions options;
    options.keepFds = {scratch};

    // Microsecond timestamps, so that the copy into MP4 can restore exact frame times.
    std::vector<std::string> mkvmerge = {"mkvmerge", "--timestamp-scale", "1000", "-o",
                                         scratchPath};
    if (forceRate) {
        mkvmerge.insert(mkvmerge.end(),
                        {"--default-duration", "0:" + adapter::ToText(rate) + "fps"});
    }
    mkvmerge.push_back(adapter::SafePathArgument(video));
    adapter::ErrorWatch mkvmergeWatch;
    options.onOutput = [&mkvmergeWatch](std::string_view chunk) { mkvmergeWatch.Feed(chunk); };
    int result = adapter::RunChild(mkvmerge, options);
    if (adapter::Stopped()) {
        return adapter::StoppedExit();
    }
    // mkvmerge exits 1 for warnings, with its file complete.
    if (result > 1 || lseek(scratch, 0, SEEK_END) <= 0) {
        adapter::Report(
            WhyFailed(tmp, mkvmergeWatch, "mkvmerge could not read the video stream " + video));
        return 1;
    }

    // -xerror: ffmpeg otherwise ends with 0 when it cannot write the file's index at the end.
    std::vector<std::string> ffmpeg = {
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel",          "error", "-xerror", "-y",
        "-f",     "matroska", "-i",           "file:" + scratchPath};
    if (request.inputs.size() > 1) {
        ffmpeg.insert(ffmpeg.end(), {"-i", adapter::FfmpegPath(request.inputs[1])});
    }
    const std::optional<long> pictures = adapter::CountH264Pictures(video);
    std::optional<double> end;
    if (pictures && *pictures > 0) {
        end = StreamSeconds(*pictures, rate);
    }
    const KeptFromSource kept =
        FromSource(FolderOf(video), tmp, static_cast<int>(request.inputs.size()),
                   request.inputs.size() > 1, end);
    ffmpeg.insert(ffmpeg.end(), kept.inputs.begin(), kept.inputs.end());
    options.keepFds.insert(options.keepFds.end(), kept.fds.begin(), kept.fds.end());
    ffmpeg.insert(ffmpeg.end(), {"-map", "0:v:0"});
    if (!kept.audioMaps.empty()) {
        ffmpeg.insert(ffmpeg.end(), kept.audioMaps.begin(), kept.audioMaps.end());
    } else if (request.inputs.size() > 1) {
        ffmpeg.insert(ffmpeg.end(), {"-map", "1:a:0"});
    }
    ffmpeg.insert(ffmpeg.end(), {"-c", "copy"});
    ffmpeg.insert(ffmpeg.end(), kept.outputOptions.begin(), kept.outputOptions.end());
    if (const auto scale = TimeScaleFor(rate)) {
        ffmpeg.insert(ffmpeg.end(), {"-video_track_timescale", std::to_string(*scale)});
    }
    ffmpeg.insert(ffmpeg.end(),
                  {"-movflags", kept.metadataTags ? "+faststart+use_metadata_tags" : "+faststart",
                   "-f", "mp4", adapter::FfmpegPath(request.target)});
    adapter::ErrorWatch ffmpegWatch;
    options.onOutput = [&ffmpegWatch](std::string_view chunk) { ffmpegWatch.Feed(chunk); };
    result = adapter::RunProducing(ffmpeg, request.target, options);
    close(scratch);
    for (int fd : kept.fds) {
        close(fd);
    }
    if (adapter::Stopped()) {
        return adapter::StoppedExit();
    }
    if (result != 0) {
        adapter::Report(WhyFailed(FolderOf(request.target), ffmpegWatch,
                                  "ffmpeg could not write " + request.target));
        return 1;
    }
    // Only a file a player can open leaves the slot as its result.
    const std::string wrong =
        CheckOutput(request.target, request.inputs.size() > 1, pictures, rate);
    if (!wrong.empty()) {
        unlink(request.target.c_str());
        adapter::Report(wrong);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return adapter::Finish(Main(argc, argv));
}
