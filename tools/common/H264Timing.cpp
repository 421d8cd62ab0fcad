/*
 * ParseH264FrameRate finds the first sequence parameter set NAL in an Annex B stream, strips its
 * emulation-prevention bytes into an RBSP, and ParseSps walks its fields with BitReader as far as
 * the VUI timing. ReadH264FrameRate feeds it the first megabyte of a file. CountH264Pictures
 * streams a whole file separately, counting slices whose first_mb_in_slice is 0.
 * FrameRateFromDecimal and ToText convert rates to and from text.
 */
#include "tools/common/H264Timing.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <vector>

namespace adapter {

namespace {

// Reads an RBSP (emulation-prevention bytes already removed); any read past the end fails.
class BitReader {
  public:
    explicit BitReader(const std::vector<uint8_t>& data) : data_(data) {}

    // Bits are read most significant first; pos_ counts bits from the start, and value builds up
    // as they come.
    bool Bits(int count, uint64_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (pos_ >= data_.size() * 8) {
                return false;
            }
            // Example: pos_ 10 reads byte 1 shifted right by 5.
            const int bit = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
            value = (value << 1) | static_cast<uint64_t>(bit);
            ++pos_;
        }
        return true;
    }
    bool Skip(int count) {
        uint64_t ignored;
        return Bits(count, ignored);
    }
    bool Flag(bool& flag) {
        uint64_t value;
        if (!Bits(1, value)) {
            return false;
        }
        flag = value != 0;
        return true;
    }
    // Exp-Golomb: count the zero bits before a 1, then read that many bits; 00101 gives 2 zeros,
    // suffix 1, value 4. More than 31 zeros are refused.
    bool Ue(uint64_t& value) {
        int zeros = 0;
        uint64_t bit = 0;
        while (Bits(1, bit) && bit == 0) {
            if (++zeros > 31) {
                return false;
            }
        }
        // A read that failed leaves bit at 0, so running out of data also ends here.
        if (bit != 1) {
            return false;
        }
        uint64_t suffix;
        if (!Bits(zeros, suffix)) {
            return false;
        }
        value = (uint64_t{1} << zeros) - 1 + suffix;
        return true;
    }
    bool SkipUe() {
        uint64_t ignored;
        return Ue(ignored);
    }
    bool Se(int64_t& value) {
        uint64_t code;
        if (!Ue(code)) {
            return false;
        }
        // Codes 1, 2, 3, 4 map to 1, -1, 2, -2.
        value = (code & 1) ? static_cast<int64_t>((code + 1) / 2) : -static_cast<int64_t>(code / 2);
        return true;
    }

