// ffprobe's sections as the slots read them: the source's streams, colours and light levels,
// and what it carries besides (dates, languages, chapters, subtitle tracks).

#include <cstdint>

#include "tests/fuzz/FuzzInput.h"
#include "tools/common/SourceMetadata.h"
#include "tools/common/SourceProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte: which streams the encode keeps, and the output's start on the source's
    // time line.
    const int videoIndex = data[0] & 3;
    const int audioIndex = (data[0] >> 2) & 3;
    const double shift = (data[0] >> 4) * 0.25;
    const std::string text = fuzzinput::Text(data + 1, size - 1);
    adapter::SourceInfo info = adapter::ParseProbe(text);
    adapter::ParseLightLevels(text, info.video);
    for (const auto& [name, values] : adapter::ProbeSections(text)) {
        for (const auto& [key, value] : values) {
            adapter::ProbeNumber(value);
            adapter::ParseRate(value);
            adapter::ParseDate(value);
        }
    }
    const adapter::ProbedMetadata probed =
        adapter::ParseMetadataProbe(text, videoIndex, audioIndex, shift);
    sidefiles::InfoText(probed.metadata);
    adapter::FfmetadataText(probed.metadata);
    adapter::SimpleChaptersText(probed.metadata.chapters);
    adapter::MatroskaTagsXml(probed.metadata);
    return 0;
}
