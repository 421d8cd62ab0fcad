// "mencoder.exe": carries out the program's mencoder command line with ffmpeg and libx264, so
// that the stream follows the source's time stamps (a constant rate, pictures repeated or
// dropped as a player shows them), its display rotation and its aspect (see VideoEngine.h). A
// DVD title is read by mplayer's DVD reader and piped into ffmpeg.
// Output: mencoder's "VIDEO" and "AUDIO" lines, its progress lines a few times a second, and on
// failure one last line saying why.
// Exit codes: 0 success; -2 when the source cannot be opened or demuxed; 2 for an unreadable
// command line; 1 for every other failure, a write error (a full disk) among them.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/Paths.h"
#include "tools/common/AdapterLife.h"
#include "tools/common/AdapterOutput.h"
#include "tools/common/Arguments.h"
#include "tools/common/ChildRun.h"
#include "tools/common/FailureWords.h"
#include "tools/common/OutputFile.h"
#include "tools/common/SourceProbe.h"
#include "tools/video/ColourPlan.h"
#include "tools/video/CutPicture.h"
#include "tools/video/MencoderCommand.h"
#include "tools/video/SharedProbe.h"
#include "tools/video/SideFileWriter.h"
#include "tools/video/VideoEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSourceUnreadableExit = -2;
constexpr int kFailedExit = 1;
constexpr const char* kUsage =
    "SOURCE [mencoder options] -o STREAM\n"
    "  SOURCE is a file, or dvd://N with -dvd-device FOLDER";
// A tool that has made no progress for this long on a full file system cannot write.
constexpr double kStallSeconds = 10;

// mplayer's DVD reader writing title `title` of folder to fd; its own output is not wanted.
pid_t StartDvdReader(const adapter::MencoderRequest& request, int fd) {
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = adapter::StartChild(
        {"mplayer", "-noconfig", "all", "-really-quiet", "-nocache", "-dvd-device", request.source,
         "dvd://" + std::to_string(request.dvdTitle), "-dumpstream", "-dumpfile", "/dev/fd/3"},
        {{devNull, STDIN_FILENO}, {devNull, STDOUT_FILENO}, {devNull, STDERR_FILENO}, {fd, 3}});
    close(devNull);
    return pid;
}

struct ProbeResult {
    bool ok = false;
    adapter::SourceInfo info;
    std::string text;  // ffprobe's answer (SharedProbeCommand)
    std::string why;   // ffprobe's own reason when it failed
};

// The processors this process may run on, as ffmpeg counts them.
int Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

// Stops the DVD reader, which has nobody to write to any more.
void EndReader(pid_t reader) {
    if (reader > 0) {
        kill(reader, SIGKILL);
        adapter::WaitChild(reader);
    }
}

// The pass that reads the source first probes it and leaves the answer for the next one.
ProbeResult Probe(const adapter::MencoderRequest& request, bool readsFirst) {
    ProbeResult result;
    if (readsFirst) {
        unlink(adapter::SharedProbePath(request).c_str());
    } else if (std::optional<std::string> saved = adapter::LoadSharedProbe(request)) {
        result.text = std::move(*saved);
        result.info = adapter::ParseProbe(result.text);
        result.ok = result.info.video.index >= 0 || result.info.audio.index >= 0;
        if (result.ok) {
            return result;
        }
    }
    adapter::Pipe dvd;
    pid_t reader = -1;
    if (request.dvd) {
        if (!dvd.Open()) {
            result.why = std::strerror(errno);
            return result;
        }
        reader = StartDvdReader(request, dvd.write);
        dvd.CloseWrite();
        if (reader < 0) {
            result.why = "the DVD reader (mplayer) cannot be started";
            return result;
        }
    }
    adapter::CapturedOutput probe;
    adapter::ChildOptions options;
    options.capture = &probe;
    options.input = dvd.read;
    const int status = adapter::RunChild(
        adapter::SharedProbeCommand(request.dvd ? "pipe:0" : adapter::FfmpegPath(request.source)),
        options);
    dvd.CloseRead();
    EndReader(reader);
    std::string& errors = probe.errors;
    result.info = adapter::ParseProbe(probe.output);
    result.ok = status == 0 && (result.info.video.index >= 0 || result.info.audio.index >= 0);
    if (result.ok) {
        result.text = std::move(probe.output);
        if (readsFirst && !adapter::Stopped()) {
            adapter::SaveSharedProbe(request, result.text);
        }
    }
    // ffprobe's last line names the input and why: "file:/x.avi: Invalid data found ...".
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) {
        errors.pop_back();
    }
    const size_t lastLine = errors.rfind('\n');
    std::string why = errors.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    const size_t colon = why.rfind(": ");
    if (colon != std::string::npos) {
        why = why.substr(colon + 2);
    }
    result.why = why.empty() ? "no streams found" : why;
    return result;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char folder[4096];
    return getcwd(folder, sizeof folder) ? std::string(folder) + "/" + path : path;
}

