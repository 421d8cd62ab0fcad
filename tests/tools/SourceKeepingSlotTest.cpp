// What the source carries beyond picture and sound reaches the output through the slots: the
// video slot's first pass leaves it beside the stream, the merge slots keep it. Each job runs the
// program's own command lines, stage by stage, with the real tools.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pipeline/SideFiles.h"
#include "pipeline/SourceInfo.h"
#include "tests/tools/SlotJob.h"
#include "tests/tools/SourceKeepingSupport.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/common/SourceMetadata.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

struct JobRun {
    bool ok = false;
    std::string failedAt;
    std::string info;  // the info side file as the merge found it
    bool extras = false;
};

JobRun RunJob(const std::string& source, bool isDvd, int format, const std::string& work,
              const std::string& output) {
    const SlotJob job = RunSlotJob(source, isDvd, format, work, output);
    return {job.done, job.done ? "" : job.Failure(), job.info, job.extras};
}

// When the first text subtitle of a file begins, in seconds; -1 without one.
double FirstCue(const std::string& file) {
    const std::string srt =
        tooltest::Run({"ffmpeg", "-v", "error", "-i", file, "-map", "0:s:0", "-f", "srt", "-"})
            .output;
    int h = 0, m = 0, s = 0, ms = 0;
    const size_t arrow = srt.find(" --> ");
    if (arrow == std::string::npos || arrow < 12 ||
        std::sscanf(srt.c_str() + arrow - 12, "%d:%d:%d,%d", &h, &m, &s, &ms) != 4) {
        return -1;
    }
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

// How long a file says it lasts: as a whole, where each stream ends (its start and its length;
// Matroska's tag counts from a track's first block), the end of its last chapter and of its
// last subtitle cue.
struct Lengths {
    double format = 0;
    double video = 0;
    std::vector<double> streams;  // ends
    double chapters = 0;
    double cues = 0;
};
Lengths LengthsOf(const std::string& file) {
    Lengths lengths;
    const std::string probe =
        tooltest::Run({"ffprobe", "-v", "error", "-show_chapters", "-show_entries",
                       "format=duration:stream=codec_type,start_time,duration:stream_tags=DURATION",
                       file})
            .output;
    std::istringstream lines(probe);
    std::string line;
    std::string type;
    double start = 0;
    double* current = nullptr;
    while (std::getline(lines, line)) {
        double h = 0, m = 0, sec = 0;
        if (line == "[STREAM]") {
            lengths.streams.push_back(0);
            current = &lengths.streams.back();
        } else if (line.rfind("start_time=", 0) == 0 && line != "start_time=N/A" && current) {
            start = std::stod(line.substr(11));
        } else if (line.rfind("codec_type=", 0) == 0) {
            type = line.substr(11);
        } else if (line.rfind("duration=", 0) == 0 && line != "duration=N/A") {
            const double value = std::stod(line.substr(9));
            *(current ? current : &lengths.format) = value;
        } else if (line.rfind("TAG:DURATION=", 0) == 0 && current && *current == 0 &&
                   std::sscanf(line.c_str() + 13, "%lf:%lf:%lf", &h, &m, &sec) == 3) {
            *current = h * 3600 + m * 60 + sec;
        } else if (line.rfind("end_time=", 0) == 0) {
            lengths.chapters = std::max(lengths.chapters, std::stod(line.substr(9)));
        } else if (line == "[/STREAM]") {
            *current += start;
            start = 0;
            if (type == "video") {
                lengths.video = *current;
            }
            current = nullptr;
        } else if (line == "[FORMAT]") {
            current = nullptr;
        }
    }
    const std::string srt =
        tooltest::Run({"ffmpeg", "-v", "error", "-i", file, "-map", "0:s:0", "-f", "srt", "-"})
            .output;
    for (size_t arrow = srt.find(" --> "); arrow != std::string::npos;
         arrow = srt.find(" --> ", arrow + 1)) {
        int hh = 0, mm = 0, ss = 0, ms = 0;
        if (std::sscanf(srt.c_str() + arrow + 5, "%d:%d:%d,%d", &hh, &mm, &ss, &ms) == 4) {
            lengths.cues = std::max(lengths.cues, hh * 3600.0 + mm * 60.0 + ss + ms / 1000.0);
        }
    }
    return lengths;
}

std::optional<long long> DateOf(const std::string& text) {
    return adapter::ParseDate(text);
}

class SourceKeepingSlotTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sources_ = new TempDir;
        phone_ = MakePhoneMov(sources_->path());
        subtitled_ = MakeSubtitledMkv(sources_->path());
    }
    static void TearDownTestSuite() {
        delete sources_;
        sources_ = nullptr;
    }

    std::string Work() const { return dir_.path() + "/"; }
    std::string Out(const std::string& name) const { return dir_ / name; }

    static void ExpectChapters(const KeptReadback& read, const std::vector<double>& starts,
                               const std::vector<std::string>& titles) {
        ASSERT_EQ(read.chapters.size(), starts.size());
        for (size_t i = 0; i < starts.size(); ++i) {
            EXPECT_NEAR(read.chapters[i].start, starts[i], 0.1) << i;
            if (!titles.empty()) {
                EXPECT_EQ(read.chapters[i].title, titles[i]) << i;
            }
        }
    }

    static TempDir* sources_;
    static std::string phone_;
    static std::string subtitled_;
    TempDir dir_;
};

