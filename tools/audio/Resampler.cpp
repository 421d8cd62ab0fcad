#include "tools/audio/Resampler.h"

#include <soxr.h>

#include <cmath>

namespace pcm {

Resampler::~Resampler() {
    soxr_delete(soxr_);
}

bool Resampler::Open(int channels, long inRate, long outRate) {
    const std::string what =
        "cannot convert " + std::to_string(inRate) + " Hz to " + std::to_string(outRate) + " Hz";
    if (channels < 1 || inRate <= 0 || outRate <= 0) {
        error_ = what + ": invalid rates or channel count";
        return false;
    }
    channels_ = channels;
    ratio_ = static_cast<double>(outRate) / static_cast<double>(inRate);
    // 20-bit precision and linear phase; the passband reaches closer to the new Nyquist
    // frequency than the default (91.3%), so that the treble the encoder keeps is not dulled.
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    quality.passband_end = 0.96;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_error_t failure = nullptr;
    soxr_ = soxr_create(static_cast<double>(inRate), static_cast<double>(outRate),
                        static_cast<unsigned>(channels), &failure, &io, &quality, nullptr);
    if (!soxr_ || failure) {
        error_ = what + ": " + soxr_strerror(failure);
        return false;
    }
    return true;
}

bool Resampler::Convert(const float* in, size_t frames, std::vector<float>& out) {
    const auto channels = static_cast<size_t>(channels_);
    size_t used = 0;
    for (;;) {
        // Room for what this input makes, and what the filter may still hold back.
        const size_t room =
            static_cast<size_t>(std::ceil(static_cast<double>(frames - used) * ratio_)) + 1024;
        const size_t start = out.size();
        out.resize(start + room * channels);
        size_t taken = 0;
        size_t made = 0;
        const soxr_error_t failure =
            soxr_process(soxr_, in ? in + used * channels : nullptr, frames - used, &taken,
                         out.data() + start, room, &made);
        out.resize(start + made * channels);
        if (failure) {
            error_ = std::string("resampling failed: ") + failure;
            return false;
        }
        used += taken;
        // Done when the input is used up and the room was not; at the end of the input, when
        // the filter gave nothing more.
        if (in ? used >= frames && made < room : made == 0) {
            return true;
        }
        if (in && taken == 0 && made == 0) {
            error_ = "resampling failed: the resampler took no input";
            return false;
        }
    }
}

bool Resampler::Push(const float* in, size_t frames, std::vector<float>& out) {
    return frames == 0 || Convert(in, frames, out);
}

bool Resampler::Flush(std::vector<float>& out) {
    return Convert(nullptr, 0, out);
}

}  // namespace pcm
