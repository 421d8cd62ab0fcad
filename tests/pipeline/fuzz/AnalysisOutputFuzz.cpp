// The analysis pass's console output as the batch run reads it: its VIDEO and AUDIO lines, the
// frame rate's word, the source's length from the last progress line.

#include <cstdint>
#include <cstdlib>

#include "pipeline/AnalysisOutput.h"
#include "pipeline/QueueProgress.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte flags lines as unfinished deliveries, as the runner may leave them.
    const std::vector<std::string> lines = fuzzinput::Lines(fuzzinput::Text(data + 1, size - 1));
    std::vector<bool> unfinished;
    for (size_t i = 0; i < lines.size(); ++i) {
        unfinished.push_back((data[0] >> (i % 8)) & 1);
    }
    // What the batch run completes the job's plan with.
    FindingsOf(lines, unfinished);
    FindingsOf(lines);
    for (const std::string& line : lines) {
        for (const std::string& word : SplitWords(line)) {
            if (word.size() > line.size()) {
                std::abort();
            }
        }
    }
    SourceSecondsOf(lines);
    return 0;
}
