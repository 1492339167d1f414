// SPDX-License-Identifier: MIT
// Loads arbitrary bytes as a list file and checks what the rest of the menu relies on: at most
// 400 entries, every field ending within its width, the records past the list blank.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "menu/listfile.hh"
#include "menu/state.hh"
#include "tests/fuzz/driver/input_file.hh"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "load_list: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = write_fuzz_input(data, size);
  menu::reset_state();
  check(menu::load_list(input) == 0, "an existing file did not load");
  check(menu::ms.entry_count >= 0 && menu::ms.entry_count <= menu::MAX_ENTRIES, "entry_count");
  static const menu::EntryRecord zero{};
  for (int i = 0; i <= menu::MAX_ENTRIES; ++i) {
    const menu::EntryRecord& r = menu::ms.table[i];
    if (i >= menu::ms.entry_count) {
      check(std::memcmp(&r, &zero, sizeof r) == 0, "a record past the list is not blank");
      continue;
    }
    check(r.mark == 0, "a loaded entry is marked");
    check(std::memchr(r.path, 0, sizeof r.path) != nullptr, "path not terminated");
    check(std::memchr(r.comment, 0, menu::COMMENT_BYTES + 1) != nullptr, "comment too long");
  }
  for (int s = 0; s < menu::MAX_ENTRIES; ++s) check(menu::ms.order[s] == -1, "a slot is used");
  return 0;
}
