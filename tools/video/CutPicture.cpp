/*
 * Finds, in an MP4 whose index precedes its media, the H.264 or HEVC NAL unit that the file's end
 * cuts, and builds the ffmpeg input that reads the file with that unit's length field rewritten.
 * FindCutPicture reads the movie box, and FindVideoTrack picks the first video track with its
 * length-prefix size and sample tables. CutSample then walks those tables in file order to the
 * sample that straddles the end, and the NAL units inside it are stepped through by their length
 * fields. CorrectedField and CorrectedInput splice a replacement field between the two parts of
 * the file. The VideoTrack views point into the index string, which must outlive them.
 */
#include "tools/video/CutPicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "tools/common/Mp4Boxes.h"

namespace adapter {

namespace {

// An index larger than this is no phone clip's; it is not read.
constexpr uint64_t kMaxIndexBytes = 256ull << 20;

// The sample tables are views into the index text; lengthSize is the bytes of each NAL unit's
// length prefix.
struct VideoTrack {
    int lengthSize = 0;
    std::string_view sizes;    // stsz payload
    std::string_view chunks;   // stsc payload
    std::string_view offsets;  // stco or co64 payload
    bool wideOffsets = false;
};

// The first video track in H.264 or HEVC with length-prefixed NAL units.
std::optional<VideoTrack> FindVideoTrack(std::string_view index) {
    for (const Mp4Box& trak : Mp4BoxesIn(index)) {
        if (trak.type != "trak") {
            continue;
        }
        const auto mdia = Mp4Child(trak.payload, "mdia");
        const auto hdlr = mdia ? Mp4Child(*mdia, "hdlr") : std::nullopt;
        // hdlr is a full box: version and flags, 4 reserved bytes, then the handler type at offset
        // 8.
        if (!hdlr || hdlr->size() < 12 || hdlr->substr(8, 4) != "vide") {
            continue;
        }
        const auto minf = Mp4Child(*mdia, "minf");
        const auto stbl = minf ? Mp4Child(*minf, "stbl") : std::nullopt;
        const auto stsd = stbl ? Mp4Child(*stbl, "stsd") : std::nullopt;
        // Only the first video track is tried; a broken one ends the search rather than letting a
        // later track be taken.
        if (!stsd || stsd->size() < 8) {
            return std::nullopt;
        }
        // stsd's first 8 bytes are version, flags and the entry count; the sample entries follow.
        const std::vector<Mp4Box> entries = Mp4BoxesIn(stsd->substr(8));
        // A visual sample entry's own fields take 78 bytes before its boxes.
        if (entries.empty() || entries[0].payload.size() < 78) {
            return std::nullopt;
        }
        const std::string& codec = entries[0].type;
        const std::string_view inner = entries[0].payload.substr(78);
        VideoTrack track;
        if (codec == "avc1" || codec == "avc3") {
            const auto avcC = Mp4Child(inner, "avcC");
            if (!avcC || avcC->size() < 5) {
                return std::nullopt;
            }
            // avcC's fifth byte holds the length size minus one in its low two bits, so 0xFF gives
            // 4.
            track.lengthSize = (static_cast<unsigned char>((*avcC)[4]) & 3) + 1;
        } else if (codec == "hvc1" || codec == "hev1") {
            const auto hvcC = Mp4Child(inner, "hvcC");
            if (!hvcC || hvcC->size() < 22) {
                return std::nullopt;
            }
            // In hvcC the same two bits sit in byte 21.
            track.lengthSize = (static_cast<unsigned char>((*hvcC)[21]) & 3) + 1;
        } else {
            return std::nullopt;
        }
        const auto stsz = Mp4Child(*stbl, "stsz");
        const auto stsc = Mp4Child(*stbl, "stsc");
        auto offsets = Mp4Child(*stbl, "stco");
        if (!offsets) {
            // wideOffsets matters only once one of the two tables was found; with neither, the
            // check below refuses the track.
            offsets = Mp4Child(*stbl, "co64");
            track.wideOffsets = true;
        }
        // Each table must hold at least its header, and a 3-byte length prefix is refused.
        if (!stsz || !stsc || !offsets || stsz->size() < 12 || stsc->size() < 8 ||
            offsets->size() < 8 || track.lengthSize == 3) {
            return std::nullopt;
        }
        track.sizes = *stsz;
        track.chunks = *stsc;
        track.offsets = *offsets;
        return track;
    }
    return std::nullopt;
}

// Where the sample that the file's end cuts starts, and its size.
std::optional<std::pair<uint64_t, uint64_t>> CutSample(const VideoTrack& track, uint64_t fileSize) {
    // A nonzero size here is every sample's size, and then there is no per-sample list to check.
    const uint64_t fixedSize = BigEndian(track.sizes, 4, 4);
    const uint64_t samples = BigEndian(track.sizes, 8, 4);
    if (fixedSize == 0 && track.sizes.size() < 12 + samples * 4) {
        return std::nullopt;
    }
    const uint64_t chunkCount = BigEndian(track.offsets, 4, 4);
    const size_t offsetSize = track.wideOffsets ? 8 : 4;
    if (track.offsets.size() < 8 + chunkCount * offsetSize) {
        return std::nullopt;
    }
    const uint64_t runs = BigEndian(track.chunks, 4, 4);
    if (track.chunks.size() < 8 + runs * 12) {
        return std::nullopt;
    }
    uint64_t sample = 0;
    for (uint64_t run = 0; run < runs && sample < samples; ++run) {
        const uint64_t first = BigEndian(track.chunks, 8 + run * 12, 4);
        const uint64_t perChunk = BigEndian(track.chunks, 8 + run * 12 + 4, 4);
        // A run covers chunks from its first to the next run's first minus one; the last run
        // reaches the final chunk. Chunks count from 1, so first == 0 is refused.
        const uint64_t last =
            run + 1 < runs ? BigEndian(track.chunks, 8 + (run + 1) * 12, 4) - 1 : chunkCount;
        if (first == 0 || last > chunkCount) {
            return std::nullopt;
        }
        for (uint64_t chunk = first; chunk <= last && sample < samples; ++chunk) {
            uint64_t at = BigEndian(track.offsets, 8 + (chunk - 1) * offsetSize, offsetSize);
            // A chunk's samples lie back to back from the chunk's offset.
            for (uint64_t i = 0; i < perChunk && sample < samples; ++i, ++sample) {
                const uint64_t size =
                    fixedSize ? fixedSize : BigEndian(track.sizes, 12 + sample * 4, 4);
                // Example: a 1000-byte file with a 200-byte sample at 900: 900 < 1000 and 1100 >
                // 1000, so (900, 200) is returned. A sample wholly past the end is skipped.
                if (at < fileSize && at + size > fileSize) {
                    return std::make_pair(at, size);
                }
                at += size;
            }
        }
    }
    // No sample straddles the end: the file is whole, or cut between samples.
    return std::nullopt;
}

}  // namespace

std::optional<CutPicture> FindCutPicture(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info;
    std::optional<CutPicture> found;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
        // An MP4's index is among its first few boxes, other files are not walked through; only
        // an index at the start is of use, as one at the end of a cut file is gone.
        const std::optional<std::string> index = ReadMovieBox(
            fd, fileSize, {.largest = kMaxIndexBytes, .boxes = 64, .beforeMediaOnly = true});
        const std::optional<VideoTrack> track = index ? FindVideoTrack(*index) : std::nullopt;
        const auto sample = track ? CutSample(*track, fileSize) : std::nullopt;
        if (sample) {
            // The NAL units up to the cut: the one it goes through gets the length that is left.
            const uint64_t fieldSize = static_cast<uint64_t>(track->lengthSize);
            uint64_t at = sample->first;
            std::string field;
            // A whole length field plus at least one byte after it must be in the file; a cut
            // inside a field finds nothing.
            while (at + fieldSize < fileSize && ReadAt(fd, at, track->lengthSize, field)) {
                const uint64_t length = BigEndian(field, 0, track->lengthSize);
                // Example: a 4-byte field at 950 in a 1000-byte file claiming 300 bytes: 954 + 300
                // > 1000, so the length becomes 1000 - 950 - 4 = 46.
                if (at + fieldSize + length > fileSize) {
                    found = CutPicture{at, track->lengthSize, fileSize - at - fieldSize};
                    break;
                }
                at += fieldSize + length;
            }
        }
    }
    close(fd);
    return found;
}

