// The HE-AAC slot's WAV reader on files as tools and damaged copies leave them.

#include "tools/audio/WavReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/tools/ToolTestSupport.h"

namespace {

void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// A mono WAV of 64-bit float samples.
std::string DoubleWav(const std::vector<double>& samples) {
    std::string data;
    for (double sample : samples) {
        uint64_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        Put(data, bits, 8);
    }
    std::string wav = "RIFF";
    Put(wav, 36 + data.size(), 4);
    wav += "WAVEfmt ";
    Put(wav, 16, 4);
    Put(wav, 3, 2);  // IEEE float
    Put(wav, 1, 2);
    Put(wav, 8000, 4);
    Put(wav, 8000 * 8, 4);
    Put(wav, 8, 2);
    Put(wav, 64, 2);
    wav += "data";
    Put(wav, data.size(), 4);
    return wav + data;
}

TEST(WavReader, FloatSamplesBeyondAFloatOrNotANumberAreSilence) {
    // Found by fuzzing: 1e300 became an infinite float, which spoils the resampler's output
    // around it. Float samples above 1 are the file's own and stay.
    tooltest::TempDir dir;
    const std::string path = dir / "float.wav";
    std::ofstream(path, std::ios::binary)
        << DoubleWav({0.5, 1e300, std::numeric_limits<double>::quiet_NaN(), -1.5,
                      -std::numeric_limits<double>::infinity()});
    wav::Reader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.error();
    float samples[8] = {};
    ASSERT_EQ(reader.Read(samples, 8), 5u);
    EXPECT_EQ(samples[0], 0.5f);
    EXPECT_EQ(samples[1], 0.0f);
    EXPECT_EQ(samples[2], 0.0f);
    EXPECT_EQ(samples[3], -1.5f);
    EXPECT_EQ(samples[4], 0.0f);
}

}  // namespace
