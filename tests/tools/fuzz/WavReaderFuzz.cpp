// A WAV file as the HE-AAC slot reads it: its header, then every sample it holds.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "tools/audio/WavReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzinput::File("sound.wav", data, size);
    wav::Reader reader;
    if (!reader.Open(path)) {
        return 0;
    }
    const int channels = reader.format().channels;
    if (channels < 1 || channels > 8) {
        std::abort();
    }
    std::vector<float> samples(static_cast<size_t>(channels) * 1024);
    uint64_t frames = 0;
    while (const size_t got = reader.Read(samples.data(), 1024)) {
        for (size_t i = 0; i < got * static_cast<size_t>(channels); ++i) {
            if (!std::isfinite(samples[i]) ||
                (!reader.format().isFloat && std::fabs(samples[i]) > 1.0f)) {
                std::abort();
            }
        }
        frames += got;
        if (frames > size) {
            std::abort();  // more sample frames than the file has bytes
        }
    }
    return 0;
}
