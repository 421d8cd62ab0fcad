// "mkv/mkvmerge.exe": SOURCE -o TARGET
// Runs Debian's mkvmerge with the command line as it is and makes sure of what it wrote:
// success only when TARGET can be read back with the streams of SOURCE and its length. A failure
// leaves no half-written TARGET behind and ends with one line that says why. mkvmerge's warnings
// (its exit code 1) do not fail a file that checks out.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/Paths.h"
#include "pipeline/SideFiles.h"
#include "tools/common/AdapterLife.h"
#include "tools/common/AdapterOutput.h"
#include "tools/common/Arguments.h"
#include "tools/common/ChildRun.h"
#include "tools/common/FailureWords.h"
#include "tools/common/MediaCheck.h"
#include "tools/common/SourceMetadata.h"

namespace {

constexpr const char* kUsage = "SOURCE -o TARGET";

// What the tool left of a target it failed to write goes; a file it never touched stays.
void RemoveIfWritten(const std::string& target, const adapter::FileState& before) {
    const adapter::FileState now = adapter::StatFile(target);
    if (now.exists && now.regular && now != before) {
        unlink(target.c_str());
    }
}

// The side files the video slot left beside the temporary MP4 of the MKV merge (the Matroska
// conversion of an OGM source reads no MP4 and comes before them).
std::optional<adapter::SourceMetadata> SideInfoFor(const std::vector<std::string>& sources) {
    if (sources.size() != 1 || ExtensionOf(sources[0]) != ".mp4") {
        return std::nullopt;
    }
    return sidefiles::ReadInfoFile(FolderOf(sources[0]));
}

// An unnamed file holding text, which a tool reads through /proc/self/fd; -1 when it cannot.
int TextFile(const std::string& folder, const std::string& text) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = WithTrailingDelimiter(folder) + "mkvmerge-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            unlink(name.c_str());
        }
    }
    if (fd >= 0 && write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Gives the merged file what the source carried: the segment's date (mkvmerge writes the time of
// the merge), title, track languages, chapters and tags. "" when done, else why not.
std::string KeepFromSource(const std::string& target, const adapter::SourceMetadata& m) {
    std::vector<std::string> edit = {"mkvpropedit", "--quiet", adapter::SafePathArgument(target)};
    adapter::ChildOptions options;
    const std::string folder = FolderOf(target);
    const auto attach = [&](const std::string& option, const std::string& prefix,
                            const std::string& text) {
        const int fd = TextFile(folder, text);
        if (fd >= 0) {
            options.keepFds.push_back(fd);
            edit.insert(edit.end(), {option, prefix + "/proc/self/fd/" + std::to_string(fd)});
        }
    };
    if (!m.chapters.empty()) {
        attach("--chapters", "", adapter::SimpleChaptersText(m.chapters));
    }
    const std::string tags = adapter::MatroskaTagsXml(m);
    if (!tags.empty()) {
        attach("--tags", "global:", tags);
    }
    if (!m.creationTime.empty() || !m.title.empty()) {
        edit.insert(edit.end(), {"--edit", "info"});
    }
    if (!m.creationTime.empty()) {
        edit.insert(edit.end(), {"--set", "date=" + m.creationTime});
    }
    if (!m.title.empty()) {
        edit.insert(edit.end(), {"--set", "title=" + m.title});
    }
    if (!m.videoLanguage.empty()) {
        edit.insert(edit.end(), {"--edit", "track:v1", "--set", "language=" + m.videoLanguage});
    }
    if (!m.audioLanguage.empty()) {
        edit.insert(edit.end(), {"--edit", "track:a1", "--set", "language=" + m.audioLanguage});
    }
    // Subtitle tracks alone are all in the file already.
    if (edit.size() == 3) {
        return "";
    }
    adapter::ErrorWatch watch;
    options.onOutput = [&watch](std::string_view chunk) { watch.Feed(chunk); };
    const int result = adapter::RunChild(edit, options);
    for (int fd : options.keepFds) {
        close(fd);
    }
    // mkvpropedit's 1 is a warning, with the file written.
    if (result > 1) {
        return watch.LastError().empty() ? "mkvpropedit failed with code " + std::to_string(result)
                                         : watch.LastError();
    }
    return "";
}

}  // namespace

