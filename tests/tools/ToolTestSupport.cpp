/*
 * Runs the media tools the tests need as child processes and captures their output, builds test
 * clips from fixed recipes, and measures what comes out. Run and StartInOwnGroup both go through
 * Spawn, which feeds stdin from /dev/null and sends both output streams to one descriptor;
 * RunOrThrow turns a failed generation step into an exception. Clip looks a kind up in Recipes, or
 * builds the corrupt and DVD kinds directly, and hands a writer to testsupport::CachedClip. Probe,
 * DecodeAudio and FlashStarts read files through ffprobe and ffmpeg, BandLevel and BurstStarts
 * analyse decoded samples, ScanProcesses walks /proc for process trees, and SmallDisk offers a
 * tmpfs folder that can be filled down to a chosen free space.
 */
#include "tests/tools/ToolTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#include "pipeline/EncodeSettings.h"
#include "tests/support/CachedClip.h"

// environ is passed to posix_spawnp so each child inherits the test's environment, including the
// PATH that posix_spawnp searches for the program.
extern char** environ;

namespace tooltest {

namespace fs = std::filesystem;

// -nostdin keeps ffmpeg from reading the terminal and -y lets it overwrite. Inputs are lavfi
// graphs: the picture is input 0 and, when sound is not empty, the sound is input 1. The caller
// appends the output path after the encode words.
std::vector<std::string> FfmpegClip(const std::string& picture, const std::string& sound,
                                    const std::vector<std::string>& encode) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                     "-y",     "-f",       "lavfi",        "-i",        picture};
    if (!sound.empty()) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i", sound});
    }
    argv.insert(argv.end(), encode.begin(), encode.end());
    return argv;
}

namespace {

// The pointers point into argv's strings, so argv must outlive the result and stay unchanged while
// it is used; the trailing null ends the list, as exec requires.
std::vector<char*> CArgv(const std::vector<std::string>& argv) {
    std::vector<char*> cargv;
    for (const std::string& arg : argv) {
        cargv.push_back(const_cast<char*>(arg.c_str()));
    }
    cargv.push_back(nullptr);
    return cargv;
}

// stdout and stderr both go to outFd, so messages keep their order in one stream, and stdin reads
// /dev/null, so no tool waits for input. With ownGroup the child leads a new process group whose
// id is its own pid (setpgroup 0), so the whole tree can be found or signalled by that id. A
// program that cannot be started throws; one that starts and then fails shows only in its exit
// status.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, int outFd,
            bool ownGroup) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
    if (!cwd.empty()) {
        // addchdir_np is a glibc extension: the child changes folder before exec, and the test's
        // own working folder is left alone.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    std::vector<char*> cargv = CArgv(argv);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, cargv[0], &actions, &attr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return pid;
}

