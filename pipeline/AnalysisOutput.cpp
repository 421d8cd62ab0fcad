/*
 * Reads the analysis pass's console lines. HasAudio looks for a line starting with "AUDIO".
 * FrameRate takes the first "VIDEO" line, collapses doubled blanks in it, splits it into words and
 * keeps the fifth. FindingsOf joins both answers and gives none without a frame rate. The
 * unfinished flags let FrameRate skip past partial deliveries of a line to its complete form.
 */
#include "pipeline/AnalysisOutput.h"

namespace {

bool StartsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
}

bool IsSeparator(char c) {
    const auto code = static_cast<unsigned char>(c);
    // Control characters and space separate words; NUL is not a separator but ends the line in
    // SplitWords.
    return code >= 1 && code <= 32;
}

// One left-to-right pass: three blanks become two, four become two.
std::string CollapseDoubleBlanks(const std::string& line) {
    std::string result;
    result.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        result += line[i];
        // Each pair of blanks keeps one, so two blanks become one; this changes only text inside
        // quoted words, since SplitWords treats any run of blanks as one separator.
        if (line[i] == ' ' && i + 1 < line.size() && line[i + 1] == ' ') {
            ++i;
        }
    }
    return result;
}

}  // namespace

bool HasAudio(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (StartsWith(line, "AUDIO")) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && IsSeparator(line[i])) {
            ++i;
        }
        // A NUL ends the line even when more bytes follow it.
        if (i >= n || line[i] == '\0') {
            break;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            while (i < n) {
                if (line[i] == '"') {
                    // A doubled quote is kept as one: "a ""b""" gives the word a "b". A word whose
                    // quote is never closed runs to the end of the line.
                    if (i + 1 < n && line[i + 1] == '"') {
                        word += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                word += line[i++];
            }
        } else {
            while (i < n && !IsSeparator(line[i]) && line[i] != '\0') {
                word += line[i++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<std::string> FrameRate(const std::vector<std::string>& lines,
                                     const std::vector<bool>& unfinished) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!StartsWith(lines[i], "VIDEO")) {
            continue;
        }
        // A line that arrived in pieces is read once it is whole: its unfinished start would give
        // a word of its middle. One that never was completed is read as far as it came.
        size_t whole = i;
        // Moves on while the entry is flagged unfinished and the next entry begins with its text.
        // For example, an unfinished "VIDEO 1" followed by a complete "VIDEO 1920 ..." makes the
        // later entry the one read.
        while (whole < unfinished.size() && unfinished[whole] && whole + 1 < lines.size() &&
               lines[whole + 1].compare(0, lines[whole].size(), lines[whole]) == 0) {
            ++whole;
        }
        const std::vector<std::string> words = SplitWords(CollapseDoubleBlanks(lines[whole]));
        // Only the first VIDEO line is tried: if it is short, later VIDEO lines are not consulted.
        if (words.size() < 5) {
            return std::nullopt;
        }
        return words[4];
    }
    return std::nullopt;
}

std::optional<AnalysisFindings> FindingsOf(const std::vector<std::string>& lines,
                                           const std::vector<bool>& unfinished) {
    const std::optional<std::string> frameRate = FrameRate(lines, unfinished);
    if (!frameRate) {
        return std::nullopt;
    }
    return AnalysisFindings{HasAudio(lines), *frameRate};
}
