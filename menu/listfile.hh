// SPDX-License-Identifier: MIT
// The list file and the work file: one text format (Shift-JIS, CR LF lines, a path line and a
// comment line per entry), loaded into and saved from the EntryTable.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "host/files.hh"

namespace menu {

// Reads one line whole (without its LF) into dest. Returns 0, or -3 when the file ends before a
// line feed (what was read is then no line).
int read_line(host::File& stream, std::string& dest);

// work_file: the work file, which is opened without following links and read only when it is
// this user's own, and written with mode 0600. Paths and comments of any length are kept whole
// (set_path, set_comment). A list longer than the table keeps its lines after the last entry
// the table holds (MenuState::kept_lines), and every save writes them back behind the table's
// entries; load_list leaves them in the file (see UnreadLines) until read_kept_lines, which
// every save and every comparison with the work file calls first.
int load_list(std::string_view file_name, bool work_file = false);
int save_list(std::string_view file_name, bool work_file = false);

// The lines after the table's last entry that load_list has not read yet: a long list is on the
// screen before they are read.
class UnreadLines {
 public:
  UnreadLines() = default;
  UnreadLines(host::File file, int first);  // first: the first byte, read already
  bool pending() const { return file_.is_open(); }
  std::string read();  // as they were read, each line end CR LF again; then none are left

 private:
  host::File file_;
  int first_ = 0;
};
// Those of the last load_list, taken (none are left there), or given back as the loaded list's.
UnreadLines take_unread_lines();
void give_unread_lines(UnreadLines lines);
// MenuState::kept_lines read, when load_list left them in the file.
void read_kept_lines();
// Every change to the entry table reaches the work file before the key loop reads the next key,
// so no end of a run, a crash or SIGKILL included, loses more than the key being handled.
// work_file_holds_table: the table as it stands is what the work file holds (or, with no work
// file, what needs none: start-up calls it once the list is loaded). sync_work_file writes the
// work file when the table differs from what it last held, or always; the screen is flushed
// first, so the change shows while the disk is waited for. 0, or -1 with the error shown on
// row 25 when a change has been made since it was last shown, the list was saved since, or
// always (a key that changed nothing tries again without a word).
void work_file_holds_table();
int sync_work_file(bool always = false);
// The first save of a run's work file flushes the lock record (which ties the work file to its
// list) to the disk before it writes the work file. record_to_flush: that record, while that
// save is still to come, else empty. record_flush_ahead: a flush of it begun ahead (a search
// begins one while it reads its files), which that save waits for with `wait` (true: the record
// is on the disk) instead of flushing the record itself; an empty one: none.
std::string record_to_flush(std::string_view work_file_name);
void record_flush_ahead(std::function<bool()> wait);

// False when the user asked to save and the file could not be written. When the list file was
// saved after the changes were made (by another run of it), the question says so. After a save
// the work file's record tells the list version it is now made from.
bool ask_save_list();
void set_list_saved_since(bool saved);

// The errno of the last failed save_list (0 after a good one), and the red message on row 25
// that names the file and the reason (it does not wait for a key).
int last_save_error();
void show_save_error(std::string_view file_name, int err);

// Whether the last load_list kept lines beyond the table's last entry, and the notice about it
// on the message line (start-up shows it, once).
bool lines_were_kept();
void show_kept_lines_notice();

void listfile_reset();  // tests: as at the start of a run

}  // namespace menu
