// The menu program's run: start-up from the launcher's arguments, the main loop, the ending.
#pragma once

namespace menu {

// argv: KMTSUB temporary-file list-file position [work-file]. The launcher names the work file
// it holds the lock of; started without one, the menu takes a free one of KMTTMP01 to KMTTMP99
// beside the temporary file under the same lock, as the launcher does. Returns the exit status.
int menu_main(int argc, char** argv);

// Start-up step by step, for tests: everything before the key loop (without a work file named,
// it is KMTTMP01 beside the temporary file, and no lock is taken). Returns -1 to go on, or the
// exit status of an early end.
int start_up(int argc, char** argv);
int main_loop();  // the key loop until a quit or a play request; returns the exit status
void ending();

}  // namespace menu
