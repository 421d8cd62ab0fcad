// quintaro-cli through the real tool slots on small generated clips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "../support/ScopedEnv.h"
#include "../support/Wait.h"
#include "../tools/ToolTestSupport.h"
#include "CliTestSupport.h"
#include "pipeline/WorkFolder.h"

namespace fs = std::filesystem;
using namespace clitest;
using tooltest::Clip;
using tooltest::Probe;

namespace {

class CliRunTest : public ::testing::Test {
  protected:
    // temp_ is set last, once dir_/temp exists, and is held for the whole test; RunFoldersLeft
    // looks for the shared work folder beneath it.
    void SetUp() override {
        fs::create_directories(Sources());
        fs::create_directories(Outputs());
        fs::create_directories(dir_ / "temp");
        temp_.emplace(dir_ / "temp");
    }

    std::string Sources() const { return dir_ / "sources"; }
    std::string Outputs() const { return dir_ / "out"; }
    std::string Output(const std::string& name) const { return Outputs() + "/" + name; }
    // Logs go beside the sources and outputs rather than inside them, so OutputNames sees only
    // what quintaro-cli wrote.
    std::string Log(const std::string& name) const { return dir_ / name; }

    // A generated clip (or DVD folder) copied under a name of the test's choosing.
    std::string Source(const std::string& kind, const std::string& name) const {
        // Names may hold subfolders, as in "films/clip.avi", so the parent is made first. The
        // recursive copy also takes whole DVD folders.
        const std::string path = Sources() + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        fs::copy(Clip(kind), path, fs::copy_options::recursive);
        return path;
    }

    struct Result {
        int exit = -1;
        std::string out;
        std::string err;
    };
    // Runs that share a name write to the same .out and .err files. The spawn truncates them, so
    // each Result holds only its own run.
    Result RunCli(const std::vector<std::string>& arguments, const std::string& name = "cli") {
        CliProcess cli(arguments, Log(name + ".out"), Log(name + ".err"));
        Result result;
        result.exit = cli.Wait();
        result.out = cli.Out();
        result.err = cli.Err();
        return result;
    }

    std::set<std::string> OutputNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Outputs())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // What runs left in the shared work folder: every run's own folder goes with it.
    std::set<std::string> RunFoldersLeft() const {
        std::set<std::string> names;
        // Only subfolders count, and a missing shared folder counts as none left.
        const fs::path shared = dir_ / "temp/tarnok";
        if (fs::exists(shared)) {
            for (const auto& entry : fs::directory_iterator(shared)) {
                if (entry.is_directory()) {
                    names.insert(entry.path().filename().string());
                }
            }
        }
        return names;
    }

    // An encoded output: H.264 (with AAC when the source has sound) as long as its source.
    void ExpectEncoded(const std::string& output, const std::string& source, bool audio = true) {
        SCOPED_TRACE(output);
        // A failing ASSERT returns only from this helper; the calling test goes on.
        ASSERT_TRUE(fs::exists(output));
        const tooltest::MediaInfo out = Probe(output);
        const tooltest::MediaInfo in = Probe(source);
        EXPECT_EQ(out.videoCodec, "h264");
        EXPECT_EQ(out.audioCodec, audio ? "aac" : "");
        // The frame counts may differ by 2% plus one: a 250-frame source allows anything from 244
        // to 256.
        EXPECT_NEAR(static_cast<double>(out.frames), static_cast<double>(in.frames),
                    0.02 * static_cast<double>(in.frames) + 1);
        EXPECT_TRUE(tooltest::DecodesCleanly(output));
    }

    tooltest::TempDir dir_;

  private:
    std::optional<testsupport::ScopedTemp> temp_;
};

