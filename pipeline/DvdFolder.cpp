/*
 * Finds the parts of a DVD-Video folder on a POSIX file system, matching names in either letter
 * case by scanning the directory entries. IsDvdFolder and VideoTsFolderOf accept a folder that
 * holds "VIDEO_TS" as well as the "VIDEO_TS" folder itself, after stripping trailing slashes.
 * FirstVobOf builds on VideoTsFolderOf: it reads which title set holds title 1 from VIDEO_TS.IFO
 * and looks up that set's first VOB. A lookup that fails yields an empty text, not an error.
 */
#include "pipeline/DvdFolder.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "pipeline/Paths.h"

namespace {

bool IsFile(const std::string& path) {
    struct stat st;
    // The empty check lets callers pass EntryIgnoringCase's empty "not found" result straight in.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithoutTrailingDelimiters(std::string path) {
    // The size check keeps a lone "/" as it is; "/media/dvd//" becomes "/media/dvd".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string IfoIn(const std::string& videoTs) {
    const std::string ifo = EntryIgnoringCase(videoTs, "VIDEO_TS.IFO");
    return IsFile(ifo) ? ifo : std::string();
}

// Which title set holds title 1: the DVD's title table in VIDEO_TS.IFO says so (1 when it
// cannot be read).
int TitleSetOfFirstTitle(const std::string& ifo) {
    std::ifstream in(ifo, std::ios::binary);
    unsigned char pointer[4];
    // A file too short to hold the pointer falls back to title set 1.
    if (!in.seekg(0xC4) || !in.read(reinterpret_cast<char*>(pointer), 4)) {
        return 1;
    }
    // The four bytes are read most significant first.
    const unsigned long sector = (static_cast<unsigned long>(pointer[0]) << 24) |
                                 (static_cast<unsigned long>(pointer[1]) << 16) |
                                 (static_cast<unsigned long>(pointer[2]) << 8) | pointer[3];
    // The table: 8 bytes of header, then 12 bytes per title; the title set is byte 6.
    unsigned char entry[12];
    // The sector number is turned into a byte offset; a zero pointer, a short read or a set number
    // outside 1 to 99 falls back to 1, which also keeps the number to two digits for the VOB name.
    if (sector == 0 || !in.seekg(static_cast<std::streamoff>(sector * 2048 + 8)) ||
        !in.read(reinterpret_cast<char*>(entry), 12) || entry[6] == 0 || entry[6] > 99) {
        return 1;
    }
    return entry[6];
}

}  // namespace

std::string EntryIgnoringCase(const std::string& folder, const char* name) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return {};
    }
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        // The first match in readdir order wins; when two entries differ only in case, which one
        // is returned depends on the directory order.
        if (strcasecmp(entry->d_name, name) == 0) {
            found = folder + "/" + entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool IsDvdFolder(const std::string& folder) {
    const std::string path = WithoutTrailingDelimiters(folder);
    if (!IsFolder(path)) {
        return false;
    }
    if (strcasecmp(FileNameOf(path).c_str(), "VIDEO_TS") == 0 && !IfoIn(path).empty()) {
        return true;
    }
    const std::string videoTs = EntryIgnoringCase(path, "VIDEO_TS");
    return IsFolder(videoTs) && !IfoIn(videoTs).empty();
}

std::string VideoTsFolderOf(const std::string& folder) {
    const std::string path = WithoutTrailingDelimiters(folder);
    const std::string videoTs = EntryIgnoringCase(path, "VIDEO_TS");
    // The subfolder is preferred; unlike IsDvdFolder, the fallback takes the folder itself
    // whatever its name, as long as it holds the IFO.
    if (IsFolder(videoTs) && !IfoIn(videoTs).empty()) {
        return videoTs;
    }
    return IfoIn(path).empty() ? std::string() : path;
}

std::string FirstVobOf(const std::string& folder) {
    const std::string videoTs = VideoTsFolderOf(folder);
    if (videoTs.empty()) {
        return {};
    }
    char vob[32];
    // Example: title set 3 gives "VTS_03_1.VOB".
    std::snprintf(vob, sizeof vob, "VTS_%02d_1.VOB", TitleSetOfFirstTitle(IfoIn(videoTs)));
    const std::string found = EntryIgnoringCase(videoTs, vob);
    return IsFile(found) ? found : std::string();
}
