// The adapters' own logic: how the mencoder command line is translated for the video engine, the
// engine's choices and lines, and which frame rate a raw H.264 stream declares.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tools/ToolTestSupport.h"
#include "tools/common/H264Timing.h"
#include "tools/common/SourceProbe.h"
#include "tools/video/MencoderCommand.h"
#include "tools/video/VideoEngine.h"

namespace {

using adapter::FrameRate;

// Joins with ':' and no leading separator: {"a","b"} gives "a:b", and an empty list gives an empty
// string.
std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ":") + item;
    }
    return text;
}

TEST(MencoderCommand, TranslatesX264EncoptsIntoX264sOwnNames) {
    struct Case {
        std::string given;
        int pass, turbo;
        std::string params;
    };
    // Shared by every case: frameref, b_pyramid, nofast_pskip and nopsnr come out as ref,
    // b-pyramid=normal, fast-pskip=0 and psnr=0, while a turbo first pass drops ref and
    // fast-pskip.
    const std::string head =
        "deblock=1,1:bframes=5:frameref=5:threads=auto:b_pyramid:nofast_pskip:"
        "nopsnr:bitrate=268";
    const std::vector<Case> cases = {
        // The analysis pass: the fast first pass sets ref and fast-pskip itself.
        {head + ":pass=1:turbo=2", 1, 2,
         "deblock=1,1:bframes=5:threads=auto:b-pyramid=normal:psnr=0:bitrate=268"},
        // The encoding pass, "High": every option carried over, bime and brdo gone.
        {head + ":pass=2:8x8dct:weight_b:mixed_refs:me=umh:bime:partitions=all:subq=7:brdo:"
                "trellis=2",
         2, 0,
         "deblock=1,1:bframes=5:ref=5:threads=auto:b-pyramid=normal:fast-pskip=0:psnr=0:"
         "bitrate=268:8x8dct=1:weightb=1:mixed-refs=1:me=umh:partitions=all:subme=7:trellis=2"},
        // A slow first pass keeps every option.
        {"frameref=3:bitrate=100:pass=1", 1, 0, "ref=3:bitrate=100"},
        {"deblock=-2,-1:nob_pyramid:nobime:nobrdo:bitrate=5", 0, 0,
         "deblock=-2,-1:b-pyramid=none:bitrate=5"},
        {"b_pyramid=2:bitrate=1", 0, 0, "b-pyramid=normal:bitrate=1"},
    };
    // Each field is checked per case, with the input attached to every message so a failure shows
    // which options it came from; pass and turbo leave the parameter list and land in their own
    // fields.
    for (const Case& c : cases) {
        const adapter::X264Plan plan = adapter::TranslateX264Options(c.given);
        EXPECT_EQ(plan.error, "") << c.given;
        EXPECT_EQ(plan.pass, c.pass) << c.given;
        EXPECT_EQ(plan.turbo, c.turbo) << c.given;
        EXPECT_EQ(Joined(plan.params), c.params) << c.given;
    }
    // An empty or typed-over bitrate is refused, not encoded at some other rate.
    for (const std::string bad : {"bitrate=:pass=1", "bitrate=2 68", "bitrate=-5", "pass=x"}) {
        // An empty value, a blank inside the number, a negative rate and a non-numeric pass each
        // give an error.
        EXPECT_NE(adapter::TranslateX264Options(bad).error, "") << bad;
    }
}

