// "enhAacPlusEnc.exe": WAV OUTPUT --cbr RATE [--disable-ps] [--force-mono] [--channel-count N]
// Encodes WAV into an MP4 file holding one AAC track at RATE bits per second, with the
// Fraunhofer FDK AAC library: HE-AAC v2 for stereo, HE-AAC (v1) with --disable-ps or for mono.
// Built without that library, it has ffmpeg encode AAC-LC at the same rate instead. Its first
// line says which. Exit code 0 only when OUTPUT was written completely.

#include <time.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/AdapterLife.h"
#include "tools/common/AdapterOutput.h"
#include "tools/common/Arguments.h"
#include "tools/common/ChildRun.h"

#ifdef QUINTARO_FDK_AAC
#include "tools/audio/FdkEncoder.h"
#include "tools/audio/Mp4AudioWriter.h"
#include "tools/audio/PcmMix.h"
#include "tools/audio/Resampler.h"
#include "tools/audio/WavReader.h"
#include "tools/common/OutputFile.h"
#endif

namespace {

// Parses the command line into a Request and encodes the WAV it names into an MP4 holding one AAC
// track. Built with QUINTARO_FDK_AAC, EncodeWithFdk reads the WAV in blocks of 4096 sample frames,
// mixes them to one or two channels, and resamples them when the WAV's rate is not one the chosen
// profile supports. It then converts them to 16-bit and feeds the encoder, whose frames go
// straight to the MP4 writer; the writer's Finish comes only after both the resampler and the
// encoder are flushed. Built without it, EncodeWithFfmpeg builds an ffmpeg command line and runs
// it. main passes Main's result through adapter::Finish.
constexpr const char* kUsage =
    "WAV OUTPUT --cbr RATE [--disable-ps] [--force-mono] [--channel-count N]";

// What the command line asks for. Once ParseRequest returns, rate is never 0 and channels is 0, 1
// or 2.
struct Request {
    std::string wav;
    std::string output;
    long rate = 0;
    bool disablePs = false;
    long channels = 0;  // 0: as the WAV has them
};

// Options may stand before, between or after the two file names, and a repeated option keeps its
// last value. --force-mono is applied only after the loop, so it overrides --channel-count in
// either order: "--channel-count 2 --force-mono" and "--force-mono --channel-count 2" both give 1.
Request ParseRequest(const std::vector<std::string>& args) {
    Request request;
    std::vector<std::string> files;
    bool forceMono = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--cbr" || arg == "--channel-count") {
            if (i + 1 >= args.size()) {
                adapter::UsageError("option " + arg + " needs a value", kUsage);
            }
            // ++i consumes the value, so the loop never sees it as a file name or an option; a
            // value such as "--x" is parsed as a number and rejected.
            const auto value = adapter::ParsePositiveInteger(args[++i]);
            if (!value) {
                adapter::UsageError(
                    "option " + arg + " needs a positive whole number, not \"" + args[i] + "\"",
                    kUsage);
            }
            // Above 2 is refused because the encoding paths here produce mono or stereo at most.
            if (arg == "--channel-count" && *value > 2) {
                adapter::UsageError("option --channel-count takes 1 or 2, not " + args[i], kUsage);
            }
            (arg == "--cbr" ? request.rate : request.channels) = *value;
        } else if (arg == "--disable-ps") {
            request.disablePs = true;
        } else if (arg == "--force-mono") {
            forceMono = true;
        } else if (arg.starts_with("--")) {
            adapter::UsageError("unknown option " + arg, kUsage);
        } else {
            files.push_back(arg);
        }
    }
    // Exactly two non-empty names: the WAV first, the output second.
    if (files.size() != 2 || files[0].empty() || files[1].empty()) {
        adapter::UsageError("give the WAV file and the output file", kUsage);
    }
    if (request.rate == 0) {
        adapter::UsageError("no bit rate given (--cbr RATE)", kUsage);
    }
    if (forceMono) {
        request.channels = 1;
    }
    request.wav = files[0];
    request.output = files[1];
    return request;
}

