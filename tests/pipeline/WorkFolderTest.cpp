/*
 * Tests PrepareWorkFolder, WorkFolderLock and CleanupList inside a QTemporaryDir. The fixture
 * points TEMP at that directory for each test and restores it afterward, so folders made under it
 * count as being under TEMP. PrepareWorkFolder and Take return an empty string on success and a
 * message otherwise, and most checks match only a part of that message. The races are real threads
 * released together by a latch, and the lock test uses two holders in one process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <thread>
#include <vector>

#include "pipeline/WorkFolder.h"

namespace {

// TEMP set for one test and put back after it.
class WorkFolderTest : public ::testing::Test {
  protected:
    // Whether TEMP was set at all is kept apart from its value, so TearDown can unset a variable
    // that was missing instead of setting it to an empty string.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root = dir_.path().toStdString();
        const char* temp = std::getenv("TEMP");
        hadTemp_ = temp != nullptr;
        savedTemp_ = temp ? temp : "";
        setenv("TEMP", root.c_str(), 1);
    }
    void TearDown() override {
        if (hadTemp_) {
            setenv("TEMP", savedTemp_.c_str(), 1);
        } else {
            unsetenv("TEMP");
        }
    }

    // The temporary directory's path, which TEMP is also set to for the test.
    std::string root;

  private:
    // Removed with its contents when the fixture is destroyed, the QTemporaryDir default.
    QTemporaryDir dir_;
    std::string savedTemp_;
    bool hadTemp_ = false;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(WorkFolderTest, RefusesWhatIsNotAPrivateFolderOfThisUser) {
    const std::string target = root + "/elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), (root + "/link").c_str()), 0);
    std::ofstream(root + "/file") << "x";
    struct Case {
        std::string folder;
        std::string says;
    };
    // Names holding a blank, a comma or a double quote are refused outright; a link or a plain
    // file at the folder's place is refused by name. Under TEMP a missing parent is not created,
    // so a folder two levels down cannot be made.
    const Case cases[] = {
        {root + "/link/", "\"" + root + "/link\" is a symbolic link and is not used."},
        {root + "/file/", "\"" + root + "/file\" is not a folder."},
        {root + "/with blank/", "holds a blank, a comma or a double quote"},
        {root + "/with,comma/", "holds a blank, a comma or a double quote"},
        {root + "/with\"quote/", "holds a blank, a comma or a double quote"},
        // Under TEMP only the last folder level is made.
        {root + "/missing/parent/tarnok/", "Cannot create the work folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string problem = PrepareWorkFolder(c.folder);
        EXPECT_TRUE(Contains(problem, c.says)) << problem;
    }
    // The refusal must come before anything is created, so no directory exists under the blank
    // name.
    struct stat info;
    EXPECT_NE(lstat((root + "/with blank").c_str(), &info), 0) << "nothing made for a refused name";
}

TEST_F(WorkFolderTest, RefusesAFolderOfAnotherUser) {
    const std::string folder = root + "/theirs";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Giving a folder to another user works only for root, so the test is skipped when chown
    // fails.
    if (chown(folder.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "only root can give a folder to another user here";
    }
    EXPECT_EQ(PrepareWorkFolder(folder + "/"),
              "The work folder \"" + folder + "\" belongs to another user and is not used.");
}

// With TEMP unset, every missing parent is created, and the last level is made with mode 0700.
TEST_F(WorkFolderTest, MakesTheCacheFoldersMissingParentsWithoutTemp) {
    unsetenv("TEMP");
    const std::string folder = root + "/cache/deeper/tarnok/";
    EXPECT_EQ(PrepareWorkFolder(folder), "");
    struct stat info;
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Four threads released together by the latch all find no folder and all try to create it; each
// must still get an empty result, so a folder another run has just created counts as success.
// Fifty rounds make the race likely to happen.
TEST_F(WorkFolderTest, RunsStartingTogetherBothGetTheNewFolder) {
    // Two command-line runs started at once both find no folder and both make it.
    for (int round = 0; round < 50; ++round) {
        const std::string folder = root + "/together" + std::to_string(round) + "/";
        constexpr int kRuns = 4;
        std::latch start(kRuns);
        std::vector<std::string> problems(kRuns);
        std::vector<std::thread> runs;
        for (int i = 0; i < kRuns; ++i) {
            runs.emplace_back([&, i] {
                start.arrive_and_wait();
                problems[i] = PrepareWorkFolder(folder);
            });
        }
        for (std::thread& run : runs) {
            run.join();
        }
        for (const std::string& problem : problems) {
            ASSERT_EQ(problem, "") << "round " << round;
        }
    }
}

TEST_F(WorkFolderTest, OneLockAtATime) {
    const std::string folder = root + "/tarnok/";
    ASSERT_EQ(PrepareWorkFolder(folder), "");
    {
        WorkFolderLock first;
        ASSERT_EQ(first.Take(folder), "");
        WorkFolderLock second;  // another window's run, in this process or another
        EXPECT_EQ(second.Take(folder), "Another Quintaro run is using the work folder \"" + folder +
                                           "\"; start again when it has ended.");
    }
    WorkFolderLock after;
    EXPECT_EQ(after.Take(folder), "") << "the lock goes with its holder";

    // Taking the lock in a folder that does not exist fails with a message instead of creating the
    // folder.
    WorkFolderLock nowhere;
    EXPECT_TRUE(Contains(nowhere.Take(root + "/missing/"), "Cannot lock the work folder"));
}

// A run.lock that is a symbolic link makes Take fail, and nothing is created at the link's target.
TEST_F(WorkFolderTest, LockIsNotTakenThroughALink) {
    const std::string folder = root + "/tarnok/";
    ASSERT_EQ(PrepareWorkFolder(folder), "");
    ASSERT_EQ(symlink((root + "/victim").c_str(), (folder + "run.lock").c_str()), 0);
    WorkFolderLock lock;
    EXPECT_TRUE(Contains(lock.Take(folder), "Cannot lock the work folder"));
    struct stat info;
    EXPECT_NE(stat((root + "/victim").c_str(), &info), 0) << "no file made at the link's end";
}

// Add appends only the paths it has not seen, keeping the order in which they first appeared;
// Names matches a whole path only, so a part file's listing does not cover its final name.
TEST(CleanupList, NamesEachFileOnceInTheOrderFirstNamed) {
    CleanupList list;
    list.Add({"/w/video.264", "/w/audio.wav", "/out/a.mp4.part"});
    list.Add({"/w/video.264", "/w/audio.wav", "/w/tempout.mp4", "/out/b.mkv.part"});
    EXPECT_EQ(list.Files(),
              (std::vector<std::string>{"/w/video.264", "/w/audio.wav", "/out/a.mp4.part",
                                        "/w/tempout.mp4", "/out/b.mkv.part"}));
    EXPECT_TRUE(list.Names("/out/a.mp4.part"));
    EXPECT_FALSE(list.Names("/out/a.mp4"));
}