TEST(MencoderCommand, TranslatesTheFilterChainIntoFfmpegsFilters) {
    struct Case {
        std::string given;
        std::string expected;  // the ffmpeg filters, comma-separated
        bool pullup, quantizers;
    };
    // harddup and softskip produce no filter and pp's ':' becomes '|'. unsharp's luma and chroma
    // parts become six numbers; with no chroma part, as in 'l5x5:1', the chroma gets 5x5 with
    // amount 0.
    const std::vector<Case> cases = {
        {"harddup", "", false, false},
        {"harddup,kerndeint", "kerndeint", false, false},
        {"harddup,pullup,softskip", "pullup", true, false},
        // Postprocessing goes first, on the picture as decoded, where its quantizers fit.
        {"harddup,kerndeint,scale=640:480,hqdn3d=3:2:5,unsharp=l5x5:0.5:c:5x5:0.5,fspp,pp=al:f",
         "fspp,pp=al|f;kerndeint,scale=w=640:h=480,hqdn3d=3:2:5,unsharp=5:5:0.5:5:5:0.5", false,
         true},
        {"harddup,pullup,softskip,scale=320:240,hqdn3d=5:4:7,unsharp=l5x5:1.5:c:5x5:1.5",
         "pullup,scale=w=320:h=240,hqdn3d=5:4:7,unsharp=5:5:1.5:5:5:1.5", true, false},
        // An empty size keeps the picture as it is.
        {"harddup,scale=", "", false, false},
        {"harddup,scale=,pp=al:f", "pp=al|f;", false, true},
        {"unsharp=l3x5:0.8:c7x7:-0.2", "unsharp=3:5:0.8:7:7:-0.2", false, false},
        {"unsharp=l5x5:1", "unsharp=5:5:1:5:5:0", false, false},
    };
    for (const Case& c : cases) {
        const adapter::FilterPlan plan = adapter::TranslateFilterChain(c.given);
        EXPECT_EQ(plan.error, "") << c.given;
        std::string filters;
        for (const std::string& filter : plan.sourceFilters) {
            filters += (filters.empty() ? "" : ",") + filter;
        }
        // The ';' closes the source part only when that part has filters, and the next loop adds
        // no ',' right after it, giving 'fspp,pp=al|f;kerndeint,...' or just 'pp=al|f;'.
        filters += plan.sourceFilters.empty() ? "" : ";";
        for (const std::string& filter : plan.filters) {
            filters += (filters.empty() || filters.back() == ';' ? "" : ",") + filter;
        }
        EXPECT_EQ(filters, c.expected) << c.given;
        EXPECT_EQ(plan.pullup, c.pullup) << c.given;
        EXPECT_EQ(plan.needsQuantizers, c.quantizers) << c.given;
    }
    // Typed sizes never reach ffmpeg's graph parser as anything but a size.
    for (const std::string bad : {"harddup,scale=640:480;movie=/etc/passwd", "scale=[in]",
                                  "scale=640:480[x]", "dsize=4/3", "unsharp=lfoo"}) {
        // A second graph after ';', bracketed link labels, dsize and an unsharp without numbers
        // must all be refused rather than passed on.
        EXPECT_NE(adapter::TranslateFilterChain(bad).error, "") << bad;
    }
}

TEST(MencoderCommand, TranslatesMencodersScaleSizes) {
    struct Case {
        std::string given, expected;
    };
    // An empty, ':' or -1:-1 size gives no filter, and a lone width keeps the height as ih. -3
    // derives the width from the display aspect, rounded down to even; 0:0 scales the width by the
    // sample aspect. A third field of 1 asks for interlaced scaling.
    const std::vector<Case> cases = {
        {"640:480", "scale=w=640:h=480"},
        {"", ""},
        {":", ""},
        {"-1:-1", ""},
        {"640", "scale=w=640:h=ih"},
        {"640:-2", "scale=w=640:h=-2"},
        {"-3:360", "scale=w=2*trunc(oh*dar/2):h=360"},
        {"0:0", "scale=w=2*trunc(iw*sar/2):h=ih"},
        {"-10:480", "scale=w=-16:h=480"},
        {"720:576:1", "scale=w=720:h=576:interl=1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adapter::TranslateScale(c.given), c.expected) << c.given;
    }
    // nullopt, unlike an empty string, means the size was refused: here an 'x' separator, letters,
    // -4 and an exponent.
    for (const std::string bad : {"640x480", "a:b", "-4:480", "640:1e3"}) {
        EXPECT_EQ(adapter::TranslateScale(bad), std::nullopt) << bad;
    }
}

// Splits on single blanks: two blanks in a row give an empty word, a trailing blank adds none, and
// an empty text gives no words.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(' ', start);
        words.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return words;
}

