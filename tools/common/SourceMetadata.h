#pragma once

// What a source carries beyond picture and sound, as the video slot finds it and the merge slots
// keep it: date, place, title, camera, languages, chapters, subtitle tracks. The video slot writes
// it into the info side file (pipeline/SourceInfo.h) and copies the subtitle tracks and
// attachments into the extras side file; the merge slots read both.

#include <optional>
#include <string>
#include <vector>

#include "pipeline/SourceInfo.h"

namespace adapter {

// The info file's contents, with its one reader and writer (pipeline/SourceInfo.h).
using sidefiles::Chapter;
using sidefiles::SourceMetadata;

// The ffprobe command whose output ParseMetadataProbe reads.
std::vector<std::string> MetadataProbeCommand(const std::string& input);

struct SubtitleStream {
    int index = -1;
    std::string codec;
    bool picture = false;
};

struct ProbedMetadata {
    SourceMetadata metadata;
    std::vector<SubtitleStream> subtitles;
    int attachments = 0;
};

// Reads ffprobe's output of MetadataProbeCommand. Languages are those of the streams the
// encode keeps (videoIndex, audioIndex); chapters are moved by `shift` seconds (the output's
// time 0 on the source's time line), those before it start at 0.
ProbedMetadata ParseMetadataProbe(const std::string& text, int videoIndex, int audioIndex,
                                  double shift);

// A date as sources write it: "2025-07-14T18:42:10+0200", "2019-05-03T10:20:30.000000Z",
// "2019-05-03 10:20:30" (UTC without a zone). Seconds since 1970 UTC, or nothing.
std::optional<long long> ParseDate(const std::string& text);
// "2025-07-14T16:42:10Z"
std::string UtcDate(long long seconds);

// mplayer's "-identify" chapter list of a DVD title ("CHAPTERS: 00:00:00.000,00:01:10.200,"),
// moved by `shift` seconds; the titles are "Chapter 1", "Chapter 2", ...
std::vector<Chapter> ParseDvdChapters(const std::string& identifyOutput, double shift);

// Picture-based subtitle codecs (PGS, VobSub, DVB), which MP4 cannot carry.
bool IsPictureSubtitle(const std::string& codec);

// For ffmpeg (MP4): an ffmetadata file with the global tags and chapters.
std::string FfmetadataText(const SourceMetadata& metadata);
// For mkvpropedit (MKV): chapters in the simple chapter format, global tags as XML ("" for none).
std::string SimpleChaptersText(const std::vector<Chapter>& chapters);
std::string MatroskaTagsXml(const SourceMetadata& metadata);

}  // namespace adapter