// A PQ stream's light levels are often in its pictures only, not in its container.
void ReadLightLevels(const adapter::MencoderRequest& request, adapter::VideoStreamInfo& video) {
    const bool pq = video.colorTransfer == "smpte2084" ||
                    (video.dolbyVisionProfile >= 0 &&
                     (video.dolbyVisionCompatibility == 1 || video.dolbyVisionCompatibility == 6));
    if (request.dvd || !pq || video.maxContentLight > 0) {
        return;
    }
    adapter::CapturedOutput probe;
    adapter::ChildOptions options;
    options.capture = &probe;
    if (adapter::RunChild(
            adapter::LightLevelProbeCommand(adapter::FfmpegPath(request.source), video.index),
            options) == 0) {
        adapter::ParseLightLevels(probe.output, video);
    }
}

// The tone-mapping table beside the stream: the analysis pass builds it, the encoding pass finds
// it there (the same conversion, as its first line says) or builds it again. "" when it is ready.
std::string PrepareLut(const adapter::ColourPlan& plan, const std::string& path,
                       std::string& table) {
    {
        std::ifstream existing(path);
        std::string first;
        if (existing && std::getline(existing, first) && first == adapter::LutKey(plan)) {
            table = first + "\n" + std::string(std::istreambuf_iterator<char>(existing), {});
            return "";
        }
    }
    adapter::CapturedOutput planes;
    adapter::ChildOptions options;
    options.capture = &planes;
    const int status = adapter::RunChild(adapter::LutCommand(plan), options);
    if (adapter::Stopped()) {
        return "stopped";
    }
    std::string& errors = planes.errors;
    const std::string text = status == 0 ? adapter::LutText(plan, planes.output) : "";
    if (text.empty()) {
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) {
            errors.pop_back();
        }
        return "cannot build the tone-mapping table" +
               (errors.empty() ? std::string() : ": " + errors.substr(errors.rfind('\n') + 1));
    }
    adapter::OutputFile file;
    if (!file.Create(path) || !file.Write(text.data(), text.size()) || !file.Commit()) {
        const std::string folder = WithTrailingDelimiter(FolderOf(path));
        return adapter::FolderNearlyFull(folder) ? adapter::NoSpaceLeft(path) : file.error();
    }
    table = text;
    return "";
}

// Where the stream goes: through the adapter into its file, so that a write error (a full disk)
// is noticed at once.
class StreamFile {
  public:
    explicit StreamFile(const std::string& path) : path_(path) {}
    ~StreamFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    // "" when it is open for writing, else why not.
    std::string Open() {
        fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            return "";
        }
        const int error = errno;
        return error == ENOSPC ? adapter::NoSpaceLeft(path_)
                               : "cannot write " + adapter::WriteFailed(path_, error);
    }
    // "" when all of chunk is written, else why not.
    std::string Write(std::string_view chunk) {
        while (!chunk.empty()) {
            const ssize_t n = write(fd_, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return adapter::WriteFailed(path_, n < 0 ? errno : ENOSPC);
            }
            chunk.remove_prefix(static_cast<size_t>(n));
            written_ += n;
        }
        return "";
    }
    // "" when the file is complete, else why not.
    std::string Close() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0 ? "" : adapter::WriteFailed(path_, errno);
    }
    long long written() const { return written_; }

  private:
    std::string path_;
    int fd_ = -1;
    long long written_ = 0;
};

