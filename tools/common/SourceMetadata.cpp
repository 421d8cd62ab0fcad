/*
 * Turns ffprobe and mplayer -identify output into SourceMetadata and writes it back out for the
 * muxers. ParseMetadataProbe walks the sections from ProbeSections. The FORMAT section gives date,
 * place, title and camera; STREAM sections give the kept streams' languages, the audio and
 * subtitle streams and an attachment count; CHAPTER sections give chapters moved onto the output's
 * time line by AddShifted. The Dvd functions read mplayer's chapter, audio and subpicture lines,
 * and ListAudioTracks pairs probed audio streams with mplayer's audio ids. FfmetadataText,
 * SimpleChaptersText and MatroskaTagsXml render the result for ffmpeg and mkvpropedit, each
 * escaping values for its own format.
 */
#include "tools/common/SourceMetadata.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>

#include "pipeline/SideFiles.h"
#include "tools/common/SourceProbe.h"

namespace adapter {

namespace {

using Section = ProbeSection;
using sidefiles::OneLine;

// Goes through unsigned char so that bytes above 127, as in UTF-8 text, are valid input to
// tolower.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A tag of a section, its key compared without letter case (Matroska's are upper case).
std::string Tag(const Section& section, const std::string& key) {
    // Tag keys in a section carry a "tag:" prefix, and both sides are lowered, so
    // "TAG:DATE_RECORDED" matches the key "DATE_RECORDED". An absent tag gives "", which callers
    // treat as unset.
    const std::string wanted = "tag:" + Lower(key);
    for (const auto& [name, value] : section) {
        if (Lower(name) == wanted) {
            return value;
        }
    }
    return "";
}

std::string Language(const Section& stream) {
    // "und" (undetermined) counts as no language.
    const std::string language = Tag(stream, "language");
    return language == "und" ? "" : language;
}

// Reads `digits` digits at text[pos]; advances pos.
std::optional<int> Digits(const std::string& text, size_t& pos, int digits) {
    // Needs exactly `digits` digits. On success pos ends past the last one: "2025-" with 4 gives
    // 2025 and pos 4.
    int value = 0;
    for (int i = 0; i < digits; ++i, ++pos) {
        if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) {
            return std::nullopt;
        }
        value = value * 10 + (text[pos] - '0');
    }
    return value;
}

bool Expect(const std::string& text, size_t& pos, char c) {
    // Consumes the character only when it matches, so optional separators can be tried one after
    // another.
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Puts a backslash before each special character: "a=b" with "=" gives "a\=b".
std::string Escaped(const std::string& text, const std::string& special) {
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Clock(double seconds) {
    // Negative times clamp to 0, and values round to the millisecond: 3725.4 gives "01:02:05.400".
    // Hours do not wrap, so 100 hours or more widen the field.
    const long long ms = std::llround(std::max(0.0, seconds) * 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

// Chapters on the output's time line: moved by shift; one that ends before the output begins
// is gone, one that begins before it starts at 0.
void AddShifted(std::vector<Chapter>& chapters, double start, double end, std::string title,
                double shift) {
    // An end of 0 means the end is unknown, and it stays 0. With shift 10, a chapter 0–8 ends at
    // -2 and is dropped, while a chapter 5–30 becomes 0–20.
    start -= shift;
    end = end > 0 ? end - shift : 0;
    if (end != 0 && end <= 0.0005) {
        return;
    }
    // Of the chapters that begin before the output, only the last stays, at 0. With shift 10,
    // chapters 0–20 and 5–30 first give 0–10, and then 0–20 replaces it.
    if (start < 0) {
        start = 0;
        if (!chapters.empty() && chapters.back().start == 0) {
            chapters.pop_back();
        }
    }
    chapters.push_back({start, std::max(end, 0.0), std::move(title)});
}

}  // namespace

std::vector<std::string> MetadataProbeCommand(const std::string& input) {
    // ParseMetadataProbe relies on these selections: the format tags, chapters, and per stream its
    // index, type, codec, language and title tags and the three dispositions.
    return {"ffprobe",
            "-v",
            "error",
            "-show_chapters",
            "-show_entries",
            "format_tags:stream=index,codec_type,codec_name:stream_tags=language,title:"
            "stream_disposition=attached_pic,default,forced",
            input};
}

ProbedMetadata ParseMetadataProbe(const std::string& text, int videoIndex, int audioIndex,
                                  double shift) {
    ProbedMetadata probed;
    SourceMetadata& m = probed.metadata;
    // Sections are handled in ffprobe's order. Chapters are appended in that order, which
    // AddShifted's replacement of the chapter at 0 relies on.
    for (const auto& [kind, section] : ProbeSections(text)) {
        if (kind == "FORMAT") {
            // Apple's creationdate is preferred to DATE_RECORDED; both carry a local zone. The UTC
            // creation_time is used only when neither is present or readable. Readable zoned text
            // is kept verbatim, and creationTime is always rewritten as UTC from whichever date
            // parsed.
            const std::string apple = Tag(section, "com.apple.quicktime.creationdate");
            const std::string recorded = Tag(section, "DATE_RECORDED");
            const std::string zoned = apple.empty() ? recorded : apple;
            const std::string utc = Tag(section, "creation_time");
            std::optional<long long> when;
            if (!zoned.empty()) {
                when = ParseDate(zoned);
                if (when) {
                    m.appleCreationDate = zoned;
                } else {
                    m.notes.push_back("The source's date \"" + OneLine(zoned) +
                                      "\" cannot be read; it is not kept.");
                }
            }
            if (!when && !utc.empty()) {
                when = ParseDate(utc);
                if (!when) {
                    m.notes.push_back("The source's date \"" + OneLine(utc) +
                                      "\" cannot be read; it is not kept.");
                }
            }
            if (when) {
                m.creationTime = UtcDate(*when);
            }
            // Place, make and model prefer Apple's keys; the title prefers the plain key.
            m.location = Tag(section, "com.apple.quicktime.location.ISO6709");
            if (m.location.empty()) {
                m.location = Tag(section, "location");
            }
            m.title = Tag(section, "title");
            if (m.title.empty()) {
                m.title = Tag(section, "com.apple.quicktime.title");
            }
            m.make = Tag(section, "com.apple.quicktime.make");
            if (m.make.empty()) {
                m.make = Tag(section, "make");
            }
            m.model = Tag(section, "com.apple.quicktime.model");
            if (m.model.empty()) {
                m.model = Tag(section, "model");
            }
        } else if (kind == "STREAM") {
            const int index =
                std::atoi(section.count("index") ? section.at("index").c_str() : "-1");
            const std::string type = section.count("codec_type") ? section.at("codec_type") : "";
            const std::string codec = section.count("codec_name") ? section.at("codec_name") : "";
            if (type == "audio") {
                // Named, not captured as a binding: clang before 16 cannot capture one.
                const auto flag = [&fields = section](const char* name) {
                    const auto found = fields.find(std::string("DISPOSITION:") + name);
                    return found != fields.end() && found->second == "1";
                };
                // Every audio stream is listed, the kept one included, in probe order.
                probed.audio.push_back({index, codec, Language(section),
                                        OneLine(Tag(section, "title")), flag("default"),
                                        flag("forced")});
            }
            // Because of the else chain, a stream that is the kept video or audio is never also
            // counted as a subtitle or an attachment.
            if (index == videoIndex) {
                m.videoLanguage = Language(section);
            } else if (index == audioIndex) {
                m.audioLanguage = Language(section);
            } else if (type == "subtitle") {
                probed.subtitles.push_back({index, codec, IsPictureSubtitle(codec)});
            } else if (type == "attachment") {
                ++probed.attachments;
            }
        } else if (kind == "CHAPTER") {
            // A chapter without a readable start is skipped. A missing end becomes 0, which
            // AddShifted keeps as an open end.
            const auto start =
                ProbeNumber(section.count("start_time") ? section.at("start_time") : "");
            const auto end = ProbeNumber(section.count("end_time") ? section.at("end_time") : "");
            if (start) {
                AddShifted(m.chapters, *start, end.value_or(0), OneLine(Tag(section, "title")),
                           shift);
            }
        }
    }
    // OneLine is applied once, after every section, because these fields may be filled from either
    // of two keys.
    for (std::string* text : {&m.location, &m.title, &m.make, &m.model}) {
        *text = OneLine(*text);
    }
    return probed;
}

std::optional<long long> ParseDate(const std::string& text) {
    // Accepts leading and trailing spaces, skips a fraction of a second, and takes the zone as
    // +HH, +HHMM, +HH:MM, Z or nothing (UTC). Second 60 is allowed. "2025-07-14T18:42:10+0200"
    // gives the instant of 16:42:10 UTC.
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    std::tm tm{};
    const auto year = Digits(text, pos, 4);
    if (!year || !Expect(text, pos, '-')) {
        return std::nullopt;
    }
    const auto month = Digits(text, pos, 2);
    if (!month || !Expect(text, pos, '-')) {
        return std::nullopt;
    }
    const auto day = Digits(text, pos, 2);
    if (!day || !(Expect(text, pos, 'T') || Expect(text, pos, ' '))) {
        return std::nullopt;
    }
    const auto hour = Digits(text, pos, 2);
    if (!hour || !Expect(text, pos, ':')) {
        return std::nullopt;
    }
    const auto minute = Digits(text, pos, 2);
    if (!minute || !Expect(text, pos, ':')) {
        return std::nullopt;
    }
    const auto second = Digits(text, pos, 2);
    if (!second || *year < 1904 || *month < 1 || *month > 12 || *day < 1 || *day > 31 ||
        *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    if (Expect(text, pos, '.')) {
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            ++pos;
        }
    }
    long offset = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos++] == '-' ? -1 : 1;
        const auto zoneHours = Digits(text, pos, 2);
        if (!zoneHours || *zoneHours > 14) {
            return std::nullopt;
        }
        int zoneMinutes = 0;
        // Zone minutes are read only when something other than a space follows, so "+02" alone
        // means two hours.
        if (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) {
            Expect(text, pos, ':');
            const auto read = Digits(text, pos, 2);
            if (!read || *read > 59) {
                return std::nullopt;
            }
            zoneMinutes = *read;
        }
        offset = sign * (*zoneHours * 3600L + zoneMinutes * 60L);
    } else {
        // 'Z' is optional; no zone at all means UTC.
        Expect(text, pos, 'Z');
    }
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    // Any leftover text rejects the whole date.
    if (pos != text.size()) {
        return std::nullopt;
    }
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    // timegm reads the fields as UTC, so the zone is applied afterwards by subtracting its offset.
    const time_t local = timegm(&tm);
    // timegm carries 31 February into March: such a day does not exist.
    if (tm.tm_mday != *day) {
        return std::nullopt;
    }
    return static_cast<long long>(local) - offset;
}

std::string UtcDate(long long seconds) {
    const time_t when = static_cast<time_t>(seconds);
    std::tm tm{};
    gmtime_r(&when, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::vector<Chapter> ParseDvdChapters(const std::string& identifyOutput, double shift) {
    // Each chapter ends where the next begins, and the last has an open end (0).
    // "00:00:00.000,00:01:10.200," gives Chapter 1 from 0 to 70.2 and Chapter 2 from 70.2.
    std::vector<Chapter> chapters;
    std::istringstream lines(identifyOutput);
    std::string line;
    while (std::getline(lines, line)) {
        // "CHAPTERS: " is ten characters long, hence the substr(10) below.
        if (line.rfind("CHAPTERS: ", 0) != 0) {
            continue;
        }
        std::istringstream list(line.substr(10));
        std::string item;
        std::vector<double> starts;
        while (std::getline(list, item, ',')) {
            int h = 0, m = 0;
            double s = 0;
            // Items that are not h:m:s, such as the empty one after a trailing comma, are skipped,
            // and later chapters are numbered without them.
            if (std::sscanf(item.c_str(), "%d:%d:%lf", &h, &m, &s) == 3) {
                starts.push_back(h * 3600.0 + m * 60.0 + s);
            }
        }
        for (size_t i = 0; i < starts.size(); ++i) {
            AddShifted(chapters, starts[i], i + 1 < starts.size() ? starts[i + 1] : 0,
                       "Chapter " + std::to_string(i + 1), shift);
        }
        // Only the first CHAPTERS line is used.
        break;
    }
    return chapters;
}

std::vector<AudioTrack> ListAudioTracks(const std::vector<AudioStream>& streams,
                                        const std::string& identifyOutput,
                                        std::vector<std::string>& notes) {
    // A single audio stream needs no list of tracks.
    if (streams.size() < 2) {
        return {};
    }
    // mplayer may print the same ID_AUDIO_ID line more than once, so the ids are kept without
    // duplicates.
    std::vector<std::string> aids;
    std::istringstream lines(identifyOutput);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("ID_AUDIO_ID=", 0) == 0) {
            const std::string aid = line.substr(12);
            if (std::find(aids.begin(), aids.end(), aid) == aids.end()) {
                aids.push_back(aid);
            }
        }
    }
    std::vector<AudioTrack> tracks;
    for (size_t i = 0; i < streams.size(); ++i) {
        const AudioStream& stream = streams[i];
        const int number = static_cast<int>(i) + 1;
        // A stream of unknown codec is left out with a note. `number` still follows the stream's
        // position, so later tracks keep their numbers.
        if (stream.codec.empty() || stream.codec == "unknown" || stream.codec == "none") {
            notes.push_back(sidefiles::AudioTrackLeftOut(number));
            continue;
        }
        // mplayer counts the audio streams as they come where it lists none itself.
        const std::string aid = aids.size() == streams.size() ? aids[i] : std::to_string(i);
        // mplayer's own ids are used only when their count matches the streams; otherwise the
        // stream's position serves as its id.
        tracks.push_back(
            {number, aid, stream.language, stream.title, stream.isDefault, stream.forced, false});
    }
    if (tracks.empty()) {
        return {};
    }
    // The first default track is the main one, or else the first track kept.
    const auto main =
        std::find_if(tracks.begin(), tracks.end(), [](const AudioTrack& t) { return t.isDefault; });
    (main == tracks.end() ? tracks.front() : *main).main = true;
    return tracks;
}

namespace {

std::vector<DvdStream> DvdStreams(const std::string& identifyOutput, const std::string& idKey,
                                  const std::string& prefix) {
    // An id line adds a stream once. A "<prefix><id>_LANG=xx" line sets the code and language of a
    // stream already listed with that id.
    std::vector<DvdStream> streams;
    std::istringstream lines(identifyOutput);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(idKey, 0) == 0) {
            const std::string id = line.substr(idKey.size());
            const bool seen = std::any_of(streams.begin(), streams.end(),
                                          [&id](const DvdStream& s) { return s.id == id; });
            if (!seen) {
                streams.push_back({id, "", ""});
            }
        } else if (line.rfind(prefix, 0) == 0) {
            // "_LANG=" is six characters long, hence end + 6 below.
            const size_t end = line.find("_LANG=");
            if (end == std::string::npos) {
                continue;
            }
            const std::string id = line.substr(prefix.size(), end - prefix.size());
            for (DvdStream& stream : streams) {
                if (stream.id == id) {
                    stream.code = line.substr(end + 6);
                    stream.language = LanguageOfDvd(stream.code);
                }
            }
        }
    }
    return streams;
}

}  // namespace

