// What each further audio track costs: the same 20-second 640x480 clip in Matroska with one
// audio track and with three (stereo AAC, each a tone of its own), encoded to MP4 by the
// program's batch run with the real tool slots, in alternation. Prints the median wall and CPU
// time (user + system of every tool) of each, and the CPU time per further track against the
// job with one.
//
// Flags: --reps N (default 3), --slots DIR (default: the build's).
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/batch/BenchSupport.h"
#include "pipeline/BatchRun.h"

namespace {

// One queued source, the default settings, nothing shown.
class OneJobHost : public BatchHost {
  public:
    OneJobHost(std::string appDir, std::string source, std::string outputFolder)
        : appDir_(std::move(appDir)), source_(std::move(source)) {
        settings_.OutputFolder = std::move(outputFolder);
    }
    int QueueRowCount() const override { return 3; }
    std::string RowStatus(int row) const override { return row == 1 ? status : ""; }
    void SetRowStatus(int row, const std::string& text) override {
        if (row == 1) {
            status = text;
        }
    }
    std::vector<std::string> QueuedPathList() const override { return {source_}; }
    void LogLine(const std::string& text) override { log += "\n" + text; }
    void LogAppend(const std::string& text) override { log += " " + text; }
    EncodeSettings CurrentSettings() const override { return settings_; }
    std::string AppDir() const override { return appDir_; }
    void SetRunButtons(bool) override {}
    void ClearStopRequest() override {}
    void ReportError(const std::string& message) override { log += "\nerror: " + message; }
    std::vector<std::string>& LastToolOutput() override { return lastOutput_; }
    bool StopRequested() const override { return false; }
    void SetProgressText(const std::string&) override {}

    std::string status = "ready";
    std::string log;

  private:
    std::string appDir_;
    std::string source_;
    EncodeSettings settings_;
    std::vector<std::string> lastOutput_;
};

// The clip's picture and sound, with `extra` more tones as further audio tracks, in Matroska.
bool MakeSource(const std::string& clip, int extra, const std::string& path) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip};
    for (int i = 0; i < extra; ++i) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(700 + 500 * i) +
                                     ":sample_rate=44100:duration=20"});
    }
    argv.insert(argv.end(), {"-map", "0"});
    for (int i = 0; i < extra; ++i) {
        argv.insert(argv.end(), {"-map", std::to_string(i + 1)});
    }
    argv.insert(argv.end(), {"-c:v", "copy", "-c:a", "aac", "-ac", "2", path});
    return bench::RunChild(argv, path + ".ffmpeg.log", 0).status == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir temp;
    const std::string root = temp.path().toStdString();
    qputenv("TEMP", QFile::encodeName(temp.path()));
    QCoreApplication application(argc, argv);
    const int reps = bench::Repetitions(argc, argv, 3);
    const std::string slotFolder = bench::SlotFolder(argc, argv);

    const std::string clip = root + "/clip.mp4";
    const std::string problem = bench::MakeClip(clip, 20, 640, 480);
    const std::vector<int> trackCounts = {1, 3};
    std::vector<std::string> sources;
    for (int tracks : trackCounts) {
        sources.push_back(root + "/tracks" + std::to_string(tracks) + ".mkv");
        if (!problem.empty() || !MakeSource(clip, tracks - 1, sources.back())) {
            std::fprintf(stderr, "cannot make the sources %s\n", problem.c_str());
            return 1;
        }
    }
    std::printf("Load: %s\n", bench::LoadAverage().c_str());
    std::vector<std::vector<double>> wall(trackCounts.size()), cpu(trackCounts.size());
    for (int rep = 0; rep < reps; ++rep) {
        for (size_t turn = 0; turn < trackCounts.size(); ++turn) {
            const size_t which = (static_cast<size_t>(rep) + turn) % trackCounts.size();
            const std::string out =
                root + "/out" + std::to_string(rep) + "-" + std::to_string(which) + "/";
            mkdir(out.c_str(), 0700);
            OneJobHost host(slotFolder, sources[which], out);
            const double cpuBefore = bench::ChildrenCpuSeconds();
            const auto start = bench::Clock::now();
            RunBatch(host);
            wall[which].push_back(bench::SecondsSince(start));
            cpu[which].push_back(bench::ChildrenCpuSeconds() - cpuBefore);
            if (host.status != "done") {
                std::fprintf(stderr, "the job with %d tracks failed:%s\n", trackCounts[which],
                             host.log.c_str());
                return 1;
            }
        }
    }
    for (size_t i = 0; i < trackCounts.size(); ++i) {
        std::printf("%d audio track(s): %.2f s wall, %.2f s CPU (median of %d)\n", trackCounts[i],
                    bench::Median(wall[i]), bench::Median(cpu[i]), reps);
    }
    const double one = bench::Median(cpu[0]);
    const double perTrack = (bench::Median(cpu[1]) - one) / (trackCounts[1] - 1);
    std::printf("Each further track: %.2f s CPU, %.1f%% of the job with one track\n", perTrack,
                100 * perTrack / one);
    return 0;
}
