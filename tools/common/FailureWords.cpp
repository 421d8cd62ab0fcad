/*
 * Builds the failure texts in the system's strerror words and checks free space.
 */
#include "tools/common/FailureWords.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace adapter {

bool FolderNearlyFull(const std::string& folder) {
    struct statvfs fs {};
    // Blocks free to unprivileged users times the fragment size, below 256 KiB; a failed statvfs
    // counts as not full.
    return statvfs(folder.c_str(), &fs) == 0 &&
           static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < 256 * 1024;
}

std::string NoSpaceLeft(const std::string& where) {
    return std::string(std::strerror(ENOSPC)) + " (" + where + ")";
}

std::string WriteFailed(const std::string& path, int error) {
    return error == ENOSPC ? NoSpaceLeft(path) : path + ": " + std::strerror(error);
}

std::string Unreadable(const std::string& what, const std::string& why) {
    return "cannot read " + what + ": " + why;
}

}  // namespace adapter