std::vector<DvdStream> ParseDvdAudio(const std::string& identifyOutput) {
    return DvdStreams(identifyOutput, "ID_AUDIO_ID=", "ID_AID_");
}

std::vector<DvdStream> ParseDvdSubpictures(const std::string& identifyOutput) {
    return DvdStreams(identifyOutput, "ID_SUBTITLE_ID=", "ID_SID_");
}

std::string LanguageOfDvd(const std::string& twoLetters) {
    // ISO 639-1 to 639-2/B, as Matroska writes it, for the languages DVDs carry.
    static const std::map<std::string, std::string> kLanguages = {
        {"ar", "ara"}, {"bg", "bul"}, {"ca", "cat"}, {"cs", "cze"}, {"da", "dan"}, {"de", "ger"},
        {"el", "gre"}, {"en", "eng"}, {"es", "spa"}, {"et", "est"}, {"fa", "per"}, {"fi", "fin"},
        {"fr", "fre"}, {"he", "heb"}, {"hi", "hin"}, {"hr", "hrv"}, {"hu", "hun"}, {"id", "ind"},
        {"is", "ice"}, {"it", "ita"}, {"ja", "jpn"}, {"ko", "kor"}, {"lt", "lit"}, {"lv", "lav"},
        {"ms", "may"}, {"nl", "dut"}, {"no", "nor"}, {"pl", "pol"}, {"pt", "por"}, {"ro", "rum"},
        {"ru", "rus"}, {"sk", "slo"}, {"sl", "slv"}, {"sr", "srp"}, {"sv", "swe"}, {"th", "tha"},
        {"tr", "tur"}, {"uk", "ukr"}, {"vi", "vie"}, {"zh", "chi"},
    };
    // Lowered first, so "EN" also maps to "eng"; a code not in the table gives "".
    const auto found = kLanguages.find(Lower(twoLetters));
    return found == kLanguages.end() ? "" : found->second;
}

