/*
 * Converts SourceMetadata to and from the info file's key=value text, and writes and reads that
 * file. InfoText and ParseInfoText both walk the kTextFields table for the plain text fields, so a
 * field added there is written and read alike. The other keys (chapters, subtitle counts, extras
 * offset, notes) are handled one by one. Empty strings and zero counts or offsets produce no line,
 * so a reader simply keeps the defaults. WriteInfoFile writes under ".part" and renames, so
 * ReadInfoFile finds either no file or a complete one.
 */
#include "pipeline/SourceInfo.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "pipeline/Paths.h"
#include "pipeline/SideFiles.h"

namespace sidefiles {

namespace {

// The info file's plain text entries: one key each, written and read alike.
struct TextField {
    const char* key;
    // A pointer to a member, so one loop can reach any of the string fields of a given
    // SourceMetadata, both for writing and for reading.
    std::string SourceMetadata::*member;
};
constexpr TextField kTextFields[] = {
    {"creation_time", &SourceMetadata::creationTime},
    {"apple_creation_date", &SourceMetadata::appleCreationDate},
    {"location", &SourceMetadata::location},
    {"title", &SourceMetadata::title},
    {"make", &SourceMetadata::make},
    {"model", &SourceMetadata::model},
    {"video_language", &SourceMetadata::videoLanguage},
    {"audio_language", &SourceMetadata::audioLanguage},
};

}  // namespace

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

bool SourceMetadata::Empty() const {
    return creationTime.empty() && appleCreationDate.empty() && location.empty() && title.empty() &&
           make.empty() && model.empty() && videoLanguage.empty() && audioLanguage.empty() &&
           chapters.empty() && textSubtitles == 0 && pictureSubtitles == 0 && notes.empty();
}

std::string InfoText(const SourceMetadata& m) {
    std::string text;
    const auto add = [&text](const char* key, const std::string& value) {
        if (!value.empty()) {
            // OneLine is needed because a line break inside a value would split it, and the part
            // after the break would be read as a separate key.
            text += std::string(key) + "=" + OneLine(value) + "\n";
        }
    };
    for (const TextField& field : kTextFields) {
        add(field.key, m.*field.member);
    }
    for (const Chapter& chapter : m.chapters) {
        char times[64];
        // Start 12.5, end 0 and title "Intro" give the line "chapter=12.500 0.000 Intro"; the
        // title runs to the end of the line.
        std::snprintf(times, sizeof times, "%.3f %.3f ", chapter.start, chapter.end);
        add("chapter", times + chapter.title);
    }
    if (m.textSubtitles > 0) {
        add("text_subtitles", std::to_string(m.textSubtitles));
    }
    if (m.pictureSubtitles > 0) {
        add(kPictureSubtitlesKey, std::to_string(m.pictureSubtitles));
    }
    if (m.extrasOffset != 0) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "%.6f", m.extrasOffset);
        add("extras_offset", offset);
    }
    for (const std::string& note : m.notes) {
        add(kNoteKey, note);
    }
    return text;
}

SourceMetadata ParseInfoText(const std::string& text) {
    SourceMetadata m;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first '=' splits, so a value may itself contain '='.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        const auto field = std::find_if(std::begin(kTextFields), std::end(kTextFields),
                                        [&key](const TextField& f) { return key == f.key; });
        if (field != std::end(kTextFields)) {
            m.*field->member = value;
        } else if (key == "chapter") {
            Chapter chapter;
            int used = 0;
            // %n stores how many characters were consumed, including the space after the end time.
            // For "12.500 0.000 Intro" that is 13, leaving "Intro". %n is not counted in the
            // return value, hence the test is >= 2.
            if (std::sscanf(value.c_str(), "%lf %lf %n", &chapter.start, &chapter.end, &used) >=
                2) {
                chapter.title = value.substr(static_cast<size_t>(used));
                m.chapters.push_back(chapter);
            }
        } else if (key == "text_subtitles") {
            // atoi gives 0 for text that is not a number, the same as a missing key.
            m.textSubtitles = std::atoi(value.c_str());
        } else if (key == kPictureSubtitlesKey) {
            m.pictureSubtitles = std::atoi(value.c_str());
        } else if (key == "extras_offset") {
            m.extrasOffset = std::strtod(value.c_str(), nullptr);
        } else if (key == kNoteKey) {
            m.notes.push_back(value);
        }
    }
    return m;
}

std::string SideFilePath(const std::string& folder, const char* name) {
    return WithTrailingDelimiter(folder) + name;
}

bool WriteInfoFile(const std::string& folder, const SourceMetadata& metadata) {
    const std::string path = SideFilePath(folder, kInfo);
    const std::string text = InfoText(metadata);
    const std::string part = path + ".part";
    FILE* file = std::fopen(part.c_str(), "we");
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose is checked because buffered data is only flushed there. On any failure the ".part"
    // file is removed, and an earlier info file under the final name is left as it was.
    if (std::fclose(file) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
        unlink(part.c_str());
        return false;
    }
    return true;
}

std::optional<SourceMetadata> ReadInfoFile(const std::string& folder) {
    // A missing file gives nothing; an empty file gives a default SourceMetadata.
    std::ifstream in(SideFilePath(folder, kInfo));
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseInfoText(text.str());
}

}  // namespace sidefiles
