/*
 * Builds a file under a temporary identity and gives it the target name only in Commit. Create
 * opens an unnamed O_TMPFILE in the target folder; when the file system refuses, it uses a hidden
 * mkostemp name registered with SetStopCleanup. Write gathers data in a 64 KiB buffer that Flush
 * drains, and WriteAt flushes first and then patches in place. Commit fsyncs, names the file by
 * linkat or rename, closes it and syncs the folder. The first failure is kept in error_, and after
 * it Write, WriteAt and Commit return false; Abandon, also run by the destructor, closes the
 * descriptor and unlinks any temporary name.
 */
#include "tools/common/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipeline/Paths.h"
#include "tools/common/AdapterLife.h"

namespace adapter {

namespace {

constexpr size_t kBufferSize = 1 << 16;

}  // namespace

OutputFile::~OutputFile() {
    Abandon();
}

// Only the first message is kept, so error() reports the root cause rather than a later follow-on
// failure. Returning false lets callers write `return Fail(...)`.
bool OutputFile::Fail(const std::string& what, int error) {
    if (error_.empty()) {
        error_ = what + " " + path_ + ": " + std::strerror(error);
    }
    return false;
}

bool OutputFile::Create(const std::string& path) {
    path_ = path;
    const std::string folder = FolderOf(path);
    struct stat st {};
    // A folder at the target path is refused up front with EISDIR, before any data is written.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return Fail("cannot write", EISDIR);
    }
    // O_TMPFILE is opened on the folder itself; the file has no name until Commit links one.
    fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    // These errors mean that unnamed files are unsupported here. Any other error, such as EACCES,
    // skips the fallback and fails below.
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: a hidden name beside the target, removed on failure or stop.
        tempPath_ = (folder == "/" ? "" : folder) + "/." + FileNameOf(path) + ".XXXXXX";
        // mkostemp rewrites the XXXXXX in place, which is why tempPath_.data() is passed;
        // tempPath_ then holds the real name.
        fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            SetStopCleanup(tempPath_.c_str());
        } else {
            tempPath_.clear();
        }
    }
    if (fd_ < 0) {
        return Fail("cannot create", errno);
    }
    // The file takes the permissions a new file gets from the user's umask.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    buffer_.reserve(kBufferSize);
    return true;
}

// Retries on EINTR and treats a zero-byte write as ENOSPC so the loop cannot spin. The buffer is
// cleared only when all of it was written.
bool OutputFile::Flush() {
    const char* p = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
        const ssize_t n = write(fd_, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Fail("cannot write", errno);
        }
        if (n == 0) {
            return Fail("cannot write", ENOSPC);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
}

bool OutputFile::Write(const void* data, size_t size) {
    if (fd_ < 0 || !error_.empty()) {
        return false;
    }
    // size_ counts every byte handed to Write, buffered or not, so it is the file's logical end.
    size_ += size;
    // When the new data would overflow the buffer, the pending bytes go out first.
    if (buffer_.size() + size > kBufferSize && !Flush()) {
        return false;
    }
    // A block of 64 KiB or more is written at once rather than kept: for 100 KiB, the old contents
    // are flushed, then the block is copied in and flushed.
    if (size >= kBufferSize) {
        buffer_.assign(static_cast<const char*>(data), size);
        return Flush();
    }
    buffer_.append(static_cast<const char*>(data), size);
    return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
    // Flushing first sends every pending byte to the file before the patch, so a patch into that
    // region is not overwritten later. pwrite leaves the file offset alone, so later Writes still
    // append.
    if (fd_ < 0 || !error_.empty() || !Flush()) {
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return Fail("cannot write", n < 0 ? errno : ENOSPC);
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool OutputFile::Commit() {
    if (fd_ < 0 || !error_.empty() || !Flush()) {
        return false;
    }
    // The data reaches the disk before any name points to it.
    if (fsync(fd_) != 0) {
        return Fail("cannot write", errno);
    }
    if (tempPath_.empty()) {
        // An unnamed file gets its name by a link; an existing target is replaced by a rename
        // from a second, hidden name.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        // Linking /proc/self/fd/N with AT_SYMLINK_FOLLOW names the unnamed file; when the target
        // already exists this fails with EEXIST.
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST) {
                return Fail("cannot write", errno);
            }
            const std::string folder = FolderOf(path_);
            std::string hidden;
            // Tries up to 100 hidden names built from the pid and the attempt number. The one that
            // links is then renamed over the target below.
            for (int attempt = 0; attempt < 100; ++attempt) {
                hidden = (folder == "/" ? "" : folder) + "/." + FileNameOf(path_) + "." +
                         std::to_string(getpid()) + "." + std::to_string(attempt);
                if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) ==
                    0) {
                    break;
                }
                if (errno != EEXIST) {
                    return Fail("cannot write", errno);
                }
                hidden.clear();
            }
            if (hidden.empty()) {
                return Fail("cannot write", EEXIST);
            }
            tempPath_ = hidden;
            // Registered so that a stop before the rename removes the hidden name.
            SetStopCleanup(tempPath_.c_str());
        }
    }
    if (!tempPath_.empty()) {
        // rename replaces an existing target in a single step.
        if (rename(tempPath_.c_str(), path_.c_str()) != 0) {
            return Fail("cannot write", errno);
        }
        SetStopCleanup(nullptr);
        tempPath_.clear();
    }
    // fd_ is cleared before close, so Abandon never closes the descriptor again, whatever close
    // returns.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        const int error = errno;
        // The file already carries the target name, so it is removed rather than left possibly
        // incomplete.
        unlink(path_.c_str());
        return Fail("cannot write", error);
    }
    // The name itself must last too.
    const int dir = open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void OutputFile::Abandon() {
    // After Commit both fd_ and tempPath_ are already reset, so this does nothing.
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        SetStopCleanup(nullptr);
        tempPath_.clear();
    }
}

}  // namespace adapter