TempDir* SourceKeepingSlotTest::sources_ = nullptr;
std::string SourceKeepingSlotTest::phone_;
std::string SourceKeepingSlotTest::subtitled_;

const std::vector<double> kStarts = {0, 0.5, 1.2};
const std::vector<std::string> kTitles = {"Intro", "Middle", "End"};

TEST_F(SourceKeepingSlotTest, PhoneClipKeepsDatePlaceTitleCameraLanguagesAndChapters) {
    for (int format : {0, 1}) {
        SCOPED_TRACE(format == 0 ? "MP4" : "MKV");
        const std::string output = Out(format == 0 ? "phone.mp4" : "phone.mkv");
        const JobRun run = RunJob(phone_, false, format, Work(), output);
        ASSERT_TRUE(run.ok) << run.failedAt;
        const KeptReadback read = ReadKept(output);
        const auto date = DateOf(read.Tag("creation_time"));
        ASSERT_TRUE(date) << read.Tag("creation_time");
        EXPECT_NEAR(static_cast<double>(*date), 1752511330, 1);  // 2025-07-14 16:42:10 UTC
        EXPECT_EQ(read.Tag("title"), "Summer film");
        EXPECT_TRUE(SameLanguage(read.audioLanguage, "fra")) << read.audioLanguage;
        EXPECT_EQ(read.videoLanguage, "eng");
        ExpectChapters(read, kStarts, kTitles);
        if (format == 0) {
            // Where photo libraries and players look: Apple's keys and ©xyz.
            EXPECT_EQ(read.Tag("com.apple.quicktime.creationdate"), "2025-07-14T18:42:10+0200");
            EXPECT_EQ(read.Tag("com.apple.quicktime.location.ISO6709"),
                      "+46.2044+006.1432+375.000/");
            EXPECT_EQ(read.Tag("location").substr(0, 17), "+46.2044+006.1432");
            EXPECT_EQ(read.Tag("com.apple.quicktime.make"), "Apple");
            EXPECT_EQ(read.Tag("com.apple.quicktime.model"), "iPhone 15");
        } else {
            EXPECT_EQ(read.Tag("LOCATION"), "+46.2044+006.1432+375.000/");
            EXPECT_EQ(read.Tag("DATE_RECORDED"), "2025-07-14T18:42:10+0200");
            EXPECT_EQ(read.Tag("MAKE"), "Apple");
            EXPECT_EQ(read.Tag("MODEL"), "iPhone 15");
        }
        EXPECT_TRUE(read.subtitles.empty());
    }
}

