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
using sidefiles::AudioTrack;
using sidefiles::Chapter;
using sidefiles::SourceMetadata;

// The ffprobe command whose output ParseMetadataProbe reads.
std::vector<std::string> MetadataProbeCommand(const std::string& input);

struct SubtitleStream {
    int index = -1;
    std::string codec;
    bool picture = false;
};

struct AudioStream {
    int index = -1;
    std::string codec;  // "unknown" or "none" when no decoder knows it
    std::string language;
    std::string title;
    bool isDefault = false;
    bool forced = false;
};

struct ProbedMetadata {
    SourceMetadata metadata;
    std::vector<AudioStream> audio;  // every audio stream, in the source's order
    std::vector<SubtitleStream> subtitles;
    int attachments = 0;
};

// Reads ffprobe's output of MetadataProbeCommand. Languages are those of the streams the
// encode keeps (videoIndex, audioIndex); chapters are moved by `shift` seconds (the output's
// time 0 on the source's time line), those before it start at 0.
ProbedMetadata ParseMetadataProbe(const std::string& text, int videoIndex, int audioIndex,
                                  double shift);

// The audio tracks to list from the source's audio streams and mplayer's "-identify" output of
// the same source (its "ID_AUDIO_ID=" lines, in the same order): the main one is the first
// marked default, else the first; a stream no decoder knows is left out with a note. Nothing
// for a source with fewer than two streams.
std::vector<AudioTrack> ListAudioTracks(const std::vector<AudioStream>& streams,
                                        const std::string& identifyOutput,
                                        std::vector<std::string>& notes);

// A DVD title's audio and subpicture streams as mplayer's "-identify" lists them
// ("ID_AID_128_LANG=en", "ID_SID_0_LANG=de"), languages as ISO 639-2.
struct DvdStream {
    std::string id;  // "-aid" / "-sid"
    std::string language;
    std::string code;  // as the IFO gives it: "en"
};
std::vector<DvdStream> ParseDvdAudio(const std::string& identifyOutput);
std::vector<DvdStream> ParseDvdSubpictures(const std::string& identifyOutput);
// A DVD's two-letter language ("en") as ISO 639-2 ("eng"); "" for none or unknown.
std::string LanguageOfDvd(const std::string& twoLetters);

// A date as sources write it: "2025-07-14T18:42:10+0200", "2019-05-03T10:20:30.000000Z",
// "2019-05-03 10:20:30" (UTC without a zone). Seconds since 1970 UTC, or nothing.
std::optional<long long> ParseDate(const std::string& text);
// "2025-07-14T16:42:10Z"
std::string UtcDate(long long seconds);

// mplayer's "-identify" chapter list of a DVD title ("CHAPTERS: 00:00:00.000,00:01:10.200,"),
// moved by `shift` seconds; the titles are "Chapter 1", "Chapter 2", ...
std::vector<Chapter> ParseDvdChapters(const std::string& identifyOutput, double shift);

// The chapters of an output that ends at `end` seconds: one that begins at or after the end is
// gone, none ends after it, and the last ends with it. A player's bar is as long as the
// chapters say.
std::vector<Chapter> ChaptersWithin(const std::vector<Chapter>& chapters, double end);

// Picture-based subtitle codecs (PGS, VobSub, DVB), which MP4 cannot carry.
bool IsPictureSubtitle(const std::string& codec);

// The audio tracks the merge keeps, in the source's order: the main one and every other one
// whose side file is in folder (one that could not be read has none).
std::vector<AudioTrack> KeptAudioTracks(const std::string& folder, const SourceMetadata& metadata);

// For ffmpeg (MP4): an ffmetadata file with the global tags and chapters.
std::string FfmetadataText(const SourceMetadata& metadata);
// For mkvpropedit (MKV): chapters in the simple chapter format, global tags as XML ("" for none).
std::string SimpleChaptersText(const std::vector<Chapter>& chapters);
std::string MatroskaTagsXml(const SourceMetadata& metadata);

}  // namespace adapter
