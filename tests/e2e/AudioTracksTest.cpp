// Through the window: every audio track of a source comes out in its order, each with its own
// sound, language, title and flags, to MP4 and to MKV; a DVD's languages and, in MKV, its
// subpicture streams; a track that cannot be read is named in the log; the job completes and
// leaves no side file in the work folder.

#include <QComboBox>
#include <QPushButton>
#include <filesystem>

#include "../tools/SourceKeepingSupport.h"
#include "../tools/ToolTestSupport.h"
#include "RealToolsWindowTest.h"
#include "pipeline/SideFiles.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

class AudioTracksTest : public RealToolsWindowTest {
  protected:
    void Queue(const std::string& path) {
        const size_t before = Window->tFiles->QueuedPaths.size();
        Window->HandleDroppedFiles({path});
        ASSERT_EQ(Window->tFiles->QueuedPaths.size(), before + 1) << path;
    }

    bool LogHas(const std::string& text) const {
        for (const std::string& line : Window->tStatus->LogLines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    void EncodeAll(int format) {
        const std::string ext = format == 0 ? ".mp4" : ".mkv";
        Queue(MakeThreeTrackMkv(Sources()));
        Queue(MakeTwoTrackMp4(Sources()));
        Queue(MakeTwoLanguageDvd(Sources()));
        Queue(MakeUnreadableTrackMkv(Sources()));
        Window->tSettings->cboOutput->setCurrentIndex(format);
        Window->tStatus->btnStart->click();
        ASSERT_EQ(Statuses(), (std::vector<std::string>{"done", "done", "done", "done", ""}));

        ExpectAudioTracks(Output("three tracks" + ext), ThreeTrackMkvTracks(), format == 1);
        ExpectAudioTracks(Output("two tracks" + ext), TwoTrackMp4Tracks(), format == 1);
        ExpectAudioTracks(Output("dvdout" + ext), TwoLanguageDvdTracks(), format == 1);
        ExpectAudioTracks(Output("unreadable track" + ext),
                          {{500, "eng", "", true, false}, {1200, "ger", "", false, false}},
                          format == 1);
        EXPECT_TRUE(LogHas("> The source's audio track 3 cannot be read; it is left out."));
        EXPECT_TRUE(LogHas("> Running audio extracting (track 3)... done."));

        // Nothing that travelled beside the stream is left.
        for (const auto& entry : fs::directory_iterator(WorkFolder())) {
            EXPECT_EQ(entry.path().filename(), "run.lock");
        }
    }
};

TEST_F(AudioTracksTest, Mp4KeepsEveryAudioTrack) {
    EncodeAll(0);
    EXPECT_TRUE(ReadKept(Output("dvdout.mp4")).subtitles.empty());
    EXPECT_TRUE(
        LogHas("> 2 picture subtitle tracks are not kept in MP4; choose MKV to keep them."));
}

TEST_F(AudioTracksTest, MkvKeepsEveryAudioTrackAndTheDvdsSubpictures) {
    EncodeAll(1);
    const KeptReadback dvd = ReadKept(Output("dvdout.mkv"));
    ASSERT_EQ(dvd.subtitles.size(), 2u);
    EXPECT_TRUE(SameLanguage(dvd.subtitles[0].language, "eng"));
    EXPECT_TRUE(SameLanguage(dvd.subtitles[1].language, "ger"));
}

}  // namespace
