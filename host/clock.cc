// SPDX-License-Identifier: MIT
#include "host/clock.hh"

#include <time.h>

namespace host {

namespace {
// While this is null, clock_ms() falls through to monotonic_ms(); the two monotonic functions
// never consult it.
long (*g_clock)() = nullptr;
}  // namespace

long monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000'000L + ts.tv_nsec;
}

// The division drops any part of a millisecond: 1,999,999 ns gives 1.
long monotonic_ms() { return monotonic_ns() / 1'000'000L; }

long clock_ms() { return g_clock ? g_clock() : monotonic_ms(); }

namespace testing {
void use_clock(long (*clock)()) { g_clock = clock; }
}  // namespace testing

}  // namespace host
