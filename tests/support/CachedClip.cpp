/*
 * Returns a clip's path in TEST_CLIP_CACHE and makes the clip on first use. The recipe's words,
 * each followed by a newline, hash into a hex key that goes into the file name. A missing clip is
 * built by make at a per-process part path, which is then renamed into place.
 */
#include "tests/support/CachedClip.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

std::string CachedClip(const std::string& name, const std::string& extension,
                       const std::vector<std::string>& recipe,
                       const std::function<void(const std::string& part)>& make) {
    std::string joined;
    for (const std::string& word : recipe) {
        joined += word + '\n';
    }
    std::ostringstream key;
    key << std::hex << std::hash<std::string>{}(joined);
    const std::string folder = TEST_CLIP_CACHE;
    fs::create_directories(folder);
    const std::string file = (recipe.empty() ? name : name + "-" + key.str()) + extension;
    const std::string path = folder + "/" + file;
    if (!fs::exists(path)) {
        // The pid keeps processes apart, and remove_all clears whatever an earlier run with that
        // pid left.
        const std::string part = folder + "/part" + std::to_string(getpid()) + "-" + file;
        fs::remove_all(part);
        make(part);
        // A folder is not renamed onto one that another process made meanwhile: its copy stays.
        std::error_code ignored;
        fs::rename(part, path, ignored);
        fs::remove_all(part, ignored);
    }
    return path;
}

}  // namespace testsupport
