/*
 * Walks the box structure of MP4 data. ReadAt fetches exact byte ranges from a file with pread,
 * BigEndian decodes the size fields, Mp4BoxesIn splits an in-memory buffer into sibling boxes, and
 * Mp4Child picks one of those boxes by its type. The payload views point into the buffer passed
 * in, so they stay valid only while that buffer lives. ReadMovieBox applies the same header rules
 * to a file on disk: it reads only box headers until it reaches "moov", then loads that payload
 * into a string.
 */
#include "tools/common/Mp4Boxes.h"

#include <unistd.h>

namespace adapter {
// Loops because pread can return fewer bytes than asked for. A return of 0 (end of file) or an
// error gives false, and `into` is then resized but only partly filled.
bool ReadAt(int fd, uint64_t offset, size_t size, std::string& into) {
    into.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n =
            pread(fd, into.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

uint64_t BigEndian(std::string_view bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        // Each byte shifts the earlier ones up by eight bits: bytes 00 00 01 0A with width 4 give
        // 266.
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::vector<Mp4Box> Mp4BoxesIn(std::string_view data, bool* whole) {
    std::vector<Mp4Box> boxes;
    size_t at = 0;
    // Eight bytes is the smallest header (a 32-bit size plus a four-character type). A shorter
    // tail ends the walk and leaves *whole false.
    while (data.size() - at >= 8) {
        uint64_t size = BigEndian(data, at, 4);
        size_t header = 8;
        // A size of 1 means a 64-bit size follows the type, so the header is 16 bytes; a size of 0
        // means the box runs to the end of data.
        if (size == 1) {
            if (data.size() - at < 16) {
                break;
            }
            size = BigEndian(data, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = data.size() - at;
        }
        // With 20 bytes left, a declared size of 24 stops the walk here, and `at` stays at the
        // start of that box.
        if (size < header || size > data.size() - at) {
            break;
        }
        // The payload is a view into data, not a copy.
        boxes.push_back({std::string(data.substr(at + 4, 4)),
                         data.substr(at + header, static_cast<size_t>(size) - header)});
        at += static_cast<size_t>(size);
    }
    if (whole != nullptr) {
        *whole = at == data.size();
    }
    return boxes;
}

std::optional<std::string_view> Mp4Child(std::string_view data, std::string_view type) {
    // Only the boxes directly in data are searched, not nested ones, and the first match wins.
    for (const Mp4Box& box : Mp4BoxesIn(data)) {
        if (box.type == type) {
            return box.payload;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ReadMovieBox(int fd, uint64_t fileSize, const MovieBoxSearch& search) {
    uint64_t at = 0;
    std::string header;
    for (int boxes = 0; boxes < search.boxes && at + 8 <= fileSize; ++boxes) {
        // Reads 16 bytes when that many remain, so a 64-bit size is at hand. With fewer left only
        // 8 are read, and a size field of 1 then stays 1 and fails the check below.
        if (!ReadAt(fd, at, 16 <= fileSize - at ? 16 : 8, header)) {
            return std::nullopt;
        }
        uint64_t size = BigEndian(header, 0, 4);
        uint64_t headerSize = 8;
        if (size == 1 && header.size() == 16) {
            size = BigEndian(header, 8, 8);
            headerSize = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < headerSize || size > fileSize - at) {
            return std::nullopt;
        }
        if (header.compare(4, 4, "moov") == 0) {
            // The limit is checked before the payload is allocated or read.
            if (size - headerSize > search.largest) {
                return std::nullopt;
            }
            std::string movie;
            if (!ReadAt(fd, at + headerSize, static_cast<size_t>(size - headerSize), movie)) {
                return std::nullopt;
            }
            return movie;
        }
        if (search.beforeMediaOnly && header.compare(4, 4, "mdat") == 0) {
            return std::nullopt;
        }
        // The next top-level box starts right after this one; search.boxes bounds how many are
        // visited.
        at += size;
    }
    return std::nullopt;
}

}  // namespace adapter
