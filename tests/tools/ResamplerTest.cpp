// The HE-AAC slot's sample-rate conversion on its own: where a click lands, how long the result
// is, what passes below the new Nyquist frequency and what is kept from folding back into the
// treble, whatever the size of the blocks it is given.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/audio/Resampler.h"

namespace {

// Converts interleaved input pushed in blocks of `block` frames, and what the filter holds at
// the end.
std::vector<float> Convert(int channels, long inRate, long outRate, const std::vector<float>& in,
                           size_t block) {
    pcm::Resampler resampler;
    std::vector<float> out;
    EXPECT_TRUE(resampler.Open(channels, inRate, outRate)) << resampler.error();
    const size_t frames = in.size() / static_cast<size_t>(channels);
    for (size_t at = 0; at < frames; at += block) {
        const size_t n = std::min(block, frames - at);
        EXPECT_TRUE(resampler.Push(in.data() + at * static_cast<size_t>(channels), n, out))
            << resampler.error();
    }
    EXPECT_TRUE(resampler.Flush(out)) << resampler.error();
    return out;
}

// A sine of `frequency` Hz at amplitude 0.5 in every channel.
std::vector<float> Tone(int channels, long rate, double frequency, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * static_cast<double>(rate));
    std::vector<float> samples(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / static_cast<double>(rate);
        for (int c = 0; c < channels; ++c) {
            samples[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * t));
        }
    }
    return samples;
}

// RMS level in dB relative to the tone's, of one channel over the middle half (clear of the
// ends, where the filter starts and stops).
double MiddleLevel(const std::vector<float>& samples, int channels, int channel) {
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    double power = 0;
    size_t counted = 0;
    for (size_t f = frames / 4; f < frames * 3 / 4; ++f, ++counted) {
        const double v = samples[f * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
        power += v * v;
    }
    const double toneRms = 0.5 / std::sqrt(2.0);
    return counted > 0 && power > 0
               ? 20 * std::log10(std::sqrt(power / static_cast<double>(counted)) / toneRms)
               : -400;
}

// The frame where a channel's loudest sample is.
size_t PeakFrame(const std::vector<float>& samples, int channels, int channel) {
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    size_t best = 0;
    for (size_t f = 1; f < frames; ++f) {
        if (std::fabs(samples[f * channels + channel]) >
            std::fabs(samples[best * channels + channel])) {
            best = f;
        }
    }
    return best;
}

struct RatePair {
    long in, out;
};

const RatePair kPairs[] = {{96000, 44100}, {48000, 44100}, {22050, 44100}, {8000, 44100},
                           {44100, 32000}, {48000, 32000}, {11025, 24000}};

// A click stays where it was in time, in each channel of its own, and the sound keeps its
// length: the filter's delay is taken out, nothing is cut off at the end.
TEST(Resampler, KeepsClicksOnTimeAndTheLengthOfTheSound) {
    for (const RatePair& pair : kPairs) {
        SCOPED_TRACE(std::to_string(pair.in) + " Hz to " + std::to_string(pair.out) + " Hz");
        const double seconds = 1.5;
        const size_t frames = static_cast<size_t>(seconds * static_cast<double>(pair.in));
        std::vector<float> in(frames * 2, 0.0f);
        in[static_cast<size_t>(pair.in) * 2] = 0.9f;          // left: 1.000 s
        in[static_cast<size_t>(pair.in) / 2 * 2 + 1] = 0.9f;  // right: 0.500 s
        const std::vector<float> out = Convert(2, pair.in, pair.out, in, 4096);
        const double expected = seconds * static_cast<double>(pair.out);
        EXPECT_NEAR(static_cast<double>(out.size() / 2), expected, 2.0);
        const double left = static_cast<double>(PeakFrame(out, 2, 0)) / pair.out;
        const double right = static_cast<double>(PeakFrame(out, 2, 1)) / pair.out;
        RecordProperty("click_ms_" + std::to_string(pair.in) + "_" + std::to_string(pair.out),
                       std::to_string((left - 1.0) * 1000));
        // Within one sample of the output.
        EXPECT_NEAR(left, 1.0, 1.0 / pair.out);
        EXPECT_NEAR(right, 0.5, 1.0 / pair.out);
    }
}

// Treble below the new Nyquist frequency passes at its level; what lies above it is stopped
// rather than folded back into the band the encoder keeps (30 kHz at 96 kHz would fold to
// 14.1 kHz at 44.1 kHz, 20 kHz at 48 kHz to 12 kHz at 32 kHz).
TEST(Resampler, PassesTheBandAndStopsWhatWouldFoldBack) {
    const struct {
        RatePair pair;
        double frequency;
        double low, high;  // dB relative to the tone
    } cases[] = {
        {{48000, 44100}, 1000, -0.1, 0.1},  {{48000, 44100}, 15000, -0.1, 0.1},
        {{96000, 44100}, 19000, -0.5, 0.1}, {{44100, 32000}, 14000, -0.5, 0.1},
        {{22050, 44100}, 10000, -0.1, 0.1}, {{48000, 32000}, 20000, -400, -60},
        {{96000, 44100}, 30000, -400, -60}, {{44100, 32000}, 18000, -400, -60},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(static_cast<int>(c.frequency)) + "_Hz_" +
                                 std::to_string(c.pair.in) + "_to_" + std::to_string(c.pair.out);
        SCOPED_TRACE(name);
        const std::vector<float> out =
            Convert(1, c.pair.in, c.pair.out, Tone(1, c.pair.in, c.frequency, 1.0), 4096);
        const double level = MiddleLevel(out, 1, 0);
        RecordProperty("level_dB_" + name, std::to_string(level));
        EXPECT_GE(level, c.low);
        EXPECT_LE(level, c.high);
    }
}

// The slot gives the resampler what it reads, in blocks of any size: the result is the same.
TEST(Resampler, GivesTheSameSoundWhateverTheBlocks) {
    const std::vector<float> in = Tone(2, 48000, 3000, 0.3);
    const std::vector<float> whole = Convert(2, 48000, 44100, in, in.size());
    for (size_t block : {1u, 7u, 441u, 4096u}) {
        SCOPED_TRACE(block);
        const std::vector<float> pieces = Convert(2, 48000, 44100, in, block);
        ASSERT_EQ(pieces.size(), whole.size());
        float worst = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            worst = std::max(worst, std::fabs(pieces[i] - whole[i]));
        }
        EXPECT_LE(worst, 1e-5f);
    }
}

TEST(Resampler, RefusesRatesItCannotConvertAndSaysWhich) {
    const struct {
        int channels;
        long in, out;
        std::string error;  // how it begins
    } cases[] = {
        {2, 0, 44100, "cannot convert 0 Hz to 44100 Hz"},
        {2, 44100, 0, "cannot convert 44100 Hz to 0 Hz"},
        {0, 48000, 44100, "cannot convert 48000 Hz to 44100 Hz"},
    };
    for (const auto& c : cases) {
        pcm::Resampler resampler;
        EXPECT_FALSE(resampler.Open(c.channels, c.in, c.out)) << c.error;
        EXPECT_EQ(resampler.error().rfind(c.error, 0), 0u) << resampler.error();
    }
}

}  // namespace
