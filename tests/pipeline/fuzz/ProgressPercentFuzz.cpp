// A tool's progress lines as the job's bar reads them, for every stage: never outside 0 to 100
// (or -1 for none). The first line stands for the analysis pass's last one, which gives the
// source's length that the audio extraction's position is set against.

#include <cstdint>
#include <cstdlib>

#include "pipeline/QueueProgress.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> lines = fuzzinput::Lines(fuzzinput::Text(data, size));
    if (lines.empty()) {
        return 0;
    }
    const double seconds = SourceSecondsOf({lines[0]}).value_or(0);
    for (const std::string& line : lines) {
        const int percent = ProgressPercent(line);
        if (percent < -1 || percent > 100) {
            std::abort();
        }
        for (Stage stage :
             {Stage::MatroskaConversion, Stage::AnalysisPass, Stage::EncodingPass,
              Stage::AudioExtraction, Stage::AudioEncoding, Stage::Mp4Merge, Stage::MkvMerge}) {
            const int stagePercent = StagePercent(stage, line, seconds);
            if (stagePercent < -1 || stagePercent > 100) {
                std::abort();
            }
        }
    }
    return 0;
}
