#pragma once

// The boxes an MP4 (ISO base media) file is made of, as the slots that read MP4s walk them: a
// box's size and type, then its payload, boxes nested in the payloads of container boxes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

// Reads size bytes at offset of the open file into `into`; false when the file ends first.
bool ReadAt(int fd, uint64_t offset, size_t size, std::string& into);

// The unsigned big-endian number of `width` bytes at `at`; the caller has checked the bounds.
uint64_t BigEndian(std::string_view bytes, size_t at, size_t width);

struct Mp4Box {
    std::string type;
    std::string_view payload;
};

// The boxes side by side in data, in order; stops at the first one that does not fit (one
// shorter than its own header or running past the end), and says so through *whole.
std::vector<Mp4Box> Mp4BoxesIn(std::string_view data, bool* whole = nullptr);

// The payload of the first box of that type in data.
std::optional<std::string_view> Mp4Child(std::string_view data, std::string_view type);

struct MovieBoxSearch {
    uint64_t largest = 64ull << 20;  // a larger movie box is not read
    int boxes = 1000;                // top-level boxes looked at, at most
    bool beforeMediaOnly = false;    // give up at the media data: an index after it may be gone
};

// The payload of the top-level movie box ("moov") of the open file, fileSize bytes long, when
// it lies whole in the file.
std::optional<std::string> ReadMovieBox(int fd, uint64_t fileSize, const MovieBoxSearch& search);

}  // namespace adapter
