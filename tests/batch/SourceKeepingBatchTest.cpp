// The batch run's part in keeping what the source carries: the job's log says what the output
// could not keep, the output takes the source's file time when it gets its name, and the side
// files go with the other intermediates after a completed job only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <algorithm>
#include <fstream>

#include "BatchFixture.h"
#include "pipeline/SideFiles.h"

using Lines = std::vector<std::string>;

namespace {

constexpr time_t kSourceTime = 1556878830;  // 2019-05-03 10:20:30 UTC

// Sets both the access time (times[0]) and the modification time (times[1]) to whole second when.
// The ASSERT in a void helper returns only from the helper, not from the test.
void SetTime(const std::string& path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Returns the modification time's whole seconds, or 0 when stat fails. A missing output therefore
// never equals kSourceTime.
time_t TimeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec : 0;
}

class SourceKeepingBatchTest : public testing::Test {
  protected:
    // Every analysis pass (pass=1) writes source-info.txt, with a title, one picture subtitle
    // track and a note, plus source-extras.mkv. Both go into the folder of the stream path the
    // script holds in $out.
    void SetUp() override {
        host.Use(tools);
        // The analysis pass leaves what it found beside its stream, as the video slot does.
        tools.Behave("mencoder.exe",
                     "case \"$*\" in *pass=1*) d=$(dirname \"$out\"); "
                     "printf 'title=x\\npicture_subtitles=1\\nnote=A note.\\n' "
                     ">\"$d/source-info.txt\"; printf 'm' >\"$d/source-extras.mkv\";; esac");
    }

    // Plain string concatenation of folder and name. No separator is added here.
    std::string Out(const std::string& name) const { return tools.OutputFolder() + name; }
    std::string Work(const std::string& name) const { return tools.WorkFolder() + name; }

    // The job's log lines from the last merge's on.
    Lines LogAfterMerge() const {
        // find_if takes the first line that starts with "> Merging". For MKV this keeps both merge
        // lines. With no such line, the result is empty.
        const auto merge = std::find_if(host.log.begin(), host.log.end(), [](const std::string& l) {
            return l.rfind("> Merging", 0) == 0;
        });
        return Lines(merge, host.log.end());
    }

    StandInTools tools;
    FakeHost host;
};

// "note=A note." surfaces as "> A note.", and picture_subtitles=1 as the single-track MP4 warning.
// After the completed job, the output carries the source's modification time and every side file
// is gone from the work folder.
TEST_F(SourceKeepingBatchTest, Mp4JobLogsWhatItCouldNotKeepAndTakesTheSourcesTime) {
    const std::string source = tools.Source("clip.avi");
    SetTime(source, kSourceTime);
    host.Queue(source);
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"done"});
    EXPECT_EQ(LogAfterMerge(),
              (Lines{"> Merging audio and video to MP4... done.", "> A note.",
                     "> 1 picture subtitle track is not kept in MP4; choose MKV to keep it.",
                     "> Finished!"}));
    EXPECT_EQ(TimeOf(Out("clip.mp4")), kSourceTime);
    for (const std::string& name : sidefiles::Names()) {
        EXPECT_FALSE(FileExists(Work(name))) << name;
    }
}

// MKV keeps picture subtitles, so only the note is logged. The merge goes through a temporary MP4.
TEST_F(SourceKeepingBatchTest, MkvJobKeepsPictureSubtitlesAndSaysOnlyTheNotes) {
    const std::string source = tools.Source("clip.avi");
    SetTime(source, kSourceTime);
    host.Queue(source);
    host.settings.OutputFormat = 1;
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"done"});
    EXPECT_EQ(LogAfterMerge(),
              (Lines{"> Merging audio and video to temporary MP4... done.",
                     "> Merging temporary MP4 to final MKV... done.", "> A note.", "> Finished!"}));
    EXPECT_EQ(TimeOf(Out("clip.mkv")), kSourceTime);
}

// Builds a DVD folder: a VIDEO_TS.IFO of 4096 zero bytes and two VOBs of one title. The second VOB
// is stamped 5000 seconds later, so the check shows the output takes the first VOB's time, not the
// newest one.
TEST_F(SourceKeepingBatchTest, DvdOutputTakesTheTimeOfItsTitlesFirstVob) {
    const std::string dvd = tools.Root() + "/src/MY DVD";
    QDir().mkpath(QString::fromStdString(dvd + "/VIDEO_TS"));
    std::ofstream(dvd + "/VIDEO_TS/VIDEO_TS.IFO") << std::string(4096, '\0');
    std::ofstream(dvd + "/VIDEO_TS/VTS_01_1.VOB") << "vob";
    std::ofstream(dvd + "/VIDEO_TS/VTS_01_2.VOB") << "vob";
    SetTime(dvd + "/VIDEO_TS/VTS_01_1.VOB", kSourceTime);
    SetTime(dvd + "/VIDEO_TS/VTS_01_2.VOB", kSourceTime + 5000);
    host.Queue(dvd);
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"done"});
    EXPECT_EQ(TimeOf(Out("dvdout.mp4")), kSourceTime);
}

// MP4Box exits with 1 and writes nothing, so the merge fails. The side files from the analysis
// then stay in the work folder.
TEST_F(SourceKeepingBatchTest, FailedJobLeavesItsSideFilesForTheNextCompletedOne) {
    tools.Behave("MP4Box.exe", "code=1; write=0");
    host.Queue(tools.Source("clip.avi"));
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"error"});
    EXPECT_TRUE(FileExists(Work(sidefiles::kInfo)));
    EXPECT_TRUE(FileExists(Work(sidefiles::kExtras)));
    // Not a word of what the output keeps: there is none.
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "> A note."), 0);
}

}  // namespace

