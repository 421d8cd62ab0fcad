// The pieces behind keeping what a source carries: reading dates and chapter lists, the side
// files' texts, what the job's log says, and which file a DVD's time comes from.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pipeline/DvdFolder.h"
#include "pipeline/SideFiles.h"
#include "tests/tools/SourceKeepingSupport.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/common/SourceMetadata.h"

namespace fs = std::filesystem;
using adapter::ParseDate;

namespace {

// ParseDate must accept the zone spellings sources use (+hhmm, +hh:mm, bare hours, Z with a
// fraction, none at all) and map them all to one instant: 18:42:10 at +02:00 and 11:42:10 at -05
// are both 16:42:10 UTC. Text without a time, with an impossible day, month or hour, or with
// anything trailing gives no value rather than a guess.
TEST(SourceMetadataTest, DatesAsSourcesWriteThem) {
    struct Case {
        const char* text;
        std::optional<long long> seconds;
    };
    const Case cases[] = {
        {"2025-07-14T18:42:10+0200", 1752511330},  // Apple's, with its zone
        {"2025-07-14T18:42:10+02:00", 1752511330},
        {"2025-07-14T11:42:10-05", 1752511330},
        {"2025-07-14T16:42:10.000000Z", 1752511330},  // ffmpeg's creation_time
        {"2025-07-14 16:42:10", 1752511330},          // no zone: UTC
        {"1970-01-01T00:00:00Z", 0},
        {"sometime in July", std::nullopt},
        {"2025-07-14", std::nullopt},
        {"2025-02-30T10:00:00Z", std::nullopt},
        {"2025-13-01T10:00:00Z", std::nullopt},
        {"2025-07-14T25:00:00Z", std::nullopt},
        {"2025-07-14T18:42:10+0200 and more", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // The input text is streamed after the check so that a failing case names the text it
        // failed on.
        EXPECT_EQ(ParseDate(c.text), c.seconds) << c.text;
    }
    // UtcDate goes the other way: whole seconds with a Z and no fraction, the form creationTime is
    // expected in below.
    EXPECT_EQ(adapter::UtcDate(1752511330), "2025-07-14T16:42:10Z");
}

TEST(SourceMetadataTest, ProbeOfTheSourceMovesChaptersToTheOutputsTimeLine) {
    // Stream 5 is data and must not be counted as anything. The title line ends in \r\n and its
    // key is in capitals, so the parser has to match keys without regard to case and strip the \r
    // for "Line one" to come back.
    const std::string probe =
        "[STREAM]\nindex=0\ncodec_name=h264\ncodec_type=video\nTAG:language=und\n[/STREAM]\n"
        "[STREAM]\nindex=1\ncodec_name=aac\ncodec_type=audio\nTAG:language=fra\n[/STREAM]\n"
        "[STREAM]\nindex=2\ncodec_name=aac\ncodec_type=audio\nTAG:language=eng\n[/STREAM]\n"
        "[STREAM]\nindex=3\ncodec_name=hdmv_pgs_subtitle\ncodec_type=subtitle\n[/STREAM]\n"
        "[STREAM]\nindex=4\ncodec_name=subrip\ncodec_type=subtitle\n[/STREAM]\n"
        "[STREAM]\nindex=5\ncodec_name=bin_data\ncodec_type=data\n[/STREAM]\n"
        "[CHAPTER]\nstart_time=0.000000\nend_time=0.500000\nTAG:title=Cold open\n[/CHAPTER]\n"
        "[CHAPTER]\nstart_time=0.500000\nend_time=9.000000\nTAG:title=A\n[/CHAPTER]\n"
        "[CHAPTER]\nstart_time=9.000000\nend_time=12.000000\nTAG:title=B\n[/CHAPTER]\n"
        "[FORMAT]\nTAG:creation_time=2019-05-03T10:20:30.000000Z\nTAG:TITLE=Line one\r\n"
        "TAG:LOCATION=+46.2044+006.1432/\n[/FORMAT]\n";
    // With 1.0 as the last argument, every chapter start moves 1 s earlier. Cold open (0 to 0.5)
    // ends before that and is dropped, A at 0.5 is held at 0, and B at 9 lands at 8.
    const adapter::ProbedMetadata probed = adapter::ParseMetadataProbe(probe, 0, 1, 1.0);
    const adapter::SourceMetadata& m = probed.metadata;
    // The fractional creation_time comes back with whole seconds and a Z.
    EXPECT_EQ(m.creationTime, "2019-05-03T10:20:30Z");
    EXPECT_EQ(m.appleCreationDate, "");
    EXPECT_EQ(m.title, "Line one");
    EXPECT_EQ(m.location, "+46.2044+006.1432/");
    EXPECT_EQ(m.videoLanguage, "");     // "und" says nothing
    // Stream 1 says fra and stream 2 says eng, and only stream 1's language is expected.
    EXPECT_EQ(m.audioLanguage, "fra");  // of the track the encode keeps
    // The first chapter ends before the output begins; the second starts with it.
    ASSERT_EQ(m.chapters.size(), 2u);
    EXPECT_EQ(m.chapters[0].title, "A");
    EXPECT_DOUBLE_EQ(m.chapters[0].start, 0);
    EXPECT_DOUBLE_EQ(m.chapters[1].start, 8);
    // Only the two subtitle streams are listed: PGS counts as a picture track, SubRip as text.
    ASSERT_EQ(probed.subtitles.size(), 2u);
    EXPECT_TRUE(probed.subtitles[0].picture);
    EXPECT_FALSE(probed.subtitles[1].picture);
    EXPECT_TRUE(m.notes.empty());
}

// The identify text gives starts as hh:mm:ss.mmm with a trailing comma, and the second argument is
// subtracted from each: 1.2 - 0.2 = 1.0 and 01:00:01.800 - 0.2 = 3601.6, while the first start
// stays at 0. Titles are numbered from 1.
TEST(SourceMetadataTest, DvdChapterList) {
    const std::string identify =
        "ID_DVD_TITLE_1_CHAPTERS=3\nCHAPTERS: 00:00:00.000,00:00:01.200,01:00:01.800,\n";
    const std::vector<adapter::Chapter> chapters = adapter::ParseDvdChapters(identify, 0.2);
    ASSERT_EQ(chapters.size(), 3u);
    EXPECT_DOUBLE_EQ(chapters[0].start, 0);
    EXPECT_NEAR(chapters[1].start, 1.0, 1e-9);
    EXPECT_NEAR(chapters[2].start, 3601.6, 1e-9);
    EXPECT_EQ(chapters[2].title, "Chapter 3");
    // Without a CHAPTERS line there is no list, even though other keys are present.
    EXPECT_TRUE(adapter::ParseDvdChapters("ID_LENGTH=3.00\n", 0).empty());
}

// InfoText and ParseInfoText must round-trip every field, including a title full of characters
// that the tools' own formats treat specially. The same metadata then feeds the ffmetadata, simple
// chapter and Matroska tag writers.
TEST(SourceMetadataTest, InfoTextRoundTripAndToolFiles) {
    adapter::SourceMetadata m;
    m.creationTime = "2025-07-14T16:42:10Z";
    m.appleCreationDate = "2025-07-14T18:42:10+0200";
    m.location = "+46.2044+006.1432+375.000/";
    m.title = "Rock & roll = <loud>; #1";
    m.audioLanguage = "fra";
    // Chapters are start, end and title; Middle part's end of 0 stands for no end.
    m.chapters = {{0, 0.5, "Intro"}, {0.5, 0, "Middle part"}, {1.25, 2, "End"}};
    m.textSubtitles = 2;
    m.pictureSubtitles = 1;
    m.extrasOffset = 0.04;
    m.notes = {"Something was left out."};
    const adapter::SourceMetadata back = sidefiles::ParseInfoText(sidefiles::InfoText(m));
    EXPECT_EQ(back.creationTime, m.creationTime);
    EXPECT_EQ(back.appleCreationDate, m.appleCreationDate);
    EXPECT_EQ(back.location, m.location);
    EXPECT_EQ(back.title, m.title);
    EXPECT_EQ(back.audioLanguage, "fra");
    ASSERT_EQ(back.chapters.size(), 3u);
    EXPECT_EQ(back.chapters[1].title, "Middle part");
    EXPECT_DOUBLE_EQ(back.chapters[2].start, 1.25);
    EXPECT_EQ(back.textSubtitles, 2);
    EXPECT_EQ(back.pictureSubtitles, 1);
    EXPECT_DOUBLE_EQ(back.extrasOffset, 0.04);
    EXPECT_EQ(back.notes, m.notes);

    // Times in the ffmetadata text are milliseconds: Middle part's 0.5 s start is 500, and its
    // missing end becomes the next start, 1250.
    const std::string ffmetadata = adapter::FfmetadataText(m);
    // ffmetadata needs '=', ';' and '#' escaped with a backslash, while '&' and '<' pass through
    // unchanged.
    EXPECT_NE(ffmetadata.find("title=Rock & roll \\= <loud>\\; \\#1\n"), std::string::npos);
    // A chapter without an end lasts until the next one.
    EXPECT_NE(ffmetadata.find("START=500\nEND=1250\ntitle=Middle part\n"), std::string::npos)
        << ffmetadata;
    // Entries are numbered from 01 and starts are written as hh:mm:ss.mmm, so 1.25 s becomes
    // 00:00:01.250.
    EXPECT_EQ(adapter::SimpleChaptersText(m.chapters),
              "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Intro\nCHAPTER02=00:00:00.500\n"
              "CHAPTER02NAME=Middle part\nCHAPTER03=00:00:01.250\nCHAPTER03NAME=End\n");
    const std::string xml = adapter::MatroskaTagsXml(m);
    EXPECT_NE(xml.find("<Name>LOCATION</Name><String>+46.2044+006.1432+375.000/</String>"),
              std::string::npos);
    // Metadata with nothing to tag yields an empty string rather than an empty tags document.
    EXPECT_EQ(adapter::MatroskaTagsXml(adapter::SourceMetadata{}), "");
}

// LogLinesFor turns the info file in the work folder into log lines prefixed "> ". Notes always
// appear, the picture subtitle warning only when the second argument is true, and keys such as
// title produce nothing.
TEST(SourceMetadataTest, JobLogLinesFromTheInfoFile) {
    tooltest::TempDir dir;
    const std::string work = dir.path() + "/";
    // The folder is fresh, so kInfo is missing; the result is empty rather than an error.
    EXPECT_TRUE(sidefiles::LogLinesFor(work, true).empty());  // no info file
    std::ofstream(work + sidefiles::kInfo) << "title=x\npicture_subtitles=2\nnote=A note.\n";
    EXPECT_EQ(sidefiles::LogLinesFor(work, true),
              (std::vector<std::string>{
                  "> A note.",
                  "> 2 picture subtitle tracks are not kept in MP4; choose MKV to keep them."}));
    EXPECT_EQ(sidefiles::LogLinesFor(work, false), std::vector<std::string>{"> A note."});
}

// TimeSourceOf names the file whose modification time the output should take. For a DVD this is
// the first VOB of the title set that VIDEO_TS.IFO gives for title 1; for anything else it is the
// path itself. KeepSourceTime then copies that time.
TEST(SourceMetadataTest, DvdTimeComesFromTheFirstVobOfTitleOne) {
    tooltest::TempDir dir;
    // A title table that puts title 1 into title set 2.
    fs::create_directories(dir / "DVD/VIDEO_TS");
    // Two 2048-byte sectors of zeros, with only the bytes the reader needs set.
    std::string ifo(2048 * 2, '\0');
    ifo[0xC7] = 1;          // the table is in sector 1
    ifo[2048 + 8 + 6] = 2;  // title 1: title set 2
    std::ofstream(dir / "DVD/VIDEO_TS/VIDEO_TS.IFO", std::ios::binary) << ifo;
    std::ofstream(dir / "DVD/VIDEO_TS/VTS_01_1.VOB") << "x";
    // Only VTS_01_1.VOB exists, but title 1 lives in title set 2, so no source is found.
    EXPECT_EQ(sidefiles::TimeSourceOf(dir / "DVD", true), "");
    std::ofstream(dir / "DVD/VIDEO_TS/VTS_02_1.VOB") << "x";
    // A trailing slash on the folder must not change the result.
    EXPECT_EQ(sidefiles::TimeSourceOf(dir / "DVD/", true), dir / "DVD/VIDEO_TS/VTS_02_1.VOB");
    // The VIDEO_TS folder itself may be the one queued.
    EXPECT_EQ(sidefiles::TimeSourceOf(dir / "DVD/VIDEO_TS", true),
              dir / "DVD/VIDEO_TS/VTS_02_1.VOB");
    // A non-DVD path is returned as given, even though no such file exists.
    EXPECT_EQ(sidefiles::TimeSourceOf(dir / "a.avi", false), dir / "a.avi");
    // A DVD path that does not exist yields an empty string.
    EXPECT_FALSE(sidefiles::TimeSourceOf(dir / "nothing", true).size());

    std::ofstream(dir / "out.mkv") << "y";
    // The VOB's time is set first, so the check on out.mkv shows the time came from it; the cast
    // drops any fraction FileTime returns.
    tooltest::SetFileTime(dir / "DVD/VIDEO_TS/VTS_02_1.VOB", 1556878830);
    ASSERT_TRUE(sidefiles::KeepSourceTime(dir / "DVD", true, dir / "out.mkv"));
    EXPECT_EQ(static_cast<long long>(tooltest::FileTime(dir / "out.mkv")), 1556878830);
}

// Rips keep the DVD's names in either letter case; the queue takes such a folder, so the time
// is found there too.
TEST(SourceMetadataTest, DvdTimeIgnoresLetterCase) {
    // With lower-case names and an IFO too short to hold a title table, the expected source is the
    // title set 1 VOB in lower case. IsDvdFolder must also match the names without regard to case.
    tooltest::TempDir dir;
    fs::create_directories(dir / "dvd/video_ts");
    std::ofstream(dir / "dvd/video_ts/Video_Ts.ifo") << "too short for a title table";
    // There is no VOB yet, so there is nothing to take the time from.
    EXPECT_EQ(sidefiles::TimeSourceOf(dir / "dvd", true), "");
    std::ofstream(dir / "dvd/video_ts/vts_01_1.vob") << "x";
    EXPECT_TRUE(IsDvdFolder(dir / "dvd"));
    EXPECT_EQ(sidefiles::TimeSourceOf(dir / "dvd", true), dir / "dvd/video_ts/vts_01_1.vob");
    EXPECT_EQ(sidefiles::TimeSourceOf(dir / "dvd/video_ts", true),
              dir / "dvd/video_ts/vts_01_1.vob");
}

}  // namespace
