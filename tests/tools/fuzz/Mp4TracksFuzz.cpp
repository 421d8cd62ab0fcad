// An MP4 file as the merge slot reads back what it wrote: its movie box's tracks, from the bytes
// of the box and from a file.

#include <cstdint>
#include <string_view>

#include "tests/fuzz/FuzzInput.h"
#include "tools/merge/Mp4Tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    adapter::ParseMp4Movie(std::string_view(reinterpret_cast<const char*>(data), size));
    adapter::ReadMp4Tracks(fuzzinput::File("output.mp4", data, size));
    return 0;
}
