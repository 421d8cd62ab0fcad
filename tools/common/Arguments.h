#pragma once

// The words of a command line: numbers read from the adapter's own, paths written into its
// tools'.

#include <optional>
#include <string>

namespace adapter {

// A whole-text decimal number ("25", "29.970"); nothing for "1)", "", "[FPS]" or non-positive.
std::optional<double> ParsePositiveNumber(const std::string& text);
// A whole-text positive integer without sign ("32000"); nothing otherwise.
std::optional<long> ParsePositiveInteger(const std::string& text);

// A relative name that a tool would read as an option ("-x") or an option file ("@x") gets "./".
std::string SafePathArgument(const std::string& path);
// ffmpeg reads a ":" as a protocol separator and "-" as an option: "file:" avoids both.
std::string FfmpegPath(const std::string& path);

}  // namespace adapter
