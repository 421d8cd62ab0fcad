#include "tools/merge/Mp4Tracks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace adapter {
namespace {

// A movie box of a few hours' film is a few megabytes; past this it is not one we wrote.
constexpr uint64_t kLargestMovie = 64ull << 20;

uint64_t Big(std::string_view bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

struct Box {
    std::string type;
    std::string_view body;
};

// The boxes side by side in bytes; nothing when one runs past the end or is shorter than its
// own header.
std::optional<std::vector<Box>> Boxes(std::string_view bytes) {
    std::vector<Box> boxes;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t left = bytes.size() - at;
        if (left < 8) {
            return std::nullopt;
        }
        uint64_t size = Big(bytes, at, 4);
        size_t header = 8;
        if (size == 1) {
            if (left < 16) {
                return std::nullopt;
            }
            size = Big(bytes, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = left;
        }
        if (size < header || size > left) {
            return std::nullopt;
        }
        boxes.push_back({std::string(bytes.substr(at + 4, 4)),
                         bytes.substr(at + header, static_cast<size_t>(size) - header)});
        at += static_cast<size_t>(size);
    }
    return boxes;
}

const Box* Find(const std::vector<Box>& boxes, std::string_view type) {
    for (const Box& box : boxes) {
        if (box.type == type) {
            return &box;
        }
    }
    return nullptr;
}

// The box at a path of container boxes under these, e.g. {"mdia", "minf", "stbl"}.
std::optional<std::vector<Box>> Inside(const std::vector<Box>& boxes,
                                       std::initializer_list<std::string_view> path) {
    std::optional<std::vector<Box>> level = boxes;
    for (std::string_view type : path) {
        const Box* box = Find(*level, type);
        if (box == nullptr) {
            return std::nullopt;
        }
        level = Boxes(box->body);
        if (!level) {
            return std::nullopt;
        }
    }
    return level;
}

struct Timing {
    uint64_t scale = 0;
    uint64_t duration = 0;
    bool known = false;  // all ones: the writer did not know
};

// mvhd and mdhd alike: version, then creation and change times, the scale and the duration.
std::optional<Timing> HeaderTiming(std::string_view body) {
    if (body.size() < 4) {
        return std::nullopt;
    }
    const bool wide = body[0] == 1;
    const size_t at = wide ? 4 + 16 : 4 + 8;
    const size_t width = wide ? 8 : 4;
    if (body.size() < at + 4 + width) {
        return std::nullopt;
    }
    Timing timing;
    timing.scale = Big(body, at, 4);
    timing.duration = Big(body, at + 4, width);
    timing.known = timing.duration != (wide ? UINT64_MAX : UINT32_MAX);
    return timing;
}

struct Edits {
    bool readable = true;
    std::optional<uint64_t> length;  // in the movie's scale; nothing without edits showing media
};

// The length the edits that show media give.
Edits EditedLength(const std::vector<Box>& track) {
    const std::optional<std::vector<Box>> edits = Inside(track, {"edts"});
    const Box* list = edits ? Find(*edits, "elst") : nullptr;
    if (list == nullptr) {
        return {};
    }
    const std::string_view body = list->body;
    const bool wide = !body.empty() && body[0] == 1;
    const size_t entry = wide ? 20 : 12;
    if (body.size() < 8 || Big(body, 4, 4) > (body.size() - 8) / entry) {
        return {false, std::nullopt};
    }
    const uint64_t count = Big(body, 4, 4);
    uint64_t length = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = 8 + static_cast<size_t>(i) * entry;
        const uint64_t duration = Big(body, at, wide ? 8 : 4);
        const uint64_t mediaTime = Big(body, at + (wide ? 8 : 4), wide ? 8 : 4);
        const bool pause = mediaTime == (wide ? UINT64_MAX : UINT32_MAX);  // -1
        if (!pause && duration <= UINT64_MAX - length) {
            length += duration;
        }
    }
    return {true, length > 0 ? std::optional<uint64_t>(length) : std::nullopt};
}

std::optional<Mp4Track> Track(std::string_view body, const std::optional<Timing>& movie) {
    const std::optional<std::vector<Box>> track = Boxes(body);
    const std::optional<std::vector<Box>> media = track ? Inside(*track, {"mdia"}) : std::nullopt;
    const Box* mediaHeader = media ? Find(*media, "mdhd") : nullptr;
    const Box* handler = media ? Find(*media, "hdlr") : nullptr;
    if (mediaHeader == nullptr || handler == nullptr || handler->body.size() < 12) {
        return std::nullopt;
    }
    const std::optional<Timing> timing = HeaderTiming(mediaHeader->body);
    const std::optional<std::vector<Box>> table = Inside(*media, {"minf", "stbl"});
    const Box* descriptions = table ? Find(*table, "stsd") : nullptr;
    if (!timing || timing->scale == 0 || descriptions == nullptr ||
        descriptions->body.size() < 16 || Big(descriptions->body, 4, 4) == 0) {
        return std::nullopt;
    }
    Mp4Track result;
    result.handler = std::string(handler->body.substr(8, 4));
    result.format = std::string(descriptions->body.substr(12, 4));
    if (const Box* sizes = Find(*table, "stsz"); sizes != nullptr && sizes->body.size() >= 12) {
        result.samples = static_cast<long>(Big(sizes->body, 8, 4));
    }
    const Edits edits = EditedLength(*track);
    if (!edits.readable) {
        return std::nullopt;
    }
    if (edits.length) {
        if (!movie || movie->scale == 0) {
            return std::nullopt;
        }
        result.seconds = static_cast<double>(*edits.length) / static_cast<double>(movie->scale);
    } else if (timing->known) {
        result.seconds = static_cast<double>(timing->duration) / static_cast<double>(timing->scale);
    }
    return result;
}

}  // namespace

