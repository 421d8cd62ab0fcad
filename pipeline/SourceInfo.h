#pragma once

// The info side file ("source-info.txt"): what the source carries beyond picture and sound, as
// the video slot writes it and the merge slots and the batch run read it. Its one writer and
// one reader. No Qt: the program and its tools share this.

#include <optional>
#include <string>
#include <vector>

namespace sidefiles {

struct Chapter {
    double start = 0;  // seconds on the output's time line
    double end = 0;    // 0 when unknown
    std::string title;
};

struct SourceMetadata {
    std::string creationTime;       // UTC, "2025-07-14T16:42:10Z"; "" when none
    std::string appleCreationDate;  // Apple's date with its zone, as the source wrote it
    std::string location;           // ISO 6709, "+46.2044+006.1432+375.000/"
    std::string title;
    std::string make;
    std::string model;
    std::string videoLanguage;  // ISO 639-2, "" for none or "und"
    std::string audioLanguage;
    std::vector<Chapter> chapters;
    int textSubtitles = 0;           // in the extras file
    int pictureSubtitles = 0;        // in the extras file, which MP4 cannot carry
    double extrasOffset = 0;         // seconds the extras' times lie ahead of the output's
    std::vector<std::string> notes;  // what could not be kept, for the job's log

    bool Empty() const;
};

// A value as the file keeps it: on one line (a line break would start a new key).
std::string OneLine(std::string text);

// The info file's text and back.
std::string InfoText(const SourceMetadata& metadata);
SourceMetadata ParseInfoText(const std::string& text);
// Writes the info file into folder, under a ".part" name until it is complete; false when it
// cannot.
bool WriteInfoFile(const std::string& folder, const SourceMetadata& metadata);
// Reads the info file in folder; nothing when there is none.
std::optional<SourceMetadata> ReadInfoFile(const std::string& folder);
// The side file's path in folder.
std::string SideFilePath(const std::string& folder, const char* name);

}  // namespace sidefiles