#ifdef QUINTARO_FDK_AAC

// Prints with a fixed number of decimals, e.g. Fixed(3.14159, 1) gives "3.1".
std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The monotonic clock keeps the progress interval steady when the wall clock is changed.
double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The sample rates the library supports for a mode and bit rate, and the one it recommends
// (the table of aacenc_lib.h; HE-AAC v2 and mono HE-AAC share one).
struct Rates {
    std::vector<long> supported;
    long preferred;
};

// Example: HeAacV2 at 32000 bit/s is not below 18000, so 32000, 44100 and 48000 are supported, and
// 44100 is preferred because 32000 < 40000. Mono at 10000 bit/s allows only 22050 and 24000,
// preferring 24000. Stereo HE-AAC at 64000 falls through to the last line and prefers 48000.
Rates RatesFor(aac::Profile profile, int channels, long bitRate) {
    const std::vector<long> common = {32000, 44100, 48000};
    if (profile == aac::Profile::HeAacV2 || channels == 1) {
        if (bitRate < 12000) {
            return {{22050, 24000}, 24000};
        }
        if (bitRate < 18000) {
            return {{32000}, 32000};
        }
        return {common, bitRate < 40000 ? 44100 : 48000};
    }
    return {common, bitRate < 28000 ? 32000 : bitRate < 64000 ? 44100 : 48000};
}

// Only a label for the report line; other counts read like "3 channels".
std::string Layout(int channels) {
    switch (channels) {
        case 1:
            return "mono";
        case 2:
            return "stereo";
        case 6:
            return "5.1";
        case 8:
            return "7.1";
        default:
            return std::to_string(channels) + " channels";
    }
}

// Prints "n%" of the input at most four times a second.
class Progress {
  public:
    // The first report comes no sooner than 0.25 s after construction, so a short encode may print
    // none.
    Progress(uint64_t total, long rate) : total_(total), rate_(rate), next_(Now() + kInterval) {}
    void Update(uint64_t done) {
        const double now = Now();
        if (now < next_) {
            return;
        }
        next_ = now + kInterval;
        // Seconds are counted in input frames at the WAV's own rate, before any resampling.
        const double seconds = static_cast<double>(done) / static_cast<double>(rate_);
        if (total_ > 0) {
            // Clamped to 100 when more frames are read than expected. Example: 22050 of 88200
            // frames at 44100 Hz prints "25% (0.5 of 2.0 s)"; with a total of 0 only the seconds
            // are printed.
            const uint64_t percent = done >= total_ ? 100 : done * 100 / total_;
            adapter::Report(std::to_string(percent) + "% (" + Fixed(seconds, 1) + " of " +
                            Fixed(static_cast<double>(total_) / static_cast<double>(rate_), 1) +
                            " s)");
        } else {
            adapter::Report(Fixed(seconds, 1) + " s encoded");
        }
    }

  private:
    static constexpr double kInterval = 0.25;
    uint64_t total_;
    long rate_;
    double next_;
};

