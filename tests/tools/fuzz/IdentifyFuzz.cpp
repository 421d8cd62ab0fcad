// mplayer's "-identify" lines of a DVD title as the video slot reads its chapters, and the
// chapters as the merge slots write them.

#include <cstdint>

#include "tests/fuzz/FuzzInput.h"
#include "tools/common/SourceMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzzinput::Text(data, size);
    for (double shift : {0.0, 1.5}) {
        adapter::SourceMetadata metadata;
        metadata.chapters = adapter::ParseDvdChapters(text, shift);
        adapter::FfmetadataText(metadata);
        adapter::SimpleChaptersText(metadata.chapters);
        sidefiles::InfoText(metadata);
    }
    return 0;
}