TEST_F(SourceKeepingSlotTest, MatroskaSourceKeepsSubtitlesFontAndChapters) {
    // MKV: every track as it is, with its language, name and flags, and the font.
    const std::string mkv = Out("subtitled.mkv");
    JobRun run = RunJob(subtitled_, false, 1, Work(), mkv);
    ASSERT_TRUE(run.ok) << run.failedAt;
    KeptReadback read = ReadKept(mkv);
    ASSERT_EQ(read.subtitles.size(), 3u);
    EXPECT_EQ(read.subtitles[0].codec, "subrip");
    EXPECT_EQ(read.subtitles[0].language, "eng");
    EXPECT_TRUE(read.subtitles[0].isDefault);
    EXPECT_FALSE(read.subtitles[0].forced);
    EXPECT_EQ(read.subtitles[1].codec, "ass");
    EXPECT_TRUE(SameLanguage(read.subtitles[1].language, "fra"));
    EXPECT_EQ(read.subtitles[1].title, "Français");
    EXPECT_FALSE(read.subtitles[1].isDefault);
    EXPECT_TRUE(read.subtitles[1].forced);
    EXPECT_EQ(read.subtitles[2].codec, "dvd_subtitle");
    EXPECT_TRUE(SameLanguage(read.subtitles[2].language, "deu"));
    EXPECT_EQ(read.attachments, std::vector<std::string>{"DejaVuSans.ttf"});
    ExpectChapters(read, kStarts, kTitles);
    EXPECT_EQ(read.Tag("title"), "Summer film");
    EXPECT_TRUE(SameLanguage(read.audioLanguage, "fra")) << read.audioLanguage;
    auto date = DateOf(read.Tag("creation_time"));
    ASSERT_TRUE(date);
    EXPECT_NEAR(static_cast<double>(*date), 1556878830, 1);
    // The subtitles keep their times (the source's sound starts with its picture here).
    EXPECT_NEAR(FirstCue(mkv), FirstCue(subtitled_), 0.01);

    // MP4: the text tracks as mov_text; the picture track is counted for the job's log.
    const std::string mp4 = Out("subtitled.mp4");
    run = RunJob(subtitled_, false, 0, Work(), mp4);
    ASSERT_TRUE(run.ok) << run.failedAt;
    read = ReadKept(mp4);
    ASSERT_EQ(read.subtitles.size(), 2u);
    EXPECT_EQ(read.subtitles[0].codec, "mov_text");
    EXPECT_EQ(read.subtitles[0].language, "eng");
    EXPECT_EQ(read.subtitles[1].codec, "mov_text");
    EXPECT_TRUE(SameLanguage(read.subtitles[1].language, "fra"));
    EXPECT_NEAR(FirstCue(mp4), FirstCue(subtitled_), 0.01);
    ExpectChapters(read, kStarts, kTitles);
    EXPECT_EQ(read.Tag("title"), "Summer film");
    date = DateOf(read.Tag("creation_time"));
    ASSERT_TRUE(date);
    EXPECT_NEAR(static_cast<double>(*date), 1556878830, 1);
    EXPECT_EQ(sidefiles::LogLinesFor(Work(), true),
              std::vector<std::string>{
                  "> 1 picture subtitle track is not kept in MP4; choose MKV to keep it."});
    EXPECT_TRUE(sidefiles::LogLinesFor(Work(), false).empty());
}

TEST_F(SourceKeepingSlotTest, DvdTitleKeepsItsChapters) {
    const std::string dvd = MakeChapterDvd(dir_.path());
    const std::vector<double> starts = DvdChapterStarts(dvd);
    ASSERT_EQ(starts.size(), 3u);
    for (int format : {0, 1}) {
        SCOPED_TRACE(format == 0 ? "MP4" : "MKV");
        const std::string output = Out(format == 0 ? "dvdout.mp4" : "dvdout.mkv");
        const JobRun run = RunJob(dvd, true, format, Work(), output);
        ASSERT_TRUE(run.ok) << run.failedAt;
        ExpectChapters(ReadKept(output), starts, {"Chapter 1", "Chapter 2", "Chapter 3"});
    }
}