std::vector<Chapter> ChaptersWithin(const std::vector<Chapter>& chapters, double end) {
    // Keeps the chapters that start more than half a millisecond before `end` and clips their ends
    // to it. The last chapter kept always ends at `end`, which also closes an open end of 0.
    std::vector<Chapter> within;
    for (const Chapter& chapter : chapters) {
        // A chapter shorter than a millisecond would be written as none.
        if (chapter.start < end - 0.0005) {
            within.push_back(chapter);
            if (within.back().end > end) {
                within.back().end = end;
            }
        }
    }
    if (!within.empty()) {
        within.back().end = end;
    }
    return within;
}

bool IsPictureSubtitle(const std::string& codec) {
    return codec == "hdmv_pgs_subtitle" || codec == "dvd_subtitle" || codec == "dvb_subtitle" ||
           codec == "xsub";
}

std::vector<AudioTrack> KeptAudioTracks(const std::string& folder, const SourceMetadata& metadata) {
    // The main track is always kept; any other track only when its extra audio side file exists as
    // a regular file.
    std::vector<AudioTrack> kept;
    for (const AudioTrack& track : metadata.audioTracks) {
        const std::string side =
            sidefiles::SideFilePath(folder, sidefiles::ExtraAudioMp4(track.number).c_str());
        struct stat info;
        if (track.main || (stat(side.c_str(), &info) == 0 && S_ISREG(info.st_mode))) {
            kept.push_back(track);
        }
    }
    return kept;
}

