// SPDX-License-Identifier: MIT
#include "host/clock.hh"

#include "host/terminal.hh"

namespace host {

namespace {
long (*g_clock)() = nullptr;
}  // namespace

long clock_ms() { return g_clock ? g_clock() : monotonic_ms(); }

namespace testing {
void use_clock(long (*clock)()) { g_clock = clock; }
}  // namespace testing

}  // namespace host
