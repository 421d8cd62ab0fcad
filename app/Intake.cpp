/*
 * Decides which dropped or chosen paths become encoding sources. SourcesOf stats each path: a DVD
 * folder is queued whole, any other folder is walked by CollectFiles, and single files go through
 * IsCompatibleFile. That test checks the path with FitsACommandLine and looks up the extension in
 * the accepted lists. KindOf classifies directory entries from readdir's type, falling back to
 * lstat and stat, and MatchesMask filters names with fnmatch. RefusedFilesText turns the refused
 * paths into the message text.
 */
#include "app/Intake.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstring>

namespace {

// Without the shortcut, fnmatch's "*.*" would need a dot, so a name such as "README" would fail.
bool MatchesMask(const char* name, const std::string& mask) {
    // The Windows masks: "*.*" matches names without a dot as well.
    if (mask == "*.*" || mask == "*") {
        return true;
    }
    return fnmatch(mask.c_str(), name, 0) == 0;
}

enum class EntryKind { Other, File, Folder };

// When readdir reports DT_UNKNOWN, lstat decides, and the call recurses once with the type it
// found. A link goes to the DT_LNK case, and a special file maps to DT_FIFO and so to Other.
EntryKind KindOf(const std::string& path, unsigned char type) {
    struct stat st;
    switch (type) {
        case DT_REG:
            return EntryKind::File;
        case DT_DIR:
            return EntryKind::Folder;
        case DT_LNK:
            // A link counts for what it points to, but a linked folder is never entered.
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                return EntryKind::File;
            }
            return EntryKind::Other;
        case DT_UNKNOWN:
            if (lstat(path.c_str(), &st) != 0) {
                return EntryKind::Other;
            }
            if (S_ISDIR(st.st_mode)) {
                return EntryKind::Folder;
            }
            return KindOf(path, S_ISLNK(st.st_mode)   ? DT_LNK
                                : S_ISREG(st.st_mode) ? DT_REG
                                                      : DT_FIFO);
        default:
            return EntryKind::Other;
    }
}

}  // namespace

// Example: a path ending in a backslash fails, while an empty path passes.
bool FitsACommandLine(const std::string& path) {
    // A quote would end the quoted path early, and so would a backslash just before the
    // closing quote, which the tools read as an escaped quote.
    return path.find('"') == std::string::npos && (path.empty() || path.back() != '\\');
}

bool IsCompatibleFile(const std::string& path, bool lowerCaseExtension) {
    if (!FitsACommandLine(path)) {
        return false;
    }
    std::string extension = ExtensionOf(path);
    if (extension.empty()) {
        return false;
    }
    if (lowerCaseExtension) {
        // Lowers ASCII letters only; other bytes stay as they are.
        for (char& c : extension) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
    // strstr finds the extension anywhere in either list, so list order does not matter.
    return std::strstr(SupportedExtensions, extension.c_str()) != nullptr ||
           std::strstr(ModernContainerExtensions, extension.c_str()) != nullptr;
}

std::string RefusedFilesText(const std::vector<std::string>& refusedPaths) {
    constexpr size_t kNamesShown = 10;
    std::string text = "Some files were not added, they are not compatible with Quintaro.";
    if (refusedPaths.empty()) {
        return text;
    }
    text += "\n";
    // Example: with 13 refused paths, ten names are listed, followed by "and 3 more".
    for (size_t i = 0; i < refusedPaths.size() && i < kNamesShown; ++i) {
        std::string path = refusedPaths[i];
        // "/media/clips/" becomes "/media/clips", so FileNameOf returns "clips". A lone "/" is
        // kept.
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();  // a folder named with its trailing "/"
        }
        text += "\n" + FileNameOf(path);
    }
    if (refusedPaths.size() > kNamesShown) {
        text += "\nand " + std::to_string(refusedPaths.size() - kNamesShown) + " more";
    }
    return text;
}

void CollectFiles(const std::string& folder, std::vector<std::string>& list,
                  const std::string& mask) {
    std::string base = folder;
    // Ensures a single slash between the folder and each entry name.
    if (base.empty() || base.back() != '/') {
        base += '/';
    }
    DIR* dir = opendir(base.c_str());
    // A folder that cannot be opened, whether missing or unreadable, adds nothing and reports
    // nothing.
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> subfolders;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;  // hidden, and "." and ".."
        }
        std::string path = base + entry->d_name;
        switch (KindOf(path, entry->d_type)) {
            case EntryKind::File:
                if (MatchesMask(entry->d_name, mask)) {
                    list.push_back(std::move(path));
                }
                break;
            case EntryKind::Folder:
                subfolders.push_back(std::move(path));
                break;
            case EntryKind::Other:
                break;
        }
    }
    // Subfolders are walked only after closedir, so at most one directory handle is open at a
    // time, however deep the tree.
    closedir(dir);
    for (const std::string& subfolder : subfolders) {
        CollectFiles(subfolder, list, mask);
    }
}

DroppedSources SourcesOf(const std::vector<std::string>& paths) {
    DroppedSources sources;
    for (const std::string& path : paths) {
        struct stat st;
        // stat follows links, so a dropped link to a folder is walked here, although CollectFiles
        // never enters linked folders. A path that does not exist is skipped.
        if (stat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode) && IsDvdFolder(path)) {
            // A DVD is encoded as one job from its folder; its files are no sources by themselves.
            (FitsACommandLine(path) ? sources.queued : sources.refused).push_back(path);
        } else if (S_ISDIR(st.st_mode)) {
            std::vector<std::string> found;
            CollectFiles(path, found, "*.*");
            // Cameras and phones name their files in capitals ("00001.MTS", "IMG_0001.MOV").
            for (const std::string& file : found) {
                // Found files that fail the test are dropped silently and do not appear among the
                // refused.
                if (IsCompatibleFile(file, true)) {
                    sources.queued.push_back(file);
                }
            }
        } else if (IsCompatibleFile(path, true)) {
            sources.queued.push_back(path);
        } else {
            // Includes files with an unaccepted extension and paths the command lines cannot
            // carry.
            sources.refused.push_back(path);
        }
    }
    return sources;
}
