// The command line of quintaro-cli: every setting of the Settings tab in the window's words.
#include <gtest/gtest.h>

#include <functional>

#include "cli/CliOptions.h"

namespace {

using Args = std::vector<std::string>;

// Appends "clip.avi" so every case has a file; without one the parser reports "no file or folder
// to encode". It parses with "/here" as the current folder and fails the test, printing the
// arguments, on any error.
CliOptions Parsed(Args args) {
    args.push_back("clip.avi");
    const ParsedCommandLine parsed = ParseCliArguments(args, "/here");
    EXPECT_EQ(parsed.error, "") << ::testing::PrintToString(args);
    return parsed.options;
}

TEST(CliOptions, WithoutOptionsEverySettingIsTheWindowsDefault) {
    const CliOptions options = Parsed({});
    // A default-constructed EncodeSettings stands for the window's defaults. Only OutputFolder is
    // set, to the current folder with a trailing slash added.
    EncodeSettings window;
    window.OutputFolder = "/here/";
    const EncodeSettings& cli = options.settings;
    EXPECT_EQ(cli.SourceType, window.SourceType);
    EXPECT_EQ(cli.OutputFormat, window.OutputFormat);
    EXPECT_EQ(cli.VideoBitrate, window.VideoBitrate);
    EXPECT_EQ(cli.VideoQuality, window.VideoQuality);
    EXPECT_EQ(cli.AudioBitrate, window.AudioBitrate);
    EXPECT_EQ(cli.Stereo, window.Stereo);
    EXPECT_EQ(cli.FixLevels, window.FixLevels);
    EXPECT_EQ(cli.PostProcessing, window.PostProcessing);
    EXPECT_EQ(cli.ResizeOn, window.ResizeOn);
    EXPECT_EQ(cli.FrameOn, window.FrameOn);
    EXPECT_EQ(cli.DenoiseOn, window.DenoiseOn);
    EXPECT_EQ(cli.SharpenOn, window.SharpenOn);
    EXPECT_EQ(cli.ResampleOn, window.ResampleOn);
    EXPECT_EQ(cli.OutputFolder, "/here/");  // the current folder
    EXPECT_EQ(options.report, Report::Auto);
    EXPECT_EQ(options.paths, Args{"clip.avi"});
}

// Each case pairs arguments with a predicate on the parsed settings.
TEST(CliOptions, EachOptionSetsItsSetting) {
    struct Case {
        Args args;
        std::function<bool(const EncodeSettings&)> holds;
    };
    // Values may follow the option as the next argument or after "=". They match a label in any
    // letter case, or by its leading part, so "dv" picks "DV Captures" and "24" picks the second
    // audio entry. Later options override earlier ones, as in "--mono --stereo". An output folder
    // gains a missing trailing slash.
    const std::vector<Case> cases = {
        {{"--source", "generic"}, [](auto& s) { return s.SourceType == 0; }},
        {{"--source", "anime"}, [](auto& s) { return s.SourceType == 1; }},
        {{"--source=Movies"}, [](auto& s) { return s.SourceType == 2; }},
        {{"--source", "sports"}, [](auto& s) { return s.SourceType == 3; }},
        {{"--source", "DV Captures"}, [](auto& s) { return s.SourceType == 4; }},
        {{"--source", "dv"}, [](auto& s) { return s.SourceType == 4; }},
        {{"--bitrate", "900"}, [](auto& s) { return s.VideoBitrate == "900"; }},
        {{"--quality", "normal"}, [](auto& s) { return s.VideoQuality == 0; }},
        {{"--quality", "high"}, [](auto& s) { return s.VideoQuality == 1; }},
        {{"--audio", "16 kbps PS"}, [](auto& s) { return s.AudioBitrate == 0; }},
        {{"--audio", "24"}, [](auto& s) { return s.AudioBitrate == 1; }},
        {{"--audio", "32 kbps"}, [](auto& s) { return s.AudioBitrate == 2; }},
        {{"--audio", "48 kbps PS"}, [](auto& s) { return s.AudioBitrate == 3; }},
        {{"--audio=64 kbps HE"}, [](auto& s) { return s.AudioBitrate == 4; }},
        {{"--mono"}, [](auto& s) { return !s.Stereo; }},
        {{"--mono", "--stereo"}, [](auto& s) { return s.Stereo; }},
        {{"--mkv"}, [](auto& s) { return s.OutputFormat == 1; }},
        {{"--mkv", "--mp4"}, [](auto& s) { return s.OutputFormat == 0; }},
        {{"--resize", "640:480"}, [](auto& s) { return s.ResizeOn && s.ResizeTo == "640:480"; }},
        {{"--resize=1000:562"}, [](auto& s) { return s.ResizeOn && s.ResizeTo == "1000:562"; }},
        {{"--frame", "ivtc"}, [](auto& s) { return s.FrameOn && s.FrameMode == 0; }},
        {{"--frame", "Deinterlace"}, [](auto& s) { return s.FrameOn && s.FrameMode == 1; }},
        {{"--denoise", "low"}, [](auto& s) { return s.DenoiseOn && s.DenoiseLevel == 0; }},
        {{"--denoise", "medium"}, [](auto& s) { return s.DenoiseOn && s.DenoiseLevel == 1; }},
        {{"--denoise", "HIGH"}, [](auto& s) { return s.DenoiseOn && s.DenoiseLevel == 2; }},
        {{"--sharpen", "low"}, [](auto& s) { return s.SharpenOn && s.SharpenLevel == 0; }},
        {{"--sharpen", "high"}, [](auto& s) { return s.SharpenOn && s.SharpenLevel == 2; }},
        {{"--fix-levels"}, [](auto& s) { return s.FixLevels && !s.PostProcessing; }},
        {{"--post-processing"}, [](auto& s) { return s.PostProcessing && !s.FixLevels; }},
        {{"--audio-rate", "44"}, [](auto& s) { return s.ResampleOn && s.ResampleRate == 0; }},
        {{"--audio-rate", "48 khz"}, [](auto& s) { return s.ResampleOn && s.ResampleRate == 1; }},
        {{"--output", "/films"}, [](auto& s) { return s.OutputFolder == "/films/"; }},
        {{"--output=/films/"}, [](auto& s) { return s.OutputFolder == "/films/"; }},
    };
    // Each case's arguments are printed when its check fails, so the failing case can be found.
    for (const Case& c : cases) {
        EXPECT_TRUE(c.holds(Parsed(c.args).settings)) << ::testing::PrintToString(c.args);
    }
}

// --help, -h and --version parse without any file given and without an error.
TEST(CliOptions, ReportsHelpVersionJsonAndPaths) {
    EXPECT_EQ(Parsed({"--json"}).report, Report::Json);
    const ParsedCommandLine help = ParseCliArguments({"--help"}, "/");
    EXPECT_TRUE(help.error.empty());
    EXPECT_TRUE(help.options.help);
    EXPECT_TRUE(ParseCliArguments({"-h"}, "/").options.help);
    EXPECT_TRUE(ParseCliArguments({"--version"}, "/").options.version);
    // After "--" a name that begins with "-" is a file; a lone "-" is one too.
    const ParsedCommandLine files = ParseCliArguments({"a.avi", "--", "--mkv", "-"}, "/");
    EXPECT_EQ(files.options.paths, (Args{"a.avi", "--mkv", "-"}));
    // The "--mkv" after "--" leaves OutputFormat at its MP4 default of 0.
    EXPECT_EQ(files.options.settings.OutputFormat, 0);
}

TEST(CliOptions, BadValuesAreRefusedWithTheValidOnesListed) {
    struct Case {
        Args args;
        std::string error;
    };
    // A refused value is echoed in quotes, followed by every valid label in the window's spelling.
    // "kbps" is refused although every audio label contains it, so a value must match from a
    // label's start. An empty value is refused as well.
    const std::vector<Case> cases = {
        {{"--source", "cartoon", "a.avi"},
         "--source \"cartoon\" is not one of \"Generic\", \"Anime\", \"Movies\", \"Sports\", "
         "\"DV Captures\""},
        {{"--audio", "47", "a.avi"},
         "--audio \"47\" is not one of \"16 kbps PS\", \"24 kbps PS\", \"32 kbps PS\", \"48 kbps "
         "PS\", \"64 kbps HE\""},
        {{"--audio", "kbps", "a.avi"},
         "--audio \"kbps\" is not one of \"16 kbps PS\", \"24 kbps PS\", \"32 kbps PS\", \"48 "
         "kbps PS\", \"64 kbps HE\""},
        {{"--quality", "best", "a.avi"}, "--quality \"best\" is not one of \"Normal\", \"High\""},
        {{"--frame", "", "a.avi"}, "--frame \"\" is not one of \"IVTC\", \"Deinterlace\""},
        {{"--denoise=extreme", "a.avi"},
         "--denoise \"extreme\" is not one of \"Low\", \"Medium\", \"High\""},
        {{"--sharpen", "1", "a.avi"},
         "--sharpen \"1\" is not one of \"Low\", \"Medium\", \"High\""},
        {{"--audio-rate", "32", "a.avi"},
         "--audio-rate \"32\" is not one of \"44 khz\", \"48 khz\""},
        {{"--bitrate", "fast", "a.avi"},
         "--bitrate \"fast\" is not a whole number of kbit/s, such as 268"},
        {{"--bitrate", "", "a.avi"}, "--bitrate \"\" is not a whole number of kbit/s, such as 268"},
        {{"--resize", "640x480", "a.avi"},
         "--resize \"640x480\" is not WIDTH:HEIGHT in pixels, such as \"320:240\", \"512:384\", "
         "\"640:360\", \"640:480\" or \"1280:720\""},
        {{"a.avi", "--sharpen"}, "--sharpen needs a value: \"Low\", \"Medium\", \"High\""},
        {{"--mkv=yes", "a.avi"}, "--mkv takes no value"},
        {{"--fast", "a.avi"}, "unknown option --fast"},
        {{"-x", "a.avi"}, "unknown option -x"},
        {{"--mkv"}, "no file or folder to encode"},
    };
    // Each expected message is compared in full, so its wording and label order must match
    // exactly.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCliArguments(c.args, "/").error, c.error)
            << ::testing::PrintToString(c.args);
    }
}

TEST(CliOptions, TheHelpNamesEveryOptionAndItsDefault) {
    // Every option must appear in the usage text, together with the defaults for source, bitrate,
    // quality and audio.
    const std::string help = CliUsageText();
    // "--audio " carries a trailing space so that "--audio-rate" alone cannot satisfy it.
    for (const char* text : {"--source",
                             "--bitrate",
                             "--quality",
                             "--audio ",
                             "--mono",
                             "--mkv",
                             "--resize",
                             "--frame",
                             "--denoise",
                             "--sharpen",
                             "--fix-levels",
                             "--post-processing",
                             "--audio-rate",
                             "--output",
                             "--json",
                             "--help",
                             "--version",
                             "(default \"Anime\")",
                             "(default 268)",
                             "(default \"Normal\")",
                             "(default \"32 kbps PS\")",
                             "\"DV Captures\""}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
}

}  // namespace
