// The menu program's run: start-up from the launcher's arguments, the main loop, the ending.
#pragma once

namespace menu {

// argv: KMTSUB temporary-file list-file position. Returns the exit status.
int menu_main(int argc, char** argv);

// Start-up step by step, for tests: everything before the key loop. Returns -1 to go on, or the
// exit status of an early end.
int start_up(int argc, char** argv);
int main_loop();  // the key loop until a quit or a play request; returns the exit status
void ending();

// Called on SIGTERM, SIGHUP, SIGINT and SIGQUIT: a list with changes is written to the work file,
// in the work file's format, with async-signal-safe calls only.
void save_work_file_on_signal(int sig);

}  // namespace menu
