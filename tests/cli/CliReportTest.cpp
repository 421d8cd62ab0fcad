// What quintaro-cli reports: JSON lines that other programs parse, the terminal's bar.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "cli/CliReport.h"

namespace {

// Each event must come out as exactly one JSON object with no newline inside, because readers such
// as JsonLines split the output at line ends. The checks are EXPECTs, so the caller still gets
// whatever object was parsed and checks its fields.
QJsonObject Parse(const std::string& line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    return document.object();
}

TEST(CliReport, EveryEventIsOneParsableObject) {
    // The quotes inside the path must be escaped by JobStartedJson and come back unchanged after
    // parsing.
    QJsonObject started = Parse(JobStartedJson(2, 5, "/films/holiday \"best\".avi"));
    EXPECT_EQ(started["event"].toString(), "job-started");
    EXPECT_EQ(started["job"].toInt(), 2);
    EXPECT_EQ(started["jobs"].toInt(), 5);
    EXPECT_EQ(started["source"].toString(), "/films/holiday \"best\".avi");

    QJsonObject progress = Parse(ProgressJson(2, Stage::EncodingPass, 40, 57, 61.4));
    EXPECT_EQ(progress["stage"].toString(), "encoding-pass");
    EXPECT_EQ(progress["stage_percent"].toInt(), 40);
    EXPECT_EQ(progress["percent"].toInt(), 57);
    // 61.4 must arrive as a whole number: QJsonValue::toInt gives its default for a double that is
    // not integral, so 61 here means no fraction reached the JSON.
    EXPECT_EQ(progress["seconds_left"].toInt(), 61);
    EXPECT_TRUE(
        Parse(ProgressJson(1, Stage::AnalysisPass, -1, 0, std::nullopt))["seconds_left"].isNull());

    JobRecord done{2, "/films/a.avi", "done", "/out/a (2).mp4", 83.26, 12300000, ""};
    QJsonObject ended = Parse(JobEndedJson(done));
    EXPECT_EQ(ended["status"].toString(), "done");
    EXPECT_EQ(ended["output"].toString(), "/out/a (2).mp4");
    // Seconds keep one decimal place: 83.26 is written as 83.3.
    EXPECT_DOUBLE_EQ(ended["seconds"].toDouble(), 83.3);
    EXPECT_EQ(ended["bytes"].toInteger(), 12300000);
    // An empty reason, like the failed job's empty output below, becomes JSON null rather than an
    // empty string.
    EXPECT_TRUE(ended["reason"].isNull());

    JobRecord failed{3, "/films/b.avi", "error", "", 1, 0, "Errors in source.\tFile is corrupt."};
    ended = Parse(JobEndedJson(failed));
    EXPECT_TRUE(ended["output"].isNull());
    // The tab must survive as an escape inside the single line.
    EXPECT_EQ(ended["reason"].toString(), "Errors in source.\tFile is corrupt.");

    QJsonObject run = Parse(RunEndedJson(4, 1, false, 1));
    EXPECT_EQ(run["done"].toInt(), 4);
    EXPECT_EQ(run["failed"].toInt(), 1);
    EXPECT_FALSE(run["stopped"].toBool());
    EXPECT_EQ(run["exit_code"].toInt(), 1);
}

TEST(CliReport, PathsThatAreNotUtf8StayValidJson) {
    // 8-bit names as a Latin-1 file system keeps them, control characters, a broken sequence.
    const std::string name = "/films/caf\xe9 \x01\x7f \xc3\xa9t\xc3\xa9 \xe2\x82 end\\";
    const QJsonObject log = Parse(LogJson(name));
    // The expected QString is built from UTF-8, so this holds only if LogJson turns every byte of
    // the name into text that parses, keeping the valid sequences, the control characters and the
    // trailing backslash.
    EXPECT_EQ(log["line"].toString(),
              QString::fromUtf8("/films/caf\xef\xbf\xbd \x01\x7f \xc3\xa9t\xc3\xa9 "
                                "\xef\xbf\xbd\xef\xbf\xbd end\\"));
}

TEST(CliReport, TheBarFillsWithTheJob) {
    // The filled cells are the percent of the width, rounded down: 45% of 10 is 4.5, so 4 '#' and
    // 6 '-'. The percent is right-aligned in three places.
    EXPECT_EQ(BarText(0, 10), "[----------]   0%");
    EXPECT_EQ(BarText(45, 10), "[####------]  45%");
    EXPECT_EQ(BarText(100, 10), "[##########] 100%");
    // Values over 100 are clamped: 140 fills all 4 cells and shows 100%.
    EXPECT_EQ(BarText(140, 4), "[####] 100%");
}

TEST(CliReport, WithoutATerminalOnlyTheLogsLinesAreWritten) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
        CliReport report(CliReport::Mode::Log, out);
        report.JobStarted(1, 2, "/films/a.avi");
        report.Progress(1, Stage::AnalysisPass, 50, 20, 30.0);
        report.LogLine("[10:00:00] > Running video analysis... done.");
        report.JobFinishing();
        report.JobEnded(JobRecord{1, "/films/a.avi", "done", "/out/a.mp4", 3, 10, ""});
        report.RunEnded(1, 0, false, 0);
    }
    std::fclose(out);
    // In Log mode the job, progress, finishing and ending calls write nothing; only the log line
    // appears, with a newline added.
    EXPECT_EQ(std::string(buffer, size), "[10:00:00] > Running video analysis... done.\n");
    std::free(buffer);
}

TEST(CliReport, OnATerminalTheBarStaysUnderTheLog) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
        CliReport report(CliReport::Mode::Terminal, out);
        report.JobStarted(2, 5, "/films/holiday.avi");
        report.Progress(2, Stage::EncodingPass, 50, 45, 240.0);
        report.LogLine("[10:00:00] > Running video encoding... done.");
        report.JobFinishing();
    }
    std::fclose(out);
    // The bar has 30 cells: 45% of 30 is 13.5, so 13 are filled. 240 seconds reads as about 4 min.
    const std::string bar =
        "  [#############-----------------]  45%  video encoding, about 4 min left";
    // The job line names the file without its folder, and each bar draw begins with a carriage
    // return and the erase-line escape. A log line first erases the bar, prints itself with a
    // newline, then redraws the bar below it. JobFinishing leaves only the erase.
    EXPECT_EQ(std::string(buffer, size), "Job 2 of 5: holiday.avi\n\r\033[K" + bar +
                                             "\r\033[K[10:00:00] > Running video encoding... "
                                             "done.\n" +
                                             bar + "\r\033[K");
    std::free(buffer);
}

}  // namespace
