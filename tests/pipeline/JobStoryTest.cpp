/*
 * Checks JobStory, which writes each stage as "$ " and its command line, then its output lines and
 * "[exit code N]", with a blank line between stages. Long output keeps a bounded number of lines
 * at each end plus a count of those left out. A line flagged as caught mid-progress is dropped in
 * favour of the following line that completes it, and is kept when nothing follows it.
 */
#include "pipeline/JobStory.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) {
        lines.push_back("line " + std::to_string(i));
    }
    return lines;
}

}  // namespace

TEST(JobStory, KeepsEveryLineUpToTheBoundAndSaysHowManyWereLeftOut) {
    struct Case {
        int lines;
        const char* expected;
    };
    // Two lines kept at each end.
    const Case cases[] = {
        {0, "$ tool a\n[exit code 1]\n"},
        {4, "$ tool a\nline 1\nline 2\nline 3\nline 4\n[exit code 1]\n"},
        {5, "$ tool a\nline 1\nline 2\n[1 lines left out]\nline 4\nline 5\n[exit code 1]\n"},
        {9, "$ tool a\nline 1\nline 2\n[5 lines left out]\nline 8\nline 9\n[exit code 1]\n"},
    };
    for (const Case& c : cases) {
        // With a bound of 2, four lines fit whole and five leave one out between the kept ends.
        JobStory story(2);
        story.AddStage("tool a", Numbered(c.lines), {}, 1);
        EXPECT_EQ(story.Text(), c.expected) << c.lines << " lines";
    }
}

TEST(JobStory, StagesFollowEachOtherWithTheirCommandLines) {
    JobStory story;
    EXPECT_TRUE(story.Empty());
    story.AddStage("\"/q/mencoder.exe\" -pass 1", {"Pos: 1.0s"}, {}, 0);
    story.AddStage("\"/q/mplayer.exe\" x", {"Error: cannot open"}, {}, -2);
    EXPECT_FALSE(story.Empty());
    EXPECT_EQ(story.Text(),
              "$ \"/q/mencoder.exe\" -pass 1\nPos: 1.0s\n[exit code 0]\n"
              "\n"
              "$ \"/q/mplayer.exe\" x\nError: cannot open\n[exit code -2]\n");
}

TEST(JobStory, AProgressLineCaughtBeforeItsEndCountsOnceInItsWholeForm) {
    JobStory story;
    story.AddStage("t", {"Pos: 1", "Pos: 1.5s", "done", "Pos: 2"}, {true, false, false, true}, 0);
    // The first is the start of the second; the last never got its end and is all there is.
    EXPECT_EQ(story.Text(), "$ t\nPos: 1.5s\ndone\nPos: 2\n[exit code 0]\n");
}
