// The menu program KMTSUB: started by the launcher as KMTSUB temporary-file list-file position.
#include "menu/startup.hh"

int main(int argc, char** argv) { return menu::menu_main(argc, argv); }
