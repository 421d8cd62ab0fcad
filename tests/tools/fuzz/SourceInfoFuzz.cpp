// The source-info side file, as the merge slots and the batch run read it: what it says is
// written back alike, and what the merge slots make of it never fails.

#include <cstdint>
#include <cstdlib>

#include "pipeline/SideFiles.h"
#include "tests/fuzz/FuzzInput.h"
#include "tools/common/SourceMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzzinput::Text(data, size);
    const adapter::SourceMetadata read = adapter::ParseInfoText(text);
    const std::string written = adapter::InfoText(read);
    if (adapter::InfoText(adapter::ParseInfoText(written)) != written) {
        std::abort();
    }
    adapter::FfmetadataText(read);
    adapter::SimpleChaptersText(read.chapters);
    adapter::MatroskaTagsXml(read);
    fuzzinput::File(sidefiles::kInfo, data, size);
    adapter::ReadInfoFile(fuzzinput::Folder());
    sidefiles::LogLinesFor(fuzzinput::Folder() + "/", true);
    return 0;
}