// A tool that has made no progress for a while on a full file system cannot write its
// statistics or stream, and waits forever.
class StallWatch {
  public:
    explicit StallWatch(std::vector<std::string> folders) : folders_(std::move(folders)) {}
    void Moved() { lastMove_ = Clock::now(); }
    // Why the tool is stuck; "" while it is not.
    std::string Stuck() const {
        if (std::chrono::duration<double>(Clock::now() - lastMove_).count() < kStallSeconds) {
            return "";
        }
        for (const std::string& folder : folders_) {
            if (adapter::FolderNearlyFull(folder)) {
                return adapter::NoSpaceLeft(folder);
            }
        }
        return "";
    }

  private:
    std::vector<std::string> folders_;
    Clock::time_point lastMove_ = Clock::now();
};

// The corrected length field of a cut picture reaches ffmpeg as a file of its own, under this
// descriptor.
constexpr int kFieldFd = 5;

class Encoder {
  public:
    Encoder(const adapter::MencoderRequest& request, const adapter::SourceInfo& source,
            const adapter::FilterPlan& filters, const adapter::X264Plan& x264,
            const adapter::ColourPlan& colours, const std::string& colourFilters)
        : request_(request),
          source_(source),
          filters_(filters),
          x264_(x264),
          colours_(colours),
          colourFilters_(colourFilters),
          streamFolder_(WithTrailingDelimiter(FolderOf(request.streamPath))),
          statsFolder_(WithTrailingDelimiter(FolderOf(request.statsPath))) {
        // A clip cut short keeps its last, partly written picture.
        if (!request.dvd) {
            cut_ = adapter::FindCutPicture(request.source);
        }
    }

    // Runs the pass; "" on success, else why it failed.
    std::string Run(const adapter::FrameRate& rate) {
        StreamFile stream(request_.streamPath);
        if (std::string why = stream.Open(); !why.empty()) {
            return why;
        }
        createdStream_ = true;
        adapter::Pipe log, progress, data, dvd;
        if (!log.Open() || !progress.Open() || !data.Open() || (request_.dvd && !dvd.Open())) {
            return std::string("cannot start ffmpeg: ") + std::strerror(errno);
        }
        pid_t reader = -1;
        if (request_.dvd) {
            reader = StartDvdReader(request_, dvd.write);
            dvd.CloseWrite();
            if (reader < 0) {
                return "the DVD reader (mplayer) cannot be started";
            }
        }
        int field = -1;
        const adapter::EngineJob job = Job(rate, field);
        const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t ffmpeg = adapter::StartChild(adapter::EngineCommand(job),
                                                 {{request_.dvd ? dvd.read : devNull, STDIN_FILENO},
                                                  {log.write, STDOUT_FILENO},
                                                  {log.write, STDERR_FILENO},
                                                  {progress.write, job.progressFd},
                                                  {data.write, job.streamFd},
                                                  {field >= 0 ? field : devNull, kFieldFd}});
        close(devNull);
        if (field >= 0) {
            close(field);
        }
        log.CloseWrite();
        progress.CloseWrite();
        data.CloseWrite();
        dvd.CloseRead();
        if (ffmpeg < 0) {
            EndReader(reader);
            return "ffmpeg cannot be started";
        }
        std::string failure = Follow(ffmpeg, {log.read, progress.read, data.read}, stream);
        // ffmpeg has closed its pipes: the reader has nobody to feed. ffmpeg is waited for
        // last, so that the adapter ends of the signal ffmpeg may have died of.
        EndReader(reader);
        status_ = adapter::WaitChild(ffmpeg);
        const std::string closing = stream.Close();
        if (failure.empty()) {
            failure = closing;
        }
        frames_ = progress_.Latest().frame;
        bytes_ = stream.written();
        return Verdict(failure);
    }