TEST(MencoderCommand, ReadsTheProgramsCommandLines) {
    const adapter::MencoderRequest file = adapter::ParseMencoderCommand(
        Words("/v/clip.avi -mc 0 -of rawvideo -ovc x264 -oac pcm -o /w/video.264 -x264encopts "
              "bitrate=268:pass=1 -nosound -vf harddup,kerndeint"));
    EXPECT_EQ(file.error, "");
    EXPECT_FALSE(file.dvd);
    EXPECT_EQ(file.source, "/v/clip.avi");
    EXPECT_EQ(file.streamPath, "/w/video.264");
    // Without -passlogfile, the stats file is divx2pass.log in the folder of the -o stream.
    EXPECT_EQ(file.statsPath, "/w/divx2pass.log");
    EXPECT_EQ(file.x264Options, "bitrate=268:pass=1");
    EXPECT_EQ(file.filterChain, "harddup,kerndeint");

    const adapter::MencoderRequest dvd = adapter::ParseMencoderCommand(
        Words("dvd://1 -dvd-device /v/MY_DVD -mc 0 -o video.264 -vf-add scale -vf harddup "
              "-vf-pre pp -passlogfile /p/log -ofps 25"));
    EXPECT_EQ(dvd.error, "");
    EXPECT_TRUE(dvd.dvd);
    EXPECT_EQ(dvd.dvdTitle, 1);
    EXPECT_EQ(dvd.source, "/v/MY_DVD");
    EXPECT_EQ(dvd.statsPath, "/p/log");
    EXPECT_EQ(dvd.filterChain, "pp,harddup,scale");
    EXPECT_EQ(dvd.outputRate, (FrameRate{25, 1}));

    const std::vector<std::vector<std::string>> bad = {
        {},
        {""},
        {"/v/a.avi", "-mc", "0"},
        {"/v/a.avi", "-o"},
        {"/v/a.avi", "-o", "x", "-vf"},
        {"/v/a.avi", "-o", "x", "-ovc", "lavc"},
        {"/v/a.avi", "-o", "x", "-frobnicate"},
        {"dvd://1", "-o", "x"},
        {"dvd://x", "-dvd-device", "/d", "-o", "x"},
    };
    for (const auto& args : bad) {
        EXPECT_NE(adapter::ParseMencoderCommand(args).error, "") << ::testing::PrintToString(args);
    }
}

// Builds a stream from ffprobe rate strings; duration is assigned only when positive, so the
// default 0 leaves the field as the struct has it.
adapter::VideoStreamInfo Video(const std::string& nominal, const std::string& average,
                               long frames = 0, double duration = 0) {
    adapter::VideoStreamInfo video;
    video.index = 0;
    video.nominalRate = adapter::ParseRate(nominal);
    video.averageRate = adapter::ParseRate(average);
    video.frames = frames;
    if (duration > 0) {
        video.duration = duration;
    }
    return video;
}