// Returns 0 or 1. The output is committed only at the very end, and any failure after it is
// created abandons it.
int EncodeWithFdk(const Request& request) {
    wav::Reader reader;
    if (!reader.Open(request.wav)) {
        adapter::Report(reader.error());
        return 1;
    }
    const wav::Format& format = reader.format();
    // Without a channel count the WAV decides, as far as the encoder can follow: mono stays
    // mono, everything else becomes stereo. Parametric stereo needs two channels.
    const int channels =
        request.channels == 1 || (request.channels == 0 && format.channels == 1) ? 1 : 2;
    const aac::Profile used =
        request.disablePs || channels == 1 ? aac::Profile::HeAac : aac::Profile::HeAacV2;
    adapter::Report(aac::ProfileName(used) + " at " + std::to_string(request.rate) +
                    " bit/s (Fraunhofer FDK AAC)");

    const Rates rates = RatesFor(used, channels, request.rate);
    // Keeps the WAV's rate when the profile supports it, else the preferred one: a 48000 Hz WAV at
    // HeAacV2 16000 bit/s can only use 32000, so it is resampled.
    long encodeRate = rates.preferred;
    for (long rate : rates.supported) {
        if (rate == format.sampleRate) {
            encodeRate = rate;
        }
    }
    aac::Encoder encoder;
    aac::Settings settings{used, encodeRate, channels, request.rate};
    // If the encoder refuses a supported rate that is not the preferred one, it is retried once at
    // the preferred rate; a refused preferred rate ends the run.
    if (!encoder.Open(settings)) {
        if (encodeRate == rates.preferred) {
            adapter::Report(encoder.error());
            return 1;
        }
        settings.sampleRate = encodeRate = rates.preferred;
        if (!encoder.Open(settings)) {
            adapter::Report(encoder.error());
            return 1;
        }
    }
    std::string input =
        request.wav + ": " + std::to_string(format.sampleRate) + " Hz " + Layout(format.channels);
    if (format.channels != channels) {
        input += ", mixed to " + Layout(channels);
    }
    if (format.sampleRate != encodeRate) {
        input += ", resampled to " + std::to_string(encodeRate) + " Hz";
    }
    adapter::Report(input);

    // Built from the WAV's channel count and mask; it writes `channels` samples per frame into
    // mixed.
    pcm::Mixer mixer(format.channels, format.channelMask, channels);
    pcm::Resampler resampler;
    const bool resample = format.sampleRate != encodeRate;
    if (resample && !resampler.Open(channels, format.sampleRate, encodeRate)) {
        adapter::Report(resampler.error());
        return 1;
    }

    adapter::OutputFile file;
    if (!file.Create(request.output)) {
        adapter::Report(file.error());
        return 1;
    }
    mp4::AudioWriter writer(file);
    const aac::FrameSink sink = [&](const uint8_t* data, size_t size) {
        return writer.AddFrame(data, size);
    };
    if (!writer.Begin()) {
        adapter::Report(file.error());
        return 1;
    }

    constexpr size_t kBlock = 4096;
    // raw and mixed hold one block each; converted takes whatever the resampler emits.
    std::vector<float> raw(kBlock * static_cast<size_t>(format.channels));
    std::vector<float> mixed(kBlock * static_cast<size_t>(channels));
    std::vector<float> converted;
    std::vector<int16_t> samples;
    uint64_t readFrames = 0;
    uint64_t encodedFrames = 0;
    Progress progress(reader.expectedFrames(), format.sampleRate);
    // Counts frames at encodeRate, after resampling; this count later sets the track's play
    // duration and the reported length.
    const auto encode = [&](const float* data, size_t frames) {
        samples.resize(frames * static_cast<size_t>(channels));
        pcm::ToInt16(data, samples.size(), samples.data());
        encodedFrames += frames;
        return encoder.Encode(samples.data(), frames, sink);
    };
    // Prefers the output file's own error, when it has one, to the failing step's message, and
    // abandons the partial output.
    const auto failed = [&](const std::string& why) {
        adapter::Report(!file.error().empty() ? file.error() : why);
        file.Abandon();
        return 1;
    };

    for (;;) {
        const size_t got = reader.Read(raw.data(), kBlock);
        if (got == 0) {
            break;
        }
        readFrames += got;
        mixer.Mix(raw.data(), got, mixed.data());
        if (resample) {
            converted.clear();
            if (!resampler.Push(mixed.data(), got, converted)) {
                return failed(resampler.error());
            }
            // The resampler may return fewer or more frames than it was given, so the frame count
            // comes from its output size.
            if (!encode(converted.data(), converted.size() / static_cast<size_t>(channels))) {
                return failed(encoder.error());
            }
        } else if (!encode(mixed.data(), got)) {
            return failed(encoder.error());
        }
        progress.Update(readFrames);
    }
    // A Read of 0 ends the loop both at the end of the data and on an error; the error text tells
    // them apart.
    if (!reader.error().empty()) {
        return failed(reader.error());
    }
    // A WAV without a single sample frame fails instead of leaving an empty track.
    if (readFrames == 0) {
        return failed(request.wav + " holds no sound");
    }
    // The resampler is flushed before the encoder, so its held-back tail still reaches the
    // encoder.
    if (resample) {
        converted.clear();
        if (!resampler.Flush(converted)) {
            return failed(resampler.error());
        }
        if (!encode(converted.data(), converted.size() / static_cast<size_t>(channels))) {
            return failed(encoder.error());
        }
    }
    if (!encoder.Flush(sink)) {
        return failed(encoder.error());
    }

    // The time scale equals the sample rate, so frameDuration (frameLength samples) and
    // playDuration (sample frames) are in the same units.
    mp4::Track track;
    track.sampleRate = encodeRate;
    track.channels = channels;
    track.audioSpecificConfig = encoder.info().audioSpecificConfig;
    track.timeScale = encodeRate;
    track.frameDuration = encoder.info().frameLength;
    track.playDuration = encodedFrames;
    if (!writer.Finish(track) || !file.Commit()) {
        return failed("cannot write " + request.output);
    }
    // Example: 80000 payload bytes over 10.00 s is reported as 64.0 kbit/s.
    const double seconds = static_cast<double>(encodedFrames) / static_cast<double>(encodeRate);
    adapter::Report("wrote " + request.output + ": " + Fixed(seconds, 2) + " s at " +
                    Fixed(static_cast<double>(writer.payloadBytes()) * 8 / seconds / 1000, 1) +
                    " kbit/s");
    return 0;
}

