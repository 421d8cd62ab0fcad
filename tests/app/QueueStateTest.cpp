// The queue kept on disk while it holds jobs: written whole, read back exactly, and a file that
// is not one of ours never taken for a queue.
#include "app/QueueState.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pipeline/BatchRun.h"

namespace {

class QueueStateFile : public ::testing::Test {
  protected:
    // Each test gets a fresh temporary directory that is removed with the fixture; the test fails
    // at once if the directory could not be made.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    std::string Path(const std::string& name) const {
        return Dir.path().toStdString() + "/" + name;
    }
    void Write(const std::string& path, const std::string& text) const {
        // Writes the text in binary mode, so the bytes reach the file without newline translation.
        std::ofstream(path, std::ios::binary) << text;
    }
    QTemporaryDir Dir;
};

}  // namespace

TEST_F(QueueStateFile, ReadsBackWhatItWrote) {
    SavedQueue queue;
    // Covers each status text (done, error, encoding, ready), a path with a space, a path with a
    // byte that is not UTF-8, and a non-empty reason. Every one must come back exactly.
    queue.rows = {{"/films/a b.avi", "done", ""},
                  {"/films/\xe9t\xe9.mkv", "error", "> No space left on device"},
                  {"/films/c.avi", "encoding", ""},
                  {"/films/d.avi", "ready", ""}};
    queue.settings.AudioBitrate = 3;
    queue.settings.Stereo = false;
    queue.settings.OutputFormat = 1;
    queue.settings.ResizeTo = "320:240";
    queue.settings.VideoBitrate = "900";
    queue.settings.OutputFolder = "/out/";
    queue.runningPart = "/out/c.mkv.part";
    // Both folders in this path do not exist yet, so SaveQueueState must create them. An empty
    // returned string means the save succeeded.
    const std::string path = Path("state/quintaro/queue.json");
    ASSERT_EQ(SaveQueueState(path, queue), "");

    SavedQueue read;
    ASSERT_EQ(LoadQueueState(path, read), StateLoad::Loaded);
    ASSERT_EQ(read.rows.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(read.rows[i].path, queue.rows[i].path);
        EXPECT_EQ(read.rows[i].status, queue.rows[i].status);
        EXPECT_EQ(read.rows[i].reason, queue.rows[i].reason);
    }
    EXPECT_EQ(read.settings.AudioBitrate, 3);
    EXPECT_FALSE(read.settings.Stereo);
    EXPECT_EQ(read.settings.OutputFormat, 1);
    EXPECT_EQ(read.settings.ResizeTo, "320:240");
    EXPECT_EQ(read.settings.VideoBitrate, "900");
    EXPECT_EQ(read.settings.OutputFolder, "/out/");
    EXPECT_EQ(read.runningPart, "/out/c.mkv.part");

    // What the user queued is nobody else's business.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read or write the saved queue.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(QueueStateFile, AnythingButOurOwnFileIsUnreadableAndSetAside) {
    // Each text must be rejected: not JSON, not an object, a wrong or missing format, missing
    // rows, an unknown status, an empty or non-string path, a row that is not an object, and
    // settings out of range or of the wrong type.
    const char* damaged[] = {
        "",
        "{",
        "[1, 2]",
        "\x00\x01garbage",
        R"({"format": 2, "rows": []})",
        R"({"format": 1})",
        R"({"format": 1, "rows": [{"path": "/a.avi", "status": "lost"}]})",
        R"({"format": 1, "rows": [{"path": "", "status": "ready"}]})",
        R"({"format": 1, "rows": [{"path": 7, "status": "ready"}]})",
        R"({"format": 1, "rows": [3]})",
        R"({"format": 1, "rows": [], "settings": {"audioBitrate": 9}})",
        R"({"format": 1, "rows": [], "settings": {"sourceType": -1}})",
        R"({"format": 1, "rows": [], "settings": {"outputFormat": 0.5}})",
        R"({"format": 1, "rows": [], "settings": {"stereo": "yes"}})",
        R"({"format": 1, "rows": [], "settings": {"outputFolder": []}})",
    };
    for (const char* text : damaged) {
        const std::string path = Path("queue.json");
        Write(path, text);
        SavedQueue read;
        read.rows = {{"/kept.avi", "ready", ""}};
        std::string why;
        // A rejected load must give a reason and leave the caller's existing one-row queue
        // untouched. Rejection is decided before any row is stored.
        EXPECT_EQ(LoadQueueState(path, read, &why), StateLoad::Unreadable) << text;
        EXPECT_FALSE(why.empty()) << text;
        EXPECT_EQ(read.rows.size(), 1u) << "a damaged file changed the queue: " << text;

        // Moves the file to the same path with ".unreadable" added. The next load then finds
        // nothing, so the same damaged queue is not offered again.
        const std::string aside = SetAsideQueueState(path);
        EXPECT_EQ(aside, path + ".unreadable");
        SavedQueue again;
        EXPECT_EQ(LoadQueueState(path, again), StateLoad::Absent) << "offered twice: " << text;
    }
}