TEST(VideoEngine, ChoosesTheRateAPlayerExpects) {
    struct Case {
        std::string name;
        adapter::VideoStreamInfo video;
        bool pullup;
        FrameRate expected;
    };
    // A decimal near 29.97 becomes 30000/1001, and an average of 10 (40/4) or a variable 9240/179
    // yields to the nominal rate. A nominal 1000 or 90000 is taken as a time base and the average
    // is used instead. With neither rate, frames over duration count (100 / 4.0 = 25), and with
    // nothing known the result is 25. A nominal 50 over an average of 25 gives 25. Pullup turns a
    // 30-family rate into its 24-family one and leaves 25 alone.
    const std::vector<Case> cases = {
        {"constant", Video("25/1", "25/1"), false, {25, 1}},
        {"ntsc", Video("30000/1001", "30000/1001"), false, {30000, 1001}},
        {"ntsc in decimals", Video("2997/100", "0/0"), false, {30000, 1001}},
        {"sixty is not 59.94", Video("60/1", "60/1"), false, {60, 1}},
        {"phone, variable", Video("60/1", "9240/179"), false, {60, 1}},
        {"screen recorder", Video("30/1", "40/4"), false, {30, 1}},
        {"millisecond time base", Video("1000/1", "24000/1001"), false, {24000, 1001}},
        {"90 kHz time base", Video("90000/1", "2997/100"), false, {30000, 1001}},
        {"time base, no average", Video("1000/1", "0/0", 100, 4.0), false, {25, 1}},
        {"nothing known", Video("0/0", "0/0"), false, {25, 1}},
        {"field rate", Video("50/1", "25/1"), false, {25, 1}},
        {"slow motion", Video("120/1", "120/1"), false, {120, 1}},
        {"telecined film", Video("30000/1001", "30000/1001"), true, {24000, 1001}},
        {"telecined at 30", Video("30/1", "30/1"), true, {24, 1}},
        {"pullup of PAL", Video("25/1", "25/1"), true, {25, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adapter::ChooseOutputRate(c.video, c.pullup), c.expected) << c.name;
    }
}

TEST(VideoEngine, ReadsFfprobesDescription) {
    // Stream 0 is a cover picture (attached_pic=1) and must be passed over; stream 2's bit_rate is
    // N/A, and the FORMAT block carries the duration.
    const std::string text =
        "[STREAM]\nindex=0\ncodec_name=mjpeg\ncodec_type=video\nwidth=300\nheight=300\n"
        "r_frame_rate=90000/1\navg_frame_rate=0/0\nDISPOSITION:attached_pic=1\n[/STREAM]\n"
        "[STREAM]\nindex=1\ncodec_name=h264\ncodec_type=video\nwidth=640\nheight=360\n"
        "sample_aspect_ratio=8:9\npix_fmt=yuv420p10le\nr_frame_rate=60/1\n"
        "avg_frame_rate=9240/179\nstart_time=0.021000\nduration=2.983333\nbit_rate=1101420\n"
        "nb_frames=154\nDISPOSITION:attached_pic=0\n[SIDE_DATA]\nrotation=90\n[/SIDE_DATA]\n"
        "[/STREAM]\n"
        "[STREAM]\nindex=2\ncodec_name=aac\ncodec_type=audio\nsample_rate=48000\nchannels=2\n"
        "start_time=-0.021333\nbit_rate=N/A\n[/STREAM]\n"
        "[STREAM]\nindex=3\ncodec_name=ac3\ncodec_type=audio\nsample_rate=44100\n[/STREAM]\n"
        "[FORMAT]\nstart_time=-0.021333\nduration=3.000000\n[/FORMAT]\n";
    adapter::SourceInfo info = adapter::ParseProbe(text);
    EXPECT_EQ(info.video.index, 1);  // not the cover picture
    EXPECT_EQ(info.video.codec, "h264");
    EXPECT_EQ(info.video.width, 640);
    EXPECT_EQ(info.video.sar, (FrameRate{8, 9}));
    EXPECT_EQ(info.video.pixelFormat, "yuv420p10le");
    EXPECT_EQ(info.video.nominalRate, (FrameRate{60, 1}));
    EXPECT_EQ(info.video.averageRate, (FrameRate{9240, 179}));
    EXPECT_EQ(info.video.frames, 154);
    // The side data's 90 is read as 270: rotation is the negated angle, rounded to a quarter turn
    // and brought into 0..359.
    EXPECT_EQ(info.video.rotation, 270);
    EXPECT_EQ(info.audio.index, 2);  // the first audio track
    EXPECT_EQ(info.audio.channels, 2);
    EXPECT_EQ(info.audio.bitRate, 0);
    EXPECT_DOUBLE_EQ(*info.duration, 3.0);
    // The picture starts where the sound starts.
    EXPECT_NEAR(adapter::OutputStart(info), 0.0, 1e-9);
    // The expected values match the audio start measured from the container's start of -0.021333:
    // first 0, then 0.5 + 0.021333 = 0.521333.
    info.audio.start = 0.5;
    EXPECT_NEAR(adapter::OutputStart(info), 0.521333, 1e-6);

    // The sound kept is the track the source marks default, the first of several so marked.
    const auto audio = [](int index, int isDefault) {
        return "[STREAM]\nindex=" + std::to_string(index) +
               "\ncodec_type=audio\nDISPOSITION:default=" + std::to_string(isDefault) +
               "\n[/STREAM]\n";
    };
    // Of tracks 2 and 3, both marked default, 2 is kept; with none marked default, the first audio
    // track, 1, is kept.
    EXPECT_EQ(adapter::ParseProbe(audio(1, 0) + audio(2, 1) + audio(3, 1)).audio.index, 2);
    EXPECT_EQ(adapter::ParseProbe(audio(1, 1) + audio(2, 1)).audio.index, 1);
    EXPECT_EQ(adapter::ParseProbe(audio(1, 0) + audio(2, 0)).audio.index, 1);

    // An empty description finds no streams and leaves both indices at -1.
    const adapter::SourceInfo none = adapter::ParseProbe("");
    EXPECT_EQ(none.video.index, -1);
    EXPECT_EQ(none.audio.index, -1);

    // A display matrix's angle as a damaged file may give it; found by fuzzing, where an angle
    // of -9.07e31 overflowed the turn's arithmetic.
    struct Turn {
        std::string angle;
        int rotation;
    };
    // -91 rounds to the quarter turn 90, 720 and -450 reduce by whole turns, and inf, nan and the
    // huge value give 0.
    const Turn turns[] = {{"-90", 90}, {"90", 270}, {"-450", 90},
                          {"720", 0},  {"-91", 90}, {"180", 180},
                          {"inf", 0},  {"nan", 0},  {"-9066666666666666666666666666666666", 0}};
    for (const Turn& turn : turns) {
        const std::string stream =
            "[STREAM]\nindex=0\ncodec_type=video\n[SIDE_DATA]\nrotation=" + turn.angle +
            "\n[/SIDE_DATA]\n[/STREAM]\n";
        EXPECT_EQ(adapter::ParseProbe(stream).video.rotation, turn.rotation) << turn.angle;
    }
}

TEST(VideoEngine, PrintsMencodersLinesForTheProgramToRead) {
    adapter::VideoStreamInfo video = Video("60/1", "60/1");
    video.codec = "h264";
    video.width = 640;
    video.height = 360;
    video.bitRate = 1101420;
    // 1101420 bit/s prints as 1101.4 kbps and as 134.5 kbyte/s (1101420 / 8 / 1024). The rate
    // prints with three decimals, which FrameRateWord picks out, so 30000/1001 shows as 29.970.
    const std::string line = adapter::VideoLine(video, {60, 1});
    EXPECT_EQ(line, "VIDEO:  [H264]  640x360  24bpp  60.000 fps  1101.4 kbps (134.5 kbyte/s)");
    EXPECT_EQ(tooltest::FrameRateWord(line), "60.000");
    EXPECT_EQ(tooltest::FrameRateWord(adapter::VideoLine(video, {30000, 1001})), "29.970");
    EXPECT_EQ(tooltest::FrameRateWord(adapter::VideoLine(video, {120, 1})), "120.000");

    adapter::AudioStreamInfo audio;
    audio.sampleRate = 48000;
    audio.channels = 2;
    EXPECT_EQ(adapter::AudioLine(audio).rfind("AUDIO: 48000 Hz, 2 ch, ", 0), 0u);

    adapter::ProgressReader reader;
    // Feed returns true only once a block is ended by a progress= line. The key split between
    // 'total_si' and 'ze' must be joined, and the trailing 'frame=4' starts the next block, which
    // '80' completes to 480.
    EXPECT_FALSE(reader.Feed("frame=470\nfps=236.54\nout_time_us=18800000\ntotal_si"));
    EXPECT_TRUE(reader.Feed("ze=632000\nspeed=3x\nprogress=continue\nframe=4"));
    EXPECT_EQ(reader.Latest().frame, 470);
    EXPECT_FALSE(reader.Latest().end);
    // With 60 s of source, 18.8 s is 31%, and 470 / 2.0 gives 235.00 fps.
    EXPECT_EQ(adapter::ProgressLine(reader.Latest(), 60.0, 2.0),
              "Pos:  18.8s    470f (31%) 235.00fps Trem:   0min    1mb  A-V:0.000 [268:0]");
    EXPECT_TRUE(reader.Feed("80\nout_time_us=N/A\nprogress=end\n"));
    EXPECT_EQ(reader.Latest().frame, 480);
    EXPECT_TRUE(reader.Latest().end);
    // Without a known length: no percentage and no estimate.
    EXPECT_EQ(adapter::ProgressLine(reader.Latest(), 0, 2.0),
              "Pos:   0.0s    480f ( 0%) 240.00fps Trem:   0min    0mb  A-V:0.000 [0:0]");
}

TEST(VideoEngine, EscapesValuesInFfmpegOptionLists) {
    EXPECT_EQ(adapter::EscapeOptionValue("/home/u/.cache/tarnok/divx2pass.log"),
              "/home/u/.cache/tarnok/divx2pass.log");
    // Blanks, ':', '=', quotes and backslashes each get a backslash, so the whole path stays one
    // option value; a plain path passes unchanged.
    EXPECT_EQ(adapter::EscapeOptionValue("/a b:c='d\\"), "/a\\ b\\:c\\=\\'d\\\\");
    const adapter::LogLine line = adapter::ParseLogLine(
        "[libx264 @ 0x55b6] [error] ratecontrol_end: stats file could not "
        "be written to\r");
    // The '[libx264 @ ...]' context and the trailing carriage return are dropped and the bracketed
    // level is kept apart; a line without a level gets an empty one.
    EXPECT_EQ(line.level, "error");
    EXPECT_EQ(line.text, "ratecontrol_end: stats file could not be written to");
    EXPECT_EQ(adapter::ParseLogLine("[error] a: No such file").text, "a: No such file");
    EXPECT_EQ(adapter::ParseLogLine("plain").level, "");
}

// The decoder's threads are an input option: after "-i" they would set the encoder's.
TEST(VideoEngine, DecodesAStandardPictureInOneThreadOnASmallMachine) {
    // One thread is expected for pictures up to 768x576 on 1 to 4 processors. Larger pictures, 5
    // or more processors, a count below 1, and zero, negative or huge sizes give 0, for which the
    // command carries no -threads.
    const struct {
        int processors, width, height;
        int threads;
    } cases[] = {
        {2, 720, 576, 1},   {1, 720, 480, 1},   {4, 768, 576, 1},       {2, 640, 480, 1},
        {2, 1280, 720, 0},  {2, 1920, 1080, 0}, {2, 3840, 2160, 0},     {5, 720, 576, 0},
        {64, 640, 480, 0},  {0, 720, 576, 0},   {-1, 720, 576, 0},      {2, 0, 0, 0},
        {2, -720, -576, 0}, {2, 720, 0, 0},     {2, 100000, 100000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adapter::DecoderThreads(c.processors, c.width, c.height), c.threads)
            << c.processors << " " << c.width << "x" << c.height;
    }
    adapter::EngineJob job;
    job.input = "file:/x.avi";
    job.statsPath = "/w/divx2pass.log";
    job.decoderThreads = 1;
    // The single -threads must come before -i with the value 1; with 0 it is left out.
    const std::vector<std::string> argv = adapter::EngineCommand(job);
    const auto threads = std::find(argv.begin(), argv.end(), "-threads");
    const auto input = std::find(argv.begin(), argv.end(), "-i");
    ASSERT_NE(threads, argv.end());
    EXPECT_EQ(*(threads + 1), "1");
    EXPECT_LT(threads, input);
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "-threads"), 1);
    job.decoderThreads = 0;
    const std::vector<std::string> chosenByFfmpeg = adapter::EngineCommand(job);
    EXPECT_EQ(std::count(chosenByFfmpeg.begin(), chosenByFfmpeg.end(), "-threads"), 0);
}

