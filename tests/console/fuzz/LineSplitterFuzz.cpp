// The runner's line splitting on a child's bytes, read in pieces of the sizes the first bytes
// choose: the complete lines do not depend on where the reads end.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/LineSplitter.h"

namespace {

std::vector<std::string> EntireLines(const std::vector<std::string_view>& reads) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (std::string_view read : reads) {
        for (TDelivery& delivery : splitter.Split(read)) {
            if (delivery.kind == otEntireLine) {
                lines.push_back(std::move(delivery.line));
            }
        }
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes: the read sizes, cycled.
    const size_t sizes[2] = {static_cast<size_t>(data[0] % 17), static_cast<size_t>(data[1])};
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::string_view> pieces;
    for (size_t at = 0, n = 0; at < bytes.size(); ++n) {
        const size_t length = std::min(sizes[n % 2] + (n % 2 == 0 ? 0 : 1), bytes.size() - at);
        pieces.push_back(bytes.substr(at, length));
        at += length;
    }
    if (EntireLines(pieces) != EntireLines({bytes})) {
        std::abort();
    }
    return 0;
}
