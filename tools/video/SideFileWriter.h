#pragma once

// The first pass reads the source, so it leaves beside its stream what the merge slots keep of
// the source beyond picture and sound (see tools/common/SourceMetadata.h). What cannot be read
// is noted and left out; it never fails the pass.

#include <string>

#include "tools/common/SourceProbe.h"
#include "tools/video/MencoderCommand.h"

namespace adapter {

// Removes the side files an earlier job left in the stream's folder and writes this source's,
// where it has anything to keep. probeText is ffprobe's answer to SharedProbeCommand for a file
// source ("": it is asked here).
void WriteSideFiles(const MencoderRequest& request, const SourceInfo& source,
                    const std::string& probeText);

}  // namespace adapter