TEST_F(QueueStateFile, NoFileIsNoQueue) {
    SavedQueue read;
    // A missing file is Absent, which callers can tell apart from Unreadable.
    EXPECT_EQ(LoadQueueState(Path("none.json"), read), StateLoad::Absent);
}

TEST_F(QueueStateFile, TheRunningJobIsReadyAgainAndAGoneSourceIsAnError) {
    const std::string here = Path("here.avi");
    Write(here, "x");
    std::vector<SavedRow> rows = {{here, JobStatus::Done, ""},
                                  {here, JobStatus::Encoding, ""},
                                  {Path("gone.avi"), JobStatus::Ready, ""},
                                  {Path("gone.avi"), JobStatus::Done, ""},
                                  {here, JobStatus::Error, "> why"}};
    // CountDone counts rows 0 and 3. CountToDo counts only the Encoding and Ready rows, 1 and 2;
    // the Error row is not counted.
    EXPECT_EQ(CountDone(rows), 2);
    EXPECT_EQ(CountToDo(rows), 2);
    // Turns the interrupted Encoding row back into Ready. A Ready row whose source file no longer
    // exists becomes Error with SourceGoneReason, while an Error row keeps its own reason.
    PrepareRestoredRows(rows);
    EXPECT_EQ(rows[0].status, JobStatus::Done);
    EXPECT_EQ(rows[1].status, JobStatus::Ready);
    EXPECT_EQ(rows[2].status, JobStatus::Error);
    EXPECT_EQ(rows[2].reason, SourceGoneReason);
    // A finished job's output is there whatever became of its source.
    EXPECT_EQ(rows[3].status, JobStatus::Done);
    EXPECT_EQ(rows[4].reason, "> why");
}

TEST(QueueStatePath, FollowsXdgStateHomeElseTheHomeFolder) {
    const char* oldState = std::getenv("XDG_STATE_HOME");
    const std::string savedState = oldState != nullptr ? oldState : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";

    // XDG_STATE_HOME is used only when it is an absolute path. A relative or unset value falls
    // back to HOME with .local/state appended; the same two-part suffix ends every result.
    setenv("HOME", "/home/ann", 1);
    setenv("XDG_STATE_HOME", "/var/state", 1);
    EXPECT_EQ(QueueStatePath(), "/var/state/quintaro/queue.json");
    setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(QueueStatePath(), "/home/ann/.local/state/quintaro/queue.json");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(QueueStatePath(), "/home/ann/.local/state/quintaro/queue.json");

    // Restores the environment for later tests. An XDG_STATE_HOME that was unset at the start
    // stays unset, since this test unset it last.
    setenv("HOME", savedHome.c_str(), 1);
    if (oldState != nullptr) {
        setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    }
}