TEST_F(CliRunTest, AFolderIsEncodedAndEachJobToldInJson) {
    const std::string clip = Source("avi", "films/clip.avi");
    // The folder holds one good clip, one corrupt clip and a text file. The text file must not
    // become a job, so exactly two jobs start.
    Source("corrupt", "films/broken.avi");
    std::ofstream(Sources() + "/films/notes.txt") << "not a film";
    // A name that is taken: the output becomes "clip (2).mp4", as in the window.
    std::ofstream(Output("clip.mp4")) << "mine";

    const Result run = RunCli({"--json", "--output", Outputs(), Sources() + "/films"});
    EXPECT_EQ(run.exit, 1) << run.err;  // one job failed
    const std::vector<QJsonObject> lines = JsonLines(run.out);

    const std::vector<QJsonObject> started = Events(lines, "job-started");
    ASSERT_EQ(started.size(), 2u) << run.out;
    EXPECT_EQ(started[0]["jobs"].toInt(), 2);
    EXPECT_EQ(started[1]["job"].toInt(), 2);

    // Progress names each stage and never goes back within a job.
    std::set<std::string> stages;
    int last = -1;
    int lastJob = 0;
    for (const QJsonObject& progress : Events(lines, "progress")) {
        const int job = progress["job"].toInt();
        const int percent = progress["percent"].toInt();
        // last goes back to -1 whenever the job changes, so a new job may start low. Within a job,
        // each percent must be at least the one before it.
        last = job == lastJob ? last : -1;
        lastJob = job;
        EXPECT_GE(percent, last);
        EXPECT_LE(percent, 100);
        EXPECT_GE(progress["stage_percent"].toInt(), 0);
        EXPECT_LE(progress["stage_percent"].toInt(), 100);
        last = percent;
        stages.insert(progress["stage"].toString().toStdString());
    }
    // Only the stages an AVI-to-MP4 run passes through; the Matroska stages met in the stop test
    // must not show up here.
    EXPECT_EQ(stages, (std::set<std::string>{"analysis-pass", "encoding-pass", "audio-extraction",
                                             "audio-encoding", "mp4-merge"}));

    const std::vector<QJsonObject> ended = Events(lines, "job-ended");
    ASSERT_EQ(ended.size(), 2u);
    std::map<std::string, QJsonObject> bySource;
    for (const QJsonObject& job : ended) {
        // Jobs may end in any order, so they are looked up by source file name.
        bySource[fs::path(job["source"].toString().toStdString()).filename()] = job;
    }
    const QJsonObject done = bySource["clip.avi"];
    EXPECT_EQ(done["status"].toString(), "done");
    EXPECT_EQ(done["output"].toString().toStdString(), Output("clip (2).mp4"));
    EXPECT_EQ(done["bytes"].toInteger(),
              static_cast<qint64>(fs::file_size(Output("clip (2).mp4"))));
    EXPECT_GT(done["seconds"].toDouble(), 0);
    EXPECT_TRUE(done["reason"].isNull());
    const QJsonObject failed = bySource["broken.avi"];
    EXPECT_EQ(failed["status"].toString(), "error");
    EXPECT_TRUE(failed["output"].isNull());
    // The reason is searched for rather than matched whole, so text around it may differ.
    EXPECT_NE(failed["reason"].toString().toStdString().find("Errors in source. File is corrupt."),
              std::string::npos)
        << failed["reason"].toString().toStdString();

    // The log's lines as the window writes them.
    std::vector<std::string> log;
    for (const QJsonObject& line : Events(lines, "log")) {
        log.push_back(line["line"].toString().toStdString());
    }
    const auto has = [&log](const std::string& tail) {
        for (const std::string& line : log) {
            // A log line counts only if it starts with '[' and ends with the tail. The tails hold
            // no time stamp, so the stamp's value never matters.
            if (line.size() >= tail.size() && line.front() == '[' &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has("] > Running video analysis... error #-2"));
    EXPECT_TRUE(has("] >> Errors in source. File is corrupt."));
    EXPECT_TRUE(has("] > clip.mp4 already exists; writing clip (2).mp4 instead."));
    EXPECT_TRUE(has("] > Finished!"));

    const QJsonObject runEnded = Events(lines, "run-ended").at(0);
    EXPECT_EQ(runEnded["done"].toInt(), 1);
    EXPECT_EQ(runEnded["failed"].toInt(), 1);
    EXPECT_EQ(runEnded["exit_code"].toInt(), 1);
    // run-ended must be the last line written.
    EXPECT_EQ(lines.back(), runEnded);

    ExpectEncoded(Output("clip (2).mp4"), clip);
    // The file that was already there is left untouched.
    EXPECT_EQ(ReadFile(Output("clip.mp4")), "mine");
    EXPECT_EQ(OutputNames(), (std::set<std::string>{"clip.mp4", "clip (2).mp4"}));
    EXPECT_EQ(RunFoldersLeft(), std::set<std::string>{});
}

TEST_F(CliRunTest, ExitStatusTellsHowTheRunWent) {
    const std::string clip = Source("noaudio", "silent.avi");
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        std::string says;  // in its standard output or error
    };
    // Usage errors end with 2, a run that could not write ends with 1, and help, version and a
    // finished run end with 0. The cases run in order, and only the last one encodes, so every
    // failing case before it can check that the output folder is still empty. Moved earlier, its
    // silent.mp4 would break those checks.
    const std::vector<Case> cases = {
        {{"--help"}, 0, "Usage: quintaro-cli [OPTIONS] FILE|FOLDER..."},
        {{"--version"}, 0, "quintaro-cli 6.0"},
        {{}, 2, "quintaro-cli: no file or folder to encode"},
        {{"--denoise", "strong", clip}, 2, "\"Low\", \"Medium\", \"High\""},
        {{"--output", Outputs(), Sources() + "/missing.avi"}, 2, "no such file or folder"},
        {{"--output", Outputs() + "/none", clip}, 1, "Error: Output folder not writable."},
        {{"--output", Outputs(), Sources() + "/../" + "sources"}, 0, "] > Finished!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const Result run = RunCli(c.arguments);
        EXPECT_EQ(run.exit, c.exit) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
        // Without a terminal the log's lines alone: no bar, no job line.
        EXPECT_EQ(run.out.find("Job 1 of"), std::string::npos);
        EXPECT_EQ(run.out.find('\r'), std::string::npos);
        if (c.exit != 0) {
            EXPECT_TRUE(OutputNames().empty());
        }
    }
    // The clip has no sound, so no AAC stream is expected.
    ExpectEncoded(Output("silent.mp4"), clip, false);
}

TEST_F(CliRunTest, ADvdFolderIsOneJob) {
    const std::string dvd = Source("dvd", "MY DVD");
    const Result run = RunCli({"--output", Outputs(), "--mkv", dvd});
    EXPECT_EQ(run.exit, 0) << run.out << run.err;
    // The DVD folder's name appears in the log as given, space included.
    EXPECT_NE(run.out.find("] Encoding DVD: MY DVD\n"), std::string::npos) << run.out;
    // The output is named dvdout.mkv rather than after the folder.
    EXPECT_EQ(OutputNames(), std::set<std::string>{"dvdout.mkv"});
    const tooltest::MediaInfo out = Probe(Output("dvdout.mkv"));
    EXPECT_EQ(out.videoCodec, "h264");
    EXPECT_EQ(out.audioCodec, "aac");
    EXPECT_GT(out.frames, 0);
}

// A stop in each stage: the tool's whole process group goes, the ".part" and the run's work
// folder with it, and the exit status tells the signal. A stage may end before the signal
// lands; then the next one is stopped, which must leave as little behind.
TEST_F(CliRunTest, CtrlCOrSigtermInEachStageLeavesNothingBehind) {
    const std::vector<std::string> stages = {
        "matroska-conversion", "analysis-pass", "encoding-pass", "audio-extraction",
        "audio-encoding",      "mp4-merge",     "mkv-merge"};
    // Even stages get SIGINT and odd ones get SIGTERM, so both signals are met across the loop.
    for (size_t i = 0; i < stages.size(); ++i) {
        const std::string& stage = stages[i];
        SCOPED_TRACE(stage);
        const int signal = i % 2 == 0 ? SIGINT : SIGTERM;
        // Each stage has a source folder of its own, so ProcessesMentioning finds only processes
        // of this stage's run that still carry that path in their command line.
        const std::string folder = "stop-" + stage;
        const std::string source = Source("ogm", folder + "/film.ogm");
        const std::string out = Log(folder + ".out");
        // --json makes the stage names readable in the output file. --mkv with an OGM source
        // brings in the Matroska conversion and MKV merge stages that the list waits for.
        CliProcess cli({"--json", "--mkv", "--output", Outputs(), source}, out,
                       Log(folder + ".err"));
        // The output file is read again and again until this stage's progress line shows, for up
        // to 120 seconds.
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return ReadFile(out).find("\"stage\":\"" + stage + "\"") != std::string::npos; },
            std::chrono::seconds(120)));
        cli.Signal(signal);
        // The status is 128 plus the signal: 130 for SIGINT (2) and 143 for SIGTERM (15).
        EXPECT_EQ(cli.Wait(), signal == SIGINT ? 130 : 143) << cli.Err();
        const std::vector<QJsonObject> lines = JsonLines(cli.Out());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["event"].toString(), "run-ended");
        EXPECT_TRUE(lines.back()["stopped"].toBool());
        const std::vector<QJsonObject> ended = Events(lines, "job-ended");
        // There is one job, ended as stopped, and a run-ended line with stopped set to true is
        // still written last.
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0]["status"].toString(), "stopped");
        // The message is built only when the check fails, so begin() is taken on a set that is not
        // empty. Outputs are shared across stages, so anything left behind would also fail every
        // later stage.
        EXPECT_TRUE(OutputNames().empty()) << *OutputNames().begin();
        EXPECT_EQ(RunFoldersLeft(), std::set<std::string>{});
        EXPECT_EQ(ProcessesMentioning(folder), std::vector<std::string>{});
    }
}

