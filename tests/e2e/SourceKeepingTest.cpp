// Through the window: what the source carries beyond picture and sound (date, place, title,
// languages, chapters, subtitles, file time) is in the MP4 and MKV outputs, and no side file is
// left in the work folder after the job. The phone clip is HLG, as an iPhone records it: what it
// carries is kept while its picture is tone-mapped to SDR BT.709.

#include <QComboBox>
#include <QPushButton>
#include <filesystem>
#include <optional>

#include "../batch/BatchFixture.h"
#include "../tools/ColourSupport.h"
#include "../tools/SourceKeepingSupport.h"
#include "../tools/ToolTestSupport.h"
#include "RealToolsWindowTest.h"
#include "pipeline/SideFiles.h"
#include "tools/common/SourceMetadata.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

// Queues three generated sources, encodes them through the window to one output format, and reads
// back what each output kept. phone_, subtitled_ and dvd_ hold the source paths that EncodeAll
// sets.
class SourceKeepingTest : public RealToolsWindowTest {
  protected:
    void Queue(const std::string& path) {
        const size_t before = Window->tFiles->QueuedPaths.size();
        Window->HandleDroppedFiles({path});
        // The drop must add exactly one row; a refused file fails here, with its path. As with any
        // gtest ASSERT in a helper, only the helper returns.
        ASSERT_EQ(Window->tFiles->QueuedPaths.size(), before + 1) << path;
    }

    // Encodes the three sources to the chosen format through the window.
    void EncodeAll(int format) {
        phone_ = MakePhoneMov(Sources(), false, PhonePicture::Hlg);
        // Proves the source really is HLG, so the bt709 check later shows tone mapping and not a
        // clip that was SDR all along.
        ASSERT_EQ(TagsOf(phone_).transfer, "arib-std-b67");
        subtitled_ = MakeSubtitledMkv(Sources());
        dvd_ = MakeChapterDvd(Sources());
        Queue(phone_);
        Queue(subtitled_);
        Queue(dvd_);
        // The index picks the output format: the tests pass 0 for MP4 outputs and 1 for MKV.
        Window->tSettings->cboOutput->setCurrentIndex(format);
        Window->tStatus->btnStart->click();
        // Start returns only after the run, so all three rows already hold their final status; the
        // list ends with an empty entry after the three rows.
        ASSERT_EQ(Statuses(), (std::vector<std::string>{"done", "done", "done", ""}));
        // Nothing of what travelled beside the stream is left.
        for (const std::string& name : sidefiles::Names()) {
            EXPECT_FALSE(fs::exists(WorkFolder() + name)) << name;
        }
        // The tone-map table used for the HLG clip is checked on its own, besides the listed side
        // files.
        EXPECT_FALSE(fs::exists(WorkFolder() + "tonemap.cube"));
    }

    static void ExpectDate(const KeptReadback& read, long long expected) {
        const std::optional<long long> date = adapter::ParseDate(read.Tag("creation_time"));
        // A missing or unreadable creation_time stops here, printing the raw tag, before the
        // optional is dereferenced.
        ASSERT_TRUE(date) << "creation_time \"" << read.Tag("creation_time") << "\"";
        EXPECT_NEAR(static_cast<double>(*date), static_cast<double>(expected), 1);
    }

    static void ExpectChapterStarts(const KeptReadback& read, const std::vector<double>& starts) {
        // Counts must match first, so the loop never indexes past the read chapters.
        ASSERT_EQ(read.chapters.size(), starts.size());
        for (size_t i = 0; i < starts.size(); ++i) {
            EXPECT_NEAR(read.chapters[i].start, starts[i], 0.1) << i;
        }
    }

    // The HLG phone clip came out as SDR.
    static void ExpectBt709(const std::string& output) {
        const ColourTags tags = TagsOf(output);
        // The three tags are joined into one string, so a failure shows all of them at once.
        EXPECT_EQ(tags.primaries + " " + tags.transfer + " " + tags.matrix, "bt709 bt709 bt709")
            << output;
    }

    static void ExpectFileTime(const std::string& output) {
        EXPECT_NEAR(FileTime(output), static_cast<double>(kSourceFileTime), 2) << output;
    }

    bool LogHas(const std::string& tail) const {
        for (const std::string& line : Window->tStatus->LogLines()) {
            // Matching the end of each line lets its bracketed head vary.
            if (EndsWith(line, tail)) {
                return true;
            }
        }
        return false;
    }

    std::string phone_, subtitled_, dvd_;
};