  private:
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
};

// Only the deltas are read, each while the next scale is non-zero; once it becomes 0, the
// remaining entries repeat the last scale and take no bits.
bool SkipScalingList(BitReader& reader, int size) {
    int64_t last = 8;
    int64_t next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            int64_t delta;
            if (!reader.Se(delta)) {
                return false;
            }
            // Example: last 8 with delta -8 gives 0, after which no more deltas are read.
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

// Sequence parameter set syntax up to the VUI timing information.
std::optional<FrameRate> ParseSps(const std::vector<uint8_t>& rbsp) {
    BitReader r(rbsp);
    uint64_t profile;
    // profile_idc, then the constraint flags and level_idc (16 bits), then seq_parameter_set_id.
    if (!r.Bits(8, profile) || !r.Skip(16) || !r.SkipUe()) {
        return std::nullopt;
    }
    static const uint64_t kHighProfiles[] = {100, 110, 122, 244, 44,  83, 86,
                                             118, 128, 138, 139, 134, 135};
    // Only these profiles carry chroma format, bit depths and scaling matrices, which must be
    // skipped to reach the later fields.
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) !=
        std::end(kHighProfiles)) {
        uint64_t chroma;
        bool scaling;
        // chroma_format_idc 3 adds separate_colour_plane_flag; then two bit depths, the qpprime
        // bypass flag and the scaling matrix flag.
        if (!r.Ue(chroma) || (chroma == 3 && !r.Skip(1)) || !r.SkipUe() || !r.SkipUe() ||
            !r.Skip(1) || !r.Flag(scaling)) {
            return std::nullopt;
        }
        if (scaling) {
            // 12 lists for 4:4:4, else 8; the first six are 4x4 (16 entries), the rest 8x8 (64).
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
                bool present;
                if (!r.Flag(present) || (present && !SkipScalingList(r, i < 6 ? 16 : 64))) {
                    return std::nullopt;
                }
            }
        }
    }
    uint64_t pocType;
    // log2_max_frame_num, then pic_order_cnt_type.
    if (!r.SkipUe() || !r.Ue(pocType)) {
        return std::nullopt;
    }
    if (pocType == 0) {
        if (!r.SkipUe()) {
            return std::nullopt;
        }
    } else if (pocType == 1) {
        uint64_t cycle;
        // The cap of 255 cycles bounds the loop below.
        if (!r.Skip(1) || !r.SkipUe() || !r.SkipUe() || !r.Ue(cycle) || cycle > 255) {
            return std::nullopt;
        }
        for (uint64_t i = 0; i < cycle; ++i) {
            if (!r.SkipUe()) {
                return std::nullopt;
            }
        }
    }
    bool frameMbsOnly;
    bool cropping;
    bool vui;
    // max_num_ref_frames, the gaps flag, width and height in macroblocks, frame_mbs_only_flag
    // (with mb_adaptive_frame_field_flag when it is 0), direct_8x8_inference_flag and the cropping
    // flag.
    if (!r.SkipUe() || !r.Skip(1) || !r.SkipUe() || !r.SkipUe() || !r.Flag(frameMbsOnly) ||
        (!frameMbsOnly && !r.Skip(1)) || !r.Skip(1) || !r.Flag(cropping)) {
        return std::nullopt;
    }
    if (cropping && !(r.SkipUe() && r.SkipUe() && r.SkipUe() && r.SkipUe())) {
        return std::nullopt;
    }
    // Without VUI there is no timing, so no rate.
    if (!r.Flag(vui) || !vui) {
        return std::nullopt;
    }
    bool flag;
    if (!r.Flag(flag)) {  // aspect_ratio_info_present_flag
        return std::nullopt;
    }
    if (flag) {
        uint64_t idc;
        // aspect_ratio_idc 255 (Extended_SAR) is followed by a 16-bit width and height.
        if (!r.Bits(8, idc) || (idc == 255 && !r.Skip(32))) {
            return std::nullopt;
        }
    }
    if (!r.Flag(flag) || (flag && !r.Skip(1))) {  // overscan
        return std::nullopt;
    }
    if (!r.Flag(flag)) {  // video_signal_type_present_flag
        return std::nullopt;
    }
    if (flag) {
        bool colour;
        // video_format and the full-range flag take 4 bits; a colour description adds three bytes.
        if (!r.Skip(4) || !r.Flag(colour) || (colour && !r.Skip(24))) {
            return std::nullopt;
        }
    }
    if (!r.Flag(flag) || (flag && !(r.SkipUe() && r.SkipUe()))) {  // chroma location
        return std::nullopt;
    }
    uint64_t unitsInTick;
    uint64_t timeScale;
    // timing_info_present_flag must be set; zero fields are refused, which keeps gcd and the rate
    // from being zero.
    if (!r.Flag(flag) || !flag || !r.Bits(32, unitsInTick) || !r.Bits(32, timeScale) ||
        unitsInTick == 0 || timeScale == 0) {
        return std::nullopt;
    }
    // One frame lasts two ticks.
    FrameRate rate{timeScale, 2 * unitsInTick};
    // Example: time_scale 60000 and num_units_in_tick 1001 give 60000/2002, reduced by 2 to
    // 30000/1001.
    const uint64_t divisor = std::gcd(rate.num, rate.den);
    rate.num /= divisor;
    rate.den /= divisor;
    return rate;
}

}  // namespace

