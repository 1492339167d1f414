// SPDX-License-Identifier: MIT
// The menu program's run: start-up from the launcher's arguments, the main loop, the ending.
#pragma once

#include <string_view>

#include "protocol/workslot.hh"

namespace menu {

// argv: KMTSUB temporary-file list-file position [work-file]. The launcher names the work file
// it holds the lock of; started without one, the menu takes a free one of KMTTMP01 to KMTTMP99
// beside the temporary file under the same lock, as the launcher does. Returns the exit status.
int menu_main(int argc, char** argv);

// menu_main's steps, which the tests also take one by one.
//
// Everything before the key loop: the arguments checked, the work file (the one the launcher
// names, else one of the menu's own, taken into own_slot), the screen taken and the list shown.
// Returns -1 to go on, or the exit status of an early end, which has given back whatever it
// took.
int start_up(int argc, char** argv, protocol::WorkSlot& own_slot);
int main_loop();  // the key loop until a quit or a play request; returns the exit status
void ending();
// After the ending: the terminal given back, and a work file of the menu's own let go.
void finish(protocol::WorkSlot& own_slot, std::string_view list_file_name);

}  // namespace menu
