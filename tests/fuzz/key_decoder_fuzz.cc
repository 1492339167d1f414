// Arbitrary terminal bytes through the key decoder, split into reads where the input has a
// 0xFF byte: every key comes out as a KeyCode or console bytes, nothing hangs or overruns.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/keyboard.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> reads;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\xFF') {
      reads.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  for (int view = 0; view < 2; ++view) {
    host::keyboard_reset();
    for (const auto& r : reads) host::testing::script_terminal({r});
    try {
      for (int n = 0; n < 100000; ++n) {
        if (view == 0) {
          host::key_wait();
        } else if (host::console_byte(true) < 0) {
          break;
        }
      }
    } catch (const host::testing::ScriptExhausted&) {
    }
  }
  host::keyboard_reset();
  return 0;
}