// Chapter starts expected in both the phone and the subtitled outputs, for either format.
const std::vector<double> kStarts = {0, 0.5, 1.2};

TEST_F(SourceKeepingTest, Mp4OutputsKeepWhatTheirSourcesCarry) {
    EncodeAll(0);

    const KeptReadback phone = ReadKept(Output("phone.mp4"));
    ExpectDate(phone, 1752511330);
    EXPECT_EQ(phone.Tag("com.apple.quicktime.creationdate"), "2025-07-14T18:42:10+0200");
    EXPECT_EQ(phone.Tag("com.apple.quicktime.location.ISO6709"), "+46.2044+006.1432+375.000/");
    // Only the first 17 characters of this tag are compared.
    EXPECT_EQ(phone.Tag("location").substr(0, 17), "+46.2044+006.1432");
    EXPECT_EQ(phone.Tag("title"), "Summer film");
    EXPECT_TRUE(SameLanguage(phone.audioLanguage, "fra")) << phone.audioLanguage;
    ExpectChapterStarts(phone, kStarts);
    ExpectFileTime(Output("phone.mp4"));
    ExpectBt709(Output("phone.mp4"));

    const KeptReadback subtitled = ReadKept(Output("subtitled.mp4"));
    ExpectDate(subtitled, kSourceFileTime);  // the source's date is its file time too
    EXPECT_EQ(subtitled.Tag("title"), "Summer film");
    EXPECT_TRUE(SameLanguage(subtitled.audioLanguage, "fra"));
    ExpectChapterStarts(subtitled, kStarts);
    ASSERT_EQ(subtitled.subtitles.size(), 2u);
    EXPECT_EQ(subtitled.subtitles[0].codec, "mov_text");
    EXPECT_EQ(subtitled.subtitles[0].language, "eng");
    EXPECT_EQ(subtitled.subtitles[1].codec, "mov_text");
    EXPECT_TRUE(SameLanguage(subtitled.subtitles[1].language, "fra"));
    EXPECT_TRUE(LogHas("] > 1 picture subtitle track is not kept in MP4; choose MKV to keep it."));
    ExpectFileTime(Output("subtitled.mp4"));

    // The DVD's expected starts are read from its source, not from a fixed list.
    ExpectChapterStarts(ReadKept(Output("dvdout.mp4")), DvdChapterStarts(dvd_));
    ExpectFileTime(Output("dvdout.mp4"));
}

TEST_F(SourceKeepingTest, MkvOutputsKeepWhatTheirSourcesCarry) {
    EncodeAll(1);

    const KeptReadback phone = ReadKept(Output("phone.mkv"));
    ExpectDate(phone, 1752511330);
    EXPECT_EQ(phone.Tag("LOCATION"), "+46.2044+006.1432+375.000/");
    EXPECT_EQ(phone.Tag("title"), "Summer film");
    EXPECT_TRUE(SameLanguage(phone.audioLanguage, "fra")) << phone.audioLanguage;
    ExpectChapterStarts(phone, kStarts);
    ExpectFileTime(Output("phone.mkv"));
    ExpectBt709(Output("phone.mkv"));

    const KeptReadback subtitled = ReadKept(Output("subtitled.mkv"));
    ExpectDate(subtitled, kSourceFileTime);
    EXPECT_EQ(subtitled.Tag("title"), "Summer film");
    EXPECT_TRUE(SameLanguage(subtitled.audioLanguage, "fra"));
    ExpectChapterStarts(subtitled, kStarts);
    // MKV keeps all three tracks with their own codecs, the ASS track's title and forced flag, and
    // the font attachment. So the MP4 warning must not appear.
    ASSERT_EQ(subtitled.subtitles.size(), 3u);
    EXPECT_EQ(subtitled.subtitles[0].codec, "subrip");
    EXPECT_EQ(subtitled.subtitles[1].codec, "ass");
    EXPECT_EQ(subtitled.subtitles[1].title, "Français");
    EXPECT_TRUE(subtitled.subtitles[1].forced);
    EXPECT_EQ(subtitled.subtitles[2].codec, "dvd_subtitle");
    EXPECT_EQ(subtitled.attachments, std::vector<std::string>{"DejaVuSans.ttf"});
    EXPECT_FALSE(LogHas("not kept in MP4; choose MKV to keep it."));
    ExpectFileTime(Output("subtitled.mkv"));

    ExpectChapterStarts(ReadKept(Output("dvdout.mkv")), DvdChapterStarts(dvd_));
    ExpectFileTime(Output("dvdout.mkv"));
}

}  // namespace
