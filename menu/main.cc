// The menu program KMTSUB: started by the launcher as KMTSUB temporary-file list-file position.
#include <cstring>

#include "menu/startup.hh"
#include "protocol/version.hh"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
    return protocol::print_info("KMTSUB " KAMOT_VERSION "\n");
  return menu::menu_main(argc, argv);
}