int Main(int argc, char** argv) {
    adapter::SetToolName(QUINTARO_SLOT_NAME);  // as the program names the slot
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string target;
    std::vector<std::string> sources;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" || args[i] == "--output") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                adapter::UsageError("option -o needs a file", kUsage);
            }
            target = args[++i];
        } else if (!args[i].starts_with("-")) {
            sources.push_back(args[i]);
        }
    }
    if (target.empty() || sources.empty()) {
        adapter::UsageError("give the source and the target (-o TARGET)", kUsage);
    }
    adapter::InstallStopHandling();

    const std::optional<adapter::SourceMetadata> side = SideInfoFor(sources);
    const std::string extras =
        side ? sidefiles::SideFilePath(FolderOf(sources[0]), sidefiles::kExtras) : "";
    const bool withExtras = side && side->textSubtitles + side->pictureSubtitles > 0 &&
                            access(extras.c_str(), R_OK) == 0;
    std::vector<std::string> mkvmerge = {"mkvmerge"};
    if (!side && sources.size() == 1 && ExtensionOf(sources[0]) != ".mp4") {
        // A conversion: the file is read again as the source, and the time of the conversion
        // is not the source's date.
        mkvmerge.push_back("--no-date");
    }
    for (const std::string& arg : args) {
        if (side && !arg.starts_with("-") && arg == sources[0]) {
            // The MP4's text tracks and chapters are the side files' in MP4's shape.
            mkvmerge.insert(mkvmerge.end(), {"--no-subtitles", "--no-chapters"});
        }
        mkvmerge.push_back(arg.starts_with("-") ? arg : adapter::SafePathArgument(arg));
    }
    if (withExtras) {
        // The subtitle tracks and fonts as the source had them, on the output's time line.
        char sync[48];
        std::snprintf(sync, sizeof sync, "-1:%lld",
                      static_cast<long long>(std::llround(-side->extrasOffset * 1000)));
        mkvmerge.insert(mkvmerge.end(), {"--sync", sync, adapter::SafePathArgument(extras)});
    }
    adapter::ErrorWatch watch;
    adapter::ChildOptions options;
    options.onOutput = [&watch](std::string_view chunk) { watch.Feed(chunk); };
    const adapter::FileState before = adapter::StatFile(target);
    const int result = adapter::RunChild(mkvmerge, options);
    if (adapter::Stopped()) {
        RemoveIfWritten(target, before);
        return adapter::StoppedExit();
    }
    const adapter::FileState after = adapter::StatFile(target);
    if (result > 1 || !after.exists || after.size == 0) {
        RemoveIfWritten(target, before);
        // mkvmerge tells a full disk as "The drive may be full".
        const std::string& said = watch.LastError();
        if (adapter::FolderNearlyFull(FolderOf(target)) || said.find("full") != std::string::npos) {
            adapter::Report(adapter::NoSpaceLeft("writing " + target));
        } else if (!said.empty()) {
            adapter::Report(said);
        } else if (result != 0) {
            adapter::Report("mkvmerge failed with code " + std::to_string(result));
        } else {
            adapter::Report("nothing was written to " + target);
        }
        return result > 1 ? result : 2;
    }
    adapter::MediaSummary from;
    for (const std::string& source : sources) {
        const adapter::MediaSummary one = adapter::ProbeMedia(source);
        from.video = from.video || one.video;
        from.audio = from.audio || one.audio;
        from.duration = std::max(from.duration, one.duration);
    }
    const std::string wrong = adapter::CheckMadeFrom(target, from);
    if (!wrong.empty()) {
        unlink(target.c_str());
        adapter::Report(wrong);
        return 2;
    }
    if (side) {
        const std::string why = KeepFromSource(target, *side);
        if (adapter::Stopped()) {
            unlink(target.c_str());
            return adapter::StoppedExit();
        }
        if (!why.empty()) {
            unlink(target.c_str());
            adapter::Report("cannot give " + target + " the source's date and chapters: " + why);
            return 2;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    return adapter::Finish(Main(argc, argv));
}