// A baseline sequence parameter set, with or without VUI timing.
std::string MakeSps(bool timing, uint32_t unitsInTick, uint32_t timeScale) {
    std::vector<int> bits;
    // Appends count bits of value, most significant first.
    auto put = [&bits](uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            bits.push_back(static_cast<int>((value >> i) & 1));
        }
    };
    // Exp-Golomb code: length is the bit length of value + 1, less one, written as that many zeros
    // followed by value + 1 in length + 1 bits; ue(2) gives 011.
    auto ue = [&put](uint64_t value) {
        int length = 0;
        while ((value + 1) >> (length + 1)) {
            ++length;
        }
        put(0, length);
        put(value + 1, length + 1);
    };
    // Profile, constraint flags and level, one byte each.
    put(66, 8);  // baseline
    put(0, 8);
    put(30, 8);
    ue(0);  // sps id
    ue(0);  // log2_max_frame_num - 4
    ue(2);  // pic order count type
    ue(1);  // reference frames
    put(0, 1);
    // 11 by 9 macroblocks, a 176x144 picture.
    ue(10);     // width in macroblocks - 1
    ue(8);      // height in map units - 1
    put(1, 1);  // frame_mbs_only
    put(1, 1);  // direct_8x8_inference
    put(0, 1);  // no cropping
    put(timing ? 1 : 0, 1);
    if (timing) {
        put(0, 4);  // no aspect, overscan, signal type, chroma location
        put(1, 1);
        // The rate this declares is timeScale / (2 x unitsInTick): 60000 / 2002 = 30000/1001, and
        // 50 / 2 = 25.
        put(unitsInTick, 32);
        put(timeScale, 32);
        put(1, 1);
        put(0, 5);  // no HRD, no pic_struct, no restrictions
    }
    put(1, 1);  // stop bit
    while (bits.size() % 8) {
        bits.push_back(0);
    }
    // A four-byte start code followed by the header byte of a sequence parameter set.
    std::string nal = {'\0', '\0', '\0', '\1', '\x67'};
    int zeros = 0;
    for (size_t i = 0; i < bits.size(); i += 8) {
        int byte = 0;
        for (size_t j = 0; j < 8; ++j) {
            byte = (byte << 1) | bits[i + j];
        }
        // Emulation prevention: after two zero bytes, a byte of 0 to 3 is preceded by 03, and the
        // run of zeros starts again.
        if (zeros >= 2 && byte <= 3) {
            nal += '\3';
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        nal += static_cast<char>(byte);
    }
    // A following start code and picture parameter set header end the set, as in a real stream.
    return nal + std::string("\0\0\1\x68", 4);
}

