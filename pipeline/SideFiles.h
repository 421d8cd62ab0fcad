#pragma once

// What the source carries beyond picture and sound (its date, place, title, languages,
// chapters, subtitles and fonts) travels from the video slot, which reads the source, to the
// merge slots through files beside the stream in the work folder. The batch run deletes them
// with the other intermediates and reads from them what the job's log should say. No Qt: the
// program and its tools share this.

#include <string>
#include <vector>

namespace sidefiles {

// Key=value text: what the source carries and what could not be kept.
inline constexpr const char* kInfo = "source-info.txt";
// Matroska file with the source's subtitle tracks and attachments, copied as they are.
inline constexpr const char* kExtras = "source-extras.mkv";

// Every side file's name, for the clean-up.
std::vector<std::string> Names();

// The info file's keys the batch run reads.
inline constexpr const char* kNoteKey = "note";
inline constexpr const char* kPictureSubtitlesKey = "picture_subtitles";
inline constexpr const char* kAudioTrackKey = "audio_track";

// The side files of the source's audio track `number` (from 1, in the source's order) beside
// "audio.wav" and "audio.mp4", for every track but the main one.
std::string ExtraAudioWav(int number);
std::string ExtraAudioMp4(int number);
// What the log says of an audio track that cannot be read.
std::string AudioTrackLeftOut(int number);

// The lines the job's log gets about what the output keeps, read from the info file in
// workFolder (ending with "/"): its notes, and for MP4 output what MP4 cannot carry. Nothing
// when there is no info file.
std::vector<std::string> LogLinesFor(const std::string& workFolder, bool mp4Output);

// The file whose modification time the output takes: the source file itself, or for a DVD
// folder the first VOB of title 1 ("" when none is found).
std::string TimeSourceOf(const std::string& source, bool isDvd);

// Gives output the modification time of the file TimeSourceOf names; false when it cannot.
bool KeepSourceTime(const std::string& source, bool isDvd, const std::string& output);

}  // namespace sidefiles
