/*
 * Reads an MP4's tracks from its movie box by splitting each level's payload into child boxes and
 * descending each trak through mdia, minf and stbl. Any level that does not split into whole boxes
 * fails the whole parse. A track's length comes from its edit list, measured in the movie header's
 * scale, or else from its media header's own duration and scale.
 */
#include "tools/merge/Mp4Tracks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "tools/common/Mp4Boxes.h"

namespace adapter {
namespace {

// The boxes side by side in bytes; nothing when one does not fit.
std::optional<std::vector<Mp4Box>> Boxes(std::string_view bytes) {
    bool whole = false;
    std::vector<Mp4Box> boxes = Mp4BoxesIn(bytes, &whole);
    if (!whole) {
        return std::nullopt;
    }
    return boxes;
}

// Only the first box of a type counts. The pointer aims into boxes, so it is valid only while that
// vector lives.
const Mp4Box* Find(const std::vector<Mp4Box>& boxes, std::string_view type) {
    for (const Mp4Box& box : boxes) {
        if (box.type == type) {
            return &box;
        }
    }
    return nullptr;
}

// The box at a path of container boxes under these, e.g. {"mdia", "minf", "stbl"}.
std::optional<std::vector<Mp4Box>> Inside(const std::vector<Mp4Box>& boxes,
                                          std::initializer_list<std::string_view> path) {
    // An empty path returns a copy of boxes. Each step replaces level with the found box's
    // children, so a missing or malformed box at any depth gives nothing.
    std::optional<std::vector<Mp4Box>> level = boxes;
    for (std::string_view type : path) {
        const Mp4Box* box = Find(*level, type);
        if (box == nullptr) {
            return std::nullopt;
        }
        level = Boxes(box->payload);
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
    // Version 1 has 64-bit creation and change times and duration. For example, version 0 puts the
    // scale at byte 12 and needs 20 bytes, while version 1 puts it at 20 and needs 32.
    const bool wide = body[0] == 1;
    const size_t at = wide ? 4 + 16 : 4 + 8;
    const size_t width = wide ? 8 : 4;
    if (body.size() < at + 4 + width) {
        return std::nullopt;
    }
    Timing timing;
    timing.scale = BigEndian(body, at, 4);
    timing.duration = BigEndian(body, at + 4, width);
    timing.known = timing.duration != (wide ? UINT64_MAX : UINT32_MAX);
    return timing;
}

// readable is false when an edit list's entry count overruns its payload, which rejects the track.
// readable with no length means there is no edit list or none that shows media.
struct Edits {
    bool readable = true;
    std::optional<uint64_t> length;  // in the movie's scale; nothing without edits showing media
};

// The length the edits that show media give.
Edits EditedLength(const std::vector<Mp4Box>& track) {
    const std::optional<std::vector<Mp4Box>> edits = Inside(track, {"edts"});
    const Mp4Box* list = edits ? Find(*edits, "elst") : nullptr;
    if (list == nullptr) {
        return {};
    }
    const std::string_view body = list->payload;
    // A version 1 entry is an 8-byte duration, an 8-byte media time and a 4-byte rate (20 bytes).
    // Version 0 uses 4, 4 and 4 (12).
    const bool wide = !body.empty() && body[0] == 1;
    const size_t entry = wide ? 20 : 12;
    // The count is checked by dividing, so a huge count cannot overflow a multiplication. For
    // example, 32 payload bytes hold two version 0 entries, so a count of 3 is unreadable.
    if (body.size() < 8 || BigEndian(body, 4, 4) > (body.size() - 8) / entry) {
        return {false, std::nullopt};
    }
    const uint64_t count = BigEndian(body, 4, 4);
    uint64_t length = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = 8 + static_cast<size_t>(i) * entry;
        const uint64_t duration = BigEndian(body, at, wide ? 8 : 4);
        const uint64_t mediaTime = BigEndian(body, at + (wide ? 8 : 4), wide ? 8 : 4);
        const bool pause = mediaTime == (wide ? UINT64_MAX : UINT32_MAX);  // -1
        if (!pause && duration <= UINT64_MAX - length) {
            length += duration;
        }
    }
    // Edits that add up to zero count as no length, so the media's own duration is used instead.
    return {true, length > 0 ? std::optional<uint64_t>(length) : std::nullopt};
}

std::optional<Mp4Track> Track(std::string_view body, const std::optional<Timing>& movie) {
    const std::optional<std::vector<Mp4Box>> track = Boxes(body);
    const std::optional<std::vector<Mp4Box>> media =
        track ? Inside(*track, {"mdia"}) : std::nullopt;
    const Mp4Box* mediaHeader = media ? Find(*media, "mdhd") : nullptr;
    const Mp4Box* handler = media ? Find(*media, "hdlr") : nullptr;
    // The handler type follows 4 bytes of version and flags and 4 of pre-defined, at bytes 8 to
    // 12.
    if (mediaHeader == nullptr || handler == nullptr || handler->payload.size() < 12) {
        return std::nullopt;
    }
    const std::optional<Timing> timing = HeaderTiming(mediaHeader->payload);
    const std::optional<std::vector<Mp4Box>> table = Inside(*media, {"minf", "stbl"});
    const Mp4Box* descriptions = table ? Find(*table, "stsd") : nullptr;
    // The first stsd entry starts at byte 8 with its size, so its format code is bytes 12 to 16. A
    // zero entry count or a media scale of zero rejects the track.
    if (!timing || timing->scale == 0 || descriptions == nullptr ||
        descriptions->payload.size() < 16 || BigEndian(descriptions->payload, 4, 4) == 0) {
        return std::nullopt;
    }
    Mp4Track result;
    result.handler = std::string(handler->payload.substr(8, 4));
    result.format = std::string(descriptions->payload.substr(12, 4));
    // The stsz sample count follows version, flags and the default sample size, at byte 8. Without
    // stsz, samples stay 0.
    if (const Mp4Box* sizes = Find(*table, "stsz");
        sizes != nullptr && sizes->payload.size() >= 12) {
        result.samples = static_cast<long>(BigEndian(sizes->payload, 8, 4));
    }
    const Edits edits = EditedLength(*track);
    if (!edits.readable) {
        return std::nullopt;
    }
    if (edits.length) {
        // Edit durations use the movie header's scale, so a track with edits needs a usable mvhd.
        // For example, 90000 at a scale of 1000 gives 90 seconds.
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
    const std::optional<std::vector<Mp4Box>> boxes = Boxes(movie);
    if (!boxes) {
        return std::nullopt;
    }
    const Mp4Box* header = Find(*boxes, "mvhd");
    const std::optional<Timing> timing =
        header ? HeaderTiming(header->payload) : std::optional<Timing>();
    std::vector<Mp4Track> tracks;
    // Boxes other than trak are ignored, and one unreadable trak fails the whole movie instead of
    // being dropped.
    for (const Mp4Box& box : *boxes) {
        if (box.type != "trak") {
            continue;
        }
        std::optional<Mp4Track> track = Track(box.payload, timing);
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
    struct stat info;
    std::optional<std::string> movie;
    // Only regular files are read, and the file's size is passed to ReadMovieBox. The descriptor
    // is closed before parsing either way.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        movie = ReadMovieBox(fd, static_cast<uint64_t>(info.st_size), {});
    }
    close(fd);
    return movie ? ParseMp4Movie(*movie) : std::nullopt;
}

}  // namespace adapter
