// SPDX-License-Identifier: MIT
// The information block reader over arbitrary file contents: it must stay inside its buffers
// and leave every text field ended inside its width.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "menu/datafile.hh"
#include "tests/fuzz/driver/input_file.hh"

namespace {

template <size_t N>
void check_ended(const char (&field)[N]) {
  if (strnlen(field, N) == N) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = write_fuzz_input(data, size);
  menu::WorkInfo info;
  int r = menu::read_work_info(input, info);
  if (r != 0 && r != -1 && r != -2) std::abort();
  check_ended(info.short_title);
  check_ended(info.title);
  check_ended(info.subtitle);
  check_ended(info.completed);
  check_ended(info.memo);
  check_ended(info.extra_text);
  check_ended(info.composer);
  check_ended(info.arranger);
  check_ended(info.lyricist);
  check_ended(info.illustrator);
  check_ended(info.writer);
  check_ended(info.effects);
  check_ended(info.producer);
  check_ended(info.cooperator);
  std::remove(input.c_str());
  return 0;
}
