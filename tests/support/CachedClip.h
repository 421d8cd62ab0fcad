#pragma once

// Clips the tests make with ffmpeg's test sources (or any other recipe), made once per build and
// shared by every test program and process.

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The path of the clip `name` (a file, or a folder) that `recipe` describes: the commands that
// make it, whose words name its version, so that a changed recipe makes a new clip (without
// any, the clip is called by its name alone, for a test that reads the name). When it is
// not there yet, `make` writes it at the private path it is given, which is then renamed into
// place: tests side by side never read a half-made clip, and whoever renames first wins.
std::string CachedClip(const std::string& name, const std::string& extension,
                       const std::vector<std::string>& recipe,
                       const std::function<void(const std::string& part)>& make);

}  // namespace testsupport
