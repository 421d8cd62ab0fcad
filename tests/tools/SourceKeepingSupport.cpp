#include "tests/tools/SourceKeepingSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/tools/ColourSupport.h"
#include "tests/tools/ToolTestSupport.h"

namespace tooltest {

namespace fs = std::filesystem;

namespace {

void Make(const std::vector<std::string>& argv) {
    const RunResult result = Run(argv);
    if (result.exitCode != 0) {
        throw std::runtime_error("cannot make a source with " + argv[0] + ":\n" + result.output);
    }
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

const char* kChapters =
    ";FFMETADATA1\n"
    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Intro\n"
    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1200\ntitle=Middle\n"
    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1200\nEND=2000\ntitle=End\n";

const std::string kPicture = "testsrc2=size=160x120:rate=25:duration=2";
const std::string kSound = "sine=frequency=440:sample_rate=44100:duration=2";
const std::vector<std::string> kFfmpeg = {"ffmpeg",    "-nostdin", "-hide_banner",
                                          "-loglevel", "error",    "-y"};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// ffprobe's default output cut into its sections: [STREAM], [CHAPTER], [FORMAT].
std::vector<std::pair<std::string, std::map<std::string, std::string>>> Sections(
    const std::string& text) {
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> sections;
    std::istringstream lines(text);
    std::string line;
    bool open = false;
    while (std::getline(lines, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            open = line[1] != '/';
            if (open) {
                sections.push_back({line.substr(1, line.size() - 2), {}});
            }
        } else if (open) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) {
                sections.back().second.emplace(line.substr(0, eq), line.substr(eq + 1));
            }
        }
    }
    return sections;
}

}  // namespace

std::string MakePhoneMov(const std::string& folder, bool badDate, PhonePicture picture) {
    const std::string path = folder + (badDate ? "/bad date.mov" : "/phone.mov");
    const std::string chapters = folder + "/phone-chapters.txt";
    Write(chapters, kChapters);
    std::vector<std::string> argv = kFfmpeg;
    argv.insert(argv.end(), {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=2", "-f",
                             "lavfi", "-i", kSound, "-f", "ffmetadata", "-i", chapters, "-map", "0",
                             "-map", "1", "-map_chapters", "2"});
    const std::vector<std::string> video =
        picture == PhonePicture::Hlg
            ? HlgVideoOptions()
            : std::vector<std::string>{"-c:v", "libx264", "-pix_fmt", "yuv420p"};
    argv.insert(argv.end(), video.begin(), video.end());
    argv.insert(argv.end(), {"-c:a", "aac", "-metadata:s:a:0", "language=fra", "-metadata:s:v:0",
                             "language=eng", "-metadata", "title=Summer film", "-metadata",
                             "com.apple.quicktime.location.ISO6709=+46.2044+006.1432+375.000/",
                             "-metadata", "location=+46.2044+006.1432+375.000/", "-metadata",
                             "com.apple.quicktime.make=Apple", "-metadata",
                             "com.apple.quicktime.model=iPhone 15"});
    if (badDate) {
        argv.insert(argv.end(), {"-metadata", "com.apple.quicktime.creationdate=sometime in July"});
    } else {
        argv.insert(argv.end(), {"-metadata", "creation_time=2025-07-14T16:42:10Z", "-metadata",
                                 "com.apple.quicktime.creationdate=2025-07-14T18:42:10+0200"});
    }
    argv.insert(argv.end(), {"-movflags", "use_metadata_tags", "-f", "mov", path});
    Make(argv);
    SetFileTime(path, kSourceFileTime);
    return path;
}

