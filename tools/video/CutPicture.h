#pragma once

// A phone clip cut short (a full card, a crash, a copy that stopped) still holds its index at
// the start and the pictures up to the cut, the last of them in part. ffmpeg drops that last
// picture whole because its last NAL unit claims more bytes than the file has left; told the
// length that is there, the decoder shows what the picture holds, as a player shows a damaged
// stream. Here: finding that NAL unit in an MP4 (H.264 or HEVC), and the input that reads the
// file with its length corrected, without copying the file.

#include <cstdint>
#include <optional>
#include <string>

namespace adapter {

struct CutPicture {
    uint64_t lengthOffset = 0;  // where the cut NAL unit's length field lies in the file
    int lengthSize = 4;         // bytes of the length field
    uint64_t length = 0;        // the length that is there
};

// The video track's picture that the end of the file cuts, when the file is an MP4 (or MOV)
// with its index before its media data and its last NAL unit can be corrected.
std::optional<CutPicture> FindCutPicture(const std::string& path);

// The corrected length field, as the file holds it (big-endian).
std::string CorrectedField(const CutPicture& cut);

// What ffmpeg opens to read path with the cut NAL unit's length corrected: the file up to the
// length field, fieldFile (a file holding CorrectedField), the rest of the file. Nothing when
// the path cannot be put into ffmpeg's concat protocol.
std::optional<std::string> CorrectedInput(const std::string& path, const CutPicture& cut,
                                          const std::string& fieldFile);

}  // namespace adapter
