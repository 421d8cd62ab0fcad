/*
 * Writes one AAC track into an MP4 file in one pass. Begin writes the file type box, an empty free
 * box and an mdat header whose size is zero. AddFrame appends each access unit and records its
 * size. Finish patches the mdat size and appends the moov index built from those sizes. Box
 * assembles each box in memory, and parents take their children's finished bytes, so the index is
 * built inner boxes first; calls must come as Begin, then AddFrame any number of times, then
 * Finish.
 */
#include "tools/audio/Mp4AudioWriter.h"

#include <algorithm>
#include <cstdint>

namespace mp4 {

namespace {

// Access units per chunk: about a second of sound, so that readers seek in few steps.
constexpr size_t kFramesPerChunk = 32;

// Builds one box in memory: the constructor writes a zero size and the four-character type, each
// writer appends big-endian bytes, and Done returns a copy with the total length in its first four
// bytes.
class Box {
  public:
    explicit Box(const char* type) { U32(0).Tag(type); }
    Box& U8(uint32_t v) {
        data_.push_back(static_cast<char>(v & 0xFF));
        return *this;
    }
    // U8 keeps only the low byte, so wider writers pass the whole value on without masking;
    // U16(0x1234) appends 0x12 then 0x34.
    Box& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    Box& U24(uint32_t v) { return U8(v >> 16).U16(v); }
    Box& U32(uint32_t v) { return U16(v >> 16).U16(v); }
    Box& U64(uint64_t v) {
        return U32(static_cast<uint32_t>(v >> 32)).U32(static_cast<uint32_t>(v));
    }
    Box& Tag(const char* tag) {
        data_.append(tag, 4);
        return *this;
    }
    Box& Zeros(size_t n) {
        data_.append(n, '\0');
        return *this;
    }
    Box& Bytes(const std::string& bytes) {
        data_ += bytes;
        return *this;
    }
    Box& Full(uint32_t version, uint32_t flags) { return U8(version).U24(flags); }
    Box& Add(const Box& child) { return Bytes(child.Done()); }
    std::string Done() const {
        std::string out = data_;
        const uint32_t size = static_cast<uint32_t>(out.size());
        for (int i = 0; i < 4; ++i) {
            out[static_cast<size_t>(i)] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
        }
        return out;
    }