TEST_F(SourceKeepingSlotTest, UnreadableDateAndSubtitleTrackAreNotedAndSkipped) {
    const std::string badDate = MakePhoneMov(dir_.path(), true);
    JobRun run = RunJob(badDate, false, 0, Work(), Out("bad date.mp4"));
    ASSERT_TRUE(run.ok) << run.failedAt;
    KeptReadback read = ReadKept(Out("bad date.mp4"));
    EXPECT_EQ(read.Tag("creation_time"), "");
    EXPECT_EQ(read.Tag("com.apple.quicktime.creationdate"), "");
    EXPECT_EQ(read.Tag("title"), "Summer film");  // the rest is kept
    EXPECT_EQ(sidefiles::LogLinesFor(Work(), true),
              std::vector<std::string>{
                  "> The source's date \"sometime in July\" cannot be read; it is not kept."});

    const std::string usf = MakeSubtitledMkv(dir_.path(), true);
    run = RunJob(usf, false, 1, Work(), Out("unreadable.mkv"));
    ASSERT_TRUE(run.ok) << run.failedAt;
    read = ReadKept(Out("unreadable.mkv"));
    EXPECT_EQ(read.subtitles.size(), 3u);  // the three it can read
    EXPECT_EQ(read.attachments.size(), 1u);
    const std::vector<std::string> log = sidefiles::LogLinesFor(Work(), false);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "> The source's subtitle track 4 cannot be read; it is left out.");
}

TEST_F(SourceKeepingSlotTest, SourceWithNothingToKeepLeavesNoSideFileAndAnOutputAsBefore) {
    for (int format : {0, 1}) {
        const std::string output = Out(format == 0 ? "plain.mp4" : "plain.mkv");
        const JobRun run = RunJob(Clip("avi"), false, format, Work(), output);
        ASSERT_TRUE(run.ok) << run.failedAt;
        EXPECT_EQ(run.info, "");
        EXPECT_FALSE(run.extras);
        const KeptReadback read = ReadKept(output);
        EXPECT_TRUE(read.chapters.empty());
        EXPECT_TRUE(read.subtitles.empty());
        EXPECT_EQ(read.Tag("title"), "");
        EXPECT_EQ(read.Tag("com.apple.quicktime.creationdate"), "");
    }
}

TEST_F(SourceKeepingSlotTest, NextJobDoesNotInheritTheLastOnesSideFiles) {
    // A failed job leaves its side files; the next job's first pass replaces them.
    ASSERT_TRUE(RunJob(subtitled_, false, 0, Work(), Out("first.mp4")).ok);
    ASSERT_TRUE(fs::exists(Work() + sidefiles::kExtras));
    const JobRun run = RunJob(Clip("avi"), false, 1, Work(), Out("second.mkv"));
    ASSERT_TRUE(run.ok) << run.failedAt;
    const KeptReadback read = ReadKept(Out("second.mkv"));
    EXPECT_TRUE(read.subtitles.empty());
    EXPECT_TRUE(read.chapters.empty());
    EXPECT_EQ(read.Tag("title"), "");
}

TEST_F(SourceKeepingSlotTest, SubtitlesAndChaptersFollowTheOutputsTimeLine) {
    // The sound starts 0.5 s after the picture; the output begins with the sound, so a cue and
    // chapters of the source come 0.5 s earlier in the output, with the pictures they belong to.
    // A cue over before the output begins is not in it (and moves no other track).
    const std::string source = MakeSrtMkv(
        dir_ / "late sound.mkv",
        "1\n00:00:00,200 --> 00:00:00,400\nEarly\n\n2\n00:00:01,000 --> 00:00:01,500\nLate\n",
        ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=A\n[CHAPTER]\n"
        "TIMEBASE=1/1000\nSTART=1000\nEND=1500\ntitle=B\n[CHAPTER]\nTIMEBASE=1/1000\n"
        "START=1500\nEND=2000\ntitle=C\n",
        0.5);
    for (int format : {0, 1}) {
        SCOPED_TRACE(format == 0 ? "MP4" : "MKV");
        const std::string output = Out(format == 0 ? "late.mp4" : "late.mkv");
        const JobRun run = RunJob(source, false, format, Work(), output);
        ASSERT_TRUE(run.ok) << run.failedAt;
        EXPECT_NEAR(FirstCue(output), 0.5, 0.05);
        ExpectChapters(ReadKept(output), {0, 0.5, 1.0}, {"A", "B", "C"});
    }
}

