/*
 * Chooses the scratch folder from the environment, checks it or creates it, holds a lock so only
 * one run uses it, and keeps the run's list of files to delete. PrepareWorkFolder has to succeed
 * before WorkFolderLock::Take, because the lock file lives inside the folder. Take appends
 * "run.lock" directly, so its path must end with "/", as WorkFolderPath's result does.
 */
#include "pipeline/WorkFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeFolders(const std::string& folder) {
    if (IsFolder(folder)) {
        return true;
    }
    const size_t slash = folder.rfind('/');
    // Each missing parent is made first, with mode 0700. If only "/home/u" exists,
    // "/home/u/.cache" is created from it. The slash > 0 test stops at the root, and EEXIST covers
    // a level made by another run in the meantime.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) {
        return false;
    }
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string WorkFolderPath() {
    const std::string temp = EnvironmentValue("TEMP");
    if (!temp.empty()) {
        return temp + "/tarnok/";
    }
    std::string cache = EnvironmentValue("XDG_CACHE_HOME");
    if (cache.empty()) {
        cache = EnvironmentValue("HOME") + "/.cache";
    }
    return cache + "/tarnok/";
}

std::string PrepareWorkFolder(const std::string& workFolder) {
    std::string folder = workFolder;
    // Trailing slashes are stripped so that lstat sees a symbolic link as a link; with a trailing
    // slash it would follow the link. A lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const std::string quoted = "\"" + folder + "\"";
    // Its stream file goes to the tools unquoted, and the other files in quotes; mplayer reads a
    // comma in its WAV file's name as the end of its audio output's name.
    if (folder.find_first_of(" \t\",") != std::string::npos) {
        return "The work folder " + quoted +
               " holds a blank, a comma or a double quote, which the tools cannot be given; set "
               "TEMP to another folder.";
    }
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0) {
        // Only the scratch folder itself is made under TEMP; the cache folder may not exist yet.
        const size_t slash = folder.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : folder.substr(0, slash);
        // Missing parents are created only for the cache location; under TEMP the parent must
        // already exist.
        if (EnvironmentValue("TEMP").empty() && !parent.empty() && !MakeFolders(parent)) {
            return "Cannot create the work folder " + quoted + ". " + std::strerror(errno);
        }
        // Another run starting at the same moment may make it first; its checks below still hold.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return "Cannot create the work folder " + quoted + ". " + std::strerror(errno);
        }
        // A second lstat fills info for the folder just made, so the checks below apply to it as
        // well.
        if (lstat(folder.c_str(), &info) != 0) {
            return "Cannot create the work folder " + quoted + ". " + std::strerror(errno);
        }
    }
    if (S_ISLNK(info.st_mode)) {
        return "The work folder " + quoted + " is a symbolic link and is not used.";
    }
    if (!S_ISDIR(info.st_mode)) {
        return "The work folder " + quoted + " is not a folder.";
    }
    if (info.st_uid != geteuid()) {
        return "The work folder " + quoted + " belongs to another user and is not used.";
    }
    // Any group or other permission bit leads to a chmod; 0755 becomes 0700.
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        return "The work folder " + quoted + " cannot be made private. " + std::strerror(errno);
    }
    return {};
}

WorkFolderLock::~WorkFolderLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string WorkFolderLock::Take(const std::string& workFolder) {
    const std::string path = workFolder + "run.lock";
    // O_NOFOLLOW refuses a symbolic link named run.lock, and O_CLOEXEC keeps the descriptor out of
    // the tools the run starts.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return "Cannot lock the work folder \"" + workFolder + "\". " + std::strerror(errno);
    }
    // LOCK_NB makes a lock held by another run fail at once with EWOULDBLOCK instead of waiting.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first, because close may change it.
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) {
            return "Another Quintaro run is using the work folder \"" + workFolder +
                   "\"; start again when it has ended.";
        }
        return "Cannot lock the work folder \"" + workFolder + "\". " + std::strerror(error);
    }
    // The descriptor stays open for the object's whole life; the destructor closes it, which
    // releases the lock.
    fd_ = fd;
    return {};
}

void CleanupList::Add(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        // Each file is checked against everything already listed, including earlier entries from
        // this same call, so duplicates are dropped and the first order is kept.
        if (!Names(file)) {
            files_.push_back(file);
        }
    }
}

bool CleanupList::Names(const std::string& file) const {
    return std::find(files_.begin(), files_.end(), file) != files_.end();
}