std::string FfmetadataText(const SourceMetadata& m) {
    // These characters are backslash-escaped in values; empty values are left out.
    const std::string special = "=;#\\\n";
    // ffmpeg's ffmetadata format requires this header as the first line.
    std::string text = ";FFMETADATA1\n";
    const auto add = [&](const char* key, const std::string& value) {
        if (!value.empty()) {
            text += std::string(key) + "=" + Escaped(value, special) + "\n";
        }
    };
    add("creation_time", m.creationTime);
    add("com.apple.quicktime.creationdate", m.appleCreationDate);
    // Photo libraries read the place and the camera under Apple's keys, players under ©xyz.
    add("location", m.location);
    add("com.apple.quicktime.location.ISO6709", m.location);
    add("com.apple.quicktime.make", m.make);
    add("com.apple.quicktime.model", m.model);
    add("title", m.title);
    add("make", m.make);
    add("model", m.model);
    for (size_t i = 0; i < m.chapters.size(); ++i) {
        const Chapter& chapter = m.chapters[i];
        double end = chapter.end;
        // An end that is not after the start, or that runs past the next start, is moved to the
        // next start. Chapters 0–0 and 70.2–0 give a first chapter ending at 70200 ms.
        if (i + 1 < m.chapters.size() && (end <= chapter.start || end > m.chapters[i + 1].start)) {
            end = m.chapters[i + 1].start;
        }
        // TIMEBASE 1/1000 makes START and END count milliseconds.
        text += "[CHAPTER]\nTIMEBASE=1/1000\n";
        text += "START=" + std::to_string(std::llround(chapter.start * 1000)) + "\n";
        // The last chapter's open end becomes its own start: a start of 70.2 with end 0 gives
        // END=70200.
        text += "END=" + std::to_string(std::llround(std::max(end, chapter.start) * 1000)) + "\n";
        // Written after START and END, the title belongs to this chapter's section.
        add("title", chapter.title);
    }
    return text;
}