TEST(H264Timing, ReadsTheTimingOfHandMadeParameterSets) {
    // 1001 and 60000 put runs of zero bytes into the set, so emulation prevention is exercised.
    EXPECT_EQ(adapter::ParseH264FrameRate(MakeSps(true, 1001, 60000)), (FrameRate{30000, 1001}));
    EXPECT_EQ(adapter::ParseH264FrameRate(MakeSps(true, 1, 50)), (FrameRate{25, 1}));
    // No timing, a zero tick length, a set cut off after its first byte and text without a start
    // code each give no rate.
    EXPECT_EQ(adapter::ParseH264FrameRate(MakeSps(false, 0, 0)), std::nullopt);
    EXPECT_EQ(adapter::ParseH264FrameRate(MakeSps(true, 0, 50)), std::nullopt);
    EXPECT_EQ(adapter::ParseH264FrameRate(std::string("\0\0\1\x67\x64", 5)), std::nullopt);
    EXPECT_EQ(adapter::ParseH264FrameRate("no start code here"), std::nullopt);
}

TEST(H264Timing, ReadsTheTimingX264Writes) {
    tooltest::TempDir dir;
    for (const std::string rate : {"25", "30000/1001", "24000/1001", "50"}) {
        const std::string stream = dir / "stream.264";
        const tooltest::RunResult made =
            tooltest::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=64x48:duration=0.2:rate=" + rate, "-c:v", "libx264", "-f",
                           "h264", stream});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const auto parsed = adapter::ReadH264FrameRate(stream);
        ASSERT_TRUE(parsed) << rate;
        // The rate string given to testsrc must come back unchanged, so integer rates are expected
        // without '/1'.
        EXPECT_EQ(adapter::ToText(*parsed), rate);
        // The merge checks its result against the stream's pictures.
        const long expected = tooltest::Probe(stream).frames;
        EXPECT_GT(expected, 0);
        EXPECT_EQ(adapter::CountH264Pictures(stream), expected) << rate;
    }
    // A missing file gives nullopt from both readers.
    EXPECT_EQ(adapter::ReadH264FrameRate(dir / "missing.264"), std::nullopt);
    EXPECT_EQ(adapter::CountH264Pictures(dir / "missing.264"), std::nullopt);
}

TEST(H264Timing, TakesDecimalRatesAsTheirUsualFractions) {
    struct Case {
        double fps;
        FrameRate expected;
    };
    // 29.97 and 29.970 both map to 30000/1001, 59.94 maps to 60000/1001, and 12.5 maps to the
    // exact fraction 25/2.
    const std::vector<Case> cases = {
        {25.0, {25, 1}},         {29.97, {30000, 1001}}, {29.970, {30000, 1001}},
        {23.976, {24000, 1001}}, {59.94, {60000, 1001}}, {12.5, {25, 2}},
        {1000.0, {1000, 1}},     {30.0, {30, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adapter::FrameRateFromDecimal(c.fps), c.expected) << c.fps;
    }
}

}  // namespace
