// The launcher KAMOT.
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.hh"
#include "launcher/launcher.hh"
#include "protocol/version.hh"

namespace {

constexpr const char* HELP =
    "Usage: KAMOT [LIST_FILE]   (also installed as kamot)\n"
    "A playlist menu for ORB data files on the terminal: it runs the menu program KMTSUB and\n"
    "plays the entries marked there through the player ORB.EXE, the first executable named\n"
    "ORB.EXE, orb.exe, ORB or orb in the current directory, then on PATH.\n"
    "\n"
    "Without LIST_FILE the list is KAMOT.DAT in the current directory, else beside KAMOT.\n"
    "A list file whose name begins with a dash is given as ./NAME.\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Environment: ORBDT (data directory), TMP (directory of the temporary files),\n"
    "KAMOT_DRIVE_A ... KAMOT_DRIVE_Z (directories for the drive letters of DOS paths).\n"
    "Exit status: 0 after the farewell, 1 for more than one argument, 2 when the menu program\n"
    "was killed by a signal, 3 when no temporary file can be made or all 99 work files\n"
    "(KMTTMP01 to KMTTMP99) are taken or cannot be made.\n"
    "\n"
    "The manual: man KAMOT\n";

}  // namespace

int main(int argc, char** argv) {
  // Asked for help or the version: printed before anything of the terminal is touched.
  if (argc == 2) {
    std::string_view arg = argv[1];
    if (arg == "--help" || arg == "-h") return protocol::print_info(HELP);
    if (arg == "--version") return protocol::print_info("KAMOT " KAMOT_VERSION "\n");
  }
  // The program's own path, as the system knows it; argument 0 only when that is not to be had.
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  std::string self =
      n > 0 && n < static_cast<ssize_t>(sizeof buf) ? std::string(buf, n) : std::string(argv[0]);
  std::vector<std::string> args(argv + 1, argv + argc);
  return launcher::kamot(args, host::internal_name(self));
}
