// The source-info side file, as the merge slots and the batch run read it: what it says is
// written back alike, and what the merge slots make of it never fails.

#include <cstdint>
#include <cstdlib>

#include "pipeline/SideFiles.h"
#include "tests/fuzz/FuzzInput.h"
#include "tools/common/SourceMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzzinput::Text(data, size);
    const adapter::SourceMetadata read = sidefiles::ParseInfoText(text);
    const std::string written = sidefiles::InfoText(read);
    if (sidefiles::InfoText(sidefiles::ParseInfoText(written)) != written) {
        std::abort();
    }
    adapter::FfmetadataText(read);
    adapter::SimpleChaptersText(read.chapters);
    adapter::MatroskaTagsXml(read);
    fuzzinput::File(sidefiles::kInfo, data, size);
    sidefiles::ReadInfoFile(fuzzinput::Folder());
    sidefiles::LogLinesFor(fuzzinput::Folder() + "/", true);
    return 0;
}