#else

// ffmpeg's own AAC encoder, which Debian's ffmpeg has: AAC-LC only.
int EncodeWithFfmpeg(const Request& request) {
    const std::string rate = std::to_string(request.rate);
    adapter::Report("AAC-LC at " + rate +
                    " bit/s (ffmpeg; built without the Fraunhofer FDK AAC library)");
    // -vn drops any video, and -map 0:a:0 takes only the first audio stream.
    std::vector<std::string> ffmpeg = {"ffmpeg", "-nostdin", "-hide_banner",
                                       "-y",     "-i",       adapter::FfmpegPath(request.wav),
                                       "-vn",    "-map",     "0:a:0"};
    // With a channel count of 0, -ac is left out and ffmpeg keeps the source's channels;
    // --force-mono arrives here as -ac 1.
    if (request.channels > 0) {
        ffmpeg.insert(ffmpeg.end(), {"-ac", std::to_string(request.channels)});
    }
    ffmpeg.insert(ffmpeg.end(),
                  {"-c:a", "aac", "-b:a", rate, "-f", "mp4", adapter::FfmpegPath(request.output)});
    const int result = adapter::RunProducing(ffmpeg, request.output);
    // A stop is checked before the result, so a stopped run gets its own exit code rather than the
    // failure message.
    if (adapter::Stopped()) {
        return adapter::StoppedExit();
    }
    if (result != 0) {
        adapter::Report("ffmpeg could not encode " + request.wav + " into " + request.output);
        return 1;
    }
    return 0;
}

#endif

}  // namespace

int Main(int argc, char** argv) {
    adapter::SetToolName(QUINTARO_SLOT_NAME);  // as the program names the slot
    // Arguments are parsed before stop handling is installed, so usage errors are reported before
    // any stop can intervene.
    const Request request = ParseRequest(std::vector<std::string>(argv + 1, argv + argc));
    adapter::InstallStopHandling();
#ifdef QUINTARO_FDK_AAC
    // No tool to kill: the adapter is the encoder, and a stop ends it where it is.
    adapter::EndOnStop();
    return EncodeWithFdk(request);
#else
    return EncodeWithFfmpeg(request);
#endif
}

int main(int argc, char** argv) {
    return adapter::Finish(Main(argc, argv));
}
