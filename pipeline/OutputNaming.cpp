/*
 * Picks and publishes a job's output name through FileLook, which wraps stat, open, link and
 * rename so that a test can give other answers. Claim checks a name against the run's written
 * outputs, the queued sources, the disk and other runs' ".part" files. It holds a free name by
 * creating its ".part" empty, or counts up numbered names. Publish later renames the part without
 * replacing, moving on to further numbered names while the name is taken. numberedBase_ and
 * nextNumber_ carry the count from Claim into Publish, so publishing goes on from the number Claim
 * reached.
 */
#include "pipeline/OutputNaming.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pipeline/Paths.h"

bool FileLook::Exists(const std::string& path) const {
    struct stat info;
    // lstat does not follow a link, so a dangling symlink still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

bool FileLook::SameFile(const std::string& a, const std::string& b) const {
    struct stat infoA, infoB;
    // stat follows links, and identity is device plus inode. A path missing on either side gives
    // false.
    return stat(a.c_str(), &infoA) == 0 && stat(b.c_str(), &infoB) == 0 &&
           infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

// Where the file system cannot refuse to replace, a hard link does the same; only where neither
// exists is there a moment between the look and the rename.
int FileLook::RenameWithoutReplacing(const std::string& from, const std::string& to) const {
    // RENAME_NOREPLACE fails with EEXIST when `to` exists. EINVAL or ENOSYS mean the file system
    // or kernel lacks the flag, so only those two fall through to the other ways.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // link fails with EEXIST when `to` exists. On success both names share the file, and removing
    // `from` leaves it under `to` only.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    // link failed for some other reason. A plain rename would replace an existing `to`, so the
    // name is looked for first.
    if (Exists(to)) {
        return EEXIST;
    }
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileLook::CreateNew(const std::string& path) const {
    // O_CREAT with O_EXCL fails with EEXIST when anything has the name, a symlink included, so the
    // check and the creation are one step.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    return 0;
}

void FileLook::RemoveIfEmpty(const std::string& path) const {
    struct stat info;
    // Only a regular, empty file is removed; a symlink, or a part a merge has written into, stays.
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
        unlink(path.c_str());
    }
}

OutputNaming::OutputNaming(const FileLook& files, const std::set<std::string>& written,
                           const std::vector<std::string>& queued,
                           const std::vector<std::string>& ownFiles, std::string extension)
    : files_(files),
      written_(written),
      queued_(queued),
      ownFiles_(ownFiles),
      extension_(std::move(extension)) {}

// Compared as files too: the output folder may be typed differently or reached through a link.
template <typename Paths>
bool OutputNaming::NamesAnyOf(const std::string& path, const Paths& paths) const {
    for (const std::string& other : paths) {
        // Exact text is tried first. SameFile matches only when both paths exist, so a name not
        // yet on disk matches only by its text.
        if (other == path || files_.SameFile(other, path)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> OutputNaming::Conflict(const std::string& path) const {
    const std::string name = FileNameOf(path);
    // The checks run in this order, and the message names the first reason found.
    if (NamesAnyOf(path, written_)) {
        return name + " was written earlier in this run";
    }
    if (NamesAnyOf(path, queued_)) {
        return name + " is queued as a source";
    }
    if (files_.Exists(path)) {
        return name + " already exists";
    }
    const std::string part = PartPath(path);
    // A leftover ".part" on the run's own clean-up list does not block the name.
    if (files_.Exists(part) && !NamesAnyOf(part, ownFiles_)) {
        return FileNameOf(part) + " already exists";
    }
    return std::nullopt;
}

// Conflict, and for a name the job is to write under, its ".part" taken meanwhile by another
// run. A ".part" of the run's own (a failed job's) is its own already.
std::optional<std::string> OutputNaming::Unavailable(const std::string& path, bool takePart) {
    std::optional<std::string> why = Conflict(path);
    const std::string part = PartPath(path);
    // No part is created when the name conflicts, when taking was not asked for, or when the part
    // already belongs to the run.
    if (why || !takePart || NamesAnyOf(part, ownFiles_)) {
        return why;
    }
    const int error = files_.CreateNew(part);
    if (error == EEXIST) {
        return FileNameOf(part) + " already exists";
    }
    // Any other failure to create it is the merge's to report.
    if (error == 0) {
        // This is recorded only on success, and success makes Claim return this very name. So
        // takenPart_ is the part of the name Claim returned.
        takenPart_ = part;
    }
    return std::nullopt;
}

std::string OutputNaming::Claim(const std::string& outputPath, std::vector<std::string>& notes) {
    return Claim(outputPath, 2, true, notes);
}

std::string OutputNaming::Claim(const std::string& outputPath, int firstNumber, bool takePart,
                                std::vector<std::string>& notes) {
    const std::optional<std::string> why = Unavailable(outputPath, takePart);
    if (!why) {
        return outputPath;
    }
    // Once numbering has started, its first base is kept. With base "a", a taken "a (2).mp4" moves
    // to "a (3).mp4", not "a (2) (2).mp4".
    const std::string base = numberedBase_.empty() ? WithoutExtension(outputPath) : numberedBase_;
    for (int number = firstNumber;; ++number) {
        const std::string candidate = base + " (" + std::to_string(number) + ")" + extension_;
        if (!Unavailable(candidate, takePart)) {
            // The note gives the reason the first name asked for was refused, not the reasons of
            // the numbered names skipped.
            notes.push_back("> " + *why + "; writing " + FileNameOf(candidate) + " instead.");
            numberedBase_ = base;
            nextNumber_ = number + 1;
            return candidate;
        }
    }
}

Published OutputNaming::Publish(const std::string& part, std::string outputPath,
                                std::vector<std::string>& notes) {
    // Each EEXIST moves on to the next free name without taking its part. After 100 tries the job
    // gives up with the last name tried.
    for (int tries = 0; tries < 100; ++tries) {
        const int error = files_.RenameWithoutReplacing(part, outputPath);
        if (error == 0) {
            return {outputPath, {}};
        }
        // Any error other than EEXIST ends publishing at once, with the system's text for it.
        if (error != EEXIST) {
            return {std::nullopt, "Cannot rename " + FileNameOf(part) + " to " +
                                      FileNameOf(outputPath) + ": " + std::strerror(error)};
        }
        // The part is being renamed; only its final name is looked for.
        outputPath = Claim(outputPath, nextNumber_, false, notes);
    }
    return {std::nullopt, "No free name for " + FileNameOf(outputPath)};
}

std::string PartPath(const std::string& outputPath) {
    // "out.mp4" gives "out.mp4.part".
    return outputPath + ".part";
}
