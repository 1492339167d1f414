// The launcher KAMOT.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "host/files.hh"
#include "launcher/launcher.hh"

int main(int argc, char** argv) {
  // The program's own path, as the system knows it; argument 0 only when that is not to be had.
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  std::string self =
      n > 0 && n < static_cast<ssize_t>(sizeof buf) ? std::string(buf, n) : std::string(argv[0]);
  std::vector<std::string> args(argv + 1, argv + argc);
  return launcher::kamot(args, host::internal_name(self));
}
