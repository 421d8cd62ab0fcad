#pragma once

// Sources that carry more than picture and sound (a date, a place, a title, languages,
// chapters, subtitle tracks, a font), and what ffprobe reads back of them from a file.

#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace tooltest {

// The source time every generated source gets as its file time (2019-05-03 10:20:30 UTC).
constexpr time_t kSourceFileTime = 1556878830;

enum class PhonePicture {
    Sdr,  // H.264, 8 bits
    Hlg,  // HEVC Main 10 in BT.2020 and HLG, as an iPhone records by default
};
// A phone-like MOV: 160x120, 2 s, AAC sound, with Apple's keys (creation date with its zone,
// place, make, model), the movie header's date, title "Summer film", audio "fra", video "eng",
// chapters Intro 0 / Middle 0.5 / End 1.2. badDate: Apple's date reads "sometime in July" and
// there is no other date.
std::string MakePhoneMov(const std::string& folder, bool badDate = false,
                         PhonePicture picture = PhonePicture::Sdr);
// An MKV: H.264 + Vorbis ("fra"), 160x120, 2 s, title "Summer film", date 2019-05-03 10:20:30
// UTC, the same three chapters, an SRT track ("eng"), an ASS track ("fre", named "Français",
// forced), a VobSub picture track ("ger") and a font attachment. unreadable: a fourth subtitle
// track in a format ffmpeg cannot copy (USF).
std::string MakeSubtitledMkv(const std::string& folder, bool unreadable = false);
// An MKV of `seconds`: H.264 160x120 and Vorbis sound, one SRT track with srtText, chapters from
// chaptersText (ffmpeg's metadata file) unless it is empty. The sound begins soundDelay seconds
// after the picture and ends with it.
std::string MakeSrtMkv(const std::string& path, const std::string& srtText,
                       const std::string& chaptersText = "", double soundDelay = 0,
                       int seconds = 2);
// A PAL DVD folder authored by dvdauthor with chapters at 0, 1 and 2 s of its 3 s title.
std::string MakeChapterDvd(const std::string& folder);

// Sources with several audio tracks, each a tone of its own (Hz) so that a test can tell which
// sound a track carries; 160x120 (a DVD 720x576), 2 s (a DVD 3 s).
struct SourceTrack {
    int tone = 0;
    std::string language;  // ISO 639-2 as the source says it
    std::string title;
    bool isDefault = false;
    bool forced = false;
};
// An MKV: English 5.1 AC3 (500 Hz), French stereo AAC marked default (1200 Hz), English
// commentary mono AAC titled "Commentary" and marked forced (2500 Hz).
std::string MakeThreeTrackMkv(const std::string& folder);
std::vector<SourceTrack> ThreeTrackMkvTracks();
// An MP4 with two AAC tracks: English (700 Hz, enabled) and Spanish (1700 Hz).
std::string MakeTwoTrackMp4(const std::string& folder);
std::vector<SourceTrack> TwoTrackMp4Tracks();
// A PAL DVD folder (dvdauthor) whose title has AC3 sound in English (500 Hz) and French
// (1200 Hz) and two subpicture streams (spumux), English and German.
std::string MakeTwoLanguageDvd(const std::string& folder);
std::vector<SourceTrack> TwoLanguageDvdTracks();
// An MKV whose third audio track is in a format nobody knows (its codec id made up): English
// (500 Hz), German (1200 Hz), French (unreadable).
std::string MakeUnreadableTrackMkv(const std::string& folder);

// The tone among tones that the audio stream (from 0) of a file carries: the loudest band.
int ToneOf(const std::string& path, int stream, const std::vector<int>& tones);

struct ReadChapter {
    double start = 0;
    std::string title;
};
struct ReadSubtitle {
    std::string codec;
    std::string language;
    std::string title;
    bool isDefault = false;
    bool forced = false;
};
struct KeptReadback {
    std::map<std::string, std::string> tags;  // the container's, keys in lower case
    std::string videoLanguage;
    std::string audioLanguage;
    std::vector<ReadChapter> chapters;
    std::vector<ReadSubtitle> subtitles;
    std::vector<ReadSubtitle> audio;  // every audio track; an MP4 track's title is its handler's
    std::vector<std::string> attachments;  // file names
    std::string Tag(const std::string& key) const;
};
KeptReadback ReadKept(const std::string& path);

// The DVD's chapter starts as mplayer reads them from its title table.
std::vector<double> DvdChapterStarts(const std::string& dvdFolder);

// Checks (gtest) what a merged output holds of the source's audio tracks: the tracks in order,
// each with its sound, language, title and flags; the output's default is the source's (its
// first where none is marked). MP4 has no forced flag.
void ExpectAudioTracks(const std::string& output, const std::vector<SourceTrack>& source, bool mkv);
// MP4's track headers: each audio track's alternate group and whether it is enabled.
std::vector<std::pair<int, bool>> Mp4AudioGroups(const std::string& path);

// The audio streams GStreamer's discoverer lists in a file, as its language codes ("en", "" for
// none), in its order.
std::vector<std::string> GstreamerAudioLanguages(const std::string& path);
// ISO 639-1 of the ISO 639-2 codes the tests use ("fre" and "fra": "fr").
std::string TwoLetterLanguage(const std::string& language);

// ISO 639-2 names one language twice (fre/fra, ger/deu): whether a and b are the same.
bool SameLanguage(const std::string& a, const std::string& b);

// The file's modification time, in seconds.
double FileTime(const std::string& path);
void SetFileTime(const std::string& path, time_t when);

}  // namespace tooltest
