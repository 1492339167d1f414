// SPDX-License-Identifier: MIT
// The fuzz input as a file, for the readers that take a file name: one file per process, made
// exclusively under /tmp and removed at exit.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A plain array, not a string: it must still hold the name when the exit handler runs.
inline const char* fuzz_input_name() {
  static char name[] = "/tmp/kamot-fuzz.XXXXXX";
  static const bool made = [] {
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(name); });
    return true;
  }();
  (void)made;
  return name;
}

// Writes the input to the file and returns its name.
inline std::string write_fuzz_input(const uint8_t* data, size_t size) {
  const char* name = fuzz_input_name();
  std::FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  return name;
}
