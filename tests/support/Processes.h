#pragma once

// What a test sees of other processes, from /proc.

#include <sys/types.h>

namespace testsupport {

// No such process, or one that has ended and only waits for its reaper (a zombie).
bool ProcessGone(pid_t pid);

}  // namespace testsupport
