// A found file's comment over arbitrary file contents, cleaned as the search cleans it: it must
// stay inside the 1024-byte comment buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "menu/search.hh"

namespace {

const std::string& scratch_file() {
  static const std::string name = "/tmp/kamot-fuzz-comment-" + std::to_string(getpid()) + ".ORB";
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(scratch_file().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  menu::DataHeader header;
  char text[menu::COMMENT_TEXT_BYTES];
  if (menu::read_data_header(scratch_file(), header) == 0 &&
      menu::make_comment(scratch_file(), text, header) == 0) {
    if (strnlen(text, sizeof text) == sizeof text) std::abort();
    if (menu::title_score == 0) {
      menu::strip_escapes(text);
      menu::strip_rule_chars(text);
      menu::tidy_blanks(text, std::strlen(text));
    }
  }
  std::remove(scratch_file().c_str());
  return 0;
}
