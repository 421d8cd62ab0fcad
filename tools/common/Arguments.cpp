/*
 * Reads numbers from the adapter's own arguments only when the whole text is a plain positive
 * number, and shapes the paths it writes into its tools' command lines.
 */
#include "tools/common/Arguments.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace adapter {

std::optional<double> ParsePositiveNumber(const std::string& text) {
    // Requiring a digit or '.' first refuses signs, spaces and words such as "inf" or "nan" that
    // strtod would take.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // !(value > 0.0) refuses NaN as well as zero and negatives; values above a million are refused
    // too.
    if (errno != 0 || end != text.c_str() + text.size() || !(value > 0.0) || value > 1e6) {
        return std::nullopt;
    }
    return value;
}

std::optional<long> ParsePositiveInteger(const std::string& text) {
    // At most nine digits keep value below 10^9, so the sum cannot overflow.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    // All zeros, as in "000", give 0 and are refused.
    if (value <= 0) {
        return std::nullopt;
    }
    return value;
}

std::string SafePathArgument(const std::string& path) {
    if (!path.empty() && (path[0] == '-' || path[0] == '@')) {
        return "./" + path;
    }
    return path;
}

std::string FfmpegPath(const std::string& path) {
    return "file:" + path;
}

}  // namespace adapter
