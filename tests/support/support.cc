#include "tests/support/support.hh"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "host/sjis.hh"

namespace testsupport {

std::string u8(std::string_view sjis) { return host::sjis_to_utf8(sjis); }

std::string sj(std::string_view utf8) {
  std::string out;
  host::utf8_to_sjis(utf8, out);
  return out;
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("kamot-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string drain_pty(int master_fd) {
  std::string s;
  char buf[4096];
  struct pollfd p = {master_fd, POLLIN, 0};
  while (poll(&p, 1, 50) == 1) {
    ssize_t n = read(master_fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

std::string build_dir() {
  const char* d = std::getenv("KAMOT_BUILD_DIR");
  return d ? d : ".";
}

std::string source_dir() {
  const char* d = std::getenv("KAMOT_SOURCE_DIR");
  return d ? d : ".";
}

}  // namespace testsupport
