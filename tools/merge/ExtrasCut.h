#pragma once

// The source's subtitle tracks (the extras side file) for an output that ends sooner than the
// source did (a file cut short): no cue may run past the output's picture, or the output claims
// a length it does not hold and a player's bar runs on into nothing.

#include <string>

namespace adapter {

// Writes extras into the empty file open as fd with every subtitle cue ending by `end` seconds
// of the extras' own time line: a cue that begins at or after it is gone, one that runs over it
// is cut there; attachments come along. "" when done, else why not.
std::string CutExtras(const std::string& extras, double end, int fd);

}  // namespace adapter
