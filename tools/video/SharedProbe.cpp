/*
 * Lets the passes of a job share one ffprobe run. SharedProbeCommand builds one command that
 * serves both probes, and SaveSharedProbe stores its output in source-probe.txt beside the stream.
 * LoadSharedProbe returns that output only while the stored SourceKey still matches the source.
 * The file holds a key line, a line with the text's byte count, and the text itself.
 * SharedProbeGuard deletes the file when it is destroyed, unless Keep() was called.
 */
#include "tools/video/SharedProbe.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "pipeline/Paths.h"
#include "tools/common/Arguments.h"
#include "tools/common/ChildRun.h"
#include "tools/common/SourceMetadata.h"
#include "tools/common/SourceProbe.h"

namespace adapter {

std::vector<std::string> SharedProbeCommand(const std::string& input) {
    std::vector<std::string> argv = ProbeCommand(input);
    const std::vector<std::string> metadata = MetadataProbeCommand(input);
    // Both ask for -show_entries; the metadata probe's entries and its chapters join the probe's.
    for (size_t i = 0; i + 1 < argv.size(); ++i) {
        if (argv[i] == "-show_entries") {
            for (size_t j = 0; j + 1 < metadata.size(); ++j) {
                if (metadata[j] == "-show_entries") {
                    argv[i + 1] += ":" + metadata[j + 1];
                }
            }
        }
    }
    argv.insert(argv.end() - 1, "-show_chapters");
    return argv;
}

std::string SharedProbePath(const MencoderRequest& request) {
    return WithTrailingDelimiter(FolderOf(request.streamPath)) + "source-probe.txt";
}

std::string SourceKey(const MencoderRequest& request) {
    const FileState state = StatFile(request.source);
    std::string key = request.dvd ? "dvd title " + std::to_string(request.dvdTitle) : "file";
    key += " size " + std::to_string(state.size) + " time " + std::to_string(state.mtimeNs) +
           " inode " + std::to_string(state.inode) + " " + request.source;
    // The key is written and read back as one line, so a newline in the path would split it.
    for (char& c : key) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return key;
}

bool SaveSharedProbe(const MencoderRequest& request, const std::string& text) {
    // An intermediate for the next minute: not worth a flush to disk. The length line tells a
    // whole answer from one whose writing was cut short.
    std::ofstream out(SharedProbePath(request), std::ios::binary | std::ios::trunc);
    out << SourceKey(request) << "\n" << text.size() << "\n" << text;
    out.close();
    return !out.fail();
}

std::optional<std::string> LoadSharedProbe(const MencoderRequest& request) {
    std::ifstream in(SharedProbePath(request), std::ios::binary);
    std::string key, length;
    if (!in || !std::getline(in, key) || key != SourceKey(request) || !std::getline(in, length)) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A write cut short leaves fewer bytes than the length line says, for example 900 read against
    // "1200", and the text is refused.
    if (in.bad() || length != std::to_string(text.size())) {
        return std::nullopt;
    }
    return text;
}

SharedProbeGuard::SharedProbeGuard(const MencoderRequest& request)
    : path_(SharedProbePath(request)) {}

SharedProbeGuard::~SharedProbeGuard() {
    if (!kept_) {
        unlink(path_.c_str());
    }
}

}  // namespace adapter
