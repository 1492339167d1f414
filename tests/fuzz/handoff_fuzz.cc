// Arbitrary files read as hand-off files: the header and every slot the count promises, as the
// launcher reads them; a path never exceeds its slot.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/protocol.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct TempFile {
    std::string name;
    TempFile() {
      char templ[] = "/tmp/kamot-handoff-fuzz-XXXXXX";
      int fd = mkstemp(templ);
      if (fd >= 0) close(fd);
      name = templ;
    }
    ~TempFile() { unlink(name.c_str()); }
  };
  static TempFile file;
  const std::string& name = file.name;
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  protocol::HandoffHeader header;
  if (protocol::read_handoff_header(name, header) != 0) return 0;
  for (unsigned slot = 0; slot < header.path_count; ++slot) {
    std::string path;
    if (protocol::read_handoff_slot(name, slot, path) != 0) break;
    if (path.size() > protocol::HANDOFF_SLOT_BYTES) std::abort();
  }
  return 0;
}
