/*
 * Drives RunBatch end to end against a FakeHost and a StandInTools folder, then checks the log
 * lines, row statuses, commands, tool calls and files each run leaves. Tests set what a tool slot
 * does with Behave. They use the host's onProgress and afterStage hooks, which run on the batch's
 * thread during or between stages, to request stops, change statuses or settings, or check files
 * mid-run. Most tests use the fixture's pair. Table tests build a fresh pair for each case so that
 * tool calls and output files do not mix.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <fstream>
#include <set>

#include "BatchFixture.h"
#include "pipeline/CommandLines.h"

using Lines = std::vector<std::string>;
constexpr size_t npos = std::string::npos;

namespace {

// Members are built in declaration order, so tools, with its folders and STANDIN_DIR, exists
// before host; SetUp then points host's program folder and output folder at it.
class BatchRunTest : public testing::Test {
  protected:
    void SetUp() override { host.Use(tools); }

    // Paths inside the output folder and inside the work folder the run uses for scratch files.
    std::string Out(const std::string& name) const { return tools.OutputFolder() + name; }
    std::string Work(const std::string& name) const { return tools.WorkFolder() + name; }

    StandInTools tools;
    FakeHost host;
};

}  // namespace

// With no entries the run logs one line and ends before touching the buttons or any tool.
TEST_F(BatchRunTest, EmptyQueueOnlyLogs) {
    RunBatch(host);
    EXPECT_EQ(host.log, Lines{"Nothing to do. Queue is empty!"});
    EXPECT_EQ(host.buttonChanges, 0);
    EXPECT_TRUE(tools.Calls().empty());
}

TEST_F(BatchRunTest, UnwritableOutputFolderOnlyLogs) {
    host.Queue(tools.Source("a.avi"));
    // A missing folder and a path that names a file are both refused with the same single log
    // line.
    for (const std::string& folder : {tools.Root() + "/missing", tools.Root() + "/src/a.avi"}) {
        host.log.clear();
        host.settings.OutputFolder = folder;
        RunBatch(host);
        EXPECT_EQ(host.log, Lines{"Error: Output folder not writable."}) << folder;
    }
    EXPECT_EQ(host.buttonChanges, 0);
    EXPECT_EQ(host.Statuses(), Lines{"ready"});
    // The writability check comes before the work folder is prepared, since that folder is never
    // created here.
    EXPECT_FALSE(FileExists(tools.WorkFolder()));
}

// Only a done entry is queued, so no job runs, yet the output folder still goes through its check.
TEST_F(BatchRunTest, ProbeLeavesNothingAndSparesTheUsersTempDat) {
    host.entries.push_back({"done", tools.Source("a.avi")});
    host.settings.OutputFolder = tools.Root() + "/out";  // no trailing delimiter
    RunBatch(host);
    EXPECT_FALSE(FileExists(Out("temp.dat")));

    // A temp.dat that the user already had is neither changed nor reported by that check.
    std::ofstream(Out("temp.dat")) << "the user's own";
    RunBatch(host);
    EXPECT_EQ(ReadFile(Out("temp.dat")), "the user's own");
    EXPECT_EQ(host.log, Lines{});
}

TEST_F(BatchRunTest, NothingReadyTogglesButtonsAndPreparesWorkFolder) {
    host.entries.push_back({"done", tools.Source("a.avi")});
    host.entries.push_back({"error", tools.Source("b.avi")});
    host.entries.push_back({"Ready", tools.Source("c.avi")});  // statuses are case-sensitive
    // A stale stop request is cleared at the start; with nothing ready the run still switches the
    // buttons on and off and makes the work folder private.
    host.stop = true;
    RunBatch(host);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(host.buttonChanges, 2);
    EXPECT_FALSE(host.running);
    EXPECT_FALSE(host.stop);
    struct stat info;
    ASSERT_EQ(lstat(tools.WorkFolder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(tools.Calls().empty());
}

// The grid's header row and its empty last row are the window's; the run reads and writes the
// entries' rows only.
TEST(BatchRunRows, OnlyTheEntriesRowsAreTouched) {
    StandInTools tools;
    // RowWatch records every row index the run reads or writes and then defers to FakeHost.
    struct RowWatch : FakeHost {
        mutable std::set<int> read;
        std::set<int> written;
        std::string RowStatus(int row) const override {
            read.insert(row);
            return FakeHost::RowStatus(row);
        }
        void SetRowStatus(int row, const std::string& status) override {
            written.insert(row);
            FakeHost::SetRowStatus(row, status);
        }
    } host;
    host.Use(tools);
    host.Queue(tools.Source("a.avi"));
    host.entries.push_back({"done", tools.Source("b.avi")});
    host.Queue(tools.Source("c.avi"));
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), (Lines{"done", "done", "done"}));
    // The run reads rows 1 to 3 and writes only the two ready ones; it never touches header row 0
    // or the trailing row 4 that QueueRowCount adds.
    EXPECT_EQ(host.read, (std::set<int>{1, 2, 3}));
    EXPECT_EQ(host.written, (std::set<int>{1, 3}));
}

TEST_F(BatchRunTest, FullJobsRunEveryStageInOrder) {
    struct Case {
        const char* name;
        int format;
        bool audio;
        Lines log;
    };
    // Format 0 gives MP4 and 1 gives MKV; MKV adds a second merge from a temporary MP4.
    const Case cases[] = {
        {"mp4 with audio",
         0,
         true,
         {"Encoding: my clip.avi", "> Running video analysis... done.",
          "> Running video encoding... done.", "> Running audio extracting... done.",
          "> Running audio encoding... done.", "> Merging audio and video to MP4... done.",
          "> Finished!"}},
        {"mp4 without audio",
         0,
         false,
         {"Encoding: my clip.avi", "> Running video analysis... done.",
          "> Running video encoding... done.", "> Merging video to MP4... done.", "> Finished!"}},
        {"mkv with audio",
         1,
         true,
         {"Encoding: my clip.avi", "> Running video analysis... done.",
          "> Running video encoding... done.", "> Running audio extracting... done.",
          "> Running audio encoding... done.",
          "> Merging audio and video to temporary MP4... done.",
          "> Merging temporary MP4 to final MKV... done.", "> Finished!"}},
        {"mkv without audio",
         1,
         false,
         {"Encoding: my clip.avi", "> Running video analysis... done.",
          "> Running video encoding... done.", "> Merging video to temporary MP4... done.",
          "> Merging temporary MP4 to final MKV... done.", "> Finished!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair per case keeps calls.log and the output folder to this case; building local
        // also repoints STANDIN_DIR at it.
        StandInTools local;
        FakeHost run;
        run.Use(local);
        run.settings.OutputFormat = c.format;
        if (!c.audio) {
            local.Behave("mencoder.exe", "audio_line='Audio: no sound'");
        }
        const std::string source = local.Source("my clip.avi");
        run.Queue(source);
        RunBatch(run);

        EXPECT_EQ(run.log, c.log);
        EXPECT_EQ(run.Statuses(), Lines{"done"});
        EXPECT_FALSE(run.running);
        EXPECT_EQ(run.buttonChanges, 2);

        const std::string work = local.WorkFolder();
        const std::string output =
            local.OutputFolder() + (c.format ? "my clip.mkv" : "my clip.mp4");
        // The last merge writes "name.ext.part", which becomes the output once it is complete.
        const JobCommands job =
            BuildJobCommands(local.AppDir(), work, source, false, run.settings, output + ".part");
        Lines expected = {job.AnalysisPass, job.EncodingPass};
        if (c.audio) {
            expected.push_back(job.AudioExtraction);
            expected.push_back(job.AudioEncoding);
        }
        std::string merge = ReplaceFps(job.Mp4Merge, "25.000");
        expected.push_back(c.audio ? AppendAudioPiece(merge, work) : merge);
        if (c.format == 1) {
            expected.push_back(job.MkvMerge);
        }
        EXPECT_EQ(run.commandsRun, expected);

        // The tools see each quoted path as one word.
        const Lines calls = local.Calls();
        ASSERT_FALSE(calls.empty());
        // "my clip.avi" holds a blank, so arriving as a single bracketed argument shows the
        // quoting held.
        EXPECT_EQ(calls[0].rfind("mencoder.exe [" + source + "] [-mc] [0] [-of]", 0), 0u)
            << calls[0];
        EXPECT_NE(calls.back().find("[" + output + ".part]"), std::string::npos);
        EXPECT_FALSE(FileExists(output + ".part"));

        // The finished output holds what the merging slot wrote, its slot name and a newline, and
        // no .part remains.
        EXPECT_EQ(ReadFile(output), c.format ? "mkvmerge.exe\n" : "MP4Box.exe\n");
        // After success none of the job's scratch files remain in the work folder.
        for (const char* scratch : {"video.264", "audio.wav", "audio.mp4", "tempout.mp4"}) {
            EXPECT_FALSE(FileExists(work + scratch)) << scratch;
        }
        EXPECT_FALSE(FileExists(local.OutputFolder() + "temp.dat"));
        EXPECT_EQ(run.progress.back(), "Pos:   1.0s     25f (100%)  25 fps");
    }
}

TEST_F(BatchRunTest, CorruptSourceFailsItsJobAndTheNextOneRuns) {
    // Only calls naming bad.avi exit with 254; the run logs error #-2 with the corruption reason,
    // marks that entry error and goes on to good.avi.
    tools.Behave("mencoder.exe", "case \"$*\" in *bad.avi*) code=254;; esac");
    host.Queue(tools.Source("bad.avi"));
    host.Queue(tools.Source("good.avi"));
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), (Lines{"error", "done"}));
    const Lines head(host.log.begin(), host.log.begin() + 4);
    EXPECT_EQ(head, (Lines{"Encoding: bad.avi", "> Running video analysis... error #-2",
                           ">> Errors in source. File is corrupt.", "Encoding: good.avi"}));
    EXPECT_EQ(host.log.back(), "> Finished!");
}

TEST_F(BatchRunTest, EachRunThatGotGoingEndsWithItsSummary) {
    // No summary without a run: an empty queue or an unwritable output folder.
    RunBatch(host);
    // This entry stays ready through the refused run and becomes the failing job of the next one.
    host.Queue(tools.Source("bad.avi"));
    host.settings.OutputFolder = tools.Root() + "/missing/";
    RunBatch(host);
    EXPECT_TRUE(host.summaries.empty());

    host.settings.OutputFolder = tools.OutputFolder();
    tools.Behave("mencoder.exe", "case \"$*\" in *bad.avi*) code=254;; esac");
    host.Queue(tools.Source("good.avi"));
    host.Queue(tools.Source("other.avi"));
    // Queue: bad, good and other are all ready; two finish and one fails, so the whole queue ends.
    RunBatch(host);
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_EQ(host.summaries[0].done, 2);
    EXPECT_EQ(host.summaries[0].failed, 1);
    EXPECT_TRUE(host.summaries[0].queueFinished);

    // Stopped: the queue is not finished, and only this run's jobs count.
    tools.Behave("mencoder.exe", "progress='slow'; delay=30.383");
    // Only good.avi is ready again, so this run has one job; the stop on "slow" sends it back to
    // ready, and the summary counts neither done nor failed.
    host.entries[1].status = JobStatus::Ready;
    host.onProgress = [](FakeHost& h, const std::string& text) { h.stop = text == "slow"; };
    RunBatch(host);
    ASSERT_EQ(host.summaries.size(), 2u);
    EXPECT_EQ(host.summaries[1].done, 0);
    EXPECT_EQ(host.summaries[1].failed, 0);
    EXPECT_FALSE(host.summaries[1].queueFinished);
    EXPECT_EQ(host.Statuses(), (Lines{"error", "ready", "done"}));
}

TEST_F(BatchRunTest, FailedStageKeepsItsFilesUntilALaterJobCompletes) {
    // The first job fails at audio encoding after the encoding pass and extraction wrote files.
    tools.Behave("enhAacPlusEnc.exe",
                 "[ -f \"$STANDIN_DIR/failed-once\" ] || "
                 "{ code=3; write=0; touch \"$STANDIN_DIR/failed-once\"; }");
    host.Queue(tools.Source("a.avi"));
    host.Queue(tools.Source("b.avi"));
    // At the failure a's row still reads encoding, because the hook runs before the run judges the
    // stage.
    host.afterStage = [this](FakeHost& h, const std::string& line, int result) {
        if (result == 3) {
            EXPECT_TRUE(FileExists(Work("video.264")));
            EXPECT_TRUE(FileExists(Work("audio.wav")));
            EXPECT_EQ(h.Statuses(), (Lines{"encoding", "ready"})) << line;
        }
    };
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), (Lines{"error", "done"}));
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "> Running audio encoding... error #3"),
              host.log.end());
    EXPECT_FALSE(FileExists(Work("video.264")));
    EXPECT_FALSE(FileExists(Work("audio.wav")));
    EXPECT_FALSE(FileExists(Out("a.mp4")));
    EXPECT_TRUE(FileExists(Out("b.mp4")));

    // Each analysis pass's stream goes at once; the run's list goes, in order, when b completes:
    // the work folder's names once, then each job's part file.
    const Lines jobFiles = {Work("video.264"),
                            Work("audio.wav"),
                            Work("audio.mp4"),
                            Work("tonemap.cube"),
                            Work("source-probe.txt"),
                            Work("source-info.txt"),
                            Work("source-info.txt.part"),
                            Work("source-extras.mkv"),
                            Work("divx2pass.log"),
                            Work("divx2pass.log.mbtree"),
                            Work("divx2pass.log.temp"),
                            Work("divx2pass.log.mbtree.temp")};
    // Two jobs mean two analysis passes, so video.264 is deleted twice before the list.
    Lines expected = {Work("video.264"), Work("video.264")};
    expected.insert(expected.end(), jobFiles.begin(), jobFiles.end());
    for (const char* name : {"a.mp4.part", "b.mp4.part"}) {
        expected.push_back(Out(name));
    }
    EXPECT_EQ(host.deleted, expected);
}

TEST_F(BatchRunTest, FailedJobFilesStayWhenNoLaterJobCompletes) {
    tools.Behave("MP4Box.exe", "code=1; write=0");
    host.Queue(tools.Source("a.avi"));
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"error"});
    // The line before last is the failed merge; the last line holds its reason.
    EXPECT_EQ(host.log[host.log.size() - 2], "> Merging audio and video to MP4... error #1");
    EXPECT_TRUE(FileExists(Work("video.264")));
    EXPECT_TRUE(FileExists(Work("audio.mp4")));
}

TEST_F(BatchRunTest, CleanupDeletesWhatTheRunNamed) {
    // The work folder is made first so files can be planted as an earlier run would have left
    // them.
    mkdir(tools.WorkFolder().c_str(), 0700);
    // The statistics are the encoder's, in the work folder: a file of that name in the output
    // folder is the user's.
    std::ofstream(Out("divx2pass.log")) << "the user's";
    // A name the run does not know stays, even inside the work folder.
    std::ofstream(Work("stray")) << "not named";
    host.Queue(tools.Source("a.avi"));
    std::ofstream(Work("divx2pass.log")) << "stats";
    std::ofstream(Work("divx2pass.log.mbtree")) << "stats";
    std::ofstream(Work("divx2pass.log.temp")) << "stats of a stopped pass";
    std::ofstream(Work("tonemap.cube")) << "the tone-mapping table of an HDR source";
    std::ofstream(Work("source-probe.txt")) << "the analysis pass's reading of the source";
    RunBatch(host);
    EXPECT_EQ(ReadFile(Out("divx2pass.log")), "the user's");
    EXPECT_FALSE(FileExists(Work("divx2pass.log")));
    EXPECT_FALSE(FileExists(Work("divx2pass.log.mbtree")));
    EXPECT_FALSE(FileExists(Work("divx2pass.log.temp")));
    EXPECT_FALSE(FileExists(Work("tonemap.cube")));
    EXPECT_FALSE(FileExists(Work("source-probe.txt")));
    EXPECT_TRUE(FileExists(Work("stray")));
}

TEST_F(BatchRunTest, StopDuringAStageEndsTheRun) {
    // Only b's pass=2 call writes "partial" to its output, prints "encoding b" and then waits, and
    // the hook requests a stop on that text.
    tools.Behave("mencoder.exe",
                 "case \"$*\" in *b.avi*pass=2*) printf partial > \"$out\"; write=0; "
                 "progress='encoding b'; delay=30.517;; esac");
    host.Queue(tools.Source("a.avi"));
    host.Queue(tools.Source("b.avi"));
    host.Queue(tools.Source("c.avi"));
    host.onProgress = [](FakeHost& h, const std::string& text) {
        if (text == "encoding b") {
            h.stop = true;
        }
    };
    RunBatch(host);
    // a finished, b returns to ready and c is never started.
    EXPECT_EQ(host.Statuses(), (Lines{"done", "ready", "ready"}));
    EXPECT_EQ(host.log.back(), ">> Stopped.");
    EXPECT_EQ(host.log[host.log.size() - 2], "> Running video encoding... error #-1");
    EXPECT_EQ(host.log[host.log.size() - 4], "Encoding: b.avi");
    EXPECT_FALSE(host.running);
    // The stopped pass's partial file is left in the work folder.
    EXPECT_EQ(ReadFile(Work("video.264")), "partial");
    // The waiting sleep, found by its command line, must be gone once the run has stopped.
    EXPECT_TRUE(NoProcessWith("sleep 30.517"));
}

TEST_F(BatchRunTest, ToolThatEndedBeforeStopWasNoticedCounts) {
    tools.Behave("mencoder.exe", "case \"$*\" in *pass=2*) delay=30.271;; esac");
    host.Queue(tools.Source("a.avi"));
    host.Queue(tools.Source("b.avi"));
    // The stop is requested right after the analysis pass returned 0: that pass is logged done,
    // and the request is acted on in the next stage, which logs error #-1.
    host.afterStage = [](FakeHost& h, const std::string& line, int result) {
        if (line.find("pass=1") != std::string::npos) {
            EXPECT_EQ(result, 0);
            h.stop = true;  // pressed just as the analysis pass ended by itself
        }
    };
    RunBatch(host);
    EXPECT_EQ(host.log, (Lines{"Encoding: a.avi", "> Running video analysis... done.",
                               "> Running video encoding... error #-1", ">> Stopped."}));
    // a goes back to ready and b never starts.
    EXPECT_EQ(host.Statuses(), (Lines{"ready", "ready"}));
    EXPECT_TRUE(NoProcessWith("sleep 30.271"));
}

TEST_F(BatchRunTest, StopAfterTheLastStageStopsTheNextJobsFirstJudgedStage) {
    tools.Behave("mencoder.exe", "case \"$*\" in *b.avi*) delay=30.389;; esac");
    host.Queue(tools.Source("a.avi"));
    host.Queue(tools.Source("b.avi"));
    // The stop comes right after a's merge: a stays done, and b, whose calls wait, is stopped in
    // its analysis pass.
    host.afterStage = [](FakeHost& h, const std::string& line, int) {
        if (line.find("MP4Box") != std::string::npos) {
            h.stop = true;
        }
    };
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), (Lines{"done", "ready"}));
    EXPECT_EQ(host.log[host.log.size() - 2], "> Running video analysis... error #-1");
    EXPECT_EQ(host.log.back(), ">> Stopped.");

    // With nothing left to encode the run simply ends.
    FakeHost single;
    single.Use(tools);
    single.Queue(tools.Source("c.avi"));
    single.afterStage = host.afterStage;
    RunBatch(single);
    EXPECT_EQ(single.Statuses(), Lines{"done"});
    EXPECT_EQ(single.log.back(), "> Finished!");
}

TEST_F(BatchRunTest, ResetAllStatusDuringAJobEncodesFromTheTopAgain) {
    tools.Behave("mencoder.exe", "case \"$*\" in *pass=2*) progress='pass 2';; esac");
    host.Queue(tools.Source("a.avi"));
    host.Queue(tools.Source("b.avi"));
    bool reset = false;
    // Statuses are reset once, during b's second pass; after b the run looks from the top again
    // and encodes both anew, so each name is logged twice.
    host.onProgress = [&reset](FakeHost& h, const std::string& text) {
        // Checking b's row picks b's pass, since a's pass=2 prints the same text.
        if (text == "pass 2" && !reset && h.entries[1].status == "encoding") {
            reset = true;
            for (auto& entry : h.entries) {
                entry.status = "ready";
            }
        }
    };
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), (Lines{"done", "done"}));
    Lines jobs;
    for (const std::string& line : host.log) {
        if (line.rfind("Encoding: ", 0) == 0) {
            jobs.push_back(line);
        }
    }
    EXPECT_EQ(jobs,
              (Lines{"Encoding: a.avi", "Encoding: b.avi", "Encoding: a.avi", "Encoding: b.avi"}));
}

TEST_F(BatchRunTest, RemovingTheRunningEntryWritesItsOutcomeNowhere) {
    tools.Behave("mencoder.exe", "case \"$*\" in *a.avi*pass=2*) progress='pass 2 of a';; esac");
    host.Queue(tools.Source("a.avi"));
    host.Queue(tools.Source("b.avi"));
    // a's entry is removed during its second pass, so b moves to row 1; both jobs still finish,
    // and the one remaining row ends done.
    host.onProgress = [](FakeHost& h, const std::string& text) {
        if (text == "pass 2 of a" && h.entries.size() == 2) {
            h.entries.erase(h.entries.begin());
        }
    };
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"done"});
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "> Finished!"), 2);
}

TEST_F(BatchRunTest, OgmSourcesAreConvertedFirstWhateverTheConversionSays) {
    // The conversion slot exits with 2, yet the conversion is logged done and the job goes on from
    // the converted source.mkv.
    tools.Behave("mkvmerge.exe", "code=2");
    const std::string ogm = tools.Source("film.ogm");
    const std::string upper = tools.Source("FILM2.OGM");
    host.Queue(ogm);
    host.Queue(upper);
    RunBatch(host);
    EXPECT_EQ(host.log[0], "Encoding: film.ogm");
    EXPECT_EQ(host.log[1], "> Converting to Matroska... done!");
    EXPECT_EQ(host.commandsRun[0],
              MatroskaConversionCommand(tools.AppDir(), tools.WorkFolder(), ogm));
    EXPECT_NE(host.commandsRun[1].find("\"" + Work("source.mkv") + "\"  -mc 0"), std::string::npos);
    EXPECT_TRUE(FileExists(Out("film.mp4")));
    EXPECT_FALSE(FileExists(Work("source.mkv")));
    // The converted file is the last of its job's files on the clean-up list.
    const auto converted = std::find(host.deleted.begin(), host.deleted.end(), Work("source.mkv"));
    ASSERT_NE(converted, host.deleted.end());
    EXPECT_EQ(*(converted - 1), Out("film.mp4.part"));

    // The upper-case .OGM source is not converted; its job goes straight to the analysis pass.
    const auto second = std::find(host.log.begin(), host.log.end(), "Encoding: FILM2.OGM");
    ASSERT_NE(second, host.log.end());
    EXPECT_EQ(*(second + 1), "> Running video analysis... done.");
    EXPECT_TRUE(FileExists(Out("FILM2.mp4")));
    EXPECT_EQ(host.Statuses(), (Lines{"done", "done"}));
}

TEST_F(BatchRunTest, DvdFoldersAndSameNamesGetNumberedOutputs) {
    // Two DVD folders, one with a trailing slash, share the output name dvdout, and three sources
    // from different folders share clip; each later one gets " (2)", then " (3)".
    const std::string dvd1 = tools.Root() + "/src/DISC ONE";
    const std::string dvd2 = tools.Root() + "/src/DISC TWO/";
    mkdir(dvd1.c_str(), 0755);
    mkdir(dvd2.c_str(), 0755);
    mkdir((tools.Root() + "/src/other").c_str(), 0755);
    host.Queue(dvd1);
    host.Queue(dvd2);
    host.Queue(tools.Source("clip.avi"));
    host.Queue(tools.Source("other/clip.avi"));
    host.Queue(tools.Source("other/clip.mkv"));
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines(5, "done"));
    EXPECT_EQ(host.log[0], "Encoding DVD: DISC ONE");
    // A DVD folder is read as title 1, with the folder given as the device.
    EXPECT_NE(host.commandsRun[0].find(" dvd://1 -dvd-device \"" + dvd1 + "\"  -mc 0"),
              std::string::npos);
    for (const char* name :
         {"dvdout.mp4", "dvdout (2).mp4", "clip.mp4", "clip (2).mp4", "clip (3).mp4"}) {
        EXPECT_TRUE(FileExists(Out(name))) << name;
    }
    EXPECT_NE(std::find(host.log.begin(), host.log.end(),
                        "> dvdout.mp4 was written earlier in this run; writing dvdout (2).mp4 "
                        "instead."),
              host.log.end());
    // The trailing slash does not appear in the logged name.
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "Encoding DVD: DISC TWO"), 1);
}

TEST_F(BatchRunTest, AnOutputNeverReplacesAFileThatIsThere) {
    // The user's own files by the outputs' names: a file, a link that leads nowhere, and a
    // ".part" of somebody else's (a download in progress).
    std::ofstream(Out("holiday.mp4")) << "the user's holiday";
    // lstat sees the dangling link, so its name counts as taken.
    symlink("/nonexistent", Out("link.mp4").c_str());
    std::ofstream(Out("download.mp4.part")) << "half a download";
    host.Queue(tools.Source("holiday.avi"));
    host.Queue(tools.Source("link.avi"));
    host.Queue(tools.Source("download.avi"));
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines(3, "done"));
    EXPECT_EQ(ReadFile(Out("holiday.mp4")), "the user's holiday");
    EXPECT_EQ(ReadFile(Out("download.mp4.part")), "half a download");
    // A foreign .part blocks its final name as well, so download.mp4 is never written.
    EXPECT_FALSE(FileExists(Out("download.mp4")));
    for (const char* line : {"> holiday.mp4 already exists; writing holiday (2).mp4 instead.",
                             "> link.mp4 already exists; writing link (2).mp4 instead.",
                             "> download.mp4.part already exists; writing download (2).mp4 "
                             "instead."}) {
        EXPECT_NE(std::find(host.log.begin(), host.log.end(), line), host.log.end()) << line;
    }
    for (const char* name : {"holiday (2).mp4", "link (2).mp4", "download (2).mp4"}) {
        EXPECT_EQ(ReadFile(Out(name)), "MP4Box.exe\n") << name;
    }
}

TEST_F(BatchRunTest, AFileThatAppearsWhileTheJobRunsIsNotReplaced) {
    host.Queue(tools.Source("clip.avi"));
    // A file appears under the output name after the merge but before the finished .part is
    // renamed; it is kept, and the output moves to clip (2).mp4.
    host.afterStage = [this](FakeHost&, const std::string& line, int) {
        if (line.find("MP4Box.exe") != std::string::npos) {
            std::ofstream(Out("clip.mp4")) << "saved meanwhile";
        }
    };
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"done"});
    EXPECT_EQ(ReadFile(Out("clip.mp4")), "saved meanwhile");
    EXPECT_EQ(ReadFile(Out("clip (2).mp4")), "MP4Box.exe\n");
    EXPECT_FALSE(FileExists(Out("clip.mp4.part")));
    const Lines tail(host.log.end() - 2, host.log.end());
    EXPECT_EQ(tail,
              (Lines{"> clip.mp4 already exists; writing clip (2).mp4 instead.", "> Finished!"}));
}

TEST_F(BatchRunTest, NothingIncompleteEverGetsTheOutputsName) {
    // The merge writes part of its file and fails; in MKV output the last merge does.
    for (const int format : {0, 1}) {
        SCOPED_TRACE(format ? "mkv" : "mp4");
        StandInTools local;
        FakeHost run;
        run.Use(local);
        run.settings.OutputFormat = format;
        const char* slot = format ? "mkvmerge.exe" : "MP4Box.exe";
        // Only the first job's merge writes "half" to its output path and then fails with 1.
        local.Behave(slot,
                     "case \"$*\" in *first*) printf half > \"$out\"; write=0; code=1;; esac");
        run.Queue(local.Source("first.avi"));
        run.Queue(local.Source("second.avi"));
        const std::string ext = format ? ".mkv" : ".mp4";
        const std::string part = local.OutputFolder() + "first" + ext + ".part";
        run.afterStage = [&](FakeHost& h, const std::string& line, int result) {
            // Checked at the second job's analysis pass, before that job can complete.
            if (line.find("second.avi") != std::string::npos && line.find("pass=1") != npos) {
                // Until a later job completes, the failed one's piece stays, under its own name.
                EXPECT_EQ(ReadFile(part), "half");
                EXPECT_EQ(h.Statuses(), (Lines{"error", "encoding"}));
            }
            (void)result;
        };
        RunBatch(run);
        EXPECT_EQ(run.Statuses(), (Lines{"error", "done"}));
        EXPECT_FALSE(FileExists(local.OutputFolder() + "first" + ext));
        EXPECT_FALSE(FileExists(part));
        EXPECT_TRUE(FileExists(local.OutputFolder() + "second" + ext));
    }
}

TEST_F(BatchRunTest, AJobHoldsItsNameFromItsStartAndGivesItBackWhenItFails) {
    // Another run that names its output alike meanwhile sees the ".part" and moves on.
    tools.Behave("mencoder.exe", "case \"$*\" in *second*) code=1;; esac");
    host.Queue(tools.Source("first.avi"));
    host.Queue(tools.Source("second.avi"));
    bool heldAtStart = false;
    host.afterStage = [&](FakeHost&, const std::string& line, int) {
        // At the first job's first stage its .part already exists; the second job's failing pass
        // removes its own .part.
        if (line.find("first.avi") != npos && line.find("pass=1") != npos) {
            heldAtStart = FileExists(Out("first.mp4.part"));
        }
    };
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), (Lines{"done", "error"}));
    EXPECT_TRUE(heldAtStart);
    EXPECT_TRUE(FileExists(Out("first.mp4")));
    EXPECT_FALSE(FileExists(Out("second.mp4.part")));
    EXPECT_FALSE(FileExists(Out("first.mp4.part")));
}

TEST_F(BatchRunTest, StopDuringTheMergeLeavesNoOutput) {
    // The merge writes half a file and then waits; stopping it leaves that piece only under the
    // .part name, and the entry returns to ready.
    tools.Behave("MP4Box.exe", "printf half > \"$out\"; write=0; progress='merging'; delay=30.647");
    host.Queue(tools.Source("clip.avi"));
    host.onProgress = [](FakeHost& h, const std::string& text) { h.stop = text == "merging"; };
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"ready"});
    EXPECT_FALSE(FileExists(Out("clip.mp4")));
    EXPECT_EQ(ReadFile(Out("clip.mp4.part")), "half");
    EXPECT_EQ(host.log.back(), ">> Stopped.");
}

TEST_F(BatchRunTest, AStoppedToolIsGoneWhenTheRunEnds) {
    // The tool's own helper (the stand-in's sleep) must be gone too, at once.
    tools.Behave("mencoder.exe", "echo $$ > \"$STANDIN_DIR/group\"; progress='working'; delay=30");
    // Repeated ten times so that a stop landing at different moments is caught.
    for (int attempt = 0; attempt < 10; ++attempt) {
        FakeHost run;
        run.Use(tools);
        run.Queue(tools.Source("a.avi"));
        run.onProgress = [](FakeHost& h, const std::string& text) { h.stop = text == "working"; };
        RunBatch(run);
        const pid_t group = static_cast<pid_t>(std::stol(ReadFile(tools.Root() + "/group")));
        ASSERT_EQ(run.Statuses(), Lines{"ready"});
        EXPECT_FALSE(GroupHasLiveMembers(group)) << "attempt " << attempt;
    }
}

TEST_F(BatchRunTest, AFailedStageSaysWhy) {
    struct Case {
        const char* name;
        const char* slot;
        std::string behaviour;
        std::string failedLine;
        std::string reason;  // after ">> "; the work folder stands as WORK
    };
    // Each case expects the failed stage's line and then a reason: a line naming the tool, the
    // last line otherwise, a full-disk message tied to the work folder, an exit code with no
    // output, or a slot that cannot start.
    const Case cases[] = {
        {"the tool's own word", "mencoder.exe",
         "printf 'mencoder.exe: no video stream in song.mp3\\n'; code=1",
         "> Running video analysis... error #1", "mencoder.exe: no video stream in song.mp3"},
        {"its last line otherwise", "mplayer.exe",
         "printf 'Cannot open file\\n'; progress=''; code=1",
         "> Running audio extracting... error #1", "Cannot open file"},
        {"a full disk", "enhAacPlusEnc.exe",
         "printf 'enhAacPlusEnc.exe: cannot write: No space left on device\\n'; code=1",
         "> Running audio encoding... error #1", "No space left on device (WORK)"},
        {"nothing said", "MP4Box.exe", "progress=''; code=3",
         "> Merging audio and video to MP4... error #3",
         "MP4Box.exe ended with code 3 and said nothing."},
        {"a missing tool", "MP4Box.exe", "", "> Merging audio and video to MP4... error #2",
         "MP4Box.exe cannot be started: No such file or directory (APPMP4Box.exe)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInTools local;
        FakeHost run;
        run.Use(local);
        if (c.behaviour.empty()) {
            // An empty behaviour removes the slot's link, so the tool cannot be started.
            unlink((local.AppDir() + c.slot).c_str());
        } else {
            local.Behave(c.slot, c.behaviour);
        }
        run.Queue(local.Source("a.avi"));
        RunBatch(run);
        ASSERT_GE(run.log.size(), 2u);
        std::string reason = c.reason;
        // AppDir ends with "/", so "APPMP4Box.exe" becomes root/app/MP4Box.exe.
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"WORK", local.WorkFolder()},
              {"APP", local.AppDir()}}) {
            if (const size_t at = reason.find(mark); at != std::string::npos) {
                reason.replace(at, mark.size(), value);
            }
        }
        EXPECT_EQ(run.log[run.log.size() - 2], c.failedLine);
        EXPECT_EQ(run.log.back(), ">> " + reason);
        EXPECT_EQ(run.Statuses(), Lines{"error"});
    }
}

TEST_F(BatchRunTest, OneRunAtATimeOnAWorkFolder) {
    host.Queue(tools.Source("a.avi"));
    // The folder must exist before the other lock can be taken in it.
    ASSERT_EQ(PrepareWorkFolder(tools.WorkFolder()), "");
    {
        // While this lock is held the run refuses before any job: one error, reported and logged,
        // no tool calls, and the buttons end off.
        WorkFolderLock other;  // another window's run
        ASSERT_EQ(other.Take(tools.WorkFolder()), "");
        RunBatch(host);
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0], "Another Quintaro run is using the work folder \"" +
                                      tools.WorkFolder() + "\"; start again when it has ended.");
        EXPECT_EQ(host.log, Lines{"Error: " + host.errors[0]});
        EXPECT_EQ(host.Statuses(), Lines{"ready"});
        EXPECT_TRUE(tools.Calls().empty());
        EXPECT_FALSE(host.running);
    }
    // A program that died holding the lock leaves none behind.
    const std::string lockFile = tools.WorkFolder() + "run.lock";
    // A child takes the lock and is killed while holding it; a flock goes away when its holder's
    // descriptors close, so the next run gets in.
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
        flock(fd, LOCK_EX);
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    host.log.clear();
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"done"});
    // No new error: errors still holds only the one from the first run.
    EXPECT_EQ(host.errors.size(), 1u);
}

TEST_F(BatchRunTest, AJobNeverOverwritesItsOwnSource) {
    // The source sits in the output folder as clip.mp4, the very name an MP4 output of it would
    // take.
    const std::string own = Out("clip.mp4");
    std::ofstream(own) << "precious";
    host.Queue(own);
    host.Queue(tools.Source("next.avi"));
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), (Lines{"error", "done"}));
    EXPECT_EQ(ReadFile(own), "precious");
    EXPECT_EQ(host.log[0], "Encoding: clip.mp4");
    EXPECT_EQ(host.log[1],
              ">> The output clip.mp4 is the source file itself; choose another output folder or "
              "format.");
    // The first command run names no clip.mp4, because it belongs to next.avi's job.
    EXPECT_EQ(host.commandsRun.front().find("clip.mp4"), std::string::npos);

    // MKV output of the same source is fine.
    host.entries[0].status = "ready";
    // Under MKV the output is clip.mkv, which differs from the source.
    host.settings.OutputFormat = 1;
    host.log.clear();
    RunBatch(host);
    EXPECT_EQ(host.entries[0].status, "done");
    EXPECT_TRUE(FileExists(Out("clip.mkv")));
    EXPECT_EQ(ReadFile(own), "precious");
}

TEST_F(BatchRunTest, AQueuedSourceIsNeverOverwrittenByAnotherJob) {
    // clip.mp4 waits in the queue as a source, so the first job's output takes clip (2).mp4.
    const std::string waiting = Out("clip.mp4");
    std::ofstream(waiting) << "precious";
    host.Queue(tools.Source("clip.avi"));
    host.Queue(waiting);
    host.settings.OutputFormat = 0;
    RunBatch(host);
    EXPECT_EQ(ReadFile(waiting), "precious");
    EXPECT_EQ(ReadFile(Out("clip (2).mp4")), "MP4Box.exe\n");
    EXPECT_EQ(host.log[1], "> clip.mp4 is queued as a source; writing clip (2).mp4 instead.");
    // The waiting file's own MP4 output would be itself.
    EXPECT_EQ(host.Statuses(), (Lines{"done", "error"}));
}

TEST_F(BatchRunTest, AnOutputWrittenThroughAnotherPathIsStillNotOverwritten) {
    const std::string link = tools.Root() + "/linked-out";
    ASSERT_EQ(symlink(tools.OutputFolder().c_str(), link.c_str()), 0);
    host.Queue(tools.Source("clip.avi"));
    mkdir((tools.Root() + "/src/other").c_str(), 0755);
    host.Queue(tools.Source("other/clip.avi"));
    // The folder is read when each job starts: the second job names it through the link.
    host.afterStage = [&link](FakeHost& h, const std::string& line, int) {
        if (line.find("MP4Box.exe") != std::string::npos) {
            // From the second job on the folder is named through the link with a doubled slash;
            // the run still finds clip.mp4 there and writes clip (2).mp4.
            h.settings.OutputFolder = link + "//";
        }
    };
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), (Lines{"done", "done"}));
    EXPECT_TRUE(FileExists(Out("clip.mp4")));
    EXPECT_TRUE(FileExists(Out("clip (2).mp4")));
}

TEST_F(BatchRunTest, PathsTheToolsCannotBeGivenAreRefused) {
    // An output folder with a double quote fails each job, before any tool runs.
    const std::string quoted = tools.Root() + "/say \"hi\"";
    mkdir(quoted.c_str(), 0755);
    host.settings.OutputFolder = quoted;
    host.Queue(tools.Source("a.avi"));
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"error"});
    EXPECT_EQ(host.log, (Lines{"Encoding: a.avi",
                               ">> The output folder holds a double quote, which the tools cannot "
                               "be given; choose another output folder."}));
    // The refusal comes before any tool call.
    EXPECT_TRUE(tools.Calls().empty());

    // A work folder with a blank is not used; the run reports it like any unusable one.
    for (const std::string& temp :
         {tools.Root() + "/my temp", tools.Root() + "/tab\there", tools.Root() + "/a,b"}) {
        SCOPED_TRACE(temp);
        mkdir(temp.c_str(), 0700);
        // setenv replaces the TEMP value the fixture set, and each pass of the loop sets it again.
        setenv("TEMP", temp.c_str(), 1);
        host.entries[0].status = "ready";
        host.settings.OutputFolder = tools.OutputFolder();
        host.log.clear();
        host.errors.clear();
        RunBatch(host);
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0], "The work folder \"" + temp +
                                      "/tarnok\" holds a blank, a comma or a double quote, "
                                      "which the tools cannot be given; set TEMP to another "
                                      "folder.");
        EXPECT_EQ(host.log, Lines{"Error: " + host.errors[0]});
        EXPECT_EQ(host.Statuses(), Lines{"ready"});
        EXPECT_FALSE(FileExists(temp + "/tarnok"));
        EXPECT_TRUE(tools.Calls().empty());
    }
}

TEST_F(BatchRunTest, AVideoLineInTwoReadsGivesItsWholeFrameRate) {
    tools.Behave("mencoder.exe",
                 "case \"$*\" in *pass=1*) printf 'VIDEO:  [H264]  640x360  24bpp  5'; sleep 0.3; "
                 "printf '9.940 fps  1200.0 kbps\\n'; video_line='';; esac");
    host.Queue(tools.Source("a.avi"));
    RunBatch(host);
    EXPECT_EQ(host.Statuses(), Lines{"done"});
    ASSERT_FALSE(host.commandsRun.empty());
    // The last command, the merge, must carry 59.940 whole.
    EXPECT_NE(host.commandsRun.back().find(" -fps 59.940 -new "), npos) << host.commandsRun.back();
}

TEST_F(BatchRunTest, NoFrameRateFailsTheJob) {
    // No video line at all, and a video line with no frame rate: both fail the job after the
    // analysis pass is logged done.
    const std::string lines[] = {"video_line=''", "video_line='VIDEO: [FMP4] 320x240'"};
    for (const std::string& behaviour : lines) {
        SCOPED_TRACE(behaviour);
        StandInTools local;
        FakeHost run;
        run.Use(local);
        local.Behave("mencoder.exe", behaviour);
        run.Queue(local.Source("a.avi"));
        RunBatch(run);
        EXPECT_EQ(run.Statuses(), Lines{"error"});
        EXPECT_EQ(run.log, (Lines{"Encoding: a.avi", "> Running video analysis... done.",
                                  ">> No frame rate in the video analysis output."}));
    }
}

TEST_F(BatchRunTest, MpegStyleFrameRateWordIsPassedOn) {
    tools.Behave("mencoder.exe", "video_line='VIDEO:  MPEG2  352x288  (aspect 1)  25.000 fps'");
    host.Queue(tools.Source("a.mpg"));
    RunBatch(host);
    // The merge is the fifth command, after the analysis and encoding passes and the two audio
    // stages.
    ASSERT_GE(host.commandsRun.size(), 5u);
    EXPECT_NE(host.commandsRun[4].find(" -fps 1) -new "), std::string::npos);
}

TEST_F(BatchRunTest, UnusableWorkFolderIsReported) {
    mkdir((tools.Root() + "/elsewhere").c_str(), 0700);
    // The work folder path is a symbolic link to another folder.
    symlink((tools.Root() + "/elsewhere").c_str(), (tools.Root() + "/temp/tarnok").c_str());
    host.Queue(tools.Source("a.avi"));
    RunBatch(host);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("symbolic link"), std::string::npos);
    EXPECT_EQ(host.log, Lines{"Error: " + host.errors[0]});
    EXPECT_EQ(host.Statuses(), Lines{"ready"});
    EXPECT_FALSE(host.running);
    // Unlike the unwritable output folder, this refusal comes after the buttons were switched on:
    // they toggle twice, and a summary with an unfinished queue is sent.
    EXPECT_EQ(host.buttonChanges, 2);
    EXPECT_TRUE(tools.Calls().empty());
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_FALSE(host.summaries[0].queueFinished);
}

// TEMP is used when set; without it XDG_CACHE_HOME, then HOME/.cache; each has tarnok/ appended.
TEST(WorkFolder, ComesFromTempOrTheCacheFolder) {
    {
        testsupport::ScopedTemp temp("/t");
        EXPECT_EQ(WorkFolderPath(), "/t/tarnok/");
    }
    testsupport::ScopedEnv noTemp("TEMP", std::nullopt);
    {
        testsupport::ScopedEnv cache("XDG_CACHE_HOME", "/c");
        EXPECT_EQ(WorkFolderPath(), "/c/tarnok/");
    }
    testsupport::ScopedEnv noCache("XDG_CACHE_HOME", std::nullopt);
    testsupport::ScopedEnv home("HOME", "/h");
    EXPECT_EQ(WorkFolderPath(), "/h/.cache/tarnok/");
}

TEST(WorkFolder, IsMadePrivateAndRefusedWhenNotAFolder) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string folder = root + "/tarnok/";
    EXPECT_EQ(PrepareWorkFolder(folder), "");
    // Loosened permissions are set back to 0700 by the next call.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(PrepareWorkFolder(folder), "");
    struct stat info;
    stat(folder.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    std::ofstream(root + "/file") << "x";
    testsupport::ScopedTemp temp(root);  // under TEMP only the last folder level is made
    // A path through a regular file is refused as not a folder, and a folder whose parent is
    // missing cannot be made.
    EXPECT_NE(PrepareWorkFolder(root + "/file/").find("is not a folder"), std::string::npos);
    EXPECT_NE(PrepareWorkFolder(root + "/missing/parent/tarnok/").find("Cannot create"),
              std::string::npos);
}