namespace {

// A source with three audio tracks, the second the default one, as the analysis pass lists it.
class AudioTracksBatchTest : public SourceKeepingBatchTest {
  protected:
    // Replaces the parent's SetUp instead of extending it, so this analysis writes only the three
    // audio_track lines, with no note and no extras file.
    void SetUp() override {
        host.Use(tools);
        tools.Behave("mencoder.exe",
                     "case \"$*\" in *pass=1*) d=$(dirname \"$out\"); "
                     "printf 'audio_track=1 0 - eng \\naudio_track=2 1 md fre \\n"
                     "audio_track=3 2 - eng Commentary\\n' >\"$d/source-info.txt\";; esac");
    }

    // The log lines of the audio stages.
    Lines AudioLog() const {
        // Lines containing "audio" are kept, except the "> Merging audio and video" lines, which
        // also contain that word.
        Lines lines;
        for (const std::string& line : host.log) {
            if (line.find("audio") != std::string::npos && line.rfind("> Merging", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

// The default track runs the unnumbered stages. Tracks 1 and 3 each get their own labelled
// extracting and encoding, in track order.
TEST_F(AudioTracksBatchTest, EveryOtherTrackRunsTheAudioStagesIntoItsOwnSideFiles) {
    host.Queue(tools.Source("clip.mkv"));
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"done"});
    EXPECT_EQ(AudioLog(),
              (Lines{"> Running audio extracting... done.", "> Running audio encoding... done.",
                     "> Running audio extracting (track 1)... done.",
                     "> Running audio encoding (track 1)... done.",
                     "> Running audio extracting (track 3)... done.",
                     "> Running audio encoding (track 3)... done."}));
    Lines mplayer;
    // Each mplayer call is cut to start at "[-mc]", dropping what comes before it in the recorded
    // call.
    for (const std::string& call : tools.Calls()) {
        if (call.rfind("mplayer.exe", 0) == 0) {
            mplayer.push_back(call.substr(call.find("[-mc]")));
        }
    }
    // The expected file option puts the path's length between % signs before the path. A
    // 20-character path gives "file=%20%" followed by the path.
    const std::string wav = "[pcm:waveheader:fast:file=%" +
                            std::to_string(Work("audio.1.wav").size()) + "%" + Work("audio.1.wav");
    // Three extractions: the default track first, then track 1 with -aid 0, then track 3 with -aid
    // 2. Each -aid value is one less than its track number.
    EXPECT_EQ(mplayer.size(), 3u);
    EXPECT_EQ(mplayer[1], "[-mc] [0] [-ao] " + wav +
                              "] [-vo] [null] [-vc] [null] [-af] [channels=2] [-aid] [0]");
    EXPECT_NE(mplayer[2].find("audio.3.wav] "), std::string::npos);
    EXPECT_TRUE(mplayer[2].ends_with(" [-aid] [2]"));
    // Each extra track's intermediates, both its wav and its mp4, are removed once the job
    // completes.
    for (const char* name : {"audio.1.wav", "audio.1.mp4", "audio.3.wav", "audio.3.mp4"}) {
        EXPECT_FALSE(FileExists(Work(name))) << name;
    }
}

TEST_F(AudioTracksBatchTest, TrackThatCannotBeReadIsLeftOutAndTheJobCompletes) {
    // The escaped space makes the pattern match "-aid 2", which is track 3's extraction only. That
    // extraction exits 1 and writes nothing.
    tools.Behave("mplayer.exe", "case \"$*\" in *-aid\\ 2*) code=1; write=0;; esac");
    host.Queue(tools.Source("clip.mkv"));
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"done"});
    const Lines log = AudioLog();
    ASSERT_GE(log.size(), 6u);
    // log[4] is the fifth audio line. The first four are the default track's two stages and track
    // 1's two.
    EXPECT_EQ(log[4], "> Running audio extracting (track 3)... error #1");
    EXPECT_EQ(host.log.back(), "> Finished!");
    // The track that cannot be read is named in the log, and the job still ends with ">
    // Finished!".
    EXPECT_NE(std::find(host.log.begin(), host.log.end(),
                        "> The source's audio track 3 cannot be read; it is left out."),
              host.log.end());
    // Its encoding does not run.
    EXPECT_EQ(log.size(), 6u);
}

TEST_F(AudioTracksBatchTest, StopDuringAnOtherTrackEndsTheRunAndKeepsItsFiles) {
    // Track 3's extraction writes nothing, reports "track 3" as progress, and then delays. This
    // gives onProgress the chance to press Stop while the stage is still running.
    tools.Behave("mplayer.exe",
                 "case \"$*\" in *-aid\\ 2*) write=0; progress='track 3'; delay=30.623;; esac");
    host.Queue(tools.Source("clip.mkv"));
    host.onProgress = [](FakeHost& h, const std::string& text) {
        if (text == "track 3") {
            h.stop = true;
        }
    };
    RunBatch(host);
    // A stopped job goes back to ready. The interrupted stage is logged with error #-1, just
    // before ">> Stopped.".
    EXPECT_EQ(host.Statuses(), Lines{"ready"});
    EXPECT_EQ(host.log.back(), ">> Stopped.");
    EXPECT_EQ(host.log[host.log.size() - 2], "> Running audio extracting (track 3)... error #-1");
    // What the stopped job made stays until a later job completes.
    EXPECT_TRUE(FileExists(Work("audio.1.mp4")));
    // The default track's audio.mp4 is kept too, since no job completed after the stop.
    EXPECT_TRUE(FileExists(Work("audio.mp4")));
}

}  // namespace
