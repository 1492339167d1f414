// SPDX-License-Identifier: MIT
// Arbitrary terminal bytes through the key decoder, split into reads where the input has a
// 0xFF byte; the byte after it is the pause before the next read, in milliseconds. Every key
// comes out as a KeyCode or console bytes, nothing hangs or overruns, no byte gives more than
// one key (or bell, or cursor report), and every deadline moves on once it has been expired
// (else the reader would spin).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pc98/key_decoder.hh"
#include "pc98/keyboard.hh"

namespace {

struct Read {
  long pause_ms;
  std::string bytes;
};

void check(bool holds) {
  if (!holds) std::abort();
}

// The decoder alone, on a clock of its own, driven as the reader drives it.
void through_the_decoder(const std::vector<Read>& reads) {
  host::KeyDecoder d;
  size_t bytes = 0, events = 0;
  auto expire_until = [&](long t) {
    for (long due; (due = d.deadline()) != host::KeyDecoder::NO_DEADLINE && due <= t;) {
      d.expire(due);
      events += d.take_events().size();
      const long next = d.deadline();
      check(next == host::KeyDecoder::NO_DEADLINE || next > due);
    }
  };
  long now = 0;
  for (const Read& r : reads) {
    now += r.pause_ms;
    expire_until(now);
    d.feed(r.bytes, now);
    bytes += r.bytes.size();
    events += d.take_events().size();
  }
  expire_until(now + 1000000);
  check(d.deadline() == host::KeyDecoder::NO_DEADLINE);
  check(events <= bytes);
}

// The same bytes through the keyboard's two views, as scripted reads.
void through_the_keyboard(const std::vector<Read>& reads) {
  for (int view = 0; view < 2; ++view) {
    host::keyboard_reset();
    for (const Read& r : reads) host::testing::script_terminal({r.bytes});
    try {
      for (int n = 0; n < 100000; ++n) {
        if (view == 0) {
          host::key_wait();
        } else if (host::console_byte(true) < 0) {
          break;
        }
      }
    } catch (const host::testing::ScriptExhausted&) {}
  }
  host::keyboard_reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<Read> reads;
  long pause = 0;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\xFF') {
      reads.push_back({pause, std::string(input.substr(start, i - start))});
      pause = i + 1 < input.size() ? static_cast<uint8_t>(input[i + 1]) : 0;
      start = i + 2;
      if (start > input.size()) break;
      i = start - 1;
    }
  }
  through_the_decoder(reads);
  through_the_keyboard(reads);
  return 0;
}
