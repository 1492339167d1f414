// SPDX-License-Identifier: MIT
// The time the keyboard's waits and the display's progress interval go by: the monotonic clock,
// or a test's own, so that a timeout is tested without waiting for it.
#pragma once

namespace host {

long clock_ms();

// The system's monotonic clock itself, never a test's: in milliseconds, for the waits and pauses
// that input and output time; in nanoseconds, for telling a read from memory from one that
// waited for the disk.
long monotonic_ms();
long monotonic_ns();

namespace testing {
void use_clock(long (*clock)());  // nullptr: the monotonic clock again
}  // namespace testing

}  // namespace host
