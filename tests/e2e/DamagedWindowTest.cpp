// Damaged files queued in the window and encoded with the real slots: each job ends, either
// "done" with an output that plays to its end, keeps the picture that is left and claims no more
// length than it holds, or "error" with a line in the log that says why.

#include <QPushButton>
#include <cstdio>
#include <filesystem>

#include "../batch/BatchFixture.h"
#include "../tools/DamagedSupport.h"
#include "../tools/SourceKeepingSupport.h"
#include "../tools/ToolTestSupport.h"
#include "RealToolsWindowTest.h"

namespace fs = std::filesystem;
using namespace tooltest;

namespace {

// The durations ffprobe reads: the file's, and the longest of its streams'.
std::pair<double, double> FileAndLongestStream(const std::string& path) {
    const std::string probe = Run({"ffprobe", "-v", "error", "-show_entries",
                                   "format=duration:stream=duration", "-of", "csv=p=0", path})
                                  .output;
    double file = 0;
    double longest = 0;
    std::vector<double> values;
    size_t at = 0;
    while (at < probe.size()) {
        const size_t end = probe.find('\n', at);
        const std::string line = probe.substr(at, end - at);
        values.push_back(std::atof(line.c_str()));
        at = end == std::string::npos ? probe.size() : end + 1;
    }
    // Streams first, then the format.
    if (!values.empty()) {
        file = values.back();
        values.pop_back();
    }
    for (double value : values) {
        longest = std::max(longest, value);
    }
    return {file, longest};
}

class DamagedWindowTest : public RealToolsWindowTest {
  protected:
    // The log line that says why the job of `name` failed ("" when it did not).
    std::string ReasonFor(const std::string& name) const {
        const std::vector<std::string> log = Window->tStatus->LogLines();
        bool inJob = false;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].find("] Encoding") != std::string::npos) {
                inJob = EndsWith(log[i], ": " + name);
            } else if (inJob && log[i].find(" error #") != std::string::npos &&
                       i + 1 < log.size()) {
                const size_t said = log[i + 1].find("] >> ");
                return said == std::string::npos ? "(no reason)" : log[i + 1].substr(said + 5);
            }
        }
        return "";
    }
};

}  // namespace

TEST_F(DamagedWindowTest, EachComesOutWholeOrSaysWhy) {
    struct Queued {
        std::string name;
        std::string path;
        bool mustBeDone;
    };
    std::vector<Queued> queued;
    const auto add = [&](const std::string& clip, Damage damage, const std::string& name) {
        const std::string path = Sources() + "/" + name;
        MakeDamaged(clip, path, damage);
        queued.push_back({name, path, false});
    };
    add(Clip("mp4"), Damage::Cut70, "phone cut.mp4");
    add(Clip("avi"), Damage::HeaderZeroed, "zeroed header.avi");
    add(Clip("webm"), Damage::Garbage, "garbage first.webm");
    // A film with chapters and subtitles to 6 s, cut short so that about 1.9 s of it remain.
    const std::string film = MakeSrtMkv(
        TempPath("film.mkv"),
        "1\n00:00:00,500 --> 00:00:01,000\nFirst\n\n2\n00:00:01,500 --> 00:00:03,000\nOver the "
        "cut\n\n3\n00:00:04,000 --> 00:00:05,500\nLost\n",
        ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=A\n[CHAPTER]\n"
        "TIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=B\n[CHAPTER]\nTIMEBASE=1/1000\n"
        "START=4000\nEND=6000\ntitle=C\n",
        0, 6);
    const std::string cutFilm = Sources() + "/film cut short.mkv";
    fs::copy_file(film, cutFilm);
    fs::resize_file(cutFilm, fs::file_size(film) * 19 / 60);
    queued.push_back({"film cut short.mkv", cutFilm, true});
    std::vector<std::string> paths;
    for (const Queued& q : queued) {
        paths.push_back(q.path);
    }
    Window->HandleDroppedFiles(paths);
    ASSERT_EQ(Window->tFiles->QueuedPaths.size(), queued.size());
    Window->tStatus->btnStart->click();

    const std::vector<std::string> statuses = Statuses();
    for (size_t i = 0; i < queued.size(); ++i) {
        const Queued& q = queued[i];
        SCOPED_TRACE(q.name);
        const std::string output = Output(fs::path(q.name).stem().string() + ".mp4");
        if (statuses[i] == "error") {
            EXPECT_FALSE(q.mustBeDone);
            const std::string reason = ReasonFor(q.name);
            std::printf("[damaged window] %s: error: %s\n", q.name.c_str(), reason.c_str());
            EXPECT_TRUE(SaysWhyInWords(reason)) << reason;
            EXPECT_FALSE(fs::exists(output));
            continue;
        }
        ASSERT_EQ(statuses[i], "done");
        const long decodable = DecodablePictures(q.path);
        const long kept = DecodablePictures(output);
        std::printf("[damaged window] %s: done, %ld of %ld pictures\n", q.name.c_str(), kept,
                    decodable);
        EXPECT_TRUE(DecodesCleanly(output));
        EXPECT_GE(kept * 10, decodable * 9);
        // What a player's bar shows is what there is to play.
        const auto [file, longest] = FileAndLongestStream(output);
        const MediaInfo picture = Probe(output);
        EXPECT_NEAR(file, picture.duration, 0.06);
        EXPECT_NEAR(longest, picture.duration, 0.06);
    }
}
