// SPDX-License-Identifier: MIT
// The time the keyboard's waits and the display's progress interval go by: the monotonic clock,
// or a test's own, so that a timeout is tested without waiting for it.
#pragma once

namespace host {

long clock_ms();

namespace testing {
void use_clock(long (*clock)());  // nullptr: the monotonic clock again
}  // namespace testing

}  // namespace host