std::optional<FrameRate> ParseH264FrameRate(std::string_view data) {
    size_t i = 0;
    // i + 3 < size keeps data[nal] inside the data.
    while (i + 3 < data.size()) {
        // A four-byte start code 00 00 00 01 matches here at its last three bytes.
        if (!(data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)) {
            ++i;
            continue;
        }
        const size_t nal = i + 3;
        // The low five bits are nal_unit_type; 7 is a sequence parameter set.
        if ((static_cast<uint8_t>(data[nal]) & 0x1f) != 7) {
            // Skips past the start code, to look for the next one.
            i = nal;
            continue;
        }
        std::vector<uint8_t> rbsp;
        int zeros = 0;
        for (size_t j = nal + 1; j < data.size(); ++j) {
            const auto byte = static_cast<uint8_t>(data[j]);
            // 00 00 followed by 00 or 01 begins the next start code and ends this NAL.
            if (zeros >= 2 && byte <= 1) {
                break;  // the next start code
            }
            // In 00 00 03 the 03 is dropped and the zero count starts again.
            if (zeros >= 2 && byte == 3) {
                zeros = 0;  // emulation prevention
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            rbsp.push_back(byte);
        }
        // Only the first sequence parameter set counts: when it cannot be parsed, later ones are
        // not tried.
        return ParseSps(rbsp);
    }
    return std::nullopt;
}

std::optional<FrameRate> ReadH264FrameRate(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    // The parameter sets open the stream; a megabyte is plenty even after a long SEI.
    std::string head(1 << 20, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A shorter file leaves only the bytes read.
    head.resize(static_cast<size_t>(file.gcount()));
    return ParseH264FrameRate(head);
}

std::optional<long> CountH264Pictures(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    long pictures = 0;
    std::vector<char> buffer(1 << 16);
    // The last bytes of the previous read: a start code and its NAL header may straddle reads.
    uint32_t window = 0xffffffff;
    int pending = 0;  // 1: the next byte is a NAL header; 2: the first slice byte
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = file.gcount();
        for (std::streamsize i = 0; i < got; ++i) {
            const auto byte = static_cast<uint8_t>(buffer[static_cast<size_t>(i)]);
            if (pending == 1) {
                const int type = byte & 0x1f;
                // Types 1 and 5 are coded slices (non-IDR and IDR); anything else is not counted.
                pending = (type == 1 || type == 5) ? 2 : 0;
            } else if (pending == 2) {
                // first_mb_in_slice is ue(v): 0 is the single bit 1.
                pictures += (byte & 0x80) ? 1 : 0;
                pending = 0;
            }
            window = (window << 8) | byte;
            // Checked after this byte went into the window, so the NAL header is the next byte,
            // handled by pending 1 on the next pass.
            if ((window & 0xffffff) == 0x000001) {
                pending = 1;
            }
        }
    }
    // The last short read sets eof and fail, which is normal; only bad() counts as a read failure.
    if (file.bad()) {
        return std::nullopt;
    }
    return pictures;
}

FrameRate FrameRateFromDecimal(double fps) {
    // Example: 29.97 * 1.001 rounds to 30, and 30000/1001 is 29.97003, within 0.005, so 29.97
    // becomes 30000/1001.
    const double ntsc = std::round(fps * 1.001);
    if (ntsc > 0 && std::fabs(fps - ntsc * 1000.0 / 1001.0) < 0.005 &&
        std::fabs(fps - std::round(fps)) > 0.005) {
        FrameRate rate{static_cast<uint64_t>(ntsc) * 1000, 1001};
        const uint64_t divisor = std::gcd(rate.num, rate.den);
        return {rate.num / divisor, rate.den / divisor};
    }
    // Example: 12.5 gives 12500/1000, reduced by 500 to 25/2; 25 gives 25/1.
    FrameRate rate{static_cast<uint64_t>(std::llround(fps * 1000.0)), 1000};
    const uint64_t divisor = std::gcd(rate.num, rate.den);
    return {rate.num / divisor, rate.den / divisor};
}

std::string ToText(const FrameRate& rate) {
    if (rate.den == 1) {
        return std::to_string(rate.num);
    }
    return std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

}  // namespace adapter