    // Removes what a failed pass wrote, so that nothing incomplete is taken for a stream.
    void RemovePartialOutput() const {
        if (createdStream_) {
            unlink(request_.streamPath.c_str());
        }
        // x264 renames its statistics into place even when the pass failed.
        if (x264_.pass == 1) {
            for (const char* suffix : {"", ".mbtree", ".temp", ".mbtree.temp"}) {
                unlink((request_.statsPath + suffix).c_str());
            }
        }
    }

    long frames() const { return frames_; }
    // ffmpeg's exit status: 128 + n when it died of signal n (not of the adapter's kill).
    int status() const { return killed_ ? 1 : status_; }
    long long bytes() const { return bytes_; }

  private:
    // The engine's job for this pass. A cut picture's corrected length is put into `field`, a
    // memory file for kFieldFd (-1 when there is none).
    adapter::EngineJob Job(const adapter::FrameRate& rate, int& field) const {
        adapter::EngineJob job;
        job.input = request_.dvd ? "pipe:0" : adapter::FfmpegPath(request_.source);
        if (cut_) {
            const std::string bytes = adapter::CorrectedField(*cut_);
            field = memfd_create("corrected NAL unit length", MFD_CLOEXEC);
            const auto input = adapter::CorrectedInput(AbsolutePath(request_.source), *cut_,
                                                       "/proc/self/fd/" + std::to_string(kFieldFd));
            if (field >= 0 && input &&
                write(field, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
                job.input = *input;
            }
        }
        job.mpegInput = request_.dvd;
        job.decoderThreads =
            adapter::DecoderThreads(Processors(), source_.video.width, source_.video.height);
        job.exportQuantizers = filters_.needsQuantizers;
        job.videoIndex = source_.video.index;
        job.graph = adapter::FilterGraph(filters_, source_.video.rotation, rate,
                                         adapter::OutputStart(source_), colourFilters_);
        job.x264 = x264_;
        job.colourOptions = adapter::ColourOptions(colours_);
        job.statsPath = request_.statsPath;
        return job;
    }

    // Reads ffmpeg's log, progress and stream (fds, in that order) until it closes them: the
    // log's errors are noted, the progress printed, the stream written. Kills ffmpeg when the
    // stream cannot be written or it is stuck on a full disk; returns why ("" otherwise).
    std::string Follow(pid_t ffmpeg, const std::vector<int>& fds, StreamFile& stream) {
        std::string failure;
        const auto stopEngine = [&](const std::string& why) {
            if (failure.empty()) {
                failure = why;
            }
            killed_ = true;
            kill(ffmpeg, SIGKILL);
        };
        StallWatch stall({streamFolder_, statsFolder_});
        const auto start = Clock::now();
        auto lastPrinted = start - std::chrono::seconds(1);
        long lastFrame = -1;
        const double duration = source_.duration.value_or(source_.video.duration.value_or(0));
        std::string logPartial;
        adapter::ReadUntilEnd(
            fds,
            [&](size_t index, std::string_view chunk) {
                if (index == 0) {
                    logPartial += chunk;
                    size_t end;
                    while ((end = logPartial.find('\n')) != std::string::npos) {
                        NoteLogLine(logPartial.substr(0, end));
                        logPartial.erase(0, end + 1);
                    }
                } else if (index == 1) {
                    if (!progress_.Feed(std::string(chunk))) {
                        return;
                    }
                    const adapter::Progress& p = progress_.Latest();
                    if (p.frame != lastFrame) {
                        lastFrame = p.frame;
                        stall.Moved();
                    }
                    const auto now = Clock::now();
                    if (now - lastPrinted >= std::chrono::milliseconds(200) || p.end) {
                        lastPrinted = now;
                        const double elapsed = std::chrono::duration<double>(now - start).count();
                        adapter::WriteAll(STDOUT_FILENO,
                                          adapter::ProgressLine(p, duration, elapsed) + "\r");
                    }
                } else if (failure.empty()) {
                    if (std::string why = stream.Write(chunk); !why.empty()) {
                        stopEngine(why);
                        return;
                    }
                    stall.Moved();
                }
            },
            [&] {
                if (failure.empty()) {
                    if (std::string why = stall.Stuck(); !why.empty()) {
                        stopEngine(why);
                    }
                }
            });
        if (!logPartial.empty()) {
            NoteLogLine(logPartial);
        }
        return failure;
    }

    // The pass's result once ffmpeg has ended: "" when the stream (and the first pass's
    // statistics) are complete, else why not.
    std::string Verdict(const std::string& failure) const {
        if (adapter::Stopped()) {
            return "stopped";
        }
        if (!failure.empty()) {
            return failure;
        }
        if (status_ != 0 || !fatal_.empty()) {
            return Reason();
        }
        if (frames_ <= 0 || bytes_ == 0) {
            return "no video was written to " + request_.streamPath;
        }
        if (x264_.pass == 1 || x264_.pass == 3) {
            const std::string incomplete =
                adapter::CheckPassStatistics(request_.statsPath, frames_);
            if (!incomplete.empty()) {
                return adapter::FolderNearlyFull(statsFolder_) ? adapter::NoSpaceLeft(statsFolder_)
                                                               : incomplete;
            }
        }
        return "";
    }

    void NoteLogLine(const std::string& line) {
        const adapter::LogLine parsed = adapter::ParseLogLine(line);
        if (parsed.text.empty()) {
            return;
        }
        // x264 warns, and encodes on without it, of an option it does not know.
        const bool badOption = parsed.text.rfind("Error parsing option", 0) == 0;
        if (parsed.level == "error" || parsed.level == "fatal" || parsed.level == "panic" ||
            badOption) {
            lastError_ = badOption ? "x264 does not take the option " +
                                         parsed.text.substr(parsed.text.find('\''))
                                   : parsed.text;
            if (badOption) {
                fatal_ = lastError_;
            }
            // x264 says that its statistics could not be written, and ffmpeg then only that the
            // encoder failed: the cause must outlive the later lines.
            noSpace_ = noSpace_ || parsed.text.find(std::strerror(ENOSPC)) != std::string::npos;
            writeFailed_ = writeFailed_ ||
                           parsed.text.find("could not be written") != std::string::npos ||
                           parsed.text.find("encoding failed") != std::string::npos ||
                           parsed.text.find("to the encoder") != std::string::npos;
            adapter::WriteAll(STDOUT_FILENO, parsed.text + "\n");
        }
    }

    std::string Reason() const {
        if (noSpace_) {
            return adapter::NoSpaceLeft(adapter::FolderNearlyFull(statsFolder_) &&
                                                !adapter::FolderNearlyFull(streamFolder_)
                                            ? statsFolder_
                                            : streamFolder_);
        }
        if (writeFailed_ || lastError_.empty()) {
            if (adapter::FolderNearlyFull(streamFolder_)) {
                return adapter::NoSpaceLeft(streamFolder_);
            }
            if (adapter::FolderNearlyFull(statsFolder_)) {
                return adapter::NoSpaceLeft(statsFolder_);
            }
        }
        if (!fatal_.empty()) {
            return fatal_;
        }
        return lastError_.empty() ? "ffmpeg failed" : lastError_;
    }

    const adapter::MencoderRequest& request_;
    const adapter::SourceInfo& source_;
    const adapter::FilterPlan& filters_;
    const adapter::X264Plan& x264_;
    const adapter::ColourPlan& colours_;
    const std::string colourFilters_;
    const std::string streamFolder_;
    const std::string statsFolder_;
    std::optional<adapter::CutPicture> cut_;
    adapter::ProgressReader progress_;
    bool createdStream_ = false;
    std::string lastError_;
    std::string fatal_;
    bool noSpace_ = false;      // an error line said so
    bool writeFailed_ = false;  // an error line said a write or the encoder failed
    long frames_ = 0;
    long long bytes_ = 0;
    int status_ = 0;
    bool killed_ = false;
};

}  // namespace