std::string SimpleChaptersText(const std::vector<Chapter>& chapters) {
    std::string text;
    for (size_t i = 0; i < chapters.size(); ++i) {
        char key[32];
        // Numbers start at 1 with two digits: the first chapter gives CHAPTER01=00:00:00.000 and
        // CHAPTER01NAME=<title>.
        std::snprintf(key, sizeof key, "CHAPTER%02zu", i + 1);
        text += std::string(key) + "=" + Clock(chapters[i].start) + "\n";
        text += std::string(key) + "NAME=" + chapters[i].title + "\n";
    }
    return text;
}

std::string MatroskaTagsXml(const SourceMetadata& m) {
    // Only the recorded date, place, make and model go into the XML; the title and the UTC
    // creationTime are not written here.
    std::string simple;
    const auto add = [&simple](const char* name, const std::string& value) {
        if (!value.empty()) {
            simple += "    <Simple><Name>" + std::string(name) + "</Name><String>" +
                      XmlEscaped(value) + "</String></Simple>\n";
        }
    };
    add("DATE_RECORDED", m.appleCreationDate);
    add("LOCATION", m.location);
    add("MAKE", m.make);
    add("MODEL", m.model);
    // No values means no tags file at all, signalled by "".
    if (simple.empty()) {
        return "";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tags>\n  <Tag>\n"
           "    <Targets><TargetTypeValue>50</TargetTypeValue></Targets>\n" +
           simple + "  </Tag>\n</Tags>\n";
}

}  // namespace adapter
