// quintaro-cli and the window, given the same settings, write the same outputs: the same
// streams, the same pictures and the same sound.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "../e2e/RealToolsWindowTest.h"
#include "../tools/ToolTestSupport.h"
#include "CliTestSupport.h"

namespace fs = std::filesystem;

namespace {

// A stream's decoded content, frame by frame, with the time stamps.
std::string Decoded(const std::string& path, const std::string& stream) {
    // framemd5 writes one line per decoded frame, with its time stamps and a checksum, so two
    // files match only if they decode to the same frames. The file: prefix keeps ffmpeg from
    // reading the path as some other protocol.
    const tooltest::RunResult run =
        tooltest::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", "file:" + path, "-map", stream,
                       "-f", "framemd5", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

class CliWindowTest : public RealToolsWindowTest {
  protected:
    template <typename Widget>
    Widget* Control(const char* name) {
        // Controls are found by object name; a wrong name fails the check and returns null.
        Widget* widget = Window->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void Choose(const char* list, int index) { Control<QComboBox>(list)->setCurrentIndex(index); }
    void Check(const char* box) { Control<QCheckBox>(box)->setChecked(true); }

    // Encodes one clip in the window, as set up before, and with quintaro-cli given options.
    void ExpectSameOutputs(const std::vector<std::string>& options, const std::string& output) {
        const std::string source = Sources() + "/clip.avi";
        fs::copy(tooltest::Clip("avi"), source);
        // The CLI writes into a folder of its own, so its output gets the same name as the
        // window's instead of a numbered one.
        const std::string cliOut = Outputs() + "-cli";
        fs::create_directories(cliOut);

        Window->HandleDroppedFiles({source});
        Control<QPushButton>("btnStart")->click();
        // The window's job must report done at this point, so its output exists to compare
        // against.
        ASSERT_EQ(Statuses().front(), "done");

        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--output", cliOut, source});
        clitest::CliProcess cli(arguments, TempPath("cli.out"), TempPath("cli.err"));
        ASSERT_EQ(cli.Wait(), 0) << cli.Out() << cli.Err();

        const std::string a = Output(output);
        const std::string b = cliOut + "/" + output;
        const tooltest::MediaInfo fromWindow = tooltest::Probe(a);
        const tooltest::MediaInfo fromCli = tooltest::Probe(b);
        EXPECT_EQ(fromCli.videoCodec, fromWindow.videoCodec);
        EXPECT_EQ(fromCli.profile, fromWindow.profile);
        EXPECT_EQ(fromCli.width, fromWindow.width);
        EXPECT_EQ(fromCli.height, fromWindow.height);
        EXPECT_EQ(fromCli.frameRate, fromWindow.frameRate);
        EXPECT_EQ(fromCli.frames, fromWindow.frames);
        EXPECT_EQ(fromCli.audioCodec, fromWindow.audioCodec);
        EXPECT_EQ(fromCli.audioProfile, fromWindow.audioProfile);
        EXPECT_EQ(fromCli.channels, fromWindow.channels);
        EXPECT_EQ(fromCli.sampleRate, fromWindow.sampleRate);
        // Beyond the probed fields, the decoded video and audio must match frame for frame, so the
        // source clip needs a sound stream.
        EXPECT_EQ(Decoded(b, "0:v"), Decoded(a, "0:v"));
        EXPECT_EQ(Decoded(b, "0:a"), Decoded(a, "0:a"));
    }
};

TEST_F(CliWindowTest, TheDefaultsGiveTheWindowsOutput) {
    ExpectSameOutputs({}, "clip.mp4");
}

TEST_F(CliWindowTest, TheChoicesGiveTheWindowsOutput) {
    // Each index chosen in the window must mean the same choice as the CLI word given below.
    // Reordering a list's items changes only the window's side.
    Choose("cboVSourceType", 2);
    Choose("cboVQuality", 1);
    Choose("cboAQuality", 3);
    Control<QLineEdit>("txtVBitrate")->setText("400");
    ExpectSameOutputs(
        {"--source", "movies", "--quality", "high", "--audio", "48 kbps PS", "--bitrate", "400"},
        "clip.mp4");
}

TEST_F(CliWindowTest, TheFiltersGiveTheWindowsOutput) {
    // The second output choice pairs with --mkv, hence clip.mkv.
    Choose("cboOutput", 1);
    // An unchecked stereo box pairs with --mono.
    Control<QCheckBox>("chkStereo")->setChecked(false);
    Check("chkFResize");
    // The resize text is set as typed, to match --resize 320:240.
    Control<QComboBox>("cboFResize")->setCurrentText("320:240");
    Check("chkDeInt");
    Choose("cboFDeInt", 1);
    Check("chkFDenoise");
    Choose("cboFDenoise", 1);
    Check("chkFSharpen");
    Check("chkFLevel");
    Check("chkFPP");
    Check("chkFSample");
    Choose("cboFSample", 1);
    Choose("cboAQuality", 4);
    Choose("cboVSourceType", 4);
    ExpectSameOutputs(
        {"--mkv", "--mono", "--resize", "320:240", "--frame", "deinterlace", "--denoise", "medium",
         "--sharpen", "low", "--fix-levels", "--post-processing", "--audio-rate", "48", "--audio",
         "64 kbps HE", "--source", "DV Captures"},
        "clip.mkv");
}

}  // namespace
