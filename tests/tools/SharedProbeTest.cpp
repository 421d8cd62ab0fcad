// One reading of the source per job: the analysis pass's single ffprobe must read as the two
// probes it replaces did, and the encoding pass must take it only for the same, unchanged source.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pipeline/EncodeSettings.h"
#include "pipeline/SourceInfo.h"
#include "tests/tools/SourceKeepingSupport.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/common/Arguments.h"
#include "tools/common/SourceMetadata.h"
#include "tools/common/SourceProbe.h"
#include "tools/video/SharedProbe.h"

namespace fs = std::filesystem;

namespace {

std::string Probed(const std::vector<std::string>& argv) {
    const tooltest::RunResult result = tooltest::Run(argv);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

std::string Text(const std::optional<double>& value) {
    return value ? std::to_string(*value) : "none";
}

std::string Text(const std::optional<adapter::FrameRate>& rate) {
    return rate ? adapter::ToText(*rate) : "none";
}

// Every field the encode reads, as one text, so that a difference names itself.
std::string Describe(const adapter::SourceInfo& s) {
    const adapter::VideoStreamInfo& v = s.video;
    const adapter::AudioStreamInfo& a = s.audio;
    std::ostringstream text;
    text << "start " << Text(s.start) << " duration " << Text(s.duration) << "\nvideo " << v.index
         << " " << v.codec << " " << v.width << "x" << v.height << " sar " << adapter::ToText(v.sar)
         << " " << v.pixelFormat << " rates " << Text(v.nominalRate) << " " << Text(v.averageRate)
         << " start " << Text(v.start) << " duration " << Text(v.duration) << " frames " << v.frames
         << " rotation " << v.rotation << " bitrate " << v.bitRate << " colours " << v.colorRange
         << "/" << v.colorSpace << "/" << v.colorTransfer << "/" << v.colorPrimaries << " light "
         << v.maxContentLight << "/" << v.masteringPeak << " dv " << v.dolbyVisionProfile << "/"
         << v.dolbyVisionCompatibility << "\naudio " << a.index << " " << a.codec << " "
         << a.sampleRate << " " << a.channels << " start " << Text(a.start) << " bitrate "
         << a.bitRate;
    return text.str();
}

std::string Describe(const adapter::ProbedMetadata& p) {
    std::ostringstream text;
    text << sidefiles::InfoText(p.metadata) << "attachments " << p.attachments << "\n";
    for (const adapter::SubtitleStream& s : p.subtitles) {
        text << "subtitle " << s.index << " " << s.codec << (s.picture ? " picture" : "") << "\n";
    }
    return text.str();
}

TEST(SharedProbeTest, OneProbeReadsAsTheTwoItReplaces) {
    tooltest::TempDir dir;
    const std::string sources[] = {
        tooltest::MakeSubtitledMkv(dir.path()),  // chapters, subtitle tracks, a font, languages
        tooltest::MakePhoneMov(dir.path()),      // Apple's keys, a date, a place
        tooltest::Clip("phone"),                 // turned by the display matrix
        tooltest::Clip("avi"),
        tooltest::Clip("mpg"),
        tooltest::Clip("ac3"),
        tooltest::Clip("hevc10"),
    };
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const std::string input = adapter::FfmpegPath(source);
        const std::string shared = Probed(adapter::SharedProbeCommand(input));
        const adapter::SourceInfo info = adapter::ParseProbe(Probed(adapter::ProbeCommand(input)));
        EXPECT_EQ(Describe(adapter::ParseProbe(shared)), Describe(info));
        const auto metadata = [&](const std::string& text) {
            return Describe(adapter::ParseMetadataProbe(text, info.video.index, info.audio.index,
                                                        info.start.value_or(0) + 0.5));
        };
        EXPECT_EQ(metadata(shared), metadata(Probed(adapter::MetadataProbeCommand(input))));
    }
}

std::vector<std::string> Pass(const std::string& source, const std::string& work, bool second) {
    return tooltest::VideoPassArgv({source}, work + "video.264",
                                   tooltest::X264Options(EncodeSettings{}, second), second);
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SharedProbeTest, EncodingPassTakesTheAnalysisPassReadingOfTheSameSourceOnly) {
    tooltest::TempDir dir;
    const std::string work = dir.path() + "/";
    const std::string source = dir / "clip.avi";
    fs::copy_file(tooltest::Clip("avi"), source);
    const std::string saved = work + "source-probe.txt";

    const tooltest::RunResult analysis = tooltest::Run(Pass(source, work, false));
    ASSERT_EQ(analysis.exitCode, 0) << analysis.output;
    ASSERT_TRUE(fs::exists(saved));
    const std::string kept = Contents(saved);
    fs::remove(work + "video.264");

    // The stream is the same whether the encoding pass reads the analysis pass's probe or its
    // own (x264 gives the same bits for the same pictures, settings and threads).
    const tooltest::RunResult shared = tooltest::Run(Pass(source, work, true));
    ASSERT_EQ(shared.exitCode, 0) << shared.output;
    const std::string sharedStream = Contents(work + "video.264");
    // The last pass leaves nothing of its own beside the stream.
    EXPECT_FALSE(fs::exists(saved));
    const tooltest::RunResult own = tooltest::Run(Pass(source, work, true));
    ASSERT_EQ(own.exitCode, 0) << own.output;
    EXPECT_FALSE(sharedStream.empty());
    EXPECT_TRUE(sharedStream == Contents(work + "video.264"));
    EXPECT_EQ(tooltest::FrameRateWord(shared.output), tooltest::FrameRateWord(own.output));

    // Another source under the same name (the same pictures without sound): the reading of the
    // first one, which has sound, is not taken for it.
    std::ofstream(saved, std::ios::binary) << kept;
    fs::remove(source);
    fs::copy_file(tooltest::Clip("noaudio"), source);
    const tooltest::RunResult changed = tooltest::Run(Pass(source, work, true));
    ASSERT_EQ(changed.exitCode, 0) << changed.output;
    EXPECT_TRUE(tooltest::HasAudioLine(own.output));
    EXPECT_FALSE(tooltest::HasAudioLine(changed.output)) << changed.output;

    // An answer whose writing was cut short is not taken either, even under the right name.
    adapter::MencoderRequest request;
    request.source = source;
    const std::string firstText = kept.substr(kept.find('\n', kept.find('\n') + 1) + 1);
    std::ofstream(saved, std::ios::binary) << adapter::SourceKey(request) << "\n"
                                           << firstText.size() << "\n"
                                           << firstText.substr(0, firstText.size() - 20);
    const tooltest::RunResult cut = tooltest::Run(Pass(source, work, true));
    ASSERT_EQ(cut.exitCode, 0) << cut.output;
    EXPECT_FALSE(tooltest::HasAudioLine(cut.output)) << cut.output;

    // A new analysis pass reads the source anew and leaves its own reading.
    ASSERT_EQ(tooltest::Run(Pass(source, work, false)).exitCode, 0);
    EXPECT_NE(Contents(saved), kept);
}

}  // namespace
