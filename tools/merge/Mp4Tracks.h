#pragma once

// What a player reads of an MP4 before it plays: its tracks, what each holds and how long each
// is shown. The merge slot's check of what it wrote reads it here, without starting a prober.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

struct Mp4Track {
    std::string handler;  // "vide", "soun", "subt", ...
    std::string format;   // the first sample description's: "avc1", "mp4a", ...
    long samples = 0;
    // How long the track is shown: its edit list's edits that show media, or else its media's
    // own length. Nothing when neither says.
    std::optional<double> seconds;
};

// The tracks of a movie box's contents (without the box's own header). Nothing when the box is
// not one a player could read: boxes running past their parent, a track without a media header
// or sample description, times in a scale of zero.
std::optional<std::vector<Mp4Track>> ParseMp4Movie(std::string_view movie);

// The tracks of the MP4 file at path, its movie box found among the top-level boxes wherever it
// sits. Nothing when the file cannot be read, holds no movie box, or one too large to hold here.
std::optional<std::vector<Mp4Track>> ReadMp4Tracks(const std::string& path);

}  // namespace adapter