std::string CorrectedField(const CutPicture& cut) {
    std::string field;
    // Most significant byte first: length 46 in a 4-byte field gives 00 00 00 2E.
    for (int i = cut.lengthSize - 1; i >= 0; --i) {
        field += static_cast<char>((cut.length >> (8 * i)) & 0xff);
    }
    return field;
}

std::optional<std::string> CorrectedInput(const std::string& path, const CutPicture& cut,
                                          const std::string& fieldFile) {
    // "|" separates the concat protocol's parts, ",," ends subfile's options.
    for (const std::string& part : {path, fieldFile}) {
        // Only absolute, non-empty paths free of both separators are accepted.
        if (part.find('|') != std::string::npos || part.find(",,") != std::string::npos ||
            part.empty() || part[0] != '/') {
            return std::nullopt;
        }
    }
    // The replacement is as long as the old field, so every offset in the file's index still
    // points at its sample. Example: lengthOffset 950 and lengthSize 4 give path's bytes up to
    // 950, the field file, then path from 954 on.
    const uint64_t after = cut.lengthOffset + static_cast<uint64_t>(cut.lengthSize);
    return "concat:subfile,,start,0,end," + std::to_string(cut.lengthOffset) + ",,:" + path +
           "|file:" + fieldFile + "|subfile,,start," + std::to_string(after) + ",end,0,,:" + path;
}

}  // namespace adapter
