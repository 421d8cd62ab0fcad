#pragma once

// One reading of the source per job. Each ffprobe start costs about as much processor time as
// encoding a few pictures, so the pass that reads the source first asks ffprobe once for what
// the encode needs and what the output keeps, and leaves the answer beside its stream
// ("source-probe.txt", an intermediate); the next pass takes it from there when it names the
// same source, unchanged, and asks ffprobe only when it does not.

#include <optional>
#include <string>
#include <vector>

#include "tools/video/MencoderCommand.h"

namespace adapter {

// ffprobe's command line for both ParseProbe and ParseMetadataProbe (SourceMetadata.h).
std::vector<std::string> SharedProbeCommand(const std::string& input);

// The file beside the stream.
std::string SharedProbePath(const MencoderRequest& request);

// What identifies the source as it was read: its path (a DVD's folder and title), size and
// modification time.
std::string SourceKey(const MencoderRequest& request);

// Leaves ffprobe's answer for the next pass; false when it cannot (the next pass then probes).
bool SaveSharedProbe(const MencoderRequest& request, const std::string& text);

// ffprobe's answer for this source, when the file beside the stream holds it.
std::optional<std::string> LoadSharedProbe(const MencoderRequest& request);

// The file goes when the pass ends, unless the pass keeps it for the next one: a failed pass
// leaves nothing beside the stream but the statistics, and the last pass nothing of its own.
class SharedProbeGuard {
  public:
    explicit SharedProbeGuard(const MencoderRequest& request);
    ~SharedProbeGuard();
    SharedProbeGuard(const SharedProbeGuard&) = delete;
    SharedProbeGuard& operator=(const SharedProbeGuard&) = delete;
    void Keep() { kept_ = true; }

  private:
    std::string path_;
    bool kept_ = false;
};

}  // namespace adapter