TEST_F(SourceKeepingSlotTest, SubtitleTrackAloneReachesBothContainers) {
    // Nothing else to keep: no date, title, language or chapter to give the MKV afterwards.
    const std::string source =
        MakeSrtMkv(dir_ / "only subtitles.mkv", "1\n00:00:00,400 --> 00:00:01,000\nOnly this\n");
    for (int format : {0, 1}) {
        SCOPED_TRACE(format == 0 ? "MP4" : "MKV");
        const std::string output = Out(format == 0 ? "only.mp4" : "only.mkv");
        const JobRun run = RunJob(source, false, format, Work(), output);
        ASSERT_TRUE(run.ok) << run.failedAt;
        const KeptReadback read = ReadKept(output);
        ASSERT_EQ(read.subtitles.size(), 1u);
        EXPECT_EQ(read.subtitles[0].codec, format == 0 ? "mov_text" : "subrip");
        EXPECT_NEAR(FirstCue(output), 0.4, 0.05);
        EXPECT_TRUE(read.chapters.empty());
    }
}

TEST_F(SourceKeepingSlotTest, FilmCutShortIsAsLongAsThePictureItKeeps) {
    // 6 s with chapters every 2 s and cues until 5.5 s, cut short so that about 1.9 s of picture
    // remain: the chapters and cues of the lost part must not make the output claim 6 s, and the
    // cue that runs over the cut ends with the picture.
    const std::string whole = MakeSrtMkv(
        dir_ / "whole.mkv",
        "1\n00:00:00,500 --> 00:00:01,000\nFirst\n\n2\n00:00:01,500 --> 00:00:03,000\nOver the "
        "cut\n\n3\n00:00:04,000 --> 00:00:05,500\nLost\n",
        ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=A\n[CHAPTER]\n"
        "TIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=B\n[CHAPTER]\nTIMEBASE=1/1000\n"
        "START=4000\nEND=6000\ntitle=C\n",
        0, 6);
    const std::string cut = dir_ / "cut short.mkv";
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) * 19 / 60);
    for (int format : {0, 1}) {
        SCOPED_TRACE(format == 0 ? "MP4" : "MKV");
        const std::string output = Out(format == 0 ? "cut.mp4" : "cut.mkv");
        const JobRun run = RunJob(cut, false, format, Work(), output);
        ASSERT_TRUE(run.ok) << run.failedAt;
        const Lengths got = LengthsOf(output);
        EXPECT_GT(got.video, 1.0);
        EXPECT_LT(got.video, 3.0);
        EXPECT_NEAR(got.format, got.video, 0.06);
        // Picture, sound, subtitles (and MP4's chapter track).
        ASSERT_GE(got.streams.size(), 3u);
        for (size_t i = 0; i < got.streams.size(); ++i) {
            EXPECT_NEAR(got.streams[i], got.video, 0.06) << "stream " << i;
        }
        EXPECT_NEAR(got.chapters, got.video, 0.06);
        const KeptReadback read = ReadKept(output);
        ASSERT_FALSE(read.chapters.empty());
        EXPECT_LT(read.chapters.back().start, got.video);
        EXPECT_GT(got.cues, 1.0);
        EXPECT_LE(got.cues, got.video + 0.01);
    }
}

}  // namespace