std::optional<std::vector<Mp4Track>> ParseMp4Movie(std::string_view movie) {
    const std::optional<std::vector<Box>> boxes = Boxes(movie);
    if (!boxes) {
        return std::nullopt;
    }
    const Box* header = Find(*boxes, "mvhd");
    const std::optional<Timing> timing =
        header ? HeaderTiming(header->body) : std::optional<Timing>();
    std::vector<Mp4Track> tracks;
    for (const Box& box : *boxes) {
        if (box.type != "trak") {
            continue;
        }
        std::optional<Mp4Track> track = Track(box.body, timing);
        if (!track) {
            return std::nullopt;
        }
        tracks.push_back(std::move(*track));
    }
    return tracks;
}

std::optional<std::vector<Mp4Track>> ReadMp4Tracks(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::vector<Mp4Track>> tracks;
    struct stat info;
    uint64_t at = 0;
    const uint64_t end = fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    // A file we wrote has a handful of top-level boxes; a bound keeps a hostile one short.
    for (int boxes = 0; boxes < 1000 && end - at >= 8; ++boxes) {
        char head[16];
        const ssize_t got = pread(fd, head, sizeof head, static_cast<off_t>(at));
        if (got < 8) {
            break;
        }
        const std::string_view bytes(head, static_cast<size_t>(got));
        uint64_t size = Big(bytes, 0, 4);
        uint64_t header = 8;
        if (size == 1) {
            if (got < 16) {
                break;
            }
            size = Big(bytes, 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || size > end - at) {
            break;
        }
        if (bytes.substr(4, 4) == "moov") {
            const uint64_t length = size - header;
            if (length > kLargestMovie) {
                break;
            }
            std::string movie(static_cast<size_t>(length), '\0');
            if (pread(fd, movie.data(), movie.size(), static_cast<off_t>(at + header)) ==
                static_cast<ssize_t>(movie.size())) {
                tracks = ParseMp4Movie(movie);
            }
            break;
        }
        at += size;
    }
    close(fd);
    return tracks;
}

}  // namespace adapter
