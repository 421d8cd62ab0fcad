/*
 * Works out, without running any tool, what the ffmpeg and libx264 video pass needs: the output
 * frame rate, where the output starts, the filter chain and the full ffmpeg argument list built
 * from an EngineJob. It also writes mencoder-shaped report lines from stream details and from the
 * progress that ProgressReader gathers, block by block, from ffmpeg's -progress output.
 * ParseLogLine splits ffmpeg's prefixed log lines into a level and a text. After a first pass,
 * CheckPassStatistics confirms that x264's statistics file and its mbtree file cover the expected
 * number of pictures. The frame-rate helpers share one table of usual rates.
 */
#include "tools/video/VideoEngine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pipeline/Paths.h"
#include "tools/common/ChildRun.h"

namespace adapter {

namespace {

double Value(const FrameRate& rate) {
    return static_cast<double>(rate.num) / static_cast<double>(rate.den);
}

// Order matters: NearestUsual keeps the first of equally near rates, and Snap returns the first
// rate within tolerance.
const FrameRate kUsualRates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                 {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};

FrameRate NearestUsual(double fps) {
    FrameRate best = kUsualRates[0];
    // An infinite or NaN distance (fps 0) never beats this, so the first table entry is returned.
    double bestDistance = 1e9;
    for (const FrameRate& rate : kUsualRates) {
        // The distance is the log of the ratio, so being twice a rate counts as far as being half
        // of it. For example, 28 fps is 0.068 from 29.97 and 0.069 from 30, so 29.97 wins.
        const double distance = std::fabs(std::log(fps / Value(rate)));
        if (distance < bestDistance) {
            best = rate;
            bestDistance = distance;
        }
    }
    return best;
}

// A rate within 0.02% of a usual one is that one ("2997/100" is 29.97; 60 stays 60).
FrameRate Snap(const FrameRate& rate) {
    for (const FrameRate& usual : kUsualRates) {
        // 2997/100 differs from 30000/1001 by about 1e-6 and snaps to it. 30 differs from 29.97 by
        // 0.1% and is kept.
        if (std::fabs(Value(rate) / Value(usual) - 1) < 0.0002) {
            return usual;
        }
    }
    return rate;
}

bool Near(const FrameRate& a, const FrameRate& b) {
    return std::fabs(Value(a) / Value(b) - 1) < 0.0002;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts longer results at 511 characters.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

}  // namespace

FrameRate ChooseOutputRate(const VideoStreamInfo& video, bool pullup) {
    // Nullopt and rates outside 1 to 120 fps inclusive fail this test.
    const auto sensible = [](const std::optional<FrameRate>& rate) {
        return rate && Value(*rate) >= 1.0 && Value(*rate) <= 120.0;
    };
    // The rate used when nothing below can derive one.
    FrameRate rate{25, 1};
    if (sensible(video.nominalRate)) {
        rate = Snap(*video.nominalRate);
        // Field rate: a nominal 59.94 with an average of 29.97 has a ratio of 2.0, within 0.01, so
        // the snapped average is used.
        if (sensible(video.averageRate) &&
            std::fabs(Value(*video.nominalRate) / Value(*video.averageRate) - 2) < 0.01) {
            rate = Snap(*video.averageRate);
        }
    } else if (video.averageRate && Value(*video.averageRate) > 0) {
        // Any positive average maps to some table entry, so a 90000 fps time base never reaches
        // the output.
        rate = NearestUsual(Value(*video.averageRate));
    } else if (video.frames > 0 && video.duration && *video.duration > 0) {
        // Last resort: 500 frames over 20.02 s is 24.975 fps, which is nearest to 25.
        rate = NearestUsual(static_cast<double>(video.frames) / *video.duration);
    }
    if (pullup) {
        // Pullup only changes rates within Snap's tolerance of 29.97 or 30; every other rate
        // passes unchanged.
        if (Near(rate, {30000, 1001})) {
            rate = {24000, 1001};
        } else if (Near(rate, {30, 1})) {
            rate = {24, 1};
        }
    }
    return rate;
}

double OutputStart(const SourceInfo& source) {
    // The audio start is used only when an audio stream is chosen and its start is known.
    const std::optional<double> origin =
        source.audio.index >= 0 && source.audio.start ? source.audio.start : source.video.start;
    if (!origin || !source.start) {
        return 0;
    }
    // Clamped at zero: an origin of 1.2 s in a container starting at 1.0 s gives 0.2, and an
    // origin before the container's start gives 0.
    return std::max(0.0, *origin - *source.start);
}

std::string FilterGraph(const FilterPlan& filters, int rotation, const FrameRate& rate,
                        double start, const std::string& colour) {
    std::string graph;
    // Each step ends with a comma, and the final format step has none. The source filters come
    // first so that they see the picture as decoded, before rotation.
    for (const std::string& filter : filters.sourceFilters) {
        graph += filter + ",";
    }
    // Turned as the display matrix says, the way ffmpeg itself would.
    if (rotation == 90) {
        graph += "transpose=clock,";
    } else if (rotation == 180) {
        graph += "hflip,vflip,";
    } else if (rotation == 270) {
        graph += "transpose=cclock,";
    }
    if (!colour.empty()) {
        graph += colour + ",";
    }
    for (const std::string& filter : filters.filters) {
        graph += filter + ",";
    }
    // 4:2:0 halves both dimensions, so odd sizes lose a line: 641x361 becomes 640x360.
    graph += "crop=w=trunc(iw/2)*2:h=trunc(ih/2)*2,";
    // For example, a start of 0.2 gives ":start_time=0.200000".
    graph += "fps=fps=" + ToText(rate) + Format(":start_time=%.6f", start) + ",";
    graph += "format=yuv420p";
    return graph;
}

std::string EscapeOptionValue(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        if (c == '\\' || c == '\'' || c == ':' || c == '=' || c == ' ' || c == '\t' || c == '\n') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

int DecoderThreads(int processors, int width, int height) {
    constexpr long long kStandardDefinition = 768 * 576;
    // 720x576 (414720 pixels) counts as small; 1280x720 does not. An unknown size of 0 is never
    // small.
    const bool small =
        width > 0 && height > 0 && static_cast<long long>(width) * height <= kStandardDefinition;
    // One thread only for a small picture on 1 to 4 processors; otherwise 0 leaves the choice to
    // ffmpeg.
    return small && processors >= 1 && processors <= 4 ? 1 : 0;
}

std::vector<std::string> EngineCommand(const EngineJob& job) {
    std::vector<std::string> argv = {
        "ffmpeg",        "-nostdin",      "-hide_banner", "-nostats",
        "-loglevel",     "level+warning", "-progress",    "pipe:" + std::to_string(job.progressFd),
        "-stats_period", "0.25"};
    if (job.exportQuantizers) {
        argv.insert(argv.end(), {"-export_side_data", "venc_params"});
    }
    if (job.mpegInput) {
        argv.insert(argv.end(), {"-f", "mpeg"});
    }
    // A source read with a corrected piece (CorrectedInput).
    if (job.input.rfind("concat:", 0) == 0) {
        // Without this whitelist, ffmpeg will not open the concat and subfile protocols that such
        // an input uses.
        argv.insert(argv.end(), {"-protocol_whitelist", "concat,subfile,file"});
    }
    if (job.decoderThreads > 0) {
        argv.insert(argv.end(), {"-threads", std::to_string(job.decoderThreads)});
    }
    // The rotation is in the filter chain, after the filters that need the decoded picture.
    argv.insert(
        argv.end(),
        {"-noautorotate", "-i", job.input, "-map", "0:" + std::to_string(job.videoIndex), "-an",
         "-sn", "-dn", "-filter:v", job.graph, "-fps_mode", "passthrough", "-c:v", "libx264"});
    argv.insert(argv.end(), job.colourOptions.begin(), job.colourOptions.end());
    // The stats path always comes first. Each parameter is split at its first '=', and only the
    // value is escaped.
    std::string params = "stats=" + EscapeOptionValue(job.statsPath);
    for (const std::string& item : job.x264.params) {
        const size_t eq = item.find('=');
        params += ":" + item.substr(0, eq) + "=" + EscapeOptionValue(item.substr(eq + 1));
    }
    // Passes 1 and 2 go through ffmpeg's own -pass, with the pass log kept in the stats file's
    // folder.
    if (job.x264.pass == 1 || job.x264.pass == 2) {
        argv.insert(argv.end(), {"-pass", std::to_string(job.x264.pass), "-passlogfile",
                                 FolderOf(job.statsPath) + "/divx2pass"});
    } else if (job.x264.pass == 3) {
        // Reads and rewrites the statistics: the "nth pass" of x264.
        params += ":pass=3";
    }
    // Turbo 0 asks x264 to run the first pass at full quality settings.
    if (job.x264.pass == 1 && job.x264.turbo == 0) {
        params += ":slow-firstpass=1";
    }
    // A raw H.264 stream goes to the stream descriptor, not to a container.
    argv.insert(argv.end(), {"-x264-params", params, "-f", "h264", "-y",
                             "pipe:" + std::to_string(job.streamFd)});
    return argv;
}

std::string VideoLine(const VideoStreamInfo& video, const FrameRate& rate) {
    std::string tag;
    // The first four codec characters, upper-cased: "h264" gives "H264".
    for (char c : video.codec.substr(0, 4)) {
        tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // kbps divides bits by 1000, and kbyte/s divides by 8192 (8 bits times 1024).
    return Format("VIDEO:  [%s]  %dx%d  24bpp  %5.3f fps  %5.1f kbps (%4.1f kbyte/s)", tag.c_str(),
                  video.width, video.height, Value(rate), video.bitRate / 1000.0,
                  video.bitRate / 8192.0);
}

std::string AudioLine(const AudioStreamInfo& audio) {
    // For example, 48000 Hz and 2 channels give 192000 bytes/s.
    const double pcm = audio.sampleRate * audio.channels * 2.0;  // bytes/s of s16le
    // A bit rate of 192000 is 24000 bytes/s, which is 12.5% of 192000. A zero rate or channel
    // count gives 0.
    const double ratio = pcm > 0 ? audio.bitRate / 8.0 / pcm * 100.0 : 0;
    return Format("AUDIO: %d Hz, %d ch, s16le, %3.1f kbit/%3.2f%% (ratio: %.0f->%.0f)",
                  audio.sampleRate, audio.channels, audio.bitRate / 1000.0, ratio,
                  audio.bitRate / 8.0, pcm);
}

bool ProgressReader::Feed(const std::string& chunk) {
    // partial_ keeps an unfinished last line until a later chunk completes it.
    partial_ += chunk;
    bool completed = false;
    size_t end;
    while ((end = partial_.find('\n')) != std::string::npos) {
        const std::string line = partial_.substr(0, end);
        partial_.erase(0, end + 1);
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            // Lines without '=' are skipped.
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "frame") {
            // Fields are not reset between blocks, so a key missing from a block keeps its
            // previous value.
            building_.frame = std::strtol(value.c_str(), nullptr, 10);
        } else if (key == "out_time_us") {
            const double us = std::strtod(value.c_str(), nullptr);
            building_.outTime = us > 0 ? us / 1e6 : 0;  // "N/A" and negatives before the start
        } else if (key == "total_size") {
            building_.totalSize = std::strtoll(value.c_str(), nullptr, 10);
        } else if (key == "progress") {
            // A "progress" line closes the block. Only then does latest_ change, so Latest never
            // shows a half-read block.
            building_.end = value == "end";
            latest_ = building_;
            completed = true;
        }
    }
    return completed;
}

std::string ProgressLine(const Progress& progress, double duration, double elapsed) {
    // For example, 18.8 s of a 60 s duration is 31%.
    const double p = duration > 0 ? std::min(1.0, std::max(0.0, progress.outTime / duration)) : 0;
    // Minutes left, from elapsed/p - elapsed. There is no estimate below 0.1% done.
    const double remaining = p > 0.001 ? (elapsed / p - elapsed) / 60 : 0;
    const double size = p > 0.001 ? static_cast<double>(progress.totalSize) / p / 1048576 : 0;
    // kbit/s is bytes*8/1000 per second, which is bytes/(outTime*125).
    const double kbps = progress.outTime > 1
                            ? static_cast<double>(progress.totalSize) / (progress.outTime * 125)
                            : 0;
    // The A-V field and the last bracketed number are always 0.
    return Format("Pos:%6.1fs %6ldf (%2d%%) %5.2ffps Trem:%4dmin %4dmb  A-V:%5.3f [%d:%d]",
                  progress.outTime, progress.frame, static_cast<int>(p * 100),
                  elapsed > 1 ? static_cast<double>(progress.frame) / elapsed : 0.0,
                  static_cast<int>(remaining), static_cast<int>(size), 0.0, static_cast<int>(kbps),
                  0);
}

std::string SummaryLine(long long bytes, long frames, const FrameRate& rate) {
    // 500 frames at 25 fps is 20 s, so 671000 bytes give 33550 B/s, or 268.4 kbit/s.
    const double seconds = static_cast<double>(frames) / Value(rate);
    const double bytesPerSecond = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
    return Format(
        "Video stream: %8.3f kbit/s  (%.0f B/s)  size: %lld bytes  %5.3f secs  %ld frames",
        bytesPerSecond * 8 / 1000, bytesPerSecond, bytes, seconds, frames);
}

LogLine ParseLogLine(const std::string& line) {
    LogLine parsed;
    size_t at = 0;
    // Every bracketed prefix is consumed, but only a known level word sets the level, and the last
    // one wins. An unclosed '[' stops the loop and is kept in the text.
    while (at < line.size() && line[at] == '[') {
        const size_t close = line.find(']', at);
        if (close == std::string::npos) {
            break;
        }
        const std::string inside = line.substr(at + 1, close - at - 1);
        static const char* kLevels[] = {"quiet", "panic",   "fatal", "error", "warning",
                                        "info",  "verbose", "debug", "trace"};
        for (const char* level : kLevels) {
            if (inside == level) {
                parsed.level = level;
            }
        }
        at = close + 1;
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
    }
    parsed.text = line.substr(at);
    // Trailing carriage returns and spaces are dropped.
    while (!parsed.text.empty() && (parsed.text.back() == '\r' || parsed.text.back() == ' ')) {
        parsed.text.pop_back();
    }
    return parsed;
}

std::string CheckPassStatistics(const std::string& statsPath, long frames) {
    std::ifstream stats(statsPath);
    if (!stats) {
        return "the statistics file " + statsPath + " was not written";
    }
    long lines = 0;
    long references = 0;
    long macroblocks = 0;
    bool mbtree = false;
    std::string line;
    bool complete = true;
    while (std::getline(stats, line)) {
        // The header line gives the size and the mbtree flag. It is not counted as a picture.
        if (line.rfind("#options: ", 0) == 0) {
            int width = 0, height = 0;
            if (std::sscanf(line.c_str(), "#options: %dx%d", &width, &height) == 2) {
                // Rounded up to whole macroblocks: 1920x1080 gives 120*68 = 8160.
                macroblocks = static_cast<long>((width + 15) / 16) * ((height + 15) / 16);
            }
            mbtree = line.find(" mbtree=1") != std::string::npos;
            continue;
        }
        // Each line overwrites this, so only the last line's closing ';' decides it, which catches
        // a cut-off final write.
        complete = !line.empty() && line.back() == ';';
        ++lines;
        const size_t type = line.find(" type:");
        // Pictures of types I, i, P and B are counted for the mbtree size; other types are not.
        if (type != std::string::npos && type + 6 < line.size() &&
            std::string("IiPB").find(line[type + 6]) != std::string::npos) {
            ++references;
        }
    }
    // A macroblock count of 0 means the header was missing or unparsed.
    if (stats.bad() || lines != frames || !complete || macroblocks == 0) {
        return "the statistics file " + statsPath + " is incomplete (" + std::to_string(lines) +
               " of " + std::to_string(frames) + " pictures)";
    }
    const FileState tree = StatFile(statsPath + ".mbtree");
    // The expected size is references*(1+2*macroblocks) bytes: 100 references at 8160 macroblocks
    // give 1632100. It is checked only when the header says mbtree=1.
    if (mbtree && tree.size != static_cast<unsigned long long>(references) *
                                   static_cast<unsigned long long>(1 + 2 * macroblocks)) {
        return "the statistics file " + statsPath + ".mbtree is incomplete";
    }
    return "";
}

}  // namespace adapter
