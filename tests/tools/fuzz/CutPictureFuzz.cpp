// An MP4 or MOV's boxes as the video slot reads them to find a picture the end of the file cuts.

#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/FuzzInput.h"
#include "tools/video/CutPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzinput::File("clip.mp4", data, size);
    if (const auto cut = adapter::FindCutPicture(path)) {
        // The corrected length field lies within the file and says no more than is there.
        if (cut->lengthOffset + static_cast<uint64_t>(cut->lengthSize) > size ||
            cut->length > size) {
            std::abort();
        }
        adapter::CorrectedField(*cut);
        adapter::CorrectedInput(path, *cut, fuzzinput::Folder() + "/field");
    }
    return 0;
}
