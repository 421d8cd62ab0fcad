/*
 * Records each stage's command line and its tool's output, dropping progress lines that a later
 * line replaced and keeping at most keep_ lines at each end. Text then renders every stage in the
 * order AddStage received them.
 */
#include "pipeline/JobStory.h"

void JobStory::AddStage(const std::string& commandLine, const std::vector<std::string>& all,
                        const std::vector<bool>& unfinished, int result) {
    std::vector<std::string> lines;
    lines.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        // An unfinished entry is dropped only when some entry comes after it, and flags missing
        // past the end of unfinished count as finished. For example, ["10%" unfinished, "20%"
        // unfinished, "done"] keeps only "done".
        bool superseded = i < unfinished.size() && unfinished[i] && i + 1 < all.size();
        if (!superseded) {
            lines.push_back(all[i]);
        }
    }
    Stage stage;
    stage.commandLine = commandLine;
    stage.result = result;
    // With keep_ 2000, 4500 kept lines become 2000 at the head, 2000 at the tail and leftOut 500.
    // 4000 lines or fewer all go to head.
    if (lines.size() <= 2 * keep_) {
        stage.head = std::move(lines);
    } else {
        stage.head.assign(lines.begin(), lines.begin() + keep_);
        stage.tail.assign(lines.end() - keep_, lines.end());
        stage.leftOut = lines.size() - 2 * keep_;
    }
    stages_.push_back(std::move(stage));
}

std::string JobStory::Text() const {
    std::string text;
    for (const Stage& stage : stages_) {
        // A blank line separates stages; the first stage gets none.
        if (!text.empty()) {
            text += '\n';
        }
        text += "$ " + stage.commandLine + '\n';
        for (const std::string& line : stage.head) {
            text += line + '\n';
        }
        if (stage.leftOut > 0) {
            text += "[" + std::to_string(stage.leftOut) + " lines left out]\n";
        }
        for (const std::string& line : stage.tail) {
            text += line + '\n';
        }
        text += "[exit code " + std::to_string(stage.result) + "]\n";
    }
    return text;
}