// Follows the shell's convention so that a signal can be told apart from a normal exit: a child
// killed by signal 9 reports 137.
int ExitCodeOf(int status) {
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

void RunOrThrow(const std::vector<std::string>& argv) {
    const RunResult result = Run(argv);
    if (result.exitCode != 0) {
        throw std::runtime_error("clip generation failed: " + argv[0] + "\n" + result.output);
    }
}

// All the clips share one 2 s length, and hue=H=PI*t turns the colours over time so that
// neighbouring pictures differ.
const std::string kSeconds = "2";
const std::string kPicture = "testsrc=size=176x144:rate=25:duration=" + kSeconds + ",hue=H=PI*t";
const std::string kSound = "sine=frequency=440:sample_rate=44100:duration=" + kSeconds;

// A recipe is an extension plus one or two ffmpeg command lines; MakeClip appends each step's
// output path.
struct ClipRecipe {
    std::string extension;
    std::vector<std::string> ffmpeg;  // output file appended
    // A second step, when one command cannot make the clip: "{in}" is the first step's output
    // (written with `firstExtension`), the output file is appended.
    std::vector<std::string> then = {};
    std::string firstExtension = "";
};

// Flashes and beeps together: white pictures and a 1 kHz tone from 1.0 s and from 2.4 s.
const std::string kFlashes = "between(t,0.999,1.039)+between(t,2.399,2.439)";

const std::map<std::string, ClipRecipe>& Recipes() {
    // Built once, on the first call. In "phone", select drops each picture whose number modulo 7
    // is 3: of 180 pictures (60 fps over 3 s) that removes 26 and leaves 154. In "vfr", select
    // keeps every third of 120 pictures, leaving 40. In mkv2, MakeClip replaces the "{subtitles}"
    // word with a small SRT file written beside the output.
    static const std::map<std::string, ClipRecipe> recipes = {
        {"avi",
         {".avi",
          FfmpegClip(kPicture, kSound, {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "libmp3lame"})}},
        {"pcmavi",
         {".avi",
          FfmpegClip(kPicture, kSound, {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "pcm_s16le"})}},
        {"mkv",
         {".mkv", FfmpegClip(kPicture, kSound,
                             {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "libvorbis"})}},
        {"mp4",
         {".mp4",
          FfmpegClip(kPicture, kSound, {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "aac"})}},
        {"ogm",
         {".ogm", FfmpegClip(kPicture, kSound,
                             {"-pix_fmt", "yuv420p", "-c:v", "libtheora", "-q:v", "7", "-c:a",
                              "libvorbis", "-f", "ogg"})}},
        {"wmv",
         {".wmv",
          FfmpegClip("testsrc=size=176x144:rate=30000/1001:duration=" + kSeconds + ",hue=H=PI*t",
                     kSound, {"-c:v", "wmv2", "-b:v", "1M", "-c:a", "wmav2"})}},
        {"webm",
         {".webm", FfmpegClip(kPicture, kSound,
                              {"-pix_fmt", "yuv420p", "-c:v", "libvpx-vp9", "-deadline", "realtime",
                               "-cpu-used", "8", "-b:v", "400k", "-c:a", "libopus"})}},
        {"mpg",
         {".mpg",
          FfmpegClip(kPicture, kSound, {"-c:v", "mpeg2video", "-q:v", "3", "-c:a", "mp2"})}},
        {"noaudio", {".avi", FfmpegClip(kPicture, "", {"-c:v", "mpeg4", "-q:v", "3"})}},
        {"dvdsource",
         {".mpg",
          FfmpegClip("testsrc=size=352x288:rate=25:duration=" + kSeconds + ",hue=H=PI*t",
                     "sine=frequency=440:sample_rate=48000:duration=" + kSeconds,
                     {"-target", "pal-dvd", "-s", "352x288", "-aspect", "16:9", "-b:v", "1500k"})}},
        {"dvdsource43",
         {".mpg",
          FfmpegClip("testsrc=size=352x288:rate=25:duration=" + kSeconds + ",hue=H=PI*t",
                     "sine=frequency=440:sample_rate=48000:duration=" + kSeconds,
                     {"-target", "pal-dvd", "-s", "352x288", "-aspect", "4:3", "-b:v", "1500k"})}},
        {"wav", {".wav", FfmpegClip(kSound, "", {})}},
        // A phone's clip: stored landscape, shown portrait (90 degrees), 60 fps nominal with
        // pictures missing here and there (154 over 3 s), AAC at 48 kHz.
        {"phone",
         {".mp4",
          FfmpegClip("testsrc2=size=320x180:rate=60:duration=3",
                     "sine=frequency=440:sample_rate=48000:duration=3",
                     {"-vf", "select='not(eq(mod(n\\,7)\\,3))'", "-fps_mode", "vfr", "-pix_fmt",
                      "yuv420p", "-c:v", "libx264", "-c:a", "aac"}),
          {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", "{in}", "-c",
           "copy", "-metadata:s:v:0", "rotate=90"},
          ".mp4"}},
        // A screen recording: 40 pictures over 3.9 s in Matroska, nominal 30 fps.
        {"vfr",
         {".mkv", FfmpegClip("testsrc2=size=320x240:rate=30:duration=4",
                             "sine=frequency=440:sample_rate=48000:duration=4",
                             {"-vf", "select='not(mod(n\\,3))'", "-fps_mode", "vfr", "-pix_fmt",
                              "yuv420p", "-c:v", "libx264", "-c:a", "aac"})}},
        // Lip sync: H.264 with B-frames and AAC, flashes and beeps at the same instants.
        {"flash",
         {".mp4",
          FfmpegClip("color=c=black:size=320x240:rate=25:duration=3.4,drawbox=c=white:t=fill:"
                     "enable='" +
                         kFlashes + "'",
                     "aevalsrc=exprs='0.5*sin(2*PI*1000*t)*(" + kFlashes +
                         ")':sample_rate=48000:duration=3.4",
                     {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "3", "-c:a", "aac"})}},
        // Film at 23.976 telecined to 29.97 interlaced, as NTSC broadcasts and DVDs carry it.
        {"telecine",
         {".mpg",
          FfmpegClip("testsrc2=size=320x240:rate=24000/1001:duration=3",
                     "sine=frequency=440:sample_rate=48000:duration=3",
                     {"-vf", "telecine=first_field=top:pattern=23", "-c:v", "mpeg2video", "-q:v",
                      "3", "-flags", "+ilme+ildct", "-top", "1", "-c:a", "mp2", "-f", "mpeg"})}},
        {"hevc10",
         {".mkv", FfmpegClip(kPicture, kSound,
                             {"-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast",
                              "-x265-params", "log-level=error", "-c:a", "aac"})}},
        {"av1",
         {".mkv", FfmpegClip(kPicture, kSound,
                             {"-pix_fmt", "yuv420p", "-c:v", "libaom-av1", "-cpu-used", "8",
                              "-row-mt", "1", "-b:v", "200k", "-c:a", "libopus"})}},
        // DV from a camera: NTSC, interlaced, 4:3 with pixels 8:9, PCM sound.
        {"dv",
         {".avi",
          FfmpegClip("testsrc=size=720x480:rate=30000/1001:duration=" + kSeconds + ",hue=H=PI*t",
                     "sine=frequency=440:sample_rate=48000:duration=" + kSeconds,
                     {"-c:v", "dvvideo", "-aspect", "4:3", "-pix_fmt", "yuv411p", "-top", "0",
                      "-c:a", "pcm_s16le"})}},
        // 5.1 AC3 with the tone in the centre channel only.
        {"ac3",
         {".mkv",
          FfmpegClip(kPicture,
                     "sine=frequency=440:sample_rate=48000:duration=" + kSeconds +
                         ",pan=5.1|FL=0*c0|FR=0*c0|FC=c0|LFE=0*c0|BL=0*c0|BR=0*c0",
                     {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "ac3", "-b:a", "384k"})}},
        // Two audio tracks (the tone first, then silence) and subtitles.
        {"mkv2",
         {".mkv", {"ffmpeg",      "-nostdin", "-hide_banner",
                   "-loglevel",   "error",    "-y",
                   "-f",          "lavfi",    "-i",
                   kPicture,      "-f",       "lavfi",
                   "-i",          kSound,     "-f",
                   "lavfi",       "-i",       "anullsrc=sample_rate=44100:duration=" + kSeconds,
                   "-f",          "srt",      "-i",
                   "{subtitles}", "-map",     "0:v",
                   "-map",        "1:a",      "-map",
                   "2:a",         "-map",     "3:s",
                   "-pix_fmt",    "yuv420p",  "-c:v",
                   "libx264",     "-c:a",     "libvorbis",
                   "-c:s",        "srt",      "-t",
                   kSeconds}}},
    };
    return recipes;
}

// Every kind goes through testsupport::CachedClip with a name, an extension, a list of key strings
// and a writer that creates the file at `part`. The corrupt kind is 100000 bytes from a generator
// seeded with 6, so it is the same on every run. The DVD kinds name their dvdsource clip's path as
// the key, and the other kinds use their recipe's words. An unknown kind throws.
std::string MakeClip(const std::string& kind) {
    if (kind == "corrupt") {
        return testsupport::CachedClip(kind, ".avi", {}, [](const std::string& part) {
            std::mt19937 random(6);
            std::string bytes(100000, '\0');
            for (char& byte : bytes) {
                byte = static_cast<char>(random() & 0xff);
            }
            std::ofstream(part, std::ios::binary) << bytes;
        });
    }
    if (kind == "dvd" || kind == "dvd43") {
        const std::string source = Clip(kind == "dvd" ? "dvdsource" : "dvdsource43");
        return testsupport::CachedClip(kind, "", {source}, [&](const std::string& part) {
            // dvdauthor runs twice: the first call adds the source as a title and the second (-T)
            // writes the table of contents. env sets VIDEO_FORMAT=PAL for both.
            RunOrThrow({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", part, "-t", source});
            RunOrThrow({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", part, "-T"});
        });
    }
    const auto recipe = Recipes().find(kind);
    if (recipe == Recipes().end()) {
        throw std::invalid_argument("no such clip: " + kind);
    }
    const ClipRecipe& steps = recipe->second;
    // The key holds both steps' words, so a change to either command shows in it.
    std::vector<std::string> key = steps.ffmpeg;
    key.insert(key.end(), steps.then.begin(), steps.then.end());
    return testsupport::CachedClip(kind, steps.extension, key, [&](const std::string& part) {
        // The SRT file is written for every kind, though only mkv2 names it, and it is removed at
        // the end.
        const std::string subtitles = part + ".srt";
        std::ofstream(subtitles) << "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n";
        // The first step writes part.first plus firstExtension, an extension ffmpeg can pick a
        // container from. The second step reads that file in place of "{in}" and writes part, and
        // the intermediate file is then deleted.
        const std::string first = part + ".first" + steps.firstExtension;
        std::vector<std::string> argv;
        for (const std::string& word : steps.ffmpeg) {
            argv.push_back(word == "{subtitles}" ? subtitles : word);
        }
        argv.push_back(steps.then.empty() ? part : first);
        RunOrThrow(argv);
        if (!steps.then.empty()) {
            argv.clear();
            for (const std::string& word : steps.then) {
                argv.push_back(word == "{in}" ? first : word);
            }
            argv.push_back(part);
            RunOrThrow(argv);
            fs::remove(first);
        }
        fs::remove(subtitles);
    });
}

// Each line is split at its first '=', so values keep any later '=', and lines without '=' are
// skipped. The first occurrence of a key wins, so a key repeated later in the output does not
// overwrite it.
std::map<std::string, std::string> KeyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !values.count(line.substr(0, eq))) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

// strtol reads leading digits only, so "N/A" or an empty value becomes 0 and "25/1" becomes 25.
long ToLong(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

// A field of 0 matches on the parent pid; any other value matches on the process group. Directory
// entries that are not numbers, such as "self", give 0 from atoi and are skipped.
std::vector<pid_t> ScanProcesses(int field, pid_t value) {
    std::vector<pid_t> found;
    DIR* dir = opendir("/proc");
    if (!dir) {
        return found;
    }
    while (dirent* entry = readdir(dir)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string content;
        std::getline(stat, content);
        // The command name sits in parentheses and may itself hold spaces or ')', so the fields
        // are read after the last ')'. A process that ended after readdir leaves an empty line and
        // is skipped.
        const size_t close = content.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // After "pid (comm)": state ppid pgrp ...
        std::istringstream rest(content.substr(close + 2));
        std::string state;
        long ppid = 0;
        long pgrp = 0;
        rest >> state >> ppid >> pgrp;
        const long wanted = field == 0 ? ppid : pgrp;
        // Zombies are left out, so a child that has exited but has not been reaped does not count.
        if (state != "Z" && wanted == value) {
            found.push_back(pid);
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

// Captures everything the program writes, stdout and stderr interleaved, and then its exit code.
// O_CLOEXEC keeps the pipe out of other children, while the dup2 in Spawn gives this child its own
// copy. The parent closes the write end at once, so read reaches end of file when the child and
// every descendant holding the pipe have closed it. Reading to the end before waitpid keeps a
// child that fills the pipe from blocking forever.
RunResult Run(const std::vector<std::string>& argv, const std::string& cwd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = Spawn(argv, cwd, fds[1], false);
    close(fds[1]);
    RunResult result;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // waitpid is retried whenever a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = ExitCodeOf(status);
    return result;
}

// Output goes to /dev/null and nothing is waited for: the caller owns the child, can find its
// group by the returned pid, and must reap it.
pid_t StartInOwnGroup(const std::vector<std::string>& argv) {
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = Spawn(argv, "", devNull, true);
    close(devNull);
    return pid;
}

// QUINTARO_BIN_DIR comes from the build, so the tools under test are taken from there and not from
// PATH.
std::string Slot(const std::string& name) {
    return std::string(QUINTARO_BIN_DIR) + "/" + name;
}

// Both passes share the source type text, the thread and motion options and the bitrate. The first
// pass ends with pass=1:turbo=2, the second with the quality text instead.
std::string X264Options(const EncodeSettings& s, bool second) {
    const std::string x264 = SourceTypeText(s.SourceType) +
                             "threads=auto:b_pyramid:nofast_pskip:nopsnr:bitrate=" + s.VideoBitrate;
    if (!second) {
        return x264 + ":pass=1:turbo=2";
    }
    std::string quality = VideoQualityText(s.VideoQuality);
    quality.pop_back();  // the trailing blank only separates words
    return x264 + quality;
}

// mencoder writes raw video to `stream` with PCM as the audio codec, and -nosound is added only
// when asked for. The filter chain always comes last.
std::vector<std::string> VideoPassArgv(const std::vector<std::string>& source,
                                       const std::string& stream, const std::string& x264Options,
                                       bool noSound, const std::string& filters) {
    std::vector<std::string> argv = {Slot("mencoder.exe")};
    argv.insert(argv.end(), source.begin(), source.end());
    argv.insert(argv.end(), {"-mc", "0", "-of", "rawvideo", "-ovc", "x264", "-oac", "pcm", "-o",
                             stream, "-x264encopts", x264Options});
    if (noSound) {
        argv.push_back("-nosound");
    }
    argv.insert(argv.end(), {"-vf", filters});
    return argv;
}

// mkdtemp replaces the XXXXXX in place, which writing through data() allows, and creates a folder
// with a unique name that only the owner can use.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quintaro-tools-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

// Removes the folder and everything in it; errors are ignored so that the destructor never throws.
TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string Clip(const std::string& kind) {
    return MakeClip(kind);
}

// Runs ffprobe twice, once on video stream 0 and once on audio stream 0. A missing stream leaves
// its fields empty, which ToLong and strtod turn into 0. -count_frames makes ffprobe decode the
// whole stream to fill nb_read_frames.
MediaInfo Probe(const std::string& path) {
    MediaInfo info;
    const RunResult video = Run(
        {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,r_frame_rate,nb_read_frames,width,height,duration,sample_aspect_ratio,"
         "profile,pix_fmt:stream_tags=DURATION:stream_side_data=rotation",
         "-of", "default=noprint_wrappers=1", "file:" + path});
    auto values = KeyValues(video.output);
    info.videoCodec = values["codec_name"];
    info.frameRate = values["r_frame_rate"];
    info.frames = ToLong(values["nb_read_frames"]);
    info.width = static_cast<int>(ToLong(values["width"]));
    info.height = static_cast<int>(ToLong(values["height"]));
    info.rotation = static_cast<int>(ToLong(values["rotation"]));
    info.profile = values["profile"];
    info.pixelFormat = values["pix_fmt"];
    // The display aspect is width times the sample aspect, divided by height, and inverted for a
    // quarter turn. DV's 720x480 at 8:9 gives 720 × 8/9 / 480 = 1.333; a 320x180 picture turned 90
    // degrees gives 180/320 = 0.5625. A missing or 0-sized sample aspect counts as 1.
    double sar = 1;
    const std::string aspect = values["sample_aspect_ratio"];
    const size_t colon = aspect.find(':');
    if (colon != std::string::npos && ToLong(aspect.substr(colon + 1)) > 0 && ToLong(aspect) > 0) {
        sar = static_cast<double>(ToLong(aspect)) /
              static_cast<double>(ToLong(aspect.substr(colon + 1)));
    }
    if (info.height > 0) {
        info.displayAspect = info.width * sar / info.height;
        if (info.rotation % 180 != 0) {
            info.displayAspect = 1 / info.displayAspect;
        }
    }
    info.duration = std::strtod(values["duration"].c_str(), nullptr);
    // Matroska keeps it in a tag, "00:00:02.000000000".
    const std::string tag = values["TAG:DURATION"];
    // hh:mm:ss.fffffffff is read at offsets 0, 3 and 6: 00:00:02.000000000 gives 0 × 3600 + 0 × 60
    // + 2.0 = 2.
    if (info.duration <= 0 && tag.size() > 6) {
        info.duration = std::strtod(tag.c_str(), nullptr) * 3600 +
                        std::strtod(tag.c_str() + 3, nullptr) * 60 +
                        std::strtod(tag.c_str() + 6, nullptr);
    }
    // nominalDuration counts pictures at the nominal rate: 154 pictures at 60/1 give 2.567 s,
    // however long the stream actually lasts.
    const size_t slash = info.frameRate.find('/');
    if (slash != std::string::npos) {
        const double rate = std::strtod(info.frameRate.c_str(), nullptr) /
                            std::strtod(info.frameRate.c_str() + slash + 1, nullptr);
        info.nominalDuration = rate > 0 ? static_cast<double>(info.frames) / rate : 0;
    }
    const RunResult audio =
        Run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
             "stream=codec_name,channels,sample_rate,bit_rate,profile,duration", "-of",
             "default=noprint_wrappers=1", "file:" + path});
    values = KeyValues(audio.output);
    info.audioCodec = values["codec_name"];
    info.channels = static_cast<int>(ToLong(values["channels"]));
    info.sampleRate = static_cast<int>(ToLong(values["sample_rate"]));
    info.audioBitRate = ToLong(values["bit_rate"]);
    info.audioProfile = values["profile"];
    info.audioDuration = std::strtod(values["duration"].c_str(), nullptr);
    return info;
}

// Samples are interleaved, so their count divided by the channel count gives frames: 88200 stereo
// floats at 44100 Hz make 1 s. A rate or channel count of 0 gives 0 instead of a division by zero.
double DecodedAudio::seconds() const {
    return rate > 0 && channels > 0
               ? static_cast<double>(samples.size()) / channels / static_cast<double>(rate)
               : 0;
}

// start is the stream's start_time, and 0 when ffprobe prints N/A. ffmpeg resamples and remixes
// the chosen stream into a raw 32-bit float file in a temporary folder. If decoding fails, the
// result keeps rate, channels and start but has no samples. A trailing partial float is dropped by
// the division.
DecodedAudio DecodeAudio(const std::string& path, int rate, int channels, int stream) {
    const std::string which = "a:" + std::to_string(stream);
    DecodedAudio audio;
    audio.rate = rate;
    audio.channels = channels;
    const RunResult start =
        Run({"ffprobe", "-v", "error", "-select_streams", which, "-show_entries",
             "stream=start_time", "-of", "default=noprint_wrappers=1:nokey=1", "file:" + path});
    audio.start = std::strtod(start.output.c_str(), nullptr);
    TempDir dir;
    const std::string raw = dir / "audio.f32";
    const RunResult decoded =
        Run({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + path, "-map", "0:" + which, "-ar",
             std::to_string(rate), "-ac", std::to_string(channels), "-f", "f32le", raw});
    if (decoded.exitCode != 0) {
        return audio;
    }
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    audio.samples.resize(bytes.size() / sizeof(float));
    std::memcpy(audio.samples.data(), bytes.data(), audio.samples.size() * sizeof(float));
    return audio;
}

namespace {

// An in-place radix-2 transform: it first reorders the entries by bit-reversed index, then
// combines halves with twiddle factors, doubling the block length each round. n must be a power of
// two. The negative angle makes this the forward transform, and nothing is scaled.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

}  // namespace

// Hann-windowed 4096-point frames, each half a frame after the last, are transformed channel by
// channel. The power of every bin whose frequency lies in [low, high) is summed, divided by the
// number of frames and returned in dB. At 44100 Hz the bins are 10.77 Hz apart, so 400 to 500 Hz
// covers bins 38 to 46. Audio shorter than 4096 frames, or silent, gives -400.
double BandLevel(const DecodedAudio& audio, double low, double high) {
    constexpr size_t kSize = 4096;
    const size_t frames = audio.channels > 0 ? audio.samples.size() / audio.channels : 0;
    double power = 0;
    size_t windows = 0;
    std::vector<std::complex<double>> bins(kSize);
    for (size_t at = 0; at + kSize <= frames; at += kSize / 2, ++windows) {
        for (int c = 0; c < audio.channels; ++c) {
            for (size_t i = 0; i < kSize; ++i) {
                const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / kSize);
                bins[i] = hann * audio.samples[(at + i) * audio.channels + c];
            }
            Fft(bins);
            for (size_t k = 0; k < kSize / 2; ++k) {
                const double frequency = static_cast<double>(k) * audio.rate / kSize;
                if (frequency >= low && frequency < high) {
                    power += std::norm(bins[k]);
                }
            }
        }
    }
    return windows > 0 && power > 0 ? 10 * std::log10(power / static_cast<double>(windows)) : -400;
}

// Finds the onsets of loud bursts. A frame's level is its loudest channel; loud means at least
// half the file's peak, and quiet means below a tenth of it. After each onset, detection stays off
// until `gap` seconds of quiet frames have passed: a gap of 0.1 at 44100 Hz needs 4410 frames.
// Times are offset by the stream's start, and a silent file gives no onsets.
std::vector<double> BurstStarts(const DecodedAudio& audio, double gap) {
    std::vector<double> starts;
    const size_t frames = audio.channels > 0 ? audio.samples.size() / audio.channels : 0;
    float peak = 0;
    for (float v : audio.samples) {
        peak = std::max(peak, std::fabs(v));
    }
    if (peak <= 0) {
        return starts;
    }
    const size_t quiet = static_cast<size_t>(gap * audio.rate);
    size_t silent = 0;
    bool armed = true;  // the start of the file counts as quiet
    for (size_t f = 0; f < frames; ++f) {
        float level = 0;
        for (int c = 0; c < audio.channels; ++c) {
            level = std::max(level, std::fabs(audio.samples[f * audio.channels + c]));
        }
        silent = level < peak / 10 ? silent + 1 : 0;
        armed = armed || silent >= quiet;
        // The coder's pre-echo, in the few milliseconds before a burst, does not count.
        if (armed && level >= peak / 2) {
            starts.push_back(audio.start + static_cast<double>(f) / audio.rate);
            armed = false;
        }
    }
    return starts;
}

// -copyts keeps the file's own timestamps, so flash times compare with audio start times.
// signalstats' YAVG is each picture's mean brightness, and the metadata printer writes a pts_time
// line before the values, so each YAVG takes the last time seen. A flash starts where brightness
// rises above the midpoint between the darkest and brightest pictures; if every picture is equally
// bright, nothing rises above it.
std::vector<double> FlashStarts(const std::string& path) {
    const RunResult stats = Run(
        {"ffmpeg", "-nostdin", "-v", "error", "-copyts", "-i", "file:" + path, "-map", "0:v:0",
         "-vf", "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f", "null", "-"});
    std::vector<std::pair<double, double>> frames;  // time, brightness
    std::istringstream lines(stats.output);
    double time = 0;
    for (std::string line; std::getline(lines, line);) {
        if (const size_t at = line.find("pts_time:"); at != std::string::npos) {
            time = std::strtod(line.c_str() + at + 9, nullptr);
        } else if (const size_t eq = line.find("YAVG="); eq != std::string::npos) {
            frames.emplace_back(time, std::strtod(line.c_str() + eq + 5, nullptr));
        }
    }
    std::vector<double> flashes;
    if (frames.empty()) {
        return flashes;
    }
    double darkest = frames[0].second, brightest = frames[0].second;
    for (const auto& [t, y] : frames) {
        darkest = std::min(darkest, y);
        brightest = std::max(brightest, y);
    }
    const double middle = (darkest + brightest) / 2;
    bool lit = false;
    for (const auto& [t, y] : frames) {
        if (y > middle && !lit) {
            flashes.push_back(t);
        }
        lit = y > middle;
    }
    return flashes;
}

// Both videos are brought to the same size and rate, with timestamps starting at 0, so pictures
// pair one to one before psnr compares them. The result is the last "average:" in the log, or 0 if
// none is found; identical pictures print inf, which strtod reads as infinity.
double Psnr(const std::string& encoded, const std::string& source, const std::string& rate,
            int width, int height) {
    const std::string size = std::to_string(width) + ":" + std::to_string(height);
    const RunResult result =
        Run({"ffmpeg", "-nostdin", "-hide_banner", "-i", "file:" + encoded, "-i", "file:" + source,
             "-lavfi",
             "[0:v]scale=" + size + ",fps=" + rate + ",setpts=PTS-STARTPTS[a];[1:v]fps=" + rate +
                 ",setpts=PTS-STARTPTS[b];[a][b]psnr",
             "-f", "null", "-"});
    const size_t at = result.output.rfind("average:");
    if (at == std::string::npos) {
        return 0;
    }
    return std::strtod(result.output.c_str() + at + 8, nullptr);
}

namespace {

// The values after `key` in ffmpeg's log ("silence_end: 1.0023").
std::vector<double> LoggedTimes(const std::string& log, const std::string& key) {
    std::vector<double> times;
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        times.push_back(std::strtod(log.c_str() + at + key.size(), nullptr));
    }
    return times;
}

}  // namespace

// Mono at 44100 Hz, with the stream and gap left at their defaults.
std::vector<double> BeepStarts(const std::string& path) {
    return BurstStarts(DecodeAudio(path, 44100, 1));
}

// volumedetect logs lines such as "mean_volume: -20.5 dB". The last value is taken, and -91 is
// returned when none is logged, as happens with no audio stream.
double MeanVolume(const std::string& path) {
    const RunResult result = Run({"ffmpeg", "-nostdin", "-hide_banner", "-i", "file:" + path,
                                  "-map", "0:a:0", "-af", "volumedetect", "-f", "null", "-"});
    const std::vector<double> volume = LoggedTimes(result.output, "mean_volume: ");
    return volume.empty() ? -91 : volume.back();
}

// With -v error any output is an error message, so a clean decode needs both exit code 0 and no
// output at all.
bool DecodesCleanly(const std::string& path) {
    const RunResult result = Run({"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-i",
                                  "file:" + path, "-f", "null", "-"});
    return result.exitCode == 0 && result.output.empty();
}

std::vector<pid_t> ProcessesInGroup(pid_t pgid) {
    return ScanProcesses(1, pgid);
}
std::vector<pid_t> ChildrenOf(pid_t ppid) {
    return ScanProcesses(0, ppid);
}

// Reads the name the kernel keeps for the process, at most 15 characters; the result is empty once
// the process is gone.
std::string CommandName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// wchan names the kernel function a sleeping process waits in; wait_for_partner is where opening a
// FIFO blocks until the other end is opened.
bool WaitsForPipePartner(pid_t pid) {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string name;
    std::getline(wchan, name);
    return name == "wait_for_partner";
}

// Returns the fifth word of the first line that starts with VIDEO: for "VIDEO: [H264] 176x144
// 24bpp 25.000 fps" that is 25.000. Empty when there is no such line.
std::string FrameRateWord(const std::string& toolOutput) {
    std::istringstream lines(toolOutput);
    std::string line;
    while (std::getline(lines, line, '\n')) {
        if (line.compare(0, 5, "VIDEO") != 0) {
            continue;
        }
        std::istringstream words(line);
        std::string word;
        for (int i = 0; i < 5 && words >> word; ++i) {
        }
        return word;
    }
    return "";
}

// The line may start the output or follow a \n or a \r, since progress output rewrites its line
// with \r.
bool HasAudioLine(const std::string& toolOutput) {
    return toolOutput.compare(0, 5, "AUDIO") == 0 ||
           toolOutput.find("\nAUDIO") != std::string::npos ||
           toolOutput.find("\rAUDIO") != std::string::npos;
}

// Trailing line ends are stripped first, then the text after the last \r or \n is returned:
// "a\rb\n" gives "b".
std::string LastLine(const std::string& output) {
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const size_t end = text.find_last_of("\r\n");
    return end == std::string::npos ? text : text.substr(end + 1);
}

// The tmpfs is mounted only when the test runs as root and mount succeeds; otherwise the folder
// stays an ordinary directory and mounted_ stays false.
SmallDisk::SmallDisk(const std::string& folder, const std::string& size) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + size + ",mode=0700";
    mounted_ = geteuid() == 0 && mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) {
        // MNT_DETACH unmounts lazily, so files still open there do not keep the unmount from
        // taking place.
        umount2(folder_.c_str(), MNT_DETACH);
    }
}

// Appends 4 KiB pieces to one filler file until the space free to unprivileged users (f_bavail ×
// f_frsize) is at most `bytes`, or a write fails. It stops after the first piece that crosses that
// line, so it ends up to about one piece below `bytes`: from 1 MiB free with 200000 asked, it
// writes until 200000 or less remain. If the filler cannot be opened, nothing is written.
void SmallDisk::LeaveFree(unsigned long long bytes) {
    const int fd = open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) {
        return;
    }
    const std::string piece(4096, 'x');
    for (;;) {
        struct statvfs info {};
        if (statvfs(folder_.c_str(), &info) != 0 ||
            static_cast<unsigned long long>(info.f_bavail) * info.f_frsize <= bytes ||
            write(fd, piece.data(), piece.size()) <= 0) {
            break;
        }
    }
    close(fd);
}

void SmallDisk::Empty() {
    // Removing the filler returns all its space; until then, further LeaveFree calls keep
    // appending to the same file.
    unlink((folder_ + "/filler").c_str());
}

}  // namespace tooltest