int Main(int argc, char** argv) {
    adapter::SetToolName(QUINTARO_SLOT_NAME);  // as the program names the slot
    const adapter::MencoderRequest request =
        adapter::ParseMencoderCommand(std::vector<std::string>(argv + 1, argv + argc));
    if (!request.error.empty()) {
        adapter::UsageError(request.error, kUsage);
    }
    const adapter::X264Plan x264 = adapter::TranslateX264Options(request.x264Options);
    if (!x264.error.empty()) {
        adapter::Report(x264.error);
        return kFailedExit;
    }
    const adapter::FilterPlan filters = adapter::TranslateFilterChain(request.filterChain);
    if (!filters.error.empty()) {
        adapter::Report(filters.error);
        return kFailedExit;
    }
    adapter::InstallStopHandling();

    const std::string shownName = request.dvd ? "title " + std::to_string(request.dvdTitle) +
                                                    " of the DVD in " + request.source
                                              : FileNameOf(request.source);
    // The pass that reads the source first (see WriteSideFiles).
    const bool readsFirst = x264.pass <= 1;
    adapter::SharedProbeGuard sharedProbe(request);
    ProbeResult probe = Probe(request, readsFirst);
    if (adapter::Stopped()) {
        return adapter::StoppedExit();
    }
    if (!probe.ok) {
        adapter::Report(adapter::Unreadable(shownName, probe.why));
        return kSourceUnreadableExit;
    }
    if (probe.info.video.index < 0) {
        adapter::Report("no video stream in " + shownName);
        return kFailedExit;
    }
    ReadLightLevels(request, probe.info.video);
    const adapter::ColourPlan colours = adapter::PlanColours(probe.info.video);
    if (!colours.refusal.empty()) {
        adapter::Report(shownName + ": " + colours.refusal);
        return kFailedExit;
    }
    // The first line says what becomes of the colours.
    adapter::WriteAll(STDOUT_FILENO, colours.description + "\n");
    std::string lutPath;
    std::string colourFilters = adapter::ColourFilters(colours, "");
    if (colours.dynamic != adapter::Dynamic::Sdr) {
        lutPath = WithTrailingDelimiter(FolderOf(request.streamPath)) + "tonemap.cube";
        std::string table;
        const std::string problem = PrepareLut(colours, lutPath, table);
        if (adapter::Stopped()) {
            return adapter::StoppedExit();
        }
        if (!problem.empty()) {
            adapter::Report(problem);
            return kFailedExit;
        }
        const std::string analysis = adapter::AnalysisToneMapping(table);
        colourFilters = x264.pass == 1 && !analysis.empty()
                            ? analysis +
                                  ",format=yuv420p,setparams=color_primaries=bt709:"
                                  "color_trc=bt709:colorspace=bt709:range=tv"
                            : adapter::ColourFilters(colours, lutPath);
    }
    const adapter::FrameRate rate =
        request.outputRate.value_or(adapter::ChooseOutputRate(probe.info.video, filters.pullup));
    std::string head = adapter::VideoLine(probe.info.video, rate) + "\n";
    if (probe.info.audio.index >= 0) {
        head += adapter::AudioLine(probe.info.audio) + "\n";
    }
    adapter::WriteAll(STDOUT_FILENO, head);
    // The pass that reads the source first tells the merge what else it carries.
    if (readsFirst) {
        adapter::WriteSideFiles(request, probe.info, probe.text);
        if (adapter::Stopped()) {
            return adapter::StoppedExit();
        }
    }

    Encoder encoder(request, probe.info, filters, x264, colours, colourFilters);
    const std::string failure = encoder.Run(rate);
    if (!failure.empty()) {
        encoder.RemovePartialOutput();
        if (adapter::Stopped()) {
            return adapter::StoppedExit();
        }
        adapter::Report(failure);
        // A crash of ffmpeg's ends the adapter of the same signal (see Finish).
        return encoder.status() > 128 && encoder.status() < 160 ? encoder.status() : kFailedExit;
    }
    adapter::WriteAll(STDOUT_FILENO,
                      "\n" + adapter::SummaryLine(encoder.bytes(), encoder.frames(), rate) + "\n");
    // Only a pass that another one follows leaves its reading of the source.
    if (x264.pass == 1 || x264.pass == 3) {
        sharedProbe.Keep();
    }
    return 0;
}

int main(int argc, char** argv) {
    return adapter::Finish(Main(argc, argv));
}