// Every audio track of the source comes out in its order with its own sound, language, title
// and flags, to MP4 and MKV.
TEST(AudioTracksSlotTest, EveryAudioTrackKeepsItsSoundLanguageTitleAndFlags) {
    TempDir dir;
    const std::string mkvSource = MakeThreeTrackMkv(dir.path());
    const std::string mp4Source = MakeTwoTrackMp4(dir.path());
    struct Case {
        std::string source;
        std::vector<SourceTrack> tracks;
    };
    for (const Case& c :
         {Case{mkvSource, ThreeTrackMkvTracks()}, Case{mp4Source, TwoTrackMp4Tracks()}}) {
        for (int format : {0, 1}) {
            SCOPED_TRACE(c.source + (format ? " to MKV" : " to MP4"));
            const std::string work = dir / ("work" + std::to_string(format)) + "/";
            fs::create_directories(work);
            const std::string output =
                dir / ("out" + std::to_string(format) + (format ? ".mkv" : ".mp4"));
            fs::remove(output);
            const JobRun run = RunJob(c.source, false, format, work, output);
            ASSERT_TRUE(run.ok) << run.failedAt;
            ExpectAudioTracks(output, c.tracks, format == 1);
            // A player lists every track with its language.
            std::vector<std::string> languages;
            for (const SourceTrack& track : c.tracks) {
                languages.push_back(TwoLetterLanguage(track.language));
            }
            EXPECT_EQ(GstreamerAudioLanguages(output), languages);
            if (format == 0) {
                // One alternate group: players offer the choice, the default one enabled.
                const auto groups = Mp4AudioGroups(output);
                ASSERT_EQ(groups.size(), c.tracks.size());
                for (size_t i = 0; i < groups.size(); ++i) {
                    EXPECT_NE(groups[i].first, 0);
                    EXPECT_EQ(groups[i].first, groups[0].first);
                    EXPECT_EQ(groups[i].second, ReadKept(output).audio[i].isDefault) << i;
                }
            }
        }
    }
}

// A DVD title: every audio stream with the IFO's language, its subpicture streams in MKV.
TEST(AudioTracksSlotTest, DvdLanguagesAndSubpictures) {
    TempDir dir;
    const std::string dvd = MakeTwoLanguageDvd(dir.path());
    for (int format : {0, 1}) {
        SCOPED_TRACE(format ? "MKV" : "MP4");
        const std::string work = dir / ("work" + std::to_string(format)) + "/";
        fs::create_directories(work);
        const std::string output = dir / (format ? "dvd.mkv" : "dvd.mp4");
        const JobRun run = RunJob(dvd, true, format, work, output);
        ASSERT_TRUE(run.ok) << run.failedAt;
        ExpectAudioTracks(output, TwoLanguageDvdTracks(), format == 1);
        const KeptReadback read = ReadKept(output);
        if (format == 1) {
            ASSERT_EQ(read.subtitles.size(), 2u);
            EXPECT_EQ(read.subtitles[0].codec, "dvd_subtitle");
            EXPECT_TRUE(SameLanguage(read.subtitles[0].language, "eng"));
            EXPECT_TRUE(SameLanguage(read.subtitles[1].language, "ger"));
        } else {
            EXPECT_TRUE(read.subtitles.empty());
            // The job's log says that MP4 cannot keep them.
            EXPECT_EQ(sidefiles::LogLinesFor(work, true),
                      (std::vector<std::string>{"> 2 picture subtitle tracks are not kept in MP4; "
                                                "choose MKV to keep them."}));
        }
        EXPECT_FALSE(fs::exists(work + "subpictures"));
    }
}

// A track that cannot be read is left out, named as players count it; the others are kept.
TEST(AudioTracksSlotTest, AnUnreadableAudioTrackIsLeftOut) {
    TempDir dir;
    const std::string source = MakeUnreadableTrackMkv(dir.path());
    const std::string work = dir / "work/";
    fs::create_directories(work);
    const std::string output = dir / "out.mkv";
    const JobRun run = RunJob(source, false, 1, work, output);
    ASSERT_TRUE(run.ok) << run.failedAt;
    ExpectAudioTracks(output, {{500, "eng", "", true, false}, {1200, "ger", "", false, false}},
                      true);
    const std::vector<std::string> log = sidefiles::LogLinesFor(work, false);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "> The source's audio track 3 cannot be read; it is left out."),
              log.end());
}
