// Why a stage failed, read from whatever the tool said last.

#include <cstdint>

#include "pipeline/FailureReason.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte: the exit code; the second: how the run ended and whose words count.
    const int result = static_cast<int8_t>(data[0]);
    ToolRunDetails details;
    details.stopped = data[1] & 1;
    details.startFailed = data[1] & 2;
    const bool ownWordOnly = data[1] & 4;
    const std::vector<std::string> output = fuzzinput::Lines(fuzzinput::Text(data + 2, size - 2));
    for (size_t i = 0; i < output.size(); ++i) {
        details.unfinished.push_back((data[1] >> (3 + i % 5)) & 1);
    }
    const auto freeBytes = [&data](const std::string&) -> uint64_t {
        return data[1] & 8 ? 0 : 1 << 30;
    };
    for (const char* commandLine :
         {"\"/opt/q/mencoder.exe\" \"/v/a.avi\" -o \"/w/video.264\"", "", "\""}) {
        FailureReason(commandLine, result, details, output, {"/w/", "/out/"}, ownWordOnly,
                      freeBytes);
    }
    return 0;
}
