// An H.264 byte stream as the merge slot reads it: the frame rate of its sequence parameter set,
// and its pictures counted.

#include <cstdint>
#include <string_view>

#include "tests/fuzz/FuzzInput.h"
#include "tools/common/H264Timing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    if (const auto rate = adapter::ParseH264FrameRate(stream)) {
        adapter::ToText(*rate);
    }
    const std::string path = fuzzinput::File("video.264", data, size);
    adapter::ReadH264FrameRate(path);
    adapter::CountH264Pictures(path);
    return 0;
}
