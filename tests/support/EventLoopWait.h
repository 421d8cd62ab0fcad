#pragma once

// Waiting for what a test expects while the thread's Qt event loop goes on: for conditions that
// signals, timers and sockets bring about. (QTRY_ macros report to QTest, which gtest tests would
// not hear of.)

#include <chrono>
#include <functional>

#include "tests/support/Wait.h"

namespace testsupport {

// Serves the event loop (deferred deletions included) until condition holds; false when it still
// does not after limit.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = kWaitLimit);

}  // namespace testsupport
