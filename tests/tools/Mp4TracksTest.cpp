/*
 * Builds minimal MP4 boxes byte by byte and checks what adapter::ParseMp4Movie reads from them:
 * which tracks there are, with their handler, format, sample count and length in seconds, and
 * which malformed inputs make it return nothing. Number writes big-endian integers, Box wraps a
 * body in its size and type, and Header, EditList and Track nest those into mvhd, mdhd, elst and
 * trak boxes. The second test writes real files with ffmpeg, with the movie box first and last,
 * and reads them through ReadMp4Tracks. It also checks that a copy cut inside its moov box, and a
 * path that does not exist, both give nothing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/ToolTestSupport.h"
#include "tools/merge/Mp4Tracks.h"

namespace {

using adapter::Mp4Track;

// Writes the low `bytes` bytes of value, most significant first, and drops any higher bits;
// Number(258, 2) gives 0x01 0x02, and Number(5, 4) gives 00 00 00 05.
std::string Number(uint64_t value, int bytes) {
    std::string text;
    for (int i = bytes - 1; i >= 0; --i) {
        text += static_cast<char>(value >> (8 * i) & 0xff);
    }
    return text;
}

// The size field counts the 8-byte header (4 bytes of size, 4 of type) as well as the body, so an
// empty body gives a size of 8; type is expected to be four characters.
std::string Box(const std::string& type, const std::string& body) {
    return Number(body.size() + 8, 4) + type + body;
}

// mvhd and mdhd: version 0 with 32-bit times, version 1 with 64-bit ones.
std::string Header(const std::string& type, uint64_t scale, uint64_t duration, bool wide = false) {
    // Version byte 1 with zero flags, then 16 zero bytes for the two 64-bit times, a 32-bit scale
    // and a 64-bit duration.
    if (wide) {
        return Box(type, std::string("\1\0\0\0", 4) + std::string(16, '\0') + Number(scale, 4) +
                             Number(duration, 8));
    }
    // Four bytes of version and flags plus two 32-bit times, all zero, then 32-bit scale and
    // duration.
    return Box(type, std::string(4 + 8, '\0') + Number(scale, 4) + Number(duration, 4));
}

// One elst entry: duration is counted in the movie's time scale and mediaTime in the track's own,
// with -1 marking an empty edit.
struct Edit {
    uint64_t duration;
    int64_t mediaTime;
};

std::string EditList(const std::vector<Edit>& edits) {
    // Version and flags, then the entry count, which the tests can make disagree with the entries
    // that follow.
    std::string body = std::string(4, '\0') + Number(edits.size(), 4);
    for (const Edit& edit : edits) {
        // The cast turns -1 into 0xffffffff; 0x10000 is a media rate of 1.0 in 16.16 fixed point.
        body += Number(edit.duration, 4) + Number(static_cast<uint32_t>(edit.mediaTime), 4) +
                Number(0x10000, 4);
    }
    return Box("edts", Box("elst", body));
}

// The edts box, if given, comes before mdia; hdlr puts the handler after 8 zero bytes; stbl holds
// one sample description of `format` and an stsz that lists `samples` sizes.
std::string Track(const std::string& handler, const std::string& format, uint64_t scale,
                  uint64_t duration, const std::string& edits = "", long samples = 10) {
    const std::string descriptions =
        Box("stsd", std::string(4, '\0') + Number(1, 4) + Box(format, std::string(8, '\0')));
    // A sample_size of 0 means each sample's size is listed, so the count is followed by 4 zero
    // bytes per sample.
    const std::string sizes = Box("stsz", std::string(4, '\0') + Number(0, 4) + Number(samples, 4) +
                                              std::string(4 * samples, '\0'));
    return Box("trak", edits + Box("mdia", Header("mdhd", scale, duration) +
                                               Box("hdlr", std::string(8, '\0') + handler +
                                                               std::string(13, '\0')) +
                                               Box("minf", Box("stbl", descriptions + sizes))));
}

}  // namespace

TEST(Mp4Tracks, ReadsHandMadeMovies) {
    const std::string movie = Header("mvhd", 1000, 4000);
    const std::string video = Track("vide", "avc1", 12800, 51200);
    const std::string sound = Track("soun", "mp4a", 48000, 192000);
    struct Case {
        const char* what;
        std::string box;
        std::optional<std::vector<std::string>> handlers;  // nothing: not readable
        std::optional<double> videoSeconds;
    };
    // Worked lengths: 51200 / 12800 = 4.0 s; with an edit list, 4000 / 1000 (movie scale) = 4.0 s
    // even though the media runs 51712 units; the empty edit of 500 adds nothing, so 4.0 again.
    const Case cases[] = {
        {"video and sound, their media's own lengths", movie + video + sound,
         std::vector<std::string>{"vide", "soun"}, 4.0},
        {"an edit list is what a player shows: B-frames' delay skipped, not counted",
         movie + Track("vide", "avc1", 12800, 51712, EditList({{4000, 1024}})),
         std::vector<std::string>{"vide"}, 4.0},
        {"an empty edit is a pause, not picture",
         movie + Track("vide", "avc1", 12800, 51200, EditList({{500, -1}, {4000, 0}})),
         std::vector<std::string>{"vide"}, 4.0},
        {"64-bit headers", Header("mvhd", 1000, 4000, true) + video,
         std::vector<std::string>{"vide"}, 4.0},
        {"a length the writer did not know", movie + Track("vide", "avc1", 12800, UINT32_MAX),
         std::vector<std::string>{"vide"}, std::nullopt},
        {"no tracks at all", movie, std::vector<std::string>{}, std::nullopt},
        {"a box running past its parent", movie + video.substr(0, video.size() - 3), std::nullopt,
         std::nullopt},
        {"a box shorter than its header", movie + Number(4, 4) + "trak", std::nullopt,
         std::nullopt},
        {"a media time scale of zero", movie + Track("vide", "avc1", 0, 51200), std::nullopt,
         std::nullopt},
        {"edits without the movie's time scale",
         Track("vide", "avc1", 12800, 51200, EditList({{4000, 0}})), std::nullopt, std::nullopt},
        {"an edit list claiming more entries than it holds",
         movie + Track("vide", "avc1", 12800, 51200,
                       Box("edts", Box("elst", std::string(4, '\0') + Number(1000000, 4)))),
         std::nullopt, std::nullopt},
        {"a track without its sample descriptions",
         movie + Box("trak", Box("mdia", Header("mdhd", 12800, 51200) +
                                             Box("hdlr", std::string(8, '\0') + "vide" +
                                                             std::string(13, '\0')))),
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tracks = adapter::ParseMp4Movie(c.box);
        // Whether the movie was readable must match first; on a mismatch ASSERT ends the test
        // here, before any field is read.
        ASSERT_EQ(tracks.has_value(), c.handlers.has_value());
        if (!tracks) {
            continue;
        }
        std::vector<std::string> handlers;
        for (const Mp4Track& track : *tracks) {
            handlers.push_back(track.handler);
        }
        EXPECT_EQ(handlers, *c.handlers);
        // Only the first track's fields are compared; in every readable case it is the video
        // track, so format must be avc1 and there are 10 samples.
        if (!tracks->empty()) {
            EXPECT_EQ(tracks->front().seconds, c.videoSeconds);
            EXPECT_EQ(tracks->front().format, tracks->front().handler == "vide" ? "avc1" : "mp4a");
            EXPECT_EQ(tracks->front().samples, 10);
        }
    }
}

TEST(Mp4Tracks, ReadsWhatFfmpegWritesWhereverItsMovieBoxSits) {
    tooltest::TempDir dir;
    for (const bool faststart : {true, false}) {
        SCOPED_TRACE(faststart ? "movie box first" : "movie box last");
        const std::string file = dir / (faststart ? "first.mp4" : "last.mp4");
        std::vector<std::string> argv = tooltest::FfmpegClip(
            "testsrc=size=64x48:duration=2:rate=25", "sine=duration=2",
            {"-c:v", "libx264", "-bf", "3", "-c:a", "aac", "-video_track_timescale", "10000"});
        if (faststart) {
            argv.insert(argv.end(), {"-movflags", "+faststart"});
        }
        argv.push_back(file);
        const tooltest::RunResult made = tooltest::Run(argv);
        ASSERT_EQ(made.exitCode, 0) << made.output;

        const auto tracks = adapter::ReadMp4Tracks(file);
        ASSERT_TRUE(tracks);
        ASSERT_EQ(tracks->size(), 2u);
        const Mp4Track& video = (*tracks)[0];
        EXPECT_EQ(video.handler, "vide");
        EXPECT_EQ(video.format, "avc1");
        EXPECT_EQ(video.samples, 50);
        ASSERT_TRUE(video.seconds);
        // Within a millisecond of the clip's 2 s.
        EXPECT_NEAR(*video.seconds, 2.0, 0.001);
        EXPECT_EQ((*tracks)[1].handler, "soun");
        EXPECT_EQ((*tracks)[1].format, "mp4a");

        // Cut before its movie box ends, the file is not one a player opens.
        struct stat info;
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        const std::string cut = dir / "cut.mp4";
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The first place the bytes spell the moov type.
        const size_t movie = bytes.find("moov");
        ASSERT_NE(movie, std::string::npos);
        // Keeping only 200 bytes past that type cuts the movie box short whether it sits at the
        // start or at the end of the file.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, movie + 200);
        EXPECT_FALSE(adapter::ReadMp4Tracks(cut));
    }
    // A path that does not exist gives nothing rather than an error.
    EXPECT_FALSE(adapter::ReadMp4Tracks(dir / "missing.mp4"));
}