std::string MakeSubtitledMkv(const std::string& folder, bool unreadable) {
    const std::string base = folder + "/subtitled";
    Write(base + "-chapters.txt", std::string(kChapters) + "");
    Write(base + ".srt",
          "1\n00:00:00,200 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:01,800\nWorld\n");
    Make({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", base + ".srt", base + ".ass"});
    // A VobSub picture: one white bar, put into a DVD stream by spumux.
    Make({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
          "color=c=white:s=64x16", "-frames:v", "1", "-pix_fmt", "rgba", base + "-bar.png"});
    Write(base + "-spu.xml",
          "<subpictures><stream><spu start=\"00:00:00.20\" end=\"00:00:01.00\" image=\"" + base +
              "-bar.png\" xoffset=\"10\" yoffset=\"10\"/></stream></subpictures>\n");
    Make({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
          "testsrc2=size=720x576:rate=25:duration=2", "-f", "lavfi", "-i",
          "sine=sample_rate=48000:duration=2", "-target", "pal-dvd", base + "-dvd.mpg"});
    Make({"sh", "-c", "spumux -s 0 \"$1\" < \"$2\" > \"$3\" 2>/dev/null", "spumux",
          base + "-spu.xml", base + "-dvd.mpg", base + "-vobsub.mpg"});
    const std::string path = unreadable ? base + " unreadable.mkv" : base + ".mkv";
    const std::string made = unreadable ? base + "-usf-base.mkv" : path;
    std::vector<std::string> argv = kFfmpeg;
    argv.insert(argv.end(), {"-f",
                             "lavfi",
                             "-i",
                             kPicture,
                             "-f",
                             "lavfi",
                             "-i",
                             kSound,
                             "-i",
                             base + ".srt",
                             "-i",
                             base + ".ass",
                             "-i",
                             base + "-vobsub.mpg",
                             "-f",
                             "ffmetadata",
                             "-i",
                             base + "-chapters.txt",
                             "-map",
                             "0",
                             "-map",
                             "1",
                             "-map",
                             "2",
                             "-map",
                             "3",
                             "-map",
                             "4:s",
                             "-map_chapters",
                             "5",
                             "-c:v",
                             "libx264",
                             "-pix_fmt",
                             "yuv420p",
                             "-c:a",
                             "libvorbis",
                             "-c:s",
                             "copy",
                             "-metadata:s:a:0",
                             "language=fra",
                             "-metadata:s:s:0",
                             "language=eng",
                             "-metadata:s:s:1",
                             "language=fre",
                             "-metadata:s:s:1",
                             "title=Français",
                             "-disposition:s:0",
                             "default",
                             "-disposition:s:1",
                             "forced",
                             "-metadata:s:s:2",
                             "language=ger",
                             "-attach",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "-metadata:s:t",
                             "mimetype=font/ttf",
                             "-metadata",
                             "title=Summer film",
                             "-metadata",
                             "creation_time=2019-05-03T10:20:30Z",
                             "-default_mode",
                             "passthrough",
                             made});
    Make(argv);
    if (unreadable) {
        Write(base + ".usf",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<USFSubtitles version=\"1.0\">\n"
              "<metadata><title>x</title><language code=\"eng\">English</language></metadata>\n"
              "<subtitles><language code=\"eng\"/>\n"
              "<subtitle start=\"00:00:00.200\" stop=\"00:00:01.000\"><text>Hello</text>"
              "</subtitle>\n</subtitles>\n</USFSubtitles>\n");
        Make({"mkvmerge", "-q", "-o", path, made, base + ".usf"});
    }
    SetFileTime(path, kSourceFileTime);
    return path;
}

std::string MakeSrtMkv(const std::string& path, const std::string& srtText,
                       const std::string& chaptersText, double soundDelay, int seconds) {
    const std::string srt = path + ".srt";
    Write(srt, srtText);
    std::vector<std::string> argv = kFfmpeg;
    argv.insert(argv.end(), {"-f", "lavfi", "-i",
                             "testsrc2=size=160x120:rate=25:duration=" + std::to_string(seconds)});
    if (soundDelay > 0) {
        argv.insert(argv.end(), {"-itsoffset", std::to_string(soundDelay)});
    }
    argv.insert(
        argv.end(),
        {"-f", "lavfi", "-i",
         "sine=sample_rate=44100:duration=" + std::to_string(seconds - soundDelay), "-i", srt});
    if (!chaptersText.empty()) {
        Write(path + "-chapters.txt", chaptersText);
        argv.insert(argv.end(),
                    {"-f", "ffmetadata", "-i", path + "-chapters.txt", "-map_chapters", "3"});
    }
    argv.insert(argv.end(), {"-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-pix_fmt",
                             "yuv420p", "-c:a", "libvorbis", "-c:s", "copy", path});
    Make(argv);
    return path;
}

std::string MakeChapterDvd(const std::string& folder) {
    const std::string mpg = folder + "/dvd-title.mpg";
    Make({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
          "testsrc2=size=720x576:rate=25:duration=3", "-f", "lavfi", "-i",
          "sine=sample_rate=48000:duration=3", "-target", "pal-dvd", "-aspect", "4:3", mpg});
    const std::string dvd = folder + "/CHAPTER DVD";
    Make({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", dvd, "-t", "-c", "0,1,2", mpg});
    Make({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", dvd, "-T"});
    SetFileTime(dvd + "/VIDEO_TS/VTS_01_1.VOB", kSourceFileTime);
    return dvd;
}

std::string KeptReadback::Tag(const std::string& key) const {
    const auto found = tags.find(Lower(key));
    return found == tags.end() ? "" : found->second;
}

KeptReadback ReadKept(const std::string& path) {
    const RunResult probe =
        Run({"ffprobe", "-v", "error", "-show_chapters", "-show_entries",
             "format_tags:stream=codec_type,codec_name:stream_tags=language,title,filename:"
             "stream_disposition=default,forced",
             "file:" + path});
    KeptReadback read;
    for (auto& [kind, values] : Sections(probe.output)) {
        if (kind == "FORMAT") {
            for (const auto& [key, value] : values) {
                if (key.rfind("TAG:", 0) == 0) {
                    read.tags[Lower(key.substr(4))] = value;
                }
            }
        } else if (kind == "CHAPTER") {
            read.chapters.push_back(
                {std::strtod(values["start_time"].c_str(), nullptr), values["TAG:title"]});
        } else if (kind == "STREAM") {
            const std::string type = values["codec_type"];
            if (type == "video" && read.videoLanguage.empty()) {
                read.videoLanguage = values["TAG:language"];
            } else if (type == "audio" && read.audioLanguage.empty()) {
                read.audioLanguage = values["TAG:language"];
            } else if (type == "subtitle") {
                read.subtitles.push_back({values["codec_name"], values["TAG:language"],
                                          values["TAG:title"], values["DISPOSITION:default"] == "1",
                                          values["DISPOSITION:forced"] == "1"});
            } else if (type == "attachment") {
                read.attachments.push_back(values["TAG:filename"]);
            }
        }
    }
    return read;
}

std::vector<double> DvdChapterStarts(const std::string& dvdFolder) {
    const RunResult identify =
        Run({"mplayer", "-noconfig", "all", "-identify", "-frames", "0", "-vo", "null", "-ao",
             "null", "-dvd-device", dvdFolder, "dvd://1"});
    std::vector<double> starts;
    const size_t at = identify.output.find("CHAPTERS: ");
    if (at == std::string::npos) {
        return starts;
    }
    std::istringstream list(
        identify.output.substr(at + 10, identify.output.find('\n', at) - at - 10));
    std::string item;
    while (std::getline(list, item, ',')) {
        int h = 0, m = 0;
        double s = 0;
        if (std::sscanf(item.c_str(), "%d:%d:%lf", &h, &m, &s) == 3) {
            starts.push_back(h * 3600.0 + m * 60.0 + s);
        }
    }
    return starts;
}

bool SameLanguage(const std::string& a, const std::string& b) {
    static const std::map<std::string, std::string> terminology = {
        {"fre", "fra"}, {"ger", "deu"}, {"dut", "nld"}, {"chi", "zho"}, {"cze", "ces"}};
    const auto normal = [](const std::string& code) {
        const auto found = terminology.find(code);
        return found == terminology.end() ? code : found->second;
    };
    return normal(a) == normal(b);
}

double FileTime(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
}

void SetFileTime(const std::string& path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot set the file time of " + path);
    }
}

}  // namespace tooltest
