#pragma once

// Waiting for what a test expects: with a bound generous enough for a loaded machine, never a
// fixed sleep.

#include <chrono>
#include <functional>

namespace testsupport {

// How long a test waits by default before it gives up.
inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(30);

// Polls condition until it holds, without serving any event loop; false when it still does not
// after limit.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit);

}  // namespace testsupport
