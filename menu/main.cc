// SPDX-License-Identifier: MIT
// The menu program KMTSUB: started by the launcher as KMTSUB temporary-file list-file position.
#include <string>

#include "host/env.hh"
#include "host/streams.hh"
#include "host/terminal.hh"
#include "host/terminfo.hh"
#include "menu/startup.hh"
#include "protocol/protocol.hh"
#include "protocol/version.hh"

namespace {

// Answers a lone help or version option by printing its text, and hands every other command line
// unchanged to menu::menu_main. In each case the called function's result becomes the exit status.
constexpr const char* HELP =
    "Usage: KMTSUB TEMP_FILE LIST_FILE POSITION [WORK_FILE]\n"
    "The menu program of KAMOT: KAMOT runs it with these arguments, again after every\n"
    "playback. Started by itself, it shows and edits LIST_FILE with a work file of its own.\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "The manual: man KMTSUB\n";

}  // namespace

int main(int argc, char** argv) {
  // The options, only before the first argument: what the launcher hands on are names (a list
  // file may begin with a dash), never options.
  const host::CommandLine line = host::read_options(argc, argv, "KMTSUB", host::OptionsGo::First);
  if (line.asked == host::Asked::Unknown) return protocol::EXIT_QUIT;
  if (line.asked == host::Asked::Help) return host::print_out(HELP);
  if (line.asked == host::Asked::Version)
    return host::print_out("KMTSUB " KAMOT_VERSION "\n" KAMOT_COPYRIGHT);
  // The arguments after "--", where it was given, as argv[1] on.
  argv[line.first_operand - 1] = argv[0];
  argc -= line.first_operand - 1;
  argv += line.first_operand - 1;
  if (!host::terminal_available()) {
    host::print_error("KMTSUB: standard input and output must be a terminal\n");
    return 1;
  }
  // Started by itself on a terminal that cannot show the screen, it refuses as KAMOT does (under
  // KAMOT, which has looked already, nothing is asked again).
  if (!host::get_env(protocol::SESSION_VARIABLE)) {
    if (const std::string unfit = host::unfit_terminal("KMTSUB"); !unfit.empty()) {
      host::print_error(unfit);
      return 1;
    }
  }
  return menu::menu_main(argc, argv);
}
