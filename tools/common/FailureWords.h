#pragma once

// The words an adapter's last line uses for the failures every slot meets alike.

#include <string>

namespace adapter {

// Nearly full: a tool's writes fail well before the last block is taken.
bool FolderNearlyFull(const std::string& folder);
// "No space left on device (where)", in the system's words.
std::string NoSpaceLeft(const std::string& where);
// A write to path that failed with error: a full disk in NoSpaceLeft's words, else
// "path: why".
std::string WriteFailed(const std::string& path, int error);
// "cannot read what: why": a source the tools cannot open or demux.
std::string Unreadable(const std::string& what, const std::string& why);

}  // namespace adapter
