/*
 * Makes damaged copies of test clips and judges what the program made of them. MakeDamaged reads
 * the whole file into memory, changes it in the one way its Damage names, and writes the result to
 * a new path; NameOf gives each kind the name used in test names and messages. DecodablePictures
 * has ffprobe count the decoded pictures of the first video stream, and SaysWhyInWords checks that
 * a failure reason reads as words rather than as a tool's output.
 */
#include "tests/tools/DamagedSupport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "tests/tools/ToolTestSupport.h"

namespace tooltest {

const char* NameOf(Damage damage) {
    switch (damage) {
        case Damage::Cut30:
            return "cut_at_30";
        case Damage::Cut70:
            return "cut_at_70";
        case Damage::Flipped:
            return "24_bytes_flipped";
        case Damage::Zeroed:
            return "64KiB_zeroed";
        case Damage::Garbage:
            return "4KiB_garbage_first";
        case Damage::HeaderZeroed:
            return "header_zeroed";
    }
    return "";
}

void MakeDamaged(const std::string& from, const std::string& to, Damage damage) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A fixed seed flips the same bytes and writes the same garbage on every run, so a failing
    // case fails again.
    std::mt19937 random(26);
    const size_t size = bytes.size();
    switch (damage) {
        case Damage::Cut30:
            bytes.resize(size * 3 / 10);
            break;
        case Damage::Cut70:
            bytes.resize(size * 7 / 10);
            break;
        case Damage::Flipped:
            // Past the headers, in the pictures and the sound.
            for (int i = 0; i < 24; ++i) {
                // Offsets run from size/5 to size/5 + size*3/5 - 1: for 1000 bytes, 200 to 799. A
                // byte picked twice is flipped back.
                bytes[size / 5 + random() % (size * 3 / 5)] ^= static_cast<char>(0xff);
            }
            break;
        case Damage::Zeroed: {
            const size_t at = size * 2 / 5;
            std::fill(bytes.begin() + static_cast<long>(at),
                      bytes.begin() + static_cast<long>(std::min(size, at + 65536)), '\0');
            break;
        }
        case Damage::Garbage: {
            std::string garbage(4096, '\0');
            for (char& byte : garbage) {
                byte = static_cast<char>(random() & 0xff);
            }
            bytes = garbage + bytes;
            break;
        }
        case Damage::HeaderZeroed:
            std::fill(bytes.begin(), bytes.begin() + static_cast<long>(std::min<size_t>(512, size)),
                      '\0');
            break;
    }
    std::ofstream(to, std::ios::binary | std::ios::trunc) << bytes;
}

long DecodablePictures(const std::string& path) {
    const RunResult result =
        Run({"ffprobe", "-v", "quiet", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=nb_read_frames", "-of", "csv=p=0", "file:" + path});
    long pictures = 0;
    // Output with no number, as when ffprobe cannot open the file, counts as zero pictures.
    return std::sscanf(result.output.c_str(), "%ld", &pictures) == 1 ? pictures : 0;
}

bool SaysWhyInWords(const std::string& reason) {
    if (reason.empty() || reason.size() > 300 || reason[0] == '[' ||
        reason.find("0x") != std::string::npos) {
        return false;
    }
    int words = 0;
    std::istringstream in(reason);
    for (std::string word; in >> word;) {
        // Only tokens that begin with a letter count, so "error at 0:12" has two words and fails.
        words += std::isalpha(static_cast<unsigned char>(word[0])) ? 1 : 0;
    }
    return words >= 3;
}

}  // namespace tooltest