TEST_F(CliRunTest, TwoRunsAtOnceEachHaveAWorkFolderOfTheirOwn) {
    // A window's run holds the shared work folder meanwhile.
    const std::string shared = WorkFolderPath();
    // PrepareWorkFolder and Take both give an empty string on success.
    ASSERT_EQ(PrepareWorkFolder(shared), "");
    WorkFolderLock window;
    // The lock is held until the test ends, so both runs start while the shared folder is taken
    // and must still finish.
    ASSERT_EQ(window.Take(shared), "");

    const std::string first = Source("avi", "first.avi");
    const std::string second = Source("mkv", "second.mkv");
    CliProcess a({"--output", Outputs(), first}, Log("a.out"), Log("a.err"));
    CliProcess b({"--output", Outputs(), "--mkv", second}, Log("b.out"), Log("b.err"));
    // a and b run at the same time; each is waited for only after both have started.
    EXPECT_EQ(a.Wait(), 0) << a.Out() << a.Err();
    EXPECT_EQ(b.Wait(), 0) << b.Out() << b.Err();
    ExpectEncoded(Output("first.mp4"), first);
    ExpectEncoded(Output("second.mkv"), second);
    EXPECT_EQ(OutputNames(), (std::set<std::string>{"first.mp4", "second.mkv"}));
    EXPECT_EQ(RunFoldersLeft(), std::set<std::string>{});
}

