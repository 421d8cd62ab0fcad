#include "pipeline/SideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sidefiles {

namespace {

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Which title set holds title 1: the DVD's title table in VIDEO_TS.IFO says so (1 when it
// cannot be read).
int TitleSetOfFirstTitle(const std::string& ifo) {
    std::ifstream in(ifo, std::ios::binary);
    unsigned char pointer[4];
    if (!in.seekg(0xC4) || !in.read(reinterpret_cast<char*>(pointer), 4)) {
        return 1;
    }
    const unsigned long sector = (static_cast<unsigned long>(pointer[0]) << 24) |
                                 (static_cast<unsigned long>(pointer[1]) << 16) |
                                 (static_cast<unsigned long>(pointer[2]) << 8) | pointer[3];
    // The table: 8 bytes of header, then 12 bytes per title; the title set is byte 6.
    unsigned char entry[12];
    if (sector == 0 || !in.seekg(static_cast<std::streamoff>(sector * 2048 + 8)) ||
        !in.read(reinterpret_cast<char*>(entry), 12) || entry[6] == 0 || entry[6] > 99) {
        return 1;
    }
    return entry[6];
}

}  // namespace

std::vector<std::string> Names() {
    // The info file is written under a ".part" name first.
    return {kInfo, std::string(kInfo) + ".part", kExtras};
}

std::string AudioTrackText(const AudioTrack& track) {
    std::string flags;
    if (track.main) {
        flags += 'm';
    }
    if (track.isDefault) {
        flags += 'd';
    }
    if (track.forced) {
        flags += 'f';
    }
    std::string title = track.title;
    for (char& c : title) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return std::to_string(track.number) + " " + track.aid + " " + (flags.empty() ? "-" : flags) +
           " " + (track.language.empty() ? "und" : track.language) + " " + title;
}

std::optional<AudioTrack> ParseAudioTrack(const std::string& text) {
    std::istringstream words(text);
    AudioTrack track;
    std::string flags;
    if (!(words >> track.number >> track.aid >> flags >> track.language) || track.number < 1) {
        return std::nullopt;
    }
    if (track.language == "und") {
        track.language.clear();
    }
    track.main = flags.find('m') != std::string::npos;
    track.isDefault = flags.find('d') != std::string::npos;
    track.forced = flags.find('f') != std::string::npos;
    if (words.get() == ' ') {
        std::getline(words, track.title);
    }
    return track;
}

std::vector<AudioTrack> AudioTracksIn(const std::string& workFolder) {
    std::vector<AudioTrack> tracks;
    std::ifstream in(workFolder + kInfo);
    std::string line;
    const std::string prefix = std::string(kAudioTrackKey) + "=";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            if (const std::optional<AudioTrack> track =
                    ParseAudioTrack(line.substr(prefix.size()))) {
                tracks.push_back(*track);
            }
        }
    }
    return tracks;
}

std::string ExtraAudioWav(int number) {
    return "audio." + std::to_string(number) + ".wav";
}

std::string ExtraAudioMp4(int number) {
    return "audio." + std::to_string(number) + ".mp4";
}

std::string AudioTrackLeftOut(int number) {
    return "The source's audio track " + std::to_string(number) +
           " cannot be read; it is left out.";
}

std::vector<std::string> LogLinesFor(const std::string& workFolder, bool mp4Output) {
    std::vector<std::string> lines;
    std::ifstream in(workFolder + kInfo);
    std::string line;
    long pictureSubtitles = 0;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == kNoteKey && !value.empty()) {
            lines.push_back("> " + value);
        } else if (key == kPictureSubtitlesKey) {
            pictureSubtitles = std::strtol(value.c_str(), nullptr, 10);
        }
    }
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
    if (!isDvd) {
        return source;
    }
    std::string folder = source;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    for (const std::string& videoTs : {folder + "/VIDEO_TS/", folder + "/"}) {
        const std::string ifo = videoTs + "VIDEO_TS.IFO";
        if (!IsFile(ifo)) {
            continue;
        }
        char vob[32];
        std::snprintf(vob, sizeof vob, "VTS_%02d_1.VOB", TitleSetOfFirstTitle(ifo));
        return IsFile(videoTs + vob) ? videoTs + vob : "";
    }
    return "";
}

bool KeepSourceTime(const std::string& source, bool isDvd, const std::string& output) {
    const std::string from = TimeSourceOf(source, isDvd);
    struct stat info;
    if (from.empty() || stat(from.c_str(), &info) != 0) {
        return false;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    return utimensat(AT_FDCWD, output.c_str(), times, 0) == 0;
}

}  // namespace sidefiles