  private:
    std::string data_;
};

// Appends the identity transformation matrix: 1.0 in 16.16 fixed point for the two scale entries
// and 1.0 in 2.30 for the last.
Box& Matrix(Box& box) {
    return box.U32(0x00010000)
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(0x00010000)
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(0x40000000);
}

// An MPEG-4 descriptor: tag, length in the four-byte form, body.
std::string Descriptor(uint8_t tag, const std::string& body) {
    std::string out(1, static_cast<char>(tag));
    const size_t n = body.size();
    // Each of the first three length bytes carries the continuation bit 0x80 and seven bits of the
    // length, most significant first; a 5-byte body gives 80 80 80 05, and lengths up to 2^28 - 1
    // fit.
    out += static_cast<char>(0x80 | ((n >> 21) & 0x7F));
    out += static_cast<char>(0x80 | ((n >> 14) & 0x7F));
    out += static_cast<char>(0x80 | ((n >> 7) & 0x7F));
    out += static_cast<char>(n & 0x7F);
    return out + body;
}

// Writes the low `bytes` bytes of v, most significant first; Be(1, 4) gives 00 00 00 01.
std::string Be(uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return out;
}

}  // namespace

bool AudioWriter::Begin() {
    Box ftyp("ftyp");
    ftyp.Tag("isom").U32(0x200).Tag("isom").Tag("iso2").Tag("mp41");
    const std::string head = ftyp.Done();
    // "free" leaves room for a 64-bit mdat size, should the sound outgrow 4 GiB.
    const std::string reserve = Box("free").Done();
    const std::string mdat = Box("mdat").Done();
    // The offset of the mdat header, whose size stays zero until Finish; the access units begin
    // eight bytes later.
    mdatStart_ = head.size() + reserve.size();
    return file_.Write(head.data(), head.size()) && file_.Write(reserve.data(), reserve.size()) &&
           file_.Write(mdat.data(), mdat.size());
}

bool AudioWriter::AddFrame(const uint8_t* data, size_t size) {
    // Each size goes into stsz and decides where chunk offsets fall, so every access unit must
    // pass through here.
    sizes_.push_back(static_cast<uint32_t>(size));
    payload_ += size;
    return file_.Write(data, size);
}

bool AudioWriter::Finish(const Track& track) {
    // The mdat box: its 32-bit size, or the 64-bit form over the reserved "free" box.
    const uint64_t mdatSize = 8 + payload_;
    // Either way the data starts eight bytes past the original mdat header: the 16-byte wide
    // header begins at the free box and ends where the old header ended.
    uint64_t dataStart = mdatStart_ + 8;
    if (mdatSize <= UINT32_MAX) {
        const std::string size = Be(mdatSize, 4);
        if (!file_.WriteAt(mdatStart_, size.data(), size.size())) {
            return false;
        }
    } else {
        // A size of 1 says a 64-bit size follows, and that size counts the 16-byte header, hence 8
        // more than mdatSize.
        const std::string header = Be(1, 4) + "mdat" + Be(mdatSize + 8, 8);
        if (!file_.WriteAt(mdatStart_ - 8, header.data(), header.size())) {
            return false;
        }
    }

    const uint64_t mediaDuration =
        static_cast<uint64_t>(sizes_.size()) * static_cast<uint64_t>(track.frameDuration);
    const uint64_t played = track.playDuration;
    // Version 1 of mvhd, tkhd, elst and mdhd carries 64-bit times, chosen when either duration
    // exceeds 32 bits; the time lambda writes the matching width.
    const bool wide = mediaDuration > UINT32_MAX || played > UINT32_MAX;
    const uint32_t version = wide ? 1 : 0;
    const auto time = [&](Box& box, uint64_t value) -> Box& {
        return wide ? box.U64(value) : box.U32(static_cast<uint32_t>(value));
    };
    const uint32_t scale = static_cast<uint32_t>(track.timeScale);

    Box mvhd("mvhd");
    mvhd.Full(version, 0);
    time(time(mvhd, 0), 0).U32(scale);
    time(mvhd, played).U32(0x00010000).U16(0x0100).Zeros(10);
    Matrix(mvhd).Zeros(24).U32(2);

    Box tkhd("tkhd");
    tkhd.Full(version, 3);  // enabled, in the movie
    time(time(tkhd, 0), 0).U32(1).U32(0);
    time(tkhd, played).Zeros(8).U16(0).U16(1).U16(0x0100).U16(0);
    Matrix(tkhd).U32(0).U32(0);

    Box elst("elst");
    elst.Full(version, 0).U32(1);
    // One edit plays `played` ticks from media time 0, so the padding at the end of the last
    // access unit, which mediaDuration counts, is not heard.
    time(time(elst, played), 0).U16(1).U16(0);  // from the first sample on, at normal speed
    Box edts("edts");
    edts.Add(elst);

    Box mdhd("mdhd");
    mdhd.Full(version, 0);
    time(time(mdhd, 0), 0).U32(scale);
    time(mdhd, mediaDuration).U16(0x55C4).U16(0);  // language "und"

    Box hdlr("hdlr");
    // The handler name includes its terminating NUL, hence 13 bytes.
    hdlr.Full(0, 0).U32(0).Tag("soun").Zeros(12).Bytes(std::string("SoundHandler", 13));

    Box smhd("smhd");
    smhd.Full(0, 0).U16(0).U16(0);
    Box url("url ");
    url.Full(0, 1);  // the data is in this file
    Box dref("dref");
    dref.Full(0, 0).U32(1).Add(url);
    Box dinf("dinf");
    dinf.Add(dref);

    // Bit rates for the decoder configuration: the average, and the most of any second.
    const double seconds =
        static_cast<double>(played > 0 ? played : 1) / static_cast<double>(track.timeScale);
    // An empty duration counts as one tick, so the division never takes zero.
    const uint32_t average = static_cast<uint32_t>(static_cast<double>(payload_) * 8 / seconds);
    const size_t perSecond = std::max<size_t>(
        1, static_cast<size_t>(track.timeScale / std::max<long>(track.frameDuration, 1)));
    // peak is the largest sum of sizes over span consecutive access units, about a second: with
    // timeScale 44100 and frameDuration 2048, span is 21 and spanSamples 43008, so a peak of 10000
    // bytes gives 80000 × 44100 / 43008 ≈ 82031 bit/s; maximum is never below average.
    const size_t span = std::max<size_t>(1, std::min(perSecond, sizes_.size()));
    uint64_t window = 0, peak = 0;
    uint32_t largest = 0;
    for (size_t i = 0; i < sizes_.size(); ++i) {
        window += sizes_[i];
        if (i >= span) {
            window -= sizes_[i - span];
        }
        peak = std::max(peak, window);
        largest = std::max(largest, sizes_[i]);
    }
    const uint64_t spanSamples =
        span * static_cast<uint64_t>(std::max<long>(track.frameDuration, 1));
    const uint32_t maximum = static_cast<uint32_t>(std::max<uint64_t>(
        average, peak * 8 * static_cast<uint64_t>(track.timeScale) / spanSamples));
    const std::string asc(track.audioSpecificConfig.begin(), track.audioSpecificConfig.end());
    const std::string decoderConfig =
        Descriptor(0x04, std::string("\x40\x15", 2) + Be(largest, 3) + Be(maximum, 4) +
                             Be(average, 4) + Descriptor(0x05, asc));
    const std::string es = Descriptor(0x03, Be(1, 2) + std::string(1, '\0') + decoderConfig +
                                                Descriptor(0x06, std::string(1, '\x02')));
    Box esds("esds");
    esds.Full(0, 0).Bytes(es);
    Box mp4a("mp4a");
    mp4a.Zeros(6).U16(1).Zeros(8).U16(static_cast<uint32_t>(track.channels)).U16(16).U16(0).U16(0);
    // The sample rate is 16.16 fixed point, so rates above 65535 are written as 0.
    mp4a.U32(track.sampleRate <= 0xFFFF ? static_cast<uint32_t>(track.sampleRate) << 16 : 0);
    mp4a.Add(esds);
    Box stsd("stsd");
    stsd.Full(0, 0).U32(1).Add(mp4a);

    // All access units share one duration, so one entry covers them all.
    Box stts("stts");
    stts.Full(0, 0)
        .U32(1)
        .U32(static_cast<uint32_t>(sizes_.size()))
        .U32(static_cast<uint32_t>(track.frameDuration));

    const size_t chunks = (sizes_.size() + kFramesPerChunk - 1) / kFramesPerChunk;
    const size_t last = chunks > 0 ? sizes_.size() - (chunks - 1) * kFramesPerChunk : 0;
    Box stsc("stsc");
    // Chunks hold 32 access units except possibly the last: 70 frames give 3 chunks with a last of
    // 6, so two entries, (1, 32, 1) and (3, 6, 1); 64 frames give one entry, and no frames an
    // entry count of 0.
    const bool uneven = chunks > 1 && last != kFramesPerChunk;
    stsc.Full(0, 0).U32(chunks == 0 ? 0 : uneven ? 2 : 1);
    if (chunks > 0) {
        stsc.U32(1).U32(static_cast<uint32_t>(chunks == 1 ? last : kFramesPerChunk)).U32(1);
    }
    if (uneven) {
        stsc.U32(static_cast<uint32_t>(chunks)).U32(static_cast<uint32_t>(last)).U32(1);
    }

    Box stsz("stsz");
    stsz.Full(0, 0).U32(0).U32(static_cast<uint32_t>(sizes_.size()));
    for (uint32_t size : sizes_) {
        stsz.U32(size);
    }

    // co64 is chosen when the end of the data passes 32 bits, since every chunk offset lies below
    // that end.
    const bool wideOffsets = dataStart + payload_ > UINT32_MAX;
    Box stco(wideOffsets ? "co64" : "stco");
    stco.Full(0, 0).U32(static_cast<uint32_t>(chunks));
    uint64_t offset = dataStart;
    for (size_t i = 0; i < sizes_.size(); ++i) {
        // A chunk starts at every 32nd access unit, at the running sum of the sizes before it,
        // matching the grouping in stsc.
        if (i % kFramesPerChunk == 0) {
            if (wideOffsets) {
                stco.U64(offset);
            } else {
                stco.U32(static_cast<uint32_t>(offset));
            }
        }
        offset += sizes_[i];
    }

    Box stbl("stbl");
    stbl.Add(stsd).Add(stts).Add(stsc).Add(stsz).Add(stco);
    Box minf("minf");
    minf.Add(smhd).Add(dinf).Add(stbl);
    Box mdia("mdia");
    mdia.Add(mdhd).Add(hdlr).Add(minf);
    Box trak("trak");
    trak.Add(tkhd).Add(edts).Add(mdia);
    Box moov("moov");
    moov.Add(mvhd).Add(trak);
    const std::string index = moov.Done();
    return file_.Write(index.data(), index.size());
}

}  // namespace mp4
