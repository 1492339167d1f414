// SPDX-License-Identifier: MIT
// The launcher KAMOT.
#include <string>
#include <vector>

#include "host/files.hh"
#include "host/process.hh"
#include "host/streams.hh"
#include "host/terminal.hh"
#include "host/terminfo.hh"
#include "launcher/launcher.hh"
#include "protocol/version.hh"

namespace {

constexpr const char* HELP =
    "Usage: KAMOT [LIST_FILE]   (also installed as kamot)\n"
    "A playlist menu for ORB data files on the terminal: it runs the menu program KMTSUB and\n"
    "plays the entries marked there through the player ORB.EXE, the first executable named\n"
    "ORB.EXE, orb.exe, ORB or orb in the current directory, then on PATH (the stand-in\n"
    "player of an installed KAMOT last).\n"
    "\n"
    "Without LIST_FILE the list is KAMOT.DAT in the current directory, else beside KAMOT\n"
    "when that directory is the user's to write, else $XDG_DATA_HOME/kamot/KAMOT.DAT\n"
    "(~/.local/share/kamot/KAMOT.DAT). A list file whose name begins with a dash is given\n"
    "after -- or as ./NAME.\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "  --           end of the options: KAMOT -- -NEW.DAT\n"
    "\n"
    "Environment: ORBDT (data directory), TMP (directory of the run's files, else the state\n"
    "directory, XDG_STATE_HOME/kamot or ~/.local/state/kamot),\n"
    "XDG_DATA_HOME or HOME (where an installed KAMOT keeps its list),\n"
    "KAMOT_DRIVE_A ... KAMOT_DRIVE_Z (directories for the drive letters of DOS paths).\n"
    "Exit status: 0 after the farewell, 1 for an unknown option, more than one argument, no\n"
    "terminal on standard input and output, or a terminal type that cannot place the cursor\n"
    "(TERM=dumb), 2 when the menu program was killed by a signal, 3 when no temporary file\n"
    "can be made, all 99 work files (KMTTMP01 to KMTTMP99) are taken or cannot be made, or a\n"
    "directory of the run's files or of the default list is not yours alone.\n"
    "\n"
    "The manual: man KAMOT\n";

}  // namespace

int main(int argc, char** argv) {
  // The options, anywhere among the arguments, before anything of the terminal is touched. Their
  // messages name the program as KAMOT however it was called (kamot, a full path).
  const host::CommandLine line = host::read_options(argc, argv, "KAMOT", host::OptionsGo::Anywhere);
  if (line.asked == host::Asked::Unknown) return 1;
  if (line.asked == host::Asked::Help) return host::print_out(HELP);
  if (line.asked == host::Asked::Version)
    return host::print_out("KAMOT " KAMOT_VERSION "\n" KAMOT_COPYRIGHT);
  // A full-screen menu with nobody at it (cron, a script, input from /dev/null) would only
  // make files and end: nothing is started.
  if (!host::terminal_available()) {
    host::print_error("KAMOT: standard input and output must be a terminal\n");
    return 1;
  }
  // A terminal that cannot place the cursor would get the screen as a stream of codes: refused
  // before anything is written to it.
  if (const std::string unfit = host::unfit_terminal("KAMOT"); !unfit.empty()) {
    host::print_error(unfit);
    return 1;
  }
  // The program's own path, as the system knows it; argument 0 only when that is not to be had.
  std::string self = host::self_path(argv[0]);
  std::vector<std::string> args(argv + line.first_operand, argv + argc);
  return launcher::kamot(args, host::internal_name(self));
}
