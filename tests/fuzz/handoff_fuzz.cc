// SPDX-License-Identifier: MIT
// Arbitrary files read as hand-off files: the header and every slot the count promises, as the
// launcher reads them; a path is never longer than the longest one a slot's mark may name.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/protocol.hh"
#include "tests/fuzz/driver/input_file.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = write_fuzz_input(data, size);

  protocol::HandoffHeader header;
  if (protocol::read_handoff_header(name, header) != 0) return 0;
  for (unsigned slot = 0; slot < header.path_count; ++slot) {
    std::string path;
    if (protocol::read_handoff_slot(name, slot, path) != 0) break;
    if (path.size() > protocol::HANDOFF_LONGEST_PATH) std::abort();
  }
  return 0;
}
