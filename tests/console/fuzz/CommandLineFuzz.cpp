// Command-line word splitting by the Windows rules, on any text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/ChildProcess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    size_t letters = 0;
    for (const std::string& word : childprocess::SplitCommandLine(line)) {
        letters += word.size();
    }
    // Quotes and backslashes only ever fall away: no word holds what the line did not.
    if (letters > line.size()) {
        std::abort();
    }
    return 0;
}
