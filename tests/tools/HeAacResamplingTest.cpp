// The HE-AAC slot with sound it must resample first (a WAV at 88.2 or 96 kHz, or 22.05 kHz,
// encoded at the 44.1 kHz the library wants for 32 kbit/s): the treble survives the conversion and
// the sound stays on time. Sound at 44.1 kHz, which is not resampled, is the reference.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/ToolTestSupport.h"

namespace {

using tooltest::DecodeAudio;
using tooltest::RunResult;
using tooltest::Slot;
using tooltest::TempDir;

// Pink noise (a different one on each side) with tones at 1, 6, 10 and 14 kHz, at `rate`.
std::string Music(long rate) {
    const std::string r = std::to_string(rate);
    return "anoisesrc=color=pink:sample_rate=" + r + ":amplitude=0.3:duration=5:seed=1[l];" +
           "anoisesrc=color=pink:sample_rate=" + r + ":amplitude=0.3:duration=5:seed=2[r];" +
           "sine=f=1000:r=" + r + ":d=5,volume=0.1[t1];sine=f=6000:r=" + r +
           ":d=5,volume=0.1[t2];sine=f=10000:r=" + r + ":d=5,volume=0.1[t3];sine=f=14000:r=" + r +
           ":d=5,volume=0.1[t4];[t1][t2][t3][t4]amix=inputs=4:normalize=0,asplit[a][b];" +
           "[l][a]amix=inputs=2:normalize=0[left];[r][b]amix=inputs=2:normalize=0[right];" +
           "[left][right]join=inputs=2:channel_layout=stereo";
}

// A 3 kHz beep of 20 ms at 1.000 s in a 2 s stereo WAV at `rate`.
std::string Beep(long rate) {
    const std::string beep = "if(between(t,1,1.02),0.8*sin(2*PI*3000*t),0)";
    return "aevalsrc='" + beep + "|" + beep + "':s=" + std::to_string(rate) + ":d=2";
}

std::string MakeWav(const TempDir& dir, const std::string& name, const std::string& graph) {
    const std::string wav = dir / name;
    const RunResult made =
        tooltest::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_complex", graph, wav});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return wav;
}

RunResult Encode(const std::string& wav, const std::string& out) {
    return tooltest::Run({Slot("enhAacPlusEnc.exe"), wav, out, "--cbr", "32000"});
}

#ifdef QUINTARO_FDK_AAC

// The bands of HeAacSlot.KeepsTheTrebleAt32Kbps, with the same bounds, after a conversion.
TEST(HeAacSlot, KeepsTheTrebleOfSoundItResamples) {
    for (long rate : {44100L, 88200L, 96000L}) {
        SCOPED_TRACE(rate);
        TempDir dir;
        const std::string wav = MakeWav(dir, "music.wav", Music(rate));
        const RunResult result = Encode(wav, dir / "audio.mp4");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(tooltest::Probe(dir / "audio.mp4").sampleRate, 44100);
        const tooltest::DecodedAudio source = DecodeAudio(wav, 44100, 2);
        const tooltest::DecodedAudio encoded = DecodeAudio(dir / "audio.mp4", 44100, 2);
        const struct {
            double low, high;
            double floor;  // dB relative to the source
        } bands[] = {
            {4000, 8000, -6}, {8000, 11000, -12}, {11000, 13000, -12}, {13000, 16000, -12}};
        for (const auto& band : bands) {
            const double level = tooltest::BandLevel(encoded, band.low, band.high) -
                                 tooltest::BandLevel(source, band.low, band.high);
            RecordProperty("band_" + std::to_string(rate) + "_" +
                               std::to_string(static_cast<int>(band.low)) + "_" +
                               std::to_string(static_cast<int>(band.high)),
                           std::to_string(level));
            EXPECT_GE(level, band.floor) << band.low << " to " << band.high << " Hz";
            EXPECT_LE(level, 6.0) << band.low << " to " << band.high << " Hz";
        }
    }
}

TEST(HeAacSlot, KeepsABeepOnTimeWhenItResamples) {
    for (long rate : {44100L, 96000L, 22050L, 8000L}) {
        SCOPED_TRACE(rate);
        TempDir dir;
        const std::string wav = MakeWav(dir, "beep.wav", Beep(rate));
        const RunResult result = Encode(wav, dir / "audio.mp4");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const tooltest::DecodedAudio audio = DecodeAudio(dir / "audio.mp4", 44100, 1);
        const std::vector<double> beeps = tooltest::BurstStarts(audio);
        ASSERT_EQ(beeps.size(), 1u) << ::testing::PrintToString(beeps);
        RecordProperty("beep_ms_" + std::to_string(rate), std::to_string(beeps[0] * 1000));
        EXPECT_NEAR(beeps[0], 1.0, 0.005);
        // The container's length, which the edit list ends where the WAV ended.
        const double length = tooltest::Probe(dir / "audio.mp4").audioDuration;
        RecordProperty("length_ms_" + std::to_string(rate), std::to_string(length * 1000));
        EXPECT_NEAR(length, 2.0, 0.001);
    }
}

// The slot is shared in a package: beside the FDK library (whose licence cannot be met together
// with the GPL) it may link only LGPL or more permissive libraries, never Debian's GPL-built
// ffmpeg libraries.
TEST(HeAacSlot, LinksTheFdkLibraryAndNoGplBuiltLibrary) {
    const RunResult ldd = tooltest::Run({"ldd", Slot("enhAacPlusEnc.exe")});
    ASSERT_EQ(ldd.exitCode, 0) << ldd.output;
    EXPECT_NE(ldd.output.find("libfdk-aac.so"), std::string::npos) << ldd.output;
    EXPECT_NE(ldd.output.find("libsoxr.so"), std::string::npos) << ldd.output;
    for (const char* gpl : {"libav", "libsw", "libpostproc"}) {
        EXPECT_EQ(ldd.output.find(gpl), std::string::npos) << gpl << " in\n" << ldd.output;
    }
}

#endif

}  // namespace
