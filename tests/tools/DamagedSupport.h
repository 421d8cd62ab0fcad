#pragma once

// Damaged files as downloads, copies and memory cards leave them, and how to judge what the
// program made of one.

#include <string>

namespace tooltest {

enum class Damage {
    Cut30,         // the first 30% of the file
    Cut70,         // the first 70%
    Flipped,       // 24 bytes inverted in the middle of the file
    Zeroed,        // 64 KiB of zeros at 40% of the file
    Garbage,       // 4 KiB of random bytes before the start
    HeaderZeroed,  // the first 512 bytes zeroed
};
inline constexpr Damage kDamages[] = {Damage::Cut30,  Damage::Cut70,   Damage::Flipped,
                                      Damage::Zeroed, Damage::Garbage, Damage::HeaderZeroed};
const char* NameOf(Damage damage);

// Writes `from` damaged to `to` (always the same way for the same file).
void MakeDamaged(const std::string& from, const std::string& to, Damage damage);

// The pictures ffmpeg decodes from the file's first video stream.
long DecodablePictures(const std::string& path);

// Whether a failure's reason is a line a person reads: some words, and none of a tool's
// internals (addresses, "[mov,mp4 @ 0x...]").
bool SaysWhyInWords(const std::string& reason);

}  // namespace tooltest