TEST_F(CliRunTest, RunsAtOnceNeverShareAnOutputName) {
    // Camera cards name their files alike: two "clip.avi" from two folders into one folder, one
    // with sound and one without, so that each output can be told from the other.
    const std::string withSound = Source("avi", "card1/clip.avi");
    const std::string silent = Source("noaudio", "card2/clip.avi");
    CliProcess a({"--json", "--output", Outputs(), withSound}, Log("a.out"), Log("a.err"));
    CliProcess b({"--json", "--output", Outputs(), silent}, Log("b.out"), Log("b.err"));
    EXPECT_EQ(a.Wait(), 0) << a.Out() << a.Err();
    EXPECT_EQ(b.Wait(), 0) << b.Out() << b.Err();
    // Which run gets which name depends on timing. So each run's own job-ended event tells its
    // output, and sound or its absence shows which source that output came from.
    EXPECT_EQ(OutputNames(), (std::set<std::string>{"clip.mp4", "clip (2).mp4"}));
    const auto outputOf = [](const std::string& json) {
        return Events(JsonLines(json), "job-ended").at(0)["output"].toString().toStdString();
    };
    const std::string fromA = outputOf(a.Out());
    const std::string fromB = outputOf(b.Out());
    EXPECT_NE(fromA, fromB);
    ExpectEncoded(fromA, withSound, true);
    ExpectEncoded(fromB, silent, false);
}

TEST_F(CliRunTest, FourAtOnceUnderGnuParallel) {
    std::vector<std::string> sources;
    for (const char* name : {"one", "two", "three", "four"}) {
        // "two" gets the Matroska clip under an .avi name and must still be encoded to two.mp4.
        sources.push_back(Source(name == std::string("two") ? "mkv" : "avi",
                                 std::string("many/") + name + ".avi"));
    }
    // parallel puts each path given after ::: in place of {} and runs up to four at once.
    // --will-cite keeps its citation notice out of the output.
    std::vector<std::string> argv = {"parallel", "--will-cite", "--jobs", "4",  CliProgram(),
                                     "--output", Outputs(),     "{}",     ":::"};
    argv.insert(argv.end(), sources.begin(), sources.end());
    const tooltest::RunResult run = tooltest::Run(argv);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(OutputNames(),
              (std::set<std::string>{"one.mp4", "two.mp4", "three.mp4", "four.mp4"}));
    for (const std::string& source : sources) {
        // Outputs are named from each source's stem, as one.mp4 from one.avi.
        ExpectEncoded(Output(fs::path(source).stem().string() + ".mp4"), source);
    }
    EXPECT_EQ(RunFoldersLeft(), std::set<std::string>{});
}

}  // namespace
