#include "cli/RunFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "pipeline/WorkFolder.h"

RunFolder::~RunFolder() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string RunFolder::Make() {
    // The usual work folder is checked as the window checks it (a real, private folder of this
    // user); the run's own folder inside it is private as made.
    const std::string shared = WorkFolderPath();
    if (std::string problem = PrepareWorkFolder(shared); !problem.empty()) {
        return problem;
    }
    std::string pattern = shared + "run-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        return "Cannot create a work folder in \"" + shared + "\". " + std::strerror(errno);
    }
    path_ = pattern;
    setenv("TEMP", path_.c_str(), 1);
    return {};
}
