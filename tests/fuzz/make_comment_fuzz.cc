// SPDX-License-Identifier: MIT
// A found file's comment over arbitrary file contents, cleaned as the search cleans it: it must
// stay inside the 1024-byte comment buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "menu/search.hh"
#include "tests/fuzz/driver/input_file.hh"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = write_fuzz_input(data, size);
  menu::DataHeader header;
  char text[menu::COMMENT_TEXT_BYTES];
  int title_score = 0;
  if (menu::read_data_header(input, header) == 0 &&
      menu::make_comment(input, text, header, title_score) == 0) {
    if (strnlen(text, sizeof text) == sizeof text) std::abort();
    if (title_score == 0) {
      menu::strip_escapes(text);
      menu::strip_rule_chars(text);
      menu::tidy_blanks(text, std::strlen(text));
    }
  }
  std::remove(input.c_str());
  return 0;
}
